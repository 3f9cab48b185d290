#include "main/display.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <chrono>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/say.hpp"
#include "base/tools.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "wenlox/build.hpp"

namespace wenlox {

namespace {

std::string named(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

}  // namespace

std::optional<std::string_view> no_sandbox() {
    if (::geteuid() == 0) return kRunsAsRoot;
    const auto bwrap = base::tools::path("bwrap");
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
        base::say(kHeadless, kNoDisplayNamed);
        return nullptr;
    }
    const auto entry = mac::modules::entry(mac::gtk::kModule, shell::kOpenDisplay);
    if (!entry) {
        base::say(kHeadless, entry.error());
        return nullptr;
    }
    const auto unsandboxed = no_sandbox();
    if (unsandboxed) base::say(kNoSandbox, *unsandboxed);
    std::string why;
    shell::Display* display = reinterpret_cast<shell::OpenDisplay>(*entry)(!unsandboxed, &why);
    if (!display) {
        base::say(kHeadless, why);
        return nullptr;
    }
    base::say(kDrawing, wayland.empty() ? x11 : wayland);
    // Only a test build names a certificate: its web app's, trusted for that host, bare and with www.
    if (!build::kTestCertificate.empty()) {
        const std::string host{build::kWebHost.substr(0, build::kWebHost.rfind(':'))};
        display->trust(std::string(build::kTestCertificate), {host, "www." + host});
    }
    return std::shared_ptr<shell::Display>(display);
}

}  // namespace wenlox
