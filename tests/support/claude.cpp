#include "support/claude.hpp"

#include "support/stand_ins.hpp"

namespace test_support {
namespace {

// The text in single quotes for the shell, where only a single quote needs care.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

std::filesystem::path place_claude(const std::filesystem::path& at, const Variables& variables) {
    std::filesystem::create_directories(at.parent_path());
    std::string script = "#!/bin/sh\n";
    for (const auto& [name, value] : variables)
        script += "export " + name + "=" + single_quoted(value) + "\n";
    script += "exec " + single_quoted(stand_in("claude").string()) + " \"$@\"\n";
    // Renamed into place, so a search running the old one never reads half of the new.
    const auto fresh = std::filesystem::path{at.string() + ".new"};
    write_file(fresh, script);
    std::filesystem::permissions(fresh, std::filesystem::perms::owner_all);
    std::filesystem::rename(fresh, at);
    return at;
}

}  // namespace test_support
