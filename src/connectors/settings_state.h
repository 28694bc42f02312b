// The picture of all connectors that the connectors settings page draws:
// the policy in force and every connector with its settings, status, secret
// marks and cached tools. Building it never connects to a connector.
#pragma once

#include "core/json_fwd.h"
#include "runtime/forward.h"

namespace connectors {

struct ConnectorsState;

// The StateDto: {"policy", "connectors"}.
runtime::Task<core::Json> state_dto(ConnectorsState& state, bool refresh);

}  // namespace connectors
