/*
 * Converts DrawingML property elements into the model's colours, fills, gradients, lines, effects,
 * picture fills and transforms, changing file units to points, degrees and fractions on the way.
 * The readers nest: fill_of picks the fill child, fill_el sends a blipFill to blip_fill and other
 * kinds to paint_fill, and colours go through color to color_el. Functions that may meet a picture
 * also take the import state and relationships, because a picture is named by relationship id. An
 * empty optional means nothing usable was found, which callers must keep apart from an explicit
 * noFill. Absent attributes mostly take a default written at the call.
 */
#include "pptx/read/dml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "pptx/read/context.h"

namespace sheetloom_pptx::read::dml {

namespace style = sheetloom_model::style;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;
using sheetloom_color::ColorTransform;
using xml::El;

namespace paint_detail {

constexpr double kEmuPerPoint = 12700;
// Angles are stored in 60000ths of a degree, so 5400000 reads as 90.
constexpr double kAngleUnit = 60000;
// Percentages are stored in 1000ths of a percent, so 50000 reads as 0.5 and 100000 as 1.0.
constexpr double kFractionUnit = 100000;
// Colour elements hide their transforms among their children; a hostile
// file may give thousands, and no real one needs more than a handful.
constexpr int kMaxColorChildren = 32;
constexpr std::size_t kMaxGradientStops = 256;
constexpr std::size_t kMaxDashPairs = 64;

constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);

// Stays empty when the attribute gives no integer, so that line() can tell an unstated width from
// a width of zero.
std::optional<double> points(const El& el, std::string_view name) {
  auto v = el.i64(name);
  if (!v) return std::nullopt;
  return static_cast<double>(*v) / kEmuPerPoint;
}
double points_or(const El& el, std::string_view name, double fallback) {
  return points(el, name).value_or(fallback);
}
// The angle is scaled but not wrapped: 21600000 comes back as 360, not 0.
double degrees_or(const El& el, std::string_view name, double fallback) {
  auto v = el.f64(name);
  return v ? *v / kAngleUnit : fallback;
}
double fraction_or(const El& el, std::string_view name, double fallback) {
  auto v = el.f64(name);
  return v ? *v / kFractionUnit : fallback;
}
// An absent boolean compares unequal to both true and false, so here absence counts as true and in
// the next helper it counts as false.
bool true_unless_false(const El& el, std::string_view name) { return el.boolean(name) != false; }
bool true_only_if_true(const El& el, std::string_view name) { return el.boolean(name) == true; }
std::string text_or(const El& el, std::string_view name, std::string_view fallback) {
  return std::string(el.attr(name).value_or(fallback));
}

// Reads four edge insets as fractions of the box; a null element gives the default rectangle.
// Negative insets reach outside the box, so l="-20000" becomes -0.2, and each caller sets its own
// limits.
style::RelativeRect relative_rect(const El* el, double lo, double hi) {
  style::RelativeRect rect;
  if (!el) return rect;
  rect.left = std::clamp(fraction_or(*el, "l", 0), lo, hi);
  rect.top = std::clamp(fraction_or(*el, "t", 0), lo, hi);
  rect.right = std::clamp(fraction_or(*el, "r", 0), lo, hi);
  rect.bottom = std::clamp(fraction_or(*el, "b", 0), lo, hi);
  return rect;
}

// The sRGB transfer curve, from linear light to the encoded value: linear 0.5 becomes about 0.735.
// The straight segment near zero is part of the standard curve.
double srgb_from_linear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Reads the colour without its transforms, which color_el adds. An unknown element name gives
// nothing rather than black, and color() depends on that to step over children that are not
// colours.
std::optional<style::ColorBase> color_base(const El& el) {
  std::string_view name = el.local();
  if (name == "srgbClr")
    return style::ColorBase::Rgb{Rgba::from_hex(el.attr("val").value_or("000000")).value_or(kBlack)};
  if (name == "schemeClr") return ColorRef::scheme(el.attr("val").value_or("")).base;
  if (name == "prstClr") return style::ColorBase::Preset{text_or(el, "val", "black")};
  if (name == "sysClr") {
    std::string system = text_or(el, "val", "windowText");
    std::optional<Rgba> last;
    // The colour last saved for the system name is preferred. Without a readable one, "window"
    // falls back to white and any other name to black.
    if (auto text = el.attr("lastClr")) last = Rgba::from_hex(*text);
    Rgba fallback = system == "window" ? kWhite : kBlack;
    return style::ColorBase::System{std::move(system), last.value_or(fallback)};
  }
  if (name == "hslClr") {
    return style::ColorBase::Rgb{Rgba::from_hsl(degrees_or(el, "hue", 0), fraction_or(el, "sat", 0),
                                                fraction_or(el, "lum", 0), 255)};
  }
  if (name == "scrgbClr") {
    // These channels are linear light, so they are encoded to sRGB here. Clamping comes first to
    // keep the curve's input between 0 and 1.
    auto channel = [&](std::string_view attr) {
      return srgb_from_linear(std::clamp(fraction_or(el, attr, 0), 0.0, 1.0));
    };
    return style::ColorBase::Rgb{Rgba::from_f64(channel("r"), channel("g"), channel("b"), 1.0)};
  }
  return std::nullopt;
}

// Saturates before narrowing, so a value beyond 32 bits becomes the nearest limit instead of
// wrapping. A missing val stays empty, so from_xml can tell it from zero.
std::optional<std::int32_t> transform_value(const El& el) {
  auto v = el.i64("val");
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Solid and gradient fills need no context; picture fills do.
std::optional<Fill> paint_fill(const El& el) {
  // A blipFill matches no branch below and would yield nothing; fill_el takes it out before
  // calling here.
  std::string_view name = el.local();
  if (name == "noFill") return Fill{Fill::NoFill{}};
  if (name == "solidFill") return Fill::solid(color(el).value_or(ColorRef::rgb(kBlack)));
  if (name == "gradFill") return Fill{gradient(el)};
  if (name == "pattFill") {
    Fill::Pattern pattern;
    pattern.preset = text_or(el, "prst", "pct5");
    // fgClr and bgClr are wrappers whose child holds the colour. A missing wrapper and one without
    // a readable colour end the same way: black foreground, white background.
    const El* fg = el.child("fgClr");
    pattern.foreground = (fg ? color(*fg) : std::nullopt).value_or(ColorRef::rgb(kBlack));
    const El* bg = el.child("bgClr");
    pattern.background = (bg ? color(*bg) : std::nullopt).value_or(ColorRef::rgb(kWhite));
    return Fill{std::move(pattern)};
  }
  if (name == "grpFill") return Fill{Fill::Group{}};
  return std::nullopt;
}

// Must cover blipFill and the names paint_fill handles, because fill_of never passes on a child
// that this rejects.
bool is_fill_name(std::string_view name) {
  return name == "noFill" || name == "solidFill" || name == "gradFill" || name == "blipFill" ||
         name == "pattFill" || name == "grpFill";
}

// A media item through one relationship attribute; nothing when the id is
// absent, unknown, or names a part the package cannot supply.
std::optional<MediaId> media_through(Imp& imp, const opc::Rels& rels, const El& el, std::string_view attr) {
  auto id = el.attr(attr);
  if (!id || id->empty()) return std::nullopt;
  const opc::Rel* rel = rels.get(*id);
  if (!rel) return std::nullopt;
  // An external relationship is registered by its target as a link; an internal one is looked up
  // by the package part it names.
  if (rel->external) return imp.media_link(rel->target);
  return imp.media_for(rel->target_part);
}

// Needs both an effect and a resolvable picture, otherwise there is no layer. The effect is the
// first grandchild whose name starts with "artistic", and the relationship id sits on the imgLayer
// element itself.
std::optional<style::ImageLayer> image_layer(Imp& imp, const opc::Rels& rels, const El& blip) {
  const El* ext_list = blip.child("extLst");
  const El* layer = ext_list ? ext_list->find("imgLayer") : nullptr;
  if (!layer) return std::nullopt;
  std::optional<std::string> effect;
  layer->for_each_child([&](const El& child) {
    child.for_each_child([&](const El& grandchild) {
      if (!effect && grandchild.local().starts_with("artistic")) effect = std::string(grandchild.local());
    });
  });
  if (!effect) return std::nullopt;
  auto media = media_ref(imp, rels, *layer);
  if (!media) return std::nullopt;
  return style::ImageLayer{std::move(*effect), *media};
}

// Opacity goes on the picture itself and the other corrections into its adjust record. Children
// are applied in file order, so a repeated element overwrites the earlier values it sets.
void adjust_picture(const El& blip, PictureFill& picture) {
  style::PictureAdjust& adjust = picture.adjust;
  blip.for_each_child([&](const El& child) {
    std::string_view name = child.local();
    if (name == "alphaModFix") {
      picture.alpha = std::clamp(fraction_or(child, "amt", 1.0), 0.0, 1.0);
    } else if (name == "lum") {
      adjust.brightness = std::clamp(fraction_or(child, "bright", 0), -1.0, 1.0);
      adjust.contrast = std::clamp(fraction_or(child, "contrast", 0), -1.0, 1.0);
    } else if (name == "grayscl") {
      adjust.grayscale = true;
    } else if (name == "biLevel") {
      adjust.bilevel_threshold = std::clamp(fraction_or(child, "thresh", 0.5), 0.0, 1.0);
    } else if (name == "duotone") {
      std::vector<ColorRef> colors;
      child.for_each_child([&](const El& c) {
        if (auto color = color_el(c)) colors.push_back(std::move(*color));
      });
      // A duotone needs exactly two readable colours; with any other number the setting is left
      // alone.
      if (colors.size() == 2) adjust.duotone = std::pair{std::move(colors[0]), std::move(colors[1])};
    } else if (name == "clrChange") {
      const El* from = child.child("clrFrom");
      auto from_color = from ? color(*from) : std::nullopt;
      // Only a source colour whose base is RGB is kept, which includes hslClr and scrgbClr since
      // color_base converts them. Scheme, system and preset colours leave color_change unset.
      if (from_color)
        if (const auto* rgb = from_color->base.get_if<style::ColorBase::Rgb>()) adjust.color_change = rgb->color;
    } else if (name == "alphaInv") {
      adjust.alpha_invert = true;
    }
  });
  // The colour saturation of the picture-corrections effects, kept with
  // the image layer in the blip's extensions.
  const El* ext_list = blip.child("extLst");
  const El* layer = ext_list ? ext_list->find("imgLayer") : nullptr;
  if (!layer) return;
  layer->for_each_child([&](const El& effect) {
    if (effect.local() != "imgEffect") return;
    // Testing for the attribute first keeps an effect without sat from overwriting a saturation
    // already read. A value of 400000 reaches the upper limit of 4.0.
    if (const El* saturation = effect.child("saturation"); saturation && saturation->attr("sat")) {
      adjust.saturation = std::clamp(fraction_or(*saturation, "sat", 1.0), 0.0, 4.0);
    }
  });
}

// Tile wins if both modes are present. With neither, the result is a plain stretch, which fill_el
// replaces with a tile for shape fills.
style::PictureMode picture_mode(const El& blip_fill_el) {
  if (const El* tile = blip_fill_el.child("tile")) {
    style::PictureMode::Tile mode;
    mode.offset_x = points_or(*tile, "tx", 0);
    mode.offset_y = points_or(*tile, "ty", 0);
    mode.scale_x = fraction_or(*tile, "sx", 1.0);
    mode.scale_y = fraction_or(*tile, "sy", 1.0);
    mode.flip = text_or(*tile, "flip", "none");
    mode.align = text_or(*tile, "algn", "tl");
    return mode;
  }
  const El* stretch = blip_fill_el.child("stretch");
  // The lower limit lets the picture overhang each edge by up to ten times the box; the upper
  // limit stops an inset at the full box.
  return style::PictureMode::Stretch{relative_rect(stretch ? stretch->child("fillRect") : nullptr, -10, 1)};
}

// Either element may be null and leaves its half at the default. Offsets may be negative, but
// sizes are raised to at least zero.
sheetloom_geom::Xfrm frame(const El* off, const El* ext) {
  sheetloom_geom::Xfrm frame;
  if (off) frame.off = {points_or(*off, "x", 0), points_or(*off, "y", 0)};
  if (ext) frame.ext = {std::max(0.0, points_or(*ext, "cx", 0)), std::max(0.0, points_or(*ext, "cy", 0))};
  return frame;
}

}  // namespace paint_detail

// Joins the base colour with its transforms, kept in file order because applying them in another
// order can give a different colour.
std::optional<ColorRef> color_el(const El& el) {
  auto base = paint_detail::color_base(el);
  if (!base) return std::nullopt;
  ColorRef ref{std::move(*base), {}};
  int seen = 0;
  for (const xml::Node& node : el.children) {
    const El* child = node.element();
    if (!child) continue;
    // Counts element children whether or not they are known transforms: 32 are examined and the
    // 33rd ends the loop.
    if (seen++ == paint_detail::kMaxColorChildren) break;
    if (auto t = ColorTransform::from_xml(child->local(), paint_detail::transform_value(*child)))
      ref.transforms.push_back(*t);
  }
  return ref;
}

// Takes a wrapper such as solidFill, gs or a shadow, not the colour element itself, and returns
// its first readable colour child.
std::optional<ColorRef> color(const El& el) {
  for (const xml::Node& node : el.children)
    if (const El* child = node.element())
      if (auto c = color_el(*child)) return c;
  return std::nullopt;
}

std::optional<Fill> fill_el(Imp& imp, const opc::Rels& rels, const El& el) {
  if (!el.is("blipFill")) return paint_detail::paint_fill(el);
  auto picture = blip_fill(imp, rels, el);
  // A picture that cannot be resolved still counts as a stated fill, so the result is an explicit
  // NoFill rather than nothing.
  if (!picture) return Fill{Fill::NoFill{}};
  // A shape's picture fill naming neither mode tiles at the picture's own size.
  if (!el.child("stretch") && !el.child("tile")) picture->mode = style::PictureMode::Tile{};
  return Fill{std::move(*picture)};
}

// The first child with a fill name decides the result; later fills are not looked at.
std::optional<Fill> fill_of(Imp& imp, const opc::Rels& rels, const El& el) {
  for (const xml::Node& node : el.children)
    if (const El* child = node.element())
      if (paint_detail::is_fill_name(child->local())) return fill_el(imp, rels, *child);
  return std::nullopt;
}

Gradient gradient(const El& el) {
  Gradient g;
  if (const El* list = el.child("gsLst")) {
    for (const xml::Node& node : list->children) {
      const El* gs = node.element();
      if (!gs || !gs->is("gs")) continue;
      // The limit applies in file order, before sorting, so the stops kept are the first 256
      // listed and not those with the lowest positions.
      if (g.stops.size() == paint_detail::kMaxGradientStops) break;
      style::GradientStop stop;
      stop.position = std::clamp(paint_detail::fraction_or(*gs, "pos", 0), 0.0, 1.0);
      stop.color = color(*gs).value_or(ColorRef::rgb(paint_detail::kBlack));
      g.stops.push_back(std::move(stop));
    }
    g.sort_stops();
  }
  // A lin child takes precedence over path. With neither, the gradient is linear at 90 degrees,
  // the same as ang="5400000".
  if (const El* lin = el.child("lin")) {
    g.kind = style::GradientKind::Linear{paint_detail::degrees_or(*lin, "ang", 0), paint_detail::true_only_if_true(*lin, "scaled")};
  } else if (const El* path = el.child("path")) {
    style::GradientKind::Path kind;
    kind.path = paint_detail::text_or(*path, "path", "circle");
    if (const El* focus = path->child("fillToRect"))
      kind.focus = {paint_detail::fraction_or(*focus, "l", 0), paint_detail::fraction_or(*focus, "t", 0),
                    paint_detail::fraction_or(*focus, "r", 0), paint_detail::fraction_or(*focus, "b", 0)};
    g.kind = std::move(kind);
  } else {
    g.kind = style::GradientKind::Linear{90, false};
  }
  g.tile = paint_detail::relative_rect(el.child("tileRect"), -10, 10);
  g.rotate_with_shape = paint_detail::true_unless_false(el, "rotWithShape");
  return g;
}

// Only the picture reference is essential: without a blip that resolves to media there is no fill,
// while the other parts fall back to defaults.
std::optional<PictureFill> blip_fill(Imp& imp, const opc::Rels& rels, const El& el) {
  const El* blip = el.child("blip");
  if (!blip) return std::nullopt;
  auto media = media_ref(imp, rels, *blip);
  if (!media) return std::nullopt;
  PictureFill picture;
  picture.media = *media;
  // Set only by an explicit false; an absent attribute leaves the picture turning with its shape.
  picture.fixed_orientation = el.boolean("rotWithShape") == false;
  picture.image_layer = paint_detail::image_layer(imp, rels, *blip);
  paint_detail::adjust_picture(*blip, picture);
  picture.crop = paint_detail::relative_rect(el.child("srcRect"), -10, 1);
  picture.mode = paint_detail::picture_mode(el);
  return picture;
}

// The embedded picture is preferred. The link is tried when r:embed is absent and also when its id
// leads to no media.
std::optional<MediaId> media_ref(Imp& imp, const opc::Rels& rels, const El& el) {
  if (auto media = paint_detail::media_through(imp, rels, el, "r:embed")) return media;
  return paint_detail::media_through(imp, rels, el, "r:link");
}

Line line(Imp& imp, const opc::Rels& rels, const El& el) {
  Line out;
  // Attributes that are absent leave the model's default in place, whereas an unknown cap or
  // compound name becomes Flat or Single.
  if (auto w = paint_detail::points(el, "w")) out.width = std::clamp(*w, 0.0, 2000.0);
  if (auto cap = el.attr("cap"))
    out.cap = *cap == "rnd" ? style::LineCap::Round : *cap == "sq" ? style::LineCap::Square : style::LineCap::Flat;
  if (auto cmpd = el.attr("cmpd")) {
    out.compound = *cmpd == "dbl"         ? style::CompoundLine::Double
                   : *cmpd == "thickThin" ? style::CompoundLine::ThickThin
                   : *cmpd == "thinThick" ? style::CompoundLine::ThinThick
                   : *cmpd == "tri"       ? style::CompoundLine::Triple
                                          : style::CompoundLine::Single;
  }
  out.fill = fill_of(imp, rels, el);
  // Joins and dashes each share one field, so when a file gives several the last one stands.
  el.for_each_child([&](const El& child) {
    std::string_view name = child.local();
    if (name == "round") {
      out.join = style::LineJoin::Round;
    } else if (name == "bevel") {
      out.join = style::LineJoin::Bevel;
    } else if (name == "miter") {
      out.join = style::LineJoin::Miter;
    } else if (name == "headEnd") {
      out.head_end = line_end(child);
    } else if (name == "tailEnd") {
      out.tail_end = line_end(child);
    } else if (name == "prstDash") {
      out.dash = style::Dash::Preset{paint_detail::text_or(child, "val", "solid")};
    } else if (name == "custDash") {
      style::Dash::Custom dash;
      // Dash and gap lengths are multiples of the line width: d="300000" sp="100000" gives a dash
      // of 3 widths and a gap of 1.
      for (const xml::Node& node : child.children) {
        const El* ds = node.element();
        if (!ds || !ds->is("ds")) continue;
        if (dash.pairs.size() == paint_detail::kMaxDashPairs) break;
        dash.pairs.push_back({paint_detail::fraction_or(*ds, "d", 1.0), paint_detail::fraction_or(*ds, "sp", 1.0)});
      }
      out.dash = std::move(dash);
    }
  });
  return out;
}

LineEnd line_end(const El& el) {
  return {paint_detail::text_or(el, "type", "none"), paint_detail::text_or(el, "w", "med"), paint_detail::text_or(el, "len", "med")};
}

// Shared by outer, inner and preset shadows; the inner flag is stored and also selects the default
// alignment. Blur is kept from going negative, and a missing colour becomes black.
Shadow shadow(const El& el, bool inner) {
  Shadow s;
  s.color = color(el).value_or(ColorRef::rgb(paint_detail::kBlack));
  s.blur = std::max(0.0, paint_detail::points_or(el, "blurRad", 0));
  s.distance = paint_detail::points_or(el, "dist", 0);
  s.direction = paint_detail::degrees_or(el, "dir", 0);
  s.skew_x = paint_detail::degrees_or(el, "kx", 0);
  s.skew_y = paint_detail::degrees_or(el, "ky", 0);
  s.scale_x = paint_detail::fraction_or(el, "sx", 1.0);
  s.scale_y = paint_detail::fraction_or(el, "sy", 1.0);
  s.alignment = paint_detail::text_or(el, "algn", inner ? "" : "b");
  s.rotate_with_shape = paint_detail::true_unless_false(el, "rotWithShape");
  s.inner = inner;
  return s;
}

Effects effects(const El& el) {
  Effects out;
  el.for_each_child([&](const El& child) {
    std::string_view name = child.local();
    if (name == "outerShdw") {
      out.outer_shadow = shadow(child, false);
    } else if (name == "innerShdw") {
      out.inner_shadow = shadow(child, true);
    } else if (name == "prstShdw") {
      // A preset shadow shares the outer shadow's slot, so whichever comes later replaces the
      // other. Its alignment is then forced to "b" whatever the element says.
      out.outer_shadow = shadow(child, false);
      out.outer_shadow->alignment = "b";
    } else if (name == "glow") {
      out.glow = style::Glow{color(child).value_or(ColorRef::rgb(paint_detail::kBlack)),
                             std::max(0.0, paint_detail::points_or(child, "rad", 0))};
    } else if (name == "softEdge") {
      out.soft_edge = std::max(0.0, paint_detail::points_or(child, "rad", 0));
    } else if (name == "reflection") {
      style::Reflection r;
      r.blur = paint_detail::points_or(child, "blurRad", 0);
      r.distance = paint_detail::points_or(child, "dist", 0);
      r.start_opacity = paint_detail::fraction_or(child, "stA", 1.0);
      r.end_opacity = paint_detail::fraction_or(child, "endA", 0);
      r.end_position = paint_detail::fraction_or(child, "endPos", 1.0);
      out.reflection = r;
    } else if (name == "fillOverlay") {
      // Clearing first means that a repeated fillOverlay without a usable fill removes the earlier
      // one instead of leaving it in force.
      out.fill_overlay.reset();
      for (const xml::Node& node : child.children) {
        const El* f = node.element();
        if (!f || !(f->is("gradFill") || f->is("solidFill"))) continue;
        // The dereference relies on the filter above: paint_fill returns a value for both gradFill
        // and solidFill. A name added there must have the same guarantee.
        out.fill_overlay = style::FillOverlay{*paint_detail::paint_fill(*f), paint_detail::text_or(child, "blend", "over")};
        break;
      }
    }
  });
  return out;
}

// The outer frame is filled in even when off or ext is missing. For example, cx="914400" gives a
// width of 72 points.
XfrmRead xfrm(const El& el) {
  XfrmRead out;
  out.xfrm = paint_detail::frame(el.child("off"), el.child("ext"));
  out.xfrm.rot = paint_detail::degrees_or(el, "rot", 0);
  out.xfrm.flipH = paint_detail::true_only_if_true(el, "flipH");
  out.xfrm.flipV = paint_detail::true_only_if_true(el, "flipV");
  const El* ch_off = el.child("chOff");
  const El* ch_ext = el.child("chExt");
  // The child coordinate space is set only when both its offset and its extent are present; half
  // of one is ignored.
  if (ch_off && ch_ext) out.child = paint_detail::frame(ch_off, ch_ext);
  return out;
}

}  // namespace sheetloom_pptx::read::dml
