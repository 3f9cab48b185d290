// What the member is shown about a program before approving it. Each fact is a text, empty when it is
// missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace computer::signoffs {

struct Facts {
    std::string program;    // the program's shown name
    std::string developer;  // who sealed it
    std::string team;       // the developer's team identifier
    std::string version;
    std::string from;  // where it comes from
    std::string site;  // the host of `from`
    std::string size;
    std::string where;     // where it goes, in ~/ form, or a sentence
    std::string replaces;  // what stands there now
    std::string stays;     // what a removal leaves behind
    std::string
        form;  // "app", "installer", "program file", "Homebrew formula", "Homebrew cask", "system package"
    bool operator==(const Facts&) const = default;
};

// What a program is, as its facts' `form` says it.
inline constexpr std::string_view kAppForm = "app";
inline constexpr std::string_view kInstallerForm = "installer";
inline constexpr std::string_view kProgramFileForm = "program file";
inline constexpr std::string_view kFormulaForm = "Homebrew formula";
inline constexpr std::string_view kCaskForm = "Homebrew cask";
// A package of the system's own package manager, which stands in for Homebrew where Homebrew is absent.
inline constexpr std::string_view kPackageForm = "system package";

// A byte count as cards and answers show a size: decimal megabytes rounded up to a whole number ("1 MB" for
// any small file), and from a thousand megabytes on gigabytes with one decimal.
std::string size_words(std::uint64_t bytes);

}  // namespace computer::signoffs
