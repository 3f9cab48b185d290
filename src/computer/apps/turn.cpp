#include "computer/apps/turn.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/file_url.hpp"
#include "computer/platform/mac/apps.hpp"
#include "mac/permissions.hpp"

namespace computer::apps {

Hand hand(const base::Json& act, const Running& app) {
    const std::string nonce = base::json::text_at(act, "nonce");
    if (nonce.empty()) return std::nullopt;
    const std::string by = base::json::text_at(act, "by");
    if (auto hold = frame::enter(nonce, by, app.pid, app.active)) return hold;
    return std::unexpected(acts::why("paused", fmt::format(fmt::runtime(kPaused), app.name)));
}

std::optional<Running> showing(Computer& computer, std::string_view path) {
    if (!::mac::permissions().trusted()) return std::nullopt;
    const auto folders = computer.snapshot().folders;
    const auto file = acts::inside(folders, path, true);
    if (!file) return std::nullopt;

    const auto owner = apps::owner(acts::kind_of(*file));
    if (!owner) return std::nullopt;
    const auto found = window_app(computer, owner->name);
    if (!found || !*found) return std::nullopt;

    const auto front = platform::mac::front_document((*found)->pid);
    if (!front) return std::nullopt;
    const auto front_path = platform::file_url_path(base::text::trim(*front));
    if (!front_path) return std::nullopt;
    const auto front_file = acts::inside(folders, *front_path, true);
    if (!front_file || *front_file != *file) return std::nullopt;
    return **found;
}

acts::Addressed addressed(const std::optional<Running>& found, std::string_view asked) {
    if (found) return {found->name, found->process, found->pid};
    const std::string trimmed{base::text::trim(asked)};
    return {trimmed, trimmed, 0};
}

std::string sight(const base::Json& act) {
    const auto arguments = act.is_object() ? act.find("arguments") : act.end();
    return arguments == act.end() ? std::string{} : base::json::text_at(*arguments, "path");
}

Hand hand_on_file(Computer& computer, const base::Json& act) {
    if (!computer.enabled()) return std::nullopt;
    const auto app = showing(computer, sight(act));
    if (!app) return std::nullopt;
    return hand(act, *app);
}

}  // namespace computer::apps
