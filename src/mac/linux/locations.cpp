#include "mac/linux/locations.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "base/url.hpp"
#include "wenlox/build.hpp"

namespace mac::locations {
namespace {

namespace fs = std::filesystem;
using base::Json;

// An XDG base folder: the variable's absolute path, else the home's fallback.
std::optional<fs::path> xdg(const char* variable, std::string_view fallback) {
    if (const char* set = std::getenv(variable); set && *set == '/') return fs::path(set);
    const auto home = base::home_folder();
    if (!home) return std::nullopt;
    return *home / fallback;
}

// A field of the mount table, with the kernel's octal escapes ("\040" for a space) undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digit = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
            if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::optional<fs::path> root() {
    const auto home = base::home_folder();
    if (!home) return std::nullopt;
    return *home / kFolder;
}

std::optional<fs::path> registry_file() {
    const auto state = xdg("XDG_STATE_HOME", ".local/state");
    if (!state) return std::nullopt;
    return *state / build::kIdentifier / "locations.json";
}

std::optional<fs::path> incoming(std::string_view id) {
    const auto cache = xdg("XDG_CACHE_HOME", ".cache");
    if (!cache) return std::nullopt;
    return *cache / build::kIdentifier / "locations" / base::sha256_hex(id).substr(0, 32);
}

std::vector<Registered> read_registry(const fs::path& file) {
    std::vector<Registered> all;
    const auto bytes = base::read_regular(file);
    if (!bytes) return all;
    const auto json = base::json::parse(*bytes);
    if (!json || !json->is_object()) return all;
    const auto domains = json->find("domains");
    if (domains == json->end() || !domains->is_array()) return all;
    for (const Json& entry : *domains) {
        if (!entry.is_object()) continue;
        const auto text = [&](std::string_view key) -> std::optional<std::string> {
            const auto found = entry.find(key);
            return found == entry.end() ? std::nullopt : base::json::as_text(*found);
        };
        auto id = text("id");
        auto name = text("name");
        auto path = text("path");
        if (!id || !name || !path || id->empty() || !path->starts_with('/')) continue;
        all.push_back({std::move(*id), std::move(*name), fs::path(std::move(*path))});
    }
    return all;
}

std::expected<void, int> write_registry(const fs::path& file, const std::vector<Registered>& all) {
    Json domains = Json::array();
    for (const auto& one : all)
        domains.push_back(Json{{"id", one.id}, {"name", one.name}, {"path", one.path.string()}});
    const auto text = base::json::compact(Json{{"domains", std::move(domains)}});
    if (!text) return std::unexpected(EINVAL);
    std::error_code failed;
    fs::create_directories(file.parent_path(), failed);
    if (auto replaced = base::replace_file(file, *text); !replaced)
        return std::unexpected(replaced.error().error);
    return {};
}

std::string folder_name(std::string_view name, std::string_view id) {
    std::string out;
    for (const char c : name)
        out += (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '-' : c;
    if (out.empty() || out == "." || out == "..") {
        out.clear();
        for (const char c : id)
            out += (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '-' : c;
        if (out.empty() || out == "." || out == "..") out = "workspace";
    }
    return out;
}

bool mounted(const fs::path& folder) {
    // The table names folders by their real paths: a home reached through a link is followed (the folder
    // itself is not: a dead mount could not be looked into).
    std::error_code failed;
    fs::path real = fs::weakly_canonical(folder.parent_path(), failed);
    real = failed ? folder : real / folder.filename();
    const auto table = base::read_regular("/proc/self/mountinfo");
    if (!table) return false;
    std::istringstream lines(*table);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string skip, point, word;
        fields >> skip >> skip >> skip >> skip >> point;
        while (fields >> word && word != "-") {
        }
        std::string type;
        fields >> type;
        if (type.starts_with("fuse") && fs::path(unescaped(point)) == real) return true;
    }
    return false;
}

bool answering(const fs::path& folder) {
    // Asked of the file system itself: the kernel may still hold the root's attributes a while after its
    // host died, but never answers this for it.
    struct statvfs seen {};
    return ::statvfs(folder.c_str(), &seen) == 0;
}

std::expected<void, std::string> unmount(const fs::path& folder, bool lazy) {
    std::vector<std::string> args{"-u", "-q"};
    if (lazy) args.emplace_back("-z");
    args.push_back(folder.string());
    const auto run =
        base::proc::run({.program = base::tools::path("fusermount3"), .args = args, .limit = kUnmountLimit});
    if (run.ok()) return {};
    const std::string said = std::string(base::text::trim(run.err));
    return std::unexpected(said.empty() ? (run.why.empty() ? std::string("fusermount3 failed") : run.why)
                                        : said);
}

std::optional<fs::path> bookmarks_file() {
    const auto config = xdg("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    return *config / "gtk-3.0" / "bookmarks";
}

std::string bookmark_address(const fs::path& folder) {
    std::string address = "file://";
    const std::string path = folder.string();
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        address += base::url::percent(std::string_view(path).substr(start, end - start));
        if (slash == std::string::npos) break;
        address += '/';
        start = slash + 1;
    }
    return address;
}

namespace {

// The bookmarks file's lines, and whether a line is a bookmark of the address (alone or with a label).
std::vector<std::string> bookmark_lines(const fs::path& file) {
    std::vector<std::string> lines;
    const auto bytes = base::read_regular(file);
    if (!bytes) return lines;
    std::istringstream in(*bytes);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool of(std::string_view line, std::string_view address) {
    return line == address ||
           (line.starts_with(address) && line.size() > address.size() && line[address.size()] == ' ');
}

void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    std::error_code failed;
    fs::create_directories(file.parent_path(), failed);
    (void)base::replace_file(file, text);
}

}  // namespace

void bookmark(const fs::path& folder, std::string_view label) {
    const auto file = bookmarks_file();
    if (!file) return;
    const std::string address = bookmark_address(folder);
    auto lines = bookmark_lines(*file);
    for (const auto& line : lines)
        if (of(line, address)) return;
    std::string line = address;
    // A label runs to the end of its line.
    std::string shown;
    for (const char c : label)
        shown += (c == '\n' || c == '\r') ? ' ' : c;
    if (!shown.empty()) line += ' ' + shown;
    lines.push_back(std::move(line));
    write_lines(*file, lines);
}

void unbookmark(const fs::path& folder) {
    const auto file = bookmarks_file();
    if (!file) return;
    const std::string address = bookmark_address(folder);
    auto lines = bookmark_lines(*file);
    const auto before = lines.size();
    std::erase_if(lines, [&](const std::string& line) { return of(line, address); });
    if (lines.size() != before) write_lines(*file, lines);
}

}  // namespace mac::locations
