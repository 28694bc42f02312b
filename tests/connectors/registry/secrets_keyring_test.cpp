// The connector secrets in a real desktop keyring: a private session bus
// with GNOME Keyring on it, this program run again inside to save a secret,
// and secret-tool reading back what was stored.
#include "connectors/secrets.h"

#include "platform/credential_store.h"
#include "session/session.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildSwitch = "HUB_CONNECTORS_KEYRING_CHILD";

// Runs only inside the private desktop that the test below makes; disabled,
// so that no run of the suites starts it on its own.
TEST(DISABLED_SecretsKeyringChild, saves_a_secret) {
    ASSERT_TRUE(std::getenv(kChildSwitch)) << "run by SecretsKeyring only";
    hubtest::IsolatedHome home;
    home.env().set("PLOTWRIGHT_SESSION_STORE", "keychain");
    auto store = platform::make_secret_service_store();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!store->probe() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(store->probe()) << "no keyring on the private bus";
    session::SessionOptions options;
    options.credentials = store;
    connectors::secrets::testing::reset();
    connectors::secrets::use_session(std::make_shared<session::SessionState>(std::move(options)));
    connectors::Secret secret;
    secret.header_value = "v 1";
    secret.env = {{"KEY", "x"}};
    connectors::secrets::put("u-0123456789", secret);
    EXPECT_FALSE(fs::exists(home.home() / "connectors-secrets.json"));
    connectors::secrets::testing::reset();
}

TEST(SecretsKeyring, stores_the_compact_map_under_the_connectors_account) {
    HUB_NEED("dbus-run-session", "gnome-keyring-daemon", "secret-tool");
    hubtest::TempDir dir;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script =
        "export HOME='" + dir.path().string() + "' XDG_DATA_HOME='" + (dir / "data").string() +
        "' XDG_RUNTIME_DIR='" + (dir / "run").string() + "'; "
        "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >'" +
        (dir / "keyring.log").string() + "' 2>&1 & keyring=$!; " + kChildSwitch + "=1 '" + self +
        "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_SecretsKeyringChild.* >'" + (dir / "child.log").string() +
        "' 2>&1; echo $? >'" + (dir / "child.rc").string() +
        "'; secret-tool lookup service com.quenda.app account connectors >'" + (dir / "stored").string() +
        "'; kill $keyring";
    hubtest::write_file(dir / "desktop.sh", script + "\n");
    const std::string command = "dbus-run-session -- sh '" + (dir / "desktop.sh").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ASSERT_EQ(hubtest::read_file(dir / "child.rc"), "0\n") << hubtest::read_file(dir / "child.log");
    EXPECT_EQ(hubtest::read_file(dir / "stored"), R"({"u-0123456789":{"header_value":"v 1","env":{"KEY":"x"},"oauth":null}})");
}

}  // namespace
