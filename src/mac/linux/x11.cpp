#include "mac/linux/x11.hpp"

#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "mac/linux/kept.hpp"

namespace mac::x11 {
namespace {

using namespace std::chrono_literals;

// The longest property read, in 32-bit units: window lists and titles are far shorter.
constexpr std::uint32_t kMostProperty = 1 << 16;
constexpr std::uint32_t kEveryPlane = 0xffffffff;
// The pager's source indication: a request on the member's behalf, which window managers honour.
constexpr std::uint32_t kFromPager = 2;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeReply>;

// The window types EWMH names and the Mac's layer each reads as; a window of a type not here, or of none, is
// a normal window.
constexpr std::pair<std::string_view, std::int64_t> kLayers[] = {
    {"NORMAL", kNormalLayer},    {"DIALOG", kNormalLayer},       {"SPLASH", kNormalLayer},
    {"UTILITY", kFloatingLayer}, {"TOOLBAR", kFloatingLayer},    {"MENU", kFloatingLayer},
    {"DOCK", kDockLayer},        {"NOTIFICATION", kStatusLayer}, {"DROPDOWN_MENU", kPopUpLayer},
    {"POPUP_MENU", kPopUpLayer}, {"COMBO", kPopUpLayer},         {"TOOLTIP", kHelpLayer},
    {"DND", kDraggingLayer},     {"DESKTOP", kDesktopLayer},
};

constexpr const char* kAtomNames[] = {
    "_NET_SUPPORTED",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    "_NET_CLOSE_WINDOW",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
};
enum Atom : std::size_t {
    supported,
    client_list,
    client_list_stacking,
    active_window,
    wm_pid,
    wm_name,
    utf8_string,
    window_type,
    wm_state,
    state_hidden,
    state_skip_taskbar,
    state_above,
    wm_desktop,
    current_desktop,
    close_window,
    wm_protocols,
    wm_delete_window,
    atom_count,
};
constexpr std::string_view kTypePrefix = "_NET_WM_WINDOW_TYPE_";

struct Display {
    explicit Display(xcb_connection_t* opened) : connection(opened) {}
    ~Display() { xcb_disconnect(connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
    std::array<xcb_atom_t, atom_count> atoms{};
    std::map<xcb_atom_t, std::int64_t> layers;  // by window-type atom
    std::optional<bool> composite;              // top-level windows' pixels kept off the screen; once asked
};

std::unique_ptr<Display> opened() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int number = 0;
    xcb_connection_t* connection = xcb_connect(name, &number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto display = std::make_unique<Display>(connection);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem; ++i)
        xcb_screen_next(&screens);
    display->screen = screens.data;
    if (!display->screen) return nullptr;
    std::array<xcb_intern_atom_cookie_t, atom_count> cookies{};
    for (std::size_t i = 0; i < atom_count; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    std::vector<xcb_intern_atom_cookie_t> type_cookies;
    for (const auto& [type, layer] : kLayers) {
        const std::string full = std::string(kTypePrefix) + std::string(type);
        type_cookies.push_back(xcb_intern_atom(connection, 0, full.size(), full.c_str()));
    }
    for (std::size_t i = 0; i < atom_count; ++i) {
        const Owned<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection, cookies[i], nullptr)};
        display->atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    for (std::size_t i = 0; i < type_cookies.size(); ++i) {
        const Owned<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(connection, type_cookies[i], nullptr)};
        if (reply) display->layers[reply->atom] = kLayers[i].second;
    }
    return display;
}

// Whether the server keeps top-level windows' pixels off the screen for this connection (the Composite
// extension): asked once when the display opens, then every top-level window is kept so for as long as the
// connection lives, the screen showing them as before. Asked early, so that the apps have drawn their
// windows into their copies by the time one is pictured.
bool keeps_pixels(Display& display) {
    if (display.composite) return *display.composite;
    display.composite = false;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(display.connection, &xcb_composite_id);
    if (!extension || !extension->present) return false;
    const Owned<xcb_composite_query_version_reply_t> version{xcb_composite_query_version_reply(
        display.connection, xcb_composite_query_version(display.connection, 0, 4), nullptr)};
    if (!version || (version->major_version == 0 && version->minor_version < 2)) return false;
    const auto cookie = xcb_composite_redirect_subwindows_checked(display.connection, display.screen->root,
                                                                  XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Refused where a compositing manager keeps them already, which serves the same.
    const Owned<xcb_generic_error_t> refused{xcb_request_check(display.connection, cookie)};
    display.composite = true;
    return true;
}

// Runs `work` on the display under its lock; `otherwise` when there is none.
template <class Work, class Result>
Result with_display(Work&& work, Result otherwise) {
    static auto* const kept = new Kept<std::unique_ptr<Display>>;
    std::lock_guard hold{kept->mutex()};
    auto* display = kept->get(opened, [](const std::unique_ptr<Display>& made) {
        return xcb_connection_has_error(made->connection) != 0;
    });
    if (!display) return otherwise;
    keeps_pixels(**display);
    return work(**display);
}

Owned<xcb_get_property_reply_t> property(const Display& display, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) return nullptr;
    const auto cookie = xcb_get_property(display.connection, 0, window, name, type, 0, kMostProperty);
    return Owned<xcb_get_property_reply_t>{xcb_get_property_reply(display.connection, cookie, nullptr)};
}

// A property of 32-bit items (windows, atoms, cardinals).
std::vector<std::uint32_t> numbers(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* at = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return {at, at + xcb_get_property_value_length(reply) / 4};
}

bool holds(const std::vector<std::uint32_t>& items, std::uint32_t item) {
    return std::ranges::find(items, item) != items.end();
}

std::string text(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const auto* at = static_cast<const char*>(xcb_get_property_value(reply));
    return {at, static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

bool supports(const Display& display, Atom which) {
    const auto reply = property(display, display.screen->root, display.atoms[supported], XCB_ATOM_ATOM);
    return holds(numbers(reply.get()), display.atoms[which]);
}

// The windows to describe, bottom to top: the window manager's list, else the top-level windows that name
// their program.
std::vector<xcb_window_t> listed(const Display& display) {
    const xcb_window_t root = display.screen->root;
    for (const Atom list : {client_list_stacking, client_list}) {
        const auto reply = property(display, root, display.atoms[list], XCB_ATOM_WINDOW);
        if (reply && reply->type == XCB_ATOM_WINDOW) return numbers(reply.get());
    }
    const Owned<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(display.connection, xcb_query_tree(display.connection, root), nullptr)};
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> classes;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(display.connection, children[i]));
        classes.push_back(
            xcb_get_property(display.connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
    }
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < count; ++i) {
        const Owned<xcb_get_window_attributes_reply_t> seen{
            xcb_get_window_attributes_reply(display.connection, attributes[i], nullptr)};
        const Owned<xcb_get_property_reply_t> named{
            xcb_get_property_reply(display.connection, classes[i], nullptr)};
        if (!seen || seen->override_redirect || seen->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
            seen->map_state != XCB_MAP_STATE_VIEWABLE || text(named.get()).empty())
            continue;
        windows.push_back(children[i]);
    }
    return windows;
}

std::string this_machine() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

Client described(const Display& display, xcb_window_t window, std::optional<std::uint32_t> shown_desktop) {
    Client client{.id = window};
    const auto pid = numbers(property(display, window, display.atoms[wm_pid], XCB_ATOM_CARDINAL).get());
    // A process id is this computer's only when the window comes from this computer.
    const std::string machine =
        text(property(display, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING).get());
    if (!pid.empty() && (machine.empty() || machine == this_machine())) client.pid = pid.front();
    client.title = text(property(display, window, display.atoms[wm_name], display.atoms[utf8_string]).get());
    if (client.title.empty())
        client.title = text(property(display, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).get());
    const std::string names = text(property(display, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get());
    client.instance = names.substr(0, names.find('\0'));
    if (const auto gap = names.find('\0'); gap != std::string::npos) {
        client.app_class = names.substr(gap + 1);
        if (const auto end = client.app_class.find('\0'); end != std::string::npos)
            client.app_class.resize(end);
    }

    const auto types = numbers(property(display, window, display.atoms[window_type], XCB_ATOM_ATOM).get());
    for (const auto type : types) {
        if (const auto found = display.layers.find(type); found != display.layers.end()) {
            client.layer = found->second;
            break;
        }
    }
    const auto states = numbers(property(display, window, display.atoms[wm_state], XCB_ATOM_ATOM).get());
    const auto has = [&](Atom state) { return holds(states, display.atoms[state]); };
    if (client.layer == kNormalLayer && has(state_above)) client.layer = kFloatingLayer;
    client.desktop = client.layer == kDesktopLayer;
    client.taskbar = client.layer == kNormalLayer && !has(state_skip_taskbar);

    const Owned<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(display.connection, xcb_get_geometry(display.connection, window), nullptr)};
    const Owned<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(
        display.connection, xcb_translate_coordinates(display.connection, window, display.screen->root, 0, 0),
        nullptr)};
    if (geometry) {
        client.width = geometry->width;
        client.height = geometry->height;
    }
    if (place) {
        client.x = place->dst_x;
        client.y = place->dst_y;
    }
    const Owned<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        display.connection, xcb_get_window_attributes(display.connection, window), nullptr)};
    const auto desktop =
        numbers(property(display, window, display.atoms[wm_desktop], XCB_ATOM_CARDINAL).get());
    const bool here = !shown_desktop || desktop.empty() || desktop.front() == 0xffffffff ||
                      desktop.front() == *shown_desktop;
    client.on_screen =
        attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !has(state_hidden) && here;
    return client;
}

bool send_message(const Display& display, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                  std::array<std::uint32_t, 3> data, std::uint32_t mask) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    std::ranges::copy(data, event.data.data32);
    const auto cookie =
        xcb_send_event_checked(display.connection, 0, to, mask, reinterpret_cast<const char*>(&event));
    const Owned<xcb_generic_error_t> error{xcb_request_check(display.connection, cookie)};
    return !error;
}

// The visual's colour masks, when it is a true-colour one.
const xcb_visualtype_t* visual_of(const Display& display, xcb_visualid_t id) {
    for (auto depths = xcb_screen_allowed_depths_iterator(display.screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id) return visuals.data;
        }
    }
    return nullptr;
}

std::uint8_t bits_per_pixel(const Display& display, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(display.connection);
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) return formats.data->bits_per_pixel;
    }
    return 0;
}

// The channel a mask selects, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t most = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / most);
}

// The pixels of a rectangle of a window or pixmap; `visual` names the colours of a pixmap, which has none of
// its own.
std::expected<Bitmap, std::string> pixels(const Display& display, xcb_drawable_t drawable, int left, int top,
                                          std::uint32_t width, std::uint32_t height,
                                          std::optional<xcb_visualid_t> visual_id) {
    xcb_generic_error_t* failed = nullptr;
    const Owned<xcb_get_image_reply_t> image{xcb_get_image_reply(
        display.connection,
        xcb_get_image(display.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                      static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), kEveryPlane),
        &failed)};
    const Owned<xcb_generic_error_t> error{failed};
    if (!image) {
        return std::unexpected(error ? fmt::format("the X server refused its pixels (error {})",
                                                   static_cast<int>(error->error_code))
                                     : std::string("the X server gave no pixels"));
    }
    const xcb_visualtype_t* visual = visual_of(display, visual_id.value_or(image->visual));
    const std::uint8_t bits = bits_per_pixel(display, image->depth);
    if (!visual ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
        (bits != 32 && bits != 24))
        return std::unexpected(fmt::format("a window of depth {} is not read", image->depth));

    Bitmap bitmap{.width = width, .height = height, .bands = 3};
    const std::size_t bytes_per_pixel = bits / 8;
    const xcb_setup_t* setup = xcb_get_setup(display.connection);
    // Rows are padded to the server's scanline unit.
    std::size_t pad = 32;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == image->depth) pad = formats.data->scanline_pad;
    }
    const std::size_t row_bits = bitmap.width * bits;
    const std::size_t stride = (row_bits + pad - 1) / pad * pad / 8;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    if (length < stride * bitmap.height) return std::unexpected(std::string("the pixels came short"));
    const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    bitmap.pixels.resize(std::size_t{bitmap.width} * bitmap.height * 3);
    std::uint8_t* out = bitmap.pixels.data();
    for (std::uint32_t row = 0; row < bitmap.height; ++row) {
        const std::uint8_t* in = data + row * stride;
        for (std::uint32_t column = 0; column < bitmap.width; ++column, in += bytes_per_pixel) {
            std::uint32_t pixel = 0;
            for (std::size_t b = 0; b < bytes_per_pixel; ++b)
                pixel |= std::uint32_t{in[lsb ? b : bytes_per_pixel - 1 - b]} << (8 * b);
            *out++ = channel(pixel, visual->red_mask);
            *out++ = channel(pixel, visual->green_mask);
            *out++ = channel(pixel, visual->blue_mask);
        }
    }
    return bitmap;
}

// The top-level window that holds `window` (a window manager's frame around it), or the window itself.
std::optional<xcb_window_t> top_level(const Display& display, xcb_window_t window) {
    for (int depth = 0; depth < 64; ++depth) {
        const Owned<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(display.connection, xcb_query_tree(display.connection, window), nullptr)};
        if (!tree) return std::nullopt;
        if (tree->parent == display.screen->root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
    return std::nullopt;
}

// The window's own pixels from the copy the server keeps of its top-level window, covered parts and parts
// off the screen included, and nothing of the windows over it; nothing where there is no such copy.
std::optional<Bitmap> composited(Display& display, xcb_window_t window, std::uint32_t width,
                                 std::uint32_t height) {
    if (width == 0 || height == 0 || !keeps_pixels(display)) return std::nullopt;
    const auto top = top_level(display, window);
    if (!top) return std::nullopt;
    const Owned<xcb_translate_coordinates_reply_t> inside{xcb_translate_coordinates_reply(
        display.connection, xcb_translate_coordinates(display.connection, window, *top, 0, 0), nullptr)};
    const Owned<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        display.connection, xcb_get_window_attributes(display.connection, *top), nullptr)};
    if (!inside || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    const xcb_pixmap_t pixmap = xcb_generate_id(display.connection);
    const Owned<xcb_generic_error_t> unnamed{xcb_request_check(
        display.connection, xcb_composite_name_window_pixmap_checked(display.connection, *top, pixmap))};
    if (unnamed) return std::nullopt;
    auto bitmap = pixels(display, pixmap, inside->dst_x, inside->dst_y, width, height, attributes->visual);
    xcb_free_pixmap(display.connection, pixmap);
    if (!bitmap) return std::nullopt;
    return std::move(*bitmap);
}

}  // namespace

bool wayland_session() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view{type} == "wayland");
}

bool reachable() {
    return with_display([](Display&) { return true; }, false);
}

std::vector<Client> clients() {
    return with_display(
        [](Display& display) {
            const auto shown = numbers(
                property(display, display.screen->root, display.atoms[current_desktop], XCB_ATOM_CARDINAL)
                    .get());
            const std::optional<std::uint32_t> desktop =
                shown.empty() ? std::nullopt : std::optional<std::uint32_t>{shown.front()};
            std::vector<Client> out;
            const auto windows = listed(display);
            for (auto window = windows.rbegin(); window != windows.rend(); ++window)
                out.push_back(described(display, *window, desktop));
            return out;
        },
        std::vector<Client>{});
}

std::optional<std::uint32_t> active() {
    return with_display(
        [](Display& display) -> std::optional<std::uint32_t> {
            const xcb_window_t root = display.screen->root;
            const auto reply = property(display, root, display.atoms[active_window], XCB_ATOM_WINDOW);
            if (reply && reply->type == XCB_ATOM_WINDOW) {
                const auto windows = numbers(reply.get());
                if (windows.empty() || windows.front() == XCB_WINDOW_NONE) return std::nullopt;
                return windows.front();
            }
            // No window manager: the top-level window that holds the keyboard.
            const Owned<xcb_get_input_focus_reply_t> focus{xcb_get_input_focus_reply(
                display.connection, xcb_get_input_focus(display.connection), nullptr)};
            if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
                focus->focus == root)
                return std::nullopt;
            xcb_window_t window = focus->focus;
            for (int depth = 0; depth < 64; ++depth) {
                const Owned<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(
                    display.connection, xcb_query_tree(display.connection, window), nullptr)};
                if (!tree) return std::nullopt;
                if (tree->parent == root) return window;
                window = tree->parent;
            }
            return std::nullopt;
        },
        std::optional<std::uint32_t>{});
}

bool close(std::uint32_t window) {
    return with_display(
        [&](Display& display) {
            const std::uint32_t redirect =
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
            if (supports(display, close_window))
                return send_message(display, display.screen->root, window, display.atoms[close_window],
                                    {XCB_CURRENT_TIME, kFromPager, 0}, redirect);
            const auto protocols =
                numbers(property(display, window, display.atoms[wm_protocols], XCB_ATOM_ATOM).get());
            if (!holds(protocols, display.atoms[wm_delete_window])) return false;
            return send_message(display, window, window, display.atoms[wm_protocols],
                                {display.atoms[wm_delete_window], XCB_CURRENT_TIME, 0},
                                XCB_EVENT_MASK_NO_EVENT);
        },
        false);
}

bool activate(std::uint32_t window) {
    return with_display(
        [&](Display& display) {
            if (supports(display, active_window))
                return send_message(
                    display, display.screen->root, window, display.atoms[active_window],
                    {kFromPager, XCB_CURRENT_TIME, 0},
                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(display.connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            const auto cookie = xcb_set_input_focus_checked(display.connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                            window, XCB_CURRENT_TIME);
            const Owned<xcb_generic_error_t> error{xcb_request_check(display.connection, cookie)};
            return !error;
        },
        false);
}

std::expected<Bitmap, std::string> picture(std::uint32_t window) {
    using Result = std::expected<Bitmap, std::string>;
    return with_display(
        [&](Display& display) -> Result {
            const Owned<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(
                display.connection, xcb_get_geometry(display.connection, window), nullptr)};
            const Owned<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(
                display.connection,
                xcb_translate_coordinates(display.connection, window, display.screen->root, 0, 0), nullptr)};
            if (!geometry || !place) return std::unexpected(fmt::format("there is no window {}", window));
            // The window's own pixels, whatever covers it, where the server keeps them off the screen.
            if (auto own = composited(display, window, geometry->width, geometry->height))
                return std::move(*own);
            // Else only what lies on the screen can be read.
            const int left = std::max<int>(0, -place->dst_x);
            const int top = std::max<int>(0, -place->dst_y);
            const int right = std::min<int>(geometry->width, display.screen->width_in_pixels - place->dst_x);
            const int bottom =
                std::min<int>(geometry->height, display.screen->height_in_pixels - place->dst_y);
            if (right <= left || bottom <= top) return std::unexpected(std::string("it lies off the screen"));
            return pixels(display, window, left, top, static_cast<std::uint32_t>(right - left),
                          static_cast<std::uint32_t>(bottom - top), std::nullopt);
        },
        Result{std::unexpected(std::string("there is no X display"))});
}

bool click(double x, double y) {
    return with_display(
        [&](Display& display) {
            const xcb_query_extension_reply_t* test =
                xcb_get_extension_data(display.connection, &xcb_test_id);
            if (!test || !test->present) return false;
            const xcb_window_t root = display.screen->root;
            const auto at_x = static_cast<std::int16_t>(x);
            const auto at_y = static_cast<std::int16_t>(y);
            xcb_test_fake_input(display.connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at_x, at_y,
                                0);
            xcb_test_fake_input(display.connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(display.connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
            return xcb_flush(display.connection) > 0;
        },
        false);
}

}  // namespace mac::x11
