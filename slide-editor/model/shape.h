// The shape record of a shape tree and what hangs off it: what a shape is
// (plain, picture, group, connector, table, chart, media, ink, 3-D model or
// kept object), its preset or custom outline, its placeholder record, ink
// strokes and SmartArt content; and the few operations on shapes: the tree
// walk, whether a shape is a line, placeholder kinds from XML, ink widths and
// the text of a custom path. Shapes own everything they hold, children
// included; lengths are points, angles degrees, times milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/geometry.h"
#include "geom/xfrm.h"
#include "model/chart.h"
#include "model/handles.h"
#include "model/ids.h"
#include "model/one_of.h"
#include "model/style.h"
#include "model/table.h"
#include "model/text.h"

namespace sheetloom_model {

using sheetloom_geom::Xfrm;

enum class PhTypeValue : std::uint8_t {
  Title,
  CtrTitle,
  SubTitle,
  Body,
  Obj,
  Chart,
  Tbl,
  ClipArt,
  Dgm,
  Media,
  Pic,
  Dt,
  Ftr,
  SldNum,
  Hdr,
  SldImg,
};

struct PhType : EnumOf<PhTypeValue> {
  using enum PhTypeValue;
  using EnumOf::EnumOf;
  // The kind of that XML name ("ctrTitle", "sldNum" ...), exactly; any
  // other name, the empty one included, is Body. (A placeholder element
  // without a type is Obj: the reader decides that, not this.)
  static PhType from_xml(std::string_view name);
  std::string_view xml_name() const;
};

struct Placeholder {
  PhType type = PhType::Obj;
  std::uint32_t index = 0;  // idx; 0 takes no part in matching parents
  bool vertical = false;
  std::optional<std::string> size;  // sz as written
  bool custom_prompt = false;
  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

// A custom path's fill shares the geometry library's codes: norm, none,
// lighten, lightenLess, darken, darkenLess.
using PathFill = sheetloom_geom::PathFill;

// One path of a custom geometry. `data` is the outline as commands, each a
// letter and its numbers every one followed by a space, trimmed at the end:
// "M x y", "L x y", "Q x1 y1 x y", "C x1 y1 x2 y2 x y", "Z". Write it with
// PathText.
struct CustomPath {
  std::string data;
  double width = 0;  // the command coordinates run over 0..width, 0..height
  double height = 0;
  bool stroke = true;
  PathFill fill = PathFill::norm;
  friend bool operator==(const CustomPath&, const CustomPath&) = default;
};

// Writes a custom path's command text. Numbers are held to ±1e15 (not
// finite: 0) and written with at most three decimals, whole ones without a
// point ("12", "-3.5", "0.125").
class PathText {
 public:
  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double x1, double y1, double x, double y);
  void cubic_to(double x1, double y1, double x2, double y2, double x, double y);
  void close();
  // The text so far, trailing space trimmed; the writer is left empty.
  std::string take();

  // One number as the path text writes it.
  static std::string number(double v);

 private:
  void command(char letter, std::initializer_list<double> numbers);
  std::string text_;
};

namespace geom_kinds {
struct Preset {
  std::string name = "rect";  // as written, even when the geometry library does not know it
  // The file's own units (50000 is half); empty means the preset's
  // defaults, otherwise every value up to the last one the file sets.
  std::vector<double> adjust;
  friend bool operator==(const Preset&, const Preset&) = default;
};
struct Custom {
  // Empty marks a geometry the file does not give: a placeholder that takes
  // its parent's.
  std::vector<CustomPath> paths;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace geom_kinds

// Default construction gives the preset "rect" without adjust values.
struct Geom : OneOf<geom_kinds::Preset, geom_kinds::Custom> {
  using Preset = geom_kinds::Preset;
  using Custom = geom_kinds::Custom;
  using OneOf::OneOf;
};

struct InkSample {
  double x = 0;
  double y = 0;
  float pressure = 0.5f;  // nominally 0..1
  friend bool operator==(const InkSample&, const InkSample&) = default;
};

struct InkStroke {
  std::vector<InkSample> samples;
  double width = 0;  // the pen width
  Rgba color = Rgba::opaque(0, 0, 0);
  // Translucent (drawn at 0.4 of its colour's alpha) and of one width.
  bool highlighter = false;
  friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

// The pen width at one sample: the stroke width's size times the pressure
// held to 0.08..1 (not finite: 1); a legacy stroke ignores the pressure.
double ink_sample_width(bool legacy, double stroke_width, float pressure);
// Whether a stroke carries no real pressure: every sample within 0.001 of
// 0.5, what devices without pressure write. False without samples.
bool ink_pressure_is_legacy(std::span<const InkSample> samples);

struct DiagramNode {
  std::string text;   // the node's paragraphs joined by single spaces
  std::string title;  // the text of its title box
  std::optional<MediaId> picture;
  bool assistant = false;
  std::uint8_t level = 0;  // depth below the top level, 0..8
  friend bool operator==(const DiagramNode&, const DiagramNode&) = default;
};

// A SmartArt graphic's content, on the group that stands for it.
struct Diagram {
  std::string kind;                              // the layout family
  std::vector<DiagramNode> nodes;                // outline order
  std::string style;                             // "polished", "inset" ... or empty
  std::string colours;                           // "accent2", "accent3Grad", "range4" ... or empty
  std::string layout;                            // the layout's identifier, or empty
  std::optional<std::string> layout_definition;  // the whole parts as text
  std::optional<std::string> quick_style_definition;
  std::optional<std::string> colour_definition;
  friend bool operator==(const Diagram&, const Diagram&) = default;
};

struct Shape;

// A connector end: the id a shape of the same tree received, and its site.
struct Connection {
  std::uint32_t shape = 0;
  std::uint32_t site = 0;
  friend bool operator==(const Connection&, const Connection&) = default;
};

// A part a kept object's markup refers to, registered as a media item.
struct ObjectPart {
  std::string relationship_id;
  std::string relationship_type;
  MediaId media{};
  friend bool operator==(const ObjectPart&, const ObjectPart&) = default;
};

namespace shape_kinds {
// A geometry shape; its outline is the shape's Geom.
struct Plain : Marker {};
struct Picture {
  style::PictureFill picture;  // the image
  friend bool operator==(const Picture&, const Picture&) = default;
};
struct Group {
  std::vector<Shape> members;  // placed in the child frame's space
  Xfrm child_frame;            // no rotation, no flips
  friend bool operator==(const Group&, const Group&) = default;
};
struct Connector {
  std::optional<Connection> start;
  std::optional<Connection> end;
  friend bool operator==(const Connector&, const Connector&) = default;
};
struct Table {
  table::Table table;
  friend bool operator==(const Table&, const Table&) = default;
};
struct Chart {
  Box<chart::Chart> chart;  // large, so on the heap
  friend bool operator==(const Chart&, const Chart&) = default;
};
struct Media {
  MediaId media{};
  bool video = false;  // clear for audio
  std::optional<MediaId> poster;
  std::uint32_t trim_start = 0;  // milliseconds
  std::uint32_t trim_end = 0;
  std::uint32_t fade_in = 0;
  std::uint32_t fade_out = 0;
  std::vector<std::pair<std::string, std::uint32_t>> bookmarks;  // name, time
  friend bool operator==(const Media&, const Media&) = default;
};
// Never read from a file; the rasteriser draws it.
struct Ink {
  std::vector<InkStroke> strokes;
  friend bool operator==(const Ink&, const Ink&) = default;
};
struct Model3d {
  MediaId model{};
  std::optional<MediaId> poster;
  friend bool operator==(const Model3d&, const Model3d&) = default;
};
// A graphic frame the engine does not interpret, shown by its picture.
struct Object {
  std::string markup;  // the frame's XML, standalone with its namespaces
  std::string label;   // the OLE program id, "Chart", "SmartArt", ... or "Object"
  std::vector<ObjectPart> parts;
  std::optional<MediaId> fallback;
  friend bool operator==(const Object&, const Object&) = default;
};
}  // namespace shape_kinds

struct ShapeKind
    : OneOf<shape_kinds::Plain, shape_kinds::Picture, shape_kinds::Group, shape_kinds::Connector, shape_kinds::Table,
            shape_kinds::Chart, shape_kinds::Media, shape_kinds::Ink, shape_kinds::Model3d, shape_kinds::Object> {
  using Plain = shape_kinds::Plain;
  using Picture = shape_kinds::Picture;
  using Group = shape_kinds::Group;
  using Connector = shape_kinds::Connector;
  using Table = shape_kinds::Table;
  using Chart = shape_kinds::Chart;
  using Media = shape_kinds::Media;
  using Ink = shape_kinds::Ink;
  using Model3d = shape_kinds::Model3d;
  using Object = shape_kinds::Object;
  using OneOf::OneOf;
};

// One shape of a tree. Default construction gives the default shape: id 0,
// nothing set, a plain "rect".
struct Shape {
  std::uint32_t id = 0;  // unique within the tree it was read with
  std::string name;
  std::string description;
  std::string title;
  bool hidden = false;
  bool decorative = false;
  bool locked = false;    // every lock its kind has is set
  bool text_box = false;  // no fill and shape-fitting text by default
  std::optional<Placeholder> placeholder;
  std::optional<Xfrm> transform;  // absent: a placeholder takes its parent's
  Geom geometry;
  ShapeKind kind;
  // The composite members are kept out of line: many shapes set none of
  // them, and inline they made every shape record four kilobytes.
  OptionalBox<style::ShapeStyle> style;
  OptionalBox<Fill> fill;
  OptionalBox<Line> line;
  OptionalBox<Effects> effects;
  std::optional<text::TextBody> text;
  OptionalBox<text::Hyperlink> click;
  OptionalBox<text::Hyperlink> hover;
  std::vector<std::pair<std::string, std::string>> tags;
  OptionalBox<Diagram> diagram;  // only on a SmartArt graphic's group

  // A connector, or a preset the geometry library classes as line-like; a
  // custom outline is no line.
  bool is_line() const;
  // The bytes the set out-of-line members hold beside the record itself.
  std::size_t out_of_line_bytes() const;

  friend bool operator==(const Shape&, const Shape&) = default;
};

// Groups nested deeper than this below the list walked are not visited.
inline constexpr unsigned kMaxWalkDepth = 64;

// Visits every shape of a tree, pre-order and depth first: each shape with
// its depth (0 for the list given), then a group's members at depth + 1
// before the next shape. Shapes may be const or not.
template <class Shapes, class Visit>
void walk(Shapes& shapes, Visit&& visit, unsigned depth = 0) {
  if (depth > kMaxWalkDepth) return;
  for (auto& shape : shapes) {
    visit(shape, depth);
    if (auto* group = shape.kind.template get_if<ShapeKind::Group>()) walk(group->members, visit, depth + 1);
  }
}

}  // namespace sheetloom_model
