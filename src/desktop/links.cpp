#include "desktop/links.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/say.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "computer/core/config.hpp"
#include "mac/opener.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"

namespace links {
namespace {

namespace fs = std::filesystem;
using base::Json;

bool plain_name(std::string_view name) {
    return !name.empty() && name.size() <= kLongestName &&
           std::ranges::all_of(name, [](char c) { return base::text::ascii_letter_or_digit(c); });
}

std::expected<void, std::string> opened(const mac::Opened& outcome) {
    if (outcome) return {};
    return std::unexpected(outcome.error().words);
}

// The web app's host as the build names it ("wenlox.com", or "host:port" for a test build), and the port its
// pages are reached on.
std::pair<std::string_view, std::uint16_t> web_app() {
    const std::string_view host = build::kWebHost;
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) return {host, 443};
    std::uint16_t port = 443;
    const std::string_view digits = host.substr(colon + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return {host.substr(0, colon), port};
}

}  // namespace

std::optional<std::string_view> app_of(std::string_view name) {
    for (const Browser& browser : kBrowsers)
        if (browser.name == name) return browser.app;
    return std::nullopt;
}

std::optional<std::string> Remembered::name() const {
    std::lock_guard hold{mutex_};
    return name_;
}

void Remembered::set(std::optional<std::string> name) {
    std::lock_guard hold{mutex_};
    name_ = std::move(name);
}

std::optional<fs::path> Remembered::path() const {
    std::lock_guard hold{mutex_};
    return path_;
}

void Remembered::fix(fs::path path) {
    std::lock_guard hold{mutex_};
    if (!path_) path_ = std::move(path);
}

Remembered& remembered() {
    static Remembered one;
    return one;
}

std::optional<std::string> kept(std::string_view text) {
    const auto read = base::json::parse(text);
    if (!read || !read->is_object()) return std::nullopt;
    const Json* browser = base::json::member(*read, kBrowserKey);
    return browser ? base::json::as_text(*browser) : std::nullopt;
}

std::string written(std::string_view name) {
    Json object = Json::object();
    object[std::string{kBrowserKey}] = name;
    // The writer fails only when memory runs out; an empty file then reads as no browser.
    return base::json::pretty(object).value_or("");
}

void load(Remembered& into, const std::optional<fs::path>& folder) {
    const fs::path file = folder.value_or(fs::path{"."}) / kFile;
    std::optional<std::string> name;
    if (auto bytes = base::read_regular(file)) name = kept(*bytes);
    into.set(std::move(name));
    into.fix(file);
}

void load() {
    load(remembered(), shell::config_folder(computer::kIdentifier));
}

std::optional<std::string> named_on(std::string_view url) {
    const auto link = base::url::parse(url);
    if (!link || link->scheme != kScheme || link->host != kSignInHost) return std::nullopt;
    std::string_view path = link->path;
    while (path.ends_with('/'))
        path.remove_suffix(1);
    if (path != kSignInPath) return std::nullopt;
    for (const auto& [key, value] : link->pairs()) {
        if (key != kBrowserKey) continue;
        // Only the first counts: a bad first value is not made good by a later one.
        if (!plain_name(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void learn(Remembered& into, std::string_view url) {
    auto name = named_on(url);
    if (!name) return;
    into.set(*name);
    const auto path = into.path();
    if (!path) return;
    std::error_code ignored;
    fs::create_directories(path->parent_path(), ignored);
    (void)base::replace_file(*path, written(*name));
}

void learn(std::string_view url) {
    learn(remembered(), url);
}

std::expected<void, std::string> open_out(const Remembered& from, std::string_view address) {
    const auto name = from.name();
    const auto app = name ? app_of(*name) : std::nullopt;
    if (app) {
        if (mac::opener().open({.what = mac::Address{std::string{address}}, .app = std::string{*app}}))
            return {};
        base::say(fmt::runtime(kWouldNotOpen), *app);
    }
    return opened(mac::opener().open({.what = mac::Address{std::string{address}}}));
}

std::expected<void, std::string> open_out(std::string_view address) {
    return open_out(remembered(), address);
}

bool new_window(const Remembered& from, std::string_view url) {
    const auto link = base::url::parse(url);
    if (!link) return false;
    const bool web = (link->scheme == "http" || link->scheme == "https") && !link->host.empty();
    const bool mail = link->scheme == "mailto" && !link->path.empty();
    if (!web && !mail) return false;
    if (auto out = open_out(from, link->text); !out) base::say(fmt::runtime(kCouldNotOpen), out.error());
    return false;
}

bool new_window(std::string_view url) {
    return new_window(remembered(), url);
}

std::expected<void, std::string> links_open(const Remembered& from, std::string_view url) {
    const auto link = base::url::parse(url);
    if (!link) return std::unexpected(link.error());
    const auto [named, port] = web_app();
    const std::string host = base::text::ascii_lower(named);
    const bool ours = link->host == host || link->host == "www." + host;
    if (link->scheme != "https" || !ours || link->reached_port != port)
        return std::unexpected(std::string{kNotAllowed});
    return open_out(from, link->text);
}

std::expected<void, std::string> links_open(std::string_view url) {
    return links_open(remembered(), url);
}

}  // namespace links
