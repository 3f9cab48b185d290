#include "computer/code/commands.hpp"

#include "base/threads.hpp"
#include "computer/code/folders.hpp"
#include "computer/code/shown.hpp"
#include "computer/core/computer.hpp"

namespace computer::code {
namespace {

using base::Json;

Json shown_all(const std::vector<std::string>& folders) {
    Json list = Json::array();
    for (const std::string& folder : folders)
        list.push_back(shown(folder));
    return list;
}

// The answer with the two lists as the settings have them now.
Json with_lists(Json answer, const Computer& computer) {
    const Config settings = computer.snapshot();
    answer["folders"] = shown_all(settings.coding);
    answer["full"] = shown_all(settings.coding_full);
    return answer;
}

}  // namespace

Json computer_coding(Computer& computer, Finder& finder) {
    auto agent = base::blocking().run([&finder] { return newest(finder.agents_here()); });
    Json answer = Json::object();
    answer["agent"] = agent && *agent ? **agent : Json(nullptr);
    return with_lists(std::move(answer), computer);
}

std::expected<Json, std::string> computer_coding_full(shell::App& app, Computer& computer,
                                                      std::string_view folder, bool on, base::Clock& clock) {
    bool given = false;
    if (on) {
        auto asked = base::blocking().run([&] { return give_full(app, computer, folder, clock); });
        if (!asked) return std::unexpected(std::move(asked.error()));
        if (!*asked) return std::unexpected(std::move(asked->error()));
        given = **asked;
    } else {
        computer.take_full_coding(folder);
    }
    Json answer = Json::object();
    answer["given"] = given;
    return with_lists(std::move(answer), computer);
}

}  // namespace computer::code
