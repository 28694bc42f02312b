// The calling thread's CPU clock, for benchmarks that time two drawings in
// alternation on one thread: a loaded machine does not charge one side for
// the other's waits.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace bench {

struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadClock, duration>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec));
  }
};

}  // namespace bench
