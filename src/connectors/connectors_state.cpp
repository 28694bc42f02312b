// PENDING
#include "connectors/connectors_state.h"

namespace connectors {

ConnectorsState::ConnectorsState(Services s) : services(std::move(s)) {}
ConnectorsState::~ConnectorsState() = default;

}  // namespace connectors
