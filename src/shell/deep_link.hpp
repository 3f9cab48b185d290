// Links of the program's own scheme handed to it as launch arguments (the desktop entry passes the link the
// member opened): the framework raises them, as one JSON array, as the application event
// "deep-link://new-url" on the main thread, and keeps the latest for the pages' `plugin:deep-link|
// get_current`. Also the pages' `event` module.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace shell {

class DeepLinks {
public:
    explicit DeepLinks(std::string scheme);

    // The arguments that are absolute URLs of the scheme (its case aside), as given, in order.
    std::vector<std::string> among(std::span<const std::string> arguments) const;
    // Keeps the links as the latest and raises them on the main thread; nothing for no links.
    void open(App& app, std::vector<std::string> links);
    // The latest links; nothing before any came.
    std::optional<std::vector<std::string>> current() const;
    // The module `deep-link`: `get_current` answers the latest links, null before any.
    Module module();

private:
    const std::string scheme_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> current_;
};

// The module `event` of the pages: `listen` answers an id, `unlisten` null, `emit` and `emit_to` send the
// event (with its `payload`) to the pages.
Module event_module(App& app);

}  // namespace shell
