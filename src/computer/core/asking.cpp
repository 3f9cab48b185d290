#include "computer/core/asking.hpp"

#include <string>

namespace computer {

bool ask(shell::App& app, std::string_view title, std::string_view message, std::string_view yes,
         std::string_view no, base::Duration limit, base::Clock& clock) {
    return asking(app, [&](shell::App& shown_by) {
        auto [answer, reply] = base::one_shot<bool>();
        shown_by.show_question({std::string{title}, std::string{message}, std::string{yes}, std::string{no}},
                               std::move(answer));
        return reply.wait_for(clock, limit).value_or(false);
    });
}

std::optional<std::filesystem::path> choose_folder(shell::App& app) {
    return asking(app, [](shell::App& shown_by) { return shown_by.choose_folder(); });
}

bool one_at_a_time(std::mutex& kind, const std::function<bool()>& settled, const std::function<bool()>& ask) {
    tasks::Aside waiting_on_the_member;
    std::lock_guard one{kind};
    return settled() || ask();
}

}  // namespace computer
