#include "model/resolve.h"

#include <algorithm>
#include <array>

namespace sheetloom_model {

namespace resolve_detail {

template <class T>
void fill_from(std::optional<T>& target, const std::optional<T>& source) {
  if (!target && source) target = source;
}

template <class T>
void fill_from(OptionalBox<T>& target, const OptionalBox<T>& source) {
  if (!target && source) target = source;
}

// The colour a reference starts from before its transforms.
Rgba base_color(const style::ColorBase& base, const ColorScheme& scheme, std::optional<Rgba> placeholder) {
  using Base = style::ColorBase;
  if (const auto* rgb = base.get_if<Base::Rgb>()) return rgb->color;
  if (const auto* preset = base.get_if<Base::Preset>()) {
    return sheetloom_color::preset(preset->name).value_or(Rgba::opaque(0, 0, 0));
  }
  if (const auto* system = base.get_if<Base::System>()) return system->last;
  const SchemeSlot slot = base.get_if<Base::Scheme>()->slot;
  switch (slot.value) {
    case SchemeSlot::Bg1: return scheme.get(SchemeSlot::Lt1);
    case SchemeSlot::Tx1: return scheme.get(SchemeSlot::Dk1);
    case SchemeSlot::Bg2: return scheme.get(SchemeSlot::Lt2);
    case SchemeSlot::Tx2: return scheme.get(SchemeSlot::Dk2);
    case SchemeSlot::PhClr: return placeholder.value_or(scheme.get(SchemeSlot::Accent1));
    default: return scheme.get(slot);
  }
}


bool is_title(PhType t) { return t == PhType::Title || t == PhType::CtrTitle; }
bool is_content(PhType t) { return t >= PhType::SubTitle && t <= PhType::Pic; }

// Whether a candidate placeholder of type c belongs to the group of t.
bool in_group(PhType c, PhType t) {
  if (is_title(t)) return is_title(c);
  if (is_content(t)) return is_content(c) || c == PhType::SldImg;
  return c == t;
}

PhType master_type(PhType t) {
  if (is_title(t)) return PhType::Title;
  if (is_content(t) || t == PhType::SldImg) return PhType::Body;
  return t;
}

template <class Match>
const Shape* first_placeholder(const std::vector<Shape>& shapes, Match match) {
  for (const Shape& shape : shapes) {
    if (shape.placeholder && match(*shape.placeholder)) return &shape;
  }
  return nullptr;
}

const Shape* master_placeholder(const Master& master, PhType t) {
  const PhType wanted = master_type(t);
  return first_placeholder(master.shapes, [&](const Placeholder& p) { return p.type == wanted; });
}

// The shape and its parents that exist, nearest first.
struct Chain {
  std::array<const Shape*, 3> members{};
  std::size_t size = 0;
  const Shape* const* begin() const { return members.data(); }
  const Shape* const* end() const { return members.data() + size; }
};

Chain chain_of(const resolve::Ctx& ctx, const Shape& shape) {
  Chain chain;
  chain.members[chain.size++] = &shape;
  const resolve::Parents parents = resolve::parents(ctx, shape);
  if (parents.layout) chain.members[chain.size++] = parents.layout;
  if (parents.master) chain.members[chain.size++] = parents.master;
  return chain;
}

const Theme& theme_of(const resolve::Ctx& ctx) { return ctx.master->theme; }

// The theme fill a fill reference points at: 1..1000 the fill styles,
// 1001 on the background fill styles; absent past the end.
resolve::Styled<std::optional<Fill>> fill_reference(const resolve::Ctx& ctx, const style::StyleRef& ref) {
  resolve::Styled<std::optional<Fill>> out{std::nullopt, ctx.color(ref.color)};
  const FormatScheme& format = theme_of(ctx).format;
  if (ref.index == 0) {
    out.value = Fill::NoFill{};
  } else if (ref.index <= 1000) {
    if (ref.index <= format.fills.size()) out.value = format.fills[ref.index - 1];
  } else if (ref.index - 1000 <= format.background_fills.size()) {
    out.value = format.background_fills[ref.index - 1001];
  }
  return out;
}

resolve::Styled<std::optional<Fill>> own_fill(const resolve::Ctx& ctx, const Shape& member, const Fill& fill) {
  const auto* gradient = fill.get_if<Fill::Gradient>();
  if (gradient && gradient->stops.empty() && member.style) {
    // A gradient without stops takes its colours from the style's fill.
    resolve::Styled<std::optional<Fill>> ref = fill_reference(ctx, member.style->fill);
    const auto* themed = ref.value ? ref.value->get_if<Fill::Gradient>() : nullptr;
    if (themed) {
      style::Gradient merged = *gradient;
      merged.stops = themed->stops;
      return {Fill(std::move(merged)), ref.placeholder};
    }
  }
  return {fill, std::nullopt};
}

// The level styles a paragraph or run of a shape inherits from, nearest
// first, as pointers into the deck: the shape's, its layout parent's and its
// master parent's list styles, then the style's font reference, then the
// master's text style (the deck's default text style for a shape that is no
// placeholder). Resolving walks it once for the paragraph and once for the
// run part, filling only what is still unset, so no level style is ever
// copied whole.
struct LevelChain {
  std::array<const text::LevelStyle*, 3> near{};
  std::size_t near_size = 0;
  const style::FontRef* font = nullptr;
  const text::LevelStyle* far = nullptr;
};

// Fixed defaults, built once: every paragraph and run of every deck ends here.
const text::ParaProps& default_para() {
  static const text::ParaProps defaults = [] {
    text::ParaProps d;
    d.align = text::Align::Left;
    d.margin_left = 0;
    d.indent = 0;
    return d;
  }();
  return defaults;
}

const text::RunProps& default_run() {
  static const text::RunProps defaults = [] {
    text::RunProps d;
    d.size = 18;
    d.latin = "+mn-lt";
    d.bold = false;
    d.italic = false;
    return d;
  }();
  return defaults;
}

void inherit_para(text::ParaProps& out, const LevelChain& chain) {
  for (std::size_t i = 0; i < chain.near_size; ++i) out.inherit(chain.near[i]->para);
  // A font reference gives no paragraph properties.
  if (chain.far) out.inherit(chain.far->para);
  out.inherit(default_para());
}

void inherit_run(text::RunProps& out, const LevelChain& chain) {
  for (std::size_t i = 0; i < chain.near_size; ++i) out.inherit(chain.near[i]->run);
  if (chain.font) {
    if (!out.latin) {
      if (chain.font->index == "major") out.latin = "+mj-lt";
      if (chain.font->index == "minor") out.latin = "+mn-lt";
    }
    if (!out.fill && chain.font->color) out.fill = Fill::solid(*chain.font->color);
  }
  if (chain.far) out.inherit(chain.far->run);
  out.inherit(default_run());
}

const text::ListStyle& master_text_style(const resolve::Ctx& ctx, const Shape& shape) {
  if (!shape.placeholder) return ctx.presentation->default_text_style;
  const PhType t = shape.placeholder->type;
  if (is_title(t)) return ctx.master->title_style;
  if (is_content(t)) return ctx.master->body_style;
  return ctx.master->other_style;
}

LevelChain level_chain(const resolve::Ctx& ctx, const Shape& shape, const resolve::Parents& parents,
                       std::size_t level) {
  level = std::min<std::size_t>(level, 8);
  LevelChain chain;
  const auto add_near = [&](const Shape* member) {
    if (!member || !member->text) return;
    if (const text::LevelStyle* found = member->text->list_style.level(level)) chain.near[chain.near_size++] = found;
  };
  add_near(&shape);
  add_near(parents.layout);
  add_near(parents.master);
  const style::ShapeStyle* style = shape.style                             ? &*shape.style
                                   : parents.layout && parents.layout->style ? &*parents.layout->style
                                                                             : nullptr;
  if (style) chain.font = &style->font;
  // A placeholder stops at its master's text style: the deck's default text
  // style is what text boxes and shapes start from, and decks converted from
  // older files set it italic or coloured while their masters' title and
  // body styles leave those unset, meaning upright and plain.
  chain.far = master_text_style(ctx, shape).level(level);
  return chain;
}

}  // namespace resolve_detail

Rgba style::ColorRef::resolve(const ColorScheme& scheme, std::optional<Rgba> placeholder) const {
  return sheetloom_color::apply(resolve_detail::base_color(base, scheme, placeholder), transforms);
}

std::vector<double> style::Dash::pattern() const {
  if (const auto* custom = get_if<Custom>()) {
    std::vector<double> lengths;
    lengths.reserve(custom->pairs.size() * 2);
    for (const DashSpace& pair : custom->pairs) {
      lengths.push_back(pair.dash);
      lengths.push_back(pair.space);
    }
    return lengths;
  }
  const std::string& name = get_if<Preset>()->name;
  if (name == "dot") return {1, 3};
  if (name == "dash") return {4, 3};
  if (name == "lgDash") return {8, 3};
  if (name == "dashDot") return {4, 3, 1, 3};
  if (name == "lgDashDot") return {8, 3, 1, 3};
  if (name == "lgDashDotDot") return {8, 3, 1, 3, 1, 3};
  if (name == "sysDot") return {1, 1};
  if (name == "sysDash") return {3, 1};
  if (name == "sysDashDot") return {3, 1, 1, 1};
  if (name == "sysDashDotDot") return {3, 1, 1, 1, 1, 1};
  return {};
}

void style::Line::inherit(const Line& source) {
  using resolve_detail::fill_from;
  fill_from(width, source.width);
  fill_from(fill, source.fill);
  fill_from(dash, source.dash);
  fill_from(cap, source.cap);
  fill_from(join, source.join);
  fill_from(compound, source.compound);
  fill_from(head_end, source.head_end);
  fill_from(tail_end, source.tail_end);
}

void text::BodyProps::inherit(const BodyProps& source) {
  using resolve_detail::fill_from;
  fill_from(inset_left, source.inset_left);
  fill_from(inset_top, source.inset_top);
  fill_from(inset_right, source.inset_right);
  fill_from(inset_bottom, source.inset_bottom);
  fill_from(anchor, source.anchor);
  fill_from(anchor_center, source.anchor_center);
  fill_from(wrap, source.wrap);
  fill_from(direction, source.direction);
  fill_from(rotation, source.rotation);
  fill_from(columns, source.columns);
  fill_from(column_spacing, source.column_spacing);
  fill_from(rtl_columns, source.rtl_columns);
  fill_from(upright, source.upright);
  fill_from(spacing_first_last, source.spacing_first_last);
  fill_from(autofit, source.autofit);
  if (!warp) {
    warp = source.warp;
    warp_adjust = source.warp_adjust;
  }
}

void text::ParaProps::inherit(const ParaProps& source) {
  using resolve_detail::fill_from;
  fill_from(align, source.align);
  fill_from(margin_left, source.margin_left);
  fill_from(margin_right, source.margin_right);
  fill_from(indent, source.indent);
  fill_from(default_tab, source.default_tab);
  fill_from(line_spacing, source.line_spacing);
  fill_from(space_before, source.space_before);
  fill_from(space_after, source.space_after);
  fill_from(rtl, source.rtl);
  fill_from(ea_line_break, source.ea_line_break);
  fill_from(latin_line_break, source.latin_line_break);
  fill_from(hanging_punctuation, source.hanging_punctuation);
  fill_from(font_align, source.font_align);
  fill_from(bullet, source.bullet);
  fill_from(bullet_color, source.bullet_color);
  fill_from(bullet_size, source.bullet_size);
  fill_from(bullet_font, source.bullet_font);
  fill_from(tab_stops, source.tab_stops);
}

void text::RunProps::inherit(const RunProps& source) {
  using resolve_detail::fill_from;
  fill_from(language, source.language);
  fill_from(size, source.size);
  fill_from(bold, source.bold);
  fill_from(italic, source.italic);
  fill_from(underline, source.underline);
  fill_from(strike, source.strike);
  fill_from(baseline, source.baseline);
  fill_from(caps, source.caps);
  fill_from(spacing, source.spacing);
  fill_from(kerning, source.kerning);
  fill_from(no_proofing, source.no_proofing);
  fill_from(latin, source.latin);
  fill_from(east_asian, source.east_asian);
  fill_from(complex_script, source.complex_script);
  fill_from(symbol, source.symbol);
  fill_from(fill, source.fill);
  fill_from(outline, source.outline);
  fill_from(soft_edge, source.soft_edge);
  fill_from(reflection, source.reflection);
  fill_from(outer_shadow, source.outer_shadow);
  fill_from(inner_shadow, source.inner_shadow);
  fill_from(glow, source.glow);
  fill_from(highlight, source.highlight);
  fill_from(underline_color, source.underline_color);
  fill_from(click, source.click);
  fill_from(hover, source.hover);
}

namespace resolve {

using namespace resolve_detail;

namespace {

Ctx make_ctx(const Presentation& presentation, const Master& master, const Layout* layout, CtxKind kind,
             const ColorMap& map) {
  return Ctx{master.scheme_with(map), map, &presentation, &master, layout, kind};
}

}  // namespace

std::optional<Ctx> Ctx::for_slide(const Presentation& presentation, const Slide& slide) {
  const auto found = presentation.master_for(slide);
  if (!found) return std::nullopt;
  const auto [master, layout] = *found;
  const ColorMap& map = slide.color_map_override                       ? *slide.color_map_override
                        : layout && layout->color_map_override ? *layout->color_map_override
                                                                       : master->color_map;
  return make_ctx(presentation, *master, layout, CtxKind::Slide, map);
}

Ctx Ctx::for_layout(const Presentation& presentation, const Master& master, const Layout& layout) {
  return make_ctx(presentation, master, &layout, CtxKind::Layout,
                  layout.color_map_override ? *layout.color_map_override : master.color_map);
}

Ctx Ctx::for_master(const Presentation& presentation, const Master& master) {
  return make_ctx(presentation, master, nullptr, CtxKind::Master, master.color_map);
}

Rgba Ctx::color(const ColorRef& color, std::optional<Rgba> placeholder) const {
  const auto* scheme_base = color.base.get_if<style::ColorBase::Scheme>();
  if (!scheme_base) return color.resolve(master->theme.colors, placeholder);
  const style::ColorBase mapped = style::ColorBase::Scheme{color_map_slot(color_map, scheme_base->slot)};
  return sheetloom_color::apply(base_color(mapped, master->theme.colors, placeholder), color.transforms);
}

Parents parents(const Ctx& ctx, const Shape& shape) {
  if (!shape.placeholder || ctx.kind == CtxKind::Master) return {};
  const PhType t = shape.placeholder->type;
  if (ctx.kind == CtxKind::Layout) return {nullptr, master_placeholder(*ctx.master, t)};
  Parents out;
  if (ctx.layout) {
    const std::vector<Shape>& shapes = ctx.layout->shapes;
    const std::uint32_t i = shape.placeholder->index;
    if (i != 0) {
      out.layout = first_placeholder(shapes, [&](const Placeholder& p) { return p.index == i && in_group(p.type, t); });
    }
    if (!out.layout) out.layout = first_placeholder(shapes, [&](const Placeholder& p) { return p.type == t; });
    if (!out.layout) out.layout = first_placeholder(shapes, [&](const Placeholder& p) { return in_group(p.type, t); });
  }
  out.master = master_placeholder(*ctx.master, out.layout ? out.layout->placeholder->type : t);
  return out;
}

Xfrm xfrm(const Ctx& ctx, const Shape& shape) {
  for (const Shape* member : chain_of(ctx, shape)) {
    if (member->transform) return *member->transform;
  }
  const Size slide = ctx.presentation->slide_size;
  Xfrm box;
  box.off = {0.1 * slide.width, 0.1 * slide.height};
  box.ext = {0.8 * slide.width, 0.2 * slide.height};
  return box;
}

Styled<std::optional<Fill>> fill(const Ctx& ctx, const Shape& shape) {
  for (const Shape* member : chain_of(ctx, shape)) {
    if (member->fill) return own_fill(ctx, *member, *member->fill);
    if (member->style) return fill_reference(ctx, member->style->fill);
  }
  if (shape.text_box) return {Fill::NoFill{}, std::nullopt};
  return {std::nullopt, std::nullopt};
}

Styled<Line> line(const Ctx& ctx, const Shape& shape) {
  Styled<Line> out{};
  for (const Shape* member : chain_of(ctx, shape)) {
    if (member->line) out.value.inherit(*member->line);
    if (!member->style) continue;
    // A style's line stands for every member the shape leaves unset.
    const style::StyleRef& ref = member->style->line;
    out.placeholder = ctx.color(ref.color);
    const std::vector<Line>& lines = theme_of(ctx).format.lines;
    if (ref.index == 0) {
      Line none;
      none.fill = Fill::NoFill{};
      out.value.inherit(none);
    } else if (ref.index <= lines.size()) {
      out.value.inherit(lines[ref.index - 1]);
    }
    break;
  }
  return out;
}

Styled<std::optional<Effects>> effects(const Ctx& ctx, const Shape& shape) {
  for (const Shape* member : chain_of(ctx, shape)) {
    if (member->effects) return {*member->effects, std::nullopt};
    if (!member->style) continue;
    const style::StyleRef& ref = member->style->effect;
    const std::vector<Effects>& list = theme_of(ctx).format.effects;
    if (ref.index == 0) return {std::nullopt, std::nullopt};
    if (ref.index > list.size()) return {std::nullopt, ctx.color(ref.color)};
    return {list[ref.index - 1], ctx.color(ref.color)};
  }
  return {std::nullopt, std::nullopt};
}

Styled<Fill> background(const Ctx& ctx, const Slide* slide) {
  const Background* found = slide && slide->background                 ? &*slide->background
                            : ctx.layout && ctx.layout->background ? &*ctx.layout->background
                            : ctx.master->background               ? &*ctx.master->background
                                                                       : nullptr;
  if (!found) return {Fill::solid(ColorRef::scheme(SchemeSlot::Bg1)), std::nullopt};
  if (const auto* fill = found->get_if<Fill>()) return {*fill, std::nullopt};
  const auto& ref = *found->get_if<Background::ThemeRef>();
  // Without a colour of its own the reference paints what phClr would.
  const Rgba colour = ref.color ? ctx.color(*ref.color) : theme_of(ctx).colors.get(SchemeSlot::Accent1);
  const FormatScheme& format = theme_of(ctx).format;
  if (ref.index <= 1000) {
    const std::size_t n = std::max<std::uint32_t>(ref.index, 1);
    if (n <= format.fills.size()) return {format.fills[n - 1], colour};
  } else if (ref.index - 1000 <= format.background_fills.size()) {
    return {format.background_fills[ref.index - 1001], colour};
  }
  return {Fill::solid(ColorRef::rgb(colour)), colour};
}

text::BodyProps body(const Ctx& ctx, const Shape& shape) {
  text::BodyProps out;
  for (const Shape* member : chain_of(ctx, shape)) {
    if (member->text) out.inherit(member->text->body);
  }
  text::BodyProps defaults;
  defaults.inset_left = 7.2;
  defaults.inset_top = 3.6;
  defaults.inset_right = 7.2;
  defaults.inset_bottom = 3.6;
  defaults.rotation = 0;
  defaults.column_spacing = 0;
  defaults.autofit = shape.text_box ? text::Autofit(text::Autofit::Shape{}) : text::Autofit(text::Autofit::No{});
  defaults.columns = 1;
  defaults.anchor_center = false;
  defaults.wrap = true;
  defaults.rtl_columns = false;
  defaults.upright = false;
  defaults.spacing_first_last = false;
  const bool boxed = shape.placeholder || shape.text_box || shape.kind.is<ShapeKind::Table>();
  defaults.anchor = boxed ? text::TextAnchor::Top : text::TextAnchor::Center;
  defaults.direction = text::TextDir::Horz;
  out.inherit(defaults);
  return out;
}

text::LevelStyle level_style(const Ctx& ctx, const Shape& shape, std::size_t level) {
  return level_style(ctx, shape, resolve::parents(ctx, shape), level);
}

text::LevelStyle level_style(const Ctx& ctx, const Shape& shape, const Parents& parents, std::size_t level) {
  const LevelChain chain = level_chain(ctx, shape, parents, level);
  text::LevelStyle out;
  inherit_para(out.para, chain);
  inherit_run(out.run, chain);
  return out;
}

text::ParaProps para(const Ctx& ctx, const Shape& shape, const text::Paragraph& paragraph) {
  return para(ctx, shape, resolve::parents(ctx, shape), paragraph);
}

text::ParaProps para(const Ctx& ctx, const Shape& shape, const Parents& parents, const text::Paragraph& paragraph) {
  text::ParaProps out = paragraph.props;
  inherit_para(out, level_chain(ctx, shape, parents, paragraph.level));
  return out;
}

text::RunProps run(const Ctx& ctx, const Shape& shape, const text::Paragraph& paragraph, const text::RunProps& props) {
  return run(ctx, shape, resolve::parents(ctx, shape), paragraph, props);
}

text::RunProps run(const Ctx& ctx, const Shape& shape, const Parents& parents, const text::Paragraph& paragraph,
                   const text::RunProps& props) {
  text::RunProps out = props;
  out.inherit(paragraph.default_run);
  inherit_run(out, level_chain(ctx, shape, parents, paragraph.level));
  if (out.click) {
    // An inherited link keeps what its paragraph says about its look.
    const bool inherited = !props.click;
    if (!props.fill && !(inherited && paragraph.default_run.fill)) {
      out.fill = Fill::solid(ColorRef::scheme(SchemeSlot::Hlink));
    }
    if (!props.underline && !(inherited && paragraph.default_run.underline)) out.underline = "sng";
  }
  return out;
}

Rgba text_color(const Ctx& ctx, const text::RunProps& props) {
  if (props.fill) {
    if (props.fill->is<Fill::NoFill>()) return Rgba{};
    if (const auto* solid = props.fill->get_if<Fill::Solid>()) return ctx.color(solid->color);
    if (const auto* gradient = props.fill->get_if<Fill::Gradient>()) {
      return gradient->stops.empty() ? Rgba::opaque(0, 0, 0) : ctx.color(gradient->stops.front().color);
    }
  }
  return ctx.color(ColorRef::scheme(SchemeSlot::Tx1));
}

std::string font_family(const Ctx& ctx, const text::RunProps& props) {
  const Theme& theme = theme_of(ctx);
  std::string typeface = theme.font(props.latin ? std::string_view(*props.latin) : std::string_view("+mn-lt"));
  if (typeface.empty()) typeface = theme.fonts.minor.latin;
  return typeface;
}

}  // namespace resolve

}  // namespace sheetloom_model
