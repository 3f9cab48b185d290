#include "computer/apps/app_act.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps/app_read.hpp"
#include "computer/apps/phrases.hpp"
#include "computer/apps/running.hpp"
#include "computer/apps/turn.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/file_url.hpp"
#include "computer/platform/mac/acting.hpp"
#include "computer/platform/mac/apps.hpp"
#include "computer/platform/mac/reading.hpp"
#include "computer/signoffs/hold.hpp"
#include "mac/permissions.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using base::Json;
using signoffs::money;
using signoffs::norm;
using signoffs::says;

// How much of the window's text's digest the document reference keeps.
constexpr std::size_t kDocDigits = 32;

// The label is, as a whole, one of the phrases that only close what asks ("Cancel", "Not now").
bool dismisses(std::string_view label) {
    for (const auto phrase : phrases::kDismiss) {
        if (norm(phrase) == label) return true;
    }
    return false;
}

// What the window says, for the guard: its title, then each control's name, value, description and title,
// each after one space.
std::string window_text(const Json& reading) {
    std::string text = base::json::text_at(reading, "window");
    const Json* elements = base::json::member(reading, "elements");
    if (!elements || !elements->is_array()) return text;
    for (const auto& element : *elements) {
        for (const std::string_view key : {"name", "value", "description", "title"}) {
            const Json* value = base::json::member(element, key);
            if (!value || !value->is_string()) continue;
            text += ' ';
            text += value->get_ref<const std::string&>();
        }
    }
    return text;
}

// The classes a press of the label (in `norm` form) falls in, in their order. `context` gives the window's
// text in `norm` form, and is asked only for a label that commits, destroys or agrees.
std::vector<std::string> classes_of(std::string_view label, const std::function<std::string()>& context) {
    const bool commits = says(phrases::kCommit, label) && !says(phrases::kOnward, label);
    const bool destroys = says(phrases::kDestroy, label) && !dismisses(label);
    const bool agreement = says(phrases::kAgree, label);
    const std::string around = commits || destroys || agreement ? context() : std::string{};

    std::vector<std::string> classes;
    const bool pays = says(phrases::kPay, label) || (commits && (money(label) || money(around))) ||
                      (says(phrases::kCheckout, label) && !says(phrases::kOnward, label) && money(label));
    if (pays) classes.emplace_back(kPays);
    if (says(phrases::kSignUp, label)) classes.emplace_back(kSignsUp);
    if (agreement && (says(phrases::kTerms, label) || says(phrases::kTerms, around)) &&
        !says(phrases::kCookie, label) && !says(phrases::kCookie, around))
        classes.emplace_back(kAgrees);
    const bool closes = says(phrases::kAccount, label);
    if (closes) classes.emplace_back(kCloses);
    if (destroys && !closes && says(phrases::kIrreversible, around)) classes.emplace_back(kErases);
    return classes;
}

// Whether the press sends something off the Mac: a leaving word in the label lower-cased as it stands.
bool leaves(std::string_view name) {
    const std::string lowered = base::text::lower(name);
    return says(phrases::kLeaving, lowered) || says(phrases::kLeavingKorean, lowered);
}

// The reference that binds a card to one window of one process: a sign-off drawn for another title, label or
// process does not release this press.
std::string doc_of(std::int32_t pid, std::string_view title, std::string_view label) {
    const std::string digest = base::sha256_hex(fmt::format("{}\n{}", title, label));
    return fmt::format("{}:{}", std::abs(std::int64_t{pid}), digest.substr(0, kDocDigits));
}

}  // namespace

Json ThisAppMac::read(std::string_view name, std::int64_t pid) {
    return platform::mac::read(name, pid);
}

std::optional<std::string> ThisAppMac::front_document(std::int64_t pid) {
    return platform::mac::front_document(pid);
}

Json ThisAppMac::act(std::string_view name, std::int64_t pid, bool frontmost, std::string_view ref,
                     std::string_view expected, std::string_view action, std::string_view value) {
    return platform::mac::act(name, pid, frontmost, ref, expected, action, value);
}

std::expected<Json, std::string> app_act(Computer& computer, AppMac& mac, const Json& act,
                                         const Press& press) {
    auto found = window_app(computer, press.app);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!::mac::permissions().trusted()) return std::unexpected(acts::why("accessibility", kNoAccessibility));
    const acts::Addressed at = addressed(*found, press.app);
    const bool front = *found && (*found)->active;
    const bool setting = press.action == "set";

    // The window is read once, and only when the guard needs it.
    std::optional<Json> reading;
    const auto window = [&]() -> const Json& {
        if (!reading) reading = mac.read(at.name, at.pid);
        return *reading;
    };
    if (!setting) {
        const auto classes = classes_of(norm(press.name), [&] { return norm(window_text(window())); });
        const auto held = signoffs::hold(act, classes, [&](const std::vector<std::string>& needed) {
            const std::string title = base::json::text_at(window(), "window");
            Json card = Json::object();
            card["class"] = needed;
            card["press"] = {{"kind", "control"}, {"label", press.name}};
            card["site"] = at.name;
            card["window"] = title;
            return signoffs::Approval{.drawing = base::json::card(card).value_or(std::string{}),
                                      .doc = doc_of(at.pid, title, press.name),
                                      .receipt = fmt::format(fmt::runtime(kPressWaits), press.name, at.name),
                                      .act = "press",
                                      .subject = at.name};
        });
        if (held) return std::move(*held);
    }

    // The document in front, witnessed when it lies in a granted folder.
    std::optional<acts::Held> document;
    Json before;
    if (const auto url = mac.front_document(at.pid)) {
        if (const auto path = platform::file_url_path(base::text::trim(*url))) {
            if (auto checked = acts::hold(computer.snapshot().folders, *path, true)) {
                document = std::move(*checked);
                before = acts::file_state(*document);
            }
        }
    }
    const bool left = !setting && leaves(press.name);

    // The platform knows only these two; an action left out, or any other word, is a press.
    const std::string_view action = setting ? "set" : "press";
    const Json result = mac.act(at.name, at.pid, front, press.ref, press.name, action, press.value);
    if (const Json* error = base::json::member(result, "error"); error && error->is_string()) {
        const auto& said = error->get_ref<const std::string&>();
        if (said == platform::mac::kSignIn)
            return std::unexpected(
                acts::why("signin", fmt::format(fmt::runtime(kTakesAPassword), press.name, at.name)));
        if (said == platform::mac::kNameChanged)
            return std::unexpected(fmt::format(fmt::runtime(kControlChanged), press.ref,
                                               base::json::text_at(result, "now"), press.name));
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotAct), at.name, said));
    }

    Json record = acts::record(setting ? "filled" : "pressed", press.name, true);
    if (left) record["left"] = true;
    const std::string after_value = base::json::text_at(result, "value_after");
    const std::string reads = after_value.empty() ? "" : fmt::format(fmt::runtime(kReads), after_value);
    Json answer =
        acts::ok(fmt::format(fmt::runtime(kActed), setting ? kSet : kPressed, press.name, at.name, reads),
                 std::move(record));
    if (!document) return answer;
    const Json after = acts::state_now(*document);
    acts::know(computer, document->path(), after);
    return acts::with_witness(std::move(answer), {acts::seen(document->path(), before, after)});
}

}  // namespace computer::apps
