// Adapters and the doctor against the real Hub: real processes in an
// isolated home.
#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <thread>

// POSIX leaves this declaration to the program. The posix_spawn call below passes it on, so the
// adapter it starts sees the isolated home too.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hubtest::Child;
using hubtest::ChildStreams;

// The Hubs running with this home: their executable is quenda, they were
// started with --silent-boot and their environment names the home.
std::vector<pid_t> hubs_of(const fs::path& home) {
    std::vector<pid_t> found;
    // The home is told apart by the environment because Hubs of other homes may run at the same
    // time, the developer's own among them.
    const std::string marker = "PLOTWRIGHT_HOME=" + home.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // Entries of /proc that are not processes, such as "self" or "meminfo", do not start with
        // a digit and fail to parse.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
        const std::string cmdline = hubtest::read_file(entry.path() / "cmdline");
        const std::string env = hubtest::read_file(entry.path() / "environ");
        const std::string stat = hubtest::read_file(entry.path() / "stat");
        // The state letter stands two characters after the closing parenthesis of the command
        // name: in "42 (quenda) Z 1" the parenthesis is at 10 and the Z at 12. The last
        // parenthesis is taken because the name may contain some itself. For an empty stat, npos +
        // 2 wraps round to 1, and a size of 0 is not greater, so nothing is read out of range.
        const bool zombie = stat.size() > stat.rfind(')') + 2 && stat[stat.rfind(')') + 2] == 'Z';
        // An ended process stays in /proc until its parent reaps it. Counting it would keep
        // stop_hubs waiting for a Hub that is already gone.
        if (zombie || cmdline.find("--silent-boot") == std::string::npos) continue;
        // Entries in environ end with a zero byte. Searching with that byte keeps a home "/tmp/a"
        // from matching a Hub whose home is "/tmp/ab".
        if (std::string_view(env).find(marker + '\0') != std::string_view::npos) found.push_back(pid);
    }
    return found;
}

// Ends the Hubs our launches started (they are not our children) and waits
// until they are gone.
void stop_hubs(const fs::path& home) {
    // The Hubs cannot be awaited with waitpid, as they are no children of the test, so the loop
    // below scans /proc every 50 ms. After 10 s it gives up without failing the test.
    for (pid_t pid : hubs_of(home)) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!hubs_of(home).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
}

class HubProcessTest : public testing::Test {
protected:
    HubProcessTest() {
        // Settings from the shell that runs the tests would otherwise reach the adapters and
        // change how they start or launch.
        home.env().unset("PLOTWRIGHT_MCP_NO_AUTOLAUNCH").unset("PLOTWRIGHT_MCP_MODE").unset("PLOTWRIGHT_SILENT_BOOT");
    }
    // The body of a destructor runs before the members are destroyed, so the Hubs are stopped
    // while their home still exists.
    ~HubProcessTest() override { stop_hubs(home.home()); }

    // Inputs and outputs of the children lie beside the Hub's home, not in it, and so do not mix
    // with the files the Hub keeps there.
    fs::path file(const std::string& name) const { return home.home().parent_path() / name; }

    hubtest::IsolatedHome home;
};

TEST_F(HubProcessTest, two_adapters_needing_the_hub_at_once_launch_one_and_share_it) {
    Child first({HUB_LAUNCH_PROBE, QUENDA_BINARY}, ChildStreams{.out = file("first.out"), .err = file("first.err")});
    // Started before the first is waited for, so that both look for a Hub while none is running
    // yet.
    Child second({HUB_LAUNCH_PROBE, QUENDA_BINARY}, ChildStreams{.out = file("second.out"), .err = file("second.err")});
    ASSERT_EQ(first.wait(40s), 0) << hubtest::read_file(file("first.err"));
    ASSERT_EQ(second.wait(40s), 0) << hubtest::read_file(file("second.err"));
    const std::string port = hubtest::read_file(file("first.out"));
    EXPECT_FALSE(port.empty());
    EXPECT_EQ(hubtest::read_file(file("second.out")), port);
    // Equal to the byte: the probe prints the port with a newline, so the port file must end with
    // one as well.
    EXPECT_EQ(hubtest::read_file(home.home() / "mcp-port"), port);
    EXPECT_EQ(hubs_of(home.home()).size(), 1u);
    // A lock left behind could stand in the way of a later launch.
    EXPECT_FALSE(fs::exists(home.home() / "mcp-launch.lock"));

    // A later adapter finds the running Hub at once.
    Child third({HUB_LAUNCH_PROBE, QUENDA_BINARY}, ChildStreams{.out = file("third.out"), .err = file("third.err")});
    ASSERT_EQ(third.wait(10s), 0) << hubtest::read_file(file("third.err"));
    EXPECT_EQ(hubtest::read_file(file("third.out")), port);
    EXPECT_EQ(hubs_of(home.home()).size(), 1u);
}

TEST_F(HubProcessTest, the_adapter_ends_with_its_input_and_fails_on_broken_framing) {
    Child quiet({QUENDA_BINARY, "--mcp"}, ChildStreams{.out = file("quiet.out"), .err = file("quiet.err")});
    EXPECT_EQ(quiet.wait(10s), 0);
    EXPECT_EQ(hubtest::read_file(file("quiet.out")), "");

    // The first message is a plain line and is well formed; the header after it is not. The ping
    // must still be answered before the adapter gives up with exit code 1.
    hubtest::write_file(file("broken.in"), R"({"id":1,"method":"ping"})" "\nContent-Length: -1\r\n\r\n");
    Child broken({QUENDA_BINARY, "--mcp"}, ChildStreams{.in = file("broken.in"), .out = file("broken.out"), .err = file("broken.err")});
    EXPECT_EQ(broken.wait(10s), 1);
    EXPECT_EQ(hubtest::read_file(file("broken.out")), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_NE(hubtest::read_file(file("broken.err")).find("[mcp-adapter] fatal: invalid Content-Length: -1\n"),
              std::string::npos);
    EXPECT_TRUE(hubs_of(home.home()).empty()) << "the adapter launches nothing by itself";
}

TEST_F(HubProcessTest, the_adapter_answers_bytes_that_are_not_utf8_and_goes_on) {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it. The line
    // cannot be read as a message, so the error carries a null id, not 1. Unlike broken framing
    // this costs one line only: the ping after it is answered and the exit code is 0.
    hubtest::write_file(file("junk.in"), std::string("{\"id\":1,\"method\":\"\xc3\x28\"}\n") +
                                             R"({"id":2,"method":"ping"})" "\n");
    Child adapter({QUENDA_BINARY, "--mcp"}, ChildStreams{.in = file("junk.in"), .out = file("junk.out"), .err = file("junk.err")});
    EXPECT_EQ(adapter.wait(10s), 0) << hubtest::read_file(file("junk.err"));
    EXPECT_EQ(hubtest::read_file(file("junk.out")),
              "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST_F(HubProcessTest, an_adapter_whose_client_stopped_reading_ends_with_a_write_error) {
    hubtest::write_file(file("ping.in"), R"({"id":1,"method":"ping"})" "\n");
    int reply[2];
    // The pipe is made by hand because the reading end has to be closed before the spawn. A child
    // that inherited it would itself count as a reader, and its writes would succeed.
    ASSERT_EQ(::pipe(reply), 0);
    ::close(reply[0]);  // nobody reads the replies
    // The argument list takes pointers to writable characters, so the words are held in strings
    // that outlive the spawn.
    std::string binary = QUENDA_BINARY, flag = "--mcp";
    char* argv[] = {binary.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, file("ping.in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, reply[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, file("ping.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(reply[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. A normal
    // exit shows that the adapter got the write error instead and could report it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(hubtest::read_file(file("ping.err")).find("[mcp-adapter] fatal: stdout write error: "), std::string::npos);
}

}  // namespace
