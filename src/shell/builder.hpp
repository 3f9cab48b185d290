// The application builder: what the program registers with the framework before there is an application
// (its plug-ins in order, the one page-command handler, the managed state by type in order, the setup step),
// the build from the framework's part of the application context, and the run of the built application with
// a callback for each of its run events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "shell/app.hpp"

namespace shell {

// What the event loop tells the program, on the main thread.
struct RunEvent {
    enum class Kind {
        ready,           // the loop runs; the setup step has been run
        exit_requested,  // something asked the loop to end
        exit,            // the loop is ending: the last event
        reopen,          // the system asks the running program to come forward
        other,
    };
    Kind kind = Kind::other;
    int code = 0;                      // exit requested, exit: the code the process is to end with
    bool has_visible_windows = false;  // reopen: whether a window is visible
};

using Setup = std::function<Result<void>(App& app)>;
using OnRunEvent = std::function<void(App& app, const RunEvent& event)>;
// A second launch of the program: its arguments (program path first) and its working folder.
using OnSecondLaunch =
    std::function<void(App& app, std::vector<std::string> arguments, std::string working_folder)>;
// The program's page-command handler, made for the built application.
using HandlerFor = std::function<Handler(App& app)>;

namespace plugin {

// One running program: a second launch hands its arguments to the first and ends.
struct SingleInstance {
    OnSecondLaunch on_second_launch;
};
// Opening addresses and files with the member's apps; `link_script` would catch link clicks in pages.
struct Opener {
    bool link_script = false;
};
// Links of the program's scheme (named in the context), raised as "deep-link://new-url".
struct DeepLink {};
// The signed self-updater, with the context's feed settings.
struct Updater {};
struct Dialogs {};
// The login item, launching the program with these arguments.
struct LoginItem {
    std::vector<std::string> arguments;
};

}  // namespace plugin

using Plugin = std::variant<plugin::SingleInstance, plugin::Opener, plugin::DeepLink, plugin::Updater,
                            plugin::Dialogs, plugin::LoginItem>;

// The plug-in's name as the framework knows it ("single-instance", "opener", "deep-link", "updater",
// "dialog", "autostart").
std::string_view name_of(const Plugin& plugin);

// The application event raised with a JSON array of the links opened; and the link scheme's plug-in map key.
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The framework's part of the application context.
struct Blueprint {
    std::shared_ptr<const acl::Table> permissions;
    std::string scheme;  // the deep links' scheme
    std::map<std::string, std::string, std::less<>> assets;
    // The built-in pages expanded, by path; without it, the assets as they stand.
    std::function<std::optional<std::string>(std::string_view path)> pages = nullptr;
};

// A built application, ready to run.
class Application {
public:
    virtual ~Application() = default;
    virtual App& app() = 0;
    // Runs the event loop on the calling thread, which becomes the main thread: the setup step first (a
    // failure ends the program), then the loop until the program ends. `on_run_event` hears every run event.
    // Gives the exit code; a requested restart starts the program anew instead of returning.
    virtual int run(OnRunEvent on_run_event) = 0;
};

class Builder {
public:
    virtual ~Builder() = default;

    virtual void plugin(Plugin plugin) = 0;
    virtual void invoke_handler(HandlerFor handler) = 0;
    // Registers the value as the one of its type once the application is built.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        add_state(typeid(T), [value = std::move(value)](App& app) { app.manage(value); });
    }
    virtual void setup(Setup setup) = 0;
    // The application from what was registered and the blueprint; the framework's text when it cannot be.
    virtual Result<std::unique_ptr<Application>> build(Blueprint blueprint) = 0;

protected:
    virtual void add_state(std::type_index type, std::function<void(App& app)> registration) = 0;
};

}  // namespace shell
