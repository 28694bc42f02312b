// Commands of project sharing: the front end's calls to the service through
// the Hub, a synchronisation on request, and the sharing state its screens
// show.
#pragma once

#include <memory>

#include "commands/command_table.h"

namespace sharing {
class Sharing;
}

namespace commands {

inline constexpr std::string_view kSharingName = "Sharing";

// The sharing state's handle, shared, for work that outlives the call.
core::Result<std::shared_ptr<sharing::Sharing>> sharing_handle(const Call& call);
// The call's optional "viaAgent" flag: the service hears the call is an
// agent's.
bool via_agent_flag(const Call& call);

// {method, path, body?, viaAgent?}: the service's reply.
runtime::Task<Outcome> sharing_call(Call call);
// One synchronisation, then the sharing state.
runtime::Task<Outcome> sharing_refresh(Call call);
Outcome sharing_state(Call& call);

}  // namespace commands
