// Files the member edits in their own apps, and the workspace files that stand in a workspace's Finder place.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"
#include "computer/config.hpp"

namespace computer::finder {
class Finder;
}

namespace computer::edit_in_office {

// A file's kind: the extension of its last component, lower-cased, without the dot; the empty text for a name
// with no dot or one that only begins with a dot (".profile").
std::string kind_of(const std::filesystem::path& path);

// Why a file was not opened or a workspace file was not found in its place: a sentence for the agent or the
// member, and a short code the member's page commands show beside it. Act answers use only the sentence.
struct No {
    enum class Code {
        failed,    // it could not be done, or the file would run as a program
        guarded,   // the kind runs, installs or unpacks something when opened
        shown,     // it was shown instead
        place,     // the workspace place does not hold it
        unpaired,  // This computer is not paired
    };

    No(Code code, std::string text) : code(code), text(std::move(text)) {}
    // A plain refusal text is a failure.
    explicit No(std::string text) : No(Code::failed, std::move(text)) {}

    // The code as the page commands write it ("failed", "guarded", …).
    std::string_view word() const;

    Code code;
    std::string text;
    bool operator==(const No&) const = default;
};

// Whether a workspace path stays inside the place it is joined to: not empty, no NUL byte, and every
// "/"-separated segment a plain name that does not begin with "." (so no leading, doubled or trailing "/",
// no "." or "..", and nothing hidden of the workspace is ever reached).
bool stays_in(std::string_view path);

// The local path of a workspace path inside a place's folder `root`, segment by segment; nothing when the
// path would not stay inside it.
std::optional<std::filesystem::path> where_in_the_place(const std::filesystem::path& root,
                                                        std::string_view path);

// The local file or folder inside the workspace's Finder place that stands for a workspace path, for showing
// it in Finder: any path that stays inside the place (edit_in_office/place.hpp, `placed`). Blocks while the
// service is asked and the file awaited. A hook, so that a test of its callers can say where a file lies.
extern base::Hook<std::expected<std::filesystem::path, No>(const Pairing& pairing, finder::Finder& finder,
                                                           std::string_view workspace, std::string_view path)>
    shown_at;

}  // namespace computer::edit_in_office
