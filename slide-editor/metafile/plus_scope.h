// One EMF+ Painter operation as a scope, shared by the drawing files.
#pragma once

#include <cstddef>
#include <utility>

#include "metafile/canvas.h"
#include "metafile/plus_draw.h"

namespace sheetloom_metafile::plus::drawing {

// One Painter operation: begins it, and ends it when the scope closes. When
// the Canvas's saved-state stack is full nothing was saved, so the operation
// must neither draw nor restore (restoring would pop a state it does not own).
class Scope {
 public:
  Scope(const Painter& painter, Canvas& canvas, const Matrix& extra) : painter_(painter), canvas_(canvas) {
    const std::size_t depth = canvas.stack.size();
    painter.begin(canvas, extra);
    began_ = canvas.stack.size() == depth + 1;
    if (!began_) return;
    // EMF+ drawing is not subject to the GDI raster operation or path
    // bracket of the device context it is recorded in: an open BeginPath
    // would otherwise swallow the shape, and an XOR mode would hide it.
    bracket_ = std::exchange(canvas.path_open, false);
    canvas.rop2 = R2_COPYPEN;
  }
  ~Scope() {
    if (!began_) return;
    canvas_.path_open = bracket_;
    painter_.end(canvas_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  explicit operator bool() const { return began_; }

 private:
  const Painter& painter_;
  Canvas& canvas_;
  bool began_ = false;
  bool bracket_ = false;
};


}  // namespace sheetloom_metafile::plus::drawing
