// The organisation's connector policy: fetched from the service, kept for
// 60 s, saved into "connectors.json" on every successful fetch, and handed to
// every caller in all circumstances (the fetched or cached policy, else the
// saved copy, else the open default).
#pragma once

#include "connectors/resolve.h"
#include "connectors/store.h"
#include "runtime/forward.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace connectors {

struct ConnectorsState;

inline constexpr std::string_view kPolicyPath = "/api/hub/connectors";
inline constexpr std::chrono::seconds kPolicyLifetime{60};

// The service's form (organisation secrets included). Nothing when a
// required member is missing, a member has the wrong type or is given twice.
std::optional<Policy> parse_policy(const core::Json& json);
std::optional<Policy> parse_policy_text(std::string_view text);

// Everything allowed, no organisation connectors.
Policy open_policy();

// Never fails. `refresh` bypasses the 60 s cache.
runtime::Task<Policy> policy(ConnectorsState& state, bool refresh);
// The service's answer, or nothing (nobody signed in, no answer, not 2xx,
// not a valid policy).
runtime::Task<std::optional<Policy>> fetch_policy(ConnectorsState& state);

// The policy in force and every connector resolved with it (resolve_all),
// the store read on the blocking pool.
struct InForce {
    Policy policy;
    std::vector<Resolved> connectors;
};
runtime::Task<InForce> policy_and_connectors(ConnectorsState& state, bool refresh);

}  // namespace connectors
