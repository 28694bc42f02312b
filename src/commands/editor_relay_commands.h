// The front end's side of the editor relay: taking an agent's request and
// answering it. Both return at once; the request's own task does the rest.
#pragma once

#include "commands/command_table.h"

namespace commands {

// {requestId}: the request is taken, so it is announced no more.
Outcome mcp_editor_ack(Call& call);
// {requestId, reply}: the editor's answer; a second one is dropped.
Outcome mcp_editor_reply(Call& call);

}  // namespace commands
