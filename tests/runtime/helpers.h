// Small tools shared by the run time's tests.
#pragma once

#include "support/stderr_capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace runtime_test {

using namespace std::chrono_literals;

// Long enough that only a broken run time misses it on a loaded machine.
inline constexpr auto kGenerous = 10s;

using hubtest::StderrCapture;

// Threads meet here; each waits until `count` have arrived or the time is up.
class Rendezvous {
public:
    explicit Rendezvous(std::size_t count) : count_(count) {}

    // False when the others did not all arrive within kGenerous.
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        all_here_.notify_all();
        return all_here_.wait_for(lock, kGenerous, [this] { return arrived_ >= count_; });
    }

private:
    const std::size_t count_;
    std::size_t arrived_ = 0;
    std::mutex mutex_;
    std::condition_variable all_here_;
};

// A one-time signal between plain threads, with a bounded wait.
class Signal {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGenerous, [this] { return raised_; });
    }
    bool raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Counts its own destruction: put one in a task's frame to see that the
// task was unwound or destroyed.
class DestroyCounter {
public:
    explicit DestroyCounter(std::atomic<int>& destroyed) : destroyed_(&destroyed) {}
    DestroyCounter(const DestroyCounter&) = delete;
    DestroyCounter& operator=(const DestroyCounter&) = delete;
    ~DestroyCounter() { destroyed_->fetch_add(1); }

private:
    std::atomic<int>* destroyed_;
};

}  // namespace runtime_test
