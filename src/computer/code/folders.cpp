#include "computer/code/folders.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/code/shown.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"

namespace computer::code {

std::mutex ASKING;

bool allowed(const std::vector<std::string>& list, std::string_view folder) {
    return std::ranges::any_of(list, [&](const std::string& entry) { return same_path(entry, folder); });
}

std::pair<std::string, std::string> question(const std::filesystem::path& folder) {
    return {fmt::format(fmt::runtime(kLetInTitle), leaf(folder)), std::string(kLetInBody)};
}

bool allow(shell::App& app, Computer& computer, const std::filesystem::path& folder, base::Clock& clock) {
    const std::string text = folder.string();
    return one_at_a_time(
        ASKING, [&] { return allowed(computer.snapshot().coding, text); },
        [&] {
            const auto [title, body] = question(folder);
            if (!ask(app, title, body, kLetInYes, kLetInNo, kQuestionLimit, clock)) return false;
            computer.update([&](Config& config) { changes::allow_coding(config, text); });
            return true;
        });
}

std::string declined(const std::filesystem::path& folder) {
    return fmt::format(fmt::runtime(kDeclined), leaf(folder));
}

base::Json refused_at(std::string_view text, const std::filesystem::path& folder) {
    base::Json answer = acts::fail(text);
    answer["record"]["subject"] = shown(folder);
    return answer;
}

std::expected<bool, std::string> give_full(shell::App& app, Computer& computer, std::string_view folder,
                                           base::Clock& clock) {
    const Config config = computer.snapshot();
    std::string_view key = base::text::trim(folder);
    while (key.ends_with('/'))
        key.remove_suffix(1);
    const auto entry = std::ranges::find_if(
        config.coding, [&](const std::string& listed) { return listed == key || tilde(listed) == key; });
    if (entry == config.coding.end()) return std::unexpected(std::string(kNeverLetIn));
    if (allowed(config.coding_full, *entry)) return true;

    std::lock_guard one{ASKING};
    const std::string title = fmt::format(fmt::runtime(kFullTitle), leaf(*entry));
    if (!ask(app, title, kFullBody, kFullYes, kFullNo, kQuestionLimit, clock)) return false;
    computer.update([&](Config& changed) { changes::give_full_coding(changed, *entry); });
    return true;
}

void forget(std::vector<std::string>& list, std::string_view folder) {
    drop_folder(list, folder);
}

std::string from_folder(std::string_view path, const std::vector<std::string>& folders) {
    const auto parts = components(path);
    for (const std::string& folder : folders) {
        const auto within = components(folder);
        if (within.empty() || within.size() > parts.size() ||
            !std::equal(within.begin(), within.end(), parts.begin()))
            continue;
        // The folder itself has no path relative to it worth showing.
        if (within.size() == parts.size()) break;
        std::string relative;
        for (std::size_t i = within.size(); i < parts.size(); ++i) {
            if (!relative.empty()) relative += '/';
            relative += parts[i];
        }
        return base::text::lossy(relative);
    }
    return shown(std::string(path));
}

}  // namespace computer::code
