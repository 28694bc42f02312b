// PENDING
#include "connectors/live.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

runtime::Task<core::Json> connectors_chat_tools(ConnectorsState&) { co_return core::Json::array(); }

}  // namespace connectors
