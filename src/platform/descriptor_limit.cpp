/*
 * Lifts the process's soft RLIMIT_NOFILE to its hard limit and returns the value now in force.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace platform {

core::Result<std::uint64_t> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return core::fail("could not read the open-file limit: {}", std::strerror(errno));
    }
    // Already at the ceiling, so a repeated call succeeds without touching the limit.
    if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
    // Kept for the error text, because the next line overwrites rlim_cur.
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return core::fail("could not raise the open-file limit from {} to {}: {}", soft, limit.rlim_max,
                          std::strerror(errno));
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace platform
