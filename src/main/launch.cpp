#include "main/launch.hpp"

#include <algorithm>
#include <utility>

#include "base/json.hpp"
#include "base/url.hpp"
#include "computer/share.hpp"

namespace wenlox {

std::vector<std::string> shares_made_absolute(std::vector<std::string> arguments,
                                              const std::filesystem::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return arguments;
    auto name = std::ranges::find(arguments, computer::share::kShareArgument);
    if (name == arguments.end()) return arguments;
    // The program's own options ("--hidden", "--remove-places") may stand among them, and stay as they are.
    for (++name; name != arguments.end(); ++name)
        if (!name->empty() && !name->starts_with("--") && !std::filesystem::path(*name).is_absolute())
            *name = (folder / *name).string();
    return arguments;
}

void on_second_launch(shell::App& app, const Services& services, const std::vector<std::string>& arguments,
                      const std::string& /*working_folder*/) {
    // A launch that hands files over leaves the main window as it is.
    if (!services.share(arguments)) services.show_main(app);
}

void on_deep_link(shell::App& app, const Services& services, std::string_view payload) {
    const auto read = base::json::parse(payload);
    if (!read || !read->is_array()) return;
    std::vector<std::string> links;
    for (const auto& element : *read) {
        if (!element.is_string()) return;
        auto link = base::url::parse(element.get<std::string>());
        if (!link) return;
        links.push_back(std::move(link->text));
    }
    for (const auto& link : links) {
        services.learn(link);
        services.show_main(app);
        (void)app.emit(kDeepLinkEvent, base::Json(link));
    }
}

}  // namespace wenlox
