#include "wenlox-share/front.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <ostream>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "mac/extension_context.hpp"
#include "mac/linux/defaults.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/host_app.hpp"
#include "mac/linux/modules.hpp"
#include "mac/main_queue.hpp"
#include "shell/app_icon.hpp"
#include "shell/instance.hpp"
#include "shell/paths.hpp"
#include "shell/share_entry.hpp"
#include "wenlox/build.hpp"
#include "wenloxShare/sheet.hpp"
#include "wenloxShare/words.hpp"

namespace wenlox_share {

namespace fs = std::filesystem;
using wenloxShare::ShareViewController;
using wenloxShare::Sheet;

namespace {

// The request as the front makes it: one input item holding every attachment; its end stops the queue.
class FrontContext final : public mac::ExtensionContext {
public:
    FrontContext(std::vector<std::shared_ptr<mac::ItemProvider>> attachments, std::stop_source& stop)
        : attachments_(std::move(attachments)), stop_(stop) {}

    std::optional<std::vector<mac::ExtensionItem>> inputs() override {
        return std::vector<mac::ExtensionItem>{{attachments_}};
    }
    void complete() override {
        completed = true;
        stop_.request_stop();
    }
    void cancel(std::string_view, int) override { stop_.request_stop(); }

    bool completed = false;

private:
    std::vector<std::shared_ptr<mac::ItemProvider>> attachments_;
    std::stop_source& stop_;
};

// Prints what the sheet shows as it changes: the heading once it is not the product's name, the list, and
// every status.
class Printer {
public:
    explicit Printer(std::ostream& out) : out_(out) {}

    void print(const Sheet& sheet) {
        if (sheet.heading != wenloxShare::kProduct && sheet.heading != heading_)
            out_ << sheet.heading << "\n";
        heading_ = sheet.heading;
        if (sheet.list != list_ && !sheet.list.empty()) out_ << sheet.list << "\n";
        list_ = sheet.list;
        if (!sheet.statusHidden && sheet.status != status_ && !sheet.status.empty())
            out_ << sheet.status << "\n";
        status_ = sheet.status;
        out_.flush();
    }

private:
    std::ostream& out_;
    std::string heading_{wenloxShare::kProduct};
    std::string list_;
    std::string status_;
};

// SIGINT and SIGTERM blocked on this thread and every thread started after: `Interrupts` takes them.
void block_interrupts(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Ctrl-C (and a request to end) presses Cancel, on the main queue. SIGINT and SIGTERM are blocked on every
// thread and taken here.
class Interrupts {
public:
    explicit Interrupts(std::function<void()> cancel) {
        block_interrupts(set_);
        thread_ = std::jthread{[this, cancel = std::move(cancel)](std::stop_token stop) {
            const timespec tick{.tv_sec = 0, .tv_nsec = 100'000'000};
            while (!stop.stop_requested())
                if (sigtimedwait(&set_, nullptr, &tick) > 0) cancel();
        }};
    }

private:
    sigset_t set_;
    std::jthread thread_;
};

// One sheet over what is given, on the main queue: its request, which stops the queue when it ends, and the
// exit status where the sheet has come to.
class Run {
public:
    explicit Run(Given& given)
        : context_{std::move(given.attachments), stop_}, sheet_{ShareViewController::make(context_)} {}

    ShareViewController& sheet() { return *sheet_; }

    // Presses a button of the sheet later, on the main queue.
    void press(void (ShareViewController::*button)()) {
        mac::main_queue().post([sheet = sheet_, button] { (sheet.get()->*button)(); });
    }
    void select(int index) {
        mac::main_queue().post([sheet = sheet_, index] { sheet->select(index); });
    }
    // The index of the workspace with the id among those offered; said on `errors` when there is none.
    std::optional<int> offered(const std::string& id, std::ostream& errors) const {
        const auto& offered = sheet_->offered();
        const auto found = std::ranges::find(offered, id, &wenloxShare::Workspace::id);
        if (found != offered.end()) return static_cast<int>(found - offered.begin());
        errors << fmt::format(fmt::runtime(kNotOffered), id) << "\n";
        return std::nullopt;
    }

    // Keeps the status a change of the sheet leads to.
    void changed(const Sheet& shown) {
        if (shown.state == Sheet::State::signedOut) status_ = kSignIn;
        if (shown.state == Sheet::State::failed) status_ = kNotAdded;
    }

    // Loads the sheet and serves the main queue on this thread until the request ends, Ctrl-C its Cancel.
    void serve() {
        Interrupts interrupts{[this] { press(&ShareViewController::cancel); }};
        mac::main_queue().post([sheet = sheet_] { sheet->viewDidLoad(); });
        mac::main_queue().run(stop_.get_token());
    }

    int status() const { return context_.completed ? kAdded : status_; }

private:
    std::stop_source stop_;
    FrontContext context_;
    std::shared_ptr<ShareViewController> sheet_;
    int status_ = kNotAdded;
};

std::string named(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

// The scheme of a URI ("file" of "file:///a"), lower-cased; nothing for a text that starts no URI with an
// authority.
std::optional<std::string> scheme_of(std::string_view text) {
    const auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme.front())) return std::nullopt;
    for (const char c : scheme)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    return base::text::ascii_lower(scheme);
}

// What one word among the files shares: a file named by its path or by a local file: URI, or a link.
std::shared_ptr<mac::ItemProvider> attachment(const std::string& word) {
    const auto scheme = scheme_of(word);
    if (!scheme) return mac::file_item(word);
    if (*scheme == "file") {
        const std::string_view rest = std::string_view(word).substr(std::string_view("file://").size());
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (slash != std::string_view::npos && (host.empty() || host == "localhost"))
            return mac::file_item(base::url::unpercent(rest.substr(slash)));
    }
    return mac::link_item(word);
}

}  // namespace

std::expected<Given, std::string> given(const std::vector<std::string>& args,
                                        const std::function<std::string()>& input) {
    Given given;
    bool options = true;
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (options && *arg == "--") {
            options = false;
            continue;
        }
        if (!options || !arg->starts_with("-") || *arg == "-") {
            given.attachments.push_back(attachment(*arg));
            continue;
        }
        if (*arg == "--no-window") {
            given.window = false;
            continue;
        }
        const std::string option = *arg;
        if (option != "--workspace" && option != "--link" && option != "--text" && option != "--picture")
            return std::unexpected(std::string(kUsage));
        if (std::next(arg) == args.end()) return std::unexpected(std::string(kUsage));
        const std::string& value = *++arg;
        if (option == "--workspace") {
            given.workspace = value;
        } else if (option == "--link") {
            given.attachments.push_back(mac::link_item(value));
        } else if (option == "--text") {
            given.attachments.push_back(mac::text_item(value));
        } else {
            // A picture that cannot be read is handed over as no bytes: an item the sheet cannot take.
            std::string bytes = value == "-" ? input() : base::read_regular(value).value_or(std::string{});
            given.attachments.push_back(mac::image_item(std::move(bytes)));
        }
    }
    return given;
}

int share(Given given, std::ostream& out, std::ostream& errors) {
    Run run{given};
    Printer printer{out};
    bool pressed = false;
    run.sheet().observe([&](const Sheet& shown) {
        printer.print(shown);
        run.changed(shown);
        switch (shown.state) {
            case Sheet::State::ready: {
                if (pressed) break;
                pressed = true;
                if (!shown.add.enabled) {
                    run.press(&ShareViewController::cancel);
                    break;
                }
                if (given.workspace) {
                    const auto index = run.offered(*given.workspace, errors);
                    if (!index) {
                        run.press(&ShareViewController::cancel);
                        break;
                    }
                    run.select(*index);
                }
                run.press(&ShareViewController::add);
                break;
            }
            case Sheet::State::signedOut:
            case Sheet::State::failed:
                run.press(&ShareViewController::cancel);
                break;
            default:
                break;
        }
    });
    run.serve();
    return run.status();
}

int share(Given given, shell::SheetWindow& window, std::ostream& errors) {
    Run run{given};
    bool picked = false;
    run.sheet().observe([&](const Sheet& shown) {
        run.changed(shown);
        window.show(shown);
        if (shown.state != Sheet::State::ready || picked || !given.workspace) return;
        picked = true;
        if (const auto index = run.offered(*given.workspace, errors)) run.select(*index);
    });
    // The main queue has a thread of its own; the window ends once the request does.
    std::jthread queue{[&] {
        run.serve();
        window.close();
    }};
    window.run({.on_add = [&] { run.press(&ShareViewController::add); },
                .on_cancel = [&] { run.press(&ShareViewController::cancel); },
                .on_select = [&](int index) { run.select(index); }});
    queue.join();
    return run.status();
}

std::unique_ptr<shell::SheetWindow> window(std::ostream& errors) {
    if (named("DISPLAY").empty() && named("WAYLAND_DISPLAY").empty()) return nullptr;
    const auto entry = mac::modules::entry(mac::gtk::kModule, shell::kOpenSheet);
    std::string why;
    // Named for what it does, as the Open With menus name it, so that it is not taken for the program's own
    // window.
    const std::string title = wenloxShare::Words::chosen().t(shell::kShareName, shell::kShareNameKorean);
    shell::SheetWindow* opened =
        entry ? reinterpret_cast<shell::OpenSheet>(*entry)(title, shell::window_icon(), &why) : nullptr;
    if (!entry) why = entry.error();
    if (!opened) errors << fmt::format(fmt::runtime(kNoWindow), why) << "\n";
    return std::unique_ptr<shell::SheetWindow>(opened);
}

int main(int argc, char** argv) {
    // Before any thread starts, the desktop module's among them, so that every one leaves them to Ctrl-C's.
    sigset_t interrupts;
    block_interrupts(interrupts);
    // The extension's defaults lie where its own bundle's would: in the configuration folder named by the
    // program's identifier followed by ".share". The desktop program runs while it answers on its channel.
    const mac::Installed<mac::Defaults> defaults{
        mac::defaults_in(shell::config_folder(std::string(build::kIdentifier) + ".share"))};
    const mac::Installed<mac::HostApp> host{
        mac::host_beside([](std::string_view identifier) { return shell::instance::answering(identifier); })};
    std::vector<std::string> args(argv + 1, argv + argc);
    auto read = given(args, [] {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    });
    if (!read) {
        std::cerr << read.error() << "\n";
        return kNotAdded;
    }
    if (read->window)
        if (const auto shown = window(std::cerr)) return share(std::move(*read), *shown, std::cerr);
    return share(std::move(*read), std::cout, std::cerr);
}

}  // namespace wenlox_share
