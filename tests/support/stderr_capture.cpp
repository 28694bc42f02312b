/*
 * Swaps the process's stderr descriptor for an already unlinked temporary file and restores it on
 * destruction. Working on the descriptor also catches output that bypasses stdio.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace hubtest {

StderrCapture::StderrCapture() {
    std::string name = (std::filesystem::temp_directory_path() / "hubtest-stderr-XXXXXX").string();
    file_fd_ = ::mkstemp(name.data());
    if (file_fd_ < 0) throw std::runtime_error("could not make a temporary file");
    ::unlink(name.c_str());
    // Text buffered earlier must reach the old stderr, not the capture.
    std::fflush(stderr);
    saved_fd_ = ::dup(STDERR_FILENO);
    ::dup2(file_fd_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    // Flushed while the file is still in place, so late output stays out of the restored stderr.
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    ::close(file_fd_);
}

std::string StderrCapture::text() const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone; stderr shares it, so a plain read with seeks would
        // move where the next write lands.
        const ssize_t n = ::pread(file_fd_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

bool StderrCapture::wait_for(std::string_view needle, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A zero limit returns false without looking.
    while (std::chrono::steady_clock::now() < deadline) {
        if (text().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace hubtest
