// This build's opener on a private session bus, in a temporary home (tests/support/desktop-session): desktop
// entries of the test's own stand in for the browser, the text editor and the file manager's folder window,
// and python3-dbusmock plays the file manager's D-Bus service.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.hpp"
#include "mac/opener.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The session bus, held for the test program's life.
GDBusConnection* bus() {
    static GDBusConnection* const connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection;
}

// A call on the session bus; its reply (to be unreffed), or nothing.
GVariant* call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus(), name, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

// python3-dbusmock owning the file manager's name, with ShowItems running `code`.
class MockFileManager {
public:
    explicit MockFileManager(const char* code = "") {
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
        if (GVariant* added = call(kFileManager, kFileManagerPath, "org.freedesktop.DBus.Mock", "AddMethod",
                                   g_variant_new("(sssss)", kFileManager, "ShowItems", "ass", "", code)))
            g_variant_unref(added);
    }

    // The arguments of each ShowItems call: the URIs and the startup id.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls() const {
        std::vector<std::pair<std::vector<std::string>, std::string>> out;
        GVariant* reply = call(kFileManager, kFileManagerPath, "org.freedesktop.DBus.Mock", "GetMethodCalls",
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

private:
    static bool owned() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kFileManager), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (!reply) return false;
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has;
    }

    base::proc::Started mock_;
};

class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u", "x-scheme-handler/https;");
        desktop_.entry("wenlox-test-text", "Stand-in Text", "text", "%f", "text/plain;");
        desktop_.entry("wenlox-test-folder", "Stand-in Files", "folder", "%f", "inode/directory;");
        desktop_.defaults({{"x-scheme-handler/https", "wenlox-test-browser.desktop"},
                           {"text/plain", "wenlox-test-text.desktop"},
                           {"inode/directory", "wenlox-test-folder.desktop"}});
        write_file(file_, "some words\n");
    }
    std::vector<std::string> started(std::size_t count) const { return desktop_.started(count); }

    test_support::DesktopHome desktop_;
    const fs::path file_ = desktop_.home() / "Documents" / "notes.txt";
};

TEST_F(DesktopOpener, OpensAddressesAndFilesWithTheirHandlersAndAppsByName) {
    const auto opener = desktop_opener();
    // What has no handler, or names no installed app, fails with GIO's words and starts nothing.
    const auto chrome = opener->open({.what = Address{"https://example.com/c"}, .app = "Google Chrome"});
    ASSERT_FALSE(chrome);
    EXPECT_EQ(chrome.error().kind, OpenFailure::Kind::ended_in_failure);
    EXPECT_EQ(chrome.error().words, "No installed application is named \u201cGoogle Chrome\u201d");
    const auto settings =
        opener->open({.what = Address{"x-apple.systempreferences:com.apple.preference.security"}});
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().kind, OpenFailure::Kind::ended_in_failure);
    EXPECT_FALSE(settings.error().words.empty());
    EXPECT_FALSE(opener->open({}));

    EXPECT_TRUE(opener->open({.what = Address{"https://example.com/a?b=1"}}));
    ASSERT_EQ(started(1).size(), 1u);
    EXPECT_TRUE(opener->open({.what = file_}));
    ASSERT_EQ(started(2).size(), 2u);
    EXPECT_TRUE(opener->open({.what = Address{"https://example.com/named"}, .app = "stand-in browser"}));
    EXPECT_TRUE(opener->open({.app = "wenlox-test-text"}));
    EXPECT_EQ(started(4),
              (std::vector<std::string>{"browser https://example.com/a?b=1", "text " + file_.string(),
                                        "browser https://example.com/named", "text "}));
}

TEST_F(DesktopOpener, ARevealAsksTheFileManagerForTheItem) {
    const MockFileManager files;
    EXPECT_TRUE(desktop_opener()->reveal(file_));
    const auto calls = files.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, std::vector<std::string>{"file://" + file_.string()});
    EXPECT_EQ(calls[0].second, "");
}

TEST_F(DesktopOpener, ARevealOnTheMainLoopsThreadIsAnsweredAtOnce) {
    const MockFileManager files;
    const auto opener = desktop_opener();
    struct Run {
        Opener* opener;
        fs::path file;
        GMainLoop* loop;
        std::optional<Opened> revealed;
    } run{opener.get(), file_, g_main_loop_new(nullptr, FALSE), std::nullopt};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* run = static_cast<Run*>(data);
            run->revealed = run->opener->reveal(run->file);
            g_main_loop_quit(run->loop);
            return G_SOURCE_REMOVE;
        },
        &run);
    const auto began = std::chrono::steady_clock::now();
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    ASSERT_TRUE(run.revealed);
    EXPECT_TRUE(*run.revealed);
    EXPECT_LT(std::chrono::steady_clock::now() - began, kRevealLimit);
    EXPECT_EQ(files.calls().size(), 1u);
}

TEST_F(DesktopOpener, ASilentFileManagerGivesWayToTheFolder) {
    const MockFileManager files{"time.sleep(5)"};
    EXPECT_TRUE(desktop_opener(300ms)->reveal(file_));
    EXPECT_EQ(started(1), std::vector<std::string>{"folder " + file_.parent_path().string()});
}

TEST_F(DesktopOpener, WithoutAFileManagerTheFolderOpens) {
    EXPECT_TRUE(desktop_opener()->reveal(file_));
    EXPECT_EQ(started(1), std::vector<std::string>{"folder " + file_.parent_path().string()});
}

TEST_F(DesktopOpener, WithNeitherARevealFails) {
    fs::remove(std::getenv("XDG_DATA_HOME") / fs::path{"applications/wenlox-test-folder.desktop"});
    const auto revealed = desktop_opener()->reveal(file_);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error().kind, OpenFailure::Kind::ended_in_failure);
    EXPECT_FALSE(revealed.error().words.empty());
}

}  // namespace
}  // namespace mac
