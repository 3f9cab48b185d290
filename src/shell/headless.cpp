#include "shell/headless.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/memory.hpp"
#include "base/say.hpp"
#include "base/tools.hpp"
#include "shell/app_icon.hpp"
#include "shell/feed.hpp"
#include "shell/origins.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/share_entry.hpp"
#include "wenlox/build.hpp"

namespace shell {

namespace {

std::string_view said(Kept::Op op) {
    switch (op) {
        case Kept::Op::show:
            return "show";
        case Kept::Op::hide:
            return "hide";
        case Kept::Op::unminimise:
            return "unminimise";
        case Kept::Op::focus:
            return "focus";
        case Kept::Op::set_inner_size:
            return "set inner size";
        case Kept::Op::set_outer_position:
            return "set outer position";
        case Kept::Op::set_always_on_top:
            return "set always on top";
        default:
            return "ask";
    }
}

}  // namespace

Headless::Headless(std::shared_ptr<const acl::Table> permissions, Main main,
                   std::vector<std::string> login_arguments, std::shared_ptr<Display> display)
    : Kept(std::move(permissions)),
      autostart_(std::string(build::kIdentifier), std::move(login_arguments)),
      main_mode_(main),
      program_(base::executable()),
      display_(std::move(display)) {
    if (display_)
        add_module("window",
                   [this](std::string_view command, Call& call) { return window_call(command, call); });
    if (main_mode_ == Main::run) {
        context_ = g_main_context_ref(g_main_context_default());
        return;
    }
    context_ = g_main_context_new();
    loop_ = std::thread([this] {
        main_id_ = std::this_thread::get_id();
        g_main_context_push_thread_default(context_);
        while (!stopping_)
            g_main_context_iteration(context_, TRUE);
        g_main_context_pop_thread_default(context_);
    });
}

Headless::~Headless() {
    close_jobs();
    surfaces_.clear();
    indicators_.clear();
    stopping_ = true;
    g_main_context_wakeup(context_);
    if (loop_.joinable()) loop_.join();
    g_main_context_unref(context_);
}

void Headless::show_question(Question question, base::Sender<bool> answer) {
    // Without a display the answer is dropped here unsent: the question's waiter ends at once.
    if (!display_) return;
    run_on_main([display = display_, question = std::move(question), answer = std::move(answer)] {
        display->question(question, [answer](bool yes) { (void)answer.send(yes); });
    });
}

void Headless::show_message(Message message) {
    if (!display_) return;
    run_on_main([display = display_, message = std::move(message)] { display->message(message); });
}

std::optional<std::filesystem::path> Headless::choose_folder() {
    if (!display_) return std::nullopt;
    if (on_main_thread()) return display_->choose_folder();
    auto [sender, receiver] = base::one_shot<std::optional<std::filesystem::path>>();
    run_on_main([display = display_, sender] { (void)sender.send(display->choose_folder()); });
    return receiver.wait().value_or(std::nullopt);
}

std::optional<std::filesystem::path> Headless::choose_file(FileChoice choice) {
    if (!display_) return std::nullopt;
    if (on_main_thread()) return display_->choose_file(choice);
    auto [sender, receiver] = base::one_shot<std::optional<std::filesystem::path>>();
    run_on_main([display = display_, sender, choice = std::move(choice)] {
        (void)sender.send(display->choose_file(choice));
    });
    return receiver.wait().value_or(std::nullopt);
}

void Headless::run_on_main(base::Lane::Job job) {
    if (on_main_thread()) {
        job();
        return;
    }
    (void)post(std::move(job));
}

bool Headless::on_main_thread() const {
    return main_id_.load() == std::this_thread::get_id();
}

bool Headless::post(base::Lane::Job job) {
    std::lock_guard hold{jobs_mutex_};
    if (jobs_closed_) return false;
    jobs_.push_back(std::move(job));
    if (!source_) {
        source_ = g_idle_source_new();
        g_source_set_callback(source_, reinterpret_cast<GSourceFunc>(&Headless::drain), this, nullptr);
        g_source_attach(source_, context_);
    }
    return true;
}

int Headless::drain(void* self) {
    auto& app = *static_cast<Headless*>(self);
    for (;;) {
        base::Lane::Job job;
        {
            std::lock_guard hold{app.jobs_mutex_};
            if (app.jobs_.empty()) {
                // Closing may have let go of the source already.
                if (app.source_) g_source_unref(std::exchange(app.source_, nullptr));
                return G_SOURCE_REMOVE;
            }
            job = std::move(app.jobs_.front());
            app.jobs_.pop_front();
        }
        job();
    }
}

void Headless::close_jobs() {
    std::deque<base::Lane::Job> dropped;
    {
        std::lock_guard hold{jobs_mutex_};
        jobs_closed_ = true;
        dropped.swap(jobs_);
        if (source_) {
            g_source_destroy(source_);
            g_source_unref(std::exchange(source_, nullptr));
        }
    }
    // Dropped outside the lock: a job's promise broken may wake someone who posts again.
}

Result<std::shared_ptr<Window>> Headless::build_window(WindowSettings settings) {
    const std::string label = settings.label;
    const bool visible = settings.visible;
    const bool focused = settings.visible && settings.focused;
    const double width = settings.width;
    const double height = settings.height;
    auto built = Kept::build_window(std::move(settings));
    if (!built) return built;
    if (display_) {
        run_on_main([this, label] { draw(label); });
        return built;
    }
    base::say(kWindowMade, label, visible ? "visible" : "hidden", focused ? "focused" : "not focused", width,
              height);
    return built;
}

void Headless::draw(std::string label) {
    const auto look = this->look(label);
    if (!look || surfaces_.contains(label)) return;
    SurfaceHooks hooks{
        .on_message =
            [this, label](std::string text, std::function<void(bool ok, std::string text)> reply) {
                message_came(label, std::move(text), std::move(reply));
            },
        .on_close =
            [this, label] {
                (void)fire(label, WindowEvent::Kind::close_requested);
                if (window(label)) return true;
                // Not kept open: the surface goes once the event's handling is over.
                run_on_main([this, label] {
                    surfaces_.erase(label);
                    // What the window held is free now: the allocator gives it back rather than keep it.
                    base::memory::give_back();
                });
                return false;
            },
        .on_focus =
            [this, label](bool focused) {
                (void)fire(label, focused ? WindowEvent::Kind::focus_gained : WindowEvent::Kind::focus_lost);
            },
        .on_placed =
            [this, label](Size inner, Position outer) {
                (void)observed(label, [&](Look& look) {
                    look.inner = inner;
                    look.outer = outer;
                });
            },
        .on_state =
            [this, label](bool visible, bool minimised) {
                (void)observed(label, [&](Look& look) {
                    look.visible = visible;
                    look.minimised = minimised;
                });
            }};
    if (auto surface = display_->make_window(look->settings, std::move(hooks)))
        surfaces_.emplace(std::move(label), std::move(surface));
}

void Headless::message_came(const std::string& label, std::string text,
                            std::function<void(bool ok, std::string text)> reply) {
    const auto found = surfaces_.find(label);
    if (found == surfaces_.end()) return;
    // The answer may come from any thread; the web view takes it on the main thread only.
    auto shared = std::make_shared<std::function<void(bool, std::string)>>(std::move(reply));
    Answer::Deliver back = [this, shared](Reply answer) {
        bool ok = answer.has_value();
        std::string text;
        if (ok) {
            auto written = base::json::compact(*answer);
            ok = written.has_value();
            text = ok ? std::move(*written) : std::move(written.error());
        } else {
            text = std::move(answer.error());
        }
        run_on_main([shared, ok, text = std::move(text)] { (*shared)(ok, text); });
    };
    auto call = page_call(text, label, found->second->address(), std::move(back));
    if (!call) {
        (*shared)(false, std::move(call.error()));
        return;
    }
    Kept::deliver(std::move(*call));
}

bool Headless::window_call(std::string_view command, Call& call) {
    if (command == "get_all_windows") {
        (void)call.answer.ok(base::Json(labels()));
        return true;
    }
    const base::Json* given = std::get_if<base::Json>(&call.arguments);
    std::string label = call.window;
    if (given && given->is_object() && given->contains("label") && (*given)["label"].is_string())
        label = (*given)["label"].get<std::string>();
    std::string arguments = given ? given->dump() : "{}";
    run_on_main([this, command = std::string(command), label = std::move(label),
                 arguments = std::move(arguments), answer = call.answer] {
        const auto found = surfaces_.find(label);
        if (found == surfaces_.end()) {
            (void)answer.fail(fmt::format(fmt::runtime(kNoSuchWindow), label));
            return;
        }
        const std::string text = found->second->query(command, arguments);
        if (text.empty()) {
            (void)answer.fail(fmt::format(fmt::runtime(kUnknownWindowCommand), command));
            return;
        }
        auto read = base::json::parse(text);
        if (!read) {
            (void)answer.fail(std::move(read.error()));
            return;
        }
        (void)answer.ok(std::move(*read));
    });
    return true;
}

Result<void> Headless::emit(std::string_view event, base::Json payload) {
    if (!display_) return {};
    run_on_main([this, script = event_script(event, payload)] {
        // A page of anywhere else, should a window ever show one, hears nothing: the program's events carry
        // the member's links and codes.
        for (auto& [label, surface] : surfaces_)
            if (own_page(surface->address())) surface->evaluate(script);
    });
    return {};
}

Result<std::shared_ptr<Tray>> Headless::build_tray(TraySettings settings) {
    const std::string id = settings.id;
    auto built = Kept::build_tray(std::move(settings));
    if (built && display_) (void)post([this, id] { draw_tray(id); });
    return built;
}

void Headless::tray_changed(std::string_view id, TrayOp) {
    // Told once the change is kept: the job draws what the icon holds when it runs.
    if (display_) (void)post([this, id = std::string(id)] { draw_tray(id); });
}

void Headless::draw_tray(std::string id) {
    const auto look = tray_look(id);
    if (!look) return;
    if (const auto found = indicators_.find(id); found != indicators_.end()) {
        found->second->update(look->settings);
    } else {
        // Off the bar until Ayatana reports it taken by a StatusNotifierWatcher (without one, its XEmbed
        // fallback shows it nowhere here).
        trays_shown_ = 0;
        IndicatorHooks hooks{.on_menu = [this, id](std::string item) { (void)choose(id, item); },
                             .on_click = [this, id](const IconClick& click) { (void)this->click(id, click); },
                             .on_screen = [this](bool shown) { trays_shown_ = shown ? 1 : 0; }};
        if (auto made = display_->make_indicator(look->settings, std::move(hooks)))
            indicators_.emplace(id, std::move(made));
    }
}

std::optional<bool> Headless::trays_on_screen() const {
    const int shown = trays_shown_;
    if (!display_ || shown < 0) return std::nullopt;
    return shown == 1;
}

std::vector<Screen> Headless::screens() const {
    return display_ ? display_->screens() : std::vector<Screen>{};
}

void Headless::changed(std::string_view label, Op op) {
    const auto found = surfaces_.find(label);
    if (!display_ || found == surfaces_.end()) {
        if (!display_) base::say(kWindowLine, label, said(op));
        return;
    }
    Surface& surface = *found->second;
    const auto look = this->look(label);
    switch (op) {
        case Op::show:
            surface.show();
            break;
        case Op::hide:
            surface.hide();
            break;
        case Op::unminimise:
            surface.unminimise();
            break;
        case Op::focus:
            surface.focus();
            break;
        case Op::set_inner_size:
            if (look) surface.set_inner_size(look->inner);
            break;
        case Op::set_outer_position:
            if (look) surface.set_outer_position(look->outer);
            break;
        case Op::set_always_on_top:
            if (look) surface.set_always_on_top(look->on_top);
            break;
        default:
            break;
    }
}

Result<std::shared_ptr<Updater>> Headless::updater() {
    return built_updater(program_, [this] { restart(); });
}

void Headless::exit(int code) {
    {
        std::lock_guard hold{exit_mutex_};
        if (!exit_code_) exit_code_ = code;
    }
    exit_asked_.notify_all();
    g_main_context_wakeup(context_);
}

void Headless::restart() {
    {
        std::lock_guard hold{exit_mutex_};
        if (!exit_code_) restart_ = true;
    }
    exit(0);
}

int Headless::wait_for_exit() {
    std::unique_lock hold{exit_mutex_};
    exit_asked_.wait(hold, [this] { return exit_code_.has_value(); });
    return *exit_code_;
}

Headless::Ended Headless::run(const Setup& setup, const std::function<void()>& after_setup,
                              const OnRunEvent& on_run_event) {
    main_id_ = std::this_thread::get_id();
    // The ending signals are blocked (the program blocks them before its first thread) and read from a
    // descriptor the loop watches, never taken by a handler.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    base::Fd signals{::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK)};
    guint watch = 0;
    if (signals.open()) {
        watch = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, signals.get(), G_IO_IN,
            [](gint fd, GIOCondition, gpointer self) -> gboolean {
                signalfd_siginfo info{};
                while (::read(fd, &info, sizeof info) == sizeof info) {
                }
                static_cast<Headless*>(self)->exit(0);
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }

    const auto exit_code = [this]() -> std::optional<int> {
        std::lock_guard hold{exit_mutex_};
        return exit_code_;
    };
    Ended ended;
    if (auto set_up = setup ? setup(*this) : Result<void>{}; !set_up) {
        base::say(kSetupFailed, set_up.error());
        ended.code = 1;
    } else {
        if (after_setup) after_setup();
        if (on_run_event) on_run_event(*this, RunEvent{.kind = RunEvent::Kind::ready});
        while (!exit_code())
            g_main_context_iteration(context_, TRUE);
        ended.code = *exit_code();
        if (on_run_event) {
            on_run_event(*this, RunEvent{.kind = RunEvent::Kind::exit_requested, .code = ended.code});
            on_run_event(*this, RunEvent{.kind = RunEvent::Kind::exit, .code = ended.code});
        }
        std::lock_guard hold{exit_mutex_};
        ended.restart = restart_;
    }
    if (watch) g_source_remove(watch);
    close_jobs();
    return ended;
}

HeadlessBuilder::HeadlessBuilder(std::vector<std::string> arguments, OpenDisplay open_display)
    : arguments_(std::move(arguments)), open_display_(std::move(open_display)) {}

void HeadlessBuilder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
}

void HeadlessBuilder::invoke_handler(HandlerFor handler) {
    handler_ = std::move(handler);
}

void HeadlessBuilder::setup(Setup setup) {
    setup_ = std::move(setup);
}

void HeadlessBuilder::add_state(std::type_index, std::function<void(App& app)> registration) {
    states_.push_back(std::move(registration));
}

namespace {

// A launch that handed its arguments to the running one: it ends at once, with status 0.
class Forwarded final : public Application {
public:
    App& app() override { return app_; }
    int run(OnRunEvent) override { return 0; }

private:
    Headless app_{nullptr, Headless::Main::run};
};

// Later launches, handed to the application once its setup ran: the channel listens from the claim on, while
// the display opens, the application is made and its windows are set up, and its worker waits meanwhile.
class LaterLaunches {
public:
    void take(instance::Message message) {
        std::unique_lock hold{mutex_};
        settled_.wait(hold, [this] { return handed_; });
        const auto handler = handler_;
        hold.unlock();
        if (handler) handler(std::move(message));
    }

    // Where the launches go from now on; nowhere when the application was not made.
    void hand_to(std::function<void(instance::Message)> handler) {
        {
            std::lock_guard hold{mutex_};
            handler_ = std::move(handler);
            handed_ = true;
        }
        settled_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    bool handed_ = false;
    std::function<void(instance::Message)> handler_;
};

class HeadlessApplication final : public Application {
public:
    HeadlessApplication(std::shared_ptr<const acl::Table> permissions, std::vector<std::string> login,
                        std::string scheme, std::vector<std::string> arguments, Setup setup,
                        std::shared_ptr<Display> display)
        : app_(std::move(permissions), Headless::Main::run, std::move(login), std::move(display)),
          links_(std::move(scheme)),
          arguments_(std::move(arguments)),
          setup_(std::move(setup)) {}

    App& app() override { return app_; }
    Headless& headless() { return app_; }
    DeepLinks& links() { return links_; }
    void listen(std::unique_ptr<instance::Listener> listener) { listener_ = std::move(listener); }
    // Later launches go to `handler` once setup ran, so that what they ask for (the main window) exists.
    void hand_launches(std::shared_ptr<LaterLaunches> later, std::function<void(instance::Message)> handler) {
        later_ = std::move(later);
        launches_ = std::move(handler);
    }
    // A launch still waiting is let go before the listener, whose worker it holds, ends.
    ~HeadlessApplication() override {
        if (later_) later_->hand_to(nullptr);
    }

    int run(OnRunEvent on_run_event) override {
        const auto ended = app_.run(
            setup_,
            [this] {
                links_.open(app_, links_.among(arguments_));
                if (later_) later_->hand_to(std::move(launches_));
            },
            on_run_event);
        if (later_) later_->hand_to(nullptr);
        listener_.reset();
        if (ended.restart) restart();
        return ended.code;
    }

private:
    void restart() {
        // The program as it started: where an update was installed, its folder now holds the new release.
        const auto& program = app_.program();
        if (!program) {
            base::say(kNoRestart, "the program's own path is not known");
            return;
        }
        std::vector<char*> argv;
        std::string path = program->string();
        argv.push_back(path.data());
        for (std::size_t i = 1; i < arguments_.size(); ++i)
            argv.push_back(arguments_[i].data());
        argv.push_back(nullptr);
        // The signals the program blocks would stay blocked across the exec.
        sigset_t none;
        sigemptyset(&none);
        sigaddset(&none, SIGINT);
        sigaddset(&none, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &none, nullptr);
        ::execv(path.c_str(), argv.data());
        base::say(kNoRestart, base::error_text(errno));
    }

    Headless app_;
    DeepLinks links_;
    std::vector<std::string> arguments_;
    Setup setup_;
    std::shared_ptr<LaterLaunches> later_;
    std::function<void(instance::Message)> launches_;
    std::unique_ptr<instance::Listener> listener_;  // after the application: it ends first
};

}  // namespace

Result<std::unique_ptr<Application>> HeadlessBuilder::build(Blueprint blueprint) {
    std::vector<std::string> login{std::string(kStartHidden)};
    const OnSecondLaunch* on_second_launch = nullptr;
    bool single = false;
    for (const auto& plugin : plugins_) {
        if (const auto* item = std::get_if<plugin::LoginItem>(&plugin)) login = item->arguments;
        if (const auto* one = std::get_if<plugin::SingleInstance>(&plugin)) {
            single = true;
            on_second_launch = &one->on_second_launch;
        }
    }
    const bool deep_links = std::ranges::any_of(
        plugins_, [](const Plugin& plugin) { return std::holds_alternative<plugin::DeepLink>(plugin); });

    // The single instance first, before the display: this launch may end here, having loaded nothing more.
    const auto later = std::make_shared<LaterLaunches>();
    std::unique_ptr<instance::Listener> listener;
    if (single) {
        std::error_code failed;
        const auto here = std::filesystem::current_path(failed);
        instance::Message own{.arguments = arguments_, .working_folder = failed ? "" : here.string()};
        auto claimed = instance::claim(build::kIdentifier, own,
                                       [later](instance::Message message) { later->take(std::move(message)); });
        if (claimed.forwarded) return std::make_unique<Forwarded>();
        listener = std::move(claimed.listener);
    }
    // However the build ends, a launch waiting for the application is let go.
    struct Settled {
        LaterLaunches& later;
        bool handed = false;
        ~Settled() {
            if (!handed) later.hand_to(nullptr);
        }
    } settled{*later};

    const std::shared_ptr<Display> display = open_display_ ? open_display_() : nullptr;
    auto built = std::make_unique<HeadlessApplication>(std::move(blueprint.permissions), std::move(login),
                                                       deep_links ? blueprint.scheme : std::string(),
                                                       arguments_, setup_, display);
    if (display) {
        Pages pages = std::move(blueprint.pages);
        if (!pages)
            pages = [assets =
                         std::move(blueprint.assets)](std::string_view path) -> std::optional<std::string> {
                const auto found = assets.find(path);
                if (found == assets.end()) return std::nullopt;
                return found->second;
            };
        display->serve(std::move(pages));
        display->set_icon(window_icon());
    }
    Headless& app = built->headless();
    if (listener) {
        built->hand_launches(later, [&app, links = &built->links(), call = on_second_launch ? *on_second_launch
                                                                                              : nullptr](
                                        instance::Message message) {
            links->open(app, links->among(message.arguments));
            if (call) call(app, std::move(message.arguments), std::move(message.working_folder));
        });
        settled.handed = true;
        built->listen(std::move(listener));
    }
    // The other plug-ins start in their order.
    for (const auto& plugin : plugins_)
        if (std::holds_alternative<plugin::DeepLink>(plugin)) app.add_module("deep-link", built->links().module());
    if (display) {
        // On a desktop the program is listed among the applications, with its icon, and links of its scheme
        // opened anywhere come to it as second launches.
        if (auto kept = keep_icon(build::kIdentifier); !kept) base::say(kShellSays, kept.error());
        // A login item an earlier build wrote is brought up to this one's, with the icon it names.
        if (auto kept = app.login_item().refresh(); !kept) base::say(kShellSays, kept.error());
        if (deep_links && !blueprint.scheme.empty())
            if (auto kept = keep_scheme_handler(build::kIdentifier, blueprint.scheme, *display); !kept)
                base::say(kShellSays, kept.error());
        // The share front is offered among the file managers' actions on files, and opens no file.
        if (auto kept = keep_share_entry(build::kIdentifier, base::tools::path(kShareFront)); !kept)
            base::say(kShellSays, kept.error());
    } else if (auto dropped = drop_earlier_share_kinds(build::kIdentifier); !dropped) {
        base::say(kShellSays, dropped.error());
    }
    app.add_module("event", event_module(app));
    if (handler_) app.handle_commands(handler_(app));
    for (const auto& registration : states_)
        registration(app);
    return built;
}

std::string_view name_of(const Plugin& plugin) {
    return std::visit(
        [](const auto& item) -> std::string_view {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, plugin::SingleInstance>) return "single-instance";
            if constexpr (std::is_same_v<T, plugin::Opener>) return "opener";
            if constexpr (std::is_same_v<T, plugin::DeepLink>) return "deep-link";
            if constexpr (std::is_same_v<T, plugin::Updater>) return "updater";
            if constexpr (std::is_same_v<T, plugin::Dialogs>) return "dialog";
            return "autostart";
        },
        plugin);
}

}  // namespace shell
