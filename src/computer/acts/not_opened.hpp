// Why a file was not opened, as the open steps, the member's commands and the workspace's place all say it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace computer::acts {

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

}  // namespace computer::acts
