// A program's status icon as a desktop's bar sees it on the session bus: the item a StatusNotifierWatcher
// holds (the test starts the watcher), the rows of its menu (dbusmenu) as they are now, a row chosen as a
// click on it, and the menu drawn as a bar draws it (tests/stand-ins/bar-menu), to be pictured.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc.hpp"

namespace test_support {

// A call on the session bus through gdbus (`gdbus call --session` and `args`): what it printed, empty when it
// failed.
std::string session_call(std::vector<std::string> args);

class StatusIcon {
public:
    // The item the watcher holds, once it holds one within `within`; nothing when it never did. The rows
    // and what is chosen among them are always the item's the watcher holds at the time.
    static std::optional<StatusIcon> held(std::chrono::seconds within);

    // The item's owner on the bus, its object and its menu's object, as the watcher holds them now: an icon
    // the program made again has another path, while the one it gave up may still answer, to no one.
    const std::string& name() const { return (void)resolve(), name_; }
    const std::string& path() const { return (void)resolve(), path_; }
    const std::string& menu() const { return (void)resolve(), menu_; }

    // The menu's rows as the item gives them now, each the text of one "<(id, {properties}, [])": "'label':
    // <'Quit wenlox'>" among them.
    std::vector<std::string> rows() const;
    // The row of that label, waited for up to `within`; empty when it never came.
    std::string row(std::string_view label, std::chrono::seconds within = std::chrono::seconds(60)) const;
    // Chooses the row of that label, as a click on it does; false when there is none.
    bool choose(std::string_view label) const;
    // The menu drawn as a bar draws it, on screen once this returns (nothing when it did not come); it goes
    // when the returned program is ended.
    std::optional<base::proc::Started> drawn() const;

private:
    // Follows the item the watcher holds now, which is another once the program made its icon again.
    bool resolve() const;
    mutable std::string name_, path_, menu_;
};

// Whether a row holds the label.
bool labelled(const std::string& row, std::string_view label);

}  // namespace test_support
