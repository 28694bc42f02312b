// Placing a shape's box-local drawing on its parent: a DrawingML transform
// (offset, extent, rotation, flips) as an affine, and the mapping of a
// group's child coordinate frame into the group's box.
#pragma once

#include "geom/path.h"

namespace sheetloom_geom {

struct Extent {
  double cx = 0;
  double cy = 0;

  friend bool operator==(const Extent&, const Extent&) = default;
};

struct Xfrm {
  Point off;       // the box's top-left corner in the parent space, points
  Extent ext;      // the box's size, points
  double rot = 0;  // degrees, clockwise on the y-down page
  bool flipH = false;
  bool flipV = false;

  // Box-local coordinates (0..cx, 0..cy) to parent coordinates: the flips
  // mirror in the box's own axes, then the rotation turns about the box
  // centre, which lands at off + ext/2. Always invertible.
  Affine affine() const;
  // Offset, extent and rotation are all finite; the flips play no part.
  // Callers skip a shape whose transform is not.
  bool is_finite() const;

  friend bool operator==(const Xfrm&, const Xfrm&) = default;
};

// A group's child-frame coordinates (child_frame runs from chOff to
// chOff + chExt) to the group's parent coordinates: the child frame is
// stretched onto the group's box, then placed by the group's transform. A
// child frame without extent on an axis leaves that axis unscaled.
// Its coefficients are held to +-kMaxMapping (held_mapping).
Affine group_child_affine(const Xfrm& group, const Rect& child_frame);
// The same composed onto the parent's accumulated mapping, and held again:
// groups nested 30 deep that each blow their child frame up 1e5 times would
// otherwise place a child on a box of 1e150 points, whose preset geometry
// squares its way past the largest double.
Affine group_child_affine(const Affine& parent, const Xfrm& group, const Rect& child_frame);

// The largest coefficient a group mapping keeps, in points (and points per
// point): far beyond any page, far below where squares overflow.
inline constexpr double kMaxMapping = 1e15;
// Each coefficient clamped to +-kMaxMapping, not-a-number taken as 0.
Affine held_mapping(const Affine& m);

}  // namespace sheetloom_geom
