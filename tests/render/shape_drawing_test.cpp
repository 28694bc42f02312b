// Shapes drawn whole: the line with its end trims, arrowheads and the
// translucency layer, the outside line of pictures, the join presets mitre
// by default, the placeholder prompt and the preview outline, and the cut
// ends of a stroked path.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "decks.h"
#include "model/resolve.h"
#include "render/line_ends.h"
#include "render/prompt.h"

namespace sheetloom_geom {
// Paths print as their elements in failure messages.
inline void PrintTo(const Path& path, std::ostream* os) {
  static constexpr const char* kVerbs[] = {"M", "L", "Q", "C", "Z"};
  for (const PathEl& el : path.elements()) {
    const int points = el.verb == Verb::quad ? 2 : el.verb == Verb::cubic ? 3 : el.verb == Verb::close ? 0 : 1;
    *os << kVerbs[static_cast<int>(el.verb)];
    for (int i = 0; i < points; ++i) *os << " " << el.p[i].x << "," << el.p[i].y;
    *os << " ";
  }
}
}  // namespace sheetloom_geom

namespace {

namespace render = sheetloom_render;
namespace model = sheetloom_model;
using render_test::at_scale;
using render_test::deck;
using render_test::kBlue;
using render_test::kInf;
using render_test::kNaN;
using render_test::kRed;
using render_test::kWhite;
using render_test::pixel;
using render_test::rect;
using render_test::rgba;
using render_test::slide;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;
using Rgba = model::Rgba;

model::Line line_of(Rgba colour, double width) {
  model::Line line;
  line.width = width;
  line.fill = model::Fill::solid(model::ColorRef::rgb(colour));
  return line;
}

model::style::LineEnd end_of(const char* kind) {
  model::style::LineEnd end;
  end.kind = kind;
  return end;
}

// A horizontal "line" preset from (x, y) to (x + w, y).
model::Shape line_shape(std::uint32_t id, double x, double y, double w, model::Line line) {
  model::Shape s;
  s.id = id;
  s.transform = model::Xfrm{{x, y}, {w, 0}};
  s.geometry = model::Geom::Preset{"line", {}};
  s.line = std::move(line);
  return s;
}

// More than half of the pixel is covered by blue on the white slide.
bool covered(const sheetloom_render::Image& image, std::uint32_t x, std::uint32_t y) {
  return pixel(image, x, y)[0] < 128;
}

TEST(ShapeDrawing, TriangleAtTheTailStopsTheLineShortOfTheTip) {
  auto p = deck();
  model::Line line = line_of(kBlue, 1);
  line.tail_end = end_of("triangle");
  slide(p).shapes.push_back(line_shape(1, 100, 100, 100, line));
  const auto image = render::render_slide(p, 0, at_scale(1));
  // The triangle is 6 long and 6 wide: at x = 196.5 it spans y 98.25..101.75.
  EXPECT_TRUE(covered(image, 196, 98));
  EXPECT_TRUE(covered(image, 196, 101));
  EXPECT_FALSE(covered(image, 196, 97));
  EXPECT_FALSE(covered(image, 200, 100));  // nothing past the tip
  // The line itself is one point wide, half in each row it straddles.
  EXPECT_EQ(pixel(image, 150, 98), rgba(kWhite));
  EXPECT_NE(pixel(image, 150, 99), rgba(kWhite));
  EXPECT_NE(pixel(image, 150, 100), rgba(kWhite));
}

TEST(ShapeDrawing, ArrowheadsOnlyOnOpenCustomPaths) {
  struct Case {
    const char* path;
    bool head;
  };
  // Both outlines are filled (with nothing): the closed one is no line.
  const Case cases[] = {{"M 0 0 L 100 0 L 100 100", true}, {"M 0 0 L 100 0 L 100 100 Z", false}};
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape s;
    s.id = 1;
    s.transform = model::Xfrm{{100, 100}, {100, 100}};
    s.geometry = model::Geom::Custom{{{c.path, 100, 100, true, model::PathFill::norm}}};
    s.line = line_of(kBlue, 1);
    s.line->head_end = end_of("diamond");
    slide(p).shapes.push_back(s);
    const auto image = render::render_slide(p, 0, at_scale(1));
    // A diamond 6 × 6 around the start point (100, 100) reaches 2 above it.
    EXPECT_EQ(covered(image, 100, 98), c.head) << c.path;
  }
}

TEST(ShapeDrawing, SeeThroughLineAndHeadsDoNotDarkenWhereTheyMeet) {
  struct Case {
    const char* end;
    Rgba expected;
  };
  // Red at alpha 128 over white; an oval head lies over the line untrimmed.
  const Case cases[] = {{"oval", Rgba::opaque(255, 127, 127)}, {"none", Rgba::opaque(255, 127, 127)}};
  for (const auto& c : cases) {
    auto p = deck();
    model::Line line = line_of(Rgba{255, 0, 0, 128}, 4);
    line.tail_end = end_of(c.end);
    slide(p).shapes.push_back(line_shape(1, 100, 100, 100, line));
    const auto image = render::render_slide(p, 0, at_scale(1));
    const auto got = pixel(image, 198, 100);  // on the line, inside the oval
    EXPECT_NEAR(got[0], c.expected.r, 1) << c.end;
    EXPECT_NEAR(got[1], c.expected.g, 1) << c.end;
    EXPECT_NEAR(got[2], c.expected.b, 1) << c.end;
  }
}

TEST(ShapeDrawing, ArrowheadShapesReachTheirOutlines) {
  // A 2-point line along +x ending at (300, 100). The size unit is 2: "sm"
  // gives 4, "med" 6 and "lg" 10. Pixels are sampled at their centres.
  struct Case {
    const char* kind;
    const char* width;
    const char* length;
    std::uint32_t x, y;
    bool inside;
  };
  const Case cases[] = {
      {"triangle", "med", "med", 295, 98, true},  // half width 2.25 at x 295.5
      {"triangle", "med", "med", 299, 98, false}, {"triangle", "lg", "lg", 292, 101, true},
      {"stealth", "lg", "lg", 292, 101, false},  // the notch behind the tip
      {"stealth", "lg", "lg", 292, 103, true},    {"diamond", "med", "med", 300, 100, true},  // reaches 3 past the end
      {"diamond", "med", "med", 302, 98, false},  {"oval", "med", "med", 302, 100, true},
      {"oval", "med", "med", 302, 97, false},     {"arrow", "lg", "sm", 298, 100, true},  // the chevron's apex
      {"arrow", "lg", "sm", 295, 101, false},                                             // open between its arms
      {"unknown", "lg", "lg", 292, 101, true},                                            // drawn as a triangle
  };
  for (const auto& c : cases) {
    auto p = deck();
    model::Line line = line_of(kBlue, 2);
    line.tail_end = end_of(c.kind);
    line.tail_end->width = c.width;
    line.tail_end->length = c.length;
    slide(p).shapes.push_back(line_shape(1, 100, 100, 200, line));
    const auto image = render::render_slide(p, 0, at_scale(1));
    EXPECT_EQ(covered(image, c.x, c.y), c.inside) << c.kind << " " << c.x << "," << c.y;
  }
}

TEST(ShapeDrawing, PicturesAreOutlinedOutsideTheirEdge) {
  struct Case {
    std::optional<model::style::CompoundLine> compound;
    bool outside, inside;  // blue 4.5 points outside the edge, 1.5 inside it
  };
  // A 6-point line lies wholly outside the picture; a double line stays
  // centred on the edge, its bands 3..1 outside and 1..3 inside.
  const Case cases[] = {{std::nullopt, true, false}, {model::style::CompoundLine::Double, false, true}};
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape picture = rect(1, 100, 100, 100, 100, kRed);
    picture.kind = model::ShapeKind::Picture{};
    picture.line = line_of(kBlue, 6);
    picture.line->compound = c.compound;
    slide(p).shapes.push_back(picture);
    const auto image = render::render_slide(p, 0, at_scale(1));
    EXPECT_EQ(pixel(image, 95, 150) == rgba(kBlue), c.outside);
    EXPECT_EQ(pixel(image, 101, 150) == rgba(kBlue), c.inside);
  }
}

TEST(ShapeDrawing, SomePresetsMitreTheirCornersByDefault) {
  struct Case {
    const char* preset;
    std::optional<model::style::LineJoin> join;
    bool corner;
  };
  // The outer corner pixel of a 10-point line lies 6.4 points from the
  // corner: a mitre reaches it, a round join does not.
  const Case cases[] = {
      {"rect", std::nullopt, false},
      {"rect", model::style::LineJoin::Miter, true},
      {"star5", std::nullopt, true},
      {"star5", model::style::LineJoin::Round, false},
  };
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape s;
    s.id = 1;
    s.geometry = model::Geom::Preset{c.preset, {}};
    s.line = line_of(kBlue, 10);
    s.line->join = c.join;
    std::uint32_t cx = 95, cy = 95;
    if (std::string(c.preset) == "star5") {
      // The top point of the star sits at (150, 100); its mitre runs up.
      s.transform = model::Xfrm{{100, 100}, {100, 100}};
      cx = 150;
      cy = 92;
    } else {
      s.transform = model::Xfrm{{100, 100}, {100, 100}};
    }
    slide(p).shapes.push_back(s);
    const auto image = render::render_slide(p, 0, at_scale(1));
    EXPECT_EQ(covered(image, cx, cy), c.corner) << c.preset;
  }
}

TEST(ShapeDrawing, TextOverflowingTheShapeWidensTheDrawnBounds) {
  struct Case {
    const char* text;
    bool hidden;
    bool beyond;  // reaches past the slide's right edge
  };
  const Case cases[] = {{"A line of text far wider than its box", false, true},
                        {"A line of text far wider than its box", true, false},
                        {"", false, false}};
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape s = rect(3, 900, 100, 40, 30, kRed);
    s.fill.reset();
    s.text = model::text::TextBody::from_text(c.text);
    s.text->body.wrap = false;
    slide(p).shapes.push_back(s);
    render::RenderOptions options = at_scale(1);
    if (c.hidden) options.hide_text_of = 3;
    const render::Bounds b = render::render_slide_drawn(p, 0, options).second;
    EXPECT_EQ(b.x1 > 960, c.beyond) << c.text << " " << b.x1;
    EXPECT_EQ(b.y0, 0);
  }
}

TEST(ShapeDrawing, TextInAStretchedGroupKeepsItsSizeAndWrapsInTheStretchedBox) {
  // The same words in a 100-point box, plain and inside a group stretched
  // twice as wide: the stretched one wraps in 200 points, so its lines are
  // fewer and it reaches less far down.
  auto bottom = [](bool stretched) {
    auto p = deck();
    model::Shape s = rect(2, 0, 0, 100, 40, kRed);
    s.fill.reset();
    s.text = model::text::TextBody::from_text("words that wrap onto several lines in a narrow box");
    model::Shape g = render_test::group(1, 100, 100, stretched ? 200 : 100, 40, {s});
    if (stretched) g.kind.get_if<model::ShapeKind::Group>()->child_frame.ext = {100, 40};
    slide(p).shapes.push_back(g);
    // Put the group below the slide's bottom so that its text sets the bound.
    slide(p).shapes.back().transform->off = {100, 600};
    return render::render_slide_drawn(p, 0, at_scale(1)).second.y1;
  };
  const double plain = bottom(false);
  const double wide = bottom(true);
  EXPECT_GT(plain, 640);  // several lines spill below the 40-point box
  EXPECT_LT(wide, plain);
}

// ---- Placeholders in the editor's preview -----------------------------------

model::Shape placeholder(model::PhType type) {
  model::Shape s = rect(7, 100, 100, 200, 100, kRed);
  s.fill.reset();
  s.placeholder = model::Placeholder{type};
  s.text = model::text::TextBody{};
  return s;
}

TEST(ShapeDrawing, PreviewOutlinesEmptyPlaceholdersWithADashedGreyLine) {
  struct Case {
    bool preview;
    std::optional<std::uint32_t> editing;
    bool has_text;
    bool outline;
  };
  const Case cases[] = {
      {true, std::nullopt, false, true},
      {true, 7, false, true},  // editing it still shows the outline
      {false, std::nullopt, false, false},
      {true, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    auto p = deck();
    model::Shape s = placeholder(model::PhType::Title);
    if (c.has_text) s.text = model::text::TextBody::from_text("Title");
    slide(p).shapes.push_back(s);
    render::RenderOptions options = at_scale(1);
    options.preview = c.preview;
    options.editing_shape = c.editing;
    const auto image = render::render_slide(p, 0, options);
    // One pixel wide on the box's top edge (half in each row it straddles),
    // dashed 3 on and 2 off with round caps: dashes and lighter gaps.
    int dash = 0, gap = 0;
    for (std::uint32_t x = 110; x < 130; ++x) {
      const auto px = pixel(image, x, 100);
      EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << x;
      if (px[0] < 220)
        ++dash;
      else if (px[0] > 230)
        ++gap;
    }
    EXPECT_EQ(dash > 0 && gap > 0, c.outline) << c.preview << " " << c.has_text;
    EXPECT_EQ(pixel(image, 110, 98), rgba(kWhite));
  }
}

TEST(ShapeDrawing, PromptFollowsThePlaceholderType) {
  auto p = deck();
  const auto ctx = *model::resolve::Ctx::for_slide(p, *p.slides.front());
  using T = model::PhType;
  struct Case {
    T type;
    std::optional<std::string> text;
    bool icon_style;
  };
  const Case cases[] = {
      {T::Title, "Click to add title", false},
      {T::CtrTitle, "Click to add title", false},
      {T::SubTitle, "Click to add subtitle", false},
      {T::Body, "Click to add text", false},
      {T::Obj, "Click to add text", false},
      {T::Chart, "Click icon to add chart", true},
      {T::Tbl, "Click icon to add table", true},
      {T::ClipArt, "Click icon to add picture", false},
      {T::Pic, "Click icon to add picture", true},
      {T::Dgm, "Click icon to add SmartArt graphic", true},
      {T::Media, "Click icon to add media", true},
      {T::Dt, std::nullopt, false},
      {T::Ftr, std::nullopt, false},
      {T::SldNum, std::nullopt, false},
      {T::Hdr, std::nullopt, false},
      {T::SldImg, std::nullopt, false},
  };
  for (const auto& c : cases) {
    model::Shape s = placeholder(c.type);
    s.placeholder->index = 999;  // matches no parent by index
    const auto body = render::prompt_body(ctx, s);
    ASSERT_EQ(body.has_value(), c.text.has_value()) << int(c.type.value);
    if (!body) continue;
    EXPECT_EQ(body->text(), *c.text);
    const auto& first = body->paragraphs.front();
    EXPECT_EQ(body->body.anchor == model::text::TextAnchor::Bottom, c.icon_style) << *c.text;
    EXPECT_EQ(first.props.align == model::text::Align::Center, c.icon_style) << *c.text;
    EXPECT_EQ(first.runs.front().props.size == 14.0, c.icon_style) << *c.text;
    EXPECT_EQ(first.props.bullet.has_value(), c.icon_style) << *c.text;
  }
  // Not a placeholder: no prompt.
  EXPECT_FALSE(render::prompt_body(ctx, rect(1, 0, 0, 10, 10, kRed)));
}

TEST(ShapeDrawing, ACustomPromptOfTheParentReplacesTheBuiltInOne) {
  auto p = deck();
  auto& master = p.masters.front().write();
  model::Shape parent = placeholder(model::PhType::Body);
  parent.placeholder->index = 42;
  parent.placeholder->custom_prompt = true;
  parent.text = model::text::TextBody::from_text("Type the quarter's results");
  master.layouts.front().shapes.push_back(parent);
  const auto ctx = *model::resolve::Ctx::for_slide(p, *p.slides.front());
  model::Shape s = placeholder(model::PhType::Body);
  s.placeholder->index = 42;
  const auto body = render::prompt_body(ctx, s);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), "Type the quarter's results");
  // Without the flag the built-in prompt stands.
  master.layouts.front().shapes.back().placeholder->custom_prompt = false;
  const auto plain = render::prompt_body(*model::resolve::Ctx::for_slide(p, *p.slides.front()), s);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text(), "Click to add text");
  // On a layout the built-in prompt is not shown.
  const auto on_layout = model::resolve::Ctx::for_layout(p, master, master.layouts.front());
  EXPECT_FALSE(render::prompt_body(on_layout, s));
}

// ---- Cutting the ends of a stroked path -------------------------------------

using render_test::cl;
using render_test::ln;
using render_test::mv;
using render_test::path_of;

TEST(ShapeDrawing, TrimEndsCutsByArcLength) {
  struct Case {
    const char* name;
    Path path;
    double head, tail;
    Path expected;
  };
  const Case cases[] = {
      {"both ends of one line", path_of({mv(0, 0), ln(100, 0)}), 6, 12, path_of({mv(6, 0), ln(88, 0)})},
      {"whole segments removed", path_of({mv(0, 0), ln(10, 0), ln(10, 10), ln(30, 10)}), 15, 5,
       path_of({mv(10, 5), ln(10, 10), ln(25, 10)})},
      {"head on the first contour, tail on the last", path_of({mv(0, 0), ln(10, 0), mv(0, 5), ln(10, 5)}), 2, 3,
       path_of({mv(2, 0), ln(10, 0), mv(0, 5), ln(7, 5)})},
      {"a closed contour is not cut", path_of({mv(0, 0), ln(10, 0), ln(10, 10), cl()}), 2, 3,
       path_of({mv(0, 0), ln(10, 0), ln(10, 10), cl()})},
      {"cutting more than the length leaves the far end", path_of({mv(0, 0), ln(10, 0)}), 50, 0,
       path_of({mv(10, 0), ln(10, 0)})},
      {"no trims", path_of({mv(0, 0), ln(10, 0)}), 0, 0, path_of({mv(0, 0), ln(10, 0)})},
      {"a length that is not finite cuts nothing", path_of({mv(0, 0), ln(kInf, 0)}), 2, 2,
       path_of({mv(0, 0), ln(kInf, 0)})},
      {"a trim that is not finite cuts nothing", path_of({mv(0, 0), ln(10, 0)}), kNaN, 2,
       path_of({mv(0, 0), ln(10, 0)})},
  };
  for (const auto& c : cases) EXPECT_EQ(render::trim_ends(c.path, c.head, c.tail), c.expected) << c.name;
}

TEST(ShapeDrawing, TrimEndsSplitsCurvesWhereTheLengthIsReached) {
  // A quarter circle of radius 100 as one cubic: length about 157.08.
  Path arc;
  const double k = 55.22847498;
  arc.move_to({100, 0});
  arc.cubic_to({100, k}, {k, 100}, {0, 100});
  const Path cut = render::trim_ends(arc, 10, 20);
  ASSERT_EQ(cut.size(), 2u);
  const Point start = cut.elements()[0].p[0];
  const Point end = cut.elements()[1].p[2];
  // 10 along the arc is the angle 0.1 rad; 20 from the far end is 0.2 rad.
  EXPECT_NEAR(start.x, 100 * std::cos(0.1), 0.05);
  EXPECT_NEAR(start.y, 100 * std::sin(0.1), 0.05);
  EXPECT_NEAR(end.x, 100 * std::sin(0.2), 0.05);
  EXPECT_NEAR(end.y, 100 * std::cos(0.2), 0.05);
}

TEST(ShapeDrawing, LineEndsTakeTheFirstPointAwayFromEachEnd) {
  Path p;
  p.move_to({0, 0});
  p.line_to({0, 0});
  p.cubic_to({0, 0}, {5, 5}, {10, 10});
  p.line_to({10, 10});
  const auto ends = render::line_ends(p);
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->start, (Point{0, 0}));
  EXPECT_EQ(ends->start_from, (Point{5, 5}));
  EXPECT_EQ(ends->end, (Point{10, 10}));
  EXPECT_EQ(ends->end_from, (Point{5, 5}));
  Path dot;
  dot.move_to({1, 1});
  dot.line_to({1, 1});
  EXPECT_FALSE(render::line_ends(dot));
}

}  // namespace
