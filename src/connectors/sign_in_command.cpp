// PENDING
#include "connectors/live.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

runtime::Task<core::Result<core::Json>> connectors_sign_in(ConnectorsState&, std::string) {
    co_return core::fail("connectors are not available in this build yet");
}

}  // namespace connectors
