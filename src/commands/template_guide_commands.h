// Commands of template guides: the templates with their guides, reading and
// writing one guide, the guide behind a file made from a template, a
// template's editions, and the slide maps and slide pictures the guide
// views show.
#pragma once

#include "commands/command_table.h"

namespace commands {

// Every template's description, with what its cached guide says.
Outcome template_guides_list(Call& call);
// {template, fresh?}: {"guide", "template"}.
runtime::Task<Outcome> template_guide_get(Call call);
// {template, guide, version, viaAgent?}: the stored guide.
runtime::Task<Outcome> template_guide_save(Call call);
// {reference}: null, or the template, its guide and the copy's record.
runtime::Task<Outcome> template_guide_for_file(Call call);
// {template}: {"editions", "template"}.
runtime::Task<Outcome> template_editions(Call call);
// {template}: the template's slide map.
runtime::Task<Outcome> template_guide_slides(Call call);
// {template, key}: raw PNG bytes.
runtime::Task<Outcome> template_guide_thumbnail(Call call);
// {reference}: the deck's slide map.
runtime::Task<Outcome> deck_slide_map(Call call);

}  // namespace commands
