// The Figma files this Mac knows, read from the Figma desktop app's own settings (the tabs open in its
// windows and those closed lately), without asking Figma and without any network call; and the links to
// Figma files the agent gives, checked and made whole. The open act names a file by its link here, the
// add-in start finds the file's window by its title, and the app list shows Figma's recent files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer::apps::figma {

// Figma's web app, where every file link points; the short form lacks the first host label.
inline constexpr std::string_view kOrigin = "https://www.figma.com";
inline constexpr std::string_view kShortOrigin = "https://figma.com";

// The one refusal of `link`; {} first is kOrigin, second the given text, trimmed and cut.
inline constexpr std::string_view kOnlyFigmaLinks =
    "Only a Figma file's link opens this way \u2014 {}/design/\u2026 \u2014 not \u201c{}\u201d.";
// How much of the given text the refusal quotes, in characters.
inline constexpr std::size_t kQuoted = 120;

// A file key: 1 to this many ASCII letters and digits.
inline constexpr std::size_t kLongestKey = 64;
// The most recently closed files listed.
inline constexpr std::size_t kMostClosed = 30;

// A Figma file this Mac knows.
struct File {
    std::string title;  // trimmed, never empty
    std::string link;   // kOrigin and the tab's path, cut at its first "?" or "#"
    std::string key;
    bool operator==(const File&) const = default;
};

// The known files, newest first, each key once: the tabs open in Figma's windows, and the tabs closed lately
// (none of them open, at most kMostClosed).
struct Files {
    std::vector<File> open;
    std::vector<File> closed;
    bool operator==(const Files&) const = default;
};

// A Figma file link as the agent gave it, checked.
struct Link {
    std::string url;  // on kOrigin, with all the given link held after its origin
    std::string key;
    std::optional<std::string> name;  // the name written in the link after the key; none when empty
    bool operator==(const Link&) const = default;
};

// The files Figma's settings under the home folder name; none when the settings cannot be read (Figma was
// never opened here), empty lists when they are not JSON. Reads the whole file on every call.
std::optional<Files> read();

// One tab of the settings; none unless it is a design or dev-mode tab with a title and a file's path.
std::optional<File> file(const base::Json& tab);

// The link checked and made whole, or the refusal.
std::expected<Link, std::string> link(std::string_view text);

// The title of the first known file (open ones first) with the link's key; else the name the link writes,
// which may be none.
std::optional<std::string> name_of(const Link& link, const std::optional<Files>& known);

// Whether two titles name the same file: their letters and digits, lower-cased, are equal and not empty.
// Case, spaces, dashes and other punctuation make no difference.
bool same_name(std::string_view a, std::string_view b);

// A closed tab's `dateClosed` as Unix seconds: milliseconds since 1970, or the long English date text Figma
// writes ("Tue Mar 05 2024 14:30:00 GMT+0200 (Central European Summer Time)"); none for anything else.
std::optional<std::int64_t> closed_at(const base::Json& value);

}  // namespace computer::apps::figma
