// The front end's slide decks: the deck JSON of a presentation in Recent
// files or of a stored PowerPoint template (slide_render).
#pragma once

#include "commands/command_table.h"

namespace commands {

runtime::Task<Outcome> presentation_deck(Call call);
// Not available until the template store installs its look-up.
runtime::Task<Outcome> template_deck(Call call);

}  // namespace commands
