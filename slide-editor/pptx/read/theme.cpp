/*
 * Reads a theme part into the model, starting from the default theme and replacing what the file
 * supplies. read_theme hands the colour, font and format schemes to helpers of their own; the
 * format lists are cut at an upper limit and filled up to a lower one. Markup that the model does
 * not break down is kept as text. color_scheme and font_set are open to other readers that meet
 * the same elements outside a theme.
 */
#include "pptx/read/theme.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pptx/read/context.h"
#include "pptx/read/dml.h"

namespace sheetloom_pptx::read::theme {

using sheetloom_color::ColorScheme;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;
using sheetloom_model::Effects;
using sheetloom_model::Fill;
using sheetloom_model::FontScheme;
using sheetloom_model::FontSet;
using sheetloom_model::FormatScheme;
using sheetloom_model::Line;
using sheetloom_model::ScriptFont;
using sheetloom_model::Theme;
using xml::El;

namespace theme_detail {

namespace style = sheetloom_model::style;

// Style lists beyond this many entries are never pointed into by a real
// deck; a hostile one could hold millions.
constexpr std::size_t kMaxStyles = 16;
constexpr std::size_t kMaxScriptFonts = 256;
// The format scheme's lists hold at least this many entries after reading.
constexpr std::size_t kMinStyles = 3;

// The fallback stands in for an absent attribute only; one that is present but empty gives empty
// text.
std::string attr_or(const El& el, std::string_view name, std::string_view fallback) {
  return std::string(el.attr(name).value_or(fallback));
}

// What a scheme slot can hold: a colour that needs no scheme to resolve.
std::optional<Rgba> slot_color(const El& slot_el) {
  // A colour that refers to the scheme gives nothing, since a slot defined through the scheme
  // could lead back to itself. An unknown preset name becomes black, and a system colour uses the
  // last value recorded with it.
  std::optional<sheetloom_model::ColorRef> ref = dml::color(slot_el);
  if (!ref) return std::nullopt;
  if (const auto* rgb = ref->base.get_if<style::ColorBase::Rgb>()) return rgb->color;
  if (const auto* preset = ref->base.get_if<style::ColorBase::Preset>())
    return sheetloom_color::preset(preset->name).value_or(Rgba::opaque(0, 0, 0));
  if (const auto* system = ref->base.get_if<style::ColorBase::System>()) return system->last;
  return std::nullopt;
}

// Slots that are missing or have no usable colour keep what the scheme already holds. The name is
// replaced in any case, by empty text if there is none.
void read_colors(const El& scheme_el, ColorScheme& scheme) {
  scheme.name = attr_or(scheme_el, "name", "");
  // Counts through the slot values from 0, which needs them to be contiguous with FolHlink as the
  // last. A slot added after it would not be read.
  for (int i = 0; i <= static_cast<int>(SchemeSlot::FolHlink); ++i) {
    SchemeSlot slot{static_cast<sheetloom_color::SchemeSlotValue>(i)};
    const El* slot_el = scheme_el.child(slot.xml_name());
    if (!slot_el) continue;
    if (auto color = slot_color(*slot_el)) scheme.set(slot, *color);
  }
}

std::vector<Fill> fill_list(Imp& imp, const Part& part, const El* list) {
  std::vector<Fill> fills;
  if (!list) return fills;
  std::size_t offered = 0;
  for (const xml::Node& node : list->children) {
    const El* child = node.element();
    if (!child) continue;
    // Counts the elements looked at, not the fills gained, so children that give no fill cannot
    // stretch the loop. The 17th element ends it.
    if (offered++ == kMaxStyles) break;
    if (auto fill = dml::fill_el(imp, part.rels, *child)) fills.push_back(std::move(*fill));
  }
  return fills;
}

std::vector<Line> line_list(Imp& imp, const Part& part, const El* list) {
  std::vector<Line> lines;
  if (!list) return lines;
  for (const xml::Node& node : list->children) {
    const El* child = node.element();
    if (!child || !child->is("ln")) continue;
    // Here the lines kept are counted; children other than ln do not use up the limit.
    if (lines.size() == kMaxStyles) break;
    lines.push_back(dml::line(imp, part.rels, *child));
  }
  return lines;
}

Effects effect_style(const Part& part, const El& el) {
  const El* list = el.child("effectLst");
  Effects effects = list ? dml::effects(*list) : Effects{};
  // The bevel is recorded twice, as a preset name and within the markup kept below. A bevelT
  // without prst is taken as "circle".
  if (const El* sp3d = el.child("sp3d"))
    if (const El* bevel = sp3d->child("bevelT")) effects.bevel_preset = attr_or(*bevel, "prst", "circle");
  // Gathers scene3d and sp3d in document order. Without either, scene_3d stays as the effects
  // above left it.
  std::string markup;
  el.for_each_child([&](const El& child) {
    if (child.is("scene3d") || child.is("sp3d")) markup += part.keep_inner(child);
  });
  if (!markup.empty()) effects.scene_3d = std::move(markup);
  return effects;
}

std::vector<Effects> effect_list(const Part& part, const El* list) {
  std::vector<Effects> effects;
  if (!list) return effects;
  for (const xml::Node& node : list->children) {
    const El* child = node.element();
    if (!child || !child->is("effectStyle")) continue;
    if (effects.size() == kMaxStyles) break;
    effects.push_back(effect_style(part, *child));
  }
  return effects;
}

// Short lists borrow the default scheme's entries at the same positions.
template <class T>
void pad_from(std::vector<T>& list, const std::vector<T>& defaults) {
  // A list with one entry and three defaults takes the defaults at positions 1 and 2 and keeps its
  // own at 0. Lists with three or more entries are left alone.
  for (std::size_t i = list.size(); i < kMinStyles && i < defaults.size(); ++i) list.push_back(defaults[i]);
}

FormatScheme read_format(Imp& imp, const Part& part, const El& scheme_el) {
  FormatScheme format;
  format.name = attr_or(scheme_el, "name", "");
  format.fills = fill_list(imp, part, scheme_el.child("fillStyleLst"));
  format.lines = line_list(imp, part, scheme_el.child("lnStyleLst"));
  format.effects = effect_list(part, scheme_el.child("effectStyleLst"));
  format.background_fills = fill_list(imp, part, scheme_el.child("bgFillStyleLst"));
  FormatScheme defaults = sheetloom_model::theme::default_format();
  pad_from(format.fills, defaults.fills);
  pad_from(format.lines, defaults.lines);
  pad_from(format.background_fills, defaults.background_fills);
  // Effects are filled up with empty entries and not with the defaults, so an effect style the
  // file leaves out adds no effect.
  if (format.effects.size() < kMinStyles) format.effects.resize(kMinStyles);
  return format;
}

// Children kept only when they point at no relationship: the parts such a
// reference names are not kept with the theme.
std::optional<std::string> kept_children(const Part& part, const El& root) {
  std::string kept;
  root.for_each_child([&](const El& child) {
    if (!child.is("objectDefaults") && !child.is("extraClrSchemeLst")) return;
    // Each child is judged by itself: one with a relationship reference is dropped while the
    // others are still kept.
    if (rel_refs(child).empty()) kept += part.keep_inner(child);
  });
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace theme_detail

Theme read_theme(Imp& imp, const Part& part, const El& root) {
  // Starts from the default so that colours or a format scheme missing from the file still have
  // usable values.
  Theme theme = sheetloom_model::theme::default_theme();
  theme.name = theme_detail::attr_or(root, "name", "Theme");
  const El* elements = root.child("themeElements");
  // Without themeElements the result is the default theme under the file's name, and the kept
  // children are not collected.
  if (!elements) return theme;
  if (const El* colors = elements->child("clrScheme")) theme_detail::read_colors(*colors, theme.colors);
  if (const El* fonts = elements->child("fontScheme")) {
    theme.fonts.name = theme_detail::attr_or(*fonts, "name", "");
    // Replaces the default font set as a whole: a fontScheme without majorFont leaves the major
    // set empty.
    theme.fonts.major = font_set(fonts->child("majorFont"));
    theme.fonts.minor = font_set(fonts->child("minorFont"));
  }
  if (const El* format = elements->child("fmtScheme")) theme.format = theme_detail::read_format(imp, part, *format);
  theme.kept_xml = theme_detail::kept_children(part, root);
  return theme;
}

// Changes the caller's scheme in place, so slots that the element does not define keep the
// caller's colours.
void color_scheme(const El& el, sheetloom_model::ColorScheme& scheme) { theme_detail::read_colors(el, scheme); }

// A null element gives an empty set, which lets read_theme pass the result of a child lookup
// straight in.
FontSet font_set(const El* el) {
  FontSet set;
  if (!el) return set;
  std::size_t fonts = 0;
  for (const xml::Node& node : el->children) {
    const El* child = node.element();
    if (!child || !child->is("font")) continue;
    // Every font element counts, even one without a script that adds nothing to the set. The 257th
    // ends the loop.
    if (fonts++ == theme_detail::kMaxScriptFonts) break;
    if (auto script = child->attr("script"))
      set.scripts.push_back(ScriptFont{std::string(*script), theme_detail::attr_or(*child, "typeface", "")});
  }
  // A missing element and a missing typeface both give empty text.
  auto typeface = [&](std::string_view name) {
    const El* child = el->child(name);
    return child ? theme_detail::attr_or(*child, "typeface", "") : std::string();
  };
  set.latin = typeface("latin");
  set.east_asian = typeface("ea");
  set.complex_script = typeface("cs");
  return set;
}

}  // namespace sheetloom_pptx::read::theme
