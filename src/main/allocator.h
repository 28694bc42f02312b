// The desktop Hub's memory allocator settings.
//
// The Hub runs for days and reads large replies (a deck of a few hundred
// slides is megabytes of JSON, parsed into millions of small blocks). With
// glibc's defaults, the blocks each worker thread keeps cached for reuse sit
// scattered over pages that would otherwise go back to the system, so the
// resident size creeps after every large reply, and a worker thread's own
// arena never hands its unused end back. The Hub therefore runs with one
// arena and without the per-thread caches. glibc reads the cache setting only
// when a program starts, so a Hub started without it starts itself again,
// once, with it; the environment is then put back as it was, so programs the
// Hub starts keep the allocator's defaults.
#pragma once

#include "main/modes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hub {

// glibc's tunables variable, and the setting that turns the caches off.
inline constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
inline constexpr std::string_view kNoThreadCaches = "glibc.malloc.tcache_count=0";
// Set only between the two starts: what the tunables variable held before
// ("unset", or "set:" and its value).
inline constexpr std::string_view kCallerTunablesVariable = "PLOTWRIGHT_CALLER_TUNABLES";

// What start-up does about the allocator, from the two variables' values.
struct AllocatorStart {
    // Start again with `changes` applied (the first start), or run now after
    // applying them (the second start, or when the caller chose a setting).
    bool restart = false;
    // Variables to set (a value) or to remove (none), in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
};

AllocatorStart plan_allocator_start(const std::optional<std::string>& tunables,
                                    const std::optional<std::string>& caller_tunables);

// Applies the plan to this process: sets the arena limits and, on the first
// start, replaces the process image by the same program with `args` (the
// program name first). Call first thing in main, before any thread exists. When the
// program cannot be started again, the environment is put back and the Hub
// runs with the caches on.
void settle_the_allocator(const Arguments& args);

}  // namespace hub
