// The platform-free rules about other apps' controls: which elements a reading lists, when two labels name
// the same control, which menu items quit an app, and what finding and pressing a control came to.
#pragma once

#include <string>
#include <string_view>

namespace computer::platform {

// Whether a reading lists an element of this raw role: buttons, fields, links, menu items, rows, cells and
// tabs always; a static text only when its label or its value says something. Every other role (groups,
// scroll areas, toolbars, images, web areas, …) is only walked through.
bool kept(std::string_view role, std::string_view label, std::string_view value);

// Whether two control labels name the same thing: the same once the Unicode hyphens U+2010 and U+2011 read
// as "-" and both are lower-cased in full. Apps write "Add‑ins" with a non-breaking hyphen where the agent
// asks for "Add-ins".
bool same_name(std::string_view a, std::string_view b);

// Whether a menu item's title makes it a Quit item: "Quit" or "Force Quit", alone or followed by anything
// but a letter, a digit or "_" ("Quit Notes", "Quit…", not "Quitter").
bool quits(std::string_view title);

// What finding a control, and pressing it, came to.
struct Control {
    enum class Is {
        no_app,      // no application element, or no window of the app passed the window test
        not_found,   // the control (or the entry of its list) was not found within the limits
        already_so,  // found and not pressed: no press was asked, or it is already on
        pressed,
        refused,  // the system refused, or the entry's place could not be read
    };
    Is is = Is::not_found;
    bool on = false;      // already_so: whether its value reads "1"
    std::string refusal;  // refused: why, as a sentence
    bool operator==(const Control&) const = default;
};

}  // namespace computer::platform
