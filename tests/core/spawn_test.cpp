#include "core/spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(SpawnChild, the_child_gets_its_streams_and_none_of_our_other_descriptors) {
    // A descriptor of ours that is not closed on exec, as a listener's often is.
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, 77), 77);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);

    core::ChildLaunch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "echo \"$GREETING\"; test -e /proc/self/fd/77 && echo leaked || echo closed"};
    launch.environment = {"GREETING=hello"};
    launch.stdout_fd = pipe_ends[1];
    // The parent's copy closed so that the read sees the end once the child exits.
    auto pid = core::spawn_child(launch);
    ::close(pipe_ends[1]);
    ASSERT_TRUE(pid.ok()) << pid.error();
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::waitpid(*pid, nullptr, 0);
    EXPECT_EQ(out, "hello\nclosed\n");

    ::close(pipe_ends[0]);
    ::close(77);
    ::close(file);
}

}  // namespace
