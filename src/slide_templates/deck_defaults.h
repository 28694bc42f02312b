// Which chart defaults apply to a presentation: the chart template of the
// template it was made from (or of the template it is itself), as the store
// records it, checked against the saved chart defaults. A Google file copied
// from a template outside this Hub is recognised by the template tag its copy
// carries on Drive, and its origin is recorded on the way.
//
// Nothing here fails: an unreadable store, a reference that names nothing, a
// Google refusal or a chart template that is gone all answer "none".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gslides/client.h"
#include "runtime/forward.h"
#include "slide_templates/records.h"

namespace slide_templates {

// A presentation as agents and the front end name it. Each text is trimmed
// before use, and a blank one counts as absent.
struct Target {
    std::optional<std::string> presentation_url;
    std::optional<std::string> preview_ref;
    std::optional<std::string> file_path;
    std::optional<std::string> document_url;
};

// Whether the target is itself a saved template, and then its chart defaults.
struct TemplateDefault {
    bool is_template = false;
    std::optional<std::string> chart_defaults_id;  // for a template only
};

// The chart defaults id the store gives the target of this kind and key: the
// template's own when it is a template, else that of the template its latest
// origin record names.
std::optional<std::string> chart_defaults_id_on(const File& store, std::string_view kind, std::string_view key,
                                                const TemplateDefault& own);

// The chart defaults of the target, when they name a saved chart template.
// Blocking (reads the store): run it on the blocking pool.
std::optional<std::string> chart_defaults_for_target(const Target& target);

// The same, and for a Google file of unknown origin the template its Drive
// tag names, which is then recorded as its origin.
runtime::Task<std::optional<std::string>> chart_defaults_for_deck(gslides::client::Google google, Target target);

// Removes the chart template's id wherever a template or the Blank
// presentation names it as its own. Failures are ignored.
void clear_chart_defaults(std::string_view chart_defaults_id);

}  // namespace slide_templates
