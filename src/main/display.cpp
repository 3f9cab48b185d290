#include "main/display.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <chrono>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/linux/modules.hpp"

namespace wenlox {

namespace {

std::string named(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

}  // namespace

std::optional<std::string_view> no_sandbox() {
    if (::geteuid() == 0) return kRunsAsRoot;
    const auto bwrap = tools::path("bwrap");
    if (bwrap.empty()) return kNoUserNamespace;
    const auto ran = base::proc::run({.program = bwrap,
                                      .args = {"--unshare-user", "--ro-bind", "/", "/", "/bin/true"},
                                      .limit = std::chrono::seconds(3)});
    if (!ran.ok()) return kNoUserNamespace;
    return std::nullopt;
}

std::shared_ptr<shell::Display> open_display() {
    const std::string x11 = named("DISPLAY");
    const std::string wayland = named("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty()) {
        fmt::print(stderr, kHeadless, kNoDisplayNamed);
        return nullptr;
    }
    const auto entry = mac::modules::entry(kDisplayModule, shell::kOpenDisplay);
    if (!entry) {
        fmt::print(stderr, kHeadless, entry.error());
        return nullptr;
    }
    const auto unsandboxed = no_sandbox();
    if (unsandboxed) fmt::print(stderr, kNoSandbox, *unsandboxed);
    std::string why;
    shell::Display* display = reinterpret_cast<shell::OpenDisplay>(*entry)(!unsandboxed, &why);
    if (!display) {
        fmt::print(stderr, kHeadless, why);
        return nullptr;
    }
    fmt::print(stderr, kDrawing, wayland.empty() ? x11 : wayland);
    return std::shared_ptr<shell::Display>(display);
}

}  // namespace wenlox
