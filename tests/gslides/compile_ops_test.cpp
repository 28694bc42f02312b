/*
 * Runs single slide edits through the compiler and checks its outputs: the answer text, the JSON
 * requests meant for Google Slides, and the changed page model. Most tests build a fresh sample
 * slide, pass one JSON op through a shared helper that parses and compiles it, then compare the
 * model and requests with worked values. The helper takes and returns the compiled edit by value,
 * so a test can chain ops by handing the result of one call to the next. Lookups, labels and
 * request builders are also called directly, both as subjects and as the source of expected
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "gslides/compile.h"
#include "pptx_units/units.h"
#include "request_dump.h"

namespace {

using core::Json;
using gslides::compile::CompiledEdit;
using gslides::compile::Frame;
using gslides::model::Affine;
using gslides::model::Element;
using gslides::model::Page;
using gslides::model::Size;
using slide_ops::Selector;

// Lengths are in EMU, at 9525 to a pixel: 960 × 9525 = 9144000. The expected frames in the tests
// below are worked out from these two values, so changing either one means recalculating them.
constexpr std::int64_t kSlideWidth = 9144000;   // 960 px
constexpr std::int64_t kSlideHeight = 5143500;  // 540 px

// An unrotated element whose reported size is its frame's.
Element boxed(std::string id, std::string title, std::string kind, Frame frame) {
    // Size and transform must agree with the frame: the default scale together with this
    // translation draws the size into exactly the frame given. Moves and turns start from all
    // three, so a helper that set just the frame would give them inconsistent input.
    Element element;
    element.object_id = std::move(id);
    element.title = std::move(title);
    element.kind = std::move(kind);
    element.frame = frame;
    element.size = Size{static_cast<double>(frame.width), static_cast<double>(frame.height)};
    element.affine = Affine{.translate_x = static_cast<double>(frame.x), .translate_y = static_cast<double>(frame.y)};
    return element;
}

// Leaves title, frame and size unset. With no title, the label falls back to the object id, and a
// lookup can find the element by its id or by its placeholder type.
Element placeholder(std::string id, std::string type) {
    Element element;
    element.object_id = std::move(id);
    element.kind = "placeholder";
    element.placeholder_type = std::move(type);
    return element;
}

// A 3 × 3 table: a 2 × 2 merge at the top left, a cell marked covered that no
// merge reaches at the bottom right.
gslides::model::Table merged_table() {
    using gslides::model::TableCell;
    // Cells are indexed as cells[row][column]. The merge that starts at row 0, column 0 spans two
    // rows and two columns, so it accounts for the covered cells (0,1), (1,0) and (1,1). The
    // covered cell (2,2) lies outside that span, which gives set_cell a refusal where it has no
    // top-left cell to point to.
    gslides::model::Table table;
    table.rows = 3;
    table.columns = 3;
    table.cells = {
        {TableCell{.text = "Head", .row_span = 2, .column_span = 2}, TableCell{.covered = true},
         TableCell{.text = "Q3"}},
        {TableCell{.covered = true}, TableCell{.covered = true}, TableCell{}},
        {TableCell{.text = "old"}, TableCell{}, TableCell{.covered = true}},
    };
    return table;
}

// A slide with one element of each case the lookups tell apart.
Page sample_slide() {
    // Tests use this page both as input and, built a second time, as the untouched original to
    // compare against. It must therefore come out the same on every call.
    Page page;
    page.object_id = "slide1";
    page.number = 1;
    page.notes_object_id = "notes1";
    page.notes = "old notes";
    page.has_notes = true;

    // Groups are filled from the inside out, because push_back copies the element as it stands at
    // that moment. A child added to the nested group after it was copied into its parent would be
    // missing from the page.
    Element logo = boxed("grp", "Logo group", "group", Frame{0, 0, 100, 100});
    logo.children.push_back(boxed("inner", "Inner", "shape", Frame{0, 0, 50, 50}));
    Element nested = boxed("grp2", "", "group", Frame{50, 50, 50, 50});
    nested.children.push_back(boxed("deep", "", "text_box", Frame{50, 50, 20, 20}));
    Element nested_table = boxed("ntbl", "", "table", Frame{70, 70, 30, 30});
    nested_table.table = merged_table();
    nested.children.push_back(nested_table);
    logo.children.push_back(nested);

    Element table = boxed("tbl", "Sales", "table", Frame{0, 3000000, 3000000, 1000000});
    table.table = merged_table();
    // One element lacks a size but has a frame, the other lacks a frame but has a size. Rotate and
    // align answer these two with different messages, so they stay separate elements.
    Element no_size = boxed("nosize", "", "shape", Frame{10, 10, 10, 10});
    no_size.size.reset();
    Element no_frame = boxed("noframe", "", "shape", Frame{});
    no_frame.frame.reset();
    // The title is a number so that a numeric selector can match a title as well as an object id.
    // The odd width 300001 leaves a half unit when the picture is centred on an even width, which
    // exposes the rounding.
    Element picture = boxed("pic", "42", "picture", Frame{100000, 200000, 300001, 400001});
    picture.size = Size{600002, 200000};  // drawn at half its width, twice its height
    picture.affine.scale_x = 0.5;
    picture.affine.scale_y = 2;
    // This placeholder holds text while the later TITLE placeholder stays empty, so the tests can
    // tell replacing text from filling an empty placeholder.
    Element centred_title = placeholder("ph_ctr", "CENTERED_TITLE");
    centred_title.paragraphs.push_back({.text = "Quarterly review"});

    // Tests address these elements by position, so the order is part of the fixture: s_title is 0,
    // ph_ctr is 2, the shape with id 7 is 4, the group is 5 and the picture is 6. ph_ctr must also
    // stay ahead of ph_title2, since the word "title" picks the first of them. New elements are
    // best appended at the end.
    page.elements = {
        boxed("s_title", "Title", "shape", Frame{914400, 457200, 1828800, 914400}),
        placeholder("ph_sub", "SUBTITLE"),
        centred_title,
        placeholder("ph_body", "Body"),
        boxed("7", "", "shape", Frame{2000000, 1000000, 400000, 200000}),
        logo,
        picture,
        placeholder("ph_title2", "TITLE"),
        table,
        boxed("ln1", "", "line", Frame{0, 0, 500, 0}),
        no_size,
        no_frame,
    };
    return page;
}

// Searches the page's own list and not the children of groups. The reference points into the page
// passed in, so that page has to outlive it and its element list must not be changed meanwhile. A
// missing id throws, which fails the test instead of yielding a made-up element.
const Element& top(const Page& page, std::string_view id) {
    for (const Element& element : page.elements) {
        if (element.object_id == id) return element;
    }
    throw std::runtime_error("no element " + std::string(id));
}

// Keeps the requests beside the result, so that a refused op can still be checked for having sent
// nothing.
struct Outcome {
    core::Result<Json> result;
    CompiledEdit compiled;
};

// Parses one op as an edit carries it and compiles it on `page`; every
// request it produced is kept for the typings check.
Outcome run(Page& page, const Json& op_json, CompiledEdit compiled = {}, const gslides::brand::Brand& brand = {}) {
    // An op that does not parse comes back as a failure with the prefix "parse: ", so it cannot be
    // mistaken for a refusal by the compiler. The page is untouched then, and the edit passed in
    // is handed back as it was.
    auto op = slide_ops::ShapeOp::parse(op_json);
    if (!op) return Outcome{core::fail("parse: " + op.error()), std::move(compiled)};
    // The op changes the page in place and adds its requests to the edit. The edit may already
    // carry requests from earlier ops, which is how a chain of calls ends up with one list.
    auto result = gslides::compile::compile_op(page, kSlideWidth, kSlideHeight, brand, *op, compiled);
    // Must come before the return, which moves the edit, and its requests with it, into the
    // outcome.
    hubtest::keep_requests("compile_ops", compiled.requests);
    return Outcome{std::move(result), std::move(compiled)};
}

// Gives an empty string on success, so comparing with an expected message also fails when an op
// that should be refused goes through.
std::string message_of(const Outcome& outcome) { return outcome.result ? "" : outcome.result.error(); }

Selector named(std::string name) { return Selector{std::move(name)}; }
Selector numbered(std::uint32_t id) { return Selector{id}; }

// Shows the order of the lookup. An exact id or title wins first, so "Title" finds element 0.
// "title" matches no id or title exactly, so it is read as a placeholder word without regard to
// case and finds element 2. A group's child such as "Inner" is not found here, because the search
// stays on the top level.
TEST(LocateShape, takes_id_or_title_first_then_placeholder_words_for_names) {
    const Page page = sample_slide();
    struct Case {
        Selector selector;
        // No value means that the lookup must fail with the message below.
        std::optional<std::size_t> index;
        std::string message;
    };
    const std::string tail = "; inspect_presentation lists them.";
    const std::vector<Case> cases = {
        {named("Title"), 0, ""},  // a shape's title before the title placeholder
        {named("title"), 2, ""},  // first element of TITLE or CENTERED_TITLE, in list order
        {named("TITLE"), 2, ""},
        {named("subtitle"), 1, ""},
        {named("BODY"), 3, ""},  // placeholder type "Body" compared ignoring case
        {numbered(7), 4, ""},    // object id "7"
        {numbered(42), 6, ""},   // title "42"
        {named("7"), 4, ""},
        {named("pic"), 6, ""},
        {named("Inner"), std::nullopt, "this slide has no top-level shape with name \"Inner\"" + tail},
        {numbered(3), std::nullopt, "this slide has no top-level shape with id 3" + tail},
        {named(""), std::nullopt, "this slide has no top-level shape with name \"\"" + tail},
        {named("footer"), std::nullopt, "this slide has no top-level shape with name \"footer\"" + tail},
    };
    for (const Case& c : cases) {
        const auto found = gslides::compile::locate(page.elements, c.selector);
        // The key names the failing case. A selector without a name is taken to hold an id, so the
        // name has to be tested first.
        const std::string key = c.selector.name() ? *c.selector.name() : std::to_string(*c.selector.id());
        if (c.index) {
            ASSERT_TRUE(found) << key << ": " << found.error();
            EXPECT_EQ(*found, *c.index) << key;
        } else {
            ASSERT_FALSE(found) << key;
            EXPECT_EQ(found.error(), c.message) << key;
        }
    }
}

// A path lists one index per level. "deep" gives {5, 1, 0}: element 5 is the outer group, its
// child 1 is the nested group, and child 0 of that is the text box. "inner" matches by id and
// "Inner" by title, and both lead to the same child. "title" still resolves to the top-level
// placeholder.
TEST(LocateShape, path_lookup_reaches_nested_elements_depth_first) {
    const Page page = sample_slide();
    struct Case {
        Selector selector;
        std::vector<std::size_t> path;
    };
    const std::vector<Case> cases = {
        {named("Title"), {0}},   {named("title"), {2}},      {named("inner"), {5, 0}},   {named("Inner"), {5, 0}},
        {named("grp2"), {5, 1}}, {named("deep"), {5, 1, 0}}, {named("ntbl"), {5, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto path = gslides::compile::locate_path(page.elements, c.selector);
        ASSERT_TRUE(path) << *c.selector.name() << ": " << path.error();
        EXPECT_EQ(*path, c.path) << *c.selector.name();
    }
    // A failed path lookup answers in the same words as the top-level lookup does.
    const auto missing = gslides::compile::locate_path(page.elements, named("nowhere"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "this slide has no top-level shape with name \"nowhere\"; inspect_presentation lists them.");
}

TEST(ShapeLabel, is_the_title_or_else_the_object_id) {
    const Page page = sample_slide();
    EXPECT_EQ(gslides::compile::label(top(page, "s_title")), "Title");
    EXPECT_EQ(gslides::compile::label(top(page, "ph_sub")), "ph_sub");
}

// An absent value leaves its member out of the request, while an empty string is sent as it is.
// The third case depends on that difference: "" puts an empty title in the request, whereas
// nullopt puts no description in it at all.
TEST(AltTextRequest, carries_only_the_given_members_in_key_order) {
    EXPECT_EQ(gslides::compile::alt_text("s1", "Logo", "Company mark").dump(),
              R"({"updatePageElementAltText":{"description":"Company mark","objectId":"s1","title":"Logo"}})");
    EXPECT_EQ(gslides::compile::alt_text("s1", std::nullopt, "Only words").dump(),
              R"({"updatePageElementAltText":{"description":"Only words","objectId":"s1"}})");
    EXPECT_EQ(gslides::compile::alt_text("s1", "", std::nullopt).dump(),
              R"({"updatePageElementAltText":{"objectId":"s1","title":""}})");
}

// Operations that refuse leave the slide as it was and send nothing.
TEST(ShapeOps, refusals_name_the_shape_and_change_nothing) {
    struct Case {
        Json op;
        std::string message;
    };
    // The ending shared by the lookup failures, kept in one place because the messages are
    // compared in full.
    const std::string no_top = "; inspect_presentation lists them.";
    const std::vector<Case> cases = {
        {{{"op", "set_text"}, {"shape", "Sales"}, {"text", "x"}},
         "\"Sales\" is a table; use set_cell with row and column (counted from 0)."},
        {{{"op", "set_text"}, {"shape", "Logo group"}, {"text", "x"}},
         "\"Logo group\" is a group; set_text one of its children: inner \"Inner\", grp2 \"grp2\"."},
        {{{"op", "set_text"}, {"shape", "grp2"}, {"text", "x"}},
         "\"grp2\" is a group; set_text one of its children: deep \"deep\", ntbl \"ntbl\"."},
        {{{"op", "set_text"}, {"shape_id", 42}, {"text", "x"}}, "\"42\" is a picture and holds no text."},
        {{{"op", "set_text"}, {"shape", "ln1"}, {"text", "x"}}, "\"ln1\" is a line and holds no text."},
        {{{"op", "move"}, {"shape", "inner"}, {"x", 10}},
         "this slide has no top-level shape with name \"inner\"" + no_top},
        {{{"op", "move"}, {"shape", "noframe"}, {"x", 10}},
         "the shape has no position to start from; give x, y, width and height."},
        {{{"op", "delete"}, {"shape", "deep"}}, "this slide has no top-level shape with name \"deep\"" + no_top},
        {{{"op", "z_order"}, {"shape_id", 9}, {"to", "back"}}, "this slide has no top-level shape with id 9" + no_top},
        {{{"op", "rename"}, {"shape", "Inner"}, {"name", "x"}},
         "this slide has no top-level shape with name \"Inner\"" + no_top},
        {{{"op", "rotate"}, {"shape", "nosize"}, {"degrees", 30}},
         "\"nosize\" has no size Google reports, so it cannot be rotated here."},
        {{{"op", "rotate"}, {"shape", "noframe"}, {"degrees", 30}}, "\"noframe\" has no position."},
        {{{"op", "rotate"}, {"shape", "deep"}, {"degrees", 30}},
         "this slide has no top-level shape with name \"deep\"" + no_top},
        {{{"op", "align"}, {"shape", "Title"}, {"relative_to", "noframe"}, {"horizontal", "left"}},
         "the shape to align to has no position."},
        {{{"op", "align"}, {"shape", "noframe"}, {"horizontal", "left"}}, "\"noframe\" has no position."},
        {{{"op", "align"}, {"shape", "nosize"}, {"horizontal", "left"}},
         "\"nosize\" has no size Google reports, so it cannot be moved here."},
        {{{"op", "align"}, {"shape", "Title"}, {"horizontal", "left"}, {"margin", 1e300}},
         "x is outside the range a frame can hold: -27273042329600 to 27273042316900 EMU."},
        {{{"op", "set_cell"}, {"shape", "Title"}, {"row", 0}, {"column", 0}, {"text", "x"}},
         "\"Title\" is a shape, not a table."},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 3}, {"column", 0}, {"text", "x"}},
         "\"Sales\" has 3 rows and 3 columns; row 3, column 0 is outside it (counted from 0)."},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 1}, {"column", 7}, {"text", "x"}},
         "\"Sales\" has 3 rows and 3 columns; row 1, column 7 is outside it (counted from 0)."},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 1}, {"column", 1}, {"text", "x"}},
         "row 1, column 1 of \"Sales\" is covered by a merged cell; write to its top-left cell, row 0, column 0."},
        {{{"op", "set_cell"}, {"shape", "ntbl"}, {"row", 0}, {"column", 1}, {"text", "x"}},
         "row 0, column 1 of \"ntbl\" is covered by a merged cell; write to its top-left cell, row 0, column 0."},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 2}, {"column", 2}, {"text", "x"}},
         "row 2, column 2 of \"Sales\" is covered by a merged cell."},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        // Messages name a shape by its label, not by the selector used. The picture selected with
        // id 42 appears as "42" because that is its title, and "ln1" appears by its object id
        // because its title is empty.
        const Outcome outcome = run(page, c.op);
        EXPECT_EQ(message_of(outcome), c.message) << c.op.dump();
        EXPECT_TRUE(outcome.compiled.requests.empty()) << c.op.dump();
        EXPECT_EQ(page, sample_slide()) << c.op.dump();
    }
}

// The expected text is taken from the length parser itself, so this test checks that align hands
// the message on unchanged and does not pin its wording.
TEST(ShapeOps, align_margin_passes_on_the_length_message) {
    Page page = sample_slide();
    const Outcome outcome = run(page, {{"op", "align"}, {"shape", "Title"}, {"vertical", "top"}, {"margin", "ten"}});
    const auto expected = pptx::units::length(Json("ten"), kSlideWidth, "margin");
    ASSERT_FALSE(expected);
    EXPECT_EQ(message_of(outcome), expected.error());
}

// Worked numbers for the slide: a margin of 10 px is 95250 EMU, so left and top both become 95250.
// With a margin of 1 inch, 914400 EMU, right is 9144000 − 1828800 − 914400 = 6400800 and bottom is
// 5143500 − 914400 − 914400 = 3314700. An axis that the op does not mention keeps its old
// position.
TEST(ShapeOps, align_places_frames_against_the_slide_or_a_shape) {
    struct Placed {
        std::string id;
        Frame frame;
    };
    struct Case {
        Json op;
        // The expected frames in the order of the requests: request i must be the transform of
        // entry i. A shape that is already in place still gets its request, as "Title" does when
        // it is aligned to itself.
        std::vector<Placed> placed;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{{"op", "align"}, {"shape", "Title"}, {"horizontal", "left"}, {"vertical", "top"}, {"margin", 10}},
         {{"s_title", {95250, 95250, 1828800, 914400}}},
         "aligned \"Title\" left top"},
        // The margin counts only at the edges.
        {{{"op", "align"}, {"shape", "Title"}, {"horizontal", "center"}, {"vertical", "middle"}, {"margin", 10}},
         {{"s_title", {3657600, 2114550, 1828800, 914400}}},
         "aligned \"Title\" center middle"},
        {{{"op", "align"}, {"shape", "Title"}, {"horizontal", "right"}, {"vertical", "bottom"}, {"margin", "1in"}},
         {{"s_title", {6400800, 3314700, 1828800, 914400}}},
         "aligned \"Title\" right bottom"},
        // (1828800 − 300001) / 2 = 764399.5 is cut to 764399.
        {{{"op", "align"},
          {"shapes", Json::array({"pic", "Title"})},
          {"relative_to", "Title"},
          {"horizontal", "center"}},
         {{"pic", {1678799, 200000, 300001, 400001}}, {"s_title", {914400, 457200, 1828800, 914400}}},
         "aligned \"42\", \"Title\" center"},
        // A shape wider than the reference: (300001 − 1828800) / 2 is cut towards zero, to −764399.
        {{{"op", "align"}, {"shape", "Title"}, {"relative_to", "pic"}, {"horizontal", "center"}},
         {{"s_title", {-664399, 457200, 1828800, 914400}}},
         "aligned \"Title\" center"},
        {{{"op", "align"}, {"shape_id", 7}, {"relative_to", "Title"}, {"vertical", "bottom"}},
         {{"7", {2000000, 1171600, 400000, 200000}}},
         "aligned \"7\" bottom"},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        const Outcome outcome = run(page, c.op);
        ASSERT_TRUE(outcome.result) << c.op.dump() << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json(c.line));
        ASSERT_EQ(outcome.compiled.requests.size(), c.placed.size()) << c.op.dump();
        // The frame, the transform and the request are three forms of the same placement. Each is
        // checked, because later ops on the page start from the model while the presentation is
        // changed by the request.
        for (std::size_t i = 0; i < c.placed.size(); ++i) {
            const Element& element = top(page, c.placed[i].id);
            EXPECT_EQ(element.frame, c.placed[i].frame) << c.op.dump() << " " << c.placed[i].id;
            // The new transform draws the element's reported size into exactly that frame.
            EXPECT_EQ(element.affine.frame(element.size->width, element.size->height), c.placed[i].frame);
            EXPECT_FALSE(element.frame_from_layout);
            EXPECT_EQ(outcome.compiled.requests[i], gslides::compile::transform_request(element));
        }
    }
}

// Aligning has to move the transform without resetting its angle, and the model's frame is the
// upright box, not the outline of the turned shape.
TEST(ShapeOps, align_keeps_a_rotated_shape_at_its_angle) {
    Page page = sample_slide();
    // Refers into the page's own list, so after the run it shows the aligned element. That holds
    // because align does not add or remove elements.
    Element& turned = page.elements[4];
    // A quarter turn: the matrix sends a point (x, y) to (−y, x), then the placing call fits it to
    // the shape's frame. The rotation field is set by hand to match, since the model holds the
    // angle apart from the transform.
    turned.affine =
        Affine{.scale_x = 0, .shear_x = -1, .shear_y = 1, .scale_y = 0}.placing(*turned.frame, 400000, 200000);
    turned.rotation = 90;
    const Outcome outcome = run(page, {{"op", "align"}, {"shape", "7"}, {"horizontal", "left"}});
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_NEAR(turned.affine.rotation(), 90, 1e-9);
    // The centre moved to x = 0 + w / 2.
    EXPECT_NEAR(turned.affine.translate_x + (turned.affine.scale_x * 400000 + turned.affine.shear_x * 200000) / 2,
                200000, 1e-6);
    EXPECT_EQ(turned.frame, (Frame{0, 1000000, 400000, 200000}));
}

// "title" resolves to the first title placeholder, ph_ctr. It has no title of its own, so the
// answer shows its id twice, once as the label and once as the id. After the removal ph_body moves
// from position 3 to position 2.
TEST(ShapeOps, delete_removes_the_element_and_sends_its_id) {
    Page page = sample_slide();
    const Outcome outcome = run(page, {{"op", "delete"}, {"shape", "title"}});
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(*outcome.result, Json("deleted \"ph_ctr\" (shape ph_ctr)"));
    EXPECT_EQ(outcome.compiled.requests, std::vector<Json>{Json::parse(R"({"deleteObject":{"objectId":"ph_ctr"}})")});
    EXPECT_EQ(page.elements.size(), sample_slide().elements.size() - 1);
    EXPECT_EQ(page.elements[2].object_id, "ph_body");
}

// The element list runs from back to front, so "front" moves an element to the end and "back" to
// the start. Forward and backward swap it with one neighbour. At the end of the stack the order
// stays as it is, for instance "c" sent forward, but the request is still sent and the answer is
// the same.
TEST(ShapeOps, z_order_sends_the_operation_and_restacks_the_model) {
    struct Case {
        std::string shape;
        std::string to;
        std::string operation;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"a", "front", "BRING_TO_FRONT", {"b", "c", "a"}},   {"b", "front", "BRING_TO_FRONT", {"a", "c", "b"}},
        {"c", "back", "SEND_TO_BACK", {"c", "a", "b"}},      {"a", "back", "SEND_TO_BACK", {"a", "b", "c"}},
        {"a", "forward", "BRING_FORWARD", {"b", "a", "c"}},  {"c", "forward", "BRING_FORWARD", {"a", "b", "c"}},
        {"a", "backward", "SEND_BACKWARD", {"a", "b", "c"}}, {"c", "backward", "SEND_BACKWARD", {"a", "c", "b"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.object_id = "s";
        // Builds its own three-element page instead of using the sample slide, so the complete
        // order can be written out for each case.
        for (const char* id : {"a", "b", "c"}) page.elements.push_back(boxed(id, "", "shape", Frame{0, 0, 1, 1}));
        const Outcome outcome = run(page, {{"op", "z_order"}, {"shape", c.shape}, {"to", c.to}});
        ASSERT_TRUE(outcome.result) << c.shape << " " << c.to << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json("sent \"" + c.shape + "\" " + c.to));
        Json expected;
        expected["updatePageElementsZOrder"]["operation"] = c.operation;
        expected["updatePageElementsZOrder"]["pageElementObjectIds"] = Json::array({c.shape});
        ASSERT_EQ(outcome.compiled.requests.size(), 1u);
        EXPECT_EQ(outcome.compiled.requests[0].dump(), expected.dump()) << c.shape << " " << c.to;
        std::vector<std::string> order;
        for (const Element& element : page.elements) order.push_back(element.object_id);
        EXPECT_EQ(order, c.order) << c.shape << " " << c.to;
    }
}

// The request and the model change only in the members that the op gives: a rename with just a
// description keeps the title, and its answer has no "to" part. The answer uses the label from
// before the change, which for the shape without a title is its id, "7".
TEST(ShapeOps, rename_sets_alt_text_and_reports_the_old_label) {
    struct Case {
        Json op;
        std::string line;
        std::string request;
        std::string title;
        std::string description;
    };
    const std::vector<Case> cases = {
        {{{"op", "rename"}, {"shape", "Title"}, {"name", "Heading"}},
         "renamed \"Title\" to \"Heading\"",
         R"({"updatePageElementAltText":{"objectId":"s_title","title":"Heading"}})",
         "Heading",
         ""},
        {{{"op", "rename"}, {"shape", "Title"}, {"description", "Big words"}},
         "renamed \"Title\"",
         R"({"updatePageElementAltText":{"description":"Big words","objectId":"s_title"}})",
         "Title",
         "Big words"},
        {{{"op", "rename"}, {"shape_id", 7}, {"name", "Badge"}, {"description", "Corner mark"}},
         "renamed \"7\" to \"Badge\"",
         R"({"updatePageElementAltText":{"description":"Corner mark","objectId":"7","title":"Badge"}})",
         "Badge",
         "Corner mark"},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        const Outcome outcome = run(page, c.op);
        ASSERT_TRUE(outcome.result) << c.op.dump() << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json(c.line));
        ASSERT_EQ(outcome.compiled.requests.size(), 1u);
        EXPECT_EQ(outcome.compiled.requests[0].dump(), c.request);
        // Cases that select by shape_id mean the element at position 4, and those that select by
        // name mean the first one. The position is used because the title, and with it the label,
        // may just have changed.
        const Element& renamed = page.elements[c.op.contains("shape_id") ? 4 : 0];
        EXPECT_EQ(renamed.title, c.title);
        EXPECT_EQ(renamed.description, c.description);
    }
    // The new name finds the shape afterwards; the old one no longer does.
    Page page = sample_slide();
    ASSERT_TRUE(run(page, {{"op", "rename"}, {"shape", "Title"}, {"name", "Heading"}}).result);
    // 99 is beyond the end of the list, so a failed lookup shows up as a wrong index. "Title" no
    // longer matches a title exactly and falls through to the placeholder words, which find ph_ctr
    // at position 2.
    EXPECT_EQ(gslides::compile::locate(page.elements, named("Heading")).value_or(99), 0u);
    EXPECT_EQ(gslides::compile::locate(page.elements, named("Title")).value_or(99), 2u);
}

// The angle given is the new angle, not an addition: two turns to 30 end at 30, not at 60. Whole
// turns are dropped and the sign is kept, so −725 becomes −5 and 360 becomes 0.
TEST(ShapeOps, rotate_sets_the_angle_absolutely_about_the_centre) {
    struct Case {
        std::string shape;
        // Applied one after another to the same page, each adding one request to the same edit.
        std::vector<double> turns;
        std::string line;
        double angle;  // the last turn within one turn, as the model and the line have it
    };
    const std::vector<Case> cases = {
        {"Title", {45}, "rotated \"Title\" to 45°", 45},
        {"Title", {12.5}, "rotated \"Title\" to 12.5°", 12.5},
        {"Title", {30, 30}, "rotated \"Title\" to 30°", 30},
        {"pic", {-90}, "rotated \"42\" to -90°", -90},
        {"7", {0.1}, "rotated \"7\" to 0.1°", 0.1},
        // Whole turns go before the angle is turned into radians: 1e308 degrees
        // in radians is infinite, and Google would get null for its cosine.
        {"Title", {1e308}, "rotated \"Title\" to 296°", 296},
        {"Title", {-725}, "rotated \"Title\" to -5°", -5},
        {"Title", {360}, "rotated \"Title\" to 0°", 0},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        CompiledEdit compiled;
        // Starts with a dummy value that the loop replaces, since each case has at least one turn.
        // It is declared outside the loop so that the last answer can be checked afterwards.
        Outcome outcome{Json(), {}};
        for (double degrees : c.turns) {
            // The edit is moved into the run and taken back from the outcome two lines further on.
            // Without that second move the next turn would start from a moved-from edit and the
            // requests would not add up.
            outcome = run(page, {{"op", "rotate"}, {"shape", c.shape}, {"degrees", degrees}}, std::move(compiled));
            ASSERT_TRUE(outcome.result) << c.shape << ": " << outcome.result.error();
            compiled = std::move(outcome.compiled);
        }
        EXPECT_EQ(*outcome.result, Json(c.line));
        ASSERT_EQ(compiled.requests.size(), c.turns.size());
        // Finds the element by its label, because the cases name shapes in different ways: "Title"
        // by title, "7" by id. "pic" is an id whose label is the title "42", so it needs
        // translating.
        const Element& turned = *std::find_if(page.elements.begin(), page.elements.end(), [&](const Element& e) {
            return gslides::compile::label(e) == (c.shape == "pic" ? "42" : c.shape);
        });
        // Kept in a variable because the next line takes a reference into it. A reference into a
        // temporary page would dangle once that statement ended.
        const Page original = sample_slide();
        const Element& before = top(original, turned.object_id);
        const double angle = c.angle;
        EXPECT_EQ(turned.rotation, angle);
        // The transform reads its angle between -180 and 180.
        EXPECT_NEAR(std::remainder(turned.affine.rotation() - angle, 360.0), 0.0, 1e-9);
        EXPECT_EQ(turned.frame, before.frame);
        // Turned about its centre: the upright box and the drawn size stay.
        EXPECT_EQ(turned.affine.frame(turned.size->width, turned.size->height), *before.frame);
        // Frame width over reported width is the scale at which the shape is drawn, and turning
        // must preserve it. For the picture it is 300001 / 600002 = 0.5, so at −90 degrees scale_x
        // is about 0 and shear_y is −0.5.
        const double radians = angle * std::numbers::pi / 180;
        EXPECT_NEAR(turned.affine.scale_x, std::cos(radians) * before.frame->width / before.size->width, 1e-12);
        EXPECT_NEAR(turned.affine.shear_y, std::sin(radians) * before.frame->width / before.size->width, 1e-12);
        EXPECT_EQ(compiled.requests.back(), gslides::compile::transform_request(turned));
    }
}

// The four cases pair old text with new. A delete is sent only when the cell held text and an
// insert only when the new text is not empty. "old" to "new" sends both, an empty cell set to ""
// sends nothing, and "Head" set to "" sends just the delete. The answer is the same either way.
TEST(ShapeOps, set_cell_clears_and_writes_one_cell) {
    struct Case {
        Json op;
        std::string line;
        std::vector<std::string> requests;
        std::string cell_text;
    };
    // Takes row first, as the op does, but writes columnIndex first, because the requests are
    // compared as text and their members come in alphabetical order.
    const auto at = [](int row, int column) {
        return R"("cellLocation":{"columnIndex":)" + std::to_string(column) + R"(,"rowIndex":)" + std::to_string(row) +
               "}";
    };
    const std::vector<Case> cases = {
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 2}, {"column", 0}, {"text", "new"}},
         "set row 2, column 0 of \"Sales\"",
         {R"({"deleteText":{)" + at(2, 0) + R"(,"objectId":"tbl","textRange":{"type":"ALL"}}})",
          R"({"insertText":{)" + at(2, 0) + R"(,"insertionIndex":0,"objectId":"tbl","text":"new"}})"},
         "new"},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 2}, {"column", 1}, {"text", ""}},
         "set row 2, column 1 of \"Sales\"",
         {},
         ""},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 1}, {"column", 2}, {"text", "Zoë 👍"}},
         "set row 1, column 2 of \"Sales\"",
         {R"({"insertText":{)" + at(1, 2) + R"(,"insertionIndex":0,"objectId":"tbl","text":"Zoë 👍"}})"},
         "Zoë 👍"},
        {{{"op", "set_cell"}, {"shape", "Sales"}, {"row", 0}, {"column", 0}, {"text", ""}},
         "set row 0, column 0 of \"Sales\"",
         {R"({"deleteText":{)" + at(0, 0) + R"(,"objectId":"tbl","textRange":{"type":"ALL"}}})"},
         ""},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        const Outcome outcome = run(page, c.op);
        ASSERT_TRUE(outcome.result) << c.op.dump() << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json(c.line));
        std::vector<std::string> requests;
        for (const Json& request : outcome.compiled.requests) requests.push_back(request.dump());
        EXPECT_EQ(requests, c.requests) << c.op.dump();
        const auto row = c.op["row"].get<std::size_t>();
        const auto column = c.op["column"].get<std::size_t>();
        // The whole table is compared, so a write that touched another cell, a span or a covered
        // mark would fail too.
        gslides::model::Table expected = merged_table();
        expected.cells[row][column].text = c.cell_text;
        EXPECT_EQ(top(page, "tbl").table, expected) << c.op.dump();
    }
}

// Both tables have the same contents, so the checks have to tell them apart: the request must
// carry the nested table's id, and the top-level table must be unchanged. The cell held "Q3",
// which puts the delete first and the insert second.
TEST(ShapeOps, set_cell_reaches_a_table_inside_a_group) {
    Page page = sample_slide();
    const Outcome outcome =
        run(page, {{"op", "set_cell"}, {"shape", "ntbl"}, {"row", 0}, {"column", 2}, {"text", "Q4"}});
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(*outcome.result, Json("set row 0, column 2 of \"ntbl\""));
    ASSERT_EQ(outcome.compiled.requests.size(), 2u);
    EXPECT_EQ(outcome.compiled.requests[1]["insertText"]["objectId"], "ntbl");
    EXPECT_EQ(page.elements[5].children[1].children[1].table->cells[0][2].text, "Q4");
    EXPECT_EQ(top(page, "tbl").table, merged_table());
}

// Notes follow the same rule as cells: delete only if there was text, insert only if there is new
// text. The model keeps the text exactly as given, while has_notes tells whether it contains
// anything other than white space.
TEST(ShapeOps, set_notes_rewrites_the_notes_shape) {
    struct Case {
        std::string old_notes;
        std::string text;
        std::vector<std::string> requests;
        bool has_notes;
    };
    const std::string clear = R"({"deleteText":{"objectId":"notes1","textRange":{"type":"ALL"}}})";
    const auto insert = [](const std::string& text) {
        // The text goes through the JSON writer so that its quotes, newlines and tabs are escaped
        // the way they are in the dumped request.
        return R"({"insertText":{"insertionIndex":0,"objectId":"notes1","text":)" + Json(text).dump() + "}}";
    };
    const std::vector<Case> cases = {
        {"old notes", "Say hello", {clear, insert("Say hello")}, true},
        {"", "First words", {insert("First words")}, true},
        {"old notes", "", {clear}, false},
        {"", "", {}, false},
        {"", " \n\t ", {insert(" \n\t ")}, false},  // only white space: no notes to speak of
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        // Only the text is replaced; has_notes keeps the value true from the sample slide. The
        // cases that expect false therefore show that the op works the flag out again, even when
        // it sends no request.
        page.notes = c.old_notes;
        const Outcome outcome = run(page, {{"op", "set_notes"}, {"text", c.text}});
        ASSERT_TRUE(outcome.result) << c.text << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json("set the speaker notes"));
        std::vector<std::string> requests;
        for (const Json& request : outcome.compiled.requests) requests.push_back(request.dump());
        EXPECT_EQ(requests, c.requests) << c.old_notes << " -> " << c.text;
        EXPECT_EQ(page.notes, c.text);
        EXPECT_EQ(page.has_notes, c.has_notes) << c.text;
    }
}

// Without the id of the notes shape there is nothing a request could address, so the op is refused
// and the old notes stay in the model.
TEST(ShapeOps, set_notes_needs_a_known_notes_shape) {
    Page page = sample_slide();
    page.notes_object_id.reset();  // as on a slide added or copied in the same edit
    const Outcome outcome = run(page, {{"op", "set_notes"}, {"text", "Hello"}});
    EXPECT_EQ(message_of(outcome), "this slide has no speaker notes shape.");
    EXPECT_TRUE(outcome.compiled.requests.empty());
    EXPECT_EQ(page.notes, "old notes");
}

// The cases below go through the text writer and the placement and fill
// builders, and check what this code adds around them.

TEST(ShapeOps, set_text_writes_a_shape_inside_a_group_by_id_or_title) {
    for (const char* shape : {"inner", "Inner"}) {
        Page page = sample_slide();
        const Outcome outcome = run(page, {{"op", "set_text"}, {"shape", shape}, {"text", "one\ntwo"}});
        ASSERT_TRUE(outcome.result) << shape << ": " << outcome.result.error();
        EXPECT_EQ(*outcome.result, Json("set the text of \"Inner\" (2 paragraphs)"));
        const Element& inner = page.elements[5].children[0];
        ASSERT_EQ(inner.paragraphs.size(), 2u);
        EXPECT_EQ(inner.paragraphs[0].text, "one");
        EXPECT_EQ(inner.paragraphs[1].text, "two");
        EXPECT_FALSE(outcome.compiled.requests.empty());
        for (const Json& request : outcome.compiled.requests) {
            // A request is an object whose member is named after the operation, so its first value
            // is the body. Each body must address the child and not the group around it.
            EXPECT_EQ(request.begin().value().value("objectId", std::string()), "inner") << request.dump();
        }
    }
}

// New text in an empty placeholder takes the deck's style for its kind; text
// that replaces a placeholder's own, or goes in a plain shape, does not.
TEST(ShapeOps, set_text_styles_only_empty_placeholders_in_the_house_style) {
    gslides::brand::Brand brand;
    brand.title.font = "Title Face";
    brand.body.font = "Body Face";
    struct Case {
        std::string shape;
        std::string face;  // "" for none
    };
    const std::vector<Case> cases = {
        {"ph_title2", "Title Face"},  // empty TITLE placeholder
        {"ph_sub", "Body Face"},      // empty SUBTITLE placeholder
        {"ph_ctr", ""},               // a placeholder that already holds text
        {"Title", ""},                // a plain shape
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        const Outcome outcome = run(page, {{"op", "set_text"}, {"shape", c.shape}, {"text", "Words"}}, {}, brand);
        ASSERT_TRUE(outcome.result) << c.shape << ": " << outcome.result.error();
        const std::string written = Json(outcome.compiled.requests).dump();
        for (const char* face : {"Title Face", "Body Face"}) {
            // Both faces are looked for in every case, so a title style in a body placeholder
            // fails as well. An empty expected face equals neither name, which means that neither
            // may appear.
            EXPECT_EQ(written.find(face) != std::string::npos, c.face == face) << c.shape << " " << face;
        }
    }
}

// Sides that an op leaves out keep their values: a width of 100 px makes the picture 952500 wide
// and leaves its height at 400001. A percentage is taken of the slide, so a height of 50% is
// 5143500 / 2 = 2571750, or 270 px. The answer rounds to tenths of a pixel: 100000 / 9525 is shown
// as 10.5.
TEST(ShapeOps, move_places_the_shape_and_notes_resized_pictures_once) {
    struct Case {
        // Run in order on one page and one edit. The second case changes the picture's size twice,
        // which must still leave a single entry in the list of resized pictures.
        std::vector<Json> moves;
        std::string shape;
        Frame frame;
        std::string line;
        // True only for a picture whose size changed. Moving the picture without a new size does
        // not count, and neither does widening "Title", which is a plain shape.
        bool resized;
    };
    const std::vector<Case> cases = {
        {{{{"op", "move"}, {"shape", "pic"}, {"width", 100}}},
         "pic",
         {100000, 200000, 952500, 400001},
         "moved \"42\" to x 10.5 y 21.0 w 100.0 h 42.0 px",
         true},
        {{{{"op", "resize"}, {"shape", "pic"}, {"height", "50%"}}, {{"op", "move"}, {"shape", "pic"}, {"width", 20}}},
         "pic",
         {100000, 200000, 190500, 2571750},
         "moved \"42\" to x 10.5 y 21.0 w 20.0 h 270.0 px",
         true},
        {{{{"op", "move"}, {"shape", "pic"}, {"x", 0}, {"y", 0}}},
         "pic",
         {0, 0, 300001, 400001},
         "moved \"42\" to x 0.0 y 0.0 w 31.5 h 42.0 px",
         false},
        {{{{"op", "move"}, {"shape", "Title"}, {"width", "2in"}}},
         "s_title",
         {914400, 457200, 1828800, 914400},
         "moved \"Title\" to x 96.0 y 48.0 w 192.0 h 96.0 px",
         false},
        {{{{"op", "move"}, {"shape", "Title"}, {"width", 300}}},
         "s_title",
         {914400, 457200, 2857500, 914400},
         "moved \"Title\" to x 96.0 y 48.0 w 300.0 h 96.0 px",
         false},
    };
    for (const Case& c : cases) {
        Page page = sample_slide();
        CompiledEdit compiled;
        Outcome outcome{Json(), {}};
        for (const Json& move : c.moves) {
            outcome = run(page, move, std::move(compiled));
            ASSERT_TRUE(outcome.result) << move.dump() << ": " << outcome.result.error();
            compiled = std::move(outcome.compiled);
        }
        EXPECT_EQ(*outcome.result, Json(c.line));
        const Element& moved = top(page, c.shape);
        EXPECT_EQ(moved.frame, c.frame) << c.line;
        ASSERT_EQ(compiled.requests.size(), c.moves.size());
        EXPECT_EQ(compiled.requests.back(), gslides::compile::transform_request(moved));
        using Resized = std::vector<std::pair<std::string, std::string>>;
        // Each entry pairs the page's id with the element's id, and both are written out here
        // because the picture is the only element these cases expect in the list.
        const Resized resized = c.resized ? Resized{{"slide1", "pic"}} : Resized{};
        EXPECT_EQ(compiled.resized_pictures, resized) << c.line;
    }
}

// The expected requests come from the same builder, called directly on the shape, so the test
// covers the path from the op to the builder. The size and object id are checked separately, so
// that two empty lists could not pass as equal.
TEST(ShapeOps, set_fill_sends_the_fill_requests_of_the_shape) {
    Page page = sample_slide();
    const Outcome outcome = run(page, {{"op", "set_fill"}, {"shape", "Title"}, {"fill", "#fff"}});
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(*outcome.result, Json("styled \"Title\""));
    // A named variable, because the builder takes the fill by address.
    const Json fill = "#fff";
    const auto expected = gslides::compile::fill_requests(top(page, "s_title"), &fill, nullptr);
    ASSERT_TRUE(expected);
    EXPECT_EQ(outcome.compiled.requests, *expected);
    ASSERT_EQ(outcome.compiled.requests.size(), 1u);
    EXPECT_EQ(outcome.compiled.requests[0]["updateShapeProperties"]["objectId"], "s_title");

    // A picture is refused, and a second page is used so that the first op has no influence on the
    // outcome.
    Page other = sample_slide();
    const Outcome refused = run(other, {{"op", "set_fill"}, {"shape_id", 42}, {"fill", "#fff"}});
    EXPECT_EQ(message_of(refused),
              "\"42\" is a picture; only shapes, text boxes and lines have a fill in Google Slides.");
    EXPECT_TRUE(refused.compiled.requests.empty());
}

}  // namespace

namespace {

// The operations that add an element go to their own builders; a refused op
// answers exactly what its builder answers.
TEST(ShapeOps, ops_that_add_an_element_reach_their_builders) {
    using gslides::compile::Slide;
    const gslides::brand::Brand brand;
    // Each op parses but is refused by its builder, so the error text can serve as the sign of
    // which builder was reached.
    const std::vector<Json> ops = {
        {{"op", "add_text_box"}, {"x", "a lot"}},
        {{"op", "add_shape"}, {"geometry", "blob"}},
        {{"op", "add_picture"}, {"path", "/nonexistent/picture.png"}},
        {{"op", "insert_chart"}, {"chart_data", Json::object()}, {"replace", "nowhere"}},
    };
    for (const Json& op_json : ops) {
        const auto op = slide_ops::ShapeOp::parse(op_json);
        ASSERT_TRUE(op) << op_json.dump() << ": " << op.error();
        Page through_dispatch = sample_slide();
        CompiledEdit dispatched;
        const auto result =
            gslides::compile::compile_op(through_dispatch, kSlideWidth, kSlideHeight, brand, *op, dispatched);
        // The direct call gets a page and an edit of its own, so neither run can affect the other
        // and the two pages can be compared at the end.
        Page direct = sample_slide();
        CompiledEdit built;
        const Slide slide{.page = direct, .width = kSlideWidth, .height = kSlideHeight, .brand = brand};
        const auto expected = std::visit(
            [&](const auto& kind) -> core::Result<Json> {
                using Kind = std::decay_t<decltype(kind)>;
                // The choice has to be made at compile time, because each builder takes its own op
                // type and an ordinary if would have to compile every call for every kind. The
                // last branch fails with a message of its own, so an op of another kind would show
                // up as a mismatch.
                if constexpr (std::is_same_v<Kind, slide_ops::AddTextBox>) {
                    return gslides::compile::add_text_box(slide, kind, built);
                } else if constexpr (std::is_same_v<Kind, slide_ops::AddShape>) {
                    return gslides::compile::add_shape(slide, kind, built);
                } else if constexpr (std::is_same_v<Kind, slide_ops::AddPicture>) {
                    return gslides::compile::add_picture(slide, kind, built);
                } else if constexpr (std::is_same_v<Kind, slide_ops::InsertChart>) {
                    return gslides::compile::insert_chart(slide, kind, built);
                } else {
                    return core::fail("not an op that adds an element");
                }
            },
            op->kind);
        // Both calls must have failed before their messages are read and compared.
        ASSERT_FALSE(expected) << op_json.dump();
        ASSERT_FALSE(result) << op_json.dump();
        EXPECT_EQ(result.error(), expected.error()) << op_json.dump();
        EXPECT_EQ(through_dispatch, direct) << op_json.dump();
    }
}

}  // namespace
