// Plain-language warnings about an inspected deck: shapes that leave the
// slide, text that likely overflows its box, shapes that overlap each other
// or the master's logo and footer. They are estimates from the inspection
// JSON alone (no fonts, no layout engine), there to make an agent look
// again, not to measure.
#pragma once

#include "core/json_fwd.h"

namespace slide_ops {

// `slides` is the inspection's array of slide objects; each slide that gets
// a warning gains "layout_warnings", a list of sentences (replacing any it
// had). Read per slide: "shapes" and "master_elements"; per shape
// "shape_id", "name", "kind", "placeholder"/"type", "frame_px" (pixels:
// "x", "y", "width", "height") and "paragraphs" ("text", "size_pt",
// "level", "bullet"); per master element "frame_px", "paragraphs", "name"
// and "source". `size` holds the slide's "width" and "height" in pixels
// (960 by 540 when missing). Anything missing or of another type is read
// as its default; nothing fails. A slide lists its first 100 overlapping
// pairs and then how many more there are.
void attach_layout_warnings(core::Json& slides, const core::Json& size);

}  // namespace slide_ops
