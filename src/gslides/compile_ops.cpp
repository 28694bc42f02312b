// The shape operations of a slide edit: finding the shape an op names, and the
// operations that change, restack, restyle, rotate or remove an existing
// element, a table cell or the speaker notes. The four operations that add
// an element live with the new-element code; this file only dispatches them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "fmt/format.h"
#include "gslides/compile.h"
#include "pptx/edit.h"
#include "pptx_units/units.h"
#include "slide_ops/frames.h"

namespace gslides::compile {
namespace {
// Named so that the helpers stay apart from other files of a unity build.
namespace shape_ops {

using core::Json;
using model::Element;

constexpr std::string_view kNoTopLevelShape =
    "this slide has no top-level shape with {}; inspect_presentation lists them.";
constexpr std::string_view kNoStartFrame = "the shape has no position to start from; give x, y, width and height.";
constexpr std::string_view kReferenceWithoutFrame = "the shape to align to has no position.";
constexpr std::string_view kNoPosition = "\"{}\" has no position.";
constexpr std::string_view kNoSizeToMove = "\"{}\" has no size Google reports, so it cannot be moved here.";
constexpr std::string_view kNoSizeToRotate = "\"{}\" has no size Google reports, so it cannot be rotated here.";
constexpr std::string_view kTableHoldsCells = "\"{}\" is a table; use set_cell with row and column (counted from 0).";
constexpr std::string_view kGroupHoldsChildren = "\"{}\" is a group; set_text one of its children: {}.";
constexpr std::string_view kHoldsNoText = "\"{}\" is a {} and holds no text.";
constexpr std::string_view kNotATable = "\"{}\" is a {}, not a table.";
// The arguments go in by position: this message takes the name first, while the two covered-cell
// messages below take row and column before the name.
constexpr std::string_view kCellOutside =
    "\"{}\" has {} rows and {} columns; row {}, column {} is outside it (counted from 0).";
constexpr std::string_view kCoveredWithHead =
    "row {}, column {} of \"{}\" is covered by a merged cell; write to its top-left cell, row {}, column {}.";
constexpr std::string_view kCovered = "row {}, column {} of \"{}\" is covered by a merged cell.";
constexpr std::string_view kNoNotesShape = "this slide has no speaker notes shape.";
// A frame coordinate that align would push past what a frame can hold.
constexpr std::string_view kAlignedOutside = "{} is outside the range a frame can hold: {} to {} EMU.";

// The text a selector is compared with: its name, or its id in decimal.
std::string selector_key(const slide_ops::Selector& selector) {
    // With no name the id is dereferenced unchecked, so a selector must hold one of the two. Id 7
    // becomes "7" and is then compared with object ids and titles like any name.
    if (const std::string* name = selector.name()) return *name;
    return std::to_string(*selector.id());
}

core::Error no_top_level_shape(const slide_ops::Selector& selector) {
    const std::string with =
        selector.name() ? fmt::format("name \"{}\"", *selector.name()) : fmt::format("id {}", *selector.id());
    return core::fail(kNoTopLevelShape, with);
}

// The comparison is exact, case included. An empty title is left out because an empty name would
// otherwise match the first untitled element.
bool answers_to(const Element& element, std::string_view key) {
    return element.object_id == key || (!element.title.empty() && element.title == key);
}

// The placeholder types a word stands for when no element bears it as id or title.
std::vector<std::string_view> placeholder_types_of(std::string_view name) {
    // Lower-casing lets "Title" and "TITLE" work alike. Any word other than these three gives an
    // empty list, which makes locate skip its placeholder search.
    const std::string word = core::ascii_lower(name);
    if (word == "title") return {"TITLE", "CENTERED_TITLE"};
    if (word == "subtitle") return {"SUBTITLE"};
    if (word == "body") return {"BODY"};
    return {};
}

// Searches depth first, using path as a stack of indexes. On success path leads from the outermost
// list to the match: the second child of elements[3] gives {3, 1}. On failure each push has been
// undone, so path is as it was on entry.
bool find_nested(const std::vector<Element>& elements, std::string_view key, std::vector<std::size_t>& path) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        path.push_back(i);
        // An element is tested before its children, so a group wins over a child that answers to
        // the same key. Returning here without the pop is what keeps the path.
        if (answers_to(elements[i], key) || find_nested(elements[i].children, key, path)) return true;
        path.pop_back();
    }
    return false;
}

// The path must hold at least one index and come from this same tree with nothing added, removed
// or reordered since. The reference returned is just as short-lived: it must not be used after the
// lists change.
Element& element_at(std::vector<Element>& elements, const std::vector<std::size_t>& path) {
    Element* element = &elements[path.front()];
    for (std::size_t i = 1; i < path.size(); ++i) element = &element->children[path[i]];
    return *element;
}

std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// The slide's own coordinates allow more than a frame may hold; a coordinate
// computed from frames and a margin is checked before it is stored.
core::Result<std::int64_t> frame_coordinate(__int128 value, std::string_view axis) {
    // Both limits are allowed values. The test is made on the 128-bit number, since narrowing
    // first could wrap an out-of-range result into one that looks valid.
    if (value < slide_ops::min_coordinate || value > slide_ops::max_coordinate) {
        return core::fail(kAlignedOutside, axis, slide_ops::min_coordinate, slide_ops::max_coordinate);
    }
    return static_cast<std::int64_t>(value);
}

// Where an alignment puts a shape along one axis: against the near edge of
// the reference span, centred in it (no margin), or against its far edge.
enum class Edge { near, centre, far };

// With start 0, span 1000, extent 300 and margin 50, near gives 50, centre gives 350 and far gives
// 1000 - 50 - 300 = 650. An extent larger than the span is allowed and sticks out of the
// reference.
core::Result<std::int64_t> aligned(Edge edge, std::int64_t start, std::int64_t span, std::int64_t extent,
                                   std::int64_t margin, std::string_view axis) {
    // Widening the first operand makes the sums below run in 128 bits, so extreme coordinates
    // reach the range check instead of overflowing.
    const __int128 from = start;
    switch (edge) {
        case Edge::near:
            return frame_coordinate(from + margin, axis);
        // C++ division cuts towards zero, as the alignment rule asks.
        case Edge::centre:
            // For a span of 300 and an extent of 305 the offset is -5 / 2 = -2, where rounding
            // down would give -3. The span is widened before the subtraction for the same reason
            // as the start.
            return frame_coordinate(from + (__int128{span} - extent) / 2, axis);
        case Edge::far:
            return frame_coordinate(from + span - margin - extent, axis);
    }
    // Reached only by a value outside the three enumerators, as each case above returns.
    return core::fail("unknown alignment");
}

// Left and top become near, center and middle become centre, and whatever remains becomes far, so
// both axes share the arithmetic in aligned.
Edge edge_of(slide_ops::Horizontal to) {
    return to == slide_ops::Horizontal::left     ? Edge::near
           : to == slide_ops::Horizontal::center ? Edge::centre
                                                 : Edge::far;
}

Edge edge_of(slide_ops::Vertical to) {
    return to == slide_ops::Vertical::top ? Edge::near : to == slide_ops::Vertical::middle ? Edge::centre : Edge::far;
}

std::string_view z_operation(slide_ops::ZTarget to) {
    switch (to) {
        case slide_ops::ZTarget::front:
            return "BRING_TO_FRONT";
        case slide_ops::ZTarget::back:
            return "SEND_TO_BACK";
        case slide_ops::ZTarget::forward:
            return "BRING_FORWARD";
        case slide_ops::ZTarget::backward:
            return "SEND_BACKWARD";
    }
    return "BRING_TO_FRONT";
}

// Moves elements[index] where the z-order operation puts it.
void restack(std::vector<Element>& elements, std::size_t index, slide_ops::ZTarget to) {
    // The list runs from back to front, so the last element is the one drawn on top. The index
    // must be valid, because front and back both use the position after it.
    const auto at = elements.begin() + static_cast<std::ptrdiff_t>(index);
    switch (to) {
        case slide_ops::ZTarget::front:
            // Takes the element to the end and closes the gap, keeping the others in order: index
            // 1 of A B C D gives A C D B.
            std::rotate(at, at + 1, elements.end());
            break;
        case slide_ops::ZTarget::back:
            // The mirror case: index 2 of A B C D gives C A B D.
            std::rotate(elements.begin(), at, at + 1);
            break;
        case slide_ops::ZTarget::forward:
            // An element already at the front stays where it is, as does one already at the back
            // in the next case.
            if (index + 1 < elements.size()) std::swap(elements[index], elements[index + 1]);
            break;
        case slide_ops::ZTarget::backward:
            if (index > 0) std::swap(elements[index], elements[index - 1]);
            break;
    }
}

// The cell whose merge covers (row, column): the first uncovered cell, row by
// row, that spans more than one cell and reaches over it.
std::optional<std::pair<std::size_t, std::size_t>> merge_head(const model::Table& table, std::uint64_t row,
                                                              std::uint64_t column) {
    // A merge reaches down and to the right of its head, so cells below the row or right of the
    // column need no look. Stopping there also keeps the unsigned subtractions further down from
    // wrapping.
    for (std::size_t r = 0; r < table.cells.size() && r <= row; ++r) {
        const auto& cells = table.cells[r];
        for (std::size_t c = 0; c < cells.size() && c <= column; ++c) {
            const model::TableCell& cell = cells[c];
            // A covered cell cannot be the head of a merge, and a cell spanning one by one reaches
            // over nothing but itself.
            if (cell.covered || (cell.row_span <= 1 && cell.column_span <= 1)) continue;
            // A span of 0 counts as 1; otherwise a cell with just a column span set could not
            // cover even its own row.
            const std::uint64_t rows = std::max<std::uint64_t>(cell.row_span, 1);
            const std::uint64_t columns = std::max<std::uint64_t>(cell.column_span, 1);
            // A head at (1, 1) spanning 2 × 2 covers (2, 2), since 2 - 1 is below 2 both ways, but
            // not (3, 1), where 3 - 1 is not.
            if (row - r < rows && column - c < columns) return std::pair{r, c};
        }
    }
    return std::nullopt;
}

Json cell_location(std::uint64_t row, std::uint64_t column) {
    Json location = Json::object();
    location["columnIndex"] = column;
    location["rowIndex"] = row;
    return location;
}

// The location names a cell when the object is a table; without it the request is for the object's
// own text, as with the speaker notes.
Json delete_all_text(std::string_view object_id, const std::optional<Json>& location) {
    Json body = Json::object();
    if (location) body["cellLocation"] = *location;
    body["objectId"] = object_id;
    body["textRange"] = Json{{"type", "ALL"}};
    return Json{{"deleteText", std::move(body)}};
}

// Index 0 replaces the old text only if that text is already gone, so a caller with text in place
// sends delete_all_text first.
Json insert_at_start(std::string_view object_id, const std::optional<Json>& location, std::string_view text) {
    Json body = Json::object();
    if (location) body["cellLocation"] = *location;
    body["insertionIndex"] = 0;
    body["objectId"] = object_id;
    body["text"] = text;
    return Json{{"insertText", std::move(body)}};
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// One shape operation on one slide; each overload is one operation.
struct OpCompiler {
    model::Page& page;
    std::int64_t width;
    std::int64_t height;
    const brand::Brand& brand;
    CompiledEdit& compiled;

    std::vector<Element>& elements() { return page.elements; }

    core::Result<Json> operator()(const slide_ops::SetText& op) {
        // Uses the nested search, so a shape inside a group can be written to, unlike the
        // operations that call locate and reach top-level elements alone.
        const std::vector<std::size_t> path = TRY(locate_path(elements(), op.shape));
        Element& element = element_at(elements(), path);
        const std::string name{label(element)};
        std::optional<brand::TextBrand> style;
        if (element.kind == "placeholder") {
            // The brand's text style is looked up just for a placeholder with no paragraphs yet.
            // One that has text, and any text box or shape, goes to write_text without a style.
            if (element.paragraphs.empty()) {
                const std::optional<std::string_view> type =
                    element.placeholder_type ? std::optional<std::string_view>(*element.placeholder_type)
                                             : std::nullopt;
                style = brand.for_placeholder(type);
            }
        } else if (element.kind == "table") {
            return core::fail(kTableHoldsCells, name);
        } else if (element.kind == "group") {
            // The error lists each direct child by id and label, so the user can name one of them
            // in the next call.
            std::vector<std::string> children;
            for (const Element& child : element.children) {
                children.push_back(fmt::format("{} \"{}\"", child.object_id, label(child)));
            }
            return core::fail(kGroupHoldsChildren, name, fmt::join(children, ", "));
        } else if (element.kind != "text_box" && element.kind != "shape") {
            return core::fail(kHoldsNoText, name, element.kind);
        }
        const std::size_t paragraphs = TRY(write_text(element, op.text, style, compiled.requests, compiled.notes));
        return fmt::format("set the text of \"{}\" ({} paragraphs)", name, paragraphs);
    }

    core::Result<Json> operator()(const slide_ops::Move& op) {
        Element& element = elements()[TRY(locate(elements(), op.shape))];
        if (!element.frame) return core::fail(std::string(kNoStartFrame));
        // Copied, because place receives the element by mutable reference and the size comparison
        // below needs the old frame.
        const Frame before = *element.frame;
        const Frame after = TRY(op.frame.resolve(before, width, height));
        compiled.requests.push_back(TRY(place(element, after)));
        // A picture is recorded when its width or height changes, not when it is merely shifted.
        // The search keeps a picture resized twice from being listed twice.
        if (element.kind == "picture" && (after.width != before.width || after.height != before.height)) {
            std::pair<std::string, std::string> picture{page.object_id, element.object_id};
            auto& resized = compiled.resized_pictures;
            if (std::find(resized.begin(), resized.end(), picture) == resized.end()) {
                resized.push_back(std::move(picture));
            }
        }
        return fmt::format("moved \"{}\" to {}", label(element), slide_ops::describe(after));
    }

    core::Result<Json> operator()(const slide_ops::Align& op) {
        // The whole slide is the reference unless relative_to names a shape. That shape's frame is
        // copied before any target moves, so it may itself be among the targets without shifting
        // the others' goal.
        Frame box{0, 0, width, height};
        if (op.relative_to) {
            const Element& reference = elements()[TRY(locate(elements(), *op.relative_to))];
            if (!reference.frame) return core::fail(std::string(kReferenceWithoutFrame));
            box = *reference.frame;
        }
        // The margin is worked out once, with the slide width as its reference length, and serves
        // both axes. Leaving it out means 0.
        const std::int64_t margin = op.margin ? TRY(pptx::units::length(*op.margin, width, "margin")) : 0;
        std::vector<std::string> names;
        for (const slide_ops::Selector& target : op.targets) {
            Element& element = elements()[TRY(locate(elements(), target))];
            if (!element.frame) return core::fail(kNoPosition, label(element));
            Frame frame = *element.frame;
            // An axis the operation does not mention keeps its old coordinate.
            if (op.horizontal) {
                frame.x = TRY(aligned(edge_of(*op.horizontal), box.x, box.width, frame.width, margin, "x"));
            }
            if (op.vertical) {
                frame.y = TRY(aligned(edge_of(*op.vertical), box.y, box.height, frame.height, margin, "y"));
            }
            // The frame alone is not enough: placing also needs the element's own size to work out
            // the transform that puts it there.
            if (!element.size) return core::fail(kNoSizeToMove, label(element));
            // The element is updated before transform_request is called, since the request is
            // built from the element as it then stands.
            element.affine = element.affine.placing(frame, element.size->width, element.size->height);
            element.frame = frame;
            element.frame_from_layout = false;
            compiled.requests.push_back(transform_request(element));
            names.push_back(quoted(label(element)));
        }
        return fmt::format("aligned {} {}", fmt::join(names, ", "),
                           pptx::edit::align_words(op.horizontal, op.vertical));
    }

    core::Result<Json> operator()(const slide_ops::AddTextBox& op) { return add_text_box(slide(), op, compiled); }
    core::Result<Json> operator()(const slide_ops::AddShape& op) { return add_shape(slide(), op, compiled); }
    core::Result<Json> operator()(const slide_ops::AddPicture& op) { return add_picture(slide(), op, compiled); }
    core::Result<Json> operator()(const slide_ops::InsertChart& op) { return insert_chart(slide(), op, compiled); }

    core::Result<Json> operator()(const slide_ops::DeleteShape& op) {
        const std::size_t index = TRY(locate(elements(), op.shape));
        // Id and label are copied, as the erase below destroys the element they come from. It also
        // moves the later elements down one, so indexes found earlier no longer hold.
        const std::string id = elements()[index].object_id;
        const std::string name{label(elements()[index])};
        elements().erase(elements().begin() + static_cast<std::ptrdiff_t>(index));
        compiled.requests.push_back(Json{{"deleteObject", Json{{"objectId", id}}}});
        return fmt::format("deleted \"{}\" (shape {})", name, id);
    }

    core::Result<Json> operator()(const slide_ops::ZOrder& op) {
        const std::size_t index = TRY(locate(elements(), op.shape));
        const std::string name{label(elements()[index])};
        Json body = Json::object();
        body["operation"] = z_operation(op.to);
        body["pageElementObjectIds"] = Json::array({elements()[index].object_id});
        compiled.requests.push_back(Json{{"updatePageElementsZOrder", std::move(body)}});
        // Restacking comes last because elements()[index] may be a different element afterwards;
        // the label and id were read before it.
        restack(elements(), index, op.to);
        return fmt::format("sent \"{}\" {}", name, slide_ops::word(op.to));
    }

    core::Result<Json> operator()(const slide_ops::Rename& op) {
        Element& element = elements()[TRY(locate(elements(), op.shape))];
        // Copied before the title changes, so the message can still show the old label.
        const std::string old_label{label(element)};
        compiled.requests.push_back(alt_text(element.object_id, op.name, op.description));
        if (op.name) element.title = *op.name;
        if (op.description) element.description = *op.description;
        const std::string to = op.name ? fmt::format(" to \"{}\"", *op.name) : std::string();
        return fmt::format("renamed \"{}\"{}", old_label, to);
    }

    core::Result<Json> operator()(const slide_ops::SetFill& op) {
        Element& element = elements()[TRY(locate(elements(), op.shape))];
        // The requests are gathered apart and appended only once fill_requests has succeeded, so a
        // refused colour leaves none of them behind. An absent fill or line is passed as null.
        const std::vector<Json> requests =
            TRY(fill_requests(element, op.fill ? &*op.fill : nullptr, op.line ? &*op.line : nullptr));
        compiled.requests.insert(compiled.requests.end(), requests.begin(), requests.end());
        return fmt::format("styled \"{}\"", label(element));
    }

    core::Result<Json> operator()(const slide_ops::Rotate& op) {
        Element& element = elements()[TRY(locate(elements(), op.shape))];
        if (!element.size) return core::fail(kNoSizeToRotate, label(element));
        if (!element.frame) return core::fail(kNoPosition, label(element));
        const double degrees = TRY(slide_ops::reduced_degrees(op.degrees));
        const double angle = radians(degrees);
        // Built from the angle alone, not from the element's present transform, so the operation
        // sets the rotation and does not add to it: 45 twice ends at 45. At 90 degrees the terms
        // are nearly 0, -1, 1 and 0, which turns the x axis onto the downward y axis, clockwise on
        // the slide.
        const model::Affine turned{.scale_x = std::cos(angle),
                                   .shear_x = -std::sin(angle),
                                   .shear_y = std::sin(angle),
                                   .scale_y = std::cos(angle)};
        element.affine = turned.placing(*element.frame, element.size->width, element.size->height);
        element.rotation = degrees;
        compiled.requests.push_back(transform_request(element));
        // fmt writes a double in the shortest form that reads back: 45, 12.5.
        return fmt::format("rotated \"{}\" to {}°", label(element), degrees);
    }

    core::Result<Json> operator()(const slide_ops::SetCell& op) {
        const std::vector<std::size_t> path = TRY(locate_path(elements(), op.shape));
        Element& element = element_at(elements(), path);
        const std::string name{label(element)};
        if (!element.table) return core::fail(kNotATable, name, element.kind);
        model::Table& table = *element.table;
        const std::uint64_t row = op.row;
        const std::uint64_t column = op.column;
        // The row is tested first, since looking up the row's length is valid only for a row that
        // exists.
        if (row >= table.cells.size() || column >= table.cells[row].size()) {
            return core::fail(kCellOutside, name, table.rows, table.columns, row, column);
        }
        model::TableCell& cell = table.cells[row][column];
        if (cell.covered) {
            if (const auto head = merge_head(table, row, column)) {
                return core::fail(kCoveredWithHead, row, column, name, head->first, head->second);
            }
            return core::fail(kCovered, row, column, name);
        }
        const Json location = cell_location(row, column);
        // The deletion must come before the insertion, or it would take the new text with it. Each
        // is sent only when there is text to delete or insert, so clearing an empty cell sends
        // nothing.
        if (!cell.text.empty()) compiled.requests.push_back(delete_all_text(element.object_id, location));
        if (!op.text.empty()) compiled.requests.push_back(insert_at_start(element.object_id, location, op.text));
        cell.text = op.text;
        return fmt::format("set row {}, column {} of \"{}\"", row, column, name);
    }

    core::Result<Json> operator()(const slide_ops::SetNotes& op) {
        // Without a notes shape there is no object id for the requests to name, so nothing is
        // changed.
        if (!page.notes_object_id) return core::fail(std::string(kNoNotesShape));
        const std::string& notes_id = *page.notes_object_id;
        if (!page.notes.empty()) compiled.requests.push_back(delete_all_text(notes_id, std::nullopt));
        if (!op.text.empty()) compiled.requests.push_back(insert_at_start(notes_id, std::nullopt, op.text));
        page.notes = op.text;
        // Notes of nothing but whitespace count as none, though page.notes keeps them as given.
        page.has_notes = !core::trim_unicode_whitespace(core::to_utf8_lossy(op.text)).empty();
        return Json("set the speaker notes");
    }

    Slide slide() { return Slide{.page = page, .width = width, .height = height, .brand = brand}; }
};

}  // namespace shape_ops
}  // namespace

// The result is a view into the element, so it ends with the element or a change to the string
// behind it; the operations copy it where either may happen.
std::string_view label(const model::Element& element) {
    return element.title.empty() ? std::string_view(element.object_id) : std::string_view(element.title);
}

// Ids and titles are tried across the whole list before any placeholder word, so an element titled
// "title" wins over a TITLE placeholder that stands earlier. In both passes the first match in
// list order is taken, and an id selector does not reach the second pass.
core::Result<std::size_t> locate(const std::vector<model::Element>& elements, const slide_ops::Selector& selector) {
    const std::string key = shape_ops::selector_key(selector);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (shape_ops::answers_to(elements[i], key)) return i;
    }
    if (const std::string* name = selector.name()) {
        const std::vector<std::string_view> types = shape_ops::placeholder_types_of(*name);
        for (std::size_t i = 0; i < elements.size() && !types.empty(); ++i) {
            if (!elements[i].placeholder_type) continue;
            for (std::string_view type : types) {
                if (core::iequals_ascii(*elements[i].placeholder_type, type)) return i;
            }
        }
    }
    return shape_ops::no_top_level_shape(selector);
}

core::Result<std::vector<std::size_t>> locate_path(const std::vector<model::Element>& elements,
                                                   const slide_ops::Selector& selector) {
    // Kept as a value instead of passed through TRY, because a miss here still leaves the nested
    // search. A top-level match, placeholder words included, wins over a nested one; if both
    // searches fail, the error is the one from locate.
    auto top = locate(elements, selector);
    if (top) return std::vector<std::size_t>{top.value()};
    std::vector<std::size_t> path;
    if (shape_ops::find_nested(elements, shape_ops::selector_key(selector), path)) return path;
    return top.take_error();
}

// An absent value is left out of the request, while an empty string is sent as a value, so the two
// must not be confused.
core::Json alt_text(std::string_view object_id, const std::optional<std::string>& title,
                    const std::optional<std::string>& description) {
    core::Json body = core::Json::object();
    if (description) body["description"] = *description;
    body["objectId"] = object_id;
    if (title) body["title"] = *title;
    return core::Json{{"updatePageElementAltText", std::move(body)}};
}

// The initialisers follow the order of OpCompiler's fields. The compiler holds references to the
// page, brand and output, which is enough as it lives just for this call. A new kind of operation
// needs its own overload there, or the visit does not compile.
core::Result<core::Json> compile_op(model::Page& page, std::int64_t slide_width, std::int64_t slide_height,
                                    const brand::Brand& brand, const slide_ops::ShapeOp& op, CompiledEdit& compiled) {
    shape_ops::OpCompiler compiler{page, slide_width, slide_height, brand, compiled};
    return std::visit(compiler, op.kind);
}

}  // namespace gslides::compile
