// Standard error redirected into a temporary file for the life of the
// object, so a test can read (or wait for) lines written by any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace hubtest {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;
    // Polls until the captured text contains `needle`; false after `limit`.
    bool wait_for(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
};

}  // namespace hubtest
