// PENDING: the run's nine steps. Until they land a run fails.
#include "sharing/sync.h"

#include "core/json.h"

#include "core/result.h"
#include "runtime/runtime.h"

namespace sharing {

runtime::Task<core::Status> run(std::shared_ptr<Sharing>) { co_return core::fail("PENDING"); }

}  // namespace sharing
