// The desktop program as the Share extension sees it: whether it runs, the app that carries the extension,
// and opening that app in the background.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct HostApp {
    virtual ~HostApp() = default;
    // Whether a running application of the member has this bundle identifier.
    virtual bool running(std::string_view identifier) = 0;
    // The app that carries the extension (the app bundle three levels above the extension's own bundle, when
    // that is an ".app"); nothing when the extension lies elsewhere.
    virtual std::optional<std::filesystem::path> carrier() = 0;
    // Opens the app without activating it and without adding it to the recent items; nothing is reported.
    virtual void open_hidden(const std::filesystem::path& app) = 0;
};

template <>
std::unique_ptr<HostApp> built_in<HostApp>();

inline HostApp& host_app() {
    return Slot<HostApp>::get();
}

}  // namespace mac
