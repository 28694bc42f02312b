// How a shape, line, run, cell, chart element or background is painted, as
// the document states it: colour references, fills, outlines, effects and a
// shape's references into the theme's styles. Every optional member left
// empty is inherited from the next source of the chain; an explicit nothing
// is a value of its own (`Fill::NoFill`). Lengths are points, angles
// degrees, proportions fractions (1.0 is 100 %).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/color.h"
#include "model/ids.h"
#include "model/one_of.h"

namespace sheetloom_model {

using sheetloom_color::ColorScheme;
using sheetloom_color::ColorTransform;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;

namespace style {

namespace color_kinds {
struct Rgb {
  Rgba color = Rgba::opaque(0, 0, 0);  // hexadecimal, HSL and scRGB alike
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct Scheme {
  SchemeSlot slot = SchemeSlot::Tx1;
  friend bool operator==(const Scheme&, const Scheme&) = default;
};
struct Preset {
  std::string name;  // as written; an unknown name paints opaque black
  friend bool operator==(const Preset&, const Preset&) = default;
};
struct System {
  std::string name;  // "windowText" ...
  Rgba last = Rgba::opaque(0, 0, 0);
  friend bool operator==(const System&, const System&) = default;
};
}  // namespace color_kinds

struct ColorBase : OneOf<color_kinds::Rgb, color_kinds::Scheme, color_kinds::Preset, color_kinds::System> {
  using Rgb = color_kinds::Rgb;
  using Scheme = color_kinds::Scheme;
  using Preset = color_kinds::Preset;
  using System = color_kinds::System;
  using OneOf::OneOf;
};

// A colour before the theme is known. The default is opaque black.
struct ColorRef {
  ColorBase base;
  std::vector<ColorTransform> transforms;  // applied first to last

  static ColorRef rgb(Rgba color) { return {ColorBase::Rgb{color}, {}}; }
  static ColorRef scheme(SchemeSlot slot) { return {ColorBase::Scheme{slot}, {}}; }
  // A scheme colour by its XML name; a name that is no slot holds tx1.
  static ColorRef scheme(std::string_view slot_name);
  static ColorRef preset(std::string name) { return {ColorBase::Preset{std::move(name)}, {}}; }
  ColorRef with(ColorTransform transform) &&;

  // The colour against a scheme: bg1, tx1, bg2, tx2 read lt1, dk1, lt2,
  // dk2; phClr reads the placeholder colour, or accent1 without one; an
  // unknown preset is opaque black. Then the transforms run.
  Rgba resolve(const ColorScheme& scheme, std::optional<Rgba> placeholder = std::nullopt) const;

  friend bool operator==(const ColorRef&, const ColorRef&) = default;
};

// Four fractions, each an inset from its side of a box (DrawingML's
// relative rectangle): all 0 is the whole box, all 0.5 its centre.
struct RelativeRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const RelativeRect&, const RelativeRect&) = default;
};

struct GradientStop {
  ColorRef color;
  double position = 0;  // 0..1
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

namespace gradient_kinds {
struct Linear {
  double angle = 0;  // degrees
  bool scaled = false;
  friend bool operator==(const Linear&, const Linear&) = default;
};
struct Path {
  std::string path = "circle";  // "circle", "rect", "shape" as written
  RelativeRect focus;           // fillToRect
  friend bool operator==(const Path&, const Path&) = default;
};
}  // namespace gradient_kinds

struct GradientKind : OneOf<gradient_kinds::Linear, gradient_kinds::Path> {
  using Linear = gradient_kinds::Linear;
  using Path = gradient_kinds::Path;
  using OneOf::OneOf;
};

struct Gradient {
  std::vector<GradientStop> stops;  // by position; see sort_stops
  GradientKind kind;
  RelativeRect tile;  // each -10..10
  bool rotate_with_shape = true;

  // Orders the stops by position, keeping the file order of equal
  // positions. A position outside 0..1 is clamped first (not finite: 0),
  // so the order is always well defined.
  void sort_stops();

  friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct PictureAdjust {
  std::optional<double> saturation;         // factor 0..4; absent keeps the colours
  std::optional<double> bilevel_threshold;  // 0..1
  std::optional<std::pair<ColorRef, ColorRef>> duotone;
  double brightness = 0;  // -1..1
  double contrast = 0;    // -1..1
  bool grayscale = false;
  // The explicit colour that becomes transparent; other colour forms are
  // not kept.
  std::optional<Rgba> color_change;
  bool alpha_invert = false;
  friend bool operator==(const PictureAdjust&, const PictureAdjust&) = default;
};

namespace picture_modes {
struct Stretch {
  RelativeRect fill_rect;  // each -10..1; all 0 is the whole box
  friend bool operator==(const Stretch&, const Stretch&) = default;
};
struct Tile {
  double offset_x = 0;  // points
  double offset_y = 0;
  double scale_x = 1;  // 1.0 is the picture's own size
  double scale_y = 1;
  std::string flip = "none";  // "none", "x", "y", "xy"
  std::string align = "tl";   // "tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"
  friend bool operator==(const Tile&, const Tile&) = default;
};
}  // namespace picture_modes

struct PictureMode : OneOf<picture_modes::Stretch, picture_modes::Tile> {
  using Stretch = picture_modes::Stretch;
  using Tile = picture_modes::Tile;
  using OneOf::OneOf;
};

// An artistic effect kept with the picture that carries it applied.
struct ImageLayer {
  std::string effect;  // the local element name, "artistic…"
  MediaId media{};
  friend bool operator==(const ImageLayer&, const ImageLayer&) = default;
};

struct PictureFill {
  MediaId media{};
  std::optional<double> alpha;  // 0..1; absent is opaque
  PictureAdjust adjust;
  PictureMode mode;
  RelativeRect crop;  // each -10..1; negative adds empty space
  bool fixed_orientation = false;
  std::optional<ImageLayer> image_layer;
  friend bool operator==(const PictureFill&, const PictureFill&) = default;
};

namespace fill_kinds {
struct NoFill : Marker {};
struct Solid {
  ColorRef color;
  friend bool operator==(const Solid&, const Solid&) = default;
};
using Gradient = style::Gradient;
using Picture = PictureFill;
struct Pattern {
  std::string preset = "pct5";
  ColorRef foreground = ColorRef::rgb(Rgba::opaque(0, 0, 0));
  ColorRef background = ColorRef::rgb(Rgba::opaque(255, 255, 255));
  friend bool operator==(const Pattern&, const Pattern&) = default;
};
struct Group : Marker {};
struct SlideBackground : Marker {};
}  // namespace fill_kinds

struct Fill : OneOf<fill_kinds::NoFill, fill_kinds::Solid, fill_kinds::Gradient, fill_kinds::Picture,
                    fill_kinds::Pattern, fill_kinds::Group, fill_kinds::SlideBackground> {
  using NoFill = fill_kinds::NoFill;
  using Solid = fill_kinds::Solid;
  using Gradient = fill_kinds::Gradient;
  using Picture = fill_kinds::Picture;
  using Pattern = fill_kinds::Pattern;
  using Group = fill_kinds::Group;                      // the enclosing group's fill
  using SlideBackground = fill_kinds::SlideBackground;  // the slide's background shows through
  using OneOf::OneOf;

  static Fill solid(ColorRef color) { return Solid{std::move(color)}; }
};

namespace dash_kinds {
struct Preset {
  std::string name = "solid";  // DrawingML's preset dash name as written
  friend bool operator==(const Preset&, const Preset&) = default;
};
struct DashSpace {
  double dash = 0;  // multiples of the line width
  double space = 0;
  friend bool operator==(const DashSpace&, const DashSpace&) = default;
};
struct Custom {
  std::vector<DashSpace> pairs;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace dash_kinds

struct Dash : OneOf<dash_kinds::Preset, dash_kinds::Custom> {
  using Preset = dash_kinds::Preset;
  using Custom = dash_kinds::Custom;
  using DashSpace = dash_kinds::DashSpace;
  using OneOf::OneOf;

  // Dash and gap lengths in turn, in multiples of the line width; empty is
  // a solid line (also for a preset name that is not known exactly).
  std::vector<double> pattern() const;
};

enum class LineCap : std::uint8_t { Flat, Round, Square };
enum class LineJoin : std::uint8_t { Round, Bevel, Miter };
enum class CompoundLine : std::uint8_t { Single, Double, ThickThin, ThinThick, Triple };

// The decoration at one end of an open line, as written.
struct LineEnd {
  std::string kind = "none";  // "triangle", "stealth", "diamond", "oval", "arrow"
  std::string width = "med";  // "sm", "med", "lg"
  std::string length = "med";
  friend bool operator==(const LineEnd&, const LineEnd&) = default;
};

// An outline; every member is inherited on its own when absent.
struct Line {
  std::optional<double> width;  // points
  std::optional<Fill> fill;
  std::optional<Dash> dash;
  std::optional<LineCap> cap;
  std::optional<LineJoin> join;  // no miter limit is kept
  std::optional<CompoundLine> compound;
  std::optional<LineEnd> head_end;
  std::optional<LineEnd> tail_end;

  // Fills every member left unset from the source; members are taken whole.
  void inherit(const Line& source);

  friend bool operator==(const Line&, const Line&) = default;
};

struct Reflection {
  double blur = 0;  // points
  double start_opacity = 1;
  double end_opacity = 0;
  double end_position = 1;
  double distance = 0;  // points
  friend bool operator==(const Reflection&, const Reflection&) = default;
};

// An outer shadow by default; an inner one sets `inner` and, naming no
// alignment, an empty one.
struct Shadow {
  ColorRef color;   // opaque black when the file gives none
  double blur = 0;  // points, at least 0
  double distance = 0;
  double direction = 0;  // degrees
  double scale_x = 1;
  double scale_y = 1;
  double skew_x = 0;  // degrees
  double skew_y = 0;
  std::string alignment = "b";
  bool inner = false;
  bool rotate_with_shape = true;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Glow {
  ColorRef color;
  double radius = 0;  // points, at least 0
  friend bool operator==(const Glow&, const Glow&) = default;
};

// A fill laid over the shape's own fill.
struct FillOverlay {
  Fill fill;                   // solid or gradient when read from a file
  std::string blend = "over";  // "over", "mult", "screen", "darken", "lighten"
  friend bool operator==(const FillOverlay&, const FillOverlay&) = default;
};

// A shape's or run's effects, taken whole from one source of the chain
// (never merged). A value with every member absent means no effects.
struct Effects {
  std::optional<double> soft_edge;  // radius, points
  std::optional<Reflection> reflection;
  std::optional<FillOverlay> fill_overlay;
  std::optional<Shadow> outer_shadow;
  std::optional<Shadow> inner_shadow;
  std::optional<Glow> glow;
  std::optional<std::string> bevel_preset;  // the top bevel's name, "circle" when it names none
  std::optional<std::string> scene_3d;      // the 3-D scene and shape elements as XML, for the rasteriser

  bool empty() const;

  friend bool operator==(const Effects&, const Effects&) = default;
};

// A reference into one of the theme's style lists; its colour stands in for
// phClr while that style is resolved.
struct StyleRef {
  std::uint32_t index = 0;  // 0..1003; 0 means none
  ColorRef color;
  friend bool operator==(const StyleRef&, const StyleRef&) = default;
};

struct FontRef {
  std::string index = "minor";  // "major" or "minor"
  std::optional<ColorRef> color;
  friend bool operator==(const FontRef&, const FontRef&) = default;
};

// A shape's style element.
struct ShapeStyle {
  StyleRef line;    // into the line styles
  StyleRef fill;    // 1..1000 fill styles, 1001..1003 background fill styles
  StyleRef effect;  // into the effect styles
  FontRef font;
  friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;
};

}  // namespace style

using style::ColorRef;
using style::Effects;
using style::Fill;
using style::Line;

}  // namespace sheetloom_model
