#include "desktop/notify.hpp"

#include <algorithm>
#include <memory>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "desktop/closing.hpp"
#include "desktop/glance.hpp"
#include "desktop/resident.hpp"
#include "desktop/window.hpp"
#include "shell/app.hpp"

namespace desktop::notify {
namespace {

using base::Json;
using Center = ::mac::Notifications;

Json not_shown(std::string_view why) {
    return Json{{"shown", false}, {"why", why}};
}

bool told(const shell::Result<bool>& answer) {
    return answer && *answer;
}

}  // namespace

bool Notify::install(std::function<void(const Told&)> callback) {
    std::lock_guard hold{callback_mutex_};
    if (callback_) return false;
    callback_ = std::move(callback);
    return true;
}

void Notify::clicked(const Told& told) {
    std::function<void(const Told&)> callback;
    {
        std::lock_guard hold{callback_mutex_};
        callback = callback_;
    }
    if (callback) callback(told);
}

bool tag_ok(std::string_view tag) {
    return !tag.empty() && tag.size() <= kLongestTag && std::ranges::all_of(tag, [](char c) {
        return base::text::ascii_letter_or_digit(c) || c == '-' || c == ':' || c == '_';
    });
}

std::optional<Said> said(std::string_view title, std::string_view body, std::string_view tag,
                         const std::optional<Pairs>& open, std::optional<std::string_view> level) {
    Said checked{.title = resident::one_line(title, kTitleLimit),
                 .body = resident::one_line(body, kBodyLimit),
                 .tag = std::string{tag},
                 .open = open.value_or(Pairs{})};
    if (checked.title.empty() || !tag_ok(tag) || !resident::flat(checked.open)) return std::nullopt;
    if (level == "passive") checked.level = Center::Level::passive;
    if (level == "active") checked.level = Center::Level::active;
    return checked;
}

bool in_front(shell::App& app) {
    if (const auto main = app.window(window::kMain)) {
        const auto minimised = main->minimised();
        if (told(main->visible()) && !(minimised && *minimised) && told(main->focused())) return true;
    }
    const auto panel = app.window(resident::kGlance);
    return panel && told(panel->visible());
}

bool may_tell(std::deque<base::Instant>& shown, base::Instant now) {
    while (!shown.empty() && std::chrono::floor<std::chrono::seconds>(now - shown.front()) >= kSpan)
        shown.pop_front();
    if (shown.size() >= kMostShown) return false;
    shown.push_back(now);
    return true;
}

std::string carried(const Said& said) {
    Json open = Json::object();
    for (const auto& [key, value] : said.open)
        open[key] = value;
    // The writer fails only when memory runs out; a click on such a notification then does nothing.
    return base::json::compact(Json{{"tag", said.tag}, {"open", std::move(open)}}).value_or("");
}

std::optional<Told> carried_back(std::string_view text) {
    const auto read = base::json::parse(text);
    if (!read || !read->is_object()) return std::nullopt;
    const Json* tag = base::json::member(*read, "tag");
    const Json* open = base::json::member(*read, "open");
    if (!tag || !tag->is_string() || !open || !open->is_object()) return std::nullopt;
    Told told{.tag = tag->get<std::string>()};
    if (!tag_ok(told.tag)) return std::nullopt;
    for (const auto& [key, value] : open->items())
        if (value.is_string()) told.open.emplace_back(key, value.get<std::string>());
    if (!resident::flat(told.open)) return std::nullopt;
    return told;
}

Json notify(shell::App& app, Notify& state, std::string_view title, std::string_view body,
            std::string_view tag, const std::optional<Pairs>& open, std::optional<std::string_view> level) {
    const auto checked = said(title, body, tag, open, level);
    if (!checked) return not_shown(kInvalid);
    if (in_front(app)) return not_shown(kFront);
    {
        std::lock_guard hold{state.mutex};
        if (!may_tell(state.shown, state.clock.now())) return not_shown(kLimit);
    }
    const auto status = mac::status(state.clock);
    if (!status) return not_shown(kUnavailable);
    if (*status == Center::Status::denied) return not_shown(kRefused);
    if (*status == Center::Status::not_determined && !mac::ask(state.clock)) return not_shown(kRefused);

    auto& center = ::mac::notifications();
    if (!center.available()) return not_shown(kUnavailable);
    std::optional<std::string> thread;
    for (const auto& [key, value] : checked->open)
        if (key == "lane") thread = value;
    center.post({.identifier = checked->tag,
                 .title = checked->title,
                 .body = checked->body,
                 .level = checked->level,
                 .thread = std::move(thread),
                 .carried = carried(*checked)});
    return Json{{"shown", true}};
}

Json notify_status(base::Clock& clock) {
    const auto status = mac::status(clock);
    if (!status) return Json{{"allowed", kUnavailable}};
    switch (*status) {
        case Center::Status::not_determined:
            return Json{{"allowed", kAsk}};
        case Center::Status::denied:
            return Json{{"allowed", kNo}};
        default:
            return Json{{"allowed", kYes}};
    }
}

Json notify_withdraw(const std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    for (const std::string& tag : tags) {
        if (kept.size() == kMostWithdrawn) break;
        if (tag_ok(tag)) kept.push_back(tag);
    }
    const std::size_t count = kept.size();
    if (!kept.empty()) {
        auto& center = ::mac::notifications();
        if (center.available()) center.withdraw(std::move(kept));
    }
    return Json{{"withdrawn", count}};
}

void init(shell::App& app) {
    const auto state = app.state<Notify>();
    if (!state) return;
    const bool installed = state->install([&app](const Told& told) {
        resident::show_main(app);
        Json open = Json::object();
        for (const auto& [key, value] : told.open)
            open[key] = value;
        (void)app.emit(kOpenEvent, Json{{"tag", told.tag}, {"open", std::move(open)}});
    });
    if (!installed) return;
    // Listened for even while no center is there: one that comes later hands its clicks on too.
    ::mac::notifications().listen([weak = std::weak_ptr<Notify>(state)](const Center::Click& click) {
        if (const auto alive = weak.lock()) mac::was_pressed(*alive, click);
    });
}

namespace mac {

std::optional<Center::Status> status(base::Clock& clock) {
    auto& center = ::mac::notifications();
    if (!center.available()) return std::nullopt;
    auto [answer, reply] = base::one_shot<Center::Status>();
    center.status([answer = std::move(answer)](Center::Status status) { answer.send(status); });
    return reply.wait_for(clock, kStatusWait);
}

bool ask(base::Clock& clock) {
    auto& center = ::mac::notifications();
    if (!center.available()) return false;
    auto [answer, reply] = base::one_shot<bool>();
    center.ask([answer = std::move(answer)](bool granted) { answer.send(granted); });
    return reply.wait_for(clock, kAskWait).value_or(false);
}

void was_pressed(Notify& state, const Center::Click& click) {
    if (click.action == Center::kDismissAction || !click.carried) return;
    if (const auto told = carried_back(*click.carried)) state.clicked(*told);
}

}  // namespace mac
}  // namespace desktop::notify
