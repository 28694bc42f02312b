// The system opener, with a stand-in for xdg-open that reports what it got.
#include "platform/browser_opener.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stand-in opener: writes how many arguments it got, the first one, and the
// descriptors it holds, into the file named by OPENER_REPORT.
class SystemOpener : public testing::Test {
protected:
    SystemOpener() {
        program_ = dir_ / "fake-xdg-open";
        hubtest::write_file(program_,
                            "#!/bin/sh\n"
                            "{ printf '%s\\n' \"$#\" \"$1\"; ls /proc/$$/fd | tr '\\n' ' '; } > \"$OPENER_REPORT.tmp\"\n"
                            "mv \"$OPENER_REPORT.tmp\" \"$OPENER_REPORT\"\n");
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        env_.set("OPENER_REPORT", report_.string());
    }

    // The report's lines, once the stand-in has written it.
    std::vector<std::string> report() const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!std::filesystem::exists(report_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        std::vector<std::string> lines;
        std::istringstream in(hubtest::read_file(report_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    hubtest::TempDir dir_;
    hubtest::ScopedEnv env_;
    std::filesystem::path program_;
    std::filesystem::path report_ = dir_ / "report";
};

TEST_F(SystemOpener, hands_over_the_address_as_one_argument_without_a_shell) {
    const std::string address = "https://example.com/?a=1&b=$(touch pwned);`id` x|y\"'";
    auto opener = platform::make_system_browser_opener(program_.string());
    ASSERT_TRUE(opener->open(address));

    const auto lines = report();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(SystemOpener, keeps_our_descriptors_to_itself) {
    // A descriptor without close-on-exec, as a library might leave one: the
    // browser must not inherit it (a listener's port would stay taken).
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 50);
    ASSERT_GE(leaked, 50);
    auto opener = platform::make_system_browser_opener(program_.string());
    const auto opened = opener->open("https://example.com/");
    ::close(leaked);
    ASSERT_TRUE(opened);

    const auto lines = report();
    ASSERT_EQ(lines.size(), 3u);
    const std::string descriptors = " " + lines[2];
    EXPECT_EQ(descriptors.find(" " + std::to_string(leaked) + " "), std::string::npos) << descriptors;
}

TEST_F(SystemOpener, reports_an_opener_that_cannot_be_started) {
    auto opener = platform::make_system_browser_opener((dir_ / "no-such-opener").string());
    const auto opened = opener->open("https://example.com/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "failed to open browser: No such file or directory");
}

}  // namespace
