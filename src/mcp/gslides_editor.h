// The Google Slides editor's own small vocabulary (read_slides, render_slide,
// edit_slides) mapped onto the presentation tools that do the work. The
// Hub's chat on a Google file and the file-editor tools on a deck both run a
// mapped call through the ordinary tool dispatch.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace mcp::tools {

// A presentation tool call: the tool and its arguments object.
struct PresentationCall {
    std::string tool;
    core::Json arguments;

    bool operator==(const PresentationCall&) const = default;
};

// The presentation tool to run for an editor tool, with arguments read only
// from the editor tool's own; the caller adds which deck. The error names
// what is missing or which tools there are.
core::Result<PresentationCall> gslides_editor_call(std::string_view tool, const core::Json& arguments);

}  // namespace mcp::tools
