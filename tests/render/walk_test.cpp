// The shape walk: depth limit, hidden and skipped shapes, animation states,
// non-finite transforms, group fills and shadows, ink, and the drawn
// extent, all read back from pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "decks.h"
#include "render/renderer.h"

namespace {

using namespace render_test;
namespace render = sheetloom_render;

// Rectangles 10 points wide at x = 20·k for depth k = 1..levels, each in
// the group of the level above; the groups are depths 0..levels-1.
model::Shape nested(unsigned level, unsigned levels) {
  std::vector<model::Shape> members{rect(1000 + level, 20.0 * level, 0, 10, 10, kRed)};
  if (level < levels) members.push_back(nested(level + 1, levels));
  return group(level, 0, 0, 960, 540, std::move(members));
}

TEST(RenderWalk, GroupsAreDrawnThirtyTwoLevelsDeep) {
  auto p = deck();
  slide(p).shapes.push_back(nested(1, 33));
  const render::Image image = render::render_slide(p, 0, at_scale(1));
  EXPECT_EQ(pixel(image, 20 + 5, 5), rgba(kRed));       // depth 1
  EXPECT_EQ(pixel(image, 20 * 32 + 5, 5), rgba(kRed));  // depth 32
  EXPECT_EQ(pixel(image, 20 * 33 + 5, 5), rgba(kWhite));  // depth 33
}

TEST(RenderWalk, HiddenShapesShowOnlyWhenAsked) {
  auto p = deck();
  model::Shape hidden = rect(1, 0, 0, 100, 100, kRed);
  hidden.hidden = true;
  slide(p).shapes.push_back(hidden);
  render::RenderOptions options = at_scale(0.1);
  EXPECT_EQ(pixel(render::render_slide(p, 0, options), 5, 5), rgba(kWhite));
  options.show_hidden = true;
  EXPECT_EQ(pixel(render::render_slide(p, 0, options), 5, 5), rgba(kRed));
}

TEST(RenderWalk, SkippedIdsLeaveOutShapesAndWholeGroups) {
  auto p = deck();
  slide(p).shapes.push_back(rect(1, 0, 0, 100, 100, kRed));
  slide(p).shapes.push_back(group(2, 0, 0, 960, 540, {rect(3, 200, 0, 100, 100, kGreen),
                                                     rect(4, 400, 0, 100, 100, kBlue)}));
  struct Case {
    std::vector<std::uint32_t> skip;
    Rgba at0, at200, at400;
  };
  const Case cases[] = {
      {{}, kRed, kGreen, kBlue},
      {{1}, kWhite, kGreen, kBlue},
      {{3}, kRed, kWhite, kBlue},
      {{2}, kRed, kWhite, kWhite},
      {{99, 4, 1}, kWhite, kGreen, kWhite},
  };
  for (const auto& c : cases) {
    render::RenderOptions options = at_scale(0.1);
    options.skip_shapes = c.skip;
    const render::Image image = render::render_slide(p, 0, options);
    EXPECT_EQ(pixel(image, 5, 5), rgba(c.at0));
    EXPECT_EQ(pixel(image, 25, 5), rgba(c.at200));
    EXPECT_EQ(pixel(image, 45, 5), rgba(c.at400));
  }
}

struct Animations final : render::AnimationSource {
  std::map<std::uint32_t, render::ShapeAnimation> states;
  render::ShapeAnimation shape_state(std::uint32_t id) const override {
    const auto it = states.find(id);
    return it == states.end() ? render::ShapeAnimation{} : it->second;
  }
};

TEST(RenderWalk, AnimationOpacityHidesFadesOrKeepsTheShape) {
  auto p = deck();
  slide(p).shapes.push_back(rect(1, 0, 0, 100, 100, kRed));
  struct Case {
    double opacity;
    std::array<std::uint8_t, 4> expected;
  };
  const Case cases[] = {
      {0.0005, rgba(kWhite)},
      {kNaN, rgba(kWhite)},
      {0.9995, rgba(kRed)},
      {0.5, {255, 127, 127, 255}},
  };
  for (const auto& c : cases) {
    Animations source;
    source.states[1].opacity = c.opacity;
    render::RenderOptions options = at_scale(0.1);
    options.animation = &source;
    const auto got = pixel(render::render_slide(p, 0, options), 5, 5);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1) << c.opacity << " channel " << k;
  }
}

TEST(RenderWalk, AnimationMovesClipsRecoloursAndHides) {
  auto p = deck();
  slide(p).shapes.push_back(rect(1, 0, 0, 100, 100, kRed));
  Animations source;
  render::RenderOptions options = at_scale(0.1);
  options.animation = &source;

  source.states[1].offset = {200, 100};
  auto image = render::render_slide(p, 0, options);
  EXPECT_EQ(pixel(image, 5, 5), rgba(kWhite));
  EXPECT_EQ(pixel(image, 25, 15), rgba(kRed));

  source.states[1] = {};
  source.states[1].clip = std::array<double, 4>{0, 0, 0.5, 1};
  source.states[1].fill_color = kBlue;
  image = render::render_slide(p, 0, options);
  EXPECT_EQ(pixel(image, 2, 5), rgba(kBlue));
  EXPECT_EQ(pixel(image, 7, 5), rgba(kWhite));

  // Scale and rotation act about the shape's centre.
  source.states[1] = {};
  source.states[1].scale = {0.5, 0.5};
  source.states[1].rotation = 90;
  image = render::render_slide(p, 0, options);
  EXPECT_EQ(pixel(image, 1, 1), rgba(kWhite));
  EXPECT_EQ(pixel(image, 5, 5), rgba(kRed));

  source.states[1] = {};
  source.states[1].visible = false;
  EXPECT_EQ(pixel(render::render_slide(p, 0, options), 5, 5), rgba(kWhite));
}

TEST(RenderWalk, NonFiniteTransformDrawsAndTracksNothing) {
  auto p = deck();
  slide(p).shapes.push_back(rect(1, kNaN, 0, 100, 100, kRed));
  slide(p).shapes.push_back(rect(2, -300, 0, 100, std::numeric_limits<double>::infinity(), kRed));
  model::Shape turned = rect(3, -300, 0, 100, 100, kRed);
  turned.transform->rot = kNaN;
  slide(p).shapes.push_back(turned);
  const auto [image, bounds] = render::render_slide_drawn(p, 0, at_scale(0.1));
  EXPECT_EQ(bounds, (render::Bounds{0, 0, 960, 540}));
  for (std::uint32_t x = 0; x < image.width; x += 7) EXPECT_EQ(pixel(image, x, 5), rgba(kWhite)) << x;
}

// Groups nested thirty deep, each stretching a child frame a millionth of a
// point wide onto its 78.74-point box (1e8 times): composed as they are,
// the innermost rectangle would reach some 1e237 points, where its preset
// geometry squares past the largest double. The composed mapping is held
// to 1e15 per coefficient instead, so the reach stays near 1e16.
TEST(RenderWalk, NestedGroupBlowUpsStayFinite) {
  model::Shape inner = rect(100, 0, 0, 1e-6, 1e-6, kRed);
  inner.line = model::Line{};
  inner.line->width = 1;
  inner.line->fill = model::Fill::solid(model::ColorRef::rgb(kBlue));
  for (std::uint32_t level = 30; level > 0; --level) {
    model::Shape g = group(level, 0, 0, 78.74, 78.74, {std::move(inner)});
    g.kind.get_if<model::ShapeKind::Group>()->child_frame = model::Xfrm{{0, 0}, {1e-6, 1e-6}};
    inner = std::move(g);
  }
  auto p = deck();
  slide(p).shapes.push_back(std::move(inner));
  const auto [image, bounds] = render::render_slide_drawn(p, 0, at_scale(0.1));
  for (double v : {bounds.x0, bounds.y0, bounds.x1, bounds.y1}) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_LE(std::fabs(bounds.x1), 1e17);
  EXPECT_LE(std::fabs(bounds.y1), 1e17);
}

model::Shape group_filled(model::Shape g, Rgba color) {
  g.fill = model::Fill::solid(model::ColorRef::rgb(color));
  return g;
}

model::Shape group_fill_child(std::uint32_t id, double x, double y, double w, double h) {
  model::Shape child = rect(id, x, y, w, h, kRed);
  child.fill = model::Fill::Group{};
  return child;
}

TEST(RenderWalk, GroupFillPaintsChildrenThatAskForIt) {
  auto p = deck();
  // The group is stretched 2:1 horizontally: its children keep the group's fill.
  model::Shape outer = group(10, 100, 100, 400, 200,
                             {group_fill_child(11, 0, 0, 50, 100), rect(12, 100, 0, 50, 100, kRed),
                              group(13, 0, 0, 200, 200, {group_fill_child(14, 150, 0, 50, 100)})});
  outer.kind.get_if<model::ShapeKind::Group>()->child_frame = model::Xfrm{{0, 0}, {200, 200}};
  slide(p).shapes.push_back(group_filled(outer, kBlue));
  // A group fill without a group draws nothing.
  slide(p).shapes.push_back(group_fill_child(20, 700, 0, 100, 100));
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 14, 14), rgba(kBlue));   // child 11: x 100..200 on the slide
  EXPECT_EQ(pixel(image, 25, 14), rgba(kWhite));  // the group's own box is not painted
  EXPECT_EQ(pixel(image, 34, 14), rgba(kRed));    // child 12 keeps its own fill
  EXPECT_EQ(pixel(image, 44, 14), rgba(kBlue));   // through the unfilled inner group
  EXPECT_EQ(pixel(image, 75, 5), rgba(kWhite));
}

TEST(RenderWalk, InnerGroupFillReplacesTheOuterOneForItsChildrenOnly) {
  auto p = deck();
  model::Shape inner = group_filled(group(13, 0, 0, 400, 200, {group_fill_child(14, 200, 0, 100, 100)}), kGreen);
  model::Shape outer = group(10, 0, 0, 400, 200, {inner, group_fill_child(11, 0, 0, 100, 100)});
  slide(p).shapes.push_back(group_filled(outer, kBlue));
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 25, 5), rgba(kGreen));
  // After the inner group the outer group's fill is back.
  EXPECT_EQ(pixel(image, 5, 5), rgba(kBlue));
}

TEST(RenderWalk, GroupShadowIsTheChildrenRecolouredAndMoved) {
  auto p = deck();
  model::Shape g = group(10, 100, 100, 200, 100, {rect(11, 0, 0, 200, 100, kRed)});
  model::style::Shadow shadow;
  shadow.color = model::ColorRef::rgb(kBlue);
  shadow.distance = 200;
  shadow.direction = 0;  // along +x
  model::Effects effects;
  effects.outer_shadow = shadow;
  g.effects = effects;
  slide(p).shapes.push_back(g);
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 15, 15), rgba(kRed));
  EXPECT_EQ(pixel(image, 35, 15), rgba(kBlue));  // the shadow at x 300..500
  EXPECT_EQ(pixel(image, 45, 15), rgba(kBlue));
  EXPECT_EQ(pixel(image, 55, 15), rgba(kWhite));
}

model::Shape ink_shape(std::uint32_t id, model::InkStroke stroke) {
  model::Shape s;
  s.id = id;
  s.transform = model::Xfrm{{0, 0}, {10, 10}};
  s.kind = model::ShapeKind::Ink{{std::move(stroke)}};
  return s;
}

TEST(RenderWalk, HighlighterInkIsTranslucent) {
  auto p = deck();
  model::InkStroke pen;
  pen.samples = {{100, 50, 0.5f}, {300, 50, 0.5f}};
  pen.width = 20;
  pen.color = kRed;
  model::InkStroke highlighter = pen;
  highlighter.highlighter = true;
  for (auto& s : highlighter.samples) s.y = 150;
  slide(p).shapes.push_back(ink_shape(1, pen));
  slide(p).shapes.push_back(ink_shape(2, highlighter));
  render::RenderOptions options = at_scale(1);
  options.no_background = true;
  const auto [image, bounds] = render::render_slide_drawn(p, 0, options);
  EXPECT_EQ(pixel(image, 200, 50), rgba(kRed));
  EXPECT_EQ(pixel(image, 200, 150), (std::array<std::uint8_t, 4>{102, 0, 0, 102}));
  EXPECT_EQ(pixel(image, 200, 120), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Round caps reach half the width beyond the end samples.
  EXPECT_EQ(pixel(image, 93, 50), rgba(kRed));
  EXPECT_EQ(pixel(image, 85, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(bounds, (render::Bounds{0, 0, 960, 540}));
}

TEST(RenderWalk, InkStrokeWidthFollowsPressure) {
  auto p = deck();
  model::InkStroke stroke;
  stroke.samples = {{100, 100, 0.1f}, {200, 100, 0.1f}, {300, 100, 1.0f}, {400, 100, 1.0f},
                    {kNaN, 100, 1.0f}};
  stroke.width = 40;
  stroke.color = kBlue;
  slide(p).shapes.push_back(ink_shape(1, stroke));
  const render::Image image = render::render_slide(p, 0, at_scale(1));
  // Pressure 0.1 gives a pen of 4 points, pressure 1 one of 40.
  EXPECT_EQ(pixel(image, 150, 100), rgba(kBlue));
  EXPECT_EQ(pixel(image, 150, 110), rgba(kWhite));
  EXPECT_EQ(pixel(image, 350, 115), rgba(kBlue));
  EXPECT_EQ(pixel(image, 350, 125), rgba(kWhite));
}

TEST(RenderWalk, ShapesTrackTheirReachBeyondTheBox) {
  auto p = deck();
  model::Shape lined = rect(1, 100, 100, 100, 100, kRed);
  lined.line = model::Line{};
  lined.line->width = 2;
  lined.line->fill = model::Fill::solid(model::ColorRef::rgb(kBlue));
  lined.transform->off = {-10, -20};
  slide(p).shapes.push_back(lined);
  model::Shape glowing = rect(2, 900, 500, 50, 30, kRed);
  model::Effects effects;
  effects.glow = model::style::Glow{model::ColorRef::rgb(kRed), 10};
  glowing.effects = effects;
  slide(p).shapes.push_back(glowing);
  const render::Bounds b = render::render_slide_drawn(p, 0, at_scale(0.5)).second;
  EXPECT_NEAR(b.x0, -17, 1e-9);  // a 2-point line reaches 7 points out
  EXPECT_NEAR(b.y0, -27, 1e-9);
  EXPECT_NEAR(b.x1, 960, 1e-9);
  EXPECT_NEAR(b.y1, 540, 1e-9);
  slide(p).shapes[1].transform->off = {930, 520};
  const render::Bounds c = render::render_slide_drawn(p, 0, at_scale(0.5)).second;
  EXPECT_NEAR(c.x1, 990, 1e-9);  // 930 + 50 + a glow of 10
  EXPECT_NEAR(c.y1, 560, 1e-9);
}

TEST(RenderWalk, TablesAndChartsTrackTheirFrames) {
  auto p = deck();
  model::Shape table;
  table.id = 1;
  table.transform = model::Xfrm{{-40, 10}, {100, 50}};
  table.kind = model::ShapeKind::Table{};
  model::Shape chart;
  chart.id = 2;
  chart.transform = model::Xfrm{{900, 500}, {100, 60}};
  chart.kind = model::ShapeKind::Chart{};
  slide(p).shapes = {table, chart};
  const render::Bounds b = render::render_slide_drawn(p, 0, at_scale(1)).second;
  EXPECT_EQ(b, (render::Bounds{-42, 0, 1000, 560}));
}

constexpr Rgba kMissingGrey = Rgba::opaque(230, 230, 230);

TEST(RenderWalk, PicturesStandForTheFill) {
  model::ShapeKind::Object with_preview;
  with_preview.fallback = model::MediaId{3};
  struct Case {
    const char* name;
    model::ShapeKind kind;
    Rgba expected;
  };
  const Case cases[] = {
      {"plain", model::ShapeKind::Plain{}, kRed},
      {"connector", model::ShapeKind::Connector{}, kRed},
      // Until their pixels are decoded pictures show the missing-picture
      // drawing, light grey off its diagonals; an audio shape without a
      // poster shows only its glyph.
      {"picture", model::ShapeKind::Picture{}, kMissingGrey},
      {"media", model::ShapeKind::Media{}, kWhite},
      {"object with a preview", with_preview, kMissingGrey},
      {"object without one", model::ShapeKind::Object{}, kRed},
  };
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape shape = rect(1, 0, 0, 100, 100, kRed);
    shape.kind = c.kind;
    slide(p).shapes.push_back(shape);
    EXPECT_EQ(pixel(render::render_slide(p, 0, at_scale(1)), 50, 20), rgba(c.expected)) << c.name;
  }
}

TEST(RenderWalk, PreviewHidesTheInheritedFillOfEmptyPlaceholders) {
  struct Case {
    bool preview, own_fill, has_text;
    bool painted;
  };
  const Case cases[] = {
      {false, false, false, true}, {true, false, false, false}, {true, true, false, true},
      {true, false, true, true},
  };
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape shape = rect(1, 0, 0, 100, 100, kRed);
    shape.placeholder = model::Placeholder{};
    // Without a fill of its own the shape takes the theme's first fill style.
    shape.style = model::style::ShapeStyle{};
    shape.style->fill = {1, model::ColorRef::rgb(kBlue)};
    if (!c.own_fill) shape.fill.reset();
    if (c.has_text) shape.text = model::text::TextBody::from_text("x");
    slide(p).shapes.push_back(shape);
    render::RenderOptions options = at_scale(0.1);
    options.preview = c.preview;
    const auto got = pixel(render::render_slide(p, 0, options), 5, 5);
    EXPECT_EQ(got != rgba(kWhite), c.painted) << c.preview << c.own_fill << c.has_text;
  }
}

TEST(RenderWalk, LineSpaceSplitsInsideGroupsOnly) {
  render::Renderer renderer;
  const render::Affine shape{2, 0, 0, 3, 10, 20};
  const auto [c0, q0] = renderer.line_space(shape, 0);
  EXPECT_EQ(c0, shape);
  EXPECT_EQ(q0, render::Affine{});
  // A fresh renderer's line-space transform is the identity: at depth 1 the
  // whole shape transform goes into the path.
  const auto [c1, q1] = renderer.line_space(shape, 1);
  EXPECT_EQ(c1, render::Affine{});
  EXPECT_EQ(q1, shape);
}

}  // namespace
