// Text warps: the DrawingML text-warp presets as guide curves in a unit
// square (arches, circles, waves, inflations, fades, slants, cascades), those
// guides laid over a text rectangle and measured as polylines, and the
// mapping that carries every point of a laid-out line along or between them.
//
// The reader only needs `adjust_defaults`; the rasteriser calls `warp`, then
// `Warp::mapper` once per text body, then `Mapper::map` for every point of
// every flattened glyph outline.
#pragma once

#include "geom/path.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace sheetloom_geom::warp {

// ---- Presets in the unit square ---------------------------------------------

// The default adjust values of a text-warp preset, in DrawingML units
// (1/100000 of the box, 1/60000 of a degree). Empty for textNoShape and for
// any name that is not a preset (names compare exactly, case included).
std::span<const double> adjust_defaults(std::string_view name);

// The adjust values of one warp: the shape's own where given and finite,
// else the preset's default, else 0.
struct Adj {
  std::span<const double> given;
  std::span<const double> defaults;

  double raw(std::size_t i) const;
  // raw / 100000 held to [lo, hi], the lower bound applied first.
  double frac(std::size_t i, double lo, double hi) const;
  // The first value as degrees in [0, 360).
  double angle() const;
};

// Elements of a unit-square guide; the variant's index is the element's
// tag (0 Move … 4 Arc). Points run 0..1 with y downwards.
struct Move {
  Point p;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Line {
  Point p;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Quad {
  Point c;
  Point p;
  friend bool operator==(const Quad&, const Quad&) = default;
};
struct Cubic {
  Point c1;
  Point c2;
  Point p;
  friend bool operator==(const Cubic&, const Cubic&) = default;
};
// Angles in degrees from +x towards +y; a positive sweep runs clockwise on
// the page. The point at angle a is centre + (rx cos a, ry sin a).
struct Arc {
  Point centre;
  Point radii;
  double start = 0;
  double sweep = 0;
  friend bool operator==(const Arc&, const Arc&) = default;
};
using GuideSeg = std::variant<Move, Line, Quad, Cubic, Arc>;
using Segs = std::vector<GuideSeg>;

// Which line of a band sits on a single guide: the last (earlier lines stack
// above it), the first (later lines stack below) or the middle one.
enum class Anchor : std::uint8_t { Last = 0, First = 1, Middle = 2 };

// One band of a warp: text spread between two guides, or riding one.
struct Spec {
  struct Pair {
    Segs top;
    Segs bottom;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  struct Single {
    Segs path;
    Anchor anchor = Anchor::Last;
    friend bool operator==(const Single&, const Single&) = default;
  };
  std::variant<Pair, Single> kind;

  const Pair* pair() const { return std::get_if<Pair>(&kind); }
  const Single* single() const { return std::get_if<Single>(&kind); }
  friend bool operator==(const Spec&, const Spec&) = default;
};

// The bands of a preset, top band first (one to three); none for
// textNoShape and for a name that is not a preset.
std::optional<std::vector<Spec>> spec(std::string_view name, const Adj& adj);

// Move(0, y_end), Quad((0.5, y_control), (1, y_end)).
Segs quad(double y_end, double y_control);
// One arc about (0.5, 0.5) of radius f/2.
Segs ellipse(double f, double start, double sweep);
enum class WaveStart : std::uint8_t { rising, falling };
// Two parallel waves of `periods` periods (at least one): the top at y =
// amplitude, the bottom at 1 - amplitude, set apart sideways by `shift`.
Spec waves(int periods, WaveStart direction, double amplitude, double shift);

// ---- Guides over a text rectangle ---------------------------------------------

// A measured polyline: finite points, each more than 1e-9 from its
// predecessor, with the arc length at each. Built through from_points, or
// point by point with extend and then finish; its parts stay in step
// because only those build it.
class Guide {
 public:
  static constexpr std::size_t kMaxPoints = 100001;

  struct Sample {
    Point point;
    Point tangent;  // unit length
  };

  Guide() = default;
  explicit Guide(bool closed) : closed_(closed) {}

  static Guide from_points(std::span<const Point> points, bool closed);
  // Feeds one more point, kept under the rules of from_points; false once
  // the guide holds kMaxPoints, so a caller producing points can stop
  // rather than make points nobody keeps.
  bool extend(Point p);
  // After the last extend: indexes the lengths so that at() finds a
  // position's segment in a step or two. A guide works without it, only
  // more slowly.
  void finish();

  const std::vector<Point>& points() const { return points_; }
  const std::vector<double>& lengths() const { return lengths_; }  // cumulative; the first is 0
  bool closed() const { return closed_; }                          // a full loop: positions wrap around
  double length() const { return lengths_.empty() ? 0 : lengths_.back(); }

  // The point at arc length s and the direction of travel there. An open
  // guide continues straight beyond its ends; a closed one wraps.
  Sample at(double s) const;
  // A guide running beside this one at signed distance d: positive d lies to
  // the left of the direction of travel (up, for a guide running left to
  // right).
  Guide offset(double d) const;

 private:
  friend class Mapper;

  // The segment holding arc length s (finite) of a guide of two points or
  // more: a binary search over the lengths, narrowed first by the index.
  std::size_t segment_at(double s) const;

  std::vector<Point> points_;
  std::vector<double> lengths_;
  std::vector<Point> directions_;  // one per segment, measured when its end was kept
  // Equal stretches of the total length, and for each the last point that
  // lies in an earlier stretch (where the search for a position begins) and
  // the length at the point after it.
  std::vector<std::uint32_t> stretch_starts_;
  std::vector<double> stretch_first_ends_;
  double stretches_per_length_ = 0;
  bool closed_ = false;

  std::size_t stretch_of(double s) const;
};

// The unit-square guide stretched over `rect` and flattened to a polyline.
Guide guide(std::span<const GuideSeg> segs, Rect rect);

struct Band {
  struct Pair {
    Guide top;
    Guide bottom;
  };
  struct Single {
    Guide guide;
    Anchor anchor = Anchor::Last;
  };
  std::variant<Pair, Single> kind;

  const Pair* pair() const { return std::get_if<Pair>(&kind); }
  const Single* single() const { return std::get_if<Single>(&kind); }
};

// One laid-out line as the mapper sees it.
struct WarpLine {
  std::optional<Rect> ink;  // the box of the line's glyph outlines; none without glyphs
  double start = 0;         // where the line's content begins and ends after alignment
  double end = 0;
  double base = 0;  // the y that rides a single guide
};

// How one line travels: along a guide (the band's own, or the mapper's
// offset guide `offset`) ...
struct OnGuide {
  std::size_t band = 0;
  std::optional<std::size_t> offset;
  double x0 = 0;  // the line's start
  double s0 = 0;  // where x0 lands on the guide, as arc length
  double k = 1;   // arc length per unit of x, at most 1
  double base = 0;
};
// ... or between the two guides of a band.
struct Between {
  std::size_t band = 0;
  double cx = 0;   // the centre of all inked text
  double w = 1;    // horizontal scale shared by all bands
  double len = 0;  // mean length of the band's two guides
  double y0 = 0;   // the band's text range before mapping
  double y1 = 1;
};
using LineMap = std::variant<OnGuide, Between>;

struct Warp;

// The per-body mapping of points, line by line. It points into the Warp it
// was made for, which must outlive it and stay where and as it is.
class Mapper {
 public:
  static constexpr std::size_t kMaxOffsets = 4096;
  // The offset guides of one mapper hold at most this many points together
  // (four full-size guides, some 25 MB), whatever the number of lines.
  static constexpr std::size_t kMaxOffsetPoints = 4 * Guide::kMaxPoints;

  Mapper() = default;
  // Its lines hold on to its own offset guides, which a copy would not have.
  Mapper(const Mapper&) = delete;
  Mapper& operator=(const Mapper&) = delete;
  Mapper(Mapper&&) = default;
  Mapper& operator=(Mapper&&) = default;

  const std::vector<LineMap>& entries() const { return entries_; }  // one per line
  const std::vector<Guide>& offsets() const { return offsets_; }
  const Warp* warp() const { return warp_; }
  // The largest magnification the warp gives text, in [1, 10000]: glyph
  // outlines are flattened that much finer.
  double scale() const { return scale_; }

  // Where point p of line `line` goes; p itself when nothing applies or the
  // result would not be finite. Allocates nothing.
  Point map(std::size_t line, const Point& p) const;

 private:
  friend struct Warp;

  // A line riding an open guide of some length, resolved once, so that
  // mapping its points asks nothing of the entry, the band or the guide's
  // shape again.
  struct Ride {
    const Guide* guide = nullptr;  // none: the line takes the general path
    double s0 = 0;
    double x0 = 0;
    double k = 1;
    double base = 0;
  };

  Point map_in_general(std::size_t line, Point p) const;

  std::vector<LineMap> entries_;
  std::vector<Guide> offsets_;
  const Warp* warp_ = nullptr;
  double scale_ = 1;
  std::vector<Ride> rides_;  // one per line
};

struct Warp {
  std::vector<Band> bands;  // top band first

  // `box` is the layout box; only its x0 and x1 count (how far each line
  // sits from either side keeps its alignment on a single guide).
  Mapper mapper(std::span<const WarpLine> lines, Rect box) const;
};

// The preset's guides over the text rectangle; none when the rectangle is
// not finite or the name is not a preset.
std::optional<Warp> warp(std::string_view name, std::span<const double> adjust, Rect rect);

}  // namespace sheetloom_geom::warp
