// The one waiting mechanism under Oneshot, Channel and AsyncMutex: a task
// parked until some thread wakes it. Only their templates use it directly.
//
// A waker and a cancellation may race for the same parked task; exactly one
// of them wins. wake() tells the waker whether it won, so a primitive that
// hands something over (a free lock, a signal that an item arrived) can pass
// it to the next waiter instead of losing it.
#pragma once

#include "runtime/forward.h"

#include <deque>
#include <memory>

namespace runtime::detail {

class Suspension;

// A primitive that keeps parked tasks in a queue of its own. When a parked
// task is cancelled it is dropped from that queue at once, so repeated
// time-outs never pile up dead waiters.
class WaitQueue {
public:
    virtual void forget(const Suspension& waiter) noexcept = 0;

protected:
    ~WaitQueue() = default;
};

// A parking place for one task. It may be put in a queue (and woken) before
// the task actually suspends; the wake-up is then kept for it.
std::shared_ptr<Suspension> make_suspension(std::weak_ptr<WaitQueue> queue = {});

// Resumes the parked task on its own executor. False when the task no longer
// waits for this wake-up: it was cancelled, already woken, or the run time
// shut down.
bool wake(Suspension& waiter);

// Suspends the calling task until `waiter` is woken. When the task is
// cancelled first, its queue forgets it and this throws
// boost::system::system_error(operation_aborted).
Task<void> wait_until_woken(std::shared_ptr<Suspension> waiter);

// Parked tasks in arrival order, kept by a primitive under its own lock.
using WaiterQueue = std::deque<std::shared_ptr<Suspension>>;

// Wakes the longest-waiting task that still waits; false when none did.
bool wake_first(WaiterQueue& queue);
void wake_all(WaiterQueue& queue);
void forget_in(WaiterQueue& queue, const Suspension& waiter) noexcept;

}  // namespace runtime::detail
