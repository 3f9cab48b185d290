#include "computer/finder/mac.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/executable.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/core/paths.hpp"
#include "computer/finder.hpp"
#include "computer/platform/file_url.hpp"
#include "computer/platform/mac/apps.hpp"
#include "computer/platform/mac/waking.hpp"

namespace computer::finder::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using ::mac::Dragging;

// How long each app is given to list its windows and their documents.
constexpr std::chrono::duration<double> kAppLimit = std::chrono::seconds{1};
// The folders of the workspaces' locations begin so, below ~/Library/CloudStorage.
constexpr std::string_view kPlacePrefix = "wenlox-";

// The drag's source, one for the run: it answers for every drag the program starts.
class Carrier final : public Dragging::Source {
public:
    unsigned allowed(Dragging::Context context) override { return mac::allowed(context); }
    void ended(unsigned operation) override { mac::ended(operation); }
};

Carrier& carrier() {
    static Carrier* carrier = new Carrier;
    return *carrier;
}

}  // namespace

std::optional<std::uint32_t> major_version(std::string_view printed) {
    const std::string text = base::text::lossy(printed);
    std::string_view major = base::text::trim(text);
    major = major.substr(0, major.find('.'));
    if (major.starts_with('+')) major.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, failed] = std::from_chars(major.data(), major.data() + major.size(), value);
    if (major.empty() || failed != std::errc{} || end != major.data() + major.size()) return std::nullopt;
    return value;
}

std::optional<fs::path> helper_now(const fs::path& fuse_device) {
    const auto executable = base::executable();
    if (!executable) return std::nullopt;
    const fs::path tool = base::tools::path("wenlox-finder");
    std::error_code failed;
    if (tool.empty() || !fs::is_regular_file(tool, failed)) return std::nullopt;
    // This build: the host of the locations beside the program, and FUSE to mount them with.
    const fs::path host = base::tools::path("wenlox-files");
    const fs::path unmounter = base::tools::path("fusermount3");
    if (!host.empty() && fs::is_regular_file(host, failed) && !unmounter.empty() &&
        fs::is_regular_file(unmounter, failed) && fs::exists(fuse_device, failed))
        return tool;
    if (!fs::is_directory(executable->parent_path().parent_path() / "PlugIns" / "wenloxFiles.appex", failed))
        return std::nullopt;
    const auto run = base::proc::run(
        {.program = base::tools::path("sw_vers"), .args = {"-productVersion"}, .limit = kVersionLimit});
    if (!run.ok()) return std::nullopt;
    const auto major = major_version(run.out);
    if (!major || *major < kFirstMajor) return std::nullopt;
    return tool;
}

std::optional<fs::path> helper() {
    static const std::optional<fs::path> found = helper_now();
    return found;
}

std::optional<std::vector<Json>> locations_of(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object()) return std::nullopt;
    const auto found = answer->find("locations");
    if (found == answer->end() || !found->is_array()) return std::nullopt;
    return std::vector<Json>(found->begin(), found->end());
}

std::optional<std::vector<Json>> hold(const std::optional<fs::path>& tool,
                                      const std::optional<std::vector<Json>>& wanted) {
    if (!tool) return std::nullopt;
    if (!wanted) return locations_of(ask(*tool, {"status"}));
    auto input = base::json::compact(Json{{"workspaces", *wanted}});
    if (!input) return std::nullopt;
    return locations_of(ask(*tool, {"sync"}, std::move(*input)));
}

void tell_now(const std::optional<fs::path>& tool, std::string_view workspace) {
    if (tool) (void)ask(*tool, {"signal", std::string(workspace)});
}

std::vector<std::pair<std::string, fs::path>> open_in_place() {
    const std::string root = (home() / "Library" / "CloudStorage").string();
    const auto under = components(root);
    std::vector<std::pair<std::string, fs::path>> hits;
    for (const auto& app : platform::mac::open_apps()) {
        const auto element = platform::mac::application(app.pid);
        if (!element) continue;
        element->limit(kAppLimit);
        for (const auto& window : platform::mac::items(platform::mac::attr(element, "AXWindows"))) {
            const auto path = platform::file_url_path(platform::mac::said(window, "AXDocument"));
            if (!path) continue;
            // The location's own folder is no document in it: a second component must follow.
            const auto parts = components(*path);
            if (parts.size() < under.size() + 2 || !std::equal(under.begin(), under.end(), parts.begin()))
                continue;
            const std::string place = base::text::lossy(parts[under.size()]);
            if (!place.starts_with(kPlacePrefix)) continue;
            hits.emplace_back(std::string(app.named()), fs::path{*path});
        }
    }
    return hits;
}

unsigned allowed(Dragging::Context context) {
    return context == Dragging::Context::inside ? Dragging::kCopy | Dragging::kMove : Dragging::kCopy;
}

void ended(unsigned operation) {
    auto sender = ENDED.take();
    if (!sender) return;
    const std::string_view word = operation == 0 ? kNone : (operation & Dragging::kMove) ? kMoved : kCopied;
    (void)sender->send(std::string(word));
}

void carry(std::string_view window, const std::vector<fs::path>& files) {
    // A drag that never began leaves its waiter nothing to wait for.
    if (!::mac::dragging().begin(window, files, carrier())) (void)ENDED.take();
}

base::Receiver<std::string> Slot::arm() {
    auto [sender, receiver] = base::one_shot<std::string>();
    std::optional<base::Sender<std::string>> earlier;
    {
        std::lock_guard hold{mutex_};
        earlier = std::exchange(sender_, std::move(sender));
    }
    // Dropped outside the lock: the earlier waiter wakes as it goes.
    earlier.reset();
    return std::move(receiver);
}

std::optional<base::Sender<std::string>> Slot::take() {
    std::lock_guard hold{mutex_};
    return std::exchange(sender_, std::nullopt);
}

Slot ENDED;

}  // namespace computer::finder::mac
