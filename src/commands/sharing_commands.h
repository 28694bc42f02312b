// Commands of project sharing: the front end's calls to the service through
// the Hub, a synchronisation on request, and the sharing state its screens
// show.
#pragma once

#include "commands/command_table.h"

namespace commands {

inline constexpr std::string_view kSharingName = "Sharing";

// {method, path, body?, viaAgent?}: the service's reply.
runtime::Task<Outcome> sharing_call(Call call);
// One synchronisation, then the sharing state.
runtime::Task<Outcome> sharing_refresh(Call call);
Outcome sharing_state(Call& call);

}  // namespace commands
