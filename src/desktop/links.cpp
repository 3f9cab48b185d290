#include "desktop/links.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "base/say.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "computer/core/config.hpp"
#include "mac/opener.hpp"
#include "shell/origins.hpp"
#include "shell/paths.hpp"

namespace desktop::links {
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

// Whether a query pair, as the address writes it, names a file of this computer for the mail handler to
// attach: its key, percent escapes undone, is attach or attachment in any letter case.
bool attaches(std::string_view pair) {
    std::string key{pair.substr(0, pair.find('='))};
    std::ranges::replace(key, '+', ' ');
    key = base::text::ascii_lower(base::url::unpercent(key));
    return key == "attach" || key == "attachment";
}

// A mailto address without the pairs that would attach files of this computer: a page must not have the
// member's mail app send them away. The other pairs stay as they were written, in their order.
std::string without_attachments(const base::url::Absolute& mail) {
    if (!mail.query) return mail.text;
    std::string kept;
    std::string_view query = *mail.query;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty() && !attaches(pair)) {
            if (!kept.empty()) kept += '&';
            kept += pair;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    std::string text = mail.scheme + ':' + mail.path;
    if (!kept.empty()) text += '?' + kept;
    if (mail.fragment) text += '#' + *mail.fragment;
    return text;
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
    (void)base::make_private_folder(path->parent_path());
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
    const std::string address = mail ? without_attachments(*link) : link->text;
    if (auto out = open_out(from, address); !out) base::say(fmt::runtime(kCouldNotOpen), out.error());
    return false;
}

bool new_window(std::string_view url) {
    return new_window(remembered(), url);
}

bool navigate(const Remembered& from, std::string_view url) {
    if (shell::own_page(url)) return true;
    (void)new_window(from, url);
    return false;
}

bool navigate(std::string_view url) {
    return navigate(remembered(), url);
}

std::expected<void, std::string> links_open(const Remembered& from, std::string_view url) {
    // A browser reads a backslash as a slash, so its host may end before the one the reader finds.
    if (url.find('\\') != std::string_view::npos) return std::unexpected(std::string{kNotAllowed});
    const auto link = base::url::parse(url);
    if (!link) return std::unexpected(link.error());
    if (!shell::on_web_app(*link, shell::web_app())) return std::unexpected(std::string{kNotAllowed});
    return open_out(from, link->text);
}

std::expected<void, std::string> links_open(std::string_view url) {
    return links_open(remembered(), url);
}

}  // namespace desktop::links
