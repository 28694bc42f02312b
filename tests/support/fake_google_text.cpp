// The Slides request kinds that edit the text of a shape or a table cell.
// Indexes count UTF-16 code units, as Google counts them; an index inside a
// surrogate pair is refused. The text is taken apart into characters with
// their run styles and paragraphs with their markers, edited, and written
// back as Google writes it: per paragraph a paragraphMarker, then textRun
// pieces of equally styled characters.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "support/fake_google_slides.h"

namespace hubtest::fake_google {
namespace slides {
namespace {

// One code point with its width in UTF-16 units and its run style. Requests give positions in
// units while edits work on places in the character vector, so the two counts must not be mixed:
// "a😀b" is three characters but four units.
struct Character {
    std::string bytes;  // one code point, UTF-8
    // Two for a code point outside the Basic Multilingual Plane, which UTF-8 writes in four bytes
    // and UTF-16 as a surrogate pair; one for the others.
    std::int64_t units = 1;
    core::Json style;
};

struct Text {
    std::vector<Character> characters;
    // Entry k belongs to paragraph k of paragraphs_of. An edit that adds or removes a line feed
    // has to add or remove a marker at the matching place, or the later paragraphs take on their
    // neighbours' styles and bullets.
    std::vector<core::Json> markers;  // one per paragraph: {"style", "bullet"}

    std::int64_t length() const {
        std::int64_t total = 0;
        for (const auto& c : characters) total += c.units;
        return total;
    }
};

// A half-open span of places in Text::characters, not of UTF-16 units. It goes stale as soon as
// characters before it are inserted or erased.
struct Paragraph {
    std::size_t start = 0;  // first character
    std::size_t end = 0;    // one past its line feed
};

// The lead byte gives the length of each code point and each piece gets its own copy of the style.
// A stray continuation byte is taken as a one-byte character, so the loop moves forward on
// malformed input as well.
std::vector<Character> split_characters(std::string_view text, const core::Json& style) {
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        // A sequence cut off by the end of the text yields only the bytes that are there.
        const std::size_t taken = std::min(size, text.size() - i);
        out.push_back(Character{std::string(text.substr(i, taken)), size == 4 ? 2 : 1, style});
        i += taken;
    }
    return out;
}

// The line feed counts as part of the paragraph it closes. "a\nb\n" gives [0,2) and [2,4), and an
// empty text gives no paragraphs.
std::vector<Paragraph> paragraphs_of(const Text& text) {
    std::vector<Paragraph> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.characters.size(); ++i) {
        if (text.characters[i].bytes == "\n") {
            out.push_back({start, i + 1});
            start = i + 1;
        }
    }
    // Characters after the last line feed still form a paragraph, so "a\nb" has two: [0,2) and
    // [2,3).
    if (start < text.characters.size()) out.push_back({start, text.characters.size()});
    return out;
}

// The marker for a paragraph that has none of its own: one the deck lists no marker for, or the
// first one of a text that was empty.
core::Json plain_marker() { return core::Json{{"style", {{"direction", "LEFT_TO_RIGHT"}}}}; }

// Works on a copy: the kinds edit the returned Text and the deck changes only when write_text puts
// it back. The stored startIndex and endIndex are not read, since positions follow from the
// content itself. An object that is missing its textElements reads as an empty text.
Text read_text(const core::Json& object) {
    Text text;
    const core::Json* elements = core::json_member(&object, "textElements");
    if (elements && elements->is_array()) {
        for (const auto& element : *elements) {
            if (const core::Json* marker = core::json_member(&element, "paragraphMarker")) {
                text.markers.push_back(*marker);
                continue;
            }
            // Auto text is flattened into ordinary characters here, so write_text returns it as a
            // textRun.
            for (const char* kind : {"textRun", "autoText"}) {
                const core::Json* run = core::json_member(&element, kind);
                const core::Json* content = core::json_member(run, "content");
                if (!content || !content->is_string()) continue;
                const auto pieces =
                    split_characters(content->get<std::string>(), run->value("style", core::Json::object()));
                text.characters.insert(text.characters.end(), pieces.begin(), pieces.end());
            }
        }
    }
    // Restores one marker per paragraph whatever the deck listed: missing ones are filled with
    // plain markers and surplus ones at the end are dropped. The other functions index markers by
    // paragraph without a check and depend on this.
    text.markers.resize(paragraphs_of(text).size(), plain_marker());
    return text;
}

// Rebuilds the whole element list and computes the indexes afresh, so no kind has to shift indexes
// itself. It needs at least as many markers as there are paragraphs.
void write_text(core::Json& object, const Text& text) {
    if (!object.is_object()) object = core::Json::object();
    // A text left with nothing but its closing line feed reads as empty.
    if (text.characters.empty() || (text.characters.size() == 1 && text.characters[0].bytes == "\n")) {
        // The markers go with the elements, so a later insertion into this text starts again from
        // a plain marker. insert_text puts the closing line feed back.
        object.erase("textElements");
        return;
    }
    core::Json elements = core::Json::array();
    const auto indexed = [](core::Json element, std::int64_t start, std::int64_t end) {
        core::Json out = core::Json::object();
        // A start of zero is left out of the element; the end is always written.
        if (start > 0) out["startIndex"] = start;
        out["endIndex"] = end;
        for (auto& [key, value] : element.items()) out[key] = std::move(value);
        return out;
    };
    const auto paragraphs = paragraphs_of(text);
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
        std::int64_t paragraph_units = 0;
        for (std::size_t i = paragraphs[k].start; i < paragraphs[k].end; ++i)
            paragraph_units += text.characters[i].units;
        // The marker spans its whole paragraph and the runs after it divide the same span, so
        // offset advances only with the runs. For "Hi\n" in one style, the marker and the single
        // run both cover 0 to 3.
        elements.push_back(indexed({{"paragraphMarker", text.markers[k]}}, offset, offset + paragraph_units));
        for (std::size_t i = paragraphs[k].start; i < paragraphs[k].end;) {
            std::string content;
            std::int64_t units = 0;
            std::size_t j = i;
            // Neighbours with equal styles merge even if they came from separate runs. The bound
            // at the paragraph's end keeps a run from crossing into the next paragraph, whose
            // marker must come first.
            for (; j < paragraphs[k].end && text.characters[j].style == text.characters[i].style; ++j) {
                content += text.characters[j].bytes;
                units += text.characters[j].units;
            }
            elements.push_back(indexed({{"textRun", {{"content", content}, {"style", text.characters[i].style}}}},
                                       offset, offset + units));
            offset += units;
            i = j;
        }
    }
    object["textElements"] = std::move(elements);
}

// The character position of a UTF-16 index.
core::Result<std::size_t> position_of(const Text& text, std::int64_t index, const char* name) {
    if (index < 0) return core::fail("The {} ({}) must not be negative.", name, index);
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.characters.size(); ++i) {
        // Tested before the character's units are added, so an index equal to the running total
        // means the place just before this character. In "a😀b" index 1 gives place 1 and index 3
        // gives place 2.
        if (units == index) return i;
        units += text.characters[i].units;
        // The total jumped over the index, which only a character two units wide can cause: in
        // "a😀b" the total goes from 1 to 3 and index 2 is refused.
        if (units > index) return core::fail("The {} ({}) splits a surrogate pair.", name, index);
    }
    // The index one past the last character is valid here, as the end of a range needs it.
    // insert_text refuses it separately for a text that is not empty.
    if (units == index) return text.characters.size();
    return core::fail("The {} ({}) should not be greater than the existing text length ({}).", name, index, units);
}

// A missing member and one that is not a number both clear present and return 0. The caller has to
// test present, as 0 is also a valid index.
std::int64_t index_member(const core::Json& range, const char* key, bool& present) {
    const core::Json* value = core::json_member(&range, key);
    present = value && value->is_number();
    return present ? value->get<std::int64_t>() : 0;
}

// A textRange as character positions [first, second).
core::Result<std::pair<std::size_t, std::size_t>> positions_of(const Text& text, const core::Json& parameters) {
    const core::Json* range = core::json_member(&parameters, "textRange");
    if (!range || !range->is_object()) return core::fail("textRange is required.");
    const std::string type = string_member(*range, "type");
    bool has_start = false;
    bool has_end = false;
    const std::int64_t start = index_member(*range, "startIndex", has_start);
    const std::int64_t end = index_member(*range, "endIndex", has_end);
    // ALL ignores any indexes sent along, and on an empty text it gives the empty range {0, 0}.
    if (type == "ALL") return std::pair<std::size_t, std::size_t>{0, text.characters.size()};
    if (type == "FROM_START_INDEX") {
        if (!has_start) return core::fail("A FROM_START_INDEX range needs a startIndex.");
        return std::pair<std::size_t, std::size_t>{TRY(position_of(text, start, "start index")),
                                                   text.characters.size()};
    }
    if (type == "FIXED_RANGE") {
        if (!has_start || !has_end) return core::fail("A FIXED_RANGE range needs a startIndex and an endIndex.");
        // Equal indexes pass and give an empty range: delete_text then does nothing, while the
        // paragraph kinds act on the paragraph at that place.
        if (start > end) return core::fail("The start index ({}) must not be after the end index ({}).", start, end);
        return std::pair<std::size_t, std::size_t>{TRY(position_of(text, start, "start index")),
                                                   TRY(position_of(text, end, "end index"))};
    }
    return core::fail("Invalid value for textRange.type: \"{}\".", type);
}

// The paragraphs a range touches; an empty range touches the paragraph it
// lies in.
std::vector<std::size_t> touched(const Text& text, std::pair<std::size_t, std::size_t> range) {
    std::vector<std::size_t> out;
    const auto paragraphs = paragraphs_of(text);
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
        const auto& p = paragraphs[k];
        // Both tests treat ends as exclusive. With paragraphs [0,3) and [3,6), the range {2, 4}
        // touches both, {0, 3} only the first, and the empty range {3, 3} only the second. An
        // empty range at the very end of the text touches none.
        const bool hit = range.first < range.second ? p.start < range.second && range.first < p.end
                                                    : p.start <= range.first && range.first < p.end;
        if (hit) out.push_back(k);
    }
    return out;
}

// ------------------------------------------------------------------ the text a request edits

// The table cell at a location, walking the listed cells past the
// positions merged cells cover, as the grid lays them out.
core::Result<core::Json*> table_cell(core::Json& table, const core::Json& location, std::string_view table_id) {
    // A missing row or column index means 0, so an empty location names the top left cell.
    const std::int64_t row = location.value("rowIndex", std::int64_t{0});
    const std::int64_t column = location.value("columnIndex", std::int64_t{0});
    core::Json* rows = table.contains("tableRows") && table["tableRows"].is_array() ? &table["tableRows"] : nullptr;
    const std::int64_t columns = table.value("columns", std::int64_t{0});
    const std::int64_t row_count = rows ? static_cast<std::int64_t>(rows->size()) : 0;
    if (row < 0 || column < 0 || row >= row_count || column >= columns)
        return core::fail("The cell location (row {}, column {}) is outside the table ({}).", row, column, table_id);
    // Marks grid positions already covered by a cell. The walk has to begin at row 0 even for a
    // lower row, because a rowSpan above decides which column that row's listed cells fall in.
    std::vector<std::vector<bool>> taken(static_cast<std::size_t>(row_count),
                                         std::vector<bool>(static_cast<std::size_t>(columns), false));
    for (std::int64_t r = 0; r < row_count; ++r) {
        core::Json& cells = (*rows)[static_cast<std::size_t>(r)]["tableCells"];
        if (!cells.is_array()) continue;
        std::int64_t p = 0;
        // With a cell of rowSpan 2 at row 0, column 0, the first cell listed in row 1 skips the
        // covered position and stands for column 1.
        for (auto& cell : cells) {
            while (p < columns && taken[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)]) ++p;
            if (p >= columns) break;
            // A missing, zero or negative span counts as 1, so each listed cell takes up at least
            // its own position.
            const std::int64_t rows_spanned = std::max<std::int64_t>(cell.value("rowSpan", 1), 1);
            const std::int64_t columns_spanned = std::max<std::int64_t>(cell.value("columnSpan", 1), 1);
            if (r == row && p == column) return &cell;
            // The span is clipped to the grid, which keeps the writes to taken in bounds. Meeting
            // the wanted position here means another cell covers it, so it has no text of its own
            // to edit.
            for (std::int64_t i = r; i < std::min(r + rows_spanned, row_count); ++i) {
                for (std::int64_t j = p; j < std::min(p + columns_spanned, columns); ++j) {
                    if ((i != r || j != p) && i == row && j == column)
                        return core::fail("The cell at row {}, column {} of the table ({}) is merged into another.",
                                          row, column, table_id);
                    taken[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
                }
            }
            p += columns_spanned;
        }
    }
    // Reached for a position inside the grid that no listed cell fills, such as when a row lists
    // fewer cells than the table has columns.
    return core::fail("The cell location (row {}, column {}) is outside the table ({}).", row, column, table_id);
}

// Finds the text a request edits and returns a pointer into the deck, to be used before anything
// moves or removes that element. A shape or cell with no text member gets a null one, which
// read_text takes as empty and write_text replaces with an object.
core::Result<core::Json*> text_object(core::Json& deck, const core::Json& parameters) {
    const std::string id = string_member(parameters, "objectId");
    if (id.empty()) return core::fail("objectId is required.");
    const auto placed = find_element(deck, id);
    if (!placed) return core::fail(missing_object(id));
    core::Json& element = *placed->element;
    if (const core::Json* location = core::json_member(&parameters, "cellLocation")) {
        if (!element.contains("table") || !element["table"].is_object())
            return core::fail("The object ({}) is not a table, so a cellLocation does not apply.", id);
        core::Json* cell = TRY(table_cell(element["table"], *location, id));
        return &(*cell)["text"];
    }
    if (element.contains("table")) return core::fail("The object ({}) is a table; name a cellLocation.", id);
    if (!element.contains("shape") || !element["shape"].is_object())
        return core::fail("The object ({}) does not hold text.", id);
    return &element["shape"]["text"];
}

// ------------------------------------------------------------------ kinds

core::Result<core::Json> insert_text(core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    const std::string inserted = string_member(parameters, "text");
    if (inserted.empty()) return core::fail("text must not be empty.");
    const std::int64_t index = parameters.value("insertionIndex", std::int64_t{0});
    const std::size_t at = TRY(position_of(text, index, "insertion index"));
    // The closing line feed of a text ends its last paragraph; nothing goes
    // after it.
    if (!text.characters.empty() && at == text.characters.size())
        return core::fail("The insertion index ({}) must be inside the bounds of an existing paragraph.", index);
    // Gives an empty text its closing line feed and marker, so the insertion has a paragraph to
    // land in. The index was resolved against the empty text, so only 0 gets this far. Inserting
    // "Hi" then leaves "Hi\n".
    if (text.characters.empty()) {
        text.characters.push_back(Character{"\n", 1, core::Json::object()});
        text.markers = {plain_marker()};
    }
    // New text continues the style of the character before it. At the start of a paragraph it
    // takes the style of the character that follows, so text put at index 3 of "Hi\nyo\n" is
    // styled like the "y". The reference points into text.characters and must be used up before
    // the insertion below.
    const core::Json& style =
        at > 0 && text.characters[at - 1].bytes != "\n" ? text.characters[at - 1].style : text.characters[at].style;
    const auto pieces = split_characters(inserted, style);
    // Each line feed inserted opens a paragraph with the marker of the one
    // it splits.
    std::size_t paragraph = 0;
    // The number of line feeds before the insertion point is the number of its paragraph.
    for (std::size_t i = 0; i < at; ++i) paragraph += text.characters[i].bytes == "\n" ? 1 : 0;
    const core::Json marker = text.markers[paragraph];
    const auto feeds = std::count_if(pieces.begin(), pieces.end(), [](const Character& c) { return c.bytes == "\n"; });
    // Copies go in next to the original marker. Inserting "x\ny" into paragraph 1 adds one copy,
    // so paragraphs 1 and 2 share that style and bullet and the old paragraph 2 becomes 3.
    text.markers.insert(text.markers.begin() + static_cast<std::ptrdiff_t>(paragraph), static_cast<std::size_t>(feeds),
                        marker);
    text.characters.insert(text.characters.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin(), pieces.end());
    write_text(*object, text);
    return core::Json::object();
}

core::Result<core::Json> delete_text(core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    auto [first, last] = TRY(positions_of(text, parameters));
    // The closing line feed stays.
    if (last == text.characters.size() && last > 0 && text.characters[last - 1].bytes == "\n") --last;
    // Covers an empty range and one that held only the closing line feed; the deck is left as it
    // was.
    if (first >= last) return core::Json::object();
    // A line feed deleted joins its paragraph with the next, which keeps the
    // first one's marker.
    std::size_t paragraph = 0;
    std::vector<std::size_t> joined;
    for (std::size_t i = 0; i < last; ++i) {
        if (text.characters[i].bytes != "\n") continue;
        // Deleting the line feed that ends paragraph k makes the marker of k + 1 redundant.
        // Deleting [1,4) from "a\nb\nc\n" removes two line feeds, records markers 1 and 2, and
        // leaves "ac\n" under marker 0.
        if (i >= first) joined.push_back(paragraph + 1);
        ++paragraph;
    }
    // Erased from the back, since removing an earlier marker would shift the recorded places of
    // the later ones.
    for (auto it = joined.rbegin(); it != joined.rend(); ++it)
        text.markers.erase(text.markers.begin() + static_cast<std::ptrdiff_t>(*it));
    text.characters.erase(text.characters.begin() + static_cast<std::ptrdiff_t>(first),
                          text.characters.begin() + static_cast<std::ptrdiff_t>(last));
    write_text(*object, text);
    return core::Json::object();
}

// Serves both as the check on the paths of a field mask and as part of the request shape
// registered in add_text_kinds, so a new style member is added here once for both.
core::Json text_style_shape() {
    return core::Json{{"backgroundColor", optional_color_shape()},
                      {"baselineOffset", "string"},
                      {"bold", "boolean"},
                      {"fontFamily", "string"},
                      {"fontSize", dimension_shape()},
                      {"foregroundColor", optional_color_shape()},
                      {"italic", "boolean"},
                      {"link", link_shape()},
                      {"smallCaps", "boolean"},
                      {"strikethrough", "boolean"},
                      {"underline", "boolean"},
                      {"weightedFontFamily", {{"fontFamily", "string"}, {"weight", "integer"}}}};
}

core::Json paragraph_style_shape() {
    return core::Json{{"alignment", "string"},
                      {"direction", "string"},
                      {"indentEnd", dimension_shape()},
                      {"indentFirstLine", dimension_shape()},
                      {"indentStart", dimension_shape()},
                      {"lineSpacing", "number"},
                      {"spaceAbove", dimension_shape()},
                      {"spaceBelow", dimension_shape()},
                      {"spacingMode", "string"}};
}

// The top-level members a mask names, each path checked against the style.
core::Result<std::vector<std::string>> masked_members(const core::Json& parameters, const core::Json& shape) {
    const std::vector<std::string> paths = TRY(masked_fields(string_member(parameters, "fields"), shape));
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        // A nested path is reduced to its first part: "weightedFontFamily.weight" becomes
        // "weightedFontFamily", and apply_style then works on that member as a whole. A path
        // without a dot is kept entire.
        std::string top = path.substr(0, path.find('.'));
        if (std::find(out.begin(), out.end(), top) == out.end()) out.push_back(std::move(top));
    }
    return out;
}

// Only the masked members change. One that is in the mask but not in the given style is removed,
// which is how a request resets it: fields "bold,italic" with {"bold": true} sets bold and clears
// italic.
void apply_style(core::Json& style, const core::Json& given, const std::vector<std::string>& fields) {
    if (!style.is_object()) style = core::Json::object();
    for (const auto& field : fields) {
        if (given.contains(field)) {
            style[field] = given[field];
        } else {
            style.erase(field);
        }
    }
}

core::Result<core::Json> update_text_style(core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    const auto range = TRY(positions_of(text, parameters));
    const auto fields = TRY(masked_members(parameters, text_style_shape()));
    const core::Json given = parameters.value("style", core::Json::object());
    // Splitting or merging runs needs no care here, as write_text groups the characters again by
    // their new styles.
    for (std::size_t i = range.first; i < range.second; ++i) apply_style(text.characters[i].style, given, fields);
    write_text(*object, text);
    return core::Json::object();
}

core::Result<core::Json> update_paragraph_style(core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    const auto range = TRY(positions_of(text, parameters));
    const auto fields = TRY(masked_members(parameters, paragraph_style_shape()));
    const core::Json given = parameters.value("style", core::Json::object());
    // Only the marker's style is edited, so a bullet on the paragraph stays. A marker without a
    // style gets a null one that apply_style turns into an object.
    for (const std::size_t k : touched(text, range)) apply_style(text.markers[k]["style"], given, fields);
    write_text(*object, text);
    return core::Json::object();
}

// ------------------------------------------------------------------ bullets

// Glyphs by nesting level, repeating every three levels; a numbered
// level's glyph is a format of the item's number.
struct Preset {
    // For a numbered preset each entry is a kind followed by exactly one punctuation character,
    // the form numbered_glyph takes apart. Otherwise the entry is the glyph itself.
    std::array<const char*, 3> levels;
    bool numbered = false;
};

const std::map<std::string, Preset, std::less<>>& presets() {
    static const std::map<std::string, Preset, std::less<>> table = {
        {"BULLET_DISC_CIRCLE_SQUARE", {{"●", "○", "■"}}},
        {"BULLET_DIAMONDX_ARROW3D_SQUARE", {{"❖", "➢", "■"}}},
        {"BULLET_CHECKBOX", {{"❑", "❑", "❑"}}},
        {"BULLET_ARROW_DIAMOND_DISC", {{"➔", "◆", "●"}}},
        {"BULLET_STAR_CIRCLE_SQUARE", {{"★", "○", "■"}}},
        {"BULLET_ARROW3D_CIRCLE_SQUARE", {{"➢", "○", "■"}}},
        {"BULLET_LEFTTRIANGLE_DIAMOND_DISC", {{"◄", "◆", "●"}}},
        {"BULLET_DIAMONDX_HOLLOWDIAMOND_SQUARE", {{"❖", "◇", "■"}}},
        {"BULLET_DIAMOND_CIRCLE_SQUARE", {{"◆", "○", "■"}}},
        {"NUMBERED_DIGIT_ALPHA_ROMAN", {{"1.", "a.", "i."}, true}},
        {"NUMBERED_DIGIT_ALPHA_ROMAN_PARENS", {{"1)", "a)", "i)"}, true}},
        {"NUMBERED_DIGIT_NESTED", {{"1.", "1.", "1."}, true}},
        {"NUMBERED_UPPERALPHA_ALPHA_ROMAN", {{"A.", "a.", "i."}, true}},
        {"NUMBERED_UPPERROMAN_UPPERALPHA_DIGIT", {{"I.", "A.", "1."}, true}},
        {"NUMBERED_ZERODIGIT_ALPHA_ROMAN", {{"01.", "a.", "i."}, true}},
    };
    return table;
}

// Takes the largest value that fits, again and again; the table must stay in descending order and
// hold the subtractive pairs. 14 gives "x", then "iv". Zero gives an empty string.
std::string roman(std::int64_t n, bool upper) {
    static const std::pair<int, const char*> parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                        {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                        {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string out;
    for (const auto& [value, letters] : parts) {
        for (; n >= value; n -= value) out += letters;
    }
    if (upper) std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c - 'a' + 'A'; });
    return out;
}

// Counts in letters without a zero digit, hence the n - 1 in both places: 26 is "z", 27 is "aa".
// For 28, 27 % 26 = 1 gives "b", then n becomes 1 and puts "a" in front, making "ab".
std::string alpha(std::int64_t n, char first) {
    std::string out;
    for (; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>(first + (n - 1) % 26));
    return out;
}

// The glyph of item `n` (from 1) of a numbered level written as `format`.
std::string numbered_glyph(std::string_view format, std::int64_t n) {
    // The format must not be empty. "01." splits into kind "01" and ".", so item 3 becomes "03."
    // and item 12 "12."; a kind not matched below is written as a plain number.
    const char punctuation = format.back();
    const std::string_view kind = format.substr(0, format.size() - 1);
    if (kind == "a") return alpha(n, 'a') + punctuation;
    if (kind == "A") return alpha(n, 'A') + punctuation;
    if (kind == "i") return roman(n, false) + punctuation;
    if (kind == "I") return roman(n, true) + punctuation;
    if (kind == "01") return fmt::format("{:02}{}", n, punctuation);
    return fmt::format("{}{}", n, punctuation);
}

// Numbers the paragraphs of a list in order; a level restarts after an
// item of a shallower one.
void number_list(Text& text, const std::string& list_id, const Preset& preset) {
    // One counter for each level from 0 to 8. The level is used as an index unchecked, which holds
    // because create_paragraph_bullets refuses more than 8 tabs before it calls this.
    std::array<std::int64_t, 9> counters{};
    for (auto& marker : text.markers) {
        core::Json* bullet = marker.contains("bullet") ? &marker["bullet"] : nullptr;
        if (!bullet || string_member(*bullet, "listId") != list_id) continue;
        const auto level = static_cast<std::size_t>(bullet->value("nestingLevel", std::int64_t{0}));
        ++counters[level];
        // Clears the deeper levels only. With NUMBERED_DIGIT_ALPHA_ROMAN, items at levels 0, 1, 1,
        // 0, 1 read "1.", "a.", "b.", "2.", "a.".
        std::fill(counters.begin() + static_cast<std::ptrdiff_t>(level) + 1, counters.end(), 0);
        const char* format = preset.levels[level % 3];
        (*bullet)["glyph"] = preset.numbered ? numbered_glyph(format, counters[level]) : std::string(format);
    }
}

// Each touched paragraph's leading tabs give its nesting level and are
// removed, which moves the indexes of the text after them.
core::Result<core::Json> create_paragraph_bullets(State& state, core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    const auto range = TRY(positions_of(text, parameters));
    std::string preset_name = string_member(parameters, "bulletPreset");
    if (preset_name.empty()) preset_name = "BULLET_DISC_CIRCLE_SQUARE";
    const auto preset = presets().find(preset_name);
    if (preset == presets().end()) return core::fail("Invalid value for bulletPreset: \"{}\".", preset_name);
    const std::string list_id = state.fresh("kix.list.");
    // Both lists are taken before any tab is removed, while the positions in range still match the
    // text.
    const auto paragraphs = paragraphs_of(text);
    const auto chosen = touched(text, range);
    // Goes from the last paragraph to the first, because erasing tabs shifts only what follows
    // them. In "\ta\n\tb\n" the second paragraph loses its tab at place 3 first, and the first
    // one's start at 0 still holds.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        std::size_t tabs = 0;
        while (paragraphs[*it].start + tabs < paragraphs[*it].end &&
               text.characters[paragraphs[*it].start + tabs].bytes == "\t")
            ++tabs;
        // Returns before write_text, so the deck's text stays unchanged even if later paragraphs
        // were already handled in the copy.
        if (tabs > 8) return core::fail("A paragraph may be nested at most 8 levels deep, not {}.", tabs);
        const auto from = text.characters.begin() + static_cast<std::ptrdiff_t>(paragraphs[*it].start);
        text.characters.erase(from, from + static_cast<std::ptrdiff_t>(tabs));
        core::Json bullet = {{"listId", list_id}};
        // Level 0 is left out of the bullet, and number_list reads the missing member as 0.
        if (tabs > 0) bullet["nestingLevel"] = tabs;
        text.markers[*it]["bullet"] = std::move(bullet);
    }
    // Runs after the loop because the bullets were set from back to front, while numbers have to
    // be counted from the first paragraph on.
    number_list(text, list_id, preset->second);
    write_text(*object, text);
    return core::Json::object();
}

core::Result<core::Json> delete_paragraph_bullets(core::Json& deck, const core::Json& parameters) {
    core::Json* object = TRY(text_object(deck, parameters));
    Text text = read_text(*object);
    const auto range = TRY(positions_of(text, parameters));
    // Removes the list membership, level and glyph together, as all three sit in the bullet; the
    // paragraph's style stays.
    for (const std::size_t k : touched(text, range)) text.markers[k].erase("bullet");
    write_text(*object, text);
    return core::Json::object();
}

}  // namespace

void add_text_kinds(State& state) {
    // Stores a kind's parameter shape and its function under the same name, so the two tables stay
    // in step. Adding a name again replaces both.
    const auto add = [&state](const std::string& name, core::Json shape, FakeBatchKind kind) {
        state.slides_shapes[name] = std::move(shape);
        state.slides_kinds[name] = std::move(kind);
    };
    const core::Json target = {
        {"cellLocation", cell_location_shape()}, {"objectId", "string"}, {"textRange", range_shape()}};
    const auto with = [&target](std::initializer_list<std::pair<const char*, core::Json>> more) {
        core::Json shape = target;
        for (const auto& [key, value] : more) shape[key] = value;
        return shape;
    };
    // Does not build on target, because an insertion is placed by a single insertionIndex and
    // takes no textRange.
    add("insertText",
        {{"cellLocation", cell_location_shape()},
         {"insertionIndex", "integer"},
         {"objectId", "string"},
         {"text", "string"}},
        insert_text);
    add("deleteText", target, delete_text);
    add("updateTextStyle", with({{"fields", "string"}, {"style", text_style_shape()}}), update_text_style);
    add("updateParagraphStyle", with({{"fields", "string"}, {"style", paragraph_style_shape()}}),
        update_paragraph_style);
    // The only kind here that needs the state, for the new list's id. The stored function keeps a
    // reference to it, so the state must stay in place for as long as the kind can be called.
    add("createParagraphBullets", with({{"bulletPreset", "string"}}),
        [&state](core::Json& deck, const core::Json& parameters) {
            return create_paragraph_bullets(state, deck, parameters);
        });
    add("deleteParagraphBullets", target, delete_paragraph_bullets);
}

}  // namespace slides
}  // namespace hubtest::fake_google
