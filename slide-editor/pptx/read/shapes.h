// The shape tree reader: the `spTree` of a slide, layout or master becomes
// an ordered list of shapes, with ids kept unique within the tree and
// connector ends repaired to match. Beside it live the slide background,
// legacy control pictures, the anchor the theme gives new shapes and the
// text rectangle of a geometry. Nothing here fails: what is not understood
// is skipped, and the limits end a tree's reading with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/presentation.h"
#include "model/shape.h"
#include "model/style.h"
#include "model/text.h"
#include "model/theme.h"
#include "pptx/read/context.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::shapes {

using sheetloom_model::Shape;

// Shapes one tree context reads, at every depth, groups and control
// pictures included.
inline constexpr std::size_t kMaxShapes = 20'000;
// Group levels read below a tree; members of a deeper group are lost.
inline constexpr int kMaxGroupDepth = 32;
// Adjust guides looked at per preset geometry.
inline constexpr std::size_t kMaxAdjustGuides = 16;
inline constexpr std::size_t kMaxBookmarks = 1'000;
// Levels below an AlternateContent choice searched for a content part.
inline constexpr int kMaxContentPartDepth = 16;
// Ids a file may keep: 0 and 1 are left to the deck, and ids from 2^30 up
// are where fresh ones are given out.
inline constexpr std::uint32_t kFirstKeptId = 2;
inline constexpr std::uint32_t kLastKeptId = (1u << 30) - 1;

// The identifier state of one shape tree. The driver keeps it after the
// tree is read: animation targets are translated through `map`, and text
// shapes added to SmartArt drawings count against the same limit.
struct IdCtx {
  std::unordered_set<std::uint32_t> seen;
  // The file's id of a shape → the id it received; the first shape with a
  // given file id keeps the entry.
  std::unordered_map<std::uint32_t, std::uint32_t> map;
  std::size_t count = 0;
  // Every shape takes a fresh id (SmartArt drawings).
  bool renumber = false;
};

// What a shape's own record holds, charged to the import budget for each
// shape read; its text, table cells, chart and group members are charged
// apart, as they are read.
std::uint64_t record_bytes(const Shape& shape);

// The shapes of an spTree or grpSp element. The driver calls it with
// depth 0, which also repairs the connectors of the whole tree.
std::vector<Shape> sp_tree(Imp& imp, const Part& part, IdCtx& ids, const xml::El& container, int depth);

// A default shape with its id and non-visual properties (cNvPr, the
// placeholder, tags, locks) read from `nv`, which may be absent.
Shape base(Imp& imp, const Part& part, IdCtx& ids, const xml::El* nv);

// Transform, geometry, fill, line, effects and 3-D markup of an spPr.
void sp_pr(Imp& imp, const Part& part, Shape& shape, const xml::El& sp_pr);

// A style element's references.
sheetloom_model::style::ShapeStyle style(const xml::El& style);

// A picture, a media clip with its poster, or (neither readable) a plain
// shape with a warning.
Shape pic(Imp& imp, const Part& part, IdCtx& ids, const xml::El& pic);

// A connector with its ends as the file names them; remap_connectors makes
// them point at the ids the shapes received.
Shape cxn(Imp& imp, const Part& part, IdCtx& ids, const xml::El& cxn_sp);

// A 3-D model content part; nothing for ink or an unusable relationship.
std::optional<Shape> content_part(Imp& imp, const Part& part, IdCtx& ids, const xml::El& content_part);

// An AlternateContent block kept whole for its 3-D model: the model with
// the fallback's picture as poster, or else the fallback picture.
std::optional<Shape> read_model_alternate(Imp& imp, const Part& part, IdCtx& ids, const xml::El& alternate);

// The first `blip` below the element that names a usable picture.
std::optional<sheetloom_model::MediaId> first_blip(Imp& imp, const Part& part, const xml::El& el);

namespace find_content_part {
// The first contentPart at or below the element, depth first, looking at
// most 16 levels below it.
const xml::El* rec(const xml::El& element, int depth);
}  // namespace find_content_part

// Points every connector end at the id its shape received, or drops it.
void remap_connectors(std::vector<Shape>& shapes, const IdCtx& ids, int depth);

// The pictures that stand for a slide's legacy controls.
std::vector<Shape> controls(Imp& imp, const Part& part, IdCtx& ids, const xml::El& controls);

// The text rectangle of a geometry in a width by height box.
struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};
Area text_area(const sheetloom_model::Geom& geometry, double width, double height);

}  // namespace sheetloom_pptx::read::shapes

namespace sheetloom_pptx::read {

// The background of a cSld element (its first bg child); absent without one.
std::optional<sheetloom_model::Background> background(Imp& imp, const Part& part, const xml::El& c_sld);

// The text anchor the theme's shape defaults give their body; absent when
// the theme keeps no XML or names none.
std::optional<sheetloom_model::text::TextAnchor> theme_shape_anchor(const sheetloom_model::Theme& theme);

}  // namespace sheetloom_pptx::read
