#include "support/bus_template.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/processes.hpp"
#include "support/session_bus.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

BusTemplate::BusTemplate(std::string_view file, const char* name, const char* path, const char* interface,
                         const base::Json& parameters)
    : name_(name), path_(path), interface_(interface) {
    auto started = base::proc::start({.program = "/usr/bin/python3",
                                      .args = {"-m", "dbusmock", "--session", "--template",
                                               stand_in(file).string(), "-p", parameters.dump()}});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    mock_ = std::move(*started);
    EXPECT_TRUE(eventually([this] { return name_owned(name_); }));
}

BusTemplate::~BusTemplate() {
    mock_.end();
    EXPECT_TRUE(eventually([this] { return !name_owned(name_); }));
}

std::vector<std::vector<std::string>> BusTemplate::asked() const {
    std::vector<std::vector<std::string>> calls;
    GVariant* reply = bus_call(name_, path_, interface_, "WenloxAsked", nullptr);
    if (!reply) return calls;
    GVariantIter* each = nullptr;
    g_variant_get(reply, "(aas)", &each);
    GVariantIter* call = nullptr;
    while (g_variant_iter_loop(each, "as", &call)) {
        std::vector<std::string> texts;
        const gchar* text = nullptr;
        while (g_variant_iter_loop(call, "&s", &text))
            texts.emplace_back(text);
        calls.push_back(std::move(texts));
    }
    g_variant_iter_free(each);
    g_variant_unref(reply);
    return calls;
}

BusTemplate package_kit(const base::Json& parameters) {
    return BusTemplate{"packagekit.py", "org.freedesktop.PackageKit", "/org/freedesktop/PackageKit",
                       "org.freedesktop.PackageKit", parameters};
}

BusTemplate screenshot_portal(const base::Json& parameters) {
    return BusTemplate{"screenshot-portal.py", "org.freedesktop.portal.Desktop",
                       "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot", parameters};
}

}  // namespace test_support
