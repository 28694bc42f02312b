// The render entry: canvas size, canvas colour and origin, background,
// master and layout shapes, drawn bounds, fields, and the blank slide after
// a fault while drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "decks.h"
#include "render/fields.h"
#include "render/log.h"
#include "render/renderer.h"

namespace {

using namespace render_test;
namespace render = sheetloom_render;

// Each case asks for the canvas of a 960 × 540 slide. Every expected side lies in 1 to 16000, so a
// zero, negative or NaN scale still gives a 1 × 1 canvas and 1e300 stops at 16000 on both sides.
TEST(RenderEntry, CanvasSizeFollowsScaleAndIsClamped) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double scale;
    // Empty means the canvas size comes from the scale. When set, it replaces the scaled size, so
    // scale 7 with 33 × 44 gives 33 × 44.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint16_t width, height;
  };
  // The clamp covers an explicit size too: 0 × 20000 becomes 1 × 16000. At scale 0.0015 the sides
  // are 1.44 and 0.81, and both round to 1.
  const Case cases[] = {
      {1, {}, 960, 540},        {0.5, {}, 480, 270},      {0, {}, 1, 1},
      {-3, {}, 1, 1},           {kNaN, {}, 1, 1},         {1e300, {}, 16000, 16000},
      {0.0015, {}, 1, 1},       {1.0 / 3, {}, 320, 180},  {1, std::pair{0u, 20000u}, 1, 16000},
      {7, std::pair{33u, 44u}, 33, 44},
  };
  for (const auto& c : cases) {
    render::RenderOptions options = at_scale(c.scale);
    options.size = c.size;
    const auto [w, h] = render::canvas_size(options, 960, 540);
    EXPECT_EQ(w, c.width) << c.scale;
    EXPECT_EQ(h, c.height) << c.scale;
  }
  // Half a pixel rounds away from zero: 960 × 0.0015625 = 1.5.
  EXPECT_EQ(render::canvas_size(at_scale(0.0015625), 960, 540).first, 2);
}

TEST(RenderEntry, ImageHasTheCanvasSize) {
  const auto p = deck();
  for (const auto& [scale, w, h] : std::vector<std::tuple<double, std::uint32_t, std::uint32_t>>{
           {1, 960, 540}, {0.5, 480, 270}, {0, 1, 1}, {std::nan(""), 1, 1}}) {
    const render::Image image = render::render_slide(p, 0, at_scale(scale));
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    // Four bytes per pixel with no padding between rows. The width is widened first so that the
    // product is computed in size_t.
    EXPECT_EQ(image.pixels.size(), std::size_t{w} * h * 4);
  }
}

// With one slide, index 1 is the first one past the end. The result is an empty image, yet the
// bounds are still the slide's own rectangle.
TEST(RenderEntry, IndexPastTheSlidesGivesNothing) {
  const auto p = deck(1);
  const auto [image, bounds] = render::render_slide_drawn(p, 1, at_scale(1));
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_EQ(bounds, (render::Bounds{0, 0, 960, 540}));
}

TEST(RenderEntry, BackgroundFillsTheSlideAndCanvasColourTheMargin) {
  auto p = deck();
  slide(p).background = model::Background{model::Fill::solid(model::ColorRef::rgb(kBlue))};
  render::RenderOptions options = at_scale(0.05);
  // The origin is in canvas pixels and is not scaled: the slide's top-left corner lands on pixel
  // (10, 10), which leaves a margin on all four sides of the 80 × 60 canvas.
  options.origin = {10, 10};
  options.size = std::pair{80u, 60u};
  options.canvas_color = kRed;
  const render::Image image = render::render_slide(p, 0, options);
  ASSERT_EQ(image.width, 80u);
  EXPECT_EQ(pixel(image, 5, 5), rgba(kRed));
  EXPECT_EQ(pixel(image, 9, 20), rgba(kRed));
  EXPECT_EQ(pixel(image, 10, 10), rgba(kBlue));
  // The slide is 48 × 27 pixels at this scale.
  EXPECT_EQ(pixel(image, 57, 36), rgba(kBlue));
  // The slide covers columns 10 to 57 and rows 10 to 36, so column 58 and, in the next check, row
  // 37 are the first ones outside it.
  EXPECT_EQ(pixel(image, 58, 20), rgba(kRed));
  EXPECT_EQ(pixel(image, 20, 37), rgba(kRed));
}

TEST(RenderEntry, SlideWithoutOwnBackgroundIsWhiteFromTheMaster) {
  const auto p = deck();
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 0, 0), rgba(kWhite));
  EXPECT_EQ(pixel(image, 95, 53), rgba(kWhite));
}

// The blue background is set on purpose: the option has to suppress a background that exists,
// while the slide's shapes are still drawn. The green square covers 10 × 10 pixels at this scale,
// so (5, 5) is inside it and (50, 30) is not.
TEST(RenderEntry, NoBackgroundLeavesTheCanvasTransparent) {
  auto p = deck();
  slide(p).background = model::Background{model::Fill::solid(model::ColorRef::rgb(kBlue))};
  slide(p).shapes.push_back(rect(7, 0, 0, 100, 100, kGreen));
  render::RenderOptions options = at_scale(0.1);
  options.no_background = true;
  const render::Image image = render::render_slide(p, 0, options);
  EXPECT_EQ(pixel(image, 50, 30), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(image, 5, 5), rgba(kGreen));
  // A canvas colour shows where the slide would have been.
  options.canvas_color = Rgba{0, 0, 255, 128};
  // Pixels are premultiplied: blue 255 at alpha 128 is stored as 255 × 128 / 255 = 128.
  EXPECT_EQ(pixel(render::render_slide(p, 0, options), 50, 30), (std::array<std::uint8_t, 4>{0, 0, 128, 128}));
}

// Works on its own copy of the shape, so a drawn rectangle can be turned into a placeholder inside
// the call that adds it.
model::Shape placeholder(model::Shape shape, model::PhType type) {
  shape.placeholder = model::Placeholder{};
  shape.placeholder->type = type;
  return shape;
}

// A master with a drawn rectangle and a placeholder, a layout with a drawn
// rectangle and a placeholder, and one slide.
model::Presentation layered_deck() {
  auto p = deck();
  model::Master& master = p.masters.front().write();
  // Shapes the default master brings along are removed, so the pixels checked later depend only on
  // the four rectangles added here. Each has its own 100-point square, 10 pixels wide at scale
  // 0.1.
  master.shapes.clear();
  master.shapes.push_back(rect(900, 0, 0, 100, 100, kRed));
  master.shapes.push_back(placeholder(rect(901, 0, 200, 100, 100, kBlue), model::PhType::Body));
  model::Layout& layout = master.layouts.front();
  layout.shapes.clear();
  layout.shapes.push_back(rect(910, 200, 0, 100, 100, kGreen));
  layout.shapes.push_back(placeholder(rect(911, 200, 200, 100, 100, kBlue), model::PhType::Title));
  return p;
}

// The slide's flag hides master and layout shapes together; the layout's flag hides only the
// master's. That is why the layout's green stays when just the layout flag is off.
TEST(RenderEntry, ShowMasterShapesFlagsChooseTheBackdrop) {
  struct Case {
    bool slide_flag, layout_flag;
    Rgba master_spot, layout_spot;
  };
  const Case cases[] = {
      {true, true, kRed, kGreen},
      {true, false, kWhite, kGreen},
      {false, true, kWhite, kWhite},
      {false, false, kWhite, kWhite},
  };
  for (const auto& c : cases) {
    // A fresh deck for each case, so flags set by one case cannot leak into the next.
    auto p = layered_deck();
    slide(p).show_master_shapes = c.slide_flag;
    p.masters.front().write().layouts.front().show_master_shapes = c.layout_flag;
    const render::Image image = render::render_slide(p, 0, at_scale(0.1));
    SCOPED_TRACE(testing::Message() << c.slide_flag << c.layout_flag);
    EXPECT_EQ(pixel(image, 5, 5), rgba(c.master_spot));
    EXPECT_EQ(pixel(image, 25, 5), rgba(c.layout_spot));
    // Placeholders of master and layout are never drawn.
    EXPECT_EQ(pixel(image, 5, 25), rgba(kWhite));
    EXPECT_EQ(pixel(image, 25, 25), rgba(kWhite));
  }
}

TEST(RenderEntry, SlideShapesDrawOverLayoutShapes) {
  auto p = layered_deck();
  // Blue spans 150 to 250 and the layout's green 200 to 300. Pixel 22 lies in the overlap and
  // shows the slide's shape; pixel 27 lies past it and stays green.
  slide(p).shapes.push_back(rect(1, 150, 0, 100, 100, kBlue));
  const render::Image image = render::render_slide(p, 0, at_scale(0.1));
  EXPECT_EQ(pixel(image, 22, 5), rgba(kBlue));
  EXPECT_EQ(pixel(image, 27, 5), rgba(kGreen));
}

// Bounds are in slide units and join the slide's rectangle with what is drawn. The two outside
// shapes span x from -50 to 1000 and y from 20 to 570; the slide itself pulls the top up to 0.
TEST(RenderEntry, DrawnBoundsReachOutsideTheSlide) {
  auto inside = deck();
  slide(inside).shapes.push_back(rect(1, 10, 10, 100, 100, kRed));
  auto outside = deck();
  slide(outside).shapes.push_back(rect(1, -50, 20, 100, 100, kRed));
  slide(outside).shapes.push_back(rect(2, 900, 500, 100, 70, kRed));
  for (const auto& [scale, origin] : std::vector<std::pair<double, std::pair<double, double>>>{
           {1, {0, 0}}, {0.25, {0, 0}}, {0.5, {13, -7}}, {2, {100, 40}}}) {
    render::RenderOptions options = at_scale(scale);
    options.origin = origin;
    // A canvas far smaller than most of the scaled slides shows that bounds are not cut to the
    // canvas. They must also stay the same for each scale and origin.
    options.size = std::pair{64u, 64u};
    EXPECT_EQ(render::render_slide_drawn(inside, 0, options).second, (render::Bounds{0, 0, 960, 540}));
    const render::Bounds b = render::render_slide_drawn(outside, 0, options).second;
    EXPECT_NEAR(b.x0, -50, 1e-9) << scale;
    EXPECT_NEAR(b.y0, 0, 1e-9);
    EXPECT_NEAR(b.x1, 1000, 1e-9);
    EXPECT_NEAR(b.y1, 570, 1e-9);
  }
}

TEST(RenderEntry, SlideNumberFieldCountsFromTheFirstSlideNumber) {
  auto p = deck(3);
  p.first_slide_number = 4;
  // The slide index counts from zero, so index 2 with a first number of 4 gives 6.
  const render::SlideFields fields(render::slide_number(p.first_slide_number, 2), "Footer text", at_scale(1));
  EXPECT_EQ(fields.field("slidenum"), "6");
  EXPECT_EQ(fields.field("footer"), "Footer text");
  EXPECT_EQ(fields.field("title"), std::nullopt);
  // The sum stops at the largest 32-bit value instead of wrapping to 0.
  EXPECT_EQ(render::slide_number(std::numeric_limits<std::uint32_t>::max(), 1),
            std::numeric_limits<std::uint32_t>::max());
  // The index itself does not fit in 32 bits here. Narrowing it before the addition would give 0.
  EXPECT_EQ(render::slide_number(0, std::size_t{1} << 40), std::numeric_limits<std::uint32_t>::max());
}

TEST(RenderEntry, DateTextStandsForEveryDateField) {
  render::RenderOptions options = at_scale(1);
  // A fixed date and time keeps the expected year independent of the clock.
  options.date_time = sheetloom_text::datetime::DateTime{2024, 3, 9, 14, 5, 0};
  const render::SlideFields formatted(1, "", options);
  // Without a date text the field's own format applies.
  ASSERT_TRUE(formatted.field("datetime1").has_value());
  EXPECT_NE(formatted.field("datetime1")->find("2024"), std::string::npos);
  EXPECT_EQ(formatted.field("datetim"), std::nullopt);  // too short to be a date field

  // The text is used as it stands, without being parsed as a date. It replaces even a field number
  // such as 99, and the language passed to field_in does not change it.
  options.date_text = "not a date at all";
  const render::SlideFields fixed(1, "", options);
  for (const char* name : {"datetime1", "datetime13", "datetimeFigureOut", "datetime99"}) {
    EXPECT_EQ(fixed.field(name), "not a date at all") << name;
    EXPECT_EQ(fixed.field_in(name, "de-DE"), "not a date at all") << name;
  }
}

// Records what the rasteriser logs.
struct LogCapture {
  LogCapture() {
    // The sink is installed in the constructor body, when the mutex and the records already exist,
    // so it can be called at once. It captures this, so the object must stay in place while
    // installed. The views are copied into strings because their text may not outlive the call.
    previous = render::log::set_sink([this](render::log::Level level, std::string_view target, std::string_view text) {
      std::lock_guard lock(mutex);
      records.push_back({level, std::string(target), std::string(text)});
    });
  }
  // Puts the earlier sink back, so later tests do not write into a destroyed object.
  ~LogCapture() { render::log::set_sink(previous); }
  struct Record {
    render::log::Level level;
    std::string target, text;
  };
  std::mutex mutex;
  std::vector<Record> records;
  render::log::Sink previous;
};

// An animation source that fails while the slide is drawn.
template <class Fault>
struct FailingSource final : render::AnimationSource {
  render::ShapeAnimation shape_state(std::uint32_t) const override { throw Fault(); }
};

// Has a default constructor because FailingSource throws Fault().
struct Bad : std::runtime_error {
  Bad() : std::runtime_error("bad") {}
};
// Not derived from std::exception, so a handler for that base class alone would miss it.
struct NotAnException {};

// Renders the second slide with a source that throws, checks the blank result, the counter and the
// log line, then renders again on the same thread without the source.
template <class Fault>
void expect_blank_after_fault() {
  auto p = deck(2);
  slide(p, 1).shapes.push_back(rect(1, 0, 0, 100, 100, kRed));
  FailingSource<Fault> source;
  render::RenderOptions options = at_scale(0.05);
  options.animation = &source;
  // Shifts the slide without enlarging the canvas, which stays 48 × 27. The blank result must be
  // white over the margin as well.
  options.origin = {4, 4};
  LogCapture log;
  // The counter keeps running across tests, so only its increase can be compared.
  const std::uint64_t before = render::kPanics.load();
  const auto [image, bounds] = render::render_slide_drawn(p, 1, options);
  EXPECT_EQ(render::kPanics.load(), before + 1);
  ASSERT_EQ(image.width, 48u);
  ASSERT_EQ(image.height, 27u);
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(48 * 27 * 4, 255));
  EXPECT_EQ(bounds, (render::Bounds{0, 0, 960, 540}));
  // Must stop the helper on failure, since the next lines index the first record.
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].level, render::log::Level::error);
  EXPECT_EQ(log.records[0].target, "sheetloom_render");
  // The message names the slide by its zero-based index.
  EXPECT_EQ(log.records[0].text, "rendering slide 1 panicked; showing a blank slide");

  // The thread's next render works with its fresh renderer.
  options.animation = nullptr;
  const render::Image next = render::render_slide(p, 1, options);
  // The red square covers pixels 4 to 8 in both directions, so red here means the shape was really
  // drawn this time.
  EXPECT_EQ(pixel(next, 5, 5), rgba(kRed));
  EXPECT_EQ(render::kPanics.load(), before + 1);
}

TEST(RenderEntry, FaultWhileDrawingGivesAWhiteSlide) {
  expect_blank_after_fault<Bad>();
  expect_blank_after_fault<std::bad_alloc>();
  expect_blank_after_fault<NotAnException>();
}

// A source that starts a render of its own from inside the drawing.
struct NestedSource final : render::AnimationSource {
  // Not owned. It must be set before rendering, because shape_state dereferences it.
  const model::Presentation* deck = nullptr;
  render::ShapeAnimation shape_state(std::uint32_t) const override {
    (void)render::render_slide(*deck, 0, at_scale(0.01));
    return {};
  }
};

TEST(RenderEntry, RenderInsideARenderIsCaughtAsAFault) {
  auto p = deck();
  slide(p).shapes.push_back(rect(1, 0, 0, 100, 100, kRed));
  NestedSource source;
  source.deck = &p;
  render::RenderOptions options = at_scale(0.05);
  options.animation = &source;
  LogCapture log;
  // One fault is expected for both renders together: the inner one is not counted separately, and
  // the outer one ends as a blank slide. Pixel (1, 1) would otherwise be red.
  const std::uint64_t before = render::kPanics.load();
  const render::Image image = render::render_slide(p, 0, options);
  EXPECT_EQ(render::kPanics.load(), before + 1);
  EXPECT_EQ(pixel(image, 1, 1), rgba(kWhite));
}

TEST(RenderEntry, NeedsFiltersLooksAtEveryShapeShownOrNot) {
  auto glow_on_master = layered_deck();
  EXPECT_FALSE(render::needs_filters(glow_on_master, *glow_on_master.slides[0]));
  model::Effects glow;
  glow.glow = model::style::Glow{model::ColorRef::rgb(kRed), 5};
  glow_on_master.masters.front().write().shapes[0].effects = glow;
  // Hiding the master's shapes does not change the answer: the glow on the master still counts.
  slide(glow_on_master).show_master_shapes = false;
  EXPECT_TRUE(render::needs_filters(glow_on_master, *glow_on_master.slides[0]));

  auto bevel = deck();
  model::Shape shape = rect(1, 0, 0, 10, 10, kRed);
  model::Effects effects;
  // A 3-D scene with an extrusion alone does not ask for filters; the bevel preset added below
  // does.
  effects.scene_3d = "<a:scene3d><a:camera prst=\"orthographicFront\"/></a:scene3d><a:sp3d extrusionH=\"5\"/>";
  shape.effects = effects;
  slide(bevel).shapes.push_back(shape);
  EXPECT_FALSE(render::needs_filters(bevel, *bevel.slides[0]));
  effects.bevel_preset = "circle";
  slide(bevel).shapes[0].effects = effects;
  EXPECT_TRUE(render::needs_filters(bevel, *bevel.slides[0]));
}

TEST(RenderEntry, NeedsFiltersCountsTextShadowsAndGlows) {
  auto p = deck();
  model::Shape shape = rect(1, 0, 0, 10, 10, kRed);
  shape.text = model::text::TextBody::from_text("a");
  slide(p).shapes.push_back(shape);
  // The default master's text styles carry no effects.
  EXPECT_FALSE(render::needs_filters(p, *p.slides[0]));
  // An inner shadow and a glow of radius 0 do not count. Raising the radius to 2 does.
  auto& run = slide(p).shapes[0].text->paragraphs[0].runs[0].props;
  run.inner_shadow = model::style::Shadow{};
  run.glow = model::style::Glow{model::ColorRef::rgb(kRed), 0};
  EXPECT_FALSE(render::needs_filters(p, *p.slides[0]));
  run.glow->radius = 2;
  EXPECT_TRUE(render::needs_filters(p, *p.slides[0]));
  run.glow.reset();
  // The glow is gone and the inner shadow does not count, so the result now rests on the outer
  // shadow of the paragraph's end run alone.
  slide(p).shapes[0].text->paragraphs[0].end_run.outer_shadow = model::style::Shadow{};
  EXPECT_TRUE(render::needs_filters(p, *p.slides[0]));
}

}  // namespace
