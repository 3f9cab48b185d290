// The desktop module as the program loads it, for the display tests (tests/**/*_display_test.cpp, which name
// the module's file in WENLOX_GTK_MODULE): the display opened on the test's X server, and a guard that ends
// a run that never comes to its end.
#pragma once

#include <dlfcn.h>
#include <glib.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <memory>
#include <string>

#include "main/display.hpp"
#include "shell/display.hpp"
#include "shell/headless.hpp"

namespace test_support {

// The display, or nothing when the module or the display does not open.
inline std::shared_ptr<shell::Display> opened_display() {
#ifdef __SANITIZE_ADDRESS__
    // LeakSanitizer's look at the end cannot stop the threads GTK and WebKit start (its tracer crashes):
    // this process's leaks are looked for now, once, before the module loads.
    __lsan_do_leak_check();
#endif
    void* module = ::dlopen(WENLOX_GTK_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto open = reinterpret_cast<shell::OpenDisplay>(::dlsym(module, shell::kOpenDisplay));
    std::string why;
    shell::Display* display = open ? open(!wenlox::no_sandbox(), &why) : nullptr;
    return std::shared_ptr<shell::Display>(display);
}

// A run that never comes to its end is ended with status 2 after a while, rather than hanging the test; the
// source to remove once the run ended otherwise.
inline guint give_up_later(shell::Headless& app) {
    return g_timeout_add_seconds(
        90,
        [](gpointer self) {
            static_cast<shell::Headless*>(self)->exit(2);
            return G_SOURCE_REMOVE;
        },
        &app);
}

}  // namespace test_support
