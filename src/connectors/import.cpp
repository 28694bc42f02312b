// PENDING
#include "connectors/import.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

core::Json connectors_import_candidates() { return core::Json::array(); }
runtime::Task<core::Result<core::Json>> connectors_import(ConnectorsState&, core::Json) {
    co_return core::fail("connectors are not available in this build yet");
}

}  // namespace connectors
