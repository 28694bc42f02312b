// Tables of graphic frames.
#pragma once

#include <optional>

#include "geom/path.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/fields.h"

namespace sheetloom_render::table {

// Draws `table` in a w × h frame under `transform`; the rectangle it
// covered in shape space when that differs from the frame. Cells are not
// drawn yet: this draws nothing and covers the frame.
std::optional<sheetloom_geom::Rect> draw(sheetloom_raster::Context& context,
                                         const sheetloom_model::Presentation& presentation,
                                         const sheetloom_model::resolve::Ctx& resolve,
                                         const sheetloom_model::table::Table& table,
                                         const sheetloom_geom::Affine& transform, const SlideFields& fields,
                                         bool editing, double w, double h);

}  // namespace sheetloom_render::table
