// Commands of the user's chart defaults: the list and its changes, each
// answering the new list (or the refusal's message).
#pragma once

#include "commands/command_table.h"

namespace commands {

Outcome chart_templates_list(Call& call);
// {id?, name, style, thumbnail?}
Outcome chart_templates_save(Call& call);
// {id}
Outcome chart_templates_remove(Call& call);
// {ids}
Outcome chart_templates_reorder(Call& call);
// {id}
Outcome chart_templates_duplicate(Call& call);
// {style, thumbnail?}
Outcome chart_templates_ensure_first(Call& call);

}  // namespace commands
