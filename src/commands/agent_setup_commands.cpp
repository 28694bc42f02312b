#include "commands/agent_setup_commands.h"

#include "commands/report_commands.h"
#include "mcp/client_restart.h"
#include "mcp/connections.h"
#include "platform/shell.h"
#include "popup/app_state.h"

namespace commands {
namespace {

// The front end refreshes its list on this; a shell that cannot tell it is
// no reason to fail a change that was made.
void announce_change(const Call& call) {
    if (call.app.shell) call.app.shell->emit(mcp::connections::kChangedEvent, Json(nullptr));
}

}  // namespace

Outcome mcp_list_connections(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    // The seen-clients set stays locked for the whole listing, so a client
    // announcing itself meanwhile is neither lost nor pruned half-way.
    auto listed = state->mcp_clients_seen.with(
        [](popup::AppState::Labels& seen) { return mcp::connections::list_connections(seen); });
    if (!listed) return listed.take_error();
    Json list = Json::array();
    for (const auto& connection : *listed) list.push_back(mcp::connections::to_json(connection));
    return Answer(std::move(list));
}

Outcome mcp_connect(Call& call) {
    const auto result = TRY(mcp::connections::connect(call.args.text("providerId")));
    announce_change(call);
    return Answer(mcp::connections::to_json(result));
}

Outcome mcp_disconnect(Call& call) {
    const auto result = TRY(mcp::connections::disconnect(call.args.text("providerId")));
    announce_change(call);
    return Answer(mcp::connections::to_json(result));
}

Outcome mcp_restart_offer(Call& call) { return Answer(TRY(mcp::client_restart::restart_offer(call.args.text("providerId")))); }

Outcome mcp_restart_client(Call& call) {
    TRY(mcp::client_restart::restart_client(call.args.text("providerId")));
    return Answer{};
}

}  // namespace commands
