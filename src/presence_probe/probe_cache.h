// The reuse window of a presence probe: one probe at a time, its result kept
// for a short while.
//
// The status refresh asks for the bridge status every 2 s, and the front end
// may ask at the same moment; a probe walks folders and the process list, so
// its result is reused while it is younger than the window, and callers that
// arrive while a probe runs wait for that probe instead of starting their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace presence_probe {

using SteadyTime = std::chrono::steady_clock::time_point;

// How long a probe's result is reused.
inline constexpr std::chrono::milliseconds kReuseFor{2000};

template <typename T>
class ProbeCache {
public:
    using Clock = std::function<SteadyTime()>;

    // Tests hand in their own clock so that ages can be exact.
    explicit ProbeCache(Clock clock = &std::chrono::steady_clock::now, std::chrono::milliseconds reuse_for = kReuseFor)
        : clock_(std::move(clock)), reuse_for_(reuse_for) {}
    ProbeCache(const ProbeCache&) = delete;
    ProbeCache& operator=(const ProbeCache&) = delete;

    // The latest result when it is young enough, or the result of the probe
    // that is running, or else a new probe's. The lock is never held while
    // the probe runs.
    template <typename Probe>
    T get(Probe&& probe) {
        std::unique_lock lock(mutex_);
        // A round that ends after this caller arrived has looked at the
        // system no earlier than the caller asked, however long it took.
        const std::uint64_t arrived_during = rounds_;
        for (;;) {
            if (latest_ && (rounds_ != arrived_during || clock_() - latest_->first < reuse_for_)) {
                return latest_->second;
            }
            if (!probing_) break;
            ++waiting_;
            finished_.wait(lock);
            --waiting_;
        }
        probing_ = true;
        lock.unlock();
        std::optional<T> value;
        try {
            value.emplace(probe());
        } catch (...) {
            // Whoever waits probes in its turn.
            end_round(std::nullopt);
            throw;
        }
        end_round(value);
        return std::move(*value);
    }

    // Callers waiting for the probe in progress.
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    void end_round(const std::optional<T>& value) {
        std::lock_guard lock(mutex_);
        if (value) {
            latest_.emplace(clock_(), *value);
            ++rounds_;
        }
        probing_ = false;
        finished_.notify_all();
    }

    const Clock clock_;
    const std::chrono::milliseconds reuse_for_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<std::pair<SteadyTime, T>> latest_;
    std::uint64_t rounds_ = 0;
    std::size_t waiting_ = 0;
    bool probing_ = false;
};

}  // namespace presence_probe
