// One Hub per user, checked with real second processes; and relaunching,
// which replaces a real process.
#include "platform/single_instance.h"

#include "core/json.h"
#include "support/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// POSIX leaves it to the program to declare this variable. It is passed on to the helper as its
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Launch;
using Strings = std::vector<std::string>;

// The path of the helper program, set by the build. It is also the helper's first argument, so it
// shows up at the head of the argument lists compared below.
constexpr const char* kHelper = PLATFORM_TEST_HELPER;

// Starts the helper with `args` in `folder`; its environment is ours, so it
// sees the same isolated home.
pid_t spawn_helper(const Strings& args, const fs::path& folder) {
    Strings full{kHelper};
    full.insert(full.end(), args.begin(), args.end());
    // These pointers lead into the strings of full, so full must stay alive and unchanged until
    // posix_spawn() has returned. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : full) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child only; the test process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, kHelper, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "could not start " << kHelper;
    // Callers must check for -1 before they wait or send a signal, because waitpid() and kill()
    // take -1 to mean more than one process.
    return rc == 0 ? pid : -1;
}

// The helper's exit code; -1 when it had to be killed after `timeout`.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // With WNOHANG the call returns 0 while the helper is still running, so the loop can watch
        // the deadline as well.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A helper ended by a signal gives 128 plus the signal number, as a shell does: SIGKILL is
        // 9, so the result is 137.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Checked after waitpid(), so a helper that has just ended still gives its real code. One
        // that is killed here is also waited for, which keeps it from staying behind as a zombie.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Waits for the file to exist and says nothing about its contents. The tests use such a file as
// the helper's sign that it is ready.
bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Collects the launches a guard hands over, on the guard's thread.
class Launches {
public:
    // The handler holds a pointer to this object, so the object must outlive the guard. The tests
    // declare launches before the guard, which is therefore destroyed first.
    platform::SecondLaunchHandler handler() {
        return [this](Launch launch) {
            std::lock_guard lock(mutex_);
            launches_.push_back(std::move(launch));
            arrived_.notify_all();
        };
    }
    // Returns a copy of the earliest launch and leaves it in the list, or nothing on timeout. The
    // condition is tested before waiting, so a launch that came earlier is not missed.
    std::optional<Launch> first(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return !launches_.empty(); })) return std::nullopt;
        return launches_.front();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Launch> launches_;
};

class SingleInstanceTest : public testing::Test {
protected:
    // Makes the test process the first instance. On failure it records the error and returns null,
    // so callers assert on the result before they go on.
    std::unique_ptr<platform::SingleInstanceGuard> claim_first(Launches& launches) {
        auto claim = platform::claim_single_instance(Launch{{"quenda"}, "/"}, launches.handler());
        EXPECT_TRUE(claim.ok()) << claim.error();
        if (!claim.ok()) return nullptr;
        EXPECT_FALSE(claim->forwarded());
        return std::move(claim->guard);
    }

    // A helper launched from `folder` hands its arguments to the guard.
    void expect_forwarded_from_another_process(Launches& launches) {
        // The argument with a space and the empty one show that each argument arrives whole,
        // without being split, joined or dropped.
        const pid_t pid = spawn_helper({"forward", "--silent-boot", "two words", ""}, work.path());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit(pid), 0) << "the second launch must hand over and end";
        const auto got = launches.first();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->args, (Strings{kHelper, "forward", "--silent-boot", "two words", ""}));
        // The helper reports its folder with symbolic links resolved, so the expected path is
        // resolved too.
        EXPECT_EQ(fs::path(got->working_dir), fs::canonical(work.path()));
    }

    // Each test gets a new fixture and with it a new home, so a lock or socket from one test
    // cannot affect the next.
    hubtest::IsolatedHome home;
    hubtest::TempDir work;
};

TEST_F(SingleInstanceTest, a_second_launch_hands_its_arguments_and_folder_to_the_first) {
    Launches launches;
    auto guard = claim_first(launches);
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->socket_path(), home.home() / platform::kInstanceSocketFile);
    struct stat st{};
    ASSERT_EQ(::stat(home.home().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the product folder is private";
    expect_forwarded_from_another_process(launches);
}

// The roles are turned round: the helper is the first instance and writes the launch it receives
// to a file, while this process is the second.
TEST_F(SingleInstanceTest, a_launch_in_this_process_is_handed_to_a_first_instance_in_another) {
    const fs::path ready = work / "ready";
    const fs::path out = work / "launch.json";
    const pid_t first = spawn_helper({"serve", ready.string(), out.string()}, work.path());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_for_file(ready)) << "the first instance did not start";

    const Launch mine{{"quenda", "--mcp", std::string("caf\xc3\xa9")}, "/somewhere/else"};
    auto claim = platform::claim_single_instance(mine, [](Launch) { ADD_FAILURE() << "not the first"; });
    ASSERT_TRUE(claim.ok()) << claim.error();
    EXPECT_TRUE(claim->forwarded());
    // The file is read only after the helper has ended, when it is fully written.
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_EQ(*core::parse_json(hubtest::read_file(out)),
              (core::Json{{"args", mine.args}, {"cwd", mine.working_dir}}));
}

TEST_F(SingleInstanceTest, a_crashed_first_instance_leaves_a_socket_file_that_blocks_nobody) {
    const fs::path ready = work / "ready";
    const pid_t crashed = spawn_helper({"hold", ready.string()}, work.path());
    ASSERT_GT(crashed, 0);
    ASSERT_TRUE(wait_for_file(ready));
    ::kill(crashed, SIGKILL);
    // Waiting for the end matters: only once the process is dead has the system released its file
    // lock. SIGKILL cannot be caught, so nothing removed the socket file.
    EXPECT_EQ(wait_exit(crashed), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(home.home() / platform::kInstanceSocketFile)) << "the dead process left its socket";

    Launches launches;
    auto guard = claim_first(launches);
    ASSERT_TRUE(guard);
    expect_forwarded_from_another_process(launches);
}

TEST_F(SingleInstanceTest, leftovers_at_both_paths_are_taken_over_and_a_stopped_guard_cleans_up) {
    // bind() fails on a path that exists already, so the claim has to clear away even a plain file
    // to put its socket there.
    hubtest::write_file(home.home() / platform::kInstanceSocketFile, "not a socket");
    hubtest::write_file(home.home() / platform::kInstanceLockFile, "");
    Launches launches;
    {
        auto guard = claim_first(launches);
        ASSERT_TRUE(guard);
        EXPECT_TRUE(fs::is_socket(home.home() / platform::kInstanceSocketFile));
    }
    EXPECT_FALSE(fs::exists(home.home() / platform::kInstanceSocketFile));
    EXPECT_TRUE(fs::exists(home.home() / platform::kInstanceLockFile)) << "the lock file itself stays";
    // The first guard went out of scope at the end of the block, which removed its socket and
    // released the lock, so the same process can claim again.
    auto again = claim_first(launches);
    EXPECT_TRUE(again) << "the lock was released";
}

// Each folder adds 28 characters with its slash, so six add 168 and exceed the limit of a socket
// address wherever the home lies. The variable is set before the claim, and the helper inherits
// it, so both sides use the deep folder.
TEST_F(SingleInstanceTest, a_product_folder_too_deep_for_a_socket_address_still_works) {
    fs::path deep = home.home();
    for (int i = 0; i < 6; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
    fs::create_directories(deep);
    home.env().set("PLOTWRIGHT_HOME", deep.string());
    ASSERT_GT((deep / platform::kInstanceSocketFile).string().size(), 108u);

    Launches launches;
    auto guard = claim_first(launches);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(fs::is_socket(deep / platform::kInstanceSocketFile));
    expect_forwarded_from_another_process(launches);
}

TEST_F(SingleInstanceTest, a_holder_that_never_listens_makes_the_claim_fail_after_waiting) {
    const fs::path lock_file = home.home() / platform::kInstanceLockFile;
    // A flock() belongs to the open file, not to the process, so this lock blocks the claim
    // although both are made in the same process.
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // The claim can neither take the lock nor reach a listener, so it gives up after 100 ms. The
    // lock is released right after it, before an ASSERT could leave the test.
    auto claim = platform::claim_single_instance(Launch{{"quenda"}, "/"}, [](Launch) {}, 100ms);
    ::close(held);
    ASSERT_FALSE(claim.ok());
    EXPECT_EQ(claim.error(), "another instance holds " + lock_file.string() + " but does not answer on " +
                                 (home.home() / platform::kInstanceSocketFile).string());
}

// Both runs write a line to the state file with their number and arguments, so the file shows that
// the program ran twice with the same list, its own path included.
TEST(RelaunchTest, relaunching_starts_the_same_program_with_the_same_arguments) {
    hubtest::TempDir work;
    const fs::path state = work / "state";
    const pid_t pid = spawn_helper({"relaunch", state.string()}, work.path());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), 0);
    const std::string args = core::to_compact_json(core::Json(Strings{kHelper, "relaunch", state.string()}));
    EXPECT_EQ(hubtest::read_file(state), "run 1 " + args + "\nrun 2 " + args + "\n");
}

}  // namespace
