// PENDING
#include "connectors/editing.h"

#include "core/json.h"
#include "runtime/runtime.h"

namespace connectors {

namespace {
constexpr const char* kPending = "connectors are not available in this build yet";
}

runtime::Task<core::Result<core::Json>> connectors_save(ConnectorsState&, core::Json) { co_return core::fail(kPending); }
runtime::Task<core::Result<core::Json>> connectors_remove(ConnectorsState&, std::string) { co_return core::fail(kPending); }
runtime::Task<core::Result<core::Json>> connectors_set_enabled(ConnectorsState&, std::string, bool) {
    co_return core::fail(kPending);
}
runtime::Task<core::Result<core::Json>> connectors_set_tool(ConnectorsState&, std::string, std::string,
                                                            std::optional<bool>, std::optional<bool>) {
    co_return core::fail(kPending);
}
runtime::Task<core::Result<core::Json>> connectors_sign_out(ConnectorsState&, std::string) { co_return core::fail(kPending); }

}  // namespace connectors
