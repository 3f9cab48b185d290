#include "support/keyring.hpp"

#include <gtest/gtest.h>
#include <libedataserver/libedataserver.h>

#include <string>

#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace test_support {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
// What unlocks the session's keyring, which the daemon makes with it the first time.
constexpr std::string_view kUnlocking = "wenlox-test";

}  // namespace

Keyring::Keyring() {
    auto started = base::proc::start({.program = "/usr/bin/gnome-keyring-daemon",
                                      .args = {"--foreground", "--components=secrets", "--unlock"}});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    daemon_ = std::move(*started);
    EXPECT_TRUE(base::proc::write_all(daemon_.input, kUnlocking));
    daemon_.input.close();
    EXPECT_TRUE(eventually([] { return name_owned(kSecrets); }));
}

Keyring::~Keyring() {
    daemon_.end();
    EXPECT_TRUE(eventually([] { return !name_owned(kSecrets); }));
}

bool Keyring::keep(std::string_view source, std::string_view password) {
    GError* error = nullptr;
    const std::string uid(source), secret(password);
    if (e_secret_store_store_sync(uid.c_str(), secret.c_str(), uid.c_str(), TRUE, nullptr, &error))
        return true;
    ADD_FAILURE() << (error ? error->message : "the keyring did not keep it");
    g_clear_error(&error);
    return false;
}

}  // namespace test_support
