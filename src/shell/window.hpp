// The application's windows: each holds one web page, is found by its label, and is asked and told things
// through the framework. Sizes and places are in physical pixels unless a field says otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A framework call's outcome: its value, or the framework's own text for what went wrong.
template <class T>
using Result = std::expected<T, std::string>;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

// A screen as the framework reports it: its full size and the place of its top-left corner on the desktop
// (the menu bar and the dock not taken off), and how many physical pixels make one logical point.
struct Screen {
    Size size;
    Position position;
    double scale = 1.0;
    bool operator==(const Screen&) const = default;

    bool holds(Position point) const {
        return point.x >= position.x && point.y >= position.y &&
               static_cast<std::int64_t>(point.x) < std::int64_t{position.x} + size.width &&
               static_cast<std::int64_t>(point.y) < std::int64_t{position.y} + size.height;
    }
};

// What a page's download did: asked to start (with the address the window showed then), or ended (with
// whether it went well and the file it was saved as, when there is one).
struct Download {
    enum class Stage { requested, finished };
    Stage stage = Stage::requested;
    std::string url;
    std::optional<std::filesystem::path> file = std::nullopt;
    bool succeeded = false;
    std::string page = {};
};

// The largest download a window takes unless its settings say otherwise: past it the download fails and
// what came of it is removed.
inline constexpr std::uint64_t kMostDownload = 4ull << 30;

// A place in logical points.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The window's title bar: the system's own, or transparent and drawn over the content, which extends
// under it.
enum class TitleBar { visible, overlay };

// How a window is made.
struct WindowSettings {
    std::string label;
    std::string address;  // the page it opens
    std::string title;
    double width = 800;  // inner size, in logical points
    double height = 600;
    double min_width = 0;  // the least inner size, in logical points; 0: no least
    double min_height = 0;
    bool resizable = true;
    bool decorations = true;  // title bar, frame and window buttons
    bool visible = true;
    // A window built hidden loads its page only when it is first shown: until then it costs no web process.
    bool load_when_shown = false;
    bool always_on_top = false;
    bool focused = true;
    // A utility panel, as a desktop's own panels are: it has no button in the task list and no place in the
    // pager, and Escape hides it.
    bool utility = false;
    // What the window shows before its page's first frame is drawn, as "#rrggbb": the page's own background,
    // in the light and the dark appearance, so that the window never flashes another colour. Nothing: the
    // web view's own, white.
    std::optional<std::string> background_light = std::nullopt;
    std::optional<std::string> background_dark = std::nullopt;
    TitleBar title_bar = TitleBar::visible;
    bool hidden_title = false;
    // Where the close, minimise and zoom buttons sit; nothing: where the system puts them.
    std::optional<Point> buttons_at = std::nullopt;
    // Whether the page is slowed down or suspended while the window is hidden or covered.
    bool background_throttling = true;
    // Whether the framework takes files dropped on the window itself; off, they reach the page as web
    // drag-and-drop events.
    bool drop_handler = true;
    // Scripts run at the start of every page load, before the page's own, in the top-level frame only.
    std::vector<std::string> init_scripts = {};
    // A page asks to open an address in a new window: whether the web view may open that window itself.
    // Without a handler it may not.
    std::function<bool(std::string_view address)> on_new_window = nullptr;
    // The window is about to show another page (a link followed, a redirect, a script's move; the address
    // is the one it would show): whether it follows. Without a handler it does.
    std::function<bool(std::string_view address)> on_navigate = nullptr;
    // A download of the page: whether it may go ahead (asked when it starts; the answer when it ends is not
    // used). Without a handler no download goes ahead. One that does is saved in the member's downloads
    // folder under its suggested name made safe, numbered " (1)", " (2)"… while the name is taken: nothing
    // there is ever replaced, and a download that fails leaves nothing behind.
    std::function<bool(const Download& download)> on_download = nullptr;
    // The largest download taken, in bytes.
    std::uint64_t most_download = kMostDownload;
};

// Something that happened to a window, handed to its event handlers on the main thread.
struct WindowEvent {
    enum class Kind { close_requested, focus_gained, focus_lost };
    Kind kind;
    // For a close request: a handler that sets it keeps the window open.
    bool keep_open = false;
};

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual Result<bool> visible() const = 0;
    virtual Result<bool> minimised() const = 0;
    virtual Result<bool> focused() const = 0;

    // These four are carried to the main thread; they report whether that went through.
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimise() = 0;
    virtual Result<void> focus() = 0;

    // The content area, the whole frame, and the frame's top-left corner on the desktop.
    virtual Result<Size> inner_size() const = 0;
    virtual Result<Size> outer_size() const = 0;
    virtual Result<Position> outer_position() const = 0;
    virtual Result<double> scale_factor() const = 0;
    // The screen that holds the window; nothing when it is on none.
    virtual Result<std::optional<Screen>> screen() const = 0;

    // Posted to the main thread: they report only whether the post went through, not the change itself.
    virtual Result<void> set_inner_size(Size size) = 0;
    virtual Result<void> set_outer_position(Position position) = 0;
    virtual Result<void> set_always_on_top(bool on) = 0;

    // Adds a handler of the window's events; handlers run in the order they were added.
    virtual void on_event(std::function<void(WindowEvent& event)> handler) = 0;
};

}  // namespace shell
