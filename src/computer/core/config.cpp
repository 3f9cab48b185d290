#include "computer/core/config.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "computer/core/paths.hpp"

namespace computer {
namespace {

using base::Json;
namespace fs = std::filesystem;

// The name beside computer.json under which settings that could not be read are kept: the file's own name,
// then the UTC time of the write that would have replaced them.
constexpr std::string_view kKeptAside = "{}.invalid-{}";
// Settings spoilt twice within one second get a number after the time.
constexpr std::string_view kKeptAsideAgain = "{}.invalid-{}-{}";
constexpr int kMostKeptAsideTries = 100;
// Symbolic links followed from computer.json to the file it stands for, as the system itself allows.
constexpr int kMostLinks = 40;

constexpr std::string_view kNulInPath = "The settings' path holds a NUL byte.";

std::unexpected<std::string> failure(std::string_view what, int error) {
    return std::unexpected(fmt::format("{}: {}", what, base::error_text(error)));
}

std::string wrong_type(std::string_view key) {
    return fmt::format("\"{}\" has the wrong type.", key);
}

std::expected<void, std::string> read_texts(const Json& object, std::string_view key,
                                            std::vector<std::string>& into) {
    auto at = object.find(key);
    if (at == object.end()) return {};
    auto texts = base::json::as_texts(*at);
    if (!texts) return std::unexpected(wrong_type(key));
    into = std::move(*texts);
    return {};
}

std::expected<void, std::string> read_bool(const Json& object, std::string_view key, bool& into) {
    auto at = object.find(key);
    if (at == object.end()) return {};
    auto value = base::json::as_bool(*at);
    if (!value) return std::unexpected(wrong_type(key));
    into = *value;
    return {};
}

std::expected<std::optional<Pairing>, std::string> read_pairing(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) return std::unexpected(wrong_type("pairing"));
    Pairing pairing;
    for (auto [key, field] : {std::pair{"token", &pairing.token}, std::pair{"api", &pairing.api},
                              std::pair{"user", &pairing.user}}) {
        auto at = value.find(key);
        if (at == value.end()) return std::unexpected(fmt::format("The pairing has no \"{}\".", key));
        auto text = base::json::as_text(*at);
        if (!text) return std::unexpected(wrong_type(key));
        *field = std::move(*text);
    }
    return pairing;
}

Json pairing_json(const std::optional<Pairing>& pairing) {
    if (!pairing) return nullptr;
    Json object = Json::object();
    object["token"] = pairing->token;
    object["api"] = pairing->api;
    object["user"] = pairing->user;
    return object;
}

// Removes every entry equal to `folder` or whose `~/` form equals it.
void append_unless_same_text(std::vector<std::string>& list, std::string_view entry) {
    if (std::ranges::find(list, entry) == list.end()) list.emplace_back(entry);
}

void append_unless_same_path(std::vector<std::string>& list, std::string_view folder) {
    if (std::ranges::none_of(list, [&](const std::string& entry) { return same_path(entry, folder); }))
        list.emplace_back(folder);
}

}  // namespace

fs::path config_file(const std::optional<fs::path>& app_config_folder) {
    fs::path folder = app_config_folder ? *app_config_folder : home() / ".wenlox";
    return folder / "computer.json";
}

std::expected<Config, std::string> parse_config(std::string_view text) {
    auto parsed = base::json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    const Json& object = *parsed;
    if (!object.is_object()) return std::unexpected("The settings are not a JSON object.");

    Config config;
    if (auto at = object.find("schema"); at != object.end()) {
        auto schema = base::json::as_u32(*at);
        if (!schema) return std::unexpected(wrong_type("schema"));
        config.schema = *schema;
    }
    if (auto read = read_bool(object, "enabled", config.enabled); !read) return std::unexpected(read.error());
    if (auto read = read_texts(object, "folders", config.folders); !read)
        return std::unexpected(read.error());
    if (auto read = read_texts(object, "never_apps", config.never_apps); !read)
        return std::unexpected(read.error());
    if (auto at = object.find("pairing"); at != object.end()) {
        auto pairing = read_pairing(*at);
        if (!pairing) return std::unexpected(pairing.error());
        config.pairing = std::move(*pairing);
    }
    if (auto at = object.find("machine"); at != object.end()) {
        auto machine = base::json::as_text(*at);
        if (!machine) return std::unexpected(wrong_type("machine"));
        config.machine = std::move(*machine);
    }
    if (auto read = read_bool(object, "finder_off", config.finder_off); !read)
        return std::unexpected(read.error());
    if (auto read = read_texts(object, "servers", config.servers); !read)
        return std::unexpected(read.error());
    if (auto read = read_texts(object, "coding", config.coding); !read) return std::unexpected(read.error());
    if (auto read = read_texts(object, "coding_full", config.coding_full); !read)
        return std::unexpected(read.error());
    return config;
}

Config load_config(const fs::path& file) {
    // One descriptor, close-on-exec: the file holds the bearer token, and programs may be started meanwhile.
    auto bytes = base::read_regular(file);
    if (!bytes) return {};
    return parse_config(*bytes).value_or(Config{});
}

std::expected<std::string, std::string> serialise(const Config& config) {
    Json object = Json::object();
    object["schema"] = config.schema;
    object["enabled"] = config.enabled;
    object["folders"] = config.folders;
    object["never_apps"] = config.never_apps;
    object["pairing"] = pairing_json(config.pairing);
    object["machine"] = config.machine;
    object["finder_off"] = config.finder_off;
    object["servers"] = config.servers;
    object["coding"] = config.coding;
    object["coding_full"] = config.coding_full;
    return base::json::pretty(object);
}

namespace {

// The file a write replaces: computer.json itself or, when it is a symbolic link, the file the links lead to,
// so that the next read finds what was written and the link stays a link.
std::expected<fs::path, int> through_links(const fs::path& file) {
    fs::path at = file;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return at;
            return std::unexpected(errno);
        }
        if (!S_ISLNK(info.st_mode)) return at;
        std::error_code error;
        fs::path target = fs::read_symlink(at, error);
        if (error) return std::unexpected(error.value());
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return std::unexpected(ELOOP);
}

// Makes the missing folders down to `folder`, private, so that the settings written inside survive a power
// loss and no one else lists them.
std::expected<void, std::string> make_folders(const fs::path& folder) {
    if (auto made = base::make_private_folder(folder); !made)
        return failure(fmt::format("The folder could not be {}", made.error().step), made.error().error);
    return {};
}

// Settings that could not be read were taken as the defaults; before a write replaces them, the file is kept
// beside itself, private, so that a pairing and grants spoilt by hand can be recovered. A second name for the
// same file costs nothing and leaves no moment without computer.json; where the file system has no such
// names, the file is moved aside without replacing anything.
std::expected<void, std::string> keep_aside_if_spoilt(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (auto bytes = base::read_regular(target); bytes && parse_config(*bytes)) return {};

    const auto now = std::chrono::floor<std::chrono::seconds>(base::system_clock().wall());
    const std::string time = base::utc(now.time_since_epoch().count());
    const std::string name = target.filename().string();
    for (int attempt = 1; attempt <= kMostKeptAsideTries; ++attempt) {
        const fs::path aside =
            target.parent_path() / (attempt == 1 ? fmt::format(kKeptAside, name, time)
                                                 : fmt::format(kKeptAsideAgain, name, time, attempt));
        int kept = ::link(target.c_str(), aside.c_str());
        if (kept != 0 && errno != EEXIST)
            kept = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (kept != 0 && errno == EEXIST) continue;
        if (kept != 0) return failure("The unreadable settings could not be kept aside", errno);
        // The file may have been anyone's to read; what is kept holds the token, so it is the member's alone.
        // Where that fails, it keeps the mode it had as computer.json.
        (void)::chmod(aside.c_str(), 0600);
        return {};
    }
    return failure("The unreadable settings could not be kept aside", EEXIST);
}

}  // namespace

fs::path lock_file(const fs::path& file) {
    return fs::path(file) += ".lock";
}

std::expected<base::LockFile, base::LockFile::NotTaken> lock_settings(const fs::path& file) {
    // The file itself, wherever its links lead: settings linked from two homes are one lock.
    const fs::path settings = through_links(file).value_or(file);
    // A folder that cannot be made shows in the lock's own failure.
    if (settings.has_parent_path()) (void)make_folders(settings.parent_path());
    auto beside = base::LockFile::take(lock_file(settings));
    if (beside || beside.error().error == EWOULDBLOCK) return beside;
    auto folder = base::LockFile::take_folder(settings.has_parent_path() ? settings.parent_path() : ".");
    if (folder || folder.error().error == EWOULDBLOCK) return folder;
    return beside;
}

void clear_half_written(const fs::path& folder) {
    if (base::has_nul(folder.native())) return;
    base::Fd at{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!at.open()) return;
    // The listing gets a descriptor of its own: closedir closes what it was given.
    DIR* listing = ::fdopendir(::fcntl(at.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return;
    constexpr std::size_t kUuid = 36;
    std::vector<std::string> half_made;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const bool earlier = name.size() > kUuid + 2 && name.starts_with('.') &&
                             name[name.size() - kUuid - 1] == '.' &&
                             base::is_uuid(name.substr(name.size() - kUuid));
        if (base::is_sibling(name) || earlier) half_made.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : half_made) {
        struct stat info {};
        if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            (void)::unlinkat(at.get(), name.c_str(), 0);
    }
}

std::expected<void, std::string> write_config(const fs::path& file, std::string_view text) {
    if (base::has_nul(file.native())) return std::unexpected(std::string(kNulInPath));
    auto target = through_links(file);
    if (!target) return failure("The settings' link could not be followed", target.error());
    if (auto made = make_folders(target->parent_path()); !made) return made;

    auto could_not = [](const base::WriteFailure& failed) {
        return failure(fmt::format("The settings could not be {}", failed.step), failed.error);
    };
    auto written = base::write_beside(*target, text);
    if (!written) return could_not(written.error());
    if (auto kept = keep_aside_if_spoilt(*target); !kept) {
        ::unlink(written->c_str());
        return kept;
    }
    if (auto placed = base::put_in_place(*written, *target); !placed) return could_not(placed.error());
    return {};
}

namespace changes {

void repair(Config& config) {
    config.schema = 1;
    if (config.machine.empty()) config.machine = base::uuid4();
}

void pair(Config& config, Pairing pairing) {
    config.pairing = std::move(pairing);
}

void unpair(Config& config) {
    config.pairing.reset();
}

void switch_off(Config& config) {
    config.enabled = false;
}

void switch_on(Config& config, std::string_view first_folder) {
    config.enabled = true;
    if (config.folders.empty()) config.folders.emplace_back(first_folder);
}

void grant(Config& config, std::string_view folder) {
    append_unless_same_text(config.folders, folder);
}

void take_back(Config& config, std::string_view folder) {
    drop_folder(config.folders, folder);
}

void keep_out(Config& config, std::string_view app, bool out) {
    std::erase_if(config.never_apps,
                  [&](const std::string& entry) { return base::text::ascii_iequal(entry, app); });
    if (out && !app.empty()) config.never_apps.emplace_back(app);
}

void allow_server(Config& config, std::string_view address) {
    append_unless_same_text(config.servers, address);
}

void forget_server(Config& config, std::string_view address) {
    std::erase_if(config.servers, [&](const std::string& entry) { return entry == address; });
}

void allow_coding(Config& config, std::string_view folder) {
    append_unless_same_path(config.coding, folder);
}

void forget_coding(Config& config, std::string_view folder) {
    drop_folder(config.coding, folder);
}

void give_full_coding(Config& config, std::string_view folder) {
    append_unless_same_path(config.coding_full, folder);
}

std::optional<std::string> take_full_coding(Config& config, std::string_view folder) {
    const std::string_view trimmed = base::text::trim(folder);
    const std::string taken = untilde(trimmed);
    std::erase_if(config.coding_full, [&](const std::string& entry) {
        return same_path(untilde(base::text::trim(entry)), taken);
    });
    std::string_view halted = trimmed;
    while (halted.ends_with('/'))
        halted.remove_suffix(1);
    // "/" and " / " trim to nothing: halting "in" no folder must not halt every session.
    if (halted.empty()) return std::nullopt;
    return std::string(halted);
}

void finder(Config& config, bool on) {
    config.finder_off = !on;
}

}  // namespace changes

}  // namespace computer
