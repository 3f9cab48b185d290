// The engine's small readers over Accessibility elements, and the walks the reading and the acting share.
// Anything that cannot be read (no such attribute, an error, a value of another kind) reads as absent: an
// empty text, an empty list or nothing, never an error.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mac/accessibility.hpp"

namespace computer::platform::mac {

using ::mac::Elements;
using ::mac::Held;
using ::mac::Value;

// A window is thin below this many descendants: an app built like a web page shows that few until it is
// woken.
inline constexpr std::size_t kThin = 40;

// "{} is not open", with the app's name: the whole answer when there is no such process.
inline constexpr std::string_view kNotOpen = "{} is not open";

// One attribute; nothing for a null element.
std::optional<Value> attr(const Held& element, std::string_view name);
// A text value, invalid bytes replaced; nothing for any other kind.
std::optional<std::string> text(const std::optional<Value>& value);
// The text of an attribute, or the empty text.
std::string said(const Held& element, std::string_view name);
// A list of elements without null entries; empty for any other kind.
Elements items(const std::optional<Value>& value);
Elements children(const Held& element);
// The truth of a number (a truth value, or any number but zero); nothing for any other kind.
std::optional<bool> truth(const std::optional<Value>& value);
// Whether an attribute reads as a true number.
bool is_true(const Held& element, std::string_view name);

// An element's label: the first text that is not empty among its title, its value (only for a static text),
// its description and its role description.
std::string label(const Held& element, std::string_view role);
// An element's value as text, at most 80 characters: a number as the system writes it (a ticked checkbox
// "1"), a text as it is; anything else empty.
std::string value(const Held& element);

// The first of an app's windows, its front window.
Held front_of(const Held& app);
// The menu-bar items without the first one (the Apple menu), their titles (leaving out missing and empty
// ones), and the items of the menu one of them opens.
Elements tops(const Held& app);
std::vector<std::string> menu_names(const Elements& tops);
Elements within(const Held& item);
// The menu-bar item or menu item a path of titles joined by " > " names: each title compared byte for byte,
// the first match taken; nothing as soon as a title matches none.
Held walk(const Held& app, std::string_view path);

// How many descendants an element has, counted breadth-first and only up to `kThin`.
std::size_t gives(const Held& element);

// A search below an element: level by level, each element looked at once, until one is found, nothing is
// left, 3,000 elements were not it, or more than 6 seconds of `clock` have passed. What the search makes of
// each element decides whether to look below it.
enum class Look { found, go_on, not_below };
using Looking = std::function<Look(const Held& element, std::string_view role)>;
Held search(const Held& root, const Looking& look, base::Clock& clock);

// The first descendant for which `test(element, role)` holds, searched as above.
using Test = std::function<bool(const Held& element, std::string_view role)>;
Held first(const Held& root, const Test& test, base::Clock& clock);

// {"error": "{name} is not open"}.
base::Json not_open(std::string_view name);

}  // namespace computer::platform::mac
