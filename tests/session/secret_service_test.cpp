// The Secret Service credential store: quick to give up where there is no
// keyring, and a working store against a real one (GNOME Keyring on a
// private session bus).
#include "platform/credential_store.h"

#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

// Runs the Secret Service store against a missing bus, a silent one, a dead address, and a private
// bus without and with a keyring. Each test points DBUS_SESSION_BUS_ADDRESS at its bus, or unsets
// it, before it probes the store. The failure tests then check the error text and, through
// within(), the time taken. PrivateDesktop starts the daemons and signals them in its destructor;
// desktop_with_keyring() shares one instance across repeated runs.
constexpr const char* kService = "com.quenda.app.test";

// Runs `what` and fails the test when it takes longer than `limit`.
template <typename F>
auto within(std::chrono::milliseconds limit, F what) {
    const auto started = std::chrono::steady_clock::now();
    auto result = what();
    // Checked once what() has returned, so a slow call is reported, not interrupted. EXPECT rather
    // than ASSERT, because a fatal assertion needs a void function and the caller still wants the
    // result.
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    return result;
}

TEST(SecretService, gives_up_at_once_without_a_session_bus) {
    hubtest::TempDir runtime_dir;
    hubtest::ScopedEnv env;
    // Without an address GLib would try the bus socket in XDG_RUNTIME_DIR, then start a bus
    // through the X display. A fresh folder and no DISPLAY close both ways.
    env.unset("DBUS_SESSION_BUS_ADDRESS").set("XDG_RUNTIME_DIR", runtime_dir.path().string()).unset("DISPLAY");
    auto store = platform::make_secret_service_store();

    const auto probed = within(500ms, [&] { return store->probe(); });
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    EXPECT_EQ(within(500ms, [&] { return store->read(kService, "a"); }).error(), probed.error());
    EXPECT_EQ(within(500ms, [&] { return store->write(kService, "a", "secret"); }).error(), probed.error());
    EXPECT_EQ(within(500ms, [&] { return store->remove(kService, "a"); }).error(), probed.error());
}

TEST(SecretService, gives_up_on_a_bus_that_does_not_answer) {
    // A socket that takes connections and never says a word.
    hubtest::TempDir dir;
    const std::string path = (dir / "silent-bus").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes connections into the backlog without accept(), so the client connects
    // and then waits for a reply that does not come.
    ASSERT_EQ(::listen(listener, 8), 0);
    hubtest::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

    // Both limits are cut to 300 ms, so a probe that gives up on time stays well inside the 3 s
    // allowed below.
    auto store = platform::make_secret_service_store({.probe_timeout = 300ms, .operation_timeout = 300ms});
    const auto probed = within(3s, [&] { return store->probe(); });
    ::close(listener);
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(), StartsWith("could not connect to the session bus: "));
}

TEST(SecretService, a_dead_bus_address_fails_cleanly) {
    hubtest::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto store = platform::make_secret_service_store();
    const auto probed = within(2s, [&] { return store->probe(); });
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(), StartsWith("could not connect to the session bus: "));
}

// A private session bus and, on demand, GNOME Keyring on it with a fresh
// login keyring unlocked by a throw-away password.
class PrivateDesktop {
public:
    PrivateDesktop() {
        // The unix:dir= form lets the daemon pick a socket name inside the temporary folder, and
        // the own rule lets the keyring claim its bus name.
        hubtest::write_file(dir_ / "bus.conf",
                            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                "<allow own=\"*\"/></policy></busconfig>\n");
        // With --fork the command returns once the daemon runs in the background, so pclose() does
        // not block on it. The address is printed before the pid, and the two reads below rely on
        // that order.
        const std::string command = "dbus-daemon --config-file=" + (dir_ / "bus.conf").string() +
                                    " --print-address=1 --print-pid=1 --fork";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return;
        char line[512];
        if (std::fgets(line, sizeof(line), out)) address_ = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof(line), out)) bus_pid_ = std::atoi(line);
        ::pclose(out);
    }
    ~PrivateDesktop() {
        // The pid must be positive: kill() takes 0 as the caller's own process group and -1 as
        // every process it may signal. -1 is the start value, and atoi() gives 0 for a line
        // without a number.
        if (keyring_pid_ > 0) ::kill(keyring_pid_, SIGTERM);
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }

    const std::string& address() const { return address_; }

    // Starts the keyring and waits until it answers for the Secret Service.
    bool start_keyring(platform::CredentialStore& store) {
        const auto run = dir_ / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        // The password goes to --unlock on standard input, without a newline. $! is the pid of
        // env, which becomes the daemon by exec, and --foreground keeps it in that process, so the
        // destructor signals the right one. The daemon's output goes to a log, which leaves the
        // pipe to the echoed pid.
        const std::string command =
            "printf pw | env DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" + dir_.path().string() +
            "' XDG_DATA_HOME='" + (dir_ / "data").string() + "' XDG_RUNTIME_DIR='" + run.string() +
            "' gnome-keyring-daemon --foreground --unlock --components=secrets >'" + (dir_ / "keyring.log").string() +
            "' 2>&1 & echo $!";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return false;
        char line[64];
        if (std::fgets(line, sizeof(line), out)) keyring_pid_ = std::atoi(line);
        ::pclose(out);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!store.probe() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        // Asks once more, so an answer that arrives as the deadline passes still counts.
        return static_cast<bool>(store.probe());
    }

private:
    hubtest::TempDir dir_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t keyring_pid_ = -1;
};

TEST(SecretService, a_bus_without_a_keyring_is_no_store) {
    HUB_NEED("dbus-daemon");
    PrivateDesktop desktop;
    ASSERT_FALSE(desktop.address().empty()) << "dbus-daemon did not start";
    hubtest::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    auto store = platform::make_secret_service_store();
    // The connection itself works here, so the error must tell a missing keyring from a missing
    // bus.
    const auto probed = within(3s, [&] { return store->probe(); });
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), "no Secret Service answers on the session bus");
    EXPECT_EQ(within(3s, [&] { return store->read(kService, "a"); }).error(), probed.error());
}

// libsecret keeps GLib's one session-bus connection for the life of the
// process, so every run of this test in a process uses the same desktop.
PrivateDesktop& desktop_with_keyring(platform::CredentialStore& store) {
    static PrivateDesktop desktop;
    // Runs once per process, with the first caller's store; later calls reuse the outcome, failed
    // or not.
    static const bool started = [&] {
        hubtest::ScopedEnv env;
        env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
        return !desktop.address().empty() && desktop.start_keyring(store);
    }();
    EXPECT_TRUE(started) << "no keyring on a private bus";
    return desktop;
}

TEST(SecretService, keeps_secrets_in_the_desktop_keyring) {
    HUB_NEED("dbus-daemon", "gnome-keyring-daemon");
    auto store = platform::make_secret_service_store();
    const auto& desktop = desktop_with_keyring(*store);
    hubtest::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    ASSERT_TRUE(store->probe());

    (void)store->remove(kService, "hub-session");
    (void)store->remove(kService, "connectors");
    // A failed read falls back to "unreadable" while a missing item is nullopt, so the two cannot
    // be confused. The removals above matter on a repeated run, since this test leaves
    // "connectors" stored.
    EXPECT_EQ(store->read(kService, "hub-session").value_or("unreadable"), std::nullopt);
    ASSERT_TRUE(store->write(kService, "hub-session", R"({"token":"t-1"})"));
    ASSERT_TRUE(store->write(kService, "connectors", "other secret"));
    ASSERT_TRUE(store->write(kService, "hub-session", R"({"token":"t-2"})"));
    EXPECT_EQ(store->read(kService, "hub-session").value_or("unreadable"), R"({"token":"t-2"})");
    EXPECT_EQ(store->read(kService, "connectors").value_or("unreadable"), "other secret");
    EXPECT_EQ(store->read("another.app", "hub-session").value_or("unreadable"), std::nullopt);

    // remove() tells whether there was an item. Each fallback is the opposite of the expected
    // value, so an error fails the check as well.
    EXPECT_EQ(store->remove(kService, "hub-session").value_or(false), true);
    EXPECT_EQ(store->remove(kService, "hub-session").value_or(true), false);
    EXPECT_EQ(store->read(kService, "hub-session").value_or("unreadable"), std::nullopt);
    EXPECT_EQ(store->read(kService, "connectors").value_or("unreadable"), "other secret");
}

}  // namespace
