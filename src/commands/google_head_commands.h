// Commands of the Google Slides head for the front end's deck preview: the
// deck's slides, a slide's picture, a cached picture by path, and whether
// Plotwright may reach a file yet.
#pragma once

#include "commands/command_table.h"
#include "gslides_head/head.h"

namespace commands {

// The Google heads as commands reach them: the chart windows and Google in
// the default grant mode (a missing grant is announced, not waited for).
core::Result<gslides_head::App> slides_head_of(const Call& call);

runtime::Task<Outcome> gslides_preview_deck(Call call);
// Raw PNG bytes.
runtime::Task<Outcome> gslides_slide_png(Call call);
// Raw bytes of a file in the thumbnail cache, nothing outside it.
Outcome gslides_cached_png(Call& call);
// true or false, never a rejection.
runtime::Task<Outcome> gslides_check_grant(Call call);

}  // namespace commands
