// The connectors settings page's and the chat's commands. Every settings
// command answers the whole settings state; the chat's list never fails.
#pragma once

#include "commands/command_table.h"

namespace commands {

// {refresh?}
runtime::Task<Outcome> connectors_state(Call call);
// {input}
runtime::Task<Outcome> connectors_save(Call call);
// {id}
runtime::Task<Outcome> connectors_remove(Call call);
// {id, enabled}
runtime::Task<Outcome> connectors_set_enabled(Call call);
// {id, tool, enabled?, alwaysAllow?}
runtime::Task<Outcome> connectors_set_tool(Call call);
// {id}
runtime::Task<Outcome> connectors_sign_out(Call call);
// {}
Outcome connectors_import_candidates(Call& call);
// {picks}
runtime::Task<Outcome> connectors_import(Call call);
// {}
runtime::Task<Outcome> connectors_chat_tools(Call call);
// {id, tool, arguments}
runtime::Task<Outcome> connectors_call(Call call);
// {id}
runtime::Task<Outcome> connectors_test(Call call);
// {id}
runtime::Task<Outcome> connectors_sign_in(Call call);

}  // namespace commands
