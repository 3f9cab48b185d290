#include "support/file_manager.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/session_bus.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Whether the file manager's name has an owner on the bus.
bool owned() {
    return name_owned(kFileManager);
}

}  // namespace

MockFileManager::MockFileManager(const char* code) {
    auto started = base::proc::start(
        {.program = "/usr/bin/python3",
         .args = {"-m", "dbusmock", "--session", kFileManager, kFileManagerPath, kFileManager}});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    mock_ = std::move(*started);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!owned() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(owned());
    if (GVariant* added = bus_call(kFileManager, kFileManagerPath, "org.freedesktop.DBus.Mock", "AddMethod",
                                   g_variant_new("(sssss)", kFileManager, "ShowItems", "ass", "", code)))
        g_variant_unref(added);
}

std::vector<std::pair<std::vector<std::string>, std::string>> MockFileManager::calls() const {
    std::vector<std::pair<std::vector<std::string>, std::string>> out;
    GVariant* reply = bus_call(kFileManager, kFileManagerPath, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                               g_variant_new("(s)", "ShowItems"));
    if (!reply) return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        // (timestamp, [variant: the URIs, variant: the startup id])
        GVariant* one = g_variant_get_child_value(list, i);
        GVariant* args = g_variant_get_child_value(one, 1);
        GVariant* first = g_variant_get_child_value(args, 0);
        GVariant* second = g_variant_get_child_value(args, 1);
        GVariant* uris = g_variant_get_variant(first);
        GVariant* startup = g_variant_get_variant(second);
        std::vector<std::string> texts;
        for (gsize j = 0; j < g_variant_n_children(uris); ++j) {
            GVariant* uri = g_variant_get_child_value(uris, j);
            texts.emplace_back(g_variant_get_string(uri, nullptr));
            g_variant_unref(uri);
        }
        out.emplace_back(std::move(texts), g_variant_get_string(startup, nullptr));
        for (GVariant* done : {uris, startup, first, second, args, one})
            g_variant_unref(done);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
}

}  // namespace test_support
