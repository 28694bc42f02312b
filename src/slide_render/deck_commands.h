// The front end's deck commands: a deck's JSON (Deck::to_json) for a
// presentation in Recent files or a stored PowerPoint template. Loading runs
// on the run time's blocking pool, never on the thread that serves commands.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <functional>
#include <string>
#include <string_view>

namespace pptx_preview {
struct Services;
}

namespace slide_render {

inline constexpr std::string_view kStoppedText = "the slide renderer stopped: {}";

// load() and Deck::to_json() of the bytes as one job on the blocking pool.
// The load's message is passed on; a job that throws, or a wait that is
// cancelled, gives "the slide renderer stopped: {}" with the run time's text.
runtime::Task<core::Result<core::Json>> load_json(std::string bytes);

// The deck of a Recent-files entry ("pptx-file:" and its id, or the bare
// id), which must be a .pptx: "That file is not in Recent files." when it is
// not, "Could not read {path}: {reason}" when its file cannot be read.
runtime::Task<core::Result<core::Json>> presentation_deck(pptx_preview::Services& services, std::string preview_ref);

// The bytes of the stored PowerPoint template with this id, or the template
// store's message (such as "That template is no longer saved."). Blocking:
// it is called on the blocking pool.
using TemplateLookup = std::function<core::Result<std::string>(const std::string& id)>;

// The template store installs its look-up once at start-up; until then there
// is none and the command that needs it is not available.
void set_template_lookup(TemplateLookup lookup);
TemplateLookup template_lookup();

// The deck of a stored template, its bytes found with `lookup`.
runtime::Task<core::Result<core::Json>> template_deck(TemplateLookup lookup, std::string id);

}  // namespace slide_render
