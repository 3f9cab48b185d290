// The application as the rest of the program reaches it: the handle passed as `app` to whatever needs the
// desktop framework. Every failure it reports is a value carrying the framework's own text.
//
// shell/ holds: the handle `shell::App` (app.hpp), with its facilities one header each: the windows `Window`,
// `WindowSettings`, `WindowEvent`, `Screen`, `Size`, `Position` and the outcome `Result` (window.hpp); the
// menu-bar icon `Tray`, `TraySettings`, `Menu`, `MenuItem`, `Image`, `IconClick` (tray.hpp); the dialogs'
// `Question`, `Message`, `FileChoice` (dialogs.hpp); managed state `States` and `kStateMissing` (state.hpp);
// the application's own events `Listeners`, `EventListener` (events.hpp); the application builder
// `Builder`, `Application`, the plug-ins `plugin::…`, the run events `RunEvent`, `Setup`, `OnRunEvent`,
// `OnSecondLaunch` (builder.hpp); the single instance with its second-launch channel `instance::claim`,
// `instance::Message`, `instance::place`, `instance::peer_allowed` (instance.hpp); the deep links
// `DeepLinks`, the `event` module `event_module` (deep_link.hpp); the page-command bridge `Call`, `Answer`,
// `Handler`, `Module`, `Bridge`, `deliver`, `kNotFound` (bridge.hpp) and its permission check `acl::decide`
// over a table of grants, with the address of the built-in pages `kBuiltInPages` (acl.hpp); the login item
// `Autostart`, this build's `DesktopAutostart` and the Exec quoting `exec_argument` (autostart.hpp); the
// self-updater `Updater`, `Release`, `Package` (updater.hpp), this build's over a signed feed `feed_updater`,
// `built_updater`, `FeedSettings` (feed.hpp), its signature check `minisign::verify` (minisign.hpp) and its
// install over a release of the program's own `release::install` (release.hpp); the program's own pages,
// which its windows stay on and which alone hear its events, `own_page`, `web_app` (origins.hpp); the names
// downloads are saved under `safe_name`, `numbered_name` (download_names.hpp); the
// folders `config_folder`, `data_folder`, `cache_folder`, `resource_folder`, `resource` (paths.hpp); a small
// sheet's views `SheetViews` and its window `SheetWindow`, opened by the desktop module's `kOpenSheet`
// (sheet.hpp); the share front's desktop entry and file-manager action `keep_share_entry` (share_entry.hpp). This
// build's implementations: the windows and icons kept as state and drawn nowhere `Kept` (kept.hpp) and, over
// it, the application without a screen `Headless` (headless.hpp), with its builder `HeadlessBuilder` and its
// run over GLib's main loop; tests have a recording fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/threads.hpp"
#include "shell/autostart.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/events.hpp"
#include "shell/state.hpp"
#include "shell/tray.hpp"
#include "shell/updater.hpp"
#include "shell/window.hpp"
#include "wenlox/build.hpp"

namespace shell {

class App {
public:
    virtual ~App() = default;

    // ---- Dialogs
    // Shows the dialog and returns without waiting for the member. `answer` gets true for the yes button and
    // false for the no button; a dialog that ends another way, or cannot be shown at all, drops `answer`
    // unsent, which its waiter takes as no answer.
    virtual void show_question(Question question, base::Sender<bool> answer) = 0;
    // Shows a message with one button and returns at once; nobody hears how it was closed.
    virtual void show_message(Message message) = 0;
    // The system's folder chooser, with no title, no starting folder and no filters. Blocks until the member
    // picks a folder (its path) or cancels (nothing).
    virtual std::optional<std::filesystem::path> choose_folder() = 0;
    // The system's file chooser. Blocks until the member picks a file (its path) or cancels (nothing).
    virtual std::optional<std::filesystem::path> choose_file(FileChoice choice) = 0;

    // ---- The main thread
    // Runs `job` on the main thread, where windows and panels live, after the jobs posted before it; on the
    // main thread itself it runs at once. A job that cannot be posted (the program is ending) is dropped.
    virtual void run_on_main(base::Lane::Job job) = 0;
    // Whether the caller runs on the main thread.
    virtual bool on_main_thread() const = 0;

    // ---- Windows
    // Makes a window; the framework's text when its label is taken or it cannot be made.
    virtual Result<std::shared_ptr<Window>> build_window(WindowSettings settings) = 0;
    // The window of that label; nothing when there is none.
    virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
    // The screen holding a point of the desktop (physical pixels); nothing when none does.
    virtual Result<std::optional<Screen>> screen_at(Position point) const = 0;

    // ---- The menu-bar icon
    virtual Result<std::shared_ptr<Tray>> build_tray(TraySettings settings) = 0;
    virtual std::shared_ptr<Tray> tray(std::string_view id) const = 0;

    // ---- Pages
    // Sends an event to every page (main window and glance panel alike) that is one of the program's own
    // (`own_page`, origins.hpp).
    virtual Result<void> emit(std::string_view event, base::Json payload) = 0;
    // Installs the program's one page-command handler, to which every admitted page call is handed on the
    // main thread.
    virtual void handle_commands(Handler handler) = 0;
    // Registers a framework module, which takes the allowed calls `plugin:<name>|…`; the `app` module is
    // there from the start.
    virtual void add_module(std::string name, Module module) = 0;

    // ---- The program
    virtual Autostart& autostart() = 0;
    // The self-updater, built from the application's feed settings; the framework's text when it cannot be.
    virtual Result<std::shared_ptr<Updater>> updater() = 0;
    // Ends the application with the exit code, after its exit handling.
    virtual void exit(int code) = 0;
    // Ends the application as `exit(0)` does and, once its exit handling has run, starts the program anew.
    virtual void restart() = 0;

    // ---- The application's own events
    // Adds a listener of an event raised inside the program (not one sent to the pages); the id that
    // `unlisten` takes.
    std::uint64_t listen(std::string event, EventListener listener) {
        return listeners_.listen(std::move(event), std::move(listener));
    }
    bool unlisten(std::uint64_t id) { return listeners_.unlisten(id); }
    // Raises the event on the calling thread; how many listeners heard it.
    std::size_t raise(std::string_view event, std::string_view payload) const {
        return listeners_.raise(event, payload);
    }

    // The running version.
    std::string_view version() const { return build::kVersion; }

    // ---- Managed state
    // Registers the value as the one of its type; false (and the value not kept) when there is one already.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return states_.manage(std::move(value));
    }
    // The value registered for the type; nothing when none is.
    template <class T>
    std::shared_ptr<T> state() const {
        return states_.get<T>();
    }
    const States& states() const { return states_; }

private:
    States states_;
    Listeners listeners_;
};

}  // namespace shell
