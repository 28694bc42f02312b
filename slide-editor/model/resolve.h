// Style inheritance: what a shape, paragraph, run or background looks like
// once every property it leaves unset has been found along its chain (the
// matching placeholders on the layout and master, the theme through style
// references, the master's text styles, the deck's default text style and
// fixed defaults). Pure reads: nothing here changes the deck or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/presentation.h"

namespace sheetloom_model::resolve {

enum class CtxKind : std::uint8_t { Slide, Layout, Master };

// One slide, layout or master being resolved. It borrows the deck and must
// not outlive it.
struct Ctx {
  ColorScheme scheme;  // the master theme's scheme under the effective colour map
  ColorMap color_map;  // the effective colour map
  const Presentation* presentation = nullptr;
  const Master* master = nullptr;
  const Layout* layout = nullptr;
  CtxKind kind = CtxKind::Slide;

  // The slide's layout and its master (the first master and its first
  // layout when no layout has the slide's layout id); none without masters.
  static std::optional<Ctx> for_slide(const Presentation& presentation, const Slide& slide);
  static Ctx for_layout(const Presentation& presentation, const Master& master, const Layout& layout);
  static Ctx for_master(const Presentation& presentation, const Master& master);

  // Unlike ColorRef::resolve against `scheme`, bg1, tx1, bg2 and tx2 go
  // through the colour map first and colours come from the theme's own
  // scheme.
  Rgba color(const ColorRef& color, std::optional<Rgba> placeholder = std::nullopt) const;
};

// A value that may have come from a theme style reference: the caller
// resolves its colours with Ctx::color and this placeholder colour.
template <class T>
struct Styled {
  T value;
  std::optional<Rgba> placeholder;
};

struct Parents {
  const Shape* layout = nullptr;
  const Shape* master = nullptr;
};

// The placeholders a placeholder inherits from: on the layout by idx,
// then exact type, then type group; on the master by master type.
Parents parents(const Ctx& ctx, const Shape& shape);

// The first transform of shape, layout parent and master parent, else a
// box of 80 % × 20 % of the slide, 10 % in from its top-left corner.
Xfrm xfrm(const Ctx& ctx, const Shape& shape);
// Absent when nothing gives a fill.
Styled<std::optional<Fill>> fill(const Ctx& ctx, const Shape& shape);
Styled<Line> line(const Ctx& ctx, const Shape& shape);
Styled<std::optional<Effects>> effects(const Ctx& ctx, const Shape& shape);
// The slide's (when given), the layout's or the master's background; bg1
// when none has one.
Styled<Fill> background(const Ctx& ctx, const Slide* slide);
text::BodyProps body(const Ctx& ctx, const Shape& shape);

// Level 0-8 (later levels read as 8). The forms taking `parents` (what
// resolve::parents gives for this shape) let a caller that lays out every
// paragraph and run of a shape find its parents once.
text::LevelStyle level_style(const Ctx& ctx, const Shape& shape, std::size_t level);
text::LevelStyle level_style(const Ctx& ctx, const Shape& shape, const Parents& parents, std::size_t level);
text::ParaProps para(const Ctx& ctx, const Shape& shape, const text::Paragraph& paragraph);
text::ParaProps para(const Ctx& ctx, const Shape& shape, const Parents& parents, const text::Paragraph& paragraph);
// A hyperlink run is painted in hlink and underlined unless it says
// otherwise itself (or, for an inherited link, its paragraph does).
text::RunProps run(const Ctx& ctx, const Shape& shape, const text::Paragraph& paragraph, const text::RunProps& props);
text::RunProps run(const Ctx& ctx, const Shape& shape, const Parents& parents, const text::Paragraph& paragraph,
                   const text::RunProps& props);
// The colour of a resolved run's fill: tx1 when it has no colour fill.
Rgba text_color(const Ctx& ctx, const text::RunProps& props);
// A resolved run's latin typeface through the theme; the theme's minor
// latin typeface when the reference gives none.
std::string font_family(const Ctx& ctx, const text::RunProps& props);

}  // namespace sheetloom_model::resolve
