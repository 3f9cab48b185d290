#include "computer/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "computer/paths.hpp"

namespace computer {
namespace {

using base::Json;
namespace fs = std::filesystem;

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
void drop_folder(std::vector<std::string>& list, std::string_view folder) {
    std::erase_if(list, [&](const std::string& entry) { return entry == folder || tilde(entry) == folder; });
}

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
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    return parse_config(std::move(text).str()).value_or(Config{});
}

std::string serialise(const Config& config) {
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

std::expected<void, std::string> write_config(const fs::path& file, std::string_view text) {
    auto failed = [](std::string_view what) {
        return std::unexpected(fmt::format("{}: {}", what, std::strerror(errno)));
    };

    // Make the missing folders one by one so each gets mode 0700 (less the process's mask).
    fs::path folder = file.parent_path();
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code error;
        if (fs::exists(at, error) || at == at.parent_path()) break;
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at)
        if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST) return failed("The folder could not be made");

    const fs::path temporary = (folder.empty() ? fs::path(".") : folder) /
                               fmt::format(".{}.{}", file.filename().string(), base::uuid4());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed("The settings could not be written");

    auto give_up = [&](std::string_view what) {
        auto error = failed(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    // The mask can only take bits away, but be sure the file is the member's alone.
    if (::fchmod(fd, 0600) != 0) return give_up("The settings could not be made private");
    for (std::size_t done = 0; done < text.size();) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return give_up("The settings could not be written");
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0) return give_up("The settings could not be flushed");
    if (::close(fd) != 0) {
        auto error = failed("The settings could not be written");
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        auto error = failed("The settings could not be put in place");
        ::unlink(temporary.c_str());
        return error;
    }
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

std::string take_full_coding(Config& config, std::string_view folder) {
    std::string_view trimmed = base::text::trim(folder);
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    drop_folder(config.coding_full, trimmed);
    return std::string(trimmed);
}

void finder(Config& config, bool on) {
    config.finder_off = !on;
}

}  // namespace changes

}  // namespace computer
