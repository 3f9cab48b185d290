#include "computer/apps/app_read.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/running.hpp"
#include "computer/apps/turn.hpp"
#include "computer/platform/mac/reading.hpp"
#include "mac/permissions.hpp"

namespace computer::apps {
namespace {

using base::Json;

std::size_t length_of(const Json& answer, std::string_view key) {
    const auto found = answer.find(key);
    return found != answer.end() && found->is_array() ? found->size() : 0;
}

}  // namespace

std::expected<Json, std::string> app_read(Computer& computer, std::string_view app, std::string_view menu) {
    auto found = window_app(computer, app);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!::mac::permissions().trusted()) return std::unexpected(acts::why("accessibility", kNoAccessibility));

    const acts::Addressed at = addressed(*found, app);
    const std::string_view title = base::text::trim(menu);
    const bool front = *found && (*found)->active;
    Json answer = title.empty() ? platform::mac::read(at.name, at.pid)
                                : platform::mac::menu(at.name, at.pid, front, title);
    if (!answer.is_object()) answer = Json::object();
    if (const auto error = answer.find("error"); error != answer.end() && error->is_string())
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotRead), at.name, error->get<std::string>()));

    answer["success"] = true;
    if (!title.empty()) {
        answer["receipt"] = fmt::format(fmt::runtime(kReadItems), length_of(answer, "items"), at.name, title);
        return answer;
    }
    if (const auto readable = answer.find(platform::mac::kUnreadKey);
        readable != answer.end() && readable->is_boolean() && !readable->get<bool>()) {
        std::vector<std::string> titles;
        for (const auto& window : answer[platform::mac::kWindowsKey])
            titles.push_back(fmt::format("\u201c{}\u201d", base::json::text_at(window, "title")));
        answer["receipt"] = fmt::format(fmt::runtime(kControlsUnread), at.name, titles.size(),
                                        base::text::plural_s(titles.size()), fmt::join(titles, ", "));
        return answer;
    }
    const std::size_t controls = length_of(answer, "elements");
    const auto window = answer.find("window");
    const std::string shown = window != answer.end() && window->is_string() ? window->get<std::string>() : "";
    answer["receipt"] = !shown.empty() || controls > 0
                            ? fmt::format(fmt::runtime(kReadControls), controls, at.name, shown)
                            : fmt::format(fmt::runtime(kNoWindowOpen), at.name);
    return answer;
}

}  // namespace computer::apps
