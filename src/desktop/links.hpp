// Links from the pages, opened outside the program: in the member's own browser, which the sign-in deep link
// names and `links.json` remembers from run to run, else with the system's default handler. The pages never
// open windows of their own: every new-window request is sent out and denied, and a window that would leave
// the program's own pages stays and sends the address out instead. The page command `links_open` opens pages
// of the web app itself.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::links {

// The file, in the application's configuration folder.
inline constexpr std::string_view kFile = "links.json";
// The deep link that names the browser: wenlox://auth/session?browser=Chrome.
inline constexpr std::string_view kScheme = "wenlox";
inline constexpr std::string_view kSignInHost = "auth";
inline constexpr std::string_view kSignInPath = "/session";
inline constexpr std::string_view kBrowserKey = "browser";
// The longest browser name taken, in bytes.
inline constexpr std::size_t kLongestName = 32;

inline constexpr std::string_view kNotAllowed = "Not allowed to open url";
// {} is the app's name.
inline constexpr std::string_view kWouldNotOpen =
    "[wenlox] {}: would not open a link; opening it in the default browser\n";
// {} is the opener's text.
inline constexpr std::string_view kCouldNotOpen = "[wenlox] could not open a link in the browser: {}\n";

// The browsers known by their short names, and the app each stands for.
struct Browser {
    std::string_view name;
    std::string_view app;
};
inline constexpr Browser kBrowsers[] = {{"Safari", "Safari"},       {"Chrome", "Google Chrome"},
                                        {"Firefox", "Firefox"},     {"Brave", "Brave Browser"},
                                        {"Edge", "Microsoft Edge"}, {"Opera", "Opera"}};

// The app of a short name (exact, letter case counts); nothing for a name not known.
std::optional<std::string_view> app_of(std::string_view name);

// The remembered browser: its short name under a lock, and the path of `links.json` once `load` fixed it.
class Remembered {
public:
    std::optional<std::string> name() const;
    void set(std::optional<std::string> name);
    // The path, fixed by the first call of `fix` and never again.
    std::optional<std::filesystem::path> path() const;
    void fix(std::filesystem::path path);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    std::optional<std::filesystem::path> path_;
};

// The process's own.
Remembered& remembered();

// The `browser` of a links.json's text; nothing when the text is not a JSON object, or its `browser` is
// missing, null or not a text.
std::optional<std::string> kept(std::string_view text);
// links.json's bytes for a name: pretty JSON, two spaces, no line break at the end.
std::string written(std::string_view name);

// Reads links.json from `folder` (the current folder when none) into the remembered browser, and fixes its
// path. Nothing is reported: an unreadable file means no browser.
void load(Remembered& into, const std::optional<std::filesystem::path>& folder);
// At start: from the application's configuration folder, into the process's own.
void load();

// The browser a sign-in link names: the first `browser` of its form-decoded query, when the link is the
// program's scheme, host `auth`, path `/session` (trailing slashes aside), and the value has 1 to 32 ASCII
// letters and digits. Nothing for any other URL.
std::optional<std::string> named_on(std::string_view url);

// A deep link: remembers the browser it names (known or not) and writes links.json where `load` fixed it
// (errors ignored). Any other URL changes nothing.
void learn(Remembered& into, std::string_view url);
void learn(std::string_view url);

// Opens an address in the remembered browser's app, else (no known browser, or its app failed, which is told
// on standard error) with the default handler; the opener's text when that fails too.
std::expected<void, std::string> open_out(const Remembered& from, std::string_view address);
std::expected<void, std::string> open_out(std::string_view address);

// A page's request for a new window: http and https links with a host and mailto links with an address go
// out (a failure told on standard error; a mailto without the pairs that would attach a file of this
// computer), every other scheme is dropped without a word. Always false: the web view opens no window.
bool new_window(const Remembered& from, std::string_view url);
bool new_window(std::string_view url);

// A page's window is about to show another page (a link, a redirect, a script's move): it follows only to
// the program's own pages (`shell::own_page`); any other address goes out as a new window's would, and the
// window stays where it is.
bool navigate(const Remembered& from, std::string_view url);
bool navigate(std::string_view url);

// The page command: opens a page of the web app (https, its host bare or with www) in the browser.
std::expected<void, std::string> links_open(const Remembered& from, std::string_view url);
std::expected<void, std::string> links_open(std::string_view url);

}  // namespace desktop::links
