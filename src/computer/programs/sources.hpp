// Where a program to install comes from, as an agent names it: its maker's https download, a file on the
// member's computer, or a Homebrew formula or cask.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "computer/acts/inside.hpp"
#include "computer/core/config.hpp"

namespace computer::programs {

// The refusals, each framed `no_means`; {} is the Homebrew name as written.
inline constexpr std::string_view kNotBrewName =
    "Nothing was installed: \u201c{}\u201d is not a Homebrew name.";
inline constexpr std::string_view kHttpsOnly = "Nothing was installed: a program is fetched over https only.";
inline constexpr std::string_view kNoSuchSource =
    "Nothing was installed: it comes from its maker's https:// download, a file ~/\u2026 on their computer, "
    "or "
    "brew:name or cask:name.";

struct Source {
    // The address as the agent wrote it, trimmed; its case is kept, for a server may care.
    struct Download {
        std::string url;
        bool operator==(const Download&) const = default;
    };
    // A file the path guard let through, and the file as it held it: the job copies that one into its cache
    // folder and prepares the copy, whatever the path leads to by then.
    struct File {
        std::filesystem::path path;
        std::shared_ptr<const acts::Held> held = nullptr;
        bool operator==(const File& other) const { return path == other.path; }
    };
    struct Brew {
        std::string name;  // as written, case kept
        bool cask = false;
        bool operator==(const Brew&) const = default;
    };

    std::variant<Download, File, Brew> from;
    bool operator==(const Source&) const = default;

    // The source named by `text`, or the refusal (reason-framed). A local file goes through the path guard
    // with the member's granted folders and must exist.
    static std::expected<Source, std::string> parse(std::string_view text, const Config& config);

    // What tells two jobs of the same source: the address, the file's path, or "brew:" or "cask:" and the
    // name.
    std::string key() const;
};

// The host of an address, lower case: what lies between its "://" and the next "/", "?" or "#", without any
// user information; a port stays. Empty when the text has no "://".
std::string host_of(std::string_view url);

}  // namespace computer::programs
