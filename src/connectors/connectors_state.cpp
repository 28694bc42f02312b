/*
 * Builds the connectors' shared state around the services handed in and reads time through their
 * replaceable clock.
 */
#include "connectors/connectors_state.h"

namespace connectors {

ConnectorsState::ConnectorsState(Services s) : services(std::move(s)) {}
ConnectorsState::~ConnectorsState() = default;

std::chrono::steady_clock::time_point ConnectorsState::now() const {
    return services.now ? services.now() : std::chrono::steady_clock::now();
}

}  // namespace connectors
