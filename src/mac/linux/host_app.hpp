// Whether the member's desktop program runs is told by its single-instance channel, which only the desktop
// framework knows (shell/instance.hpp): the program that shows the Share extension hands that question and
// installs the host app it gets for its run. Until it does, the program is never taken to run.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "mac/host_app.hpp"

namespace mac {

// The desktop program beside the running executable, running while `answering` says so of its identifier;
// with no `answering`, never.
std::unique_ptr<HostApp> host_beside(std::function<bool(std::string_view identifier)> answering);

}  // namespace mac
