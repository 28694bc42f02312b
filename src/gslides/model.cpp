/*
 * Reads a Google Slides presentation reply into the Deck model, and holds the transform arithmetic
 * and the copy-on-write slide list behind it. deck() first builds tables of frames and text sizes
 * from layouts and masters, because slide placeholders that lack their own look them up by parent
 * id. It then reads the slides through read_page() and element(), which recurses into groups and
 * carries the group's transform down. Lengths are brought to EMU and text sizes to points on the
 * way in. Absent fields become defaults or empty optionals instead of errors.
 */
#include "gslides/model.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "gslides/model_json.h"

namespace gslides::model {
namespace {

using core::Json;
using namespace model_json;

constexpr double kDegreesPerRadian = 57.29577951308232;
// A placeholder's text size is looked for this many steps up its parents;
// the bound also ends a cycle of parent ids.
constexpr int kMostSizeLookups = 4;

bool is_blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

// Frames come from outside numbers and may lie near the ends of the 64-bit
// range: their sums and differences are held at those ends.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum overflows only when both numbers have the same sign, so the sign of b tells which
        // end was passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        // Taking away a negative number can only pass the upper end, and a positive one only the
        // lower: 0 minus the smallest value is held at the largest.
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

// Both dimensions are needed; with one missing there is no size, and the callers then make no
// frame from it. The result is in EMU, whatever unit the reply used.
std::optional<Size> size_of(const Json* size) {
    const auto width = emu(member(size, "width"));
    const auto height = emu(member(size, "height"));
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

// The size of the first sized paragraph of a shape's text.
std::optional<double> text_size(const Json& page_element) {
    for (const Paragraph& paragraph : text_of(at(page_element, {"shape", "text"}))) {
        if (paragraph.size_pt) return paragraph.size_pt;
    }
    return std::nullopt;
}

// Walks up the parent ids until an entry has a text size. If a slide title's layout parent has
// none and the master's has 44, the second lookup returns 44. The walk also ends at an id that is
// not in the table or an entry without a parent.
std::optional<double> inherited_size(const Json& page_element, const SizeTable& sizes) {
    const std::string* id = string_at(page_element, {"shape", "placeholder", "parentObjectId"});
    for (int lookup = 0; id && lookup < kMostSizeLookups; ++lookup) {
        const auto found = sizes.find(std::string_view(*id));
        if (found == sizes.end()) return std::nullopt;
        if (found->second.size_pt) return found->second.size_pt;
        if (!found->second.parent) return std::nullopt;
        // Points into the table entry, which stays in place because the table is not changed
        // during the walk.
        id = &*found->second.parent;
    }
    return std::nullopt;
}

// The returned words steer element(), which compares against them to choose what else to read, so
// a renamed kind must change there too.
std::string_view kind_of(const Json& page_element) {
    if (const Json* shape = member(&page_element, "shape")) {
        // Checked before the shape type, so a placeholder that is also a TEXT_BOX is still read as
        // a placeholder and gets its inherited frame and size.
        if (member(shape, "placeholder")) return "placeholder";
        const std::string* type = string_at(member(shape, "shapeType"));
        return type && *type == "TEXT_BOX" ? "text_box" : "shape";
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKinds{{
        {"image", "picture"},
        {"elementGroup", "group"},
        {"line", "line"},
        {"table", "table"},
        {"sheetsChart", "sheets_chart"},
        {"video", "video"},
        {"wordArt", "word_art"},
    }};
    for (const auto& [key, kind] : kKinds) {
        if (member(&page_element, key)) return kind;
    }
    return "other";
}

// The box around the members that have a frame.
std::optional<Frame> union_of(const std::vector<Element>& members) {
    // Edges are merged rather than widths. Members at x 10 with width 20 and x 50 with width 10
    // have right edges 30 and 60, so the box is x 10, width 50. With no framed member the result
    // stays empty.
    std::optional<Frame> box;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    for (const Element& member : members) {
        if (!member.frame) continue;
        const Frame& f = *member.frame;
        const std::int64_t member_right = saturating_add(f.x, f.width);
        const std::int64_t member_bottom = saturating_add(f.y, f.height);
        if (!box) {
            box = f;
            right = member_right;
            bottom = member_bottom;
            continue;
        }
        box->x = std::min(box->x, f.x);
        box->y = std::min(box->y, f.y);
        right = std::max(right, member_right);
        bottom = std::max(bottom, member_bottom);
    }
    if (box) {
        // Widths can be taken only now: a later member may have moved the left or top edge after
        // the right and bottom were recorded.
        box->width = saturating_sub(right, box->x);
        box->height = saturating_sub(bottom, box->y);
    }
    return box;
}

// Expects element() to have set out.frame already when the element has its own size. Text size is
// looked up through several parents, but the frame comes from the direct parent alone.
void read_placeholder(const Json& page_element, const FrameTable& frames, const SizeTable& sizes, Element& out) {
    const Json* placeholder = at(page_element, {"shape", "placeholder"});
    const std::string* type = string_at(member(placeholder, "type"));
    out.placeholder_type = type ? *type : "BODY";
    out.placeholder_index = count(member(placeholder, "index")).value_or(0);
    out.inherited_size_pt = inherited_size(page_element, sizes);
    // The inherited text size is set before this return, so a placeholder with its own frame still
    // gets it.
    if (out.frame) return;
    // Without a size of its own the element sits where its direct parent does.
    const std::string* parent = string_at(member(placeholder, "parentObjectId"));
    if (!parent) return;
    const auto found = frames.find(std::string_view(*parent));
    if (found == frames.end()) return;
    const Frame& f = found->second;
    out.frame = f;
    out.size = Size{static_cast<double>(f.width), static_cast<double>(f.height)};
    // Size and transform are rebuilt to agree with the borrowed frame: a plain translation to x, y
    // with the frame's width and height gives the same frame back from Affine::frame().
    out.affine = Affine{1, 0, 0, 1, static_cast<double>(f.x), static_cast<double>(f.y)};
    out.frame_from_layout = true;
}

// One past the last row or position that a span of `span` from `start`
// reaches, cut at `limit`; a span of 0 counts as 1, and no sum overflows.
std::uint64_t span_end(std::uint64_t start, std::uint64_t span, std::uint64_t limit) {
    const std::uint64_t length = std::max<std::uint64_t>(span, 1);
    // With start 2, span 5 and limit 4 the result is 4. A start at or past the limit is returned
    // as is, so loops from start to the result do nothing. Comparing with limit - start avoids
    // adding a huge span.
    return start >= limit ? start : start + std::min(length, limit - start);
}

// A grid larger than this is left as the reply lists it: a reply claiming
// millions of columns would otherwise make the reader allocate them all.
constexpr std::uint64_t kMostGridCells = 1 << 20;

// Places the listed cells on a full grid when some row lists fewer cells than the table has
// columns. Cells take the next position not occupied by an earlier span. In a table of 3 columns
// whose first cell spans 2 rows, a second row listing 2 cells gets them at columns 1 and 2, with
// column 0 left covered.
void regrid(Table& table) {
    const std::uint64_t columns = table.columns;
    const std::uint64_t rows = table.cells.size();
    // The product can wrap for a huge column count, which the last test catches. With columns
    // within the limit, the product of rows really held in memory does not wrap.
    if (columns == 0 || rows * columns > kMostGridCells || columns > kMostGridCells) return;
    const bool short_row =
        std::any_of(table.cells.begin(), table.cells.end(), [&](const auto& row) { return row.size() < columns; });
    if (!short_row) return;
    TableCell filler;
    // Positions that no listed cell claims stay covered and so print as null.
    filler.covered = true;
    std::vector<std::vector<TableCell>> grid(rows, std::vector<TableCell>(columns, filler));
    std::vector<std::vector<bool>> occupied(rows, std::vector<bool>(columns, false));
    for (std::uint64_t r = 0; r < rows; ++r) {
        std::uint64_t p = 0;
        for (TableCell& cell : table.cells[r]) {
            while (p < columns && occupied[r][p]) ++p;
            // Cells beyond the row's last free column are dropped.
            if (p >= columns) break;
            const std::uint64_t last_row = span_end(r, cell.row_span, rows);
            const std::uint64_t last_column = span_end(p, cell.column_span, columns);
            // The whole rectangle of the span is marked, rows below included, so that later rows
            // step over it when they place their own cells.
            for (std::uint64_t i = r; i < last_row; ++i) {
                std::fill(occupied[i].begin() + static_cast<std::ptrdiff_t>(p),
                          occupied[i].begin() + static_cast<std::ptrdiff_t>(last_column), true);
            }
            cell.covered = false;
            const std::uint64_t advance = std::max<std::uint64_t>(cell.column_span, 1);
            grid[r][p] = std::move(cell);
            // Compares with the columns left instead of adding first, so a huge span cannot
            // overflow: at p 1 of 3 columns a span of 5 moves p to 3.
            p = advance >= columns - p ? columns : p + advance;
        }
    }
    table.cells = std::move(grid);
}

// Marks the positions under a merge as covered, except its top-left cell. A 2 by 2 merge at row 0,
// column 1 covers row 0, column 2 and columns 1 and 2 of row 1. It needs cells at their true
// columns, so it runs after regrid().
void cover_merges(Table& table) {
    const std::uint64_t rows = table.cells.size();
    for (std::uint64_t j = 0; j < rows; ++j) {
        for (std::uint64_t k = 0; k < table.cells[j].size(); ++k) {
            const TableCell& cell = table.cells[j][k];
            // The scan goes row by row, so a merge covers its other cells before they are reached.
            // Skipping them keeps spans listed on covered cells from spreading further.
            if (cell.covered || (cell.row_span < 2 && cell.column_span < 2)) continue;
            const std::uint64_t last_row = span_end(j, cell.row_span, rows);
            const std::uint64_t column_span = cell.column_span;
            for (std::uint64_t i = j; i < last_row; ++i) {
                auto& row = table.cells[i];
                // Rows can differ in length when regrid() left the table as listed, so the span is
                // cut at this row's own size.
                const std::uint64_t last_column = span_end(k, column_span, row.size());
                for (std::uint64_t p = k; p < last_column; ++p) {
                    if (i != j || p != k) row[p].covered = true;
                }
            }
        }
    }
}

// master_elements() leaves these types out. Types not listed, such as FOOTER or SLIDE_NUMBER, go
// through as decoration.
bool is_content_placeholder(std::string_view type) {
    static constexpr std::array<std::string_view, 10> kContent{
        "TITLE", "CENTERED_TITLE", "SUBTITLE", "BODY", "OBJECT", "CHART", "TABLE", "MEDIA", "PICTURE", "SLIDE_IMAGE"};
    return std::find(kContent.begin(), kContent.end(), type) != kContent.end();
}

// The result points into the reply, which has to outlive it. It is null when no id is given or no
// page in the list has it.
const Json* page_with_id(const Json& reply, std::string_view list, const std::string* id) {
    if (!id) return nullptr;
    for (const Json& page : items(member(&reply, list))) {
        const std::string* page_id = string_at(member(&page, "objectId"));
        if (page_id && *page_id == *id) return &page;
    }
    return nullptr;
}

bool has_text(const Json& page_element) {
    const auto paragraphs = text_of(at(page_element, {"shape", "text"}));
    return std::any_of(paragraphs.begin(), paragraphs.end(), [](const Paragraph& p) { return !is_blank(p.text); });
}

// Layouts first, then masters, so that a master's entry wins.
template <typename Visit>
void for_each_design_element(const Json& reply, Visit&& visit) {
    // Only the top-level elements of a page are visited, not the members of groups, so the tables
    // can apply an element's transform without a parent. Elements without an id are skipped, as
    // nothing could look them up.
    for (const std::string_view list : {"layouts", "masters"}) {
        for (const Json& page : items(member(&reply, list))) {
            for (const Json& page_element : items(member(&page, "pageElements"))) {
                if (const std::string* id = string_at(member(&page_element, "objectId"))) visit(*id, page_element);
            }
        }
    }
}

// Lists just the placeholders that have an id. An entry gets a frame only if the frame table holds
// that id, which needs a size on the element itself or on a master element of the same id.
Layout read_layout(const Json& layout, const FrameTable& frames) {
    Layout out;
    out.object_id = string_or_empty(member(&layout, "objectId"));
    out.name = string_or_empty(at(layout, {"layoutProperties", "name"}));
    out.display_name = string_or_empty(at(layout, {"layoutProperties", "displayName"}));
    for (const Json& page_element : items(member(&layout, "pageElements"))) {
        const Json* placeholder = at(page_element, {"shape", "placeholder"});
        const std::string* id = string_at(member(&page_element, "objectId"));
        if (!placeholder || !id) continue;
        LayoutPlaceholder& entry = out.placeholders.emplace_back();
        entry.object_id = *id;
        if (const std::string* type = string_at(member(placeholder, "type"))) entry.type = *type;
        entry.index = count(member(placeholder, "index")).value_or(0);
        if (const auto found = frames.find(std::string_view(*id)); found != frames.end()) entry.frame = found->second;
    }
    return out;
}

Page read_page(const Json& reply, const Json& slide, std::uint64_t number, const FrameTable& frames,
               const SizeTable& sizes, std::string& scratch) {
    Page page;
    page.object_id = string_or_empty(member(&slide, "objectId"));
    page.number = number;
    page.layout_object_id = optional_string(at(slide, {"slideProperties", "layoutObjectId"}));
    const auto page_elements = items(member(&slide, "pageElements"));
    page.elements.reserve(page_elements.size());
    // The empty transform stands for the page itself: a top-level element has no group around it.
    for (const Json& page_element : page_elements) page.elements.push_back(element(page_element, {}, frames, sizes));
    const auto notes_elements = items(slide, {"slideProperties", "notesPage", "pageElements"});
    // This looks at the text of all top-level shapes on the notes page, while notes_text() takes
    // BODY placeholders only, so has_notes can be true with notes empty.
    page.has_notes = std::any_of(notes_elements.begin(), notes_elements.end(), has_text);
    page.notes = notes_text(slide);
    page.notes_object_id =
        optional_string(at(slide, {"slideProperties", "notesPage", "notesProperties", "speakerNotesObjectId"}));
    page.master_elements = master_elements(reply, slide, frames, sizes);
    page.signature = signature(slide, scratch);
    return page;
}

std::int64_t page_dimension(const Json& reply, std::string_view key, std::int64_t fallback) {
    const auto value = emu(at(reply, {"pageSize", key}));
    return value ? round_emu(*value) : fallback;
}

}  // namespace

// Casting a double outside the 64-bit range is undefined, so NaN and both ends are dealt with
// before the cast. Infinities are held at the ends as well. Halves round away from zero: 2.5 gives
// 3 and -2.5 gives -3.
std::int64_t round_emu(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double past the range; the largest below it fits.
    constexpr double kLimit = 9223372036854775808.0;
    const double rounded = std::round(value);
    if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, unlike the upper test: -2^63 is itself a valid 64-bit value.
    if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

Affine Affine::from(const Json* transform) {
    if (!transform || transform->is_null()) return {};
    Affine out;
    out.scale_x = number(member(transform, "scaleX")).value_or(1);
    out.shear_x = number(member(transform, "shearX")).value_or(0);
    out.shear_y = number(member(transform, "shearY")).value_or(0);
    out.scale_y = number(member(transform, "scaleY")).value_or(1);
    const std::string* unit = string_at(member(transform, "unit"));
    // The unit applies to the translations alone, since scales and shears are plain ratios. Units
    // other than PT are read as EMU.
    const double scale = unit && *unit == "PT" ? kEmuPerPoint : 1;
    out.translate_x = number(member(transform, "translateX")).value_or(0) * scale;
    out.translate_y = number(member(transform, "translateY")).value_or(0) * scale;
    return out;
}

// The matrix product this * local: a point goes through local first and then through this
// transform, so the parent is the object and the child the argument. With a parent of scale 2 and
// translate_x 100, a child at translate_x 10 lands at 2 * 10 + 100 = 120. Swapping the two gives
// another result.
Affine Affine::then(const Affine& local) const {
    return Affine{
        .scale_x = scale_x * local.scale_x + shear_x * local.shear_y,
        .shear_x = scale_x * local.shear_x + shear_x * local.scale_y,
        .shear_y = shear_y * local.scale_x + scale_y * local.shear_y,
        .scale_y = shear_y * local.shear_x + scale_y * local.scale_y,
        .translate_x = scale_x * local.translate_x + shear_x * local.translate_y + translate_x,
        .translate_y = shear_y * local.translate_x + scale_y * local.translate_y + translate_y,
    };
}

// Gives the box before rotation: the drawn lengths of both sides, set around the drawn centre.
// Size 200 by 100 turned 90 degrees about the origin (shear_x -1, shear_y 1, scales 0) has its
// centre at -50, 100, so the frame is x -150, y 50, width 200, height 100. The angle is kept
// apart, in rotation().
Frame Affine::frame(double width, double height) const {
    const double rendered_width = width * std::hypot(scale_x, shear_y);
    const double rendered_height = height * std::hypot(shear_x, scale_y);
    const double centre_x = translate_x + (scale_x * width + shear_x * height) / 2;
    const double centre_y = translate_y + (shear_y * width + scale_y * height) / 2;
    return Frame{round_emu(centre_x - rendered_width / 2), round_emu(centre_y - rendered_height / 2),
                 round_emu(rendered_width), round_emu(rendered_height)};
}

// Works back from a wanted frame to a transform for an element of the given size. Only the angle
// of this transform is kept; its scale, skew and position are replaced. An element 200 wide put in
// a frame 400 wide gets a horizontal scale of 2 along its turned axis.
Affine Affine::placing(const Frame& frame, double width, double height) const {
    const double angle = std::atan2(shear_y, scale_x);
    // The floor of 1 avoids a division by zero for flat elements, such as a horizontal line of
    // height 0.
    const double sx = static_cast<double>(frame.width) / std::max(width, 1.0);
    const double sy = static_cast<double>(frame.height) / std::max(height, 1.0);
    Affine out;
    out.scale_x = std::cos(angle) * sx;
    out.shear_x = -std::sin(angle) * sy;
    out.shear_y = std::sin(angle) * sx;
    out.scale_y = std::cos(angle) * sy;
    const double centre_x = static_cast<double>(frame.x) + static_cast<double>(frame.width) / 2;
    const double centre_y = static_cast<double>(frame.y) + static_cast<double>(frame.height) / 2;
    // Solves the centre formula of frame() for the translation, so that the element turns around
    // the middle of the new frame and not around its corner.
    out.translate_x = centre_x - (out.scale_x * width / 2 + out.shear_x * height / 2);
    out.translate_y = centre_y - (out.shear_y * width / 2 + out.scale_y * height / 2);
    return out;
}

// The angle of the transformed x axis, from -180 to 180 degrees. Since y grows downwards, positive
// is clockwise: scale_x 0 with shear_y 1 gives 90.
double Affine::rotation() const { return std::atan2(shear_y, scale_x) * kDegreesPerRadian; }

// Null when no slide has the id. The pointer should not be kept across changes to the slides,
// since edit() may replace a shared page by a copy.
const Page* Deck::page(std::string_view object_id) const {
    const auto found =
        std::find_if(slides.begin(), slides.end(), [&](const Page& page) { return page.object_id == object_id; });
    return found == slides.end() ? nullptr : &*found;
}

// An index equal to the number of pages appends; a larger one is not allowed and not checked. Page
// numbers are left as they are, here and in erase() and move().
void Slides::insert(std::size_t index, Page page) {
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(index), std::make_shared<Page>(std::move(page)));
}

void Slides::erase(std::size_t index) { pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(index)); }

// The page ends up at index `to` of the finished list, and the pages between shift by one. From A
// B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C. Both indices must be in
// range; equal ones change nothing. Pages are not copied, only their pointers move.
void Slides::move(std::size_t from, std::size_t to) {
    const auto first = pages_.begin();
    if (from < to) {
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(to) + 1);
    } else if (to < from) {
        std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
    }
}

// Gives a page to write to, copying it first if another holder shares it. Finish writing before
// the deck is copied: the copy would share the page, and later writes through the old reference
// would show in both. An index out of range throws std::out_of_range.
Page& Slides::edit(std::size_t index) {
    Shared& page = pages_.at(index);
    if (page.use_count() != 1) {
        page = std::make_shared<Page>(*page);
    } else {
        // Another deck may have let go of the page just now: see its last
        // reads done before this one writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    // Every page is made as a mutable Page (above and in push_back), so
    // writing through it is sound once no other deck holds it.
    return const_cast<Page&>(*page);
}

bool Slides::operator==(const Slides& other) const {
    // Pages shared by both lists are equal by pointer, which saves the deep comparison. Passing
    // both end iterators makes lists of different length unequal.
    return std::equal(pages_.begin(), pages_.end(), other.pages_.begin(), other.pages_.end(),
                      [](const Shared& a, const Shared& b) { return a == b || *a == *b; });
}

// Without a magnitude there is no value, which callers tell apart from 0. A missing unit is read
// as EMU.
std::optional<double> emu(const Json* dimension) {
    const auto magnitude = number(member(dimension, "magnitude"));
    if (!magnitude) return std::nullopt;
    const std::string* unit = string_at(member(dimension, "unit"));
    return unit && *unit == "PT" ? *magnitude * kEmuPerPoint : *magnitude;
}

// Google lists text as a flat run of elements: a paragraph marker opens a paragraph and the runs
// after it belong to it. A marker followed by "Hello " and "world\n" gives one paragraph, "Hello
// world".
std::vector<Paragraph> text_of(const Json* text) {
    std::vector<Paragraph> paragraphs;
    for (const Json& text_element : items(member(text, "textElements"))) {
        if (const Json* marker = member(&text_element, "paragraphMarker")) {
            Paragraph& paragraph = paragraphs.emplace_back();
            if (const Json* bullet = member(marker, "bullet")) {
                paragraph.level = count(member(bullet, "nestingLevel")).value_or(0);
                const std::string* glyph = string_at(member(bullet, "glyph"));
                // A bullet without a glyph still marks a list item, so it gets a round bullet
                // instead of none.
                paragraph.bullet = std::string(core::trim_unicode_whitespace(glyph ? *glyph : "\u2022"));
            }
            continue;
        }
        const Json* content = at(text_element, {"textRun", "content"});
        if (!content) content = at(text_element, {"autoText", "content"});
        const std::string* piece = string_at(content);
        if (!piece) continue;
        // Text that comes before any marker gets a paragraph of its own, as back() on an empty
        // list is undefined.
        if (paragraphs.empty()) paragraphs.emplace_back();
        Paragraph& paragraph = paragraphs.back();
        // The first run with visible text and a font size sets the paragraph's size. Blank runs
        // are passed over so that the size of a lone space or line break does not stand for the
        // text.
        if (!paragraph.size_pt && !is_blank(*piece)) {
            const Json* font_size = at(text_element, {"textRun", "style", "fontSize"});
            if (!font_size) font_size = at(text_element, {"autoText", "style", "fontSize"});
            if (const auto magnitude = number(member(font_size, "magnitude"))) {
                const std::string* unit = string_at(member(font_size, "unit"));
                paragraph.size_pt = unit && *unit == "EMU" ? *magnitude / kEmuPerPoint : *magnitude;
            }
        }
        paragraph.text += *piece;
    }
    for (Paragraph& paragraph : paragraphs) {
        // Cuts the line break that ends a paragraph but keeps breaks inside it. Text made of line
        // breaks alone becomes empty.
        const auto end = paragraph.text.find_last_not_of('\n');
        paragraph.text.resize(end == std::string::npos ? 0 : end + 1);
    }
    // A shape holding nothing but an empty paragraph counts as having no text. Two or more empty
    // paragraphs, or one with a bullet, are kept.
    if (paragraphs.size() == 1 && paragraphs[0].text.empty() && !paragraphs[0].bullet) paragraphs.clear();
    return paragraphs;
}

// Reads one page element, with `parent` as the combined transform of the groups around it, so
// frames come out in page coordinates. The shared fields are filled first because the branches by
// kind build on them: read_placeholder() checks the frame, and groups and tables use the
// transform.
Element element(const Json& page_element, const Affine& parent, const FrameTable& frames, const SizeTable& sizes) {
    Element out;
    out.affine = parent.then(Affine::from(member(&page_element, "transform")));
    out.size = size_of(member(&page_element, "size"));
    if (out.size) out.frame = out.affine.frame(out.size->width, out.size->height);
    out.rotation = out.affine.rotation();
    out.object_id = string_or_empty(member(&page_element, "objectId"));
    out.title = string_or_empty(member(&page_element, "title"));
    out.description = string_or_empty(member(&page_element, "description"));
    out.kind = kind_of(page_element);
    if (const Json* shape = member(&page_element, "shape")) out.paragraphs = text_of(member(shape, "text"));

    if (out.kind == "placeholder") {
        read_placeholder(page_element, frames, sizes, out);
    } else if (out.kind == "shape") {
        const std::string* type = string_at(page_element, {"shape", "shapeType"});
        out.shape_type = type ? *type : "RECTANGLE";
    } else if (out.kind == "picture") {
        const Json* image = member(&page_element, "image");
        out.content_url = optional_string(member(image, "contentUrl"));
        out.source_url = optional_string(member(image, "sourceUrl"));
    } else if (out.kind == "group") {
        const auto members = items(page_element, {"elementGroup", "children"});
        out.children.reserve(members.size());
        // Passes the combined transform and not the group's own, so nested groups add up.
        // Recursion goes as deep as the groups are nested.
        for (const Json& child : members) out.children.push_back(element(child, out.affine, frames, sizes));
        // A group without a size takes the box around its children, whose frames must therefore be
        // read first.
        if (!out.frame) out.frame = union_of(out.children);
    } else if (out.kind == "table") {
        // The pointer cannot be null here: kind_of() answers "table" only after finding this
        // member.
        const Json& table = *member(&page_element, "table");
        out.table = parse_table(table);
        // The sum of columns and rows replaces the size given on the element, and the frame is
        // computed again to match. If no sum can be made, the earlier size and frame stay.
        if (const auto size = table_size(table)) {
            out.size = size;
            out.frame = out.affine.frame(size->width, size->height);
        }
    }
    return out;
}

// Cells are first stored as the reply lists them, then regrid() puts them at their true columns,
// and then cover_merges() marks what the merges hide. The last two cannot be swapped, as covering
// goes by position.
Table parse_table(const Json& table) {
    Table out;
    const auto rows = items(member(&table, "tableRows"));
    out.rows = count(member(&table, "rows")).value_or(rows.size());
    out.columns = count(member(&table, "columns")).value_or(0);
    out.cells.reserve(rows.size());
    for (const Json& row : rows) {
        auto& cells = out.cells.emplace_back();
        for (const Json& cell : items(member(&row, "tableCells"))) {
            TableCell& entry = cells.emplace_back();
            const auto paragraphs = text_of(member(&cell, "text"));
            for (std::size_t i = 0; i < paragraphs.size(); ++i) {
                // Paragraphs of a cell are joined by line breaks: "a" and "b" become "a\nb", with
                // none at the end.
                if (i > 0) entry.text += '\n';
                entry.text += paragraphs[i].text;
            }
            entry.row_span = count(member(&cell, "rowSpan")).value_or(1);
            entry.column_span = count(member(&cell, "columnSpan")).value_or(1);
        }
    }
    regrid(out);
    cover_merges(out);
    // Without a column count regrid() does nothing, so the width of the first listed row is used.
    if (out.columns == 0) out.columns = out.cells.empty() ? 0 : out.cells.front().size();
    return out;
}

std::optional<Size> table_size(const Json& table) {
    const Json* columns = member(&table, "tableColumns");
    const Json* rows = member(&table, "tableRows");
    if (!columns || !columns->is_array() || !rows || !rows->is_array() || rows->empty()) return std::nullopt;
    Size size;
    // A column without a width adds nothing, so one missing entry does not discard the whole sum.
    for (const Json& column : items(columns)) size.width += emu(member(&column, "columnWidth")).value_or(0);
    for (const Json& row : items(rows)) size.height += emu(member(&row, "rowHeight")).value_or(0);
    // Written as a negation so that NaN, which fails both comparisons, is refused along with zero
    // and negative sums.
    if (!(size.width > 0 && size.height > 0)) return std::nullopt;
    return size;
}

// Collects what a slide shows from its layout and then its master, tagged with where it came from.
// Elements without a frame are left out, as they have no place on the page.
std::vector<MasterElement> master_elements(const Json& reply, const Json& slide, const FrameTable& frames,
                                           const SizeTable& sizes) {
    const Json* layout = page_with_id(reply, "layouts", string_at(slide, {"slideProperties", "layoutObjectId"}));
    // The layout's own master is preferred; the id on the slide serves when the layout is not
    // found or names none.
    const std::string* master_id = string_at(at(layout, {"layoutProperties", "masterObjectId"}));
    if (!master_id) master_id = string_at(slide, {"slideProperties", "masterObjectId"});
    const Json* master = page_with_id(reply, "masters", master_id);

    std::vector<MasterElement> out;
    for (const auto& [page, source] : {std::pair{layout, "layout"}, std::pair{master, "master"}}) {
        for (const Json& page_element : items(member(page, "pageElements"))) {
            const std::string* type = string_at(page_element, {"shape", "placeholder", "type"});
            if (type && is_content_placeholder(*type)) continue;
            Element decoration = element(page_element, {}, frames, sizes);
            if (!decoration.frame) continue;
            // Content placeholders were skipped above, so a placeholder left here is page
            // furniture such as a date or slide number.
            if (decoration.kind == "placeholder") decoration.kind = "footer";
            out.push_back({std::move(decoration), source});
        }
    }
    return out;
}

std::string notes_text(const Json& slide) {
    std::string notes;
    bool first = true;
    for (const Json& page_element : items(slide, {"slideProperties", "notesPage", "pageElements"})) {
        const std::string* type = string_at(page_element, {"shape", "placeholder", "type"});
        if (!type || *type != "BODY") continue;
        for (const Paragraph& paragraph : text_of(at(page_element, {"shape", "text"}))) {
            // A flag is used because notes may still be empty after the first paragraph: an empty
            // paragraph followed by "b" has to give "\nb".
            if (!first) notes += '\n';
            notes += paragraph.text;
            first = false;
        }
    }
    return notes;
}

// Elements without a size get no entry, so a placeholder pointing to one stays without a frame.
FrameTable frame_table(const Json& reply) {
    FrameTable frames;
    for_each_design_element(reply, [&](const std::string& id, const Json& page_element) {
        const auto size = size_of(member(&page_element, "size"));
        if (!size) return;
        frames.insert_or_assign(id, Affine::from(member(&page_element, "transform")).frame(size->width, size->height));
    });
    return frames;
}

// Entries are made even for elements without a text size: the stored parent id lets
// inherited_size() go on to the next level.
SizeTable size_table(const Json& reply) {
    SizeTable sizes;
    for_each_design_element(reply, [&](const std::string& id, const Json& page_element) {
        sizes.insert_or_assign(
            id, SizeEntry{text_size(page_element),
                          optional_string(at(page_element, {"shape", "placeholder", "parentObjectId"}))});
    });
    return sizes;
}

// The label is the title, or the object id when the title is missing or empty, or a fixed text.
// The element's transform is applied alone, so the box is in page coordinates only for an element
// outside groups.
std::optional<std::pair<std::string, Frame>> master_element_box(const Json& page_element) {
    const auto size = size_of(member(&page_element, "size"));
    if (!size) return std::nullopt;
    const std::string* title = string_at(member(&page_element, "title"));
    const std::string* id = string_at(member(&page_element, "objectId"));
    std::string label = title && !title->empty() ? *title : id ? *id : "master element";
    return std::pair{std::move(label),
                     Affine::from(member(&page_element, "transform")).frame(size->width, size->height)};
}

Deck deck(const Json& reply) {
    Deck out;
    // Both tables must be complete before any slide is read, since element() looks up parents in
    // them.
    const FrameTable frames = frame_table(reply);
    const SizeTable sizes = size_table(reply);
    out.width = page_dimension(reply, "width", kDefaultWidth);
    out.height = page_dimension(reply, "height", kDefaultHeight);
    std::string scratch;
    const auto slides = items(member(&reply, "slides"));
    out.slides.reserve(slides.size());
    for (std::size_t i = 0; i < slides.size(); ++i) {
        // Slide numbers start at 1, so index 0 becomes number 1.
        out.slides.push_back(read_page(reply, slides[i], i + 1, frames, sizes, scratch));
    }
    for (const Json& layout : items(member(&reply, "layouts"))) out.layouts.push_back(read_layout(layout, frames));
    out.id = string_or_empty(member(&reply, "presentationId"));
    out.title = string_or_empty(member(&reply, "title"));
    out.revision_id = optional_string(member(&reply, "revisionId"));
    out.brand = brand::read(reply);
    return out;
}

}  // namespace gslides::model
