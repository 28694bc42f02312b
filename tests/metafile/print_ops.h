// Readable test failures for path commands and points.
#pragma once

#include <ostream>

#include "metafile/types.h"

namespace sheetloom_metafile {

inline void PrintTo(const Pt& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

inline void PrintTo(const Op& op, std::ostream* os) {
  // The table is indexed by the numeric value of op.kind, so its order has to follow OpKind, and
  // the mask with 3 keeps the index inside the four names for other values too.
  static const char* const names[] = {"move", "line", "cubic", "close"};
  *os << names[static_cast<int>(op.kind) & 3];
  for (int i = 0; i < op.points(); ++i) {
    *os << " ";
    PrintTo(op.p[i], os);
  }
}

inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "[" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "]";
}

}  // namespace sheetloom_metafile
