// Commands of the agent set-up: the AI clients' MCP entries and restarting
// a client so it reads them again.
#pragma once

#include "commands/command_table.h"

namespace commands {

Outcome mcp_list_connections(Call& call);
Outcome mcp_connect(Call& call);
Outcome mcp_disconnect(Call& call);
Outcome mcp_restart_offer(Call& call);
Outcome mcp_restart_client(Call& call);

}  // namespace commands
