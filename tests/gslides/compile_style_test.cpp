/*
 * Checks how gslides::compile turns colors, fills, outlines, frame options and element positions
 * into Google Slides batch requests. Most tests are tables: a case holds op text as JSON, the
 * function under test runs on a small Element, and the result is dumped to compact text and
 * compared with the expected JSON after the same parse and dump. The place tests also look at the
 * Element, since compile::place rewrites its transform and frame as well as returning a request.
 * Request lists that come out well are handed to hubtest::keep_requests under one shared name. The
 * tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "gslides/compile.h"
#include "gslides/request_dump.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

using core::Json;
using gslides::compile::Frame;
using gslides::model::Affine;
using gslides::model::Element;
using gslides::model::Size;
namespace compile = gslides::compile;

// The name under which these tests pass their requests to hubtest::keep_requests; the text tests
// use a different one, so the two sets stay apart.
constexpr const char* kStyleRequests = "compile_style";

// Expected values go through the same parser as ordinary JSON, so the raw strings in the tables
// may be broken over lines: the blanks vanish when the value is dumped again.
Json parsed(const char* text) { return Json::parse(text); }

// Compact text keeps member order and tells 2 from 2.0, both of which Google's
// request bodies depend on here.
std::string compact(const Json& value) { return value.dump(); }

// Wrapping the list in one JSON array lets a case state all its requests, and their order, as a
// single literal; an empty list compares equal to "[]".
std::string compact(const std::vector<Json>& requests) { return compact(Json(requests)); }

// The id is fixed because the expected requests spell out "el1". Size, transform and frame keep
// their defaults, which is what the refusal test for compile::place relies on. The title matters
// where a note or error quotes it.
Element element_of(const std::string& kind, const std::string& title = "") {
    Element element;
    element.object_id = "el1";
    element.title = title;
    element.kind = kind;
    return element;
}

// A component is its byte divided by 255 and rounded to three places: 1B is 27, 27 / 255 =
// 0.10588, sent as 0.106.
TEST(CompileStyleRgb, converts_hex_text_to_thousandths) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The second row shows that blanks around the text and repeated # signs are dropped and that
    // the case of the digits does not matter. Three digits are doubled, so "#fff" reads as ffffff,
    // and the # may be missing. In the last row 80 is 128, giving 0.502, and 01 gives 0.0039,
    // rounded up to 0.004.
    const Case cases[] = {
        {"#1B7A6E", R"({"rgbColor":{"blue":0.431,"green":0.478,"red":0.106}})"},
        {" ##1b7a6e\t", R"({"rgbColor":{"blue":0.431,"green":0.478,"red":0.106}})"},
        {"#fff", R"({"rgbColor":{"blue":1.0,"green":1.0,"red":1.0}})"},
        {"000", R"({"rgbColor":{"blue":0.0,"green":0.0,"red":0.0}})"},
        {"#80ff01", R"({"rgbColor":{"blue":0.004,"green":1.0,"red":0.502}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = compile::rgb(c.text);
        ASSERT_TRUE(got.ok()) << got.error();
        // Comparing dumped text rather than JSON values is deliberate: as values 1 and 1.0 are
        // equal, so a component sent as an integer would slip through.
        EXPECT_EQ(compact(*got), compact(parsed(c.expected)));
    }
}

// Covers five and seven digits, six characters with one that is not hex, no digits at all, and
// "red", which has the right length but the wrong letters.
TEST(CompileStyleRgb, refuses_what_is_not_three_or_six_hex_digits) {
    for (const char* text : {"#1B7A6", "1B7A6Z", "", "#", "#1B7A6E0", "red"}) {
        SCOPED_TRACE(text);
        const auto got = compile::rgb(text);
        ASSERT_FALSE(got.ok());
        // The message must quote the text exactly as it was given, before any # or blank is
        // stripped.
        EXPECT_EQ(got.error(), fmt::format("color \"{}\" must be a hex color like #1B7A6E", text));
    }
}

// Python's decimal module rounds v / 255 to three places, halves away from
// zero, for every byte value; each component must be the nearest double to it.
TEST(CompileStyleRgb, every_component_equals_python_decimal_rounding) {
    HUB_NEED("python3");
    const auto python = hubtest::run_to_end(
        {"/usr/bin/python3", "-c",
         "from decimal import Decimal, ROUND_HALF_UP\n"
         "for v in range(256):\n"
         "    print((Decimal(v) / Decimal(255)).quantize(Decimal('0.001'), rounding=ROUND_HALF_UP))\n"},
        std::chrono::seconds(20));
    // Stops here if Python failed, so that its own error output is shown instead of a long run of
    // mismatched numbers.
    ASSERT_EQ(python.exit_code, 0) << python.err;
    std::istringstream lines(python.out);
    std::string expected;
    // Declared outside the loop so that the count of lines survives it. Without the check after
    // the loop, empty output from Python would pass with no comparison made.
    int v = 0;
    for (; std::getline(lines, expected); ++v) {
        // Red and blue carry v while green carries 255 - v in capitals, so one string mixes both
        // cases: v = 10 gives "0aF50a". Green is checked just for being a floating point, as its
        // line of Python output is not the current one.
        const auto got = compile::rgb(fmt::format("{:02x}{:02X}{:02x}", v, 255 - v, v));
        ASSERT_TRUE(got.ok());
        // An exact comparison is right here: std::stod gives the double nearest to the decimal
        // text, and a component that is off by even the last bit would be printed with a long tail
        // in the request.
        EXPECT_EQ((*got)["rgbColor"]["red"].get<double>(), std::stod(expected)) << "v " << v;
        EXPECT_EQ((*got)["rgbColor"]["blue"].get<double>(), std::stod(expected)) << "v " << v;
        EXPECT_TRUE((*got)["rgbColor"]["green"].is_number_float());
    }
    EXPECT_EQ(v, 256);
}

// compile::solid has three outcomes: an error, a JSON fill, or the Hidden marker for "none". The
// second argument names the key in the message when the value is not text.
TEST(CompileStyleSolid, gives_a_fill_hidden_or_the_reason) {
    struct Case {
        Json value;
        std::optional<const char*> fill;  // none: hidden, or an error
        std::optional<const char*> error;
    };
    // "none" is matched exactly. "None" is therefore read as a color and gets the color parser's
    // message, which does not name the key, while a number or null gets the message that starts
    // with "fill".
    const Case cases[] = {
        {"#fff", R"({"solidFill":{"color":{"rgbColor":{"blue":1.0,"green":1.0,"red":1.0}}}})", {}},
        {"none", {}, {}},
        {"None", {}, "color \"None\" must be a hex color like #1B7A6E"},
        {12, {}, "fill must be a hex color like \"#1B7A6E\" or \"none\"."},
        {nullptr, {}, "fill must be a hex color like \"#1B7A6E\" or \"none\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto got = compile::solid(c.value, "fill");
        // The order of the branches gives the empty columns their meaning: an error is looked for
        // first, then a fill, and a row with neither expects Hidden.
        if (c.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), *c.error);
        } else if (c.fill) {
            ASSERT_TRUE(got.ok()) << got.error();
            ASSERT_TRUE(std::holds_alternative<Json>(*got));
            EXPECT_EQ(compact(std::get<Json>(*got)), compact(parsed(*c.fill)));
        } else {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_TRUE(std::holds_alternative<compile::Hidden>(*got));
        }
    }
}

// frame_style reads vertical_align, autofit and wrap from an op and appends to two lists: at most
// one request that carries all settings together, and notes for what the Slides API cannot do.
TEST(CompileStyleFrame, turns_an_ops_frame_keys_into_one_request_and_notes) {
    struct Case {
        const char* name;
        const char* op;
        const char* requests;
        std::vector<std::string> notes;
    };
    const std::string autofit_note = "\"Card\": Google Slides' API cannot turn on autofit; set it in Format options.";
    const std::string wrap_note = "Google Slides always wraps text in a box; wrap was ignored.";
    // Of the autofit words just "none" reaches the request; "shrink" and "resize" yield a note
    // instead. For wrap the presence of the key is enough, so false, true and null all give the
    // note. A vertical_align or autofit that is not text is passed over without an error, as the
    // row with 7 and true shows. When both notes apply, autofit comes before wrap.
    const Case cases[] = {
        {"middle and no autofit",
         R"({"vertical_align":"middle","autofit":"none"})",
         R"([{"updateShapeProperties":{"fields":"contentAlignment,autofit.autofitType","objectId":"el1",
              "shapeProperties":{"autofit":{"autofitType":"NONE"},"contentAlignment":"MIDDLE"}}}])",
         {}},
        {"shrink alone", R"({"autofit":"shrink"})", "[]", {autofit_note}},
        {"wrap false", R"({"wrap":false})", "[]", {wrap_note}},
        {"wrap null", R"({"wrap":null,"vertical_align":7,"autofit":true})", "[]", {wrap_note}},
        {"bottom, resize and wrap",
         R"({"vertical_align":"bottom","autofit":"resize","wrap":true})",
         R"([{"updateShapeProperties":{"fields":"contentAlignment","objectId":"el1",
              "shapeProperties":{"contentAlignment":"BOTTOM"}}}])",
         {autofit_note, wrap_note}},
        {"top",
         R"({"vertical_align":"top"})",
         R"([{"updateShapeProperties":{"fields":"contentAlignment","objectId":"el1",
              "shapeProperties":{"contentAlignment":"TOP"}}}])",
         {}},
        {"no frame keys", R"({"text":"x"})", "[]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        // The title has to be "Card" because the autofit note quotes it.
        const auto status = compile::frame_style(element_of("shape", "Card"), parsed(c.op), requests, notes);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(compact(requests), compact(parsed(c.requests)));
        EXPECT_EQ(notes, c.notes);
        hubtest::keep_requests(kStyleRequests, requests);
    }
}

TEST(CompileStyleFrame, refuses_unknown_words_and_appends_nothing) {
    struct Case {
        const char* op;
        const char* error;
    };
    // Words are matched exactly, including case. In the last row vertical_align is good and
    // autofit is not, so it proves that both are checked before anything is appended.
    const Case cases[] = {
        {R"({"vertical_align":"center"})", "vertical_align \"center\" must be top, middle or bottom."},
        {R"({"vertical_align":"Top","autofit":"shrink"})", "vertical_align \"Top\" must be top, middle or bottom."},
        {R"({"vertical_align":"top","autofit":"Shrink","wrap":1})",
         "autofit \"Shrink\" must be shrink (text shrinks to fit), resize (the box grows) or none."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // The lists start with an entry of their own so that the test catches a failure path that
        // clears them, not just one that adds to them.
        std::vector<Json> requests{Json{{"earlier", 1}}};
        std::vector<std::string> notes{"earlier"};
        const auto status = compile::frame_style(element_of("shape"), parsed(c.op), requests, notes);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.error);
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_EQ(notes, std::vector<std::string>{"earlier"});
    }
}

TEST(CompileStyleFill, builds_one_shape_or_line_request) {
    // fill and line hold JSON text, hence the inner quotes in R"("#fff")". An empty optional
    // stands for a key the op does not have, which is different from a JSON null.
    struct Case {
        const char* name;
        const char* kind;
        std::optional<const char*> fill;
        std::optional<const char*> line;
        const char* requests;
    };
    // The "fields" mask must name each property that is set, in the order fill, outline, while the
    // members of the body are sorted by name. A hidden fill names just propertyState, since there
    // is no color to send. An outline's width is sent even when its color is "none". Elements of
    // kind "line" take updateLineProperties, which has no propertyState here, and whole widths
    // become floating points: 3 is sent as 3.0.
    const Case cases[] = {
        {"hidden background",
         "text_box",
         R"("none")",
         {},
         R"([{"updateShapeProperties":{"fields":"shapeBackgroundFill.propertyState","objectId":"el1",
              "shapeProperties":{"shapeBackgroundFill":{"propertyState":"NOT_RENDERED"}}}}])"},
        {"white background",
         "placeholder",
         R"("#fff")",
         {},
         R"([{"updateShapeProperties":{"fields":"shapeBackgroundFill.propertyState,shapeBackgroundFill.solidFill.color",
              "objectId":"el1","shapeProperties":{"shapeBackgroundFill":{"propertyState":"RENDERED",
              "solidFill":{"color":{"rgbColor":{"blue":1.0,"green":1.0,"red":1.0}}}}}}}])"},
        {"fill and hidden outline with weight", "shape", R"("#1B7A6E")", R"({"color":"none","width":2})",
         R"([{"updateShapeProperties":{"fields":"shapeBackgroundFill.propertyState,shapeBackgroundFill.solidFill.color,outline.propertyState,outline.weight",
              "objectId":"el1","shapeProperties":{
                "outline":{"propertyState":"NOT_RENDERED","weight":{"magnitude":2.0,"unit":"PT"}},
                "shapeBackgroundFill":{"propertyState":"RENDERED",
                  "solidFill":{"color":{"rgbColor":{"blue":0.431,"green":0.478,"red":0.106}}}}}}}])"},
        {"coloured outline",
         "shape",
         {},
         R"({"color":"#000","width":1.5})",
         R"([{"updateShapeProperties":{"fields":"outline.propertyState,outline.outlineFill.solidFill.color,outline.weight",
              "objectId":"el1","shapeProperties":{"outline":{
                "outlineFill":{"solidFill":{"color":{"rgbColor":{"blue":0.0,"green":0.0,"red":0.0}}}},
                "propertyState":"RENDERED","weight":{"magnitude":1.5,"unit":"PT"}}}}}])"},
        {"line colour and weight",
         "line",
         {},
         R"({"color":"#ff0000","width":3})",
         R"([{"updateLineProperties":{"fields":"lineFill.solidFill.color,weight",
              "lineProperties":{"lineFill":{"solidFill":{"color":{"rgbColor":{"blue":0.0,"green":0.0,"red":1.0}}}},
                "weight":{"magnitude":3.0,"unit":"PT"}},"objectId":"el1"}}])"},
        {"line weight only",
         "line",
         {},
         R"({"width":0.75})",
         R"([{"updateLineProperties":{"fields":"weight","lineProperties":{"weight":{"magnitude":0.75,"unit":"PT"}},
              "objectId":"el1"}}])"},
        {"a line value that is not an object counts for nothing", "shape", R"("#000000")", R"("red")",
         R"([{"updateShapeProperties":{"fields":"shapeBackgroundFill.propertyState,shapeBackgroundFill.solidFill.color",
              "objectId":"el1","shapeProperties":{"shapeBackgroundFill":{"propertyState":"RENDERED",
              "solidFill":{"color":{"rgbColor":{"blue":0.0,"green":0.0,"red":0.0}}}}}}}])"},
        {"nothing to set", "shape", {}, "{}", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fill_requests takes pointers, with null for an absent key, so the parsed values are kept
        // in local variables that outlive the call.
        const auto fill = c.fill ? std::optional<Json>(parsed(*c.fill)) : std::nullopt;
        const auto line = c.line ? std::optional<Json>(parsed(*c.line)) : std::nullopt;
        const auto got = compile::fill_requests(element_of(c.kind), fill ? &*fill : nullptr, line ? &*line : nullptr);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(compact(*got), compact(parsed(c.requests)));
        hubtest::keep_requests(kStyleRequests, *got);
    }
}

// Several rows hold more than one fault, and the error expected is the one that must be reported
// first.
TEST(CompileStyleFill, refuses_with_the_first_fault) {
    struct Case {
        const char* kind;
        std::optional<const char*> fill;
        std::optional<const char*> line;
        const char* error;
    };
    // The first two rows fix the order: a bad width is reported before the wrong kind of element
    // and before a fill on a line. A line also cannot be hidden, as opposed to a shape's outline.
    // In the last row the fill is good, so the outline's color is what fails. Kinds without a fill
    // are refused even when just a line color is given, as for the table.
    const Case cases[] = {
        {"picture", {}, R"({"width":"2pt"})", "line.width must be points"},
        {"line", R"("#fff")", R"({"width":null})", "line.width must be points"},
        {"shape", {}, R"({"color":"#fff","width":"2"})", "line.width must be points"},
        {"line", R"("#fff")", {}, "a line has no fill; set line instead."},
        {"line", {}, R"({"color":"none"})", "a line cannot be hidden; delete it instead."},
        {"line", {}, R"({"color":42})", "line.color must be a hex color like \"#1B7A6E\" or \"none\"."},
        {"picture",
         R"("#fff")",
         {},
         "\"Logo\" is a picture; only shapes, text boxes and lines have a fill in Google Slides."},
        {"table",
         {},
         R"({"color":"#fff"})",
         "\"Logo\" is a table; only shapes, text boxes and lines have a fill in Google Slides."},
        {"shape", R"(7)", {}, "fill must be a hex color like \"#1B7A6E\" or \"none\"."},
        {"shape", R"("#12")", {}, "color \"#12\" must be a hex color like #1B7A6E"},
        {"text_box", R"("#fff")", R"({"color":"#ggg"})", "color \"#ggg\" must be a hex color like #1B7A6E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto fill = c.fill ? std::optional<Json>(parsed(*c.fill)) : std::nullopt;
        const auto line = c.line ? std::optional<Json>(parsed(*c.line)) : std::nullopt;
        // The title "Logo" is quoted by the messages about the wrong kind of element.
        const auto got =
            compile::fill_requests(element_of(c.kind, "Logo"), fill ? &*fill : nullptr, line ? &*line : nullptr);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
    }
}

// Builds an element as it would be after reading a presentation: its frame is worked out from the
// size and transform, so the two agree. frame_from_layout starts as true to let a test see that
// compile::place clears it.
Element sized(double width, double height, const Affine& affine) {
    Element element = element_of("shape");
    element.size = Size{width, height};
    element.affine = affine;
    element.frame = affine.frame(width, height);
    element.frame_from_layout = true;
    return element;
}

// The element's own size stays as it is and the scale does the work: 200 / 100 = 2 across and 100
// / 50 = 2 down, with the frame's corner as the translation.
TEST(CompilePlace, scales_an_upright_element_into_the_frame) {
    Element element = sized(100, 50, Affine{});
    const auto got = compile::place(element, Frame{10, 20, 200, 100});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(compact(*got), compact(parsed(R"({"updatePageElementTransform":{"applyMode":"ABSOLUTE","objectId":"el1",
        "transform":{"scaleX":2.0,"scaleY":2.0,"shearX":0.0,"shearY":0.0,"translateX":10.0,"translateY":20.0,
        "unit":"EMU"}}})")));
    // The model must follow the request, because later operations on the same element start from
    // its frame and transform.
    EXPECT_EQ(element.frame, (Frame{10, 20, 200, 100}));
    EXPECT_FALSE(element.frame_from_layout);
    hubtest::keep_requests(kStyleRequests, {*got});
}

// The rotated box's corners, worked out from the new transform, must keep
// the old angle, have the frame's size and sit centred on the frame.
TEST(CompilePlace, keeps_the_rotation_and_centres_the_turned_box_on_the_frame) {
    for (const double degrees : {90.0, 30.0, -135.0, 180.0}) {
        SCOPED_TRACE(degrees);
        const double angle = degrees * M_PI / 180;
        // The second and third members are shear_x and shear_y, so this is a plain rotation with
        // no scaling. The translation is arbitrary: the new one must depend on the target frame
        // alone.
        const Affine turned{std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle), 5000, 7000};
        Element element = sized(100, 50, turned);
        const Frame frame{1000, 2000, 300, 100};
        const auto got = compile::place(element, frame);
        ASSERT_TRUE(got.ok()) << got.error();
        const Affine& a = element.affine;
        EXPECT_NEAR(std::atan2(a.shear_y, a.scale_x), angle, 1e-9);
        // The first column of the transform is where the box's width goes, so its length times 100
        // is the width on the page; the second column times 50 gives the height in the same way.
        EXPECT_NEAR(std::hypot(a.scale_x, a.shear_y) * 100, 300, 1e-6);
        EXPECT_NEAR(std::hypot(a.shear_x, a.scale_y) * 50, 100, 1e-6);
        // This maps the box's middle, (50, 25), through the transform. The frame's own middle is
        // 1000 + 300 / 2 = 1150 and 2000 + 100 / 2 = 2050.
        const double centre_x = a.translate_x + (a.scale_x * 100 + a.shear_x * 50) / 2;
        const double centre_y = a.translate_y + (a.shear_y * 100 + a.scale_y * 50) / 2;
        EXPECT_NEAR(centre_x, 1150, 1e-6);
        EXPECT_NEAR(centre_y, 2050, 1e-6);
        // The frame is stored as it was asked for, not as the larger upright box that would
        // enclose the turned shape.
        EXPECT_EQ(element.frame, frame);
        // Rounding applies just to the translation in the request. Scales and shears are sent in
        // full, and the model keeps the unrounded translation, which is why the test rounds it
        // here.
        const Json& transform = (*got)["updatePageElementTransform"]["transform"];
        EXPECT_DOUBLE_EQ(transform["shearY"].get<double>(), a.shear_y);
        EXPECT_EQ(transform["translateX"].get<double>(), std::round(a.translate_x));
    }
}

// With a width of 0 the scale is 100 / 1 = 100, not infinity; the height is scaled as usual, 100 /
// 50 = 2. An infinite scale would also spoil the translation, which is derived from it.
TEST(CompilePlace, divides_by_one_when_google_reports_a_zero_width) {
    Element element = sized(0, 50, Affine{});
    const auto got = compile::place(element, Frame{0, 0, 100, 100});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(element.affine.scale_x, 100);
    EXPECT_EQ(element.affine.scale_y, 2);
    EXPECT_TRUE(std::isfinite(element.affine.translate_x));
    // The zero-wide box stands on the frame's vertical centre line.
    EXPECT_EQ((*got)["updatePageElementTransform"]["transform"]["translateX"].get<double>(), 50);
    EXPECT_EQ((*got)["updatePageElementTransform"]["transform"]["translateY"].get<double>(), 0);
}

TEST(CompilePlace, refuses_an_element_without_a_reported_size_and_leaves_it) {
    Element element = element_of("group", "Cluster");
    element.frame = Frame{1, 2, 3, 4};
    element.frame_from_layout = true;
    // The copy is compared with the whole element afterwards, so a frame, transform or flag
    // changed before the refusal would show.
    const Element before = element;
    const auto got = compile::place(element, Frame{10, 20, 30, 40});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "\"Cluster\" has no size Google reports, so it cannot be moved here.");
    EXPECT_EQ(element, before);
}

TEST(CompileTransformRequest, sends_the_current_transform_in_whole_emu) {
    Element element = element_of("picture");
    // Both translations end in a half to pin the rounding: halves go away from zero, so 10.5
    // becomes 11 and -3.5 becomes -4. Scales and shears pass through unrounded.
    element.affine = Affine{0.5, -0.25, 0.25, 0.5, 10.5, -3.5};
    const Json got = compile::transform_request(element);
    EXPECT_EQ(compact(got), compact(parsed(R"({"updatePageElementTransform":{"applyMode":"ABSOLUTE","objectId":"el1",
        "transform":{"scaleX":0.5,"scaleY":0.5,"shearX":-0.25,"shearY":0.25,"translateX":11.0,"translateY":-4.0,
        "unit":"EMU"}}})")));
    hubtest::keep_requests(kStyleRequests, {got});
}

// Here sizes and translations must be JSON integers while the scales are 1.0, the reverse of
// transform_request, whose translations are written as 11.0. The size is given directly in EMU,
// 914400 to the inch, so no scaling is needed, and a negative position is allowed.
TEST(CompileElementProperties, places_a_new_element_in_integer_emu) {
    const Json got = compile::element_properties("p1", Frame{914400, -457200, 1828800, 914400});
    EXPECT_EQ(compact(got), compact(parsed(R"({"pageObjectId":"p1",
        "size":{"height":{"magnitude":914400,"unit":"EMU"},"width":{"magnitude":1828800,"unit":"EMU"}},
        "transform":{"scaleX":1.0,"scaleY":1.0,"translateX":914400,"translateY":-457200,"unit":"EMU"}})")));
    // As Google takes it, inside a create request.
    hubtest::keep_requests(
        kStyleRequests,
        {Json{{"createShape", {{"elementProperties", got}, {"objectId", "pw_new"}, {"shapeType", "RECTANGLE"}}}}});
}

}  // namespace
