#include "shell/autostart.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "shell/paths.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGroup = "[Desktop Entry]";
// The entry as written, {0} being the icon's name (the identifier, under which the program lays its icon in
// the icon theme) and {1} the Exec value.
constexpr std::string_view kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=wenlox\n"
    "Comment=Keeps your wenlox agent working on this computer\n"
    "Icon={0}\n"
    "Exec={1}\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

// The characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of a string value in a desktop file.
std::string escape_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += text[i];
        }
    }
    return out;
}

// The value of a key in the entry's own group, as written; nothing when it has none.
std::optional<std::string_view> value_of(std::string_view entry, std::string_view key) {
    bool in_group = false;
    for (std::string_view line : base::text::lines(entry)) {
        line = base::text::trim(line);
        if (line.starts_with('[')) {
            in_group = line == kGroup;
            continue;
        }
        if (!in_group || !line.starts_with(key)) continue;
        std::string_view rest = base::text::trim(line.substr(key.size()));
        if (!rest.starts_with('=')) continue;
        return base::text::trim(rest.substr(1));
    }
    return std::nullopt;
}

bool same_program(const fs::path& named, const fs::path& program) {
    if (named == program) return true;
    std::error_code error;
    return fs::equivalent(named, program, error);
}

}  // namespace

std::string exec_argument(std::string_view argument) {
    std::string quoted;
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) quoted += '"';
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    if (quote) quoted += '"';
    return escape_value(quoted);
}

std::optional<std::vector<std::string>> exec_arguments(std::string_view value) {
    const std::string text = unescape_value(value);
    std::vector<std::string> arguments;
    std::optional<std::string> current;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size()) {
                *current += text[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                *current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (current) arguments.push_back(std::move(*std::exchange(current, std::nullopt)));
            continue;
        }
        if (!current) current.emplace();
        if (c == '"') {
            quoted = true;
        } else {
            *current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (current) arguments.push_back(std::move(*current));
    for (std::string& argument : arguments) {
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            plain += argument[i];
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
        }
        argument = std::move(plain);
    }
    return arguments;
}

DesktopAutostart::DesktopAutostart(std::string identifier, std::vector<std::string> arguments)
    : identifier_(std::move(identifier)), arguments_(std::move(arguments)) {}

std::optional<fs::path> DesktopAutostart::entry() const {
    auto folder = config_home();
    if (!folder) return std::nullopt;
    return *folder / "autostart" / (identifier_ + ".desktop");
}

Result<bool> DesktopAutostart::enabled() const {
    const auto file = entry();
    if (!file) return std::unexpected(std::string(kNoConfigFolder));
    const auto program = base::executable();
    if (!program) return std::unexpected(std::string(kNoExecutable));
    const auto read = base::read_regular(*file);
    if (!read) return false;
    for (const auto key : {"Hidden", "X-GNOME-Autostart-enabled"}) {
        const auto value = value_of(*read, key);
        const bool off = std::string_view(key) == "Hidden" ? value == "true" : value == "false";
        if (off) return false;
    }
    const auto exec = value_of(*read, "Exec");
    if (!exec) return false;
    const auto arguments = exec_arguments(*exec);
    return arguments && !arguments->empty() && same_program(arguments->front(), *program);
}

std::optional<std::string> DesktopAutostart::text() const {
    const auto program = base::executable();
    if (!program) return std::nullopt;
    std::string exec = exec_argument(program->string());
    for (const std::string& argument : arguments_)
        exec += ' ' + exec_argument(argument);
    return fmt::format(fmt::runtime(kEntry), escape_value(identifier_), exec);
}

Result<void> DesktopAutostart::enable() {
    const auto file = entry();
    if (!file) return std::unexpected(std::string(kNoConfigFolder));
    const auto written_text = text();
    if (!written_text) return std::unexpected(std::string(kNoExecutable));
    std::error_code error;
    fs::create_directories(file->parent_path(), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kEntryNotWritten), error.message()));
    const auto written = base::replace_file(*file, *written_text);
    if (!written)
        return std::unexpected(
            fmt::format(fmt::runtime(kEntryNotWritten), base::error_text(written.error().error)));
    return {};
}

Result<void> DesktopAutostart::refresh() {
    if (!enabled().value_or(false)) return {};
    const auto file = entry();
    const auto written_text = text();
    if (!file || !written_text || base::read_regular(*file).value_or("") == *written_text) return {};
    return enable();
}

Result<void> DesktopAutostart::disable() {
    const auto file = entry();
    if (!file) return std::unexpected(std::string(kNoConfigFolder));
    std::error_code error;
    fs::remove(*file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(fmt::format(fmt::runtime(kEntryNotRemoved), error.message()));
    return {};
}

}  // namespace shell
