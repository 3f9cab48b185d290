// Files the member edits in their own apps.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace computer::edit_in_office
