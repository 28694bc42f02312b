// The chart defaults of templates and of the files made from them, as the
// front end asks for and sets them: which chart-defaults set applies to the
// deck, document or file on screen, and a template's own set (on the service
// for a shared template, in the store for every other).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "gslides/client.h"
#include "runtime/forward.h"

namespace sharing {
class Sharing;
}

namespace slide_templates {

// Sets the template's chart defaults, or clears them when the id is absent
// or blank; "blank" names the built-in Blank presentation. A given id must
// name a chart-defaults set; the trimmed text is stored.
runtime::Task<core::Status> presentation_template_set_chart_defaults(std::shared_ptr<sharing::Sharing> app,
                                                                     std::string id,
                                                                     std::optional<std::string> chart_defaults_id);

// The chart-defaults set that applies to the previewed deck, document or
// file; nothing on any failure.
runtime::Task<std::optional<std::string>> chart_defaults_for_file(gslides::client::Google google,
                                                                  std::string preview_ref);

}  // namespace slide_templates
