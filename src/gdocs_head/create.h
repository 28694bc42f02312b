// New Google Docs documents, blank or copied from a saved template.
#pragma once

#include "gslides_head/create.h"

#include <optional>
#include <string>
#include <string_view>

namespace gdocs_head {

using gslides_head::App;
using gslides_head::Json;
using gslides_head::Outcome;

// {"document_url", "kind": "google_docs", "preview_ref", "title"}.
Json created(std::string_view document_id, std::string_view title);

runtime::Task<Outcome<Json>> create(App app, std::string title);
runtime::Task<Outcome<Json>> create_from_template(App app, std::string template_name, std::optional<std::string> project,
                                                  std::optional<std::string> title);

}  // namespace gdocs_head
