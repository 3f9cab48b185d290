// The menu-bar icon: a picture (and perhaps a short title) in the system's bar, with a tooltip, a menu, and
// handlers for the menu's items and for clicks on the icon. Found again by its id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace shell {

// Pixels in rows from the top, four bytes each: red, green, blue, alpha.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Image&) const = default;

    // Whether the pixels fill the size exactly.
    bool whole() const { return rgba.size() == std::size_t{width} * height * 4; }
};

// The framework's words for an image whose pixels do not fill its size.
inline constexpr std::string_view kImageNotWhole = "the image's pixels do not fill its {}x{} size";

struct MenuItem {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id = {};
    std::string title = {};
    bool checked = false;  // check items only
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

// A click on the icon, with the icon's rectangle on screen (physical pixels) as the system reports it.
struct IconClick {
    enum class Button { left, right, middle };
    enum class Kind {
        pressed,
        released,
        double_click,
        other
    };  // other: the pointer entering, moving, leaving
    Button button = Button::left;
    Kind kind = Kind::released;
    Position position;
    Size size;
};

struct TraySettings {
    std::string id;
    Image icon;
    bool template_icon = false;  // drawn in the bar's own colour, only its alpha counting
    std::optional<std::string> title = std::nullopt;
    std::string tooltip = {};
    Menu menu = {};
    // Whether a left click opens the menu; otherwise only the right button does.
    bool menu_on_left_click = true;
    // On the main thread: the id of the item chosen, and each click.
    std::function<void(std::string_view item)> on_menu = nullptr;
    std::function<void(const IconClick& click)> on_click = nullptr;
};

class Tray {
public:
    virtual ~Tray() = default;

    virtual const std::string& id() const = 0;
    virtual Result<void> set_icon(Image icon) = 0;
    virtual Result<void> set_template(bool on) = 0;
    // The empty title shows none.
    virtual Result<void> set_title(std::string title) = 0;
    virtual Result<void> set_tooltip(std::string tooltip) = 0;
    virtual Result<void> set_menu(Menu menu) = 0;
    // Whether the icon can be seen in the bar; nothing when that cannot be told.
    virtual std::optional<bool> on_screen() const = 0;
};

}  // namespace shell
