// PENDING
#include "connectors/live.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

runtime::Task<core::Result<core::Json>> connectors_call(ConnectorsState&, std::string, std::string, core::Json) {
    co_return core::fail("connectors are not available in this build yet");
}
runtime::Task<core::Result<core::Json>> connectors_test(ConnectorsState&, std::string) {
    co_return core::fail("connectors are not available in this build yet");
}

}  // namespace connectors
