#include "model/resolve.h"

#include <gtest/gtest.h>

namespace sheetloom_model {
namespace {

using text::RunProps;

Shape placeholder(std::uint32_t id, PhType type, std::uint32_t index) {
  Shape shape;
  shape.id = id;
  shape.placeholder = Placeholder{type, index};
  shape.text = text::TextBody{};
  return shape;
}

// One master (title 1, body 2, ftr 3), one layout 10 with the given shapes,
// one slide on it.
struct Deck {
  Presentation presentation;
  Slide slide;
  Deck(std::vector<Shape> layout_shapes, std::vector<Shape> slide_shapes = {}) {
    Master master;
    master.id = 100;
    master.theme = theme::default_theme();
    master.shapes = {placeholder(1, PhType::Title, 0), placeholder(2, PhType::Body, 1), placeholder(3, PhType::Ftr, 11)};
    Layout layout;
    layout.id = 10;
    layout.shapes = std::move(layout_shapes);
    master.layouts = {layout};
    presentation.masters = {Shared(std::move(master))};
    slide.layout_id = 10;
    slide.shapes = std::move(slide_shapes);
  }
  resolve::Ctx ctx() const { return *resolve::Ctx::for_slide(presentation, slide); }
  const Theme& theme() const { return presentation.masters.front()->theme; }
};

TEST(Resolve, contexts_fall_back_to_the_first_master_and_need_one) {
  Deck deck({});
  deck.slide.layout_id = 77;
  const auto ctx = resolve::Ctx::for_slide(deck.presentation, deck.slide);
  ASSERT_TRUE(ctx);
  ASSERT_NE(ctx->layout, nullptr);
  EXPECT_EQ(ctx->layout->id, 10u);
  EXPECT_FALSE(resolve::Ctx::for_slide(Presentation{}, deck.slide));
}

TEST(Resolve, placeholder_parents_by_index_type_and_group) {
  struct Case {
    std::string_view what;
    std::vector<Shape> layout;
    PhType type;
    std::uint32_t index;
    std::uint32_t layout_parent;  // 0: none
    std::uint32_t master_parent;
  };
  const std::vector<Case> cases{
      {"idx before order", {placeholder(20, PhType::Body, 2), placeholder(21, PhType::Body, 1)}, PhType::Body, 1, 21, 2},
      {"unknown idx, exact type",
       {placeholder(20, PhType::Body, 1), placeholder(21, PhType::Obj, 2)},
       PhType::Obj,
       9,
       21,
       2},
      {"unknown idx, content group", {placeholder(20, PhType::Pic, 1)}, PhType::Obj, 9, 20, 2},
      {"idx of another group", {placeholder(20, PhType::Title, 1), placeholder(21, PhType::Body, 4)}, PhType::Body, 1, 21, 2},
      {"ftr finds only ftr", {placeholder(20, PhType::Body, 11)}, PhType::Ftr, 11, 0, 3},
      {"subTitle under a body parent", {placeholder(20, PhType::Body, 1)}, PhType::SubTitle, 1, 20, 2},
      {"ctrTitle in the title group", {placeholder(20, PhType::Title, 0)}, PhType::CtrTitle, 0, 20, 1},
      {"no layout parent: master by own type", {}, PhType::CtrTitle, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Deck deck(c.layout);
    const resolve::Parents parents = resolve::parents(deck.ctx(), placeholder(50, c.type, c.index));
    EXPECT_EQ(parents.layout ? parents.layout->id : 0, c.layout_parent) << c.what;
    EXPECT_EQ(parents.master ? parents.master->id : 0, c.master_parent) << c.what;
  }
  Deck deck({placeholder(20, PhType::Body, 1)});
  EXPECT_EQ(resolve::parents(deck.ctx(), Shape{}).layout, nullptr);
  const auto master_ctx = resolve::Ctx::for_master(deck.presentation, *deck.presentation.masters.front());
  EXPECT_EQ(resolve::parents(master_ctx, placeholder(50, PhType::Body, 1)).master, nullptr);
  const auto layout_ctx = resolve::Ctx::for_layout(deck.presentation, *deck.presentation.masters.front(),
                                                   deck.presentation.masters.front()->layouts.front());
  const resolve::Parents of_layout = resolve::parents(layout_ctx, placeholder(50, PhType::Pic, 1));
  EXPECT_EQ(of_layout.layout, nullptr);
  EXPECT_EQ(of_layout.master->id, 2u);
}

TEST(Resolve, colour_map_swapping_light_and_dark) {
  Deck deck({});
  deck.slide.color_map_override = ColorMap{{"bg1", "dk1"}, {"tx1", "lt1"}, {"bg2", ""}};
  const resolve::Ctx ctx = deck.ctx();
  const ColorScheme& theme = deck.theme().colors;
  const Rgba dk1 = theme.get(SchemeSlot::Dk1);
  const Rgba lt1 = theme.get(SchemeSlot::Lt1);
  EXPECT_EQ(ctx.color(ColorRef::scheme(SchemeSlot::Bg1)), dk1);
  EXPECT_EQ(ctx.color(ColorRef::scheme(SchemeSlot::Dk1)), dk1);
  EXPECT_EQ(ctx.color(ColorRef::scheme(SchemeSlot::Bg2)), theme.get(SchemeSlot::Lt2));
  EXPECT_EQ(ColorRef::scheme(SchemeSlot::Bg1).resolve(ctx.scheme), dk1);
  EXPECT_EQ(ColorRef::scheme(SchemeSlot::Dk1).resolve(ctx.scheme), lt1);
  // phClr takes the placeholder colour, accent1 without one.
  EXPECT_EQ(ColorRef::scheme(SchemeSlot::PhClr).resolve(theme, Rgba::opaque(1, 2, 3)), Rgba::opaque(1, 2, 3));
  EXPECT_EQ(ColorRef::scheme(SchemeSlot::PhClr).resolve(theme), theme.get(SchemeSlot::Accent1));
  EXPECT_EQ(ColorRef::preset("noSuchColour").resolve(theme), Rgba::opaque(0, 0, 0));
}

TEST(Resolve, transform_falls_back_to_a_box_of_the_slide) {
  Deck deck({});
  const Xfrm box = resolve::xfrm(deck.ctx(), Shape{});
  EXPECT_EQ(box.off, (sheetloom_geom::Point{96, 54}));
  EXPECT_EQ(box.ext, (sheetloom_geom::Extent{768, 108}));
  Shape layout_title = placeholder(20, PhType::Title, 0);
  layout_title.transform = Xfrm{{1, 2}, {3, 4}};
  Deck with_parent({layout_title});
  EXPECT_EQ(resolve::xfrm(with_parent.ctx(), placeholder(50, PhType::Title, 0)).ext, (sheetloom_geom::Extent{3, 4}));
}

Shape styled(std::uint32_t fill_index, std::uint32_t line_index, std::uint32_t effect_index) {
  Shape shape;
  style::ShapeStyle style;
  style.fill = {fill_index, ColorRef::scheme(SchemeSlot::Accent2)};
  style.line = {line_index, ColorRef::scheme(SchemeSlot::Accent3)};
  style.effect = {effect_index, ColorRef::scheme(SchemeSlot::Accent4)};
  shape.style = style;
  return shape;
}

TEST(Resolve, fill_references_into_the_theme) {
  Deck deck({});
  const resolve::Ctx ctx = deck.ctx();
  const FormatScheme& format = deck.theme().format;
  const Rgba accent2 = deck.theme().colors.get(SchemeSlot::Accent2);
  struct Case {
    std::uint32_t index;
    std::optional<Fill> fill;
  };
  for (const Case& c : std::initializer_list<Case>{{0, Fill::NoFill{}},
                                                   {3, format.fills[2]},
                                                   {1002, format.background_fills[1]},
                                                   {4, std::nullopt},
                                                   {1004, std::nullopt}}) {
    const auto got = resolve::fill(ctx, styled(c.index, 0, 0));
    EXPECT_EQ(got.value, c.fill) << c.index;
    EXPECT_EQ(got.placeholder, accent2) << c.index;
  }
  Shape text_box;
  text_box.text_box = true;
  EXPECT_EQ(resolve::fill(ctx, text_box).value, Fill(Fill::NoFill{}));
  EXPECT_FALSE(resolve::fill(ctx, Shape{}).value);
  // A gradient without stops takes the style's stops and colour.
  Shape gradient = styled(2, 0, 0);
  style::Gradient own;
  own.kind = style::GradientKind::Linear{45, true};
  gradient.fill = Fill(own);
  const auto merged = resolve::fill(ctx, gradient);
  const auto* result = merged.value->get_if<Fill::Gradient>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->kind, own.kind);
  EXPECT_EQ(result->stops, format.fills[1].get_if<Fill::Gradient>()->stops);
  EXPECT_EQ(merged.placeholder, accent2);
  // The third fill style with accent1 as phClr runs over the Part's transforms.
  const auto& stops = format.fills[2].get_if<Fill::Gradient>()->stops;
  const Rgba accent1 = Rgba::opaque(0x2E, 0x6F, 0xD8);
  EXPECT_EQ(ctx.color(stops[1].color, accent1),
            sheetloom_color::apply(accent1, std::vector<ColorTransform>{{sheetloom_color::TransformKind::LumMod, 80000}}));
}

TEST(Resolve, line_takes_its_own_members_before_the_style) {
  Deck deck({});
  const resolve::Ctx ctx = deck.ctx();
  Shape shape = styled(0, 2, 0);
  shape.line = Line{.width = 4};
  const auto got = resolve::line(ctx, shape);
  Line expected = deck.theme().format.lines[1];
  expected.width = 4;
  EXPECT_EQ(got.value, expected);
  EXPECT_EQ(got.placeholder, deck.theme().colors.get(SchemeSlot::Accent3));
  EXPECT_EQ(resolve::line(ctx, styled(0, 0, 0)).value.fill, Fill(Fill::NoFill{}));
  EXPECT_FALSE(resolve::line(ctx, Shape{}).placeholder);
}

TEST(Resolve, effects_are_taken_whole) {
  Deck deck({});
  const resolve::Ctx ctx = deck.ctx();
  const auto third = resolve::effects(ctx, styled(0, 0, 3));
  EXPECT_EQ(third.value, deck.theme().format.effects[2]);
  EXPECT_EQ(third.placeholder, deck.theme().colors.get(SchemeSlot::Accent4));
  EXPECT_FALSE(resolve::effects(ctx, styled(0, 0, 0)).value);
  EXPECT_FALSE(resolve::effects(ctx, styled(0, 0, 9)).value);
  Shape own = styled(0, 0, 3);
  own.effects = Effects{.soft_edge = 2};
  EXPECT_EQ(resolve::effects(ctx, own).value, own.effects);
  EXPECT_FALSE(resolve::effects(ctx, own).placeholder);
}

TEST(Resolve, backgrounds) {
  Deck deck({});
  EXPECT_EQ(resolve::background(deck.ctx(), &deck.slide).value, Fill::solid(ColorRef::scheme(SchemeSlot::Bg1)));
  struct Case {
    std::uint32_t index;
    Fill fill;
  };
  const FormatScheme& format = deck.theme().format;
  const Rgba accent5 = deck.theme().colors.get(SchemeSlot::Accent5);
  for (const Case& c : std::initializer_list<Case>{{0, format.fills[0]},
                                                   {2, format.fills[1]},
                                                   {1003, format.background_fills[2]},
                                                   {1009, Fill::solid(ColorRef::rgb(accent5))}}) {
    deck.slide.background = Background::ThemeRef{c.index, ColorRef::scheme(SchemeSlot::Accent5)};
    const auto got = resolve::background(deck.ctx(), &deck.slide);
    EXPECT_EQ(got.value, c.fill) << c.index;
    EXPECT_EQ(got.placeholder, accent5) << c.index;
  }
  deck.slide.background = Background(Fill(Fill::NoFill{}));
  EXPECT_EQ(resolve::background(deck.ctx(), &deck.slide).value, Fill(Fill::NoFill{}));
  EXPECT_EQ(resolve::background(deck.ctx(), nullptr).value, Fill::solid(ColorRef::scheme(SchemeSlot::Bg1)));
}

TEST(Resolve, body_defaults_and_placeholder_insets) {
  Shape layout_body = placeholder(20, PhType::Body, 1);
  layout_body.text->body.inset_left = 1;
  Deck deck({layout_body});
  deck.presentation.masters.front().write().shapes[1].text->body.inset_left = 2;
  deck.presentation.masters.front().write().shapes[1].text->body.inset_top = 3;
  const text::BodyProps body = resolve::body(deck.ctx(), placeholder(50, PhType::Body, 1));
  EXPECT_EQ(body.inset_left, 1.0);
  EXPECT_EQ(body.inset_top, 3.0);
  EXPECT_EQ(body.inset_right, 7.2);
  EXPECT_EQ(body.anchor, text::TextAnchor::Top);
  EXPECT_EQ(body.autofit, text::Autofit(text::Autofit::No{}));
  const text::BodyProps plain = resolve::body(deck.ctx(), Shape{});
  EXPECT_EQ(plain.anchor, text::TextAnchor::Center);
  EXPECT_EQ(plain.inset_bottom, 3.6);
  Shape text_box;
  text_box.text_box = true;
  EXPECT_EQ(resolve::body(deck.ctx(), text_box).autofit, text::Autofit(text::Autofit::Shape{}));
}

TEST(Resolve, runs_inherit_to_the_defaults_and_theme_font) {
  Deck deck({});
  const resolve::Ctx ctx = deck.ctx();
  const Shape title = placeholder(50, PhType::Title, 0);
  const text::Paragraph paragraph = text::Paragraph::with_text("x");
  const RunProps run = resolve::run(ctx, title, paragraph, {});
  EXPECT_EQ(run.size, 18.0);
  EXPECT_EQ(run.latin, "+mn-lt");
  EXPECT_EQ(resolve::font_family(ctx, run), "Inter");
  EXPECT_EQ(resolve::text_color(ctx, run), deck.theme().colors.get(SchemeSlot::Dk1));
  EXPECT_EQ(resolve::para(ctx, title, paragraph).align, text::Align::Left);

  // A placeholder takes the master's title style and stops there; the
  // deck's default text style is what a shape that is no placeholder takes.
  text::LevelStyle big;
  big.run.size = 44;
  deck.presentation.masters.front().write().title_style.set(0, big);
  text::LevelStyle small;
  small.run.size = 10;
  small.run.bold = true;
  deck.presentation.default_text_style.set(0, small);
  const RunProps styled_run = resolve::run(deck.ctx(), title, paragraph, {});
  EXPECT_EQ(styled_run.size, 44.0);
  EXPECT_EQ(styled_run.bold, false);
  const RunProps box_run = resolve::run(deck.ctx(), Shape{}, paragraph, {});
  EXPECT_EQ(box_run.size, 10.0);
  EXPECT_EQ(box_run.bold, true);
}

TEST(Resolve, hyperlinks_are_painted_in_hlink_and_underlined) {
  Deck deck({});
  const resolve::Ctx ctx = deck.ctx();
  const Shape shape = placeholder(50, PhType::Body, 1);
  const text::Hyperlink link{.action = text::Action::Link{"https://example.com"}};
  struct Case {
    std::string_view what;
    RunProps own;
    RunProps paragraph;
    std::optional<std::string> underline;
    bool hlink;
  };
  RunProps linked;
  linked.click = link;
  RunProps linked_plain = linked;
  linked_plain.underline = "none";
  RunProps paragraph_link = RunProps{};
  paragraph_link.click = link;
  paragraph_link.underline = "dbl";
  paragraph_link.fill = Fill::solid(ColorRef::scheme(SchemeSlot::Accent6));
  const std::vector<Case> cases{
      {"own link", linked, {}, "sng", true},
      {"own underline none", linked_plain, {}, "none", true},
      {"inherited link, paragraph look", {}, paragraph_link, "dbl", false},
  };
  for (const Case& c : cases) {
    text::Paragraph paragraph = text::Paragraph::with_text("x");
    paragraph.default_run = c.paragraph;
    const RunProps run = resolve::run(ctx, shape, paragraph, c.own);
    EXPECT_EQ(run.underline, c.underline) << c.what;
    EXPECT_EQ(resolve::text_color(ctx, run) == deck.theme().colors.get(SchemeSlot::Hlink), c.hlink) << c.what;
  }
  RunProps none;
  none.fill = Fill::NoFill{};
  EXPECT_EQ(resolve::text_color(ctx, none), Rgba{});
}

TEST(Resolve, merges_fill_only_what_is_unset) {
  text::BodyProps body;
  body.inset_left = 1;
  text::BodyProps warped;
  warped.inset_left = 5;
  warped.warp = "textWave1";
  warped.warp_adjust = {1, 2};
  body.inherit(warped);
  EXPECT_EQ(body.inset_left, 1.0);
  EXPECT_EQ(body.warp, "textWave1");
  EXPECT_EQ(body.warp_adjust, (std::vector<double>{1, 2}));
  Line line{.width = 2};
  line.inherit(Line{.width = 9, .cap = style::LineCap::Round});
  EXPECT_EQ(line.width, 2.0);
  EXPECT_EQ(line.cap, style::LineCap::Round);
}

TEST(Resolve, dash_patterns) {
  struct Case {
    style::Dash dash;
    std::vector<double> pattern;
  };
  for (const Case& c : std::initializer_list<Case>{
           {style::Dash::Preset{"sysDashDotDot"}, {3, 1, 1, 1, 1, 1}},
           {style::Dash::Preset{"lgDashDot"}, {8, 3, 1, 3}},
           {style::Dash::Preset{"dot"}, {1, 3}},
           {style::Dash::Preset{"Dash"}, {}},
           {style::Dash::Preset{"solid"}, {}},
           {style::Dash::Custom{{{2, 1}, {0.5, 0.25}}}, {2, 1, 0.5, 0.25}},
       }) {
    EXPECT_EQ(c.dash.pattern(), c.pattern);
  }
}

}  // namespace
}  // namespace sheetloom_model
