// PENDING
#include "connectors/settings_state.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

runtime::Task<core::Json> state_dto(ConnectorsState&, bool) { co_return core::Json::object(); }

}  // namespace connectors
