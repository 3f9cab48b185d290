// A display the application draws on: what the desktop module (shell/gtk/, loaded beside the program only
// when a display is named) offers the application without a screen, so that its windows are drawn, its
// dialogs shown and its pages reached. Everything here runs on the main thread, the one that runs GLib's
// default main loop; only text crosses it (page messages are JSON text), so the module carries none of the
// program's code.
//
// Also the page side of the bridge: what a page's message must be before it becomes a call (`page_call`).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {

// A window's page as the display shows it: a web view in a window of the system's.
class Surface {
public:
    virtual ~Surface() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimise() = 0;
    // Brings the window forward and gives it the keyboard.
    virtual void focus() = 0;
    virtual void set_inner_size(Size size) = 0;
    virtual void set_outer_position(Position position) = 0;
    virtual void set_always_on_top(bool on) = 0;

    // The window module's answer to `command` ("inner_size", "is_maximized", …) read from the window system,
    // as JSON text (null where the question means nothing here), its arguments as JSON text; empty for a
    // command it does not know. `start_dragging` (a move from the last press) and `internal_toggle_maximize`
    // act and answer null.
    virtual std::string query(std::string_view command, std::string_view arguments) = 0;

    // Runs the script in the bridge's own script world of the page's top frame.
    virtual void evaluate(std::string script) = 0;
    // The address the web view shows now.
    virtual std::string address() const = 0;
};

// What a surface tells the application.
struct SurfaceHooks {
    // A bridge message of the page: its JSON text, and where its reply goes (an answer's JSON text, or a
    // failure's text); `reply` is to be called once, on the main thread.
    std::function<void(std::string text, std::function<void(bool ok, std::string text)> reply)> on_message;
    // The member asks to close the window: whether it stays open.
    std::function<bool()> on_close;
    std::function<void(bool focused)> on_focus;
    // What the window system did with the window, each time it changes: its content's size and its frame's
    // top-left corner (in pixels), and whether it is mapped and whether minimised.
    std::function<void(Size inner, Position outer)> on_placed;
    std::function<void(bool visible, bool minimised)> on_state;
};

// The built-in pages by path, expanded.
using Pages = std::function<std::optional<std::string>(std::string_view path)>;

// A menu-bar icon as the display shows it.
class Indicator {
public:
    virtual ~Indicator() = default;
    // Shows the settings as they now stand: picture, title, tooltip and menu.
    virtual void update(const TraySettings& settings) = 0;
};

struct IndicatorHooks {
    std::function<void(std::string item)> on_menu;
    // A click on the icon itself, where the bar hands one on.
    std::function<void(const IconClick& click)> on_click;
    // Whether the desktop's bar shows it, each time that changes.
    std::function<void(bool shown)> on_screen;
};

class Display {
public:
    virtual ~Display() = default;

    // The built-in pages under `kBuiltInPages`: the page at a path ("/index.html"; "/" stands for it), as
    // the lookup expands it, nothing when there is none. Before the first window.
    virtual void serve(Pages pages) = 0;
    // The icon every window carries (the window list's and the task bar's): PNG files, one for each size.
    // Before the first window.
    virtual void set_icon(const std::vector<std::filesystem::path>& pictures) = 0;
    // Trusts the certificate in the PEM file for these hosts and no other, read now: a test build's web app is
    // a test's loopback server, whose certificate the test makes (no other build has one to give). An
    // unreadable file trusts nothing. Before the first window.
    virtual void trust(const std::filesystem::path& certificate, const std::vector<std::string>& hosts) = 0;
    // A window of the settings, hidden or shown as they say, whose page has the bridge's scripts
    // (`kBridgeWorldScript`, `kBridgePageScript`) and then the settings' own, all at document start in the
    // top frame.
    virtual std::unique_ptr<Surface> make_window(const WindowSettings& settings, SurfaceHooks hooks) = 0;
    virtual std::vector<Screen> screens() const = 0;
    // A menu-bar icon of the settings (its handlers aside, which the hooks stand for).
    virtual std::unique_ptr<Indicator> make_indicator(const TraySettings& settings, IndicatorHooks hooks) = 0;

    // `answered` gets the member's answer; a dialog closed another way drops it uncalled.
    virtual void question(const Question& question, std::function<void(bool yes)> answered) = 0;
    virtual void message(const Message& message) = 0;
    virtual std::optional<std::filesystem::path> choose_folder() = 0;
    virtual std::optional<std::filesystem::path> choose_file(const FileChoice& choice) = 0;

    // Makes the desktop entry the default handler of links of the scheme, unless another handler is set; the
    // desktop's words when it cannot.
    virtual Result<void> make_default_handler(const std::filesystem::path& entry,
                                              std::string_view scheme) = 0;
};

// The entry the desktop module exports: the display opened (GTK initialised on the calling thread, which
// becomes the main thread), its web pages in WebKit's sandbox when `sandbox` says this system can give them
// one, or nothing and why not in `why`.
using OpenDisplay = Display* (*)(bool sandbox, std::string* why);
inline constexpr const char* kOpenDisplay = "wenlox_open_display";

// A web page a window cannot reach (no name, no connection, no answer) gives way to the built-in start page at
// this path under `kBuiltInPages`, the page's address following, encoded: it says so in its own words and
// offers to try that page again, where the web view would show its own words for the failure.
inline constexpr std::string_view kUnreachedPage = "index.html?unreached=";

// Said once where the display cannot show the buffers WebKit draws its pages into by default, so that they
// are drawn another way; {} why. The variable that tells WebKit so, which a member may set themselves.
inline constexpr std::string_view kNoDmabuf = "[shell] the web pages are drawn without DMA-BUF buffers: {}\n";
inline constexpr const char* kNoDmabufVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// How often the display looks whether the bar took the menu-bar icon, and makes it anew when a bar is there
// but has not; said once, {} the seconds.
inline constexpr unsigned kIconRegisterWait = 10;
inline constexpr std::string_view kIconOfferedAgain =
    "[shell] the menu bar did not take the icon; it is offered again every {} seconds until it does\n";

// Said on standard error once per window, at the first frame drawn after its first page's load committed;
// {} the window's label.
inline constexpr std::string_view kFirstFrame = "[shell] {}: first frame of its page drawn\n";

// The bound on a page message's text; a longer one fails and runs nothing.
inline constexpr std::size_t kMessageBound = 8 * 1024 * 1024;
// The failures of a message that is no call.
inline constexpr std::string_view kMessageTooLong = "the message is longer than the bridge takes";
inline constexpr std::string_view kMessageGarbled = "the message is not a call";

// The call a page's message makes: a JSON object with a text `cmd` and, in `args`, an argument object or the
// bytes as an array of numbers 0 to 255 (missing: an empty object). `page` is the address the web view showed
// when the message came, never one the message names.
std::expected<Call, std::string> page_call(std::string_view text, std::string window, std::string page,
                                           Answer::Deliver deliver);

// The script that hands an event to the page's listeners, run in the bridge's world.
std::string event_script(std::string_view event, const base::Json& payload);

// The bridge's scripts: the one in its own world (which alone can post to the handler) and the one in the
// page's world that offers the page `window.__WENLOX__.invoke(cmd, args)` (a promise) and
// `window.__WENLOX__.listen(event, callback)`. The two speak through DOM events carrying JSON text.
inline constexpr std::string_view kBridgeWorldScript = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.wenlox;
  if (!handler) return;
  function reply(answer) {
    document.dispatchEvent(new CustomEvent("wenlox:reply", { detail: JSON.stringify(answer) }));
  }
  document.addEventListener("wenlox:call", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    var id;
    try {
      id = JSON.parse(text).id;
    } catch (error) {
      id = null;
    }
    handler.postMessage(text).then(
      function (answer) {
        reply({ id: id, ok: true, value: JSON.parse(answer) });
      },
      function (error) {
        reply({ id: id, ok: false, error: String((error && error.message) || error) });
      }
    );
  });
  window.__wenloxEmit = function (text) {
    document.dispatchEvent(new CustomEvent("wenlox:event", { detail: text }));
  };
})();
)js";

inline constexpr std::string_view kBridgePageScript = R"js((function () {
  if (window.__WENLOX__) return;
  var next = 0;
  var waiting = {};
  var listeners = {};
  document.addEventListener("wenlox:reply", function (event) {
    var answer;
    try {
      answer = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    var waiter = waiting[answer.id];
    if (!waiter) return;
    delete waiting[answer.id];
    if (answer.ok) waiter.resolve(answer.value);
    else waiter.reject(answer.error);
  });
  document.addEventListener("wenlox:event", function (event) {
    var sent;
    try {
      sent = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    (listeners[sent.event] || []).slice().forEach(function (callback) {
      try {
        callback({ event: sent.event, payload: sent.payload });
      } catch (error) {}
    });
  });
  Object.defineProperty(window, "__WENLOX__", {
    value: Object.freeze({
      invoke: function (cmd, args) {
        return new Promise(function (resolve, reject) {
          var id = ++next;
          waiting[id] = { resolve: resolve, reject: reject };
          var body = args instanceof Uint8Array ? Array.from(args) : args === undefined ? {} : args;
          var text;
          try {
            text = JSON.stringify({ id: id, cmd: cmd, args: body });
          } catch (error) {
            delete waiting[id];
            reject(String(error));
            return;
          }
          document.dispatchEvent(new CustomEvent("wenlox:call", { detail: text }));
        });
      },
      listen: function (event, callback) {
        (listeners[event] = listeners[event] || []).push(callback);
        return function () {
          var list = listeners[event] || [];
          var at = list.indexOf(callback);
          if (at >= 0) list.splice(at, 1);
        };
      },
    }),
  });
})();
)js";

// The handler's name and the bridge's script world.
inline constexpr const char* kBridgeHandler = "wenlox";
inline constexpr const char* kBridgeWorld = "wenlox-bridge";

}  // namespace shell
