// update_presentation's edits as agents often write them: a shape operation
// flat beside its slide ({slide, op: "set_text", shape, text}) instead of
// inside the slide's `ops`. Regrouping them before validation lets both forms
// through while the rest of the system sees only the nested one.
#pragma once

#include "core/json_fwd.h"

namespace mcp::tools {

// Each element of `edits` that is an object with `slide` or `slide_id`, no
// `ops`, and an `op` naming one of the fourteen shape operations (exact
// case) becomes {slide/slide_id, ops: [everything else]}. Nothing else
// changes; the list keeps its order and length.
void nest_flat_shape_edits(core::Json& arguments);

}  // namespace mcp::tools
