// A PDF on the member's Mac changed in place: pages turned, removed, moved or put in from another PDF, and
// form fields filled; its words are never rewritten. The PDF script makes the change on a copy in a folder
// of its own; the copy takes the file's place only when the agent had read this very version, the PDF
// carries no signature a change would break, no app holds unsaved work on it, and the file did not move
// while the script worked.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::pdf {

// The refusals for a file changed since the read or while the script worked, and for unsaved work in an app,
// are those every change of a document in place gives (files/replace.hpp).

// The folder the script writes the changed copy in, inside the member's temporary folder; {} is a new UUID.
inline constexpr std::string_view kEditFolder = "wenlox-pdf-{}";
inline constexpr std::string_view kChangedCopy = "changed.pdf";
// The mark every digitally signed PDF carries.
inline constexpr std::string_view kSignatureMark = "/ByteRange";
// How much of the file one read of the signature test takes.
inline constexpr std::size_t kSignaturePiece = 1 << 20;

// Framed `unread`; {} is the file's name.
inline constexpr std::string_view kNotRead =
    "Nothing was changed: you have not read {}. Read it first \u2014 the read gives its pages and fields.";
// Framed `no_means`; {} is the file's name.
inline constexpr std::string_view kSigned =
    "Nothing was changed: {} carries a digital signature, which any change would break. It is changed by "
    "whoever signs it.";
// {} is the system's words.
inline constexpr std::string_view kNothingChanged = "Nothing was changed: {}";
// {} are the file's name, then the script's sentences for what it did (joined by one space) and
// `kOpenThere` or nothing.
inline constexpr base::Worded kChangeds{.on_mac = "Changed {} on their computer, on this Mac. {}{}",
                                        .on_linux = "Changed {} on their computer. {}{}"};
inline constexpr std::string_view kChanged = kChangeds.here();
// {} is the app holding the file.
inline constexpr std::string_view kOpenThere = " It is open in {}, with nothing unsaved.";

// Framed `accessibility`; {} is the file's name. This build tells it through the accessibility bus.
inline constexpr base::Worded kNoAccessibilities{
    .on_mac =
        "Nothing was changed: without Accessibility wenlox cannot tell whether {} is open with unsaved "
        "changes in a program.",
    .on_linux =
        "Nothing was changed: without the desktop's accessibility bus wenlox cannot tell whether {} is "
        "open with unsaved changes in a program."};
inline constexpr std::string_view kNoAccessibility = kNoAccessibilities.here();

// The script's refusals; {} is the file's name.
inline constexpr std::string_view kLockedEdit = "Nothing was changed: {} is locked with a password.";
inline constexpr std::string_view kEncrypted =
    "Nothing was changed: {} is protected by its maker (encrypted), and a change made here would take the "
    "protection off. It is changed where it was made.";
inline constexpr std::string_view kAssembly =
    "Nothing was changed: {}'s maker does not allow its pages to be changed.";
inline constexpr std::string_view kForms =
    "Nothing was changed: {}'s maker does not allow its form to be filled.";
// {} is the file's name.
inline constexpr base::Worded kNotWrittens{
    .on_mac = "Nothing was changed: macOS could not write {} with the change.",
    .on_linux = "Nothing was changed: {} could not be written with the change."};
inline constexpr std::string_view kNotWritten = kNotWrittens.here();

// Whether the PDF carries a digital signature: its bytes hold `kSignatureMark` anywhere. Read in pieces, so
// a file of any size costs little memory; a file that cannot be read counts as not signed.
bool is_signed(const std::filesystem::path& path);

// Which app holds the file open (none), or the refusal: without Accessibility nothing can be told, and an
// app with unsaved work on it is never changed under.
std::expected<std::optional<std::string>, std::string> unsaved_elsewhere(const std::filesystem::path& path,
                                                                         std::string_view name);

// The words for a refusal the script gave: its codes as sentences, anything else its own sentence.
std::string refused(std::string_view code, std::string_view name);

namespace mac {
// Runs the script's edit of the PDF at `path` with the script steps, writing the whole changed document to
// `out`: the sentences for what it did, in order, or the refusal.
std::expected<std::vector<std::string>, std::string> changed(const std::filesystem::path& path,
                                                             const base::Json& steps,
                                                             const std::filesystem::path& out,
                                                             std::string_view name);
}  // namespace mac

// ComputerEditFile of a PDF at `path` (as the act gives it) in the granted folders: the answer with its
// record and witness, or the refusal. The new version is recorded in the read map.
std::expected<base::Json, std::string> edit(Computer& computer, const std::vector<std::string>& folders,
                                            std::string_view path, const base::Json& arguments);

}  // namespace computer::pdf
