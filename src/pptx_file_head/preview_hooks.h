// What the file head asks of the Recent list and the presentation view.
// Both live in the preview services that start-up makes, so start-up
// registers these lookups; until then the Recent list knows no deck and no
// presentation is on screen.
#pragma once

#include "core/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pptx_preview {
struct Services;
}

namespace pptx_file_head {

struct ActivePresentation {
    std::string preview_ref;  // "pptx-file:" + file id
    std::string path;
};

struct PreviewLookups {
    // The .pptx the Recent list (or a project file the editor opened) knows
    // under a reference; none when it knows none. May read the list's file.
    std::function<std::optional<std::string>(std::string_view reference)> recent_presentation_by_id;
    // The presentation on screen when it is a local .pptx.
    std::function<std::optional<ActivePresentation>()> active_presentation;
};

// Replaces the lookups; a missing member keeps its "knows nothing" answer.
void set_preview_lookups(PreviewLookups lookups);

// The lookups through the Hub's preview services; start-up calls it once.
void use_preview_services(std::shared_ptr<pptx_preview::Services> services);

std::optional<std::string> recent_presentation_by_id(std::string_view reference);
std::optional<ActivePresentation> active_presentation();

}  // namespace pptx_file_head
