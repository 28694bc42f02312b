// Commands of the Templates view that show saved templates: the pictures of
// Google templates (raw PNG bytes), the themes of presentation templates,
// and new theme colours for a Google Slides template.
#pragma once

#include "commands/command_table.h"

namespace commands {

runtime::Task<Outcome> slide_template_thumbnail(Call call);
runtime::Task<Outcome> doc_template_thumbnail(Call call);

runtime::Task<Outcome> presentation_template_theme(Call call);
runtime::Task<Outcome> presentation_template_theme_colors(Call call);
runtime::Task<Outcome> presentation_template_theme_font(Call call);
runtime::Task<Outcome> presentation_template_theme_scheme(Call call);
runtime::Task<Outcome> presentation_template_set_theme_colors(Call call);

}  // namespace commands
