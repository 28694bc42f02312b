// Running-state probes and restarts against stand-in applications: copies
// of sleep(1) under an application's program name.
#include "core/json.h"
#include "mcp/client_restart.h"
#include "mcp/processes.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mcp::client_restart;
using core::Json;
using namespace std::chrono_literals;

// A program named `name` that sleeps; started as our child.
class StandIn {
public:
    // A real copy is made because a symbolic link would leave the kernel reporting /bin/sleep as
    // the running executable, and both the lookup by path and the cleanup compare that path with
    // program_.
    StandIn(const fs::path& folder, const std::string& name) : program_(folder / name) {
        fs::create_directories(folder);
        fs::copy_file("/bin/sleep", program_, fs::copy_options::overwrite_existing);
        // argv needs writable char pointers, so the strings are named locals that outlive the
        // spawn call. The restart test later expects exactly these two arguments, the full path
        // and 60.
        std::string arg0 = program_.string(), arg1 = "60";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv, environ);
    }
    ~StandIn() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The program restarted in our place is not our child.
        for (const auto& process : mcp::processes::running_processes()) {
            // Comparing the full path inside the temporary folder, not the bare name, spares a
            // real application that happens to share the name.
            if (process.exe == program_) ::kill(process.pid, SIGKILL);
        }
    }
    pid_t pid() const { return pid_; }
    const fs::path& program() const { return program_; }

private:
    fs::path program_;
    pid_t pid_ = 0;
};

// Both ids are known but have no application behind them, so the offer carries an empty appName.
// The errors differ: a known client is called by its display name, an unknown id is echoed back.
TEST(ClientRestart, command_line_clients_are_never_offered_a_restart) {
    for (const char* id : {"claude-code", "opencode"}) {
        EXPECT_EQ(restart_offer(id).value(), Json({{"running", false}, {"relaunchable", false}, {"appName", ""}}));
    }
    EXPECT_EQ(restart_client("claude-code").error(), "Claude Code is not open.");
    EXPECT_EQ(restart_offer("nope").error(), "Unknown MCP provider: nope");
}

TEST(ClientRestart, offers_the_first_application_name_that_runs) {
    hubtest::TempDir dir;
    EXPECT_EQ(restart_offer("codex").value(), Json({{"running", false}, {"relaunchable", true}, {"appName", "ChatGPT"}}));
    EXPECT_EQ(restart_client("codex").error(), "ChatGPT/Codex is not open.");
    // The process is called chatgpt-classic while the lookup asks for "ChatGPT Classic", so case
    // and the space have to be bridged.
    StandIn classic(dir / "bin", "chatgpt-classic");
    EXPECT_TRUE(app_is_running("ChatGPT Classic"));
    EXPECT_EQ(restart_offer("codex").value(),
              Json({{"running", true}, {"relaunchable", true}, {"appName", "ChatGPT Classic"}}));
}

TEST(ClientRestart, restarting_quits_the_application_and_starts_its_program_again) {
    hubtest::TempDir dir;
    const std::string name = "hubtest-app-" + std::to_string(::getpid());
    StandIn app(dir / "bin", name);
    ASSERT_TRUE(app_is_running(name));
    // The prefix hubtest-app- has 12 bytes, so three digits of the pid survive: pid 48213 gives
    // hubtest-app-482.
    EXPECT_TRUE(process_is_running(name.substr(0, 15)));  // the kernel keeps 15 bytes of a name

    ASSERT_TRUE(restart_application(name).ok());
    int status = 0;
    // WNOHANG makes this a check on timing too: had the old process still been alive when
    // restart_application returned, waitpid would give 0 instead of its pid.
    ASSERT_EQ(::waitpid(app.pid(), &status, WNOHANG), app.pid()) << "the old one was asked to quit";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // The new one runs the same program with the same arguments.
    std::optional<mcp::processes::ProcessInfo> again;
    for (const auto& process : mcp::processes::running_processes()) {
        if (process.exe == app.program()) again = process;
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->arguments, (std::vector<std::string>{app.program().string(), "60"}));
    EXPECT_FALSE(process_is_running("hubtest-none"));
}

}  // namespace
