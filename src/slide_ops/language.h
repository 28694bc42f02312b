// The slide-edit language: the JSON in which agents and the front end
// describe changes to the slides of a presentation. Both presentation back
// ends (the .pptx editor and the Google Slides compiler) parse every edit
// here, so they accept exactly the same grammar and answer the same
// messages; what an edit does to a deck is theirs to say.
//
//     auto edit = TRY(slide_ops::SlideEdit::parse(json));
//     if (auto* on = std::get_if<slide_ops::OnSlide>(&edit.kind)) ...
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "slide_ops/frames.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slide_ops {

// The op names, in the order messages list them ("resize" is a second name
// of move and is not listed).
inline constexpr std::array<std::string_view, 14> shape_op_names = {
    "set_text", "move",    "align",  "add_text_box", "add_shape", "add_picture", "insert_chart",
    "delete",   "z_order", "rename", "set_fill",     "rotate",    "set_cell",    "set_notes"};
inline constexpr std::array<std::string_view, 4> slide_op_names = {"add_slide", "duplicate_slide", "delete_slide",
                                                                   "move_slide"};

// How a shape op names a shape: by its id, or by a name that is looked up
// as a shape name first and then as a placeholder kind.
struct Selector {
    std::variant<std::uint32_t, std::string> key;

    // A number is an id; a string holding a decimal number that fits in 32
    // bits ("7", " +7 ") is an id too, any other string a name. `value` is
    // null when the key is absent.
    static core::Result<Selector> of(const core::Json* value);
    // Of the op's "shape" when it has that key, whatever its value; else of
    // its "shape_id".
    static core::Result<Selector> from(const core::Json& op);

    const std::uint32_t* id() const { return std::get_if<std::uint32_t>(&key); }
    const std::string* name() const { return std::get_if<std::string>(&key); }
    // The placeholder types a name stands for when no shape bears it:
    // "title" gives title and ctrTitle, "subtitle" subTitle, "body" body
    // and obj, in any ASCII case; anything else, and every id, none.
    std::vector<std::string_view> placeholder_kinds() const;

    bool operator==(const Selector&) const = default;
};

// The slide an edit names. When both are given, slide_id decides.
struct SlideTarget {
    // Counted from 1, at the time the edit runs.
    std::optional<std::uint64_t> slide;
    // The stable id as the inspection lists it, unchecked (an integer in a
    // .pptx, a page object id in a Google deck). Null counts as absent.
    std::optional<core::Json> slide_id;

    // slide_id as text: a number as its decimal text, a string as it is.
    std::optional<std::string> text_id() const;
};

enum class Horizontal { left, center, right };
enum class Vertical { top, middle, bottom };
enum class ZTarget { front, back, forward, backward };

std::string_view word(Horizontal value);
std::string_view word(Vertical value);
std::string_view word(ZTarget value);

// The shape ops, one struct per op name. Text arguments are kept as JSON
// and read by the back ends (they check them as they write the text).
struct SetText {
    Selector shape;
    core::Json text;  // the whole op object
};
struct Move {  // also written "resize"
    Selector shape;
    FrameArgs frame;
};
struct Align {
    std::vector<Selector> targets;
    std::optional<Selector> relative_to;  // none: the slide
    std::optional<Horizontal> horizontal;
    std::optional<Vertical> vertical;
    std::optional<core::Json> margin;  // raw; absent means 0
};
struct AddTextBox {
    FrameArgs frame;
    std::optional<std::string> name;
    core::Json text;  // text_args of the op
};
struct AddShape {
    std::string geometry = "rect";
    FrameArgs frame;
    std::optional<std::string> name;
    std::optional<core::Json> fill;  // raw, null included
    std::optional<core::Json> line;
    core::Json text;  // text_args of the op
};
struct AddPicture {
    std::string path;  // absolute
    FrameArgs frame;
    std::optional<std::string> name;
    std::optional<std::string> description;
};
struct InsertChart {
    core::Json chart_data;  // an object
    std::optional<Selector> replace;
    FrameArgs frame;
    std::optional<std::string> name;
    std::optional<std::string> description;
};
struct DeleteShape {
    Selector shape;
};
struct ZOrder {
    Selector shape;
    ZTarget to = ZTarget::front;
};
struct Rename {
    Selector shape;
    std::optional<std::string> name;
    std::optional<std::string> description;
};
struct SetFill {
    Selector shape;
    std::optional<core::Json> fill;  // raw, null included
    std::optional<core::Json> line;
};
struct Rotate {
    Selector shape;
    double degrees = 0;
};
struct SetCell {
    Selector shape;  // the table
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::string text;
};
struct SetNotes {
    std::string text;
};

// One shape op; the alternatives are in the order of `shape_op_names`.
struct ShapeOp {
    std::variant<SetText, Move, Align, AddTextBox, AddShape, AddPicture, InsertChart, DeleteShape, ZOrder, Rename,
                 SetFill, Rotate, SetCell, SetNotes>
        kind;

    // The op's checks run in a fixed order; the first that fails gives the
    // message. The caller puts the op's place in front of it.
    static core::Result<ShapeOp> parse(const core::Json& op);

    // The op's name from `shape_op_names` ("move" for resize too).
    std::string_view name() const { return shape_op_names[kind.index()]; }
};

// The edits. The ops of add_slide and duplicate_slide run on the new slide.
struct OnSlide {
    SlideTarget target;
    std::vector<ShapeOp> ops;
};
struct AddSlide {
    // A layout name or index, exactly as given (null included); absent
    // means the layout of the neighbouring slide.
    std::optional<core::Json> layout;
    std::optional<std::uint64_t> position;  // the number the slide becomes
    std::vector<ShapeOp> ops;
};
struct DuplicateSlide {
    SlideTarget target;
    std::optional<std::uint64_t> position;  // none: right after the copied slide
    std::vector<ShapeOp> ops;
};
struct DeleteSlide {
    SlideTarget target;
};
struct MoveSlide {
    SlideTarget target;
    std::uint64_t position = 0;
};

struct SlideEdit {
    std::variant<OnSlide, AddSlide, DuplicateSlide, DeleteSlide, MoveSlide> kind;

    // One element of an edit list. Nothing of a partly parsed edit survives:
    // the answer is the edit or the first failed check's message.
    static core::Result<SlideEdit> parse(const core::Json& edit);
};

// The text arguments of a new shape: the op with every key of a nested
// "set_text" object that the op does not have itself.
core::Json text_args(const core::Json& op);

// Whether the op carries text: a non-empty "paragraphs" array when that key
// is present, else a "text" string (empty too) or non-empty array.
bool has_text(const core::Json& op);

// The op's `key` when it is a string; any other value counts as absent.
std::optional<std::string> string(const core::Json& op, std::string_view key);

}  // namespace slide_ops
