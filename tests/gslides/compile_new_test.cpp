// The operations that add an element: where a new element lands, what it is
// created as, the requests and pending pictures it leaves, and the slide
// model afterwards. Requests built by the text and styling helpers are
// expected as those helpers build them for the same new element.
#include "gslides/compile_new.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "gslides/compile.h"
#include "request_dump.h"
#include "slide_ops/language.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace {

using core::Json;
using gslides::brand::Brand;
using gslides::brand::MasterElement;
using gslides::compile::CompiledEdit;
using gslides::compile::Frame;
using gslides::compile::PendingImage;
using gslides::model::Element;
using gslides::model::Page;
namespace compile = gslides::compile;

// Frames are in EMU: 914400 to the inch, 96 px to the inch, so 9525 to the pixel. The bare EMU
// figures further down come from this: 19050 is 2 px and 57150 is 6 px.
constexpr std::int64_t kPx = 9525;
// A 1280 × 720 px slide.
constexpr std::int64_t kWide = 1280 * kPx;
constexpr std::int64_t kTall = 720 * kPx;

// Takes whole pixels only. Frames that fall off the pixel grid, such as one EMU past a limit, are
// written in EMU where they are needed.
Frame px(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return {x * kPx, y * kPx, width * kPx, height * kPx};
}

MasterElement master(const std::string& label, const Frame& frame) { return {label, frame}; }

// With no frame the shape is built at a zero frame, and its frame is then cleared. That gives an
// element that is on the slide but has no position, which the replace test needs.
Element existing(const std::string& id, const std::string& title, std::optional<Frame> frame) {
    Element element = compile::new_element(id, "shape", frame.value_or(Frame{}));
    element.title = title;
    element.frame = frame;
    return element;
}

// One slide with two shapes already on it, a house style and the edit the
// operations write into.
struct NewElementSlide {
    Page page;
    Brand brand;
    // Starts empty. Some tests put requests in before the operation runs, to see that a picture's
    // request index counts from what is already there.
    CompiledEdit compiled;
    std::int64_t width = kWide;
    std::int64_t height = kTall;

    // The order matters: "Old chart" is second, so a test that replaces it can tell taking its
    // place from being added at the end.
    NewElementSlide() {
        page.object_id = "slide_7";
        page.elements = {existing("title_1", "Title", px(64, 40, 1152, 80)),
                         existing("box_2", "Old chart", px(100, 200, 600, 400))};
    }
    // Made afresh for each call. The tests look for the new element in this struct's own page
    // afterwards, so the operation has to reach that page through the slide.
    compile::Slide slide() { return compile::Slide{.page = page, .width = width, .height = height, .brand = brand}; }
};

// Op must be the kind that the "op" member selects, as std::get throws for any other. EXPECT is
// used because an ASSERT can only return from a void function.
template <typename Op>
Op parsed(const Json& op) {
    auto result = slide_ops::ShapeOp::parse(op);
    EXPECT_TRUE(result.ok()) << result.error();
    return std::get<Op>(result->kind);
}

// Builds the expected create request. The frame always goes in as elementProperties, so callers
// pass only the members that differ by kind: a shape type, a line category or a url.
Json created(const std::string& kind, const std::string& page, const Frame& frame, Json members) {
    members["elementProperties"] = compile::element_properties(page, frame);
    // Keys in byte order, as the compiler writes them.
    Json sorted = Json::object();
    for (const auto& key : {"elementProperties", "lineCategory", "objectId", "shapeType", "url"}) {
        // A key outside this list is dropped without a message, so a new member in the compiler's
        // create requests has to be added here too.
        if (members.contains(key)) sorted[key] = members[key];
    }
    return {{kind, sorted}};
}

// The 64 × 36 px size is what the natural size case rests on: centred on 1280 × 720 it starts at
// (1280 - 64) / 2 = 608 and (720 - 36) / 2 = 342.
std::string png_bytes() {
    return *core::read_file_bytes(hubtest::google_fixtures_dir() / "content" / "chart-1.png");  // 64 × 36 px
}

// The head of a baseline JPEG up to its frame header: all a size check reads.
std::string jpeg_head(std::uint16_t width, std::uint16_t height) {
    std::string bytes = "\xFF\xD8";
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first one.
    bytes += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    bytes += std::string("\xFF\xC0\x00\x11\x08", 5);
    // A JPEG frame header stores the height before the width, hence the order of the list.
    for (const std::uint16_t value : {height, width}) {
        // High byte first: 800 is 0x0320 and goes out as 03 20, 600 is 0x0258 and goes out as 02
        // 58.
        bytes += static_cast<char>(value >> 8);
        bytes += static_cast<char>(value & 0xFF);
    }
    bytes += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
    return bytes;
}

// ---------------------------------------------------------------- text box placement

TEST(TextBoxStart, moves_clear_of_master_elements_and_stays_on_the_slide) {
    // Where the box starts when nothing is in its way: 128 px free on either side (128 + 1024 +
    // 128 = 1280), spanning 72 to 162 px down.
    const Frame untouched = px(128, 72, 1024, 90);
    struct Case {
        const char* name;
        std::vector<MasterElement> masters;
        Frame expected;
    };
    // An element centred in the upper half pushes the box 6 px below its bottom edge: 96 + 6 =
    // 102. One centred in the lower half pushes it 6 px above its top: 100 - 6 - 90 = 4. The
    // result is then held within 0 and 720 - 90 = 630: a top of 80 gives -16 and so 0, a bottom of
    // 700 gives 706 and so 630.
    const std::vector<Case> cases = {
        {"no master elements", {}, untouched},
        {"logo across the top tenth", {master("Logo", px(0, 0, 1280, 96))}, px(128, 102, 1024, 90)},
        {"reaching exactly 2 px in", {master("Band", px(0, 0, 1280, 74))}, untouched},
        {"reaching one EMU past 2 px",
         {master("Band", {0, 0, 1280 * kPx, 74 * kPx + 1})},
         {128 * kPx, 74 * kPx + 1 + 57150, 1024 * kPx, 90 * kPx}},
        {"a tall element in the lower half moves the box above it",
         {master("Bar", px(1000, 100, 200, 600))},
         px(128, 4, 1024, 90)},
        {"above the slide is clamped to its top", {master("Panel", px(0, 80, 1280, 640))}, px(128, 0, 1024, 90)},
        // Its centre on the middle line counts as the lower half: above it, then clamped.
        {"centred on the middle line", {master("Column", px(1000, 60, 200, 600))}, px(128, 0, 1024, 90)},
        {"below the slide is clamped to its bottom", {master("Cover", px(0, 0, 1280, 700))}, px(128, 630, 1024, 90)},
        {"a later element meets the moved box",
         {master("Logo", px(0, 0, 1280, 96)), master("Badge", px(1100, 170, 100, 40))},
         px(128, 216, 1024, 90)},
        {"an earlier element is not tested again",
         {master("Badge", px(1100, 170, 100, 40)), master("Logo", px(0, 0, 1280, 96))},
         px(128, 102, 1024, 90)},
        {"beside the box", {master("Side", px(1160, 0, 120, 720))}, untouched},
    };
    // The masters are met once each, in list order. After the logo the box spans 102 to 192, so a
    // badge at 170 to 210 pushes it on to 216. With the badge first, the box still ends at 162 and
    // misses it; the logo then moves the box onto the badge, and that stays.
    for (const Case& c : cases) {
        EXPECT_EQ(compile::text_box_start(kWide, kTall, c.masters), c.expected) << c.name;
    }
}

TEST(CoveredMaster, needs_more_than_two_px_on_every_side_and_takes_the_first) {
    // Spans 100000 to 200000 on both axes. The right-hand case therefore starts at 200000 - 19050
    // = 180950 and the left-hand one ends at 100000 + 19050 = 119050.
    const Frame box{100000, 100000, 100000, 100000};
    struct Case {
        const char* side;
        Frame at_tolerance;  // reaches exactly 19050 EMU into the box on that side
        Frame past_it;       // one EMU further
    };
    // Each frame runs far past the box on the other three sides, so only the side under test
    // decides whether it counts as covered.
    const std::vector<Case> cases = {
        {"right", {180950, 0, 1000000, 1000000}, {180949, 0, 1000000, 1000000}},
        {"left", {0, 0, 119050, 1000000}, {0, 0, 119051, 1000000}},
        {"bottom", {0, 180950, 1000000, 1000000}, {0, 180949, 1000000, 1000000}},
        {"top", {0, 0, 1000000, 119050}, {0, 0, 1000000, 119051}},
    };
    for (const Case& c : cases) {
        // Exactly 2 px of overlap is still allowed, so the limit itself must not count as a hit.
        const std::vector<MasterElement> near = {master("near", c.at_tolerance)};
        EXPECT_EQ(compile::covered_master(box, near), nullptr) << c.side;
        // Three masters show the choice: the first is within tolerance and skipped, the second is
        // one EMU past it, and the third covers the box completely but comes too late. List order
        // decides, not the size of the overlap.
        const std::vector<MasterElement> over = {master("near", c.at_tolerance), master("over", c.past_it),
                                                 master("later", box)};
        const MasterElement* hit = compile::covered_master(box, over);
        // Has to stop the test here, since the next check reads through the pointer.
        ASSERT_NE(hit, nullptr) << c.side;
        EXPECT_EQ(hit->label, "over") << c.side;
    }
}

// ---------------------------------------------------------------- add_text_box

TEST(AddTextBox, default_box_moves_below_the_logo_and_joins_the_slide) {
    NewElementSlide s;
    // Ends at 96 px, below the default top of 72, so the box has to move to 96 + 6 = 102.
    s.brand.master_elements = {master("Logo", px(0, 0, 1280, 96))};
    const auto op = parsed<slide_ops::AddTextBox>({{"op", "add_text_box"}});
    auto result = compile::add_text_box(s.slide(), op, s.compiled);
    ASSERT_TRUE(result.ok()) << result.error();

    const Frame frame = px(128, 102, 1024, 90);
    ASSERT_EQ(s.page.elements.size(), 3u);
    // Taken after the operation, because adding to the vector may move its elements and leave an
    // earlier reference dangling.
    const Element& added = s.page.elements.back();
    // The object id is made by the operation, so the test takes it from the added element and
    // requires the same id in the request and in the result.
    EXPECT_EQ(added, compile::new_element(added.object_id, "text_box", frame));
    ASSERT_FALSE(s.compiled.requests.empty());
    EXPECT_EQ(s.compiled.requests[0],
              created("createShape", "slide_7", frame, {{"objectId", added.object_id}, {"shapeType", "TEXT_BOX"}}));
    // Without a name in the operation, the result gives the object id as the name, so the caller
    // still has something to refer to the box by.
    EXPECT_EQ(*result, Json({{"added", "text_box"},
                             {"frame_px", slide_ops::frame_json(frame)},
                             {"name", added.object_id},
                             {"shape_id", added.object_id}}));
    // Moving clear of the logo is enough; the note about overlapping a master element is for a box
    // that still covers one.
    EXPECT_TRUE(s.compiled.notes.empty());
    EXPECT_TRUE(s.compiled.images.empty());
    hubtest::keep_requests("compile_new", s.compiled.requests);
}

TEST(AddTextBox, a_box_put_on_the_masters_elements_gets_one_note) {
    NewElementSlide s;
    // Both are covered by the box below, which spans 1000 to 1250 across and 650 to 710 down: the
    // footer by 30 px of height, the logo by 70 × 50 px.
    s.brand.master_elements = {master("Footer", px(0, 680, 1280, 40)), master("Logo", px(1180, 660, 100, 60))};
    const auto op = parsed<slide_ops::AddTextBox>(
        {{"op", "add_text_box"}, {"x", 1000}, {"y", 650}, {"width", 250}, {"height", 60}, {"name", "Source"}});
    auto result = compile::add_text_box(s.slide(), op, s.compiled);
    ASSERT_TRUE(result.ok()) << result.error();

    // Only the first covered element in list order is named, so two overlaps still make one note.
    EXPECT_EQ(s.compiled.notes,
              std::vector<std::string>{"the new text box overlaps the master's \"Footer\" (x 0.0 y 680.0 w 1280.0 h "
                                       "40.0 px); move it clear of the logo or footer."});
    const Element& added = s.page.elements.back();
    // A position given by the caller is kept as it is, overlap or not. Only the note tells of it.
    EXPECT_EQ(added.frame, px(1000, 650, 250, 60));
    EXPECT_EQ(added.title, "Source");
    ASSERT_GE(s.compiled.requests.size(), 2u);
    // The name becomes the title in the alt text, sent straight after the create request. No
    // description was given, so none is passed on.
    EXPECT_EQ(s.compiled.requests[1], compile::alt_text(added.object_id, "Source", std::nullopt));
    EXPECT_EQ((*result)["name"], "Source");
    hubtest::keep_requests("compile_new", s.compiled.requests);
}

TEST(AddTextBox, text_is_written_in_the_body_style_and_style_keys_alone_style_the_frame) {
    struct Case {
        const char* name;
        Json op;
        // True when the text goes through write_text, false when only frame_style is expected to
        // run.
        bool text;
    };
    // What counts is whether text was given, not whether there is any to show: an empty string
    // still goes the text way. An empty paragraphs array takes precedence over the text beside it
    // and leaves only the frame styling.
    const std::vector<Case> cases = {
        {"text", {{"op", "add_text_box"}, {"text", "Q3 revenue\nup 12 %"}}, true},
        {"empty text", {{"op", "add_text_box"}, {"text", ""}, {"vertical_align", "middle"}}, true},
        {"nested set_text", {{"op", "add_text_box"}, {"set_text", {{"paragraphs", {{{"text", "One"}}}}}}}, true},
        {"empty paragraphs", {{"op", "add_text_box"}, {"paragraphs", Json::array()}, {"text", "ignored"}}, false},
        {"frame keys only", {{"op", "add_text_box"}, {"vertical_align", "bottom"}, {"autofit", "none"}}, false},
    };
    for (const Case& c : cases) {
        NewElementSlide s;
        s.brand.body.font = "Roboto";
        // Differs from the body font so that writing the text in the title style would change the
        // requests and fail the comparison.
        s.brand.title.font = "Lobster";
        const auto op = parsed<slide_ops::AddTextBox>(c.op);
        auto result = compile::add_text_box(s.slide(), op, s.compiled);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();

        const Element& added = s.page.elements.back();
        Element expected = compile::new_element(added.object_id, "text_box", px(128, 72, 1024, 90));
        std::vector<Json> requests;
        std::vector<std::string> notes;
        // The expected element goes through the same helper as the real one, so whatever the
        // helper records on it is required of the added element as well as the requests and notes.
        if (c.text) {
            ASSERT_TRUE(compile::write_text(expected, op.text, s.brand.body, requests, notes).ok()) << c.name;
        } else {
            ASSERT_TRUE(compile::frame_style(expected, op.text, requests, notes).ok()) << c.name;
        }
        EXPECT_EQ(added, expected) << c.name;
        // The one extra is the createShape request, which the next line skips before it compares
        // the rest.
        ASSERT_EQ(s.compiled.requests.size(), requests.size() + 1) << c.name;
        EXPECT_EQ(std::vector<Json>(s.compiled.requests.begin() + 1, s.compiled.requests.end()), requests) << c.name;
        EXPECT_EQ(s.compiled.notes, notes) << c.name;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
}

TEST(AddTextBox, a_style_message_ends_the_operation_and_leaves_the_slide_alone) {
    NewElementSlide s;
    const Json args = {{"op", "add_text_box"}, {"vertical_align", "sideways"}};
    std::vector<Json> scratch;
    std::vector<std::string> scratch_notes;
    // Gets the refusal straight from the styling helper, so the test holds that add_text_box
    // passes the message on unchanged without fixing its wording here.
    const auto refused = compile::frame_style(compile::new_element("probe", "text_box", px(128, 72, 1024, 90)), args,
                                              scratch, scratch_notes);
    ASSERT_FALSE(refused.ok());

    // A copy, not a reference, since the operation works on the same page.
    const std::vector<Element> before = s.page.elements;
    auto result = compile::add_text_box(s.slide(), parsed<slide_ops::AddTextBox>(args), s.compiled);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), refused.error());
    EXPECT_EQ(s.page.elements, before);
}

// ---------------------------------------------------------------- add_shape

TEST(AddShape, matches_presets_and_shape_types_in_any_case_and_sends_a_line_apart) {
    struct Case {
        const char* geometry;
        std::optional<std::string> shape_type;  // none: a line
    };
    // Two spellings are accepted, both in any case: a preset name such as star5, which maps to
    // STAR_5, and the API's own shape type such as RECTANGLE, which stands for itself.
    const std::vector<Case> cases = {
        {"rect", "RECTANGLE"},
        {"RECTANGLE", "RECTANGLE"},
        {"Rect", "RECTANGLE"},
        {"flowchartdecision", "FLOW_CHART_DECISION"},
        {"wedge_round_rectangle_callout", "WEDGE_ROUND_RECTANGLE_CALLOUT"},
        {"STAR5", "STAR_5"},
        {"cloud", "CLOUD"},
        {"LINE", std::nullopt},
        {"line", std::nullopt},
    };
    // The default size of 320 × 180 px in the middle of the slide: (1280 - 320) / 2 = 480 and (720
    // - 180) / 2 = 270.
    const Frame centred = px(480, 270, 320, 180);
    for (const Case& c : cases) {
        NewElementSlide s;
        const auto op = parsed<slide_ops::AddShape>({{"op", "add_shape"}, {"geometry", c.geometry}});
        auto result = compile::add_shape(s.slide(), op, s.compiled);
        ASSERT_TRUE(result.ok()) << c.geometry << ": " << result.error();

        ASSERT_EQ(s.page.elements.size(), 3u) << c.geometry;
        const Element& added = s.page.elements.back();
        // A line gets its own kind and no shape type, because it is made with createLine rather
        // than createShape.
        Element expected = compile::new_element(added.object_id, c.shape_type ? "shape" : "line", centred);
        expected.shape_type = c.shape_type;
        EXPECT_EQ(added, expected) << c.geometry;
        const Json request = c.shape_type ? created("createShape", "slide_7", centred,
                                                    {{"objectId", added.object_id}, {"shapeType", *c.shape_type}})
                                          : created("createLine", "slide_7", centred,
                                                    {{"lineCategory", "STRAIGHT"}, {"objectId", added.object_id}});
        // With no name, fill, outline or text there is nothing to send beyond the create request.
        EXPECT_EQ(s.compiled.requests, std::vector<Json>{request}) << c.geometry;
        // The result says "shape" for a line too, and gives the geometry back as the caller
        // spelled it, not as the shape type it was matched to.
        EXPECT_EQ(*result, Json({{"added", "shape"},
                                 {"frame_px", slide_ops::frame_json(centred)},
                                 {"geometry", c.geometry},
                                 {"name", added.object_id},
                                 {"shape_id", added.object_id}}))
            << c.geometry;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
    // Near misses must not match: a shortened name, a trailing space, nothing at all, a longer
    // name and a letter outside ASCII. The c in the last is written as \x63 because a plain c
    // would be read as one more hex digit of the escape before it.
    for (const char* other : {"star", "rectangle ", "", "line_segment", "r\xC3\xA9\x63t"}) {
        EXPECT_EQ(compile::shape_type_of(other), std::nullopt) << other;
    }
}

TEST(AddShape, refuses_an_unknown_geometry_with_every_accepted_name) {
    NewElementSlide s;
    const std::vector<Element> before = s.page.elements;
    auto result = compile::add_shape(
        s.slide(), parsed<slide_ops::AddShape>({{"op", "add_shape"}, {"geometry", "star"}}), s.compiled);
    ASSERT_FALSE(result.ok());
    // The whole list is compared, so adding, renaming or reordering a preset means changing this
    // text as well.
    EXPECT_EQ(result.error(),
              "geometry \"star\" is not one of rect, roundRect, ellipse, triangle, rtTriangle, diamond, "
              "parallelogram, trapezoid, pentagon, hexagon, octagon, chevron, homePlate, rightArrow, leftArrow, "
              "upArrow, downArrow, leftRightArrow, star5, plus, donut, flowChartProcess, flowChartDecision, "
              "wedgeRectCallout, wedgeRoundRectCallout, snip1Rect, round1Rect, round2SameRect, line, arc, blockArc, "
              "can, cube, heart, cloud.");
    // The geometry is settled before anything is built, so unlike a line with text this refusal
    // leaves no requests behind.
    EXPECT_TRUE(s.compiled.requests.empty());
    EXPECT_EQ(s.page.elements, before);
}

TEST(AddShape, a_named_filled_shape_with_text_is_built_in_order) {
    NewElementSlide s;
    // Set so that it would show: the expected text below is built without a house style, and a
    // shape that picked up this font would differ.
    s.brand.body.font = "Roboto";
    const Json fill = "#1B7A6E";
    const Json line = {{"color", "#000000"}, {"width", 2}};
    const auto op = parsed<slide_ops::AddShape>({{"op", "add_shape"},
                                                 {"geometry", "roundRect"},
                                                 {"x", 10},
                                                 {"y", 20},
                                                 {"width", 300},
                                                 {"height", 100},
                                                 {"name", "Callout"},
                                                 {"fill", fill},
                                                 {"line", line},
                                                 {"text", "Look here"}});
    auto result = compile::add_shape(s.slide(), op, s.compiled);
    ASSERT_TRUE(result.ok()) << result.error();

    const Element& added = s.page.elements.back();
    const Frame frame = px(10, 20, 300, 100);
    Element expected = compile::new_element(added.object_id, "shape", frame);
    expected.shape_type = "ROUND_RECTANGLE";
    expected.title = "Callout";
    // The create request has to come first, since the Slides API applies a batch in order and the
    // others name the new object id. Alt text follows, then fill and outline, then text.
    std::vector<Json> requests = {
        created("createShape", "slide_7", frame, {{"objectId", added.object_id}, {"shapeType", "ROUND_RECTANGLE"}}),
        compile::alt_text(added.object_id, "Callout", std::nullopt)};
    auto styling = compile::fill_requests(expected, &fill, &line);
    ASSERT_TRUE(styling.ok()) << styling.error();
    requests.insert(requests.end(), styling->begin(), styling->end());
    std::vector<std::string> notes;
    // No house style: only a text box's text takes the body style.
    ASSERT_TRUE(compile::write_text(expected, op.text, std::nullopt, requests, notes).ok());

    EXPECT_EQ(added, expected);
    EXPECT_EQ(s.compiled.requests, requests);
    EXPECT_EQ(s.compiled.notes, notes);
    EXPECT_EQ((*result)["name"], "Callout");
    // Gives back the caller's spelling, while the element itself holds ROUND_RECTANGLE.
    EXPECT_EQ((*result)["geometry"], "roundRect");
    hubtest::keep_requests("compile_new", s.compiled.requests);
}

TEST(AddShape, a_line_holds_no_text_even_after_its_requests_were_built) {
    struct Case {
        const char* name;
        Json op;
    };
    // Text that is present but empty is refused just like a real label.
    const std::vector<Case> cases = {
        {"plain", {{"op", "add_shape"}, {"geometry", "Line"}, {"text", "label"}}},
        {"with an outline",
         {{"op", "add_shape"}, {"geometry", "line"}, {"line", {{"color", "#ff0000"}}}, {"text", ""}}},
    };
    for (const Case& c : cases) {
        NewElementSlide s;
        const std::vector<Element> before = s.page.elements;
        const auto op = parsed<slide_ops::AddShape>(c.op);
        auto result = compile::add_shape(s.slide(), op, s.compiled);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), "a line holds no text.") << c.name;
        // The element joins the page only when the whole operation succeeds, so a late refusal
        // leaves the page as it was even though requests were already added.
        EXPECT_EQ(s.page.elements, before) << c.name;

        // The requests built before the refusal stay in the edit. After an error it can therefore
        // hold a createLine for an element the page does not have.
        ASSERT_FALSE(s.compiled.requests.empty()) << c.name;
        EXPECT_TRUE(s.compiled.requests[0].contains("createLine")) << c.name;
        std::size_t styling = 0;
        // The count of styling requests comes from the helper on a stand-alone line, with a null
        // fill because only an outline was given. Checking that it is above zero keeps the outline
        // case from passing as a second plain one.
        if (op.line) {
            const Element probe = compile::new_element("probe", "line", px(480, 270, 320, 180));
            auto built = compile::fill_requests(probe, nullptr, &*op.line);
            ASSERT_TRUE(built.ok()) << c.name << ": " << built.error();
            styling = built->size();
            EXPECT_GT(styling, 0u) << c.name;
        }
        EXPECT_EQ(s.compiled.requests.size(), 1 + styling) << c.name;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
}

// ---------------------------------------------------------------- add_picture

TEST(AddPicture, takes_png_and_jpeg_files_at_their_natural_size_and_waits_for_the_upload) {
    hubtest::TempDir dir;
    struct Case {
        const char* file;
        std::string bytes;
        Json frame_keys;
        Frame expected;
    };
    // Without frame keys a picture is centred at its own size. Given only a width, the height
    // follows the proportions: 400 × 600 / 800 = 300. A picture larger than the slide is scaled
    // down to fit, here 2560 × 1440 to 1280 × 720. The extension is matched in any case.
    const std::vector<Case> cases = {
        {"chart.png", png_bytes(), Json::object(), px(608, 342, 64, 36)},
        {"photo.JPG", jpeg_head(800, 600), {{"x", 10}, {"y", 20}, {"width", 400}}, px(10, 20, 400, 300)},
        {"wide.jpeg", jpeg_head(2560, 1440), Json::object(), px(0, 0, 1280, 720)},
    };
    for (const Case& c : cases) {
        NewElementSlide s;
        // A request already in the edit, so that the picture's index must be 1 and a fixed 0 would
        // fail.
        s.compiled.requests = {Json{{"deleteObject", {{"objectId", "earlier"}}}}};
        const std::string path = (dir / c.file).string();
        hubtest::write_file(path, c.bytes);
        Json op = {{"op", "add_picture"}, {"path", path}, {"description", "A photo"}};
        // Keys of the case are laid over the common ones, so each case lists only its position and
        // size.
        op.update(c.frame_keys);
        auto result = compile::add_picture(s.slide(), parsed<slide_ops::AddPicture>(op), s.compiled);
        ASSERT_TRUE(result.ok()) << c.file << ": " << result.error();

        const Element& added = s.page.elements.back();
        Element expected = compile::new_element(added.object_id, "picture", c.expected);
        expected.description = "A photo";
        EXPECT_EQ(added, expected) << c.file;
        // The pending picture points by index at its createImage request, whose url is still
        // empty. Putting a request in front of that one later, or removing one, would make the
        // index point at the wrong request.
        EXPECT_EQ(s.compiled.images, (std::vector<PendingImage>{PendingImage{
                                         .slide_id = "slide_7",
                                         .object_id = added.object_id,
                                         .source = compile::FileSource{path},
                                         .request_index = 1,
                                         .frame = c.expected,
                                     }}))
            << c.file;
        // The first entry is taken from the edit itself, so this compares the two requests after
        // it and the total of three.
        EXPECT_EQ(s.compiled.requests, (std::vector<Json>{s.compiled.requests[0],
                                                          created("createImage", "slide_7", c.expected,
                                                                  {{"objectId", added.object_id}, {"url", ""}}),
                                                          compile::alt_text(added.object_id, std::nullopt, "A photo")}))
            << c.file;
        EXPECT_EQ(*result, Json({{"added", "picture"},
                                 {"frame_px", slide_ops::frame_json(c.expected)},
                                 {"name", added.object_id},
                                 {"shape_id", added.object_id}}))
            << c.file;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
}

TEST(AddPicture, a_name_titles_the_picture) {
    hubtest::TempDir dir;
    NewElementSlide s;
    const std::string path = (dir / "logo.png").string();
    hubtest::write_file(path, png_bytes());
    auto result = compile::add_picture(
        s.slide(), parsed<slide_ops::AddPicture>({{"op", "add_picture"}, {"path", path}, {"name", "Logo"}}),
        s.compiled);
    ASSERT_TRUE(result.ok()) << result.error();
    const Element& added = s.page.elements.back();
    EXPECT_EQ(added.title, "Logo");
    // A name fills the title only; it is not used as a description as well.
    EXPECT_EQ(added.description, "");
    ASSERT_EQ(s.compiled.requests.size(), 2u);
    EXPECT_EQ(s.compiled.requests[1], compile::alt_text(added.object_id, "Logo", std::nullopt));
    EXPECT_EQ((*result)["name"], "Logo");
}

TEST(AddPicture, refuses_what_cannot_be_uploaded_and_files_it_cannot_read) {
    hubtest::TempDir dir;
    const std::string upload =
        "pictures reach Google Slides through Plotwright's upload; pass a .png, .jpg or .jpeg file.";
    // The name passes the extension check, so it is the read that has to refuse the folder.
    std::filesystem::create_directories(dir / "folder.png");
    struct Case {
        const char* file;
        std::optional<std::string> bytes;  // none: not written
        std::string message;
    };
    // Content and extension must agree, so a PNG named .jpg and a JPEG named .png are both
    // refused, as are a signature cut short, a missing extension and .jpe. The last two cases fail
    // at reading and give the path with the reason instead.
    const std::vector<Case> cases = {
        {"anim.gif", std::string("GIF89a\x10\x00\x10\x00\x00\x00", 12), upload},
        {"chart.jpg", png_bytes(), upload},
        {"photo.png", jpeg_head(40, 30), upload},
        {"cut.png", std::string("\x89PN"), upload},
        {"photo", jpeg_head(40, 30), upload},
        {"photo.jpe", jpeg_head(40, 30), upload},
        {"empty.png", std::string(), upload},
        {"missing.png", std::nullopt,
         "could not read " + (dir / "missing.png").string() + ": No such file or directory"},
        {"folder.png", std::nullopt, "could not read " + (dir / "folder.png").string() + ": not a regular file"},
    };
    for (const Case& c : cases) {
        NewElementSlide s;
        const std::vector<Element> before = s.page.elements;
        const std::string path = (dir / c.file).string();
        // The missing file is left unwritten on purpose, and the folder already exists from before
        // the loop.
        if (c.bytes) hubtest::write_file(path, *c.bytes);
        auto result = compile::add_picture(
            s.slide(), parsed<slide_ops::AddPicture>({{"op", "add_picture"}, {"path", path}}), s.compiled);
        ASSERT_FALSE(result.ok()) << c.file;
        EXPECT_EQ(result.error(), c.message) << c.file;
        // The file is read and checked before anything is built, so no refusal leaves a request, a
        // pending picture or an element.
        EXPECT_TRUE(s.compiled.requests.empty()) << c.file;
        EXPECT_TRUE(s.compiled.images.empty()) << c.file;
        EXPECT_EQ(s.page.elements, before) << c.file;
    }
}

TEST(UploadablePicture, wants_the_signature_and_the_extension_to_agree) {
    const std::string png = "\x89PNG";
    const std::string jpeg = "\xFF\xD8\xFF";
    struct Case {
        const char* path;
        std::string bytes;
        bool admitted;
    };
    // PNG is known by four bytes and JPEG by three, so FF D8 followed by FE is not enough. Only
    // the last extension counts, which rules out .jpg.txt, and a file simply called png has none.
    const std::vector<Case> cases = {
        {"/p/a.png", png, true},       {"/p/a.PnG", png + "rest", true},
        {"/p/a.jpg", jpeg, true},      {"/p/a.JPEG", jpeg + "rest", true},
        {"/p/a.jpg", png, false},      {"/p/a.png", jpeg, false},
        {"/p/a.png", "\x89PN", false}, {"/p/a.jpg", "\xFF\xD8\xFE", false},
        {"/p/a.jpg.txt", jpeg, false}, {"/p/png", png, false},
    };
    for (const Case& c : cases) EXPECT_EQ(compile::uploadable_picture(c.path, c.bytes), c.admitted) << c.path;
}

// ---------------------------------------------------------------- insert_chart

TEST(ChartStart, sizes_a_new_chart_by_its_canvas_within_most_of_the_slide) {
    struct Case {
        const char* name;
        Json chart_data;
        std::int64_t width;
        std::int64_t height;
        Frame expected;
    };
    // Takes Json rather than numbers so that a case can pass text or a fraction as a size.
    const auto canvas = [](Json width, Json height) {
        return Json{{"canvas", {{"width", width}, {"height", height}}}};
    };
    // The default is 960 × 540 px, and each side is held to 80 % of the slide: on a 960 px slide
    // the width becomes 768. Capping the width scales the height with it, 1024 × 500 / 2000 = 256
    // px. Text or a zero width falls back to the default. For 1e300 the cap has to come before
    // conversion to EMU, as the product would not fit 64 bits.
    const std::vector<Case> cases = {
        {"no canvas on a 1280 × 720 px slide", Json::object(), kWide, kTall, px(160, 90, 960, 540)},
        {"no canvas on a 960 × 540 px slide", Json::object(), 960 * kPx, 540 * kPx, px(96, 54, 768, 432)},
        {"a canvas of its own", canvas(640, 480), kWide, kTall, px(320, 120, 640, 480)},
        // The height is capped at 80 % and the width kept, so the picture stretches.
        {"too tall", canvas(800, 600), kWide, kTall, {240 * kPx, 72 * kPx, 800 * kPx, 576 * kPx}},
        {"too wide", canvas(2000, 500), kWide, kTall, {1219200, 2209800, 9753600, 2438400}},
        {"narrower than a pixel", canvas(0.5, 100), kWide, kTall, {6093619, 3190900, 4762, 476200}},
        {"a canvas given as text", canvas("800", "600"), kWide, kTall, px(160, 90, 960, 540)},
        {"a canvas of zero width", canvas(0, 600), kWide, kTall, px(160, 90, 960, 540)},
        {"an enormous canvas", canvas(1e300, 1e300), kWide, kTall, {1219200, 685800, 9753600, 5486400}},
    };
    // In the narrow case 0.5 px is 4762.5 EMU and ends as 4762. The height is 4762 × 100 = 476200,
    // so the proportion is taken as if the width were 1 and not 0.5.
    for (const Case& c : cases) {
        EXPECT_EQ(compile::chart_start(c.chart_data, c.width, c.height), c.expected) << c.name;
    }
}

TEST(InsertChart, names_and_describes_the_chart_picture_and_waits_for_the_render) {
    struct Case {
        const char* name;
        Json op;
        std::string title;
        std::string description;
        // None when the chart has no title; the result then has no "title" member at all, rather
        // than an empty one.
        std::optional<std::string> chart_title;
    };
    const Json untitled = {{"type", "bar"}};
    // The title is held with an HTML entity. It must come out as a plain & in both the description
    // and the result.
    const Json titled = {{"type", "bar"}, {"title", {{"text", "Sales &amp; costs"}}}};
    // The chart's title serves as the description only when the operation gives none. An empty
    // description is still a given one and wins. The name never comes from the chart's title.
    const std::vector<Case> cases = {
        {"untitled", {{"op", "insert_chart"}, {"chart_data", untitled}}, "Plotwright Chart", "", std::nullopt},
        {"titled",
         {{"op", "insert_chart"}, {"chart_data", titled}},
         "Plotwright Chart",
         "Sales & costs",
         "Sales & costs"},
        {"named and described",
         {{"op", "insert_chart"}, {"chart_data", titled}, {"name", "Q3"}, {"description", "Bars by region"}},
         "Q3",
         "Bars by region",
         "Sales & costs"},
        {"described as nothing",
         {{"op", "insert_chart"}, {"chart_data", titled}, {"description", ""}},
         "Plotwright Chart",
         "",
         "Sales & costs"},
    };
    const Frame frame = px(160, 90, 960, 540);
    for (const Case& c : cases) {
        NewElementSlide s;
        // Two requests in front, so the chart's createImage lands at index 2 and its alt text at
        // 3.
        s.compiled.requests = {Json{{"deleteObject", {{"objectId", "a"}}}},
                               Json{{"deleteObject", {{"objectId", "b"}}}}};
        const auto op = parsed<slide_ops::InsertChart>(c.op);
        auto result = compile::insert_chart(s.slide(), op, s.compiled);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();

        ASSERT_EQ(s.page.elements.size(), 3u) << c.name;
        const Element& added = s.page.elements.back();
        Element expected = compile::new_element(added.object_id, "picture", frame);
        expected.title = c.title;
        expected.description = c.description;
        EXPECT_EQ(added, expected) << c.name;
        // The source carries the chart data just as the operation gave it, entities included, so
        // the render works from the caller's own data.
        EXPECT_EQ(s.compiled.images, (std::vector<PendingImage>{PendingImage{
                                         .slide_id = "slide_7",
                                         .object_id = added.object_id,
                                         .source = compile::ChartSource{c.op["chart_data"]},
                                         .request_index = 2,
                                         .frame = frame,
                                     }}))
            << c.name;
        // Two from before, the createImage and the alt text. Without a replaced shape there is no
        // delete.
        ASSERT_EQ(s.compiled.requests.size(), 4u) << c.name;
        EXPECT_EQ(s.compiled.requests[2],
                  created("createImage", "slide_7", frame, {{"objectId", added.object_id}, {"url", ""}}))
            << c.name;
        EXPECT_EQ(s.compiled.requests[3], compile::alt_text(added.object_id, c.title, c.description)) << c.name;
        Json want = {{"added", "chart"},
                     {"frame_px", slide_ops::frame_json(frame)},
                     {"name", c.title},
                     {"shape_id", added.object_id}};
        if (c.chart_title) want["title"] = *c.chart_title;
        EXPECT_EQ(*result, want) << c.name;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
}

TEST(InsertChart, replacing_a_shape_takes_its_frame_and_place_and_deletes_it_last) {
    struct Case {
        const char* name;
        Json frame_keys;
        Frame expected;
    };
    // Keys of the operation override the replaced frame one by one. A width of 500 leaves the
    // height at 400; it is not scaled to keep the proportions.
    const std::vector<Case> cases = {
        {"the replaced frame", Json::object(), px(100, 200, 600, 400)},
        {"a key of the op over it", {{"width", 500}}, px(100, 200, 500, 400)},
    };
    for (const Case& c : cases) {
        NewElementSlide s;
        // Stands after the replaced shape, so a chart added at the end of the page would be out of
        // order.
        s.page.elements.push_back(existing("note_3", "", px(0, 0, 10, 10)));
        // Here the chart's title is plain text rather than an object with a "text" member; both
        // forms are read.
        Json op = {{"op", "insert_chart"}, {"chart_data", {{"title", "Margins"}}}, {"replace", "Old chart"}};
        op.update(c.frame_keys);
        auto result = compile::insert_chart(s.slide(), parsed<slide_ops::InsertChart>(op), s.compiled);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();

        // One out and one in, so the count stays at three, with the chart between the same
        // neighbours as the shape it replaced.
        ASSERT_EQ(s.page.elements.size(), 3u) << c.name;
        EXPECT_EQ(s.page.elements[0].object_id, "title_1") << c.name;
        EXPECT_EQ(s.page.elements[2].object_id, "note_3") << c.name;
        const Element& added = s.page.elements[1];
        EXPECT_EQ(added.kind, "picture") << c.name;
        EXPECT_EQ(added.frame, c.expected) << c.name;
        EXPECT_EQ(added.description, "Margins") << c.name;
        EXPECT_EQ(s.compiled.images.at(0).request_index, 0u) << c.name;
        // The shape is found by its title but deleted by its object id. The delete stands after
        // the createImage, so it does not shift the index the pending picture holds.
        EXPECT_EQ(s.compiled.requests,
                  (std::vector<Json>{
                      created("createImage", "slide_7", c.expected, {{"objectId", added.object_id}, {"url", ""}}),
                      compile::alt_text(added.object_id, "Plotwright Chart", "Margins"),
                      Json{{"deleteObject", {{"objectId", "box_2"}}}}}))
            << c.name;
        EXPECT_EQ(*result, Json({{"added", "chart"},
                                 {"frame_px", slide_ops::frame_json(c.expected)},
                                 {"name", "Plotwright Chart"},
                                 {"replaced", "Old chart"},
                                 {"shape_id", added.object_id},
                                 {"title", "Margins"}}))
            << c.name;
        hubtest::keep_requests("compile_new", s.compiled.requests);
    }
}

TEST(InsertChart, a_replaced_shape_must_exist_and_have_a_position) {
    NewElementSlide s;
    // No frame, as for an element whose position is unknown: it can be found by title but has
    // nothing to hand on.
    s.page.elements.push_back(existing("group_4", "Cluster", std::nullopt));
    const std::vector<Element> before = s.page.elements;

    auto unplaced =
        compile::insert_chart(s.slide(),
                              parsed<slide_ops::InsertChart>(
                                  {{"op", "insert_chart"}, {"chart_data", Json::object()}, {"replace", "Cluster"}}),
                              s.compiled);
    ASSERT_FALSE(unplaced.ok());
    EXPECT_EQ(unplaced.error(), "\"Cluster\" has no position to take.");

    // A replace value may also be a number. Nothing on the slide answers to 99.
    const auto missing_op =
        parsed<slide_ops::InsertChart>({{"op", "insert_chart"}, {"chart_data", Json::object()}, {"replace", 99}});
    // The lookup is asked directly for its message, so the test holds that insert_chart passes it
    // on and leaves the wording to the lookup's own tests.
    const auto not_found = compile::locate(s.page.elements, *missing_op.replace);
    ASSERT_FALSE(not_found.ok());
    auto missing = compile::insert_chart(s.slide(), missing_op, s.compiled);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), not_found.error());

    // Both refusals used the same slide and edit, so these checks cover the two together.
    EXPECT_TRUE(s.compiled.requests.empty());
    EXPECT_TRUE(s.compiled.images.empty());
    EXPECT_EQ(s.page.elements, before);
}

// ---------------------------------------------------------------- new_element

TEST(NewElement, stands_upright_at_its_frame_at_scale_one) {
    // In pixels this is -1, 2, 100 and 50. The negative start shows that a position off the slide
    // is kept and not clamped.
    const Frame frame{-9525, 19050, 952500, 476250};
    const Element element = compile::new_element("pw_1", "text_box", frame);
    EXPECT_EQ(element.object_id, "pw_1");
    EXPECT_EQ(element.kind, "text_box");
    EXPECT_EQ(element.frame, frame);
    EXPECT_EQ(element.size, (gslides::model::Size{952500, 476250}));
    // Scale one and no shear, with the frame's corner as the translation. The size above therefore
    // has to be the full frame size, as the transform adds no scaling.
    EXPECT_EQ(element.affine, (gslides::model::Affine{1, 0, 0, 1, -9525, 19050}));
    EXPECT_EQ(element.rotation, 0);
    // The frame belongs to the element itself and is not taken over from a layout.
    EXPECT_FALSE(element.frame_from_layout);
    EXPECT_TRUE(element.title.empty() && element.description.empty() && element.paragraphs.empty());
    EXPECT_TRUE(element.children.empty());
    EXPECT_FALSE(element.placeholder_type || element.shape_type || element.table);
    // What the element says it fills is where it was put.
    EXPECT_EQ(element.affine.frame(952500, 476250), frame);
}

}  // namespace
