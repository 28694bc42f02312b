// The synchronisation's shared state inside a Sharing: its one lock and the
// run that callers arriving now will share. Used by sync.cpp, made by
// sharing.cpp.
#pragma once

#include "runtime/mutex.h"
#include "sharing/sharing.h"

#include <memory>
#include <mutex>

namespace sharing {

// The callers that share one run, and that run's outcome once it has ended.
struct SyncBatch {
    bool done = false;
    bool outcome = false;
};

struct Sharing::SyncState {
    // Held by a running synchronisation from before its session check until
    // its outcome has been reported; waiters queue in arrival order.
    runtime::AsyncMutex lock;
    std::mutex batch_mutex;
    // The batch that callers arriving now join: it has not started yet. A
    // run takes it out of here when it starts, so later callers make a new one.
    std::shared_ptr<SyncBatch> next;
};

}  // namespace sharing
