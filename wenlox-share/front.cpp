#include "wenlox-share/front.hpp"

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <ostream>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "mac/extension_context.hpp"
#include "mac/main_queue.hpp"
#include "wenloxShare/sheet.hpp"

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

// Ctrl-C (and a request to end) presses Cancel, on the main queue. SIGINT and SIGTERM are blocked on every
// thread and taken here.
class Interrupts {
public:
    explicit Interrupts(std::function<void()> cancel) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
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
            given.attachments.push_back(mac::file_item(*arg));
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
    std::stop_source stop;
    FrontContext context{std::move(given.attachments), stop};
    const auto sheet = ShareViewController::make(context);
    mac::MainQueue& queue = mac::main_queue();
    Printer printer{out};
    int status = kNotAdded;
    bool pressed = false;

    const auto press = [&queue, sheet](void (ShareViewController::*button)()) {
        queue.post([sheet, button] { (sheet.get()->*button)(); });
    };
    sheet->observe([&](const Sheet& shown) {
        printer.print(shown);
        switch (shown.state) {
            case Sheet::State::ready: {
                if (pressed) break;
                pressed = true;
                if (!shown.add.enabled) {
                    press(&ShareViewController::cancel);
                    break;
                }
                if (given.workspace) {
                    const auto& offered = sheet->offered();
                    const auto found =
                        std::ranges::find(offered, *given.workspace, &wenloxShare::Workspace::id);
                    if (found == offered.end()) {
                        errors << fmt::format(fmt::runtime(kNotOffered), *given.workspace) << "\n";
                        press(&ShareViewController::cancel);
                        break;
                    }
                    queue.post(
                        [sheet, index = static_cast<int>(found - offered.begin())] { sheet->select(index); });
                }
                press(&ShareViewController::add);
                break;
            }
            case Sheet::State::signedOut:
                status = kSignIn;
                press(&ShareViewController::cancel);
                break;
            case Sheet::State::failed:
                status = kNotAdded;
                press(&ShareViewController::cancel);
                break;
            default:
                break;
        }
    });

    Interrupts interrupts{[&queue, sheet] { queue.post([sheet] { sheet->cancel(); }); }};
    queue.post([sheet] { sheet->viewDidLoad(); });
    queue.run(stop.get_token());
    return context.completed ? kAdded : status;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto read = given(args, [] {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    });
    if (!read) {
        std::cerr << read.error() << "\n";
        return kNotAdded;
    }
    return share(std::move(*read), std::cout, std::cerr);
}

}  // namespace wenlox_share
