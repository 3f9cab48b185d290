// The LibreOffice the member's Word, Excel and PowerPoint documents are opened in for them, where the Mac's
// Office apps are not there: one of the program's own, whose windows the member works in. It keeps its
// profile beside the program's settings (`kFolder`), so that it is neither the member's own LibreOffice nor
// another wenlox's, and listens on a pipe of a new name each time it starts (office.hpp `new_pipe`), named
// there, which only what the program runs is told. The first document starts it; every document is opened
// over the pipe, as its own Open opens one, once it has the member's own mask for what it makes (it starts
// with one that keeps its pipes the member's alone, office.hpp). A document is saved and asked after over the
// pipe, so a document open in any other LibreOffice is not open here. It is left running when the program
// ends: it holds the member's work.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace computer::uno::member {

using namespace std::chrono_literals;

// Its folder beside computer.json: the profile and the name of the pipe it was last started on.
inline constexpr std::string_view kFolder = "LibreOffice";
// How long LibreOffice may take to come up and take a document, as long as an Office app is given to show
// one.
inline constexpr auto kOpenLimit = 40s;
// How long a question about an open document may take.
inline constexpr auto kAskLimit = 30s;

// {} is LibreOffice's own word on why, or the system's.
inline constexpr std::string_view kCouldNotStart = "LibreOffice could not be started: {}";
inline constexpr std::string_view kDidNotOpen = "LibreOffice did not open it.";
inline constexpr std::string_view kDidNotAnswer = "LibreOffice did not answer in time.";
inline constexpr std::string_view kNoPython =
    "LibreOffice cannot be spoken to here: its Python (python3-uno) is not installed.";
// {} is what LibreOffice said.
inline constexpr std::string_view kSaidNo = "LibreOffice could not do it: {}";
inline constexpr std::string_view kStranger =
    "LibreOffice was not spoken to: what answers on its pipe is another user's on this computer, not theirs.";

enum class Saved { saved, clean, not_open };
enum class State { not_open, clean, unsaved };

// Opens the document in it, starting it when it does not run; why not, when it could not. LibreOffice opens
// it by its name: `refused`, when given, is asked once it is this opening's turn, and again right before a
// LibreOffice that had to be started is handed the name; its refusal (the name no longer leads to what the
// caller checked) is the answer.
std::expected<void, std::string> open(const std::filesystem::path& document,
                                      const std::function<std::optional<std::string>()>& refused = {});

// Saves the document open in it with LibreOffice's own Save, in the document's own format.
std::expected<Saved, std::string> save(const std::filesystem::path& document);

// Whether the document open in it has unsaved changes; with `close`, one with nothing unsaved is closed.
std::expected<State, std::string> state(const std::filesystem::path& document, bool close);

// Its pipe's name, once one was made (tests speak to it there).
std::optional<std::string> pipe();

}  // namespace computer::uno::member
