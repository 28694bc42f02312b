// Things put in the place of one of the Hub's own files that do not read as
// that file, for the tests that show each store refuses them at once, names
// them, and works again once they are gone; and a guard that turns a read
// that hangs into a failing test program instead of a stuck one.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace hubtest {

struct UnreadableShape {
    const char* name;
    // Puts the shape at the path, its parent folder existing.
    void (*make)(const std::filesystem::path& path);
};

// Larger than any limit a store of the Hub reads up to; the file is sparse,
// so it costs no disk.
inline constexpr std::uint64_t kHugeFileBytes = std::uint64_t{4} * 1024 * 1024 * 1024 + 1;

inline const UnreadableShape kUnreadableShapes[] = {
    {"FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }},
    {"link to /dev/zero", [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directories(path / "inner"); }},
    {"file too large",
     [](const std::filesystem::path& path) {
         { std::ofstream made(path); }
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kHugeFileBytes)), 0) << path;
     }},
};

// Removes the shape, whatever it is.
inline void remove_shape(const std::filesystem::path& path) { std::filesystem::remove_all(path); }

// Ends the test program with a message when it is not destroyed within the
// limit: a read that blocks shows as a failure, not as a hang. The message
// goes to standard error as it was when the guard was made, so a test that
// captures standard error meanwhile (StderrCapture) does not swallow it.
class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit, std::string what = "the test")
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  char message[512];
                  const int length = std::snprintf(message, sizeof message, "%s hung for %lld s\n", what.c_str(),
                                                   static_cast<long long>(limit.count()));
                  if (length > 0) {
                      const auto size = std::min(static_cast<std::size_t>(length), sizeof message - 1);
                      [[maybe_unused]] const auto written = ::write(report_fd_ >= 0 ? report_fd_ : 2, message, size);
                  }
                  std::_Exit(3);
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
        if (report_fd_ >= 0) ::close(report_fd_);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    int report_fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    std::thread thread_;
};

}  // namespace hubtest
