// What the file head asks of the Recent list and the presentation view,
// which sit in a module that registers these at start-up. Until then the
// Recent list knows no deck and no presentation is on screen.
#pragma once

#include "core/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

std::optional<std::string> recent_presentation_by_id(std::string_view reference);
std::optional<ActivePresentation> active_presentation();

// An agent's presentation path, first failure wins ({} the path as given):
// "file_path must be absolute; got {}.", "{} is not a .pptx file.",
// "No file exists at {}.", "{} is not a file."; else the canonical path.
// Blocking (resolves links).
core::Result<std::string> validate_pptx_path(const std::string& path);

}  // namespace pptx_file_head
