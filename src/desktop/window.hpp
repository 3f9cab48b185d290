// The main window's shapes: folded into a narrow column at the right edge of its screen ("compact"), back to
// the size and place it had before ("full"), and the compact column kept above other windows ("pinned"). The
// page's four commands, the two managed states that remember the shape, and the page event that tells every
// page of a change. Nothing persists: both states are made fresh at start.
//
// desktop/ holds the program's life around its pages: the window shapes `window::Shape`, `Pinned`, `manage`,
// `is_compact`, `compact_place`, `window_compact`, `window_full`, `window_pin`, `window_status` (window.hpp);
// links opened outside `links::Remembered`, `load`, `learn`, `named_on`, `open_out`, `new_window`,
// `links_open` (links.hpp); downloads `downloads::Saved`, `on_download`, `download_reveal` (downloads.hpp);
// self-update `update::Pending`, `Checking`, `start`, `check`, `waiting`, `install_and_restart`,
// `install_on_exit` and the page commands (update.hpp); the menu-bar presence, all in `resident`: its state
// `Resident`, `Notes`, `Reported`, `load`, `read_notes`, `written`, `resident_attention`, `tidy`,
// `one_line`, `plain_name`, `flat` (resident.hpp), the glance panel `glance`, `glance_settings`, `place`,
// `on_icon`, `toggle_glance`, `mac::round`, `mac::shown` (glance.hpp), closing to the menu bar
// `keep_when_closed`, `show_main`, `resident_open` (closing.hpp), the login item `opens_at_login`,
// `ask_login`, `offer_login`, `resident_set_login`, `resident_status` (login.hpp), the icon, its menu and
// watch loop `State`, `draw`, `icon`, `tooltip`, `menu`, `chosen`, `Watch`, `Running`, `init` (menu_bar.hpp);
// notifications `notify::Notify`, `Said`, `Told`, `said`, `in_front`, `may_tell`, `carried`,
// `carried_back`, `init`, `mac::status`, `mac::ask`, `mac::was_pressed` and the page commands `notify`,
// `notify_status`, `notify_withdraw` (notify.hpp); the approval key, all in `approval_key`: `folder`,
// `member`, `Keys`, `keys`, `Device`, the signed messages, `why` and the five page commands
// (approval_key.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "shell/window.hpp"

namespace shell {
class App;
}

namespace desktop::window {

// The label of the main window.
inline constexpr std::string_view kMain = "main";
// The event every page hears after a change, with {compact, pinned}.
inline constexpr std::string_view kShapeEvent = "window-shape";

inline constexpr std::string_view kNotThere = "The window is not there.";
inline constexpr std::string_view kNoScreen = "There is no screen to place it on.";

// The main window's size and place before it was made compact.
struct Saved {
    shell::Size inner;
    shell::Position outer;
    bool operator==(const Saved&) const = default;
};

// Managed state: the saved shape while the window is compact, nothing while it is full. The lock is held from
// a compact's check until it stores the shape, so two compacts cannot both save one.
struct Shape {
    std::mutex mutex;
    std::optional<Saved> saved;
};

// Managed state: the member's wish that the compact window stays on top; kept while the window is full.
struct Pinned {
    std::atomic<bool> on{false};
};

// Registers both states, fresh (what start-up does before setup runs).
void manage(shell::App& app);

// Whether the main window is compact: a saved shape is held (false when `Shape` is not registered).
bool is_compact(shell::App& app);

// The compact window's size and place on a screen, for a window whose frame's top edge is at `top` and whose
// content is `height` tall: 12 points in from the screen's right edge, at most 400 points wide, at least one
// pixel, its height and top edge kept.
std::pair<shell::Size, shell::Position> compact_place(const shell::Screen& screen, std::int32_t top,
                                                      std::uint32_t height);

// The page's commands. The first three answer {ok, compact, pinned} with `error` when ok is false;
// `window_status` answers {compact, pinned} from the states alone.
base::Json window_compact(shell::App& app);
base::Json window_full(shell::App& app);
base::Json window_pin(shell::App& app, bool on);
base::Json window_status(shell::App& app);

}  // namespace desktop::window
