// A program made ready to install: the one item found in what was fetched or named, with what the member's
// approval is given for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace computer::programs {

// The item to install.
struct Staged {
    // An app bundle.
    struct App {
        std::filesystem::path path;
        bool operator==(const App&) const = default;
    };
    // An installer package.
    struct Installer {
        std::filesystem::path path;
        bool operator==(const Installer&) const = default;
    };
    // A program file: a Mach-O one, or a Linux one (ELF), which its maker's release manifest vouches for
    // where a code seal would.
    struct ProgramFile {
        std::filesystem::path path;
        bool elf = false;
        bool operator==(const ProgramFile&) const = default;
    };
    // A Homebrew formula or cask, as Homebrew describes it; or, where Homebrew is absent, the package of that
    // name as the system's package manager describes it, with the manager's own name for it (`package`,
    // empty for Homebrew's).
    struct Brew {
        std::string name;
        std::string version;
        std::string desc;
        std::string homepage;
        bool cask = false;
        std::string package = {};
        bool operator==(const Brew&) const = default;
    };

    std::variant<App, Installer, ProgramFile, Brew> item;
    bool operator==(const Staged&) const = default;
};

struct Ready {
    // What was prepared: the download, the copy of the member's own file in the job's cache folder, or (for
    // Homebrew) the job's cache folder.
    std::filesystem::path file;
    // "0:" and the first 40 hexadecimal digits of the SHA-256 of `file` as fetched (of the Homebrew flag and
    // name for Homebrew): the document the member's approval names.
    std::string doc;
    // The address, the file's where-from address or ~/ path, or "Homebrew".
    std::string from;
    // The lower-case host of `from`; empty when there is none.
    std::string site;
    // The job's cache folder.
    std::filesystem::path dir;
    Staged staged;
    // The member's own file, where it stays (the refusals name it); empty for a download and for Homebrew.
    std::filesystem::path stays = {};
    bool operator==(const Ready&) const = default;

    // Where the refusals say the file stands.
    const std::filesystem::path& stands_at() const { return stays.empty() ? file : stays; }
};

// The document an approval names, made from a digest in hexadecimal: "0:" and its first 40 digits (all of
// them when there are fewer).
inline std::string doc_of(std::string_view hex) {
    return "0:" + std::string{hex.substr(0, 40)};
}

}  // namespace computer::programs
