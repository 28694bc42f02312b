/*
 * Pins how JSON edits become typed slide and shape operations, and the exact text of the messages
 * that refuse them. The table tests feed JSON texts to SlideEdit::parse and ShapeOp::parse through
 * check_messages, which compares whole messages, so rewording one in the parser fails here. The
 * field tests parse through edit_of or op_of, which report an unexpected refusal, and then use as
 * to copy the expected alternative out of the variant. The remaining tests call Selector,
 * text_args and has_text directly. The tests share nothing but constant strings, so they can run
 * in any order.
 */
#include "slide_ops/language.h"

#include "support/json_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using core::Json;
using hubtest::json_text;
using slide_ops::Selector;
using slide_ops::ShapeOp;
using slide_ops::SlideEdit;
using testing::ElementsAre;

// This list is part of the unknown-op messages for slide edits and for shape ops, so a change to
// it touches rows in several tests. The parser also accepts resize, which is absent here because
// it is read as move.
const std::string shape_ops =
    "set_text, move, align, add_text_box, add_shape, add_picture, insert_chart, delete, z_order, rename, set_fill, "
    "rotate, set_cell, set_notes";
const std::string needs_slide =
    "an edit needs slide or slide_id with ops, or op (add_slide, duplicate_slide, delete_slide, move_slide).";
const std::string shape_required =
    "shape is required: the shape_id (number) or name (string) from inspect_presentation.";
const std::string positive_id = "shape id must be a positive integer.";

struct MessageCase {
    const char* input;
    std::string message;  // empty: the input parses
};

// The parser is passed in as a callable, so SlideEdit::parse and ShapeOp::parse share one loop.
// Failures are recorded without leaving the loop, so one run shows every row that went wrong, each
// labelled with its input.
template <typename Parse>
void check_messages(const std::vector<MessageCase>& cases, Parse parse) {
    for (const MessageCase& c : cases) {
        const auto parsed = parse(json_text(c.input));
        if (c.message.empty()) {
            EXPECT_TRUE(parsed.ok()) << c.input << ": " << parsed.error();
        } else if (parsed.ok()) {
            ADD_FAILURE() << c.input << " parsed; expected: " << c.message;
        } else {
            EXPECT_EQ(parsed.error(), c.message) << c.input;
        }
    }
}

// An ASSERT macro cannot be used in a function that returns a value, so a refusal is recorded with
// EXPECT and a default SlideEdit is returned. The calling test then goes on and may report further
// mismatches that follow from the first; the refusal message is the one to read.
SlideEdit edit_of(const char* text) {
    auto edit = SlideEdit::parse(json_text(text));
    EXPECT_TRUE(edit.ok()) << text << ": " << edit.error();
    return edit.ok() ? std::move(edit).value() : SlideEdit{};
}

// Works as edit_of does, but for one op. A ShapeOp is built from one of its kinds, and an empty
// SetNotes serves as the fallback after a refusal, so a later as for another kind fails too.
ShapeOp op_of(const char* text) {
    auto op = ShapeOp::parse(json_text(text));
    EXPECT_TRUE(op.ok()) << text << ": " << op.error();
    return op.ok() ? std::move(op).value() : ShapeOp{slide_ops::SetNotes{}};
}

// A copy, so that it may be taken from a temporary edit or op.
template <typename Kind, typename Variant>
Kind as(const Variant& kind) {
    // get_if gives null for another alternative, where std::get would throw. The mismatch is
    // recorded with the index that was found, and a default Kind is returned, so Kind must be
    // default constructible.
    const Kind* found = std::get_if<Kind>(&kind);
    EXPECT_NE(found, nullptr) << "the variant holds alternative " << kind.index();
    return found != nullptr ? *found : Kind{};
}

// Without a string "op", the edit needs a usable slide or slide_id: slide as the text "2", as -1
// or as 1.5 does not count, nor does a null slide_id, while slide_id 0 does. An "op" of 5 is
// treated as if it were absent, so the edit falls back to its slide number. An empty "op" is still
// a string and is refused as unknown.
TEST(SlideEditParse, refuses_each_malformed_edit_with_the_first_failed_check) {
    // Null is not the same as absent: a missing ops parses, but "ops": null is refused.
    // delete_slide refuses the key whatever it holds, while move_slide ignores it, even as 5.
    // Parsing does not ask whether a slide exists or a target was named, so a bare delete_slide or
    // duplicate_slide passes, and so does position 0.
    check_messages(
        {
            {R"({"slide": 2, "ops": []})", ""},
            {R"({"slide": 2})", ""},
            {R"({"slide_id": "256", "ops": []})", ""},
            {R"({"slide_id": 0})", ""},
            {R"({"slide": "2", "ops": []})", needs_slide},
            {R"({"slide": -1, "ops": []})", needs_slide},
            {R"({"slide": 1.5, "ops": []})", needs_slide},
            {R"({"slide_id": null, "ops": []})", needs_slide},
            {R"({"ops": []})", needs_slide},
            {R"([{"slide": 1}])", needs_slide},
            {R"("slide 1")", needs_slide},
            {R"({"op": 5, "slide": 1})", ""},
            {R"({"op": "delete_slide", "slide": 3, "ops": []})", "delete_slide takes no ops."},
            {R"({"op": "delete_slide", "slide": 3, "ops": null})", "delete_slide takes no ops."},
            {R"({"op": "delete_slide", "slide": 3})", ""},
            {R"({"op": "delete_slide"})", ""},
            {R"({"op": "move_slide", "slide": 3})", "move_slide needs position: the slide number it should become."},
            {R"({"op": "move_slide", "slide": 3, "position": -1})",
             "move_slide needs position: the slide number it should become."},
            {R"({"op": "move_slide", "slide": 3, "position": "2"})",
             "move_slide needs position: the slide number it should become."},
            {R"({"op": "move_slide", "slide": 3, "position": 1, "ops": 5})", ""},
            {R"({"op": "move_slide", "slide": 3, "position": 0})", ""},
            {R"({"op": "set_text", "slide": 1})",
             "unknown slide op \"set_text\"; use add_slide, duplicate_slide, delete_slide, move_slide, or give "
             "slide/slide_id with ops (" +
                 shape_ops + ")."},
            {R"({"op": "", "slide": 1})",
             "unknown slide op \"\"; use add_slide, duplicate_slide, delete_slide, move_slide, or give slide/slide_id "
             "with ops (" +
                 shape_ops + ")."},
            {R"({"slide": 1, "ops": {}})", "ops must be an array of {op, ...} objects."},
            {R"({"slide": 1, "ops": null})", "ops must be an array of {op, ...} objects."},
            {R"({"op": "add_slide", "ops": "set_text"})", "ops must be an array of {op, ...} objects."},
            {R"({"op": "duplicate_slide", "slide": 1, "ops": 1})", "ops must be an array of {op, ...} objects."},
            {R"({"op": "add_slide"})", ""},
            {R"({"op": "duplicate_slide"})", ""},
        },
        SlideEdit::parse);
}

// The place is counted from 1, and the word in brackets is the op as it was sent, so a refused
// resize is reported as resize and not as move. In the first row, move and delete parse and the
// third op has a shape but no degrees, which gives "op 3 (rotate): rotate needs degrees.". The
// brackets stay empty when the op is missing, is not a string, or the entry is not an object.
TEST(SlideEditParse, names_the_failing_op_by_its_place_and_its_op_text) {
    check_messages(
        {
            {R"({"slide": 1, "ops": [{"op": "move", "shape": 1}, {"op": "delete", "shape": 2},
                                     {"op": "rotate", "shape": 3}]})",
             "op 3 (rotate): rotate needs degrees."},
            {R"({"slide": 1, "ops": [{"shape": 1}]})", "op 1 (): each op needs \"op\"."},
            {R"({"slide": 1, "ops": [{"op": 5}]})", "op 1 (): each op needs \"op\"."},
            {R"({"slide": 1, "ops": [7]})", "op 1 (): each op needs \"op\"."},
            {R"({"slide": 1, "ops": [{"op": "resize"}]})", "op 1 (resize): " + shape_required},
            {R"({"slide": 1, "ops": [{"op": "add_slide"}]})",
             "op 1 (add_slide): unknown op \"add_slide\"; slide ops are " + shape_ops + "."},
            {R"({"op": "add_slide", "ops": [{"op": "add_text_box"}, {"op": "z_order", "shape": 1}]})",
             "op 2 (z_order): z_order needs to: front, back, forward or backward."},
            {R"({"op": "duplicate_slide", "slide": 1, "ops": [{"op": "set_notes"}]})",
             "op 1 (set_notes): set_notes needs text (a string; \\n starts a paragraph)."},
        },
        SlideEdit::parse);
}

// Where a row breaks two rules, its message fixes which check comes first. An align with no shape
// and horizontal "bogus" is refused for the shape, but a z_order with no shape and to "top" is
// refused for the word. When both align words are wrong, horizontal is reported. Swapping checks
// in the parser therefore fails here even though the same inputs are still refused.
TEST(ShapeOpParse, answers_every_op_message_in_the_order_of_its_checks) {
    // Some rows pass on the presence of a key alone: set_text without text is accepted with
    // "vertical_align": null or "align": 3, and set_fill with "line": null. Others read a wrong
    // type as absent, such as horizontal 5 or name 5. An empty paragraphs list refuses set_text
    // even beside a good text, and an empty shapes list parses as an align with no targets. In the
    // expected messages, \\n is a backslash and the letter n, not a line break.
    check_messages(
        {
            {R"({"shape": 1})", "each op needs \"op\"."},
            {R"({"op": "Move", "shape": 1})", "unknown op \"Move\"; slide ops are " + shape_ops + "."},

            {R"({"op": "set_text", "shape": 1})",
             "set_text needs text (a string; \\n starts a paragraph) or paragraphs."},
            {R"({"op": "set_text", "shape": 1, "paragraphs": []})",
             "set_text needs text (a string; \\n starts a paragraph) or paragraphs."},
            {R"({"op": "set_text", "shape": 1, "paragraphs": [], "text": "a"})",
             "set_text needs text (a string; \\n starts a paragraph) or paragraphs."},
            {R"({"op": "set_text", "shape": 1, "text": []})",
             "set_text needs text (a string; \\n starts a paragraph) or paragraphs."},
            {R"({"op": "set_text", "shape": 1, "text": 5})",
             "set_text needs text (a string; \\n starts a paragraph) or paragraphs."},
            {R"({"op": "set_text", "text": "a"})", shape_required},
            {R"({"op": "set_text", "shape": 1, "text": ""})", ""},
            {R"({"op": "set_text", "shape": 1, "text": ["a"]})", ""},
            {R"({"op": "set_text", "shape": 1, "paragraphs": ["a"]})", ""},
            {R"({"op": "set_text", "shape": 1, "autofit": "shrink"})", ""},
            {R"({"op": "set_text", "shape": 1, "vertical_align": null})", ""},
            {R"({"op": "set_text", "shape": 1, "align": 3})", ""},

            {R"({"op": "move"})", shape_required},
            {R"({"op": "move", "shape": 7.5})", positive_id},
            {R"({"op": "move", "shape": -1})", positive_id},
            {R"({"op": "move", "shape": true})", shape_required},
            {R"({"op": "move", "shape": null, "shape_id": 3})", shape_required},
            {R"({"op": "move", "shape_id": 3})", ""},
            {R"({"op": "resize", "shape": "Title 1", "width": "50%"})", ""},

            {R"({"op": "align", "horizontal": "bogus"})", shape_required},
            {R"({"op": "align", "shapes": [1, true], "horizontal": "left"})", shape_required},
            {R"({"op": "align", "shapes": [1, 2.5], "horizontal": "left"})", positive_id},
            {R"({"op": "align", "shapes": "1", "horizontal": "left"})", shape_required},
            {R"({"op": "align", "shape": 1, "relative_to": null, "horizontal": "left"})", shape_required},
            {R"({"op": "align", "shape": 1, "relative_to": -2, "horizontal": "left"})", positive_id},
            {R"({"op": "align", "shape": 1, "horizontal": "middle", "vertical": "center"})",
             "horizontal \"middle\" must be left, center or right."},
            {R"({"op": "align", "shape": 1, "horizontal": "left", "vertical": "center"})",
             "vertical \"center\" must be top, middle or bottom."},
            {R"({"op": "align", "shape": 1})",
             "align needs horizontal (left, center, right) and/or vertical (top, middle, bottom)."},
            {R"({"op": "align", "shape": 1, "horizontal": 5, "vertical": null})",
             "align needs horizontal (left, center, right) and/or vertical (top, middle, bottom)."},
            {R"({"op": "align", "shapes": [], "vertical": "top"})", ""},

            {R"({"op": "add_text_box"})", ""},
            {R"({"op": "add_shape"})", ""},

            {R"({"op": "add_picture"})", "add_picture needs path: an absolute path to a png, jpg or gif."},
            {R"({"op": "add_picture", "path": 5})", "add_picture needs path: an absolute path to a png, jpg or gif."},
            {R"({"op": "add_picture", "path": "pictures/a.png"})", "path must be absolute."},
            {R"({"op": "add_picture", "path": ""})", "path must be absolute."},
            {R"({"op": "add_picture", "path": "/home/a/pictures/a.png"})", ""},

            {R"({"op": "insert_chart"})",
             "insert_chart needs chart_data (a chartData object), chart_data_path, or from_chart_ref."},
            {R"({"op": "insert_chart", "chart_data": "{}"})",
             "insert_chart needs chart_data (a chartData object), chart_data_path, or from_chart_ref."},
            {R"({"op": "insert_chart", "chart_data": {}, "replace": null})", shape_required},
            {R"({"op": "insert_chart", "chart_data": {}, "replace": 2.5})", positive_id},
            {R"({"op": "insert_chart", "chart_data": {}, "replace": "Content Placeholder 2"})", ""},

            {R"({"op": "delete"})", shape_required},

            {R"({"op": "z_order", "to": "top"})", "to \"top\" must be front, back, forward or backward."},
            {R"({"op": "z_order", "shape": 1})", "z_order needs to: front, back, forward or backward."},
            {R"({"op": "z_order", "shape": 1, "to": "Front"})",
             "to \"Front\" must be front, back, forward or backward."},
            {R"({"op": "z_order", "to": "front"})", shape_required},

            {R"({"op": "rename", "shape": 1})", "rename needs name and/or description (alt text)."},
            {R"({"op": "rename", "shape": 1, "name": 5})", "rename needs name and/or description (alt text)."},
            {R"({"op": "rename", "name": "Logo"})", shape_required},
            {R"({"op": "rename", "shape": 1, "description": ""})", ""},

            {R"({"op": "set_fill", "shape": 1})", "set_fill needs fill and/or line."},
            {R"({"op": "set_fill", "fill": null})", shape_required},
            {R"({"op": "set_fill", "shape": 1, "line": null})", ""},

            {R"({"op": "rotate", "degrees": 90})", shape_required},
            {R"({"op": "rotate", "shape": 1, "degrees": "90"})", "rotate needs degrees."},
            {R"({"op": "rotate", "shape": 1, "degrees": -22.5})", ""},

            {R"({"op": "set_cell", "shape": 1, "row": 0, "column": 0})", "set_cell needs text (a string)."},
            {R"({"op": "set_cell", "text": "a", "row": 0, "column": 0})", shape_required},
            {R"({"op": "set_cell", "text": "a", "shape": 1, "column": 0})",
             "set_cell needs row: a whole number, counted from 0 as inspect_presentation lists the cells (r0, [0])."},
            {R"({"op": "set_cell", "text": "a", "shape": 1, "row": -1, "column": 0})",
             "set_cell needs row: a whole number, counted from 0 as inspect_presentation lists the cells (r0, [0])."},
            {R"({"op": "set_cell", "text": "a", "shape": 1, "row": 0})",
             "set_cell needs column: a whole number, counted from 0 as inspect_presentation lists the cells (r0, "
             "[0])."},
            {R"({"op": "set_cell", "text": "a", "shape": 1, "row": 0, "column": 1.5})",
             "set_cell needs column: a whole number, counted from 0 as inspect_presentation lists the cells (r0, "
             "[0])."},
            {R"({"op": "set_cell", "text": "", "shape": 1, "row": 2, "column": 0})", ""},

            {R"({"op": "set_notes"})", "set_notes needs text (a string; \\n starts a paragraph)."},
            {R"({"op": "set_notes", "text": ["a"]})", "set_notes needs text (a string; \\n starts a paragraph)."},
            {R"({"op": "set_notes", "text": ""})", ""},
        },
        ShapeOp::parse);
}

// An id has to fit in 32 unsigned bits. The number 4294967295 is an id, but 4294967296 is one too
// large and becomes a name made of its digits, and the same holds for the quoted forms. Fractions
// and negative numbers are refused, yet the string "-7" is a name, because a string that is not an
// id is never refused for its content.
TEST(SelectorOf, reads_numbers_and_decimal_strings_as_ids_and_other_strings_as_names) {
    struct Case {
        const char* value;  // a JSON text; null pointer: the key is absent
        std::optional<Selector> selector;
        std::string message;
    };
    // A string is read as an id after outer spaces, one plus sign and leading zeros are allowed
    // for: " +7 " and "007" both give 7, and "++7" stays a name. When the string turns out to be a
    // name, its spaces are kept, as in " Title 1 ". The number 7.0 counts as whole.
    const std::vector<Case> cases = {
        {"7", Selector{7u}, ""},
        {"0", Selector{0u}, ""},
        {"7.0", Selector{7u}, ""},
        {"4294967295", Selector{4294967295u}, ""},
        {"4294967296", Selector{std::string("4294967296")}, ""},
        {R"("7")", Selector{7u}, ""},
        {R"(" +7 ")", Selector{7u}, ""},
        {R"("007")", Selector{7u}, ""},
        {R"("4294967295")", Selector{4294967295u}, ""},
        {R"("4294967296")", Selector{std::string("4294967296")}, ""},
        {R"("-7")", Selector{std::string("-7")}, ""},
        {R"("++7")", Selector{std::string("++7")}, ""},
        {R"("7a")", Selector{std::string("7a")}, ""},
        {R"("+")", Selector{std::string("+")}, ""},
        {R"("-")", Selector{std::string("-")}, ""},
        {R"("")", Selector{std::string("")}, ""},
        {R"("  ")", Selector{std::string("  ")}, ""},
        {R"(" Title 1 ")", Selector{std::string(" Title 1 ")}, ""},
        {"7.5", std::nullopt, positive_id},
        {"-7", std::nullopt, positive_id},
        {"-0.5", std::nullopt, positive_id},
        {"true", std::nullopt, shape_required},
        {"null", std::nullopt, shape_required},
        {"[7]", std::nullopt, shape_required},
        {R"({"id": 7})", std::nullopt, shape_required},
        {nullptr, std::nullopt, shape_required},
    };
    for (const Case& c : cases) {
        // Selector::of takes a pointer, with null for an absent key, so the JSON value needs a
        // named variable that outlives the call. An absent key and a JSON null reach the parser
        // differently but must give the same message.
        const Json value = c.value ? json_text(c.value) : Json();
        const auto selector = Selector::of(c.value ? &value : nullptr);
        const std::string shown = c.value ? c.value : "(absent)";
        if (c.selector) {
            // ASSERT guards the read on the next line: the selector may be dereferenced only after
            // a success, and error() below is wanted only after a refusal. It also ends the test
            // at the first such mismatch, unlike the loop in check_messages.
            ASSERT_TRUE(selector.ok()) << shown << ": " << selector.error();
            EXPECT_EQ(*selector, *c.selector) << shown;
        } else {
            ASSERT_FALSE(selector.ok()) << shown;
            EXPECT_EQ(selector.error(), c.message) << shown;
        }
    }
}

// The presence of "shape" decides, not its value. A null shape beside shape_id 3 is refused and
// does not fall back to 3, so a caller who sends both keys is judged by shape alone.
TEST(SelectorFrom, takes_shape_whenever_the_key_is_there_else_shape_id) {
    EXPECT_EQ(*Selector::from(json_text(R"({"shape": "Logo", "shape_id": 3})")), Selector{std::string("Logo")});
    EXPECT_EQ(*Selector::from(json_text(R"({"shape_id": " 3 "})")), Selector{3u});
    EXPECT_EQ(*Selector::from(json_text(R"({"shape_id": "Logo"})")), Selector{std::string("Logo")});
    EXPECT_EQ(Selector::from(json_text(R"({"shape": null, "shape_id": 3})")).error(), shape_required);
    EXPECT_EQ(Selector::from(json_text(R"({})")).error(), shape_required);
}

// title stands for two placeholder kinds and so does body, and the order in each list is part of
// the comparison. Case is ignored but spaces are not, so " title" matches nothing. The kinds
// themselves, such as ctrTitle and obj, are not accepted as words, and a numeric id has no kinds.
TEST(SelectorPlaceholderKinds, maps_three_words_in_any_case_and_nothing_else) {
    using Kinds = std::vector<std::string_view>;
    struct Case {
        Selector selector;
        Kinds kinds;
    };
    const std::vector<Case> cases = {
        {Selector{std::string("title")}, {"title", "ctrTitle"}},
        {Selector{std::string("TITLE")}, {"title", "ctrTitle"}},
        {Selector{std::string("SubTitle")}, {"subTitle"}},
        {Selector{std::string("Body")}, {"body", "obj"}},
        {Selector{std::string(" title")}, {}},
        {Selector{std::string("obj")}, {}},
        {Selector{std::string("ctrTitle")}, {}},
        {Selector{7u}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.selector.placeholder_kinds(), c.kinds);
}

// Unlike a Selector, a string slide_id is not trimmed or read as a number, so " 7 " comes back
// with its spaces. A boolean or an array still parses as a target, and it is text_id that then
// gives no text.
TEST(SlideTargetTextId, gives_numbers_as_decimal_text_and_strings_as_they_are) {
    struct Case {
        const char* edit;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {R"({"slide_id": 257})", "257"},        {R"({"slide_id": "g1a2b3c"})", "g1a2b3c"},
        {R"({"slide_id": " 7 "})", " 7 "},      {R"({"slide_id": true})", std::nullopt},
        {R"({"slide_id": [1]})", std::nullopt}, {R"({"slide": 1})", std::nullopt},
    };
    for (const Case& c : cases) {
        const SlideEdit edit = edit_of(c.edit);
        EXPECT_EQ(as<slide_ops::OnSlide>(edit.kind).target.text_id(), c.text) << c.edit;
    }
}

TEST(SlideEditParse, keeps_targets_positions_and_layouts_as_given) {
    // With both keys present the parser keeps both and does not choose between them. A missing ops
    // becomes an empty list, so code that walks the ops needs no separate case.
    const SlideEdit on_slide = edit_of(R"({"slide": 2, "slide_id": 300, "position": 4})");
    // as returns a temporary copy, and binding it to a const reference keeps that copy alive to
    // the end of the test. The reference does not point into on_slide.
    const auto& edit = as<slide_ops::OnSlide>(on_slide.kind);
    EXPECT_EQ(edit.target.slide, 2u);
    EXPECT_EQ(edit.target.slide_id, Json(300));
    EXPECT_TRUE(edit.ops.empty());

    // A whole number written with a decimal point is accepted as a position, so 2.0 is stored as
    // 2.
    const SlideEdit named = edit_of(R"({"op": "add_slide", "layout": "Title Only", "position": 2.0})");
    EXPECT_EQ(as<slide_ops::AddSlide>(named.kind).layout, Json("Title Only"));
    EXPECT_EQ(as<slide_ops::AddSlide>(named.kind).position, 2u);

    // A null layout is stored as an engaged optional holding JSON null, which is not the same as
    // the empty optional for a missing layout below. The position 2.5 is not whole, and add_slide
    // drops it without a refusal.
    const SlideEdit null_layout = edit_of(R"({"op": "add_slide", "layout": null, "position": 2.5})");
    EXPECT_EQ(as<slide_ops::AddSlide>(null_layout.kind).layout, Json());
    EXPECT_EQ(as<slide_ops::AddSlide>(null_layout.kind).position, std::nullopt);

    const SlideEdit no_layout = edit_of(R"({"op": "add_slide", "ops": [{"op": "add_text_box", "text": "a"}]})");
    EXPECT_EQ(as<slide_ops::AddSlide>(no_layout.kind).layout, std::nullopt);
    EXPECT_EQ(as<slide_ops::AddSlide>(no_layout.kind).ops.size(), 1u);

    const SlideEdit copy =
        edit_of(R"({"op": "duplicate_slide", "slide_id": "256", "ops": [{"op": "delete", "shape": 3}]})");
    const auto& duplicate = as<slide_ops::DuplicateSlide>(copy.kind);
    EXPECT_EQ(duplicate.target.slide_id, Json("256"));
    EXPECT_EQ(duplicate.position, std::nullopt);
    // at throws if the list is empty, so a failed parse above ends in a reported test failure and
    // not in a read past the end.
    EXPECT_EQ(as<slide_ops::DeleteShape>(duplicate.ops.at(0).kind).shape, Selector{3u});

    const SlideEdit moved = edit_of(R"({"op": "move_slide", "slide": 3, "position": 1, "ops": 5})");
    EXPECT_EQ(as<slide_ops::MoveSlide>(moved.kind).target.slide, 3u);
    EXPECT_EQ(as<slide_ops::MoveSlide>(moved.kind).position, 1u);

    // A null slide_id counts as absent, unlike a null layout, so the target is left with the slide
    // number alone.
    const SlideEdit deleted = edit_of(R"({"op": "delete_slide", "slide": 3, "slide_id": null})");
    EXPECT_EQ(as<slide_ops::DeleteSlide>(deleted.kind).target.slide, 3u);
    EXPECT_EQ(as<slide_ops::DeleteSlide>(deleted.kind).target.slide_id, std::nullopt);
}

// resize leaves no trace after parsing: the kind is Move and name() answers "move". A null frame
// key is dropped as if it had not been sent, and "50%" is kept as raw JSON because parsing knows
// no slide size to resolve it against.
TEST(ShapeOpParse, reads_resize_as_move_and_keeps_only_the_frame_keys_given) {
    const ShapeOp op = op_of(R"({"op": "resize", "shape": "Title 1", "width": "50%", "x": null})");
    EXPECT_EQ(op.name(), "move");
    const auto& move = as<slide_ops::Move>(op.kind);
    EXPECT_EQ(move.shape, Selector{std::string("Title 1")});
    EXPECT_EQ(move.frame.width, Json("50%"));
    EXPECT_FALSE(move.frame.x.has_value());
    EXPECT_FALSE(move.frame.y.has_value());
    EXPECT_FALSE(move.frame.height.has_value());
}

// With nothing but the op, the geometry falls back to "rect" and the other fields stay empty, so
// later code can tell a default from a given value. frame.any() is false when no frame key was
// given.
TEST(ShapeOpParse, gives_a_bare_add_shape_a_rectangle_without_a_frame) {
    const auto& shape = as<slide_ops::AddShape>(op_of(R"({"op": "add_shape"})").kind);
    EXPECT_EQ(shape.geometry, "rect");
    EXPECT_FALSE(shape.frame.any());
    EXPECT_FALSE(shape.name.has_value());
    EXPECT_FALSE(shape.fill.has_value());
    EXPECT_FALSE(shape.line.has_value());

    // The optional fields treat odd values differently. A name of 7 is not a string and is
    // dropped, while a null fill is kept as JSON null, so "fill": null stays distinct from no fill
    // at all.
    const auto& styled = as<slide_ops::AddShape>(
        op_of(R"({"op": "add_shape", "geometry": "chevron", "name": 7, "fill": null, "line": {"width": 2}})").kind);
    EXPECT_EQ(styled.geometry, "chevron");
    EXPECT_FALSE(styled.name.has_value());
    EXPECT_EQ(styled.fill, Json());
    EXPECT_EQ(styled.line, json_text(R"({"width": 2})"));
}

// When both keys are given, shapes wins and shape 9 is not among the targets. The order of the
// list is kept. The margin stays as the text "0.5in", with no conversion to a length at this
// stage.
TEST(ShapeOpParse, reads_align_targets_reference_words_and_margin) {
    const auto& align =
        as<slide_ops::Align>(op_of(R"({"op": "align", "shape": 9, "shapes": [1, "Logo"], "relative_to": "Slide",
                  "horizontal": "right", "vertical": "bottom", "margin": "0.5in"})")
                                 .kind);
    EXPECT_THAT(align.targets, ElementsAre(Selector{1u}, Selector{std::string("Logo")}));
    EXPECT_EQ(align.relative_to, Selector{std::string("Slide")});
    EXPECT_EQ(align.horizontal, slide_ops::Horizontal::right);
    EXPECT_EQ(align.vertical, slide_ops::Vertical::bottom);
    EXPECT_EQ(align.margin, Json("0.5in"));

    // A lone shape becomes a list of one target. The exact word "slide" leaves relative_to empty,
    // whereas "Slide" with a capital, as above, is kept as the name of a shape.
    const auto& to_slide = as<slide_ops::Align>(
        op_of(R"({"op": "align", "shape": 9, "relative_to": "slide", "horizontal": "center"})").kind);
    EXPECT_THAT(to_slide.targets, ElementsAre(Selector{9u}));
    EXPECT_FALSE(to_slide.relative_to.has_value());
    EXPECT_EQ(to_slide.vertical, std::nullopt);
    EXPECT_EQ(to_slide.margin, std::nullopt);
    EXPECT_EQ(slide_ops::word(*to_slide.horizontal), "center");
}

// These ops store what was sent with little change. Text fields of the wrong type are dropped
// without a refusal, as with the description 3 here, while a wrong type in a required field such
// as path is refused.
TEST(ShapeOpParse, reads_the_fields_of_the_other_ops) {
    const auto& picture = as<slide_ops::AddPicture>(
        op_of(R"({"op": "add_picture", "path": "/p/a.png", "name": "Photo", "description": 3, "x": 10})").kind);
    EXPECT_EQ(picture.path, "/p/a.png");
    EXPECT_EQ(picture.name, "Photo");
    EXPECT_EQ(picture.description, std::nullopt);
    EXPECT_EQ(picture.frame.x, Json(10));

    // chart_data is kept as the JSON object it was, with no look inside it at this point. The
    // replace value is an ordinary Selector, so "body" is stored as a name and can be matched to
    // placeholder kinds later.
    const auto& chart = as<slide_ops::InsertChart>(
        op_of(R"({"op": "insert_chart", "chart_data": {"type": "bar"}, "replace": "body", "description": "Sales"})")
            .kind);
    EXPECT_EQ(chart.chart_data, json_text(R"({"type": "bar"})"));
    EXPECT_EQ(chart.replace, Selector{std::string("body")});
    EXPECT_EQ(chart.description, "Sales");

    EXPECT_EQ(as<slide_ops::ZOrder>(op_of(R"({"op": "z_order", "shape": 1, "to": "backward"})").kind).to,
              slide_ops::ZTarget::backward);
    // Both values have an exact binary form, so comparing doubles with EXPECT_EQ is sound. The
    // integer 90 in the JSON is widened to 90.0.
    EXPECT_EQ(as<slide_ops::Rotate>(op_of(R"({"op": "rotate", "shape": 1, "degrees": -22.5})").kind).degrees, -22.5);
    EXPECT_EQ(as<slide_ops::Rotate>(op_of(R"({"op": "rotate", "shape": 1, "degrees": 90})").kind).degrees, 90.0);

    const auto& rename = as<slide_ops::Rename>(op_of(R"({"op": "rename", "shape": 1, "description": "Chart"})").kind);
    EXPECT_EQ(rename.name, std::nullopt);
    EXPECT_EQ(rename.description, "Chart");

    // Row and column keep the count from 0 used in the input, so row 2 is the third row and
    // nothing is shifted by one.
    const auto& cell =
        as<slide_ops::SetCell>(op_of(R"({"op": "set_cell", "shape": 4, "row": 2, "column": 3, "text": "x"})").kind);
    EXPECT_EQ(cell.row, 2u);
    EXPECT_EQ(cell.column, 3u);
    EXPECT_EQ(cell.text, "x");

    // SetText keeps the whole op object, with "op" and "shape" still in it, and not just the
    // "text" string. Formatting keys such as bold therefore travel along with the text.
    const ShapeOp set_text = op_of(R"({"op": "set_text", "shape": "title", "text": "Hi", "bold": true})");
    EXPECT_EQ(as<slide_ops::SetText>(set_text.kind).text,
              json_text(R"({"op": "set_text", "shape": "title", "text": "Hi", "bold": true})"));
}

// Keys on the op itself win, and the nested set_text object fills the gaps. Here the op has text
// "a", so the nested "b" is passed over, but bold is missing on the op and is taken from the
// nested object.
TEST(TextArgs, adds_the_nested_set_text_keys_the_op_lacks) {
    const auto& box = as<slide_ops::AddTextBox>(
        op_of(R"({"op": "add_text_box", "text": "a", "set_text": {"text": "b", "bold": true}})").kind);
    // value gives its second argument when the key is missing. Both defaults differ from what is
    // expected, so a key that was not carried over fails the check.
    EXPECT_EQ(box.text.value("text", ""), "a");
    EXPECT_EQ(box.text.value("bold", false), true);

    struct Case {
        const char* op;
        const char* args;
    };
    // The nested object stays in the result, and its keys are copied beside it: size 12 is not
    // replaced by the nested 20, while paragraphs and color are added. A set_text that is a plain
    // string adds nothing, and an op that is not an object comes back unchanged.
    const std::vector<Case> cases = {
        {R"({"op": "add_shape", "set_text": {"size": 20}, "size": 12})",
         R"({"op": "add_shape", "set_text": {"size": 20}, "size": 12})"},
        {R"({"op": "add_shape", "set_text": {"paragraphs": ["p"], "color": "#123"}})",
         R"({"op": "add_shape", "set_text": {"paragraphs": ["p"], "color": "#123"}, "paragraphs": ["p"], "color": "#123"})"},
        {R"({"op": "add_shape", "set_text": "loose text"})", R"({"op": "add_shape", "set_text": "loose text"})"},
        {R"([1, 2])", R"([1, 2])"},
    };
    for (const Case& c : cases) EXPECT_EQ(slide_ops::text_args(json_text(c.op)), json_text(c.args)) << c.op;
}

// If "paragraphs" is present it decides alone, and "text" is not consulted: an empty list or a
// plain string there means no text, even beside "text": "a". This agrees with set_text, which is
// refused for the empty list with text "a".
TEST(HasText, lets_paragraphs_decide_when_present) {
    struct Case {
        const char* op;
        bool has_text;
    };
    // An empty string counts as text but an empty array does not. Null, a missing key and a value
    // that is not an object give false and no error.
    const std::vector<Case> cases = {
        {R"({"text": ""})", true},
        {R"({"text": "a"})", true},
        {R"({"text": ["a"]})", true},
        {R"({"text": []})", false},
        {R"({"text": null})", false},
        {R"({"paragraphs": ["a"]})", true},
        {R"({"paragraphs": []})", false},
        {R"({"paragraphs": [], "text": "a"})", false},
        {R"({"paragraphs": "a", "text": "a"})", false},
        {R"({})", false},
        {R"("text")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(slide_ops::has_text(json_text(c.op)), c.has_text) << c.op;
}

}  // namespace
