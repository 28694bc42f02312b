/*
 * Turns the JSON an agent sends for a slide edit into typed values, refusing bad input with a text
 * that says what to give instead. SlideEdit::parse settles which slide is meant and whether the
 * edit acts on the slide itself or on its shapes; parse_ops then sends each shape op through
 * ShapeOp::parse to the parser for its name. Shapes are named through Selector, which holds a
 * number or a name. Nothing is looked up in a presentation here, so frames, fills and text stay
 * JSON for the back end. A failure anywhere fails the whole edit.
 */
#include "slide_ops/language.h"

#include "core/text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace slide_ops {
namespace parse_detail {

// Built on first use, so that no other start-up code can find them empty.
const std::string& shape_op_list() {
    static const std::string list = fmt::format("{}", fmt::join(shape_op_names, ", "));
    return list;
}
const std::string& slide_op_list() {
    static const std::string list = fmt::format("{}", fmt::join(slide_op_names, ", "));
    return list;
}

constexpr std::string_view shape_required =
    "shape is required: the shape_id (number) or name (string) from inspect_presentation.";

// Null only when the key is absent: a key holding JSON null still gives a pointer, and given, raw
// and has build their differences on that. The pointer leads into the object, so it must not
// outlive it.
const core::Json* member(const core::Json& object, std::string_view key) { return core::json_member(&object, key); }

// Counts a key whose value is null as present.
bool has(const core::Json& object, std::string_view key) { return member(object, key) != nullptr; }

// A number that is a whole number at or above 0 and fits in 64 bits. Only
// its value counts: 2 and 2.0 are the same number.
std::optional<std::uint64_t> whole_number(const core::Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // Tested before the signed case because is_number_integer is also true for unsigned values,
    // and one above the signed 64-bit limit would not survive get<std::int64_t>.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        const std::int64_t number = value->get<std::int64_t>();
        if (number < 0) return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. The test is negated so that NaN, which fails every comparison, is refused as
    // well. 2.0 equals its truncation and gives 2; 2.5 truncates to 2, differs and gives nothing.
    const double number = value->get<double>();
    // 2^64 is exact as a double; every whole double below it fits.
    if (!(number >= 0 && number < 18446744073709551616.0) || std::trunc(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// A key that is absent or null is not given.
std::optional<core::Json> given(const core::Json& op, std::string_view key) {
    const core::Json* value = member(op, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return *value;
}

// A key kept whatever its value, null included.
std::optional<core::Json> raw(const core::Json& op, std::string_view key) {
    const core::Json* value = member(op, key);
    if (value == nullptr) return std::nullopt;
    return *value;
}

// The op's "op" when it is a string.
std::optional<std::string> op_name(const core::Json& object) { return slide_ops::string(object, "op"); }

// 4294967295 is the last number kept as an id; 4294967296 becomes the name "4294967296". Negative
// and fractional numbers fail.
core::Result<Selector> id_or_name_of_number(const core::Json& value) {
    if (const std::optional<std::uint64_t> id = whole_number(&value)) {
        if (*id <= std::numeric_limits<std::uint32_t>::max()) return Selector{static_cast<std::uint32_t>(*id)};
        // Past the 32-bit ids no shape can carry it, so it is read the way a
        // string of that number is: a name, which the back end reports as
        // not found.
        return Selector{value.dump()};
    }
    return core::fail("shape id must be a positive integer.");
}

// Set_text and the other ops whose checks are the selector alone or a key
// before it.
template <typename Op>
core::Result<ShapeOp> with_shape(const core::Json& op, Op parsed) {
    // Callers pass the op with an empty shape for this line to fill. They test their own keys
    // first, so a complaint about those comes before one about the shape.
    parsed.shape = TRY(Selector::from(op));
    return ShapeOp{std::move(parsed)};
}

// Formatting alone is enough: an op with only autofit, vertical_align or align passes without
// text. The whole op is kept as the text arguments, so the back end reads those keys from it.
core::Result<ShapeOp> parse_set_text(const core::Json& op) {
    if (!has_text(op) && !has(op, "autofit") && !has(op, "vertical_align") && !has(op, "align")) {
        return core::fail("set_text needs text (a string; \\n starts a paragraph) or paragraphs.");
    }
    return with_shape(op, SetText{.shape = {}, .text = op});
}

// The position of a word in its array becomes the enumerator's value, so each array must list its
// words in the order its enum declares them. The match is exact, case included.
template <typename Enum, std::size_t N>
std::optional<Enum> word_of(const std::string& text, const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == words[i]) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// These arrays serve both directions: word_of reads them while parsing and word() indexes them by
// enumerator. Reordering one without its enum would change the meaning of both.
constexpr std::array<std::string_view, 3> horizontal_words = {"left", "center", "right"};
constexpr std::array<std::string_view, 3> vertical_words = {"top", "middle", "bottom"};
constexpr std::array<std::string_view, 4> z_target_words = {"front", "back", "forward", "backward"};

core::Result<ShapeOp> parse_align(const core::Json& op) {
    Align align;
    // An array in shapes takes precedence over shape and shape_id, and one bad entry fails the op.
    // When shapes is anything but an array, the op falls back to its single shape.
    if (const core::Json* shapes = member(op, "shapes"); shapes != nullptr && shapes->is_array()) {
        for (const core::Json& target : *shapes) align.targets.push_back(TRY(Selector::of(&target)));
    } else {
        align.targets.push_back(TRY(Selector::from(op)));
    }
    // Absent and "slide" both leave relative_to unset, so the word "slide" is never taken for a
    // shape's name. Any other value must be a valid selector; null is refused.
    if (const core::Json* relative_to = member(op, "relative_to");
        relative_to != nullptr &&
        !(relative_to->is_string() && relative_to->get_ref<const std::string&>() == "slide")) {
        align.relative_to = TRY(Selector::of(relative_to));
    }
    // A value that is not a string reads as not given; only a string outside the list gets the
    // complaint that quotes it. The check below then requires at least one direction.
    if (const std::optional<std::string> horizontal = slide_ops::string(op, "horizontal")) {
        align.horizontal = word_of<Horizontal>(*horizontal, horizontal_words);
        if (!align.horizontal) return core::fail("horizontal \"{}\" must be left, center or right.", *horizontal);
    }
    if (const std::optional<std::string> vertical = slide_ops::string(op, "vertical")) {
        align.vertical = word_of<Vertical>(*vertical, vertical_words);
        if (!align.vertical) return core::fail("vertical \"{}\" must be top, middle or bottom.", *vertical);
    }
    if (!align.horizontal && !align.vertical) {
        return core::fail("align needs horizontal (left, center, right) and/or vertical (top, middle, bottom).");
    }
    align.margin = raw(op, "margin");
    return ShapeOp{std::move(align)};
}

// Has no failure of its own: a geometry that is missing or not a string becomes "rect". Fill and
// line go through raw, so the back end can tell an explicit null from an absent key.
core::Result<ShapeOp> parse_add_shape(const core::Json& op) {
    AddShape shape{
        .geometry = slide_ops::string(op, "geometry").value_or("rect"),
        .frame = FrameArgs::from(op),
        .name = slide_ops::string(op, "name"),
        .fill = raw(op, "fill"),
        .line = raw(op, "line"),
        .text = text_args(op),
    };
    return ShapeOp{std::move(shape)};
}

// Checks only the form of the path. Whether the file exists or holds a picture is not looked at
// here.
core::Result<ShapeOp> parse_add_picture(const core::Json& op) {
    std::optional<std::string> path = slide_ops::string(op, "path");
    if (!path) return core::fail("add_picture needs path: an absolute path to a png, jpg or gif.");
    if (!std::filesystem::path(*path).is_absolute()) return core::fail("path must be absolute.");
    return ShapeOp{AddPicture{
        .path = std::move(*path),
        .frame = FrameArgs::from(op),
        .name = slide_ops::string(op, "name"),
        .description = slide_ops::string(op, "description"),
    }};
}

core::Result<ShapeOp> parse_insert_chart(const core::Json& op) {
    const core::Json* chart_data = member(op, "chart_data");
    if (chart_data == nullptr || !chart_data->is_object()) {
        return core::fail("insert_chart needs chart_data (a chartData object), chart_data_path, or from_chart_ref.");
    }
    std::optional<Selector> replace;
    // Without replace the chart has no shape to take over. A replace that is present must be a
    // valid selector, so null fails instead of counting as absent.
    if (const core::Json* shape = member(op, "replace")) replace = TRY(Selector::of(shape));
    return ShapeOp{InsertChart{
        .chart_data = *chart_data,
        .replace = std::move(replace),
        .frame = FrameArgs::from(op),
        .name = slide_ops::string(op, "name"),
        .description = slide_ops::string(op, "description"),
    }};
}

core::Result<ShapeOp> parse_z_order(const core::Json& op) {
    const std::optional<std::string> to = slide_ops::string(op, "to");
    if (!to) return core::fail("z_order needs to: front, back, forward or backward.");
    const std::optional<ZTarget> target = word_of<ZTarget>(*to, z_target_words);
    if (!target) return core::fail("to \"{}\" must be front, back, forward or backward.", *to);
    return with_shape(op, ZOrder{.shape = {}, .to = *target});
}

core::Result<ShapeOp> parse_rename(const core::Json& op) {
    Rename rename{
        .shape = {}, .name = slide_ops::string(op, "name"), .description = slide_ops::string(op, "description")};
    if (!rename.name && !rename.description) return core::fail("rename needs name and/or description (alt text).");
    return with_shape(op, std::move(rename));
}

core::Result<ShapeOp> parse_set_fill(const core::Json& op) {
    // A null fill or line passes this check, and raw hands the null on, so it reaches the back end
    // as a value distinct from a missing key.
    if (!has(op, "fill") && !has(op, "line")) return core::fail("set_fill needs fill and/or line.");
    return with_shape(op, SetFill{.shape = {}, .fill = raw(op, "fill"), .line = raw(op, "line")});
}

core::Result<ShapeOp> parse_rotate(const core::Json& op) {
    // Here the selector is read before the op's own key, so an op lacking both shape and degrees
    // is told about the shape first. The angle is kept as given, not reduced to one turn.
    Selector shape = TRY(Selector::from(op));
    const core::Json* degrees = member(op, "degrees");
    if (degrees == nullptr || !degrees->is_number()) return core::fail("rotate needs degrees.");
    return ShapeOp{Rotate{.shape = std::move(shape), .degrees = degrees->get<double>()}};
}

core::Result<ShapeOp> parse_set_cell(const core::Json& op) {
    std::optional<std::string> text = slide_ops::string(op, "text");
    if (!text) return core::fail("set_cell needs text (a string).");
    Selector shape = TRY(Selector::from(op));
    SetCell cell{.shape = std::move(shape), .row = 0, .column = 0, .text = std::move(*text)};
    // Both indexes go through whole_number, so 0 and 2.0 are accepted while -1 and "2" are
    // refused. Row is read first, so when both are bad the message names row. Whether the table
    // has such a cell is not known here.
    for (const auto& [key, place] : {std::pair{"row", &cell.row}, std::pair{"column", &cell.column}}) {
        const std::optional<std::uint64_t> number = whole_number(member(op, key));
        if (!number) {
            return core::fail(
                "set_cell needs {}: a whole number, counted from 0 as inspect_presentation lists the cells (r0, [0]).",
                key);
        }
        *place = *number;
    }
    return ShapeOp{std::move(cell)};
}

core::Result<ShapeOp> parse_set_notes(const core::Json& op) {
    std::optional<std::string> text = slide_ops::string(op, "text");
    if (!text) return core::fail("set_notes needs text (a string; \\n starts a paragraph).");
    return ShapeOp{SetNotes{std::move(*text)}};
}

core::Result<ShapeOp> parse_named(const std::string& name, const core::Json& op) {
    if (name == "set_text") return parse_set_text(op);
    // Both names give the same Move: what changes depends on which frame keys are present, so a
    // move may also carry a width.
    if (name == "move" || name == "resize") return with_shape(op, Move{.shape = {}, .frame = FrameArgs::from(op)});
    if (name == "align") return parse_align(op);
    if (name == "add_text_box") {
        return ShapeOp{
            AddTextBox{.frame = FrameArgs::from(op), .name = slide_ops::string(op, "name"), .text = text_args(op)}};
    }
    if (name == "add_shape") return parse_add_shape(op);
    if (name == "add_picture") return parse_add_picture(op);
    if (name == "insert_chart") return parse_insert_chart(op);
    if (name == "delete") return with_shape(op, DeleteShape{});
    if (name == "z_order") return parse_z_order(op);
    if (name == "rename") return parse_rename(op);
    if (name == "set_fill") return parse_set_fill(op);
    if (name == "rotate") return parse_rotate(op);
    if (name == "set_cell") return parse_set_cell(op);
    if (name == "set_notes") return parse_set_notes(op);
    return core::fail("unknown op \"{}\"; slide ops are {}.", name, shape_op_list());
}

// The "ops" of an edit: absent is an empty list; the first op that fails
// fails the whole edit, prefixed with its place (from 1) and its op text.
core::Result<std::vector<ShapeOp>> parse_ops(const core::Json& edit) {
    std::vector<ShapeOp> ops;
    const core::Json* list = member(edit, "ops");
    // Only an absent key means no ops; "ops": null fails the array check below.
    if (list == nullptr) return ops;
    if (!list->is_array()) return core::fail("ops must be an array of {op, ...} objects.");
    ops.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const core::Json& op = (*list)[i];
        auto parsed = ShapeOp::parse(op);
        // For a second op {"op": "rotate", "shape": 3} the text is "op 2 (rotate): rotate needs
        // degrees." An op without a string "op" shows empty parentheses.
        if (!parsed.ok()) return core::fail("op {} ({}): {}", i + 1, op_name(op).value_or(""), parsed.error());
        ops.push_back(std::move(parsed).value());
    }
    return ops;
}

// Every TRY here stands in a statement of its own: one inside an
// aggregate's braces would return past the destructors of the members
// already built.
core::Result<SlideEdit> parse_slide_op(const std::string& name, const core::Json& edit, SlideTarget target,
                                       std::optional<std::uint64_t> position) {
    // The target is not used for add_slide. The other operations pass it on without checking that
    // it names a slide; only SlideEdit::parse's path for edits without an op demands that.
    if (name == "add_slide") {
        std::vector<ShapeOp> ops = TRY(parse_ops(edit));
        return SlideEdit{AddSlide{.layout = raw(edit, "layout"), .position = position, .ops = std::move(ops)}};
    }
    if (name == "move_slide") {
        // position has already been through whole_number, so a value such as 2.5 counts as
        // missing. That fails a move, while add_slide and duplicate_slide go on without a
        // position.
        if (!position) return core::fail("move_slide needs position: the slide number it should become.");
        return SlideEdit{MoveSlide{.target = std::move(target), .position = *position}};
    }
    if (name == "delete_slide") {
        // The mere presence of ops is refused, an empty list included.
        if (has(edit, "ops")) return core::fail("delete_slide takes no ops.");
        return SlideEdit{DeleteSlide{std::move(target)}};
    }
    if (name == "duplicate_slide") {
        std::vector<ShapeOp> ops = TRY(parse_ops(edit));
        return SlideEdit{DuplicateSlide{.target = std::move(target), .position = position, .ops = std::move(ops)}};
    }
    return core::fail("unknown slide op \"{}\"; use {}, or give slide/slide_id with ops ({}).", name, slide_op_list(),
                      shape_op_list());
}

}  // namespace parse_detail

using namespace parse_detail;

core::Result<Selector> Selector::of(const core::Json* value) {
    if (value != nullptr && value->is_number()) return id_or_name_of_number(*value);
    if (value == nullptr || !value->is_string()) return core::fail(std::string(shape_required));
    const std::string& text = value->get_ref<const std::string&>();
    // A string of digits counts as an id even with white space around it: " 42 " gives id 42.
    // Anything else, including a number past the 32-bit limit, is kept as a name with its white
    // space untouched.
    if (const std::optional<std::uint64_t> id = core::parse_unsigned_decimal(core::trim_unicode_whitespace(text));
        id && *id <= std::numeric_limits<std::uint32_t>::max()) {
        return Selector{static_cast<std::uint32_t>(*id)};
    }
    return Selector{text};
}

core::Result<Selector> Selector::from(const core::Json& op) {
    // A shape key decides alone once it is present; shape_id is read only when shape is absent.
    if (const core::Json* shape = member(op, "shape")) return of(shape);
    return of(member(op, "shape_id"));
}

// Lets the words title, subtitle and body, in any ASCII case, stand for the placeholder types a
// presentation file uses. A title may be stored as either of two types, hence the list. A selector
// holding an id, or any other name, gives an empty list.
std::vector<std::string_view> Selector::placeholder_kinds() const {
    const std::string* text = name();
    if (text == nullptr) return {};
    const std::string lower = core::ascii_lower(*text);
    if (lower == "title") return {"title", "ctrTitle"};
    if (lower == "subtitle") return {"subTitle"};
    if (lower == "body") return {"body", "obj"};
    return {};
}

std::optional<std::string> SlideTarget::text_id() const {
    if (!slide_id) return std::nullopt;
    if (slide_id->is_string()) return slide_id->get<std::string>();
    // The id is compared as text, so a number takes the form the JSON writer gives it: 256 becomes
    // "256".
    if (slide_id->is_number()) return slide_id->dump();
    return std::nullopt;
}

std::string_view word(Horizontal value) { return horizontal_words[static_cast<std::size_t>(value)]; }
std::string_view word(Vertical value) { return vertical_words[static_cast<std::size_t>(value)]; }
std::string_view word(ZTarget value) { return z_target_words[static_cast<std::size_t>(value)]; }

core::Result<ShapeOp> ShapeOp::parse(const core::Json& op) {
    const std::optional<std::string> name = op_name(op);
    if (!name) return core::fail("each op needs \"op\".");
    return parse_named(*name, op);
}

core::Result<SlideEdit> SlideEdit::parse(const core::Json& edit) {
    // A slide that is not a whole number, such as the string "2", counts as not given. slide_id is
    // kept raw, and text_id turns it into text later.
    SlideTarget target{.slide = whole_number(member(edit, "slide")), .slide_id = given(edit, "slide_id")};
    const std::optional<std::uint64_t> position = whole_number(member(edit, "position"));
    // A string "op" makes this an operation on the slide itself. Without one, the edit must name a
    // slide and its ops act on that slide's shapes.
    if (const std::optional<std::string> name = op_name(edit)) {
        return parse_slide_op(*name, edit, std::move(target), position);
    }
    if (!target.slide && !target.slide_id) {
        return core::fail(
            "an edit needs slide or slide_id with ops, or op (add_slide, duplicate_slide, delete_slide, move_slide).");
    }
    std::vector<ShapeOp> ops = TRY(parse_ops(edit));
    return SlideEdit{OnSlide{.target = std::move(target), .ops = std::move(ops)}};
}

// Merges the keys of a nested set_text object into a copy of the op, the op's own keys winning.
// {"text": "A", "set_text": {"text": "B", "align": "center"}} gives text "A" and align "center".
// The nested object itself stays in the result.
core::Json text_args(const core::Json& op) {
    core::Json args = op;
    const core::Json* nested = member(op, "set_text");
    if (!args.is_object() || nested == nullptr || !nested->is_object()) return args;
    for (const auto& [key, value] : nested->items()) {
        if (!args.contains(key)) args[key] = value;
    }
    return args;
}

bool has_text(const core::Json& op) {
    // A paragraphs key settles the answer by itself: text is looked at only when paragraphs is
    // absent. An empty string counts as text, an empty array does not.
    if (const core::Json* paragraphs = member(op, "paragraphs")) return paragraphs->is_array() && !paragraphs->empty();
    const core::Json* text = member(op, "text");
    return text != nullptr && (text->is_string() || (text->is_array() && !text->empty()));
}

// A value of the wrong type is treated like a missing key, so for optional keys such as name it is
// dropped without an error. Callers that require the key turn the empty result into their own
// complaint.
std::optional<std::string> string(const core::Json& op, std::string_view key) {
    const core::Json* value = member(op, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace slide_ops
