// Work items run as coroutines of the calling task, a few at a time.
#pragma once

#include <cstddef>
#include <functional>

#include "runtime/forward.h"

namespace runtime {

// Runs work(0) ... work(count - 1), at most `limit` at once (a limit of 0
// counts as 1): a new item starts as soon as an earlier one ends. The items
// run on one strand of the caller's executor, never two at the same moment,
// so state they share needs no lock. Ends when every item has ended. An item that throws ends its
// worker (the others go on with the items left); the first exception is
// thrown again here once every worker has ended.
Task<void> for_each_limited(std::size_t count, std::size_t limit, std::function<Task<void>(std::size_t)> work);

}  // namespace runtime
