// The agent-facing JSON of the deck model. Members are added in the byte
// order of their keys, so the objects read the same whichever writer prints
// them. Pixels and points are floating numbers even when whole; counts,
// indices and spans are integers.
#include <cmath>

#include "gslides/model.h"

namespace gslides::model {
namespace {

using core::Json;

constexpr double kShownRotation = 0.01;  // degrees; less reads as upright
constexpr std::string_view kMergedNote = "null cells are covered by a merged cell; write to the merge's top-left cell.";

// Halves round away from zero, so 44.96 degrees prints as 45.0 and -0.25 as -0.3.
double one_decimal(double value) { return std::round(value * 10) / 10; }

// The paragraph's own size wins over the inherited one, and with neither the key is left out.
// Level 0 and a missing bullet are left out too, while text is written even when it is empty.
Json paragraph_json(const Paragraph& paragraph, const std::optional<double>& inherited_size_pt) {
    Json out = Json::object();
    if (paragraph.bullet) out["bullet"] = *paragraph.bullet;
    if (paragraph.level != 0) out["level"] = paragraph.level;
    if (const auto size = paragraph.size_pt ? paragraph.size_pt : inherited_size_pt) out["size_pt"] = *size;
    out["text"] = paragraph.text;
    return out;
}

// A covered cell is refused first, so one merged block gives one entry, at its top-left cell.
// Spans of 0 and 1 both mean an ordinary cell.
bool is_merge(const TableCell& cell) { return !cell.covered && (cell.row_span >= 2 || cell.column_span >= 2); }

Json table_json(const Table& table) {
    Json cells = Json::array();
    Json merged = Json::array();
    for (std::size_t r = 0; r < table.cells.size(); ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < table.cells[r].size(); ++c) {
            const TableCell& cell = table.cells[r][c];
            // A default Json is null, which tells a covered position from an uncovered cell whose
            // text is "".
            row.push_back(cell.covered ? Json() : Json(cell.text));
            if (!is_merge(cell)) continue;
            merged.push_back({{"column", c},
                              {"column_span", std::max<std::uint64_t>(cell.column_span, 1)},
                              {"row", r},
                              {"row_span", std::max<std::uint64_t>(cell.row_span, 1)}});
        }
        cells.push_back(std::move(row));
    }
    Json out = Json::object();
    out["cells"] = std::move(cells);
    out["columns"] = table.columns;
    // The list and its note go in together, so a table without merges has neither key.
    if (!merged.empty()) {
        out["merged"] = std::move(merged);
        out["merged_note"] = kMergedNote;
    }
    out["rows"] = table.rows;
    return out;
}

}  // namespace

// Groups recurse through their children, whose frames are in page coordinates already, since
// element() applied the group's transform. Optional fields are left out instead of written as
// null.
Json Element::to_json() const {
    Json out = Json::object();
    if (!children.empty()) {
        Json members = Json::array();
        for (const Element& child : children) members.push_back(child.to_json());
        out["children"] = std::move(members);
    }
    if (!description.empty()) out["description"] = description;
    if (frame && frame_from_layout) out["frame_from_layout"] = true;
    if (frame) out["frame_px"] = slide_ops::frame_json(*frame);
    if (shape_type) out["geometry"] = *shape_type;
    out["kind"] = kind;
    // Elements without a title go by their object id, so the key is present either way.
    out["name"] = title.empty() ? object_id : title;
    if (!paragraphs.empty()) {
        Json list = Json::array();
        for (const Paragraph& paragraph : paragraphs) list.push_back(paragraph_json(paragraph, inherited_size_pt));
        out["paragraphs"] = std::move(list);
    }
    if (placeholder_type) out["placeholder"] = {{"idx", placeholder_index}, {"type", *placeholder_type}};
    if (std::abs(rotation) > kShownRotation) out["rotation"] = one_decimal(rotation);
    out["shape_id"] = object_id;
    if (table) out["table"] = table_json(*table);
    return out;
}

// The casts make the division a floating one, so std::round sees the fraction and picks the
// nearest whole pixel.
Json Deck::size_px() const {
    return {{"height", std::round(static_cast<double>(height) / kEmuPerPixel)},
            {"width", std::round(static_cast<double>(width) / kEmuPerPixel)}};
}

// Scales and shears go out unrounded, since they are ratios and rounding would change the size.
// Translations are rounded to whole EMU, then cast back so that they still print as floating
// numbers.
Json Affine::to_json() const {
    return {{"scaleX", scale_x},
            {"scaleY", scale_y},
            {"shearX", shear_x},
            {"shearY", shear_y},
            {"translateX", static_cast<double>(round_emu(translate_x))},
            {"translateY", static_cast<double>(round_emu(translate_y))},
            {"unit", "EMU"}};
}

}  // namespace gslides::model
