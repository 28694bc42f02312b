/*
 * Builds one JSON snapshot of the policy in force and of each connector with its preferences, live
 * status and tools. The policy and the connectors are settled first; then live_lock is held while
 * the secrets are read and the connector entries are built, so all entries describe the same live
 * state. Header values, environment values and tokens do not go into the result; they only decide
 * the has_secret and signed_in flags.
 */
#include "connectors/settings_state.h"

#include "connectors/connectors_state.h"
#include "connectors/json_fields.h"
#include "connectors/policy.h"
#include "connectors/resolve.h"
#include "connectors/secrets.h"
#include "core/json.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <algorithm>

namespace connectors {

namespace {

core::Json tools_dto(const Live& live, const Resolved& connector) {
    const auto held = live.tools.find(connector.id);
    // Null means no tool list is held for this connector, while an empty array means a list is
    // held and has no tools.
    if (held == live.tools.end()) return nullptr;
    core::Json list = core::Json::array();
    for (const auto& tool : held->second) {
        core::Json item = core::Json::object();
        item["name"] = tool.name;
        item["description"] = tool.description;
        item["read_only"] = tool.read_only;
        item["enabled"] = !connector.prefs.disables(tool.name);
        item["always_allow"] = connector.prefs.always_allows(tool.name);
        list.push_back(std::move(item));
    }
    return list;
}

// The order of the tests is the order of precedence. A refused connector that still has a client
// is "blocked", and one with both an error and a client is "error".
std::string_view status_of(const Live& live, const Resolved& connector, bool refused) {
    if (refused) return "blocked";
    if (!connector.prefs.enabled) return "off";
    if (live.needs_sign_in.contains(connector.id)) return "sign_in";
    if (live.errors.contains(connector.id)) return "error";
    if (live.clients.contains(connector.id)) return "connected";
    // Allowed and switched on, but with no sign-in request, error or client recorded.
    return "idle";
}

// One ConnectorDto, built under the live lock.
core::Json connector_dto(const Live& live, const Policy& in_force, const Resolved& connector, const Secret& secret) {
    // Worked out once and used for allowed, refusal and status, so the three cannot disagree.
    const std::optional<std::string> refused = refusal(in_force, connector);
    const auto error = live.errors.find(connector.id);

    core::Json dto = core::Json::object();
    dto["id"] = connector.id;
    dto["name"] = connector.name;
    dto["kind"] = kind_text(connector.kind);
    dto["url"] = core::json_or_null(connector.url);
    dto["command"] = core::json_or_null(connector.command);
    dto["args"] = connector.args;
    dto["env_keys"] = connector.env_keys;
    dto["auth"] = auth_text(connector.auth);
    dto["header_name"] = core::json_or_null(connector.header_name);
    dto["oauth_client_id"] = core::json_or_null(connector.oauth_client_id);
    // The header value may come from the policy or from the secrets map, and an empty one still
    // counts. Tokens are left out because signed_in reports them.
    dto["has_secret"] = connector.header_value.has_value() || secret.header_value.has_value() || !secret.env.empty();
    dto["signed_in"] = secret.oauth.has_value();
    dto["org"] = connector.org;
    dto["required"] = connector.required;
    dto["enabled"] = connector.prefs.enabled;
    dto["allowed"] = !refused.has_value();
    dto["refusal"] = core::json_or_null(refused);
    dto["imported_from"] = core::json_or_null(connector.imported_from);
    dto["status"] = status_of(live, connector, refused.has_value());
    // Given whatever the status is: a connector that is switched off can still carry its last
    // recorded error.
    dto["error"] = error == live.errors.end() ? core::Json(nullptr) : core::Json(error->second);
    dto["tools"] = tools_dto(live, connector);
    return dto;
}

}  // namespace

runtime::Task<core::Json> state_dto(ConnectorsState& state, bool refresh) {
    // Must finish before live_lock is taken below, since cached and keep lock it themselves and
    // keep takes store_lock ahead of it.
    const InForce current = co_await policy_and_connectors(state, refresh);
    const Policy& in_force = current.policy;
    const std::vector<Resolved>& resolved = current.connectors;

    core::Json connectors = core::Json::array();
    {
        auto live_guard = co_await state.live_lock.lock();
        // The secrets are read under the live lock (the secret map's lock
        // comes after it), on the blocking pool.
        std::vector<std::string> ids;
        // The ids follow the order of resolved, and the job adds one secret per id, so held[i]
        // belongs to resolved[i].
        for (const auto& connector : resolved) ids.push_back(connector.id);
        auto load = [ids = std::move(ids)] {
            std::vector<Secret> found;
            // An id without an entry gives an empty Secret, not a gap, which keeps the positions
            // aligned.
            for (const auto& id : ids) found.push_back(secrets::get(id));
            return found;
        };
        const std::vector<Secret> held = co_await runtime::run_blocking(std::move(load));
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            connectors.push_back(connector_dto(state.live, in_force, resolved[i], held[i]));
        }
    }

    // The policy's own connectors are not repeated here: they already appear in the merged list,
    // and the raw entries hold header values and client secrets.
    core::Json policy_dto = core::Json::object();
    policy_dto["managed"] = in_force.managed;
    policy_dto["allow_custom"] = in_force.allow_custom;
    policy_dto["allow_local"] = in_force.allow_local;
    policy_dto["allowlist"] = in_force.allowlist;

    core::Json dto = core::Json::object();
    dto["policy"] = std::move(policy_dto);
    dto["connectors"] = std::move(connectors);
    co_return dto;
}

}  // namespace connectors
