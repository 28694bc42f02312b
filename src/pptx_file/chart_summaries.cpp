/*
 * Turns a chart's JSON into short descriptions and searches near a deck for a PNG that still
 * carries chart data. Most of it reads the "seriesData" grid, whose first row is a header and
 * whose first column holds names; is_pie_like() decides whether rows or columns are the series.
 * The public functions share no state and can be called in any order. Each JSON result is built as
 * SortedJson and converted once on return. Only the recovery search touches the file system.
 */
#include "pptx_file/chart_summaries.h"

#include "chart_png/chart_png.h"
#include "core/text.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace pptx_file {
namespace {

namespace fs = std::filesystem;

// nlohmann::json keeps its members in a std::map: keys in ascending byte
// order, a key set again replaces its value. Everything built here is such a
// map and turns into the program's JSON type only when it is handed out.
using SortedJson = nlohmann::json;

constexpr std::string_view kTruncatedKey = "truncated";
constexpr std::string_view kTruncatedText = "only the first {} series and {} categories are listed.";

// In a pie or donut grid each row is a slice and each column a series; in other charts each row is
// a series and each column a category. The comparison is exact, so "Pie" would count as an
// ordinary chart.
bool is_pie_like(const core::Json& chart_data) {
    const core::Json* type = core::json_member(&chart_data, "chartType");
    return type && type->is_string() && (*type == "pie" || *type == "donut");
}

// The pointer leads into `chart_data` and is valid only as long as that is. A missing or non-array
// grid gives null.
const core::Json* series_data(const core::Json& chart_data) {
    const core::Json* grid = core::json_member(&chart_data, "seriesData");
    return grid && grid->is_array() ? grid : nullptr;
}

// A cell as a name or key: a string is its own text, anything else its JSON.
std::string cell_text(const core::Json& cell) {
    return cell.is_string() ? cell.get<std::string>() : core::to_compact_json(cell);
}

// A cell as a label of the edit data: as cell_text, but null gives nothing.
std::string label(const core::Json* cell) {
    if (!cell || cell->is_null()) return {};
    return cell_text(*cell);
}

// Null when the row is too short, so callers can handle ragged rows without checking sizes.
const core::Json* cell_at(const core::Json& row, std::size_t index) {
    return index < row.size() ? &row[index] : nullptr;
}

// The cell texts of a header row after its corner cell.
std::vector<std::string> header_texts(const core::Json& header) {
    std::vector<std::string> texts;
    if (!header.is_array()) return texts;
    // Starts behind the corner cell, so text k belongs to cell k + 1 of every row; series_values()
    // relies on that shift.
    for (std::size_t k = 1; k < header.size(); ++k) texts.push_back(cell_text(header[k]));
    return texts;
}

// One UTF-8 character (or one stray byte) at `pos`.
std::string_view character_at(std::string_view text, std::size_t pos) {
    const core::Utf8Char c = core::decode_utf8(text, pos);
    // At least one byte is taken even when nothing decodes, otherwise the loop in
    // collapse_white_space() would not move on.
    return text.substr(pos, c.length == 0 ? 1 : c.length);
}

bool is_white_space(std::string_view character) {
    return core::trim_unicode_whitespace(character).empty();
}

// The words of a text split at Unicode white space, joined by single blanks.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_blank = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::string_view character = character_at(text, pos);
        pos += character.size();
        if (is_white_space(character)) {
            // A blank is only remembered here and written before the next word. White space at
            // either end therefore vanishes: "  Net   sales " gives "Net sales".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out.append(character);
    }
    return out;
}

// Drops everything from an opening angle bracket to the next closing one, and stray closing
// brackets too. An opening bracket that is never closed drops the rest of the text. Going byte by
// byte is fine, as neither bracket can occur inside a longer UTF-8 character.
std::string without_markup(std::string_view text) {
    std::string out;
    bool in_tag = false;
    for (const char c : text) {
        if (in_tag) {
            in_tag = c != '>';
        } else if (c == '<') {
            in_tag = true;
        } else if (c != '>') {
            out += c;
        }
    }
    return out;
}

// The first names of a list and an ellipsis when there are more.
std::string shown_list(const std::vector<std::string>& names) {
    std::string shown;
    for (std::size_t i = 0; i < names.size() && i < kMaxOverviewNames; ++i) {
        if (i > 0) shown += ", ";
        shown += names[i];
    }
    // Seven names show as the first six and the ellipsis; exactly six show without it.
    if (names.size() > kMaxOverviewNames) shown += ", …";
    return shown;
}

// ---------------------------------------------------------------- values table

void mark_truncated(SortedJson& table) {
    // The note sits beside the series names as one more key. It states both limits, 8 and 40,
    // whichever of them was hit.
    table[std::string(kTruncatedKey)] =
        fmt::format(fmt::runtime(kTruncatedText), kMaxValueSeries, kMaxValueCategories);
}

// Slices keyed by label under the single series name.
SortedJson pie_values(const core::Json& grid, bool& truncated) {
    SortedJson slices = SortedJson::object();
    for (std::size_t r = 1; r < grid.size(); ++r) {
        const core::Json& row = grid[r];
        // Entries that are not rows are skipped and do not count towards the limit.
        if (!row.is_array()) continue;
        // Counts distinct labels, since a repeated label replaces its earlier value. The test
        // comes before the insertion, so exactly 40 slices are not marked as cut, but one more row
        // is.
        if (slices.size() >= kMaxValueCategories) {
            truncated = true;
            break;
        }
        const std::string name = row.empty() ? std::string() : cell_text(row[0]);
        // A slice without a value cell is listed with null instead of being left out.
        slices[name] = row.size() >= 2 ? SortedJson(row[1]) : SortedJson();
    }
    // Reading grid[0] needs a grid that is not empty; chart_values() checks that before it calls
    // either table builder.
    const std::vector<std::string> headers = header_texts(grid[0]);
    SortedJson table = SortedJson::object();
    // Only the first value column is listed, under its header text, or under an empty name when
    // there is none.
    table[headers.empty() ? std::string() : headers[0]] = std::move(slices);
    return table;
}

SortedJson series_values(const core::Json& grid, bool& truncated) {
    const std::vector<std::string> headers = header_texts(grid[0]);
    SortedJson table = SortedJson::object();
    std::size_t taken = 0;
    for (std::size_t r = 1; r < grid.size(); ++r) {
        const core::Json& row = grid[r];
        if (!row.is_array()) continue;
        // Counts rows taken, not keys in the table: two rows with the same name share one key but
        // use up two of the eight places.
        if (taken == kMaxValueSeries) {
            truncated = true;
            break;
        }
        ++taken;
        SortedJson values = SortedJson::object();
        // Stops at the shorter of header and row. A header with three categories and a row with
        // two values lists two; cells beyond the header are ignored.
        for (std::size_t k = 0; k < headers.size() && k + 1 < row.size(); ++k) {
            if (values.size() >= kMaxValueCategories) {
                truncated = true;
                break;
            }
            values[headers[k]] = SortedJson(row[k + 1]);
        }
        // `taken` has already been raised for this row, so an empty first row is called "Series
        // 1".
        const std::string name = row.empty() ? fmt::format("Series {}", taken) : cell_text(row[0]);
        table[name] = std::move(values);
    }
    return table;
}

// ---------------------------------------------------------------- overview parts

std::optional<std::string> grid_parts(const core::Json& chart_data, std::string& series_part) {
    const core::Json* grid = series_data(chart_data);
    if (!grid || grid->size() < 2) return std::nullopt;
    std::vector<std::string> categories = header_texts((*grid)[0]);
    std::vector<std::string> series;
    for (std::size_t r = 1; r < grid->size(); ++r) {
        const core::Json& row = (*grid)[r];
        // Empty rows have no name and are left out, of the count as well.
        if (row.is_array() && !row.empty()) series.push_back(cell_text(row[0]));
    }
    // The lists are filled as if rows were series. For a pie with the header cell "Share" and the
    // rows A and B, the swap gives "categories: A, B" and "1 series: Share".
    if (is_pie_like(chart_data)) std::swap(categories, series);
    // The number is the full count, even when the list behind it is cut to six names.
    series_part = fmt::format("{} series: {}", series.size(), shown_list(series));
    return fmt::format("categories: {}", shown_list(categories));
}

// Without an "axes" object there is no part at all; with one that shows nothing the part reads
// "axes shown: none".
std::optional<std::string> axes_part(const core::Json& chart_data) {
    const core::Json* axes = core::json_member(&chart_data, "axes");
    if (!axes || !axes->is_object()) return std::nullopt;
    std::vector<std::string> shown;
    for (const char* side : {"left", "bottom", "right", "top"}) {
        const core::Json* axis = core::json_member(axes, side);
        if (!axis || !axis->is_object()) continue;
        const core::Json* visible = core::json_member(axis, "visible");
        // Only an explicit true counts; a missing or non-boolean flag leaves the side out.
        if (visible && visible->is_boolean() && visible->get<bool>()) shown.emplace_back(side);
    }
    return fmt::format("axes shown: {}", shown.empty() ? std::string("none") : fmt::format("{}", fmt::join(shown, ", ")));
}

std::optional<std::string> annotations_part(const core::Json& chart_data) {
    // Member name in the chart data and the word shown for it. The order of this table is the
    // order of the output.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kinds{{
        {"cagrs", "cagr"},
        {"differenceArrows", "differenceArrow"},
        {"levelArrows", "levelArrow"},
        {"levelLines", "levelLine"},
        {"horizontalLevelLines", "horizontalLevelLine"},
    }};
    const core::Json* annotations = core::json_member(&chart_data, "annotations");
    if (!annotations || !annotations->is_object()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& [member, shown] : kinds) {
        const core::Json* of_kind = core::json_member(annotations, member);
        if (!of_kind || !of_kind->is_object()) continue;
        // The copy into a sorted map puts the ids of each kind in byte order, whatever order the
        // chart data holds them in.
        const SortedJson by_key(*of_kind);
        for (const auto& entry : by_key.items()) items.push_back(fmt::format("{} {}", shown, entry.key()));
    }
    if (items.empty()) return std::nullopt;
    return fmt::format("annotations: {}", fmt::join(items, "; "));
}

// ---------------------------------------------------------------- summary

// EMU to whole pixels, halves away from zero, in integers so that no value
// near a half is rounded the wrong way.
double emu_to_whole_pixels(std::int64_t emu) {
    // 914400 EMU to the inch at 96 pixels to the inch.
    constexpr std::int64_t kEmuPerPixel = 9525;
    std::int64_t pixels = emu / kEmuPerPixel;
    const std::int64_t rest = emu % kEmuPerPixel;
    // Division truncates towards zero and `rest` has the sign of `emu`. 14287 leaves 4762, doubled
    // 9524, and stays at 1 pixel; 14288 leaves 4763, doubled 9526, and becomes 2. Likewise -4763
    // goes from 0 to -1.
    if (2 * (rest < 0 ? -rest : rest) >= kEmuPerPixel) pixels += rest < 0 ? -1 : 1;
    return static_cast<double>(pixels);
}

// ---------------------------------------------------------------- recovery

// The file name a description or shape name ends with, when it names a PNG.
std::optional<std::string> png_name_in(std::string_view text) {
    // Both kinds of slash are split on every platform, as the text may hold a path from another
    // system. Only the last part is kept, so the name can be looked up in other folders.
    const std::size_t slash = text.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    const std::string name(core::trim_unicode_whitespace(core::to_utf8_lossy(last)));
    // Only the comparison ignores case; the name is returned as written, because file systems may
    // tell "A.PNG" from "a.png".
    if (!core::ascii_lower(name).ends_with(".png")) return std::nullopt;
    return name;
}

// The deck's folder, then its sub-folders as listed (no hidden ones, no links).
std::vector<fs::path> folders_to_search(const fs::path& folder) {
    std::vector<fs::path> folders{folder};
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The deck's own folder is already in the list, so "at most" lets in 64 sub-folders, 65
    // entries in all. An error while opening or advancing ends the loop and keeps what was found.
    // Only one level is listed.
    for (; !ec && it != fs::directory_iterator() && folders.size() <= kMaxRecoverySubfolders; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.filename().string().starts_with('.')) continue;
        std::error_code status_ec;
        // symlink_status() looks at the entry itself, so a link to a folder is not taken for a
        // folder.
        if (fs::is_directory(it->symlink_status(status_ec)) && !status_ec) folders.push_back(path);
    }
    return folders;
}

bool carries_chart_data(const fs::path& path) {
    std::error_code ec;
    // A FIFO or device named like the picture is never opened, let alone read.
    if (!fs::is_regular_file(fs::status(path, ec)) || ec) return false;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    const auto data = chart_png::extract_chart_data_from_png_path(absolute);
    // Needs both a read without error and chart data in the result; a plain PNG gives false.
    return data.ok() && data->has_value();
}

}  // namespace

std::optional<std::string> chart_title(const core::Json& chart_data) {
    if (!chart_data.is_object()) return std::nullopt;
    // A title may be an object with a "text" member or a plain string; the object form is tried
    // first. An object without "text" ends as none at the string check.
    const core::Json* title = core::json_member(core::json_member(&chart_data, "title"), "text");
    if (!title) title = core::json_member(&chart_data, "title");
    if (!title || !title->is_string()) return std::nullopt;
    // Markup goes before the entities are decoded, so decoded characters are not looked at as
    // markup.
    std::string text = without_markup(title->get_ref<const std::string&>());
    text = core::replace_all(text, "&amp;", "&");
    text = core::replace_all(text, "&nbsp;", " ");
    // Comes last so that blanks made from "&nbsp;" are collapsed together with ordinary ones.
    std::string words = collapse_white_space(text);
    if (words.empty()) return std::nullopt;
    return words;
}

std::optional<core::Json> chart_values(const core::Json& chart_data) {
    const core::Json* grid = series_data(chart_data);
    // Guards both table builders, which read the header row without checking it. At least one
    // entry must follow the header.
    if (!grid || grid->size() < 2 || !(*grid)[0].is_array()) return std::nullopt;
    bool truncated = false;
    SortedJson table = is_pie_like(chart_data) ? pie_values(*grid, truncated) : series_values(*grid, truncated);
    // Added after the table is complete, so the note does not count as a series against the limit.
    if (truncated) mark_truncated(table);
    return core::Json(table);
}

std::string chart_overview(const core::Json& chart_data) {
    std::vector<std::string> parts;
    const core::Json* type = core::json_member(&chart_data, "chartType");
    if (type && type->is_string()) parts.push_back(type->get<std::string>());
    std::string series_part;
    // The categories and series parts come together or not at all.
    if (auto categories = grid_parts(chart_data, series_part)) {
        parts.push_back(std::move(*categories));
        parts.push_back(std::move(series_part));
    }
    if (auto axes = axes_part(chart_data)) parts.push_back(std::move(*axes));
    if (auto annotations = annotations_part(chart_data)) parts.push_back(std::move(*annotations));
    return fmt::format("{}", fmt::join(parts, " | "));
}

std::optional<core::Json> chart_edit_data(const core::Json& chart_data) {
    const core::Json* grid = series_data(chart_data);
    if (!grid) return std::nullopt;
    // Pointers into `chart_data`, so dropping entries that are not rows copies nothing. The first
    // real row serves as the header.
    std::vector<const core::Json*> rows;
    for (const core::Json& row : *grid) {
        if (row.is_array()) rows.push_back(&row);
    }
    // At least one value row and one value column. The second condition also keeps the division
    // below from dividing by zero.
    if (rows.size() < 2 || rows[0]->size() < 2) return std::nullopt;
    const core::Json& header = *rows[0];
    const std::size_t value_rows = rows.size() - 1;
    const std::size_t value_columns = header.size() - 1;
    // Dividing the limit avoids a product that could overflow. With 7 columns 300 / 7 is 42: 42
    // rows (294 values) pass, 43 rows (301) do not.
    if (value_rows > kMaxEditValues / value_columns) return std::nullopt;

    SortedJson categories = SortedJson::array();
    SortedJson series = SortedJson::array();
    // Missing cells become null, so every "values" list is as long as "categories" and positions
    // match.
    const auto value_or_null = [](const core::Json& row, std::size_t k) {
        const core::Json* cell = cell_at(row, k);
        return cell ? SortedJson(*cell) : SortedJson();
    };
    if (is_pie_like(chart_data)) {
        for (std::size_t r = 1; r < rows.size(); ++r) categories.push_back(label(cell_at(*rows[r], 0)));
        // The pie grid is turned around here: each column becomes a series and its values are
        // gathered down the rows.
        for (std::size_t k = 1; k < header.size(); ++k) {
            SortedJson values = SortedJson::array();
            for (std::size_t r = 1; r < rows.size(); ++r) values.push_back(value_or_null(*rows[r], k));
            // Each inner pair starts with a string, so nlohmann reads the braces as an object with
            // two members, not as an array.
            series.push_back({{"name", label(&header[k])}, {"values", std::move(values)}});
        }
    } else {
        for (std::size_t k = 1; k < header.size(); ++k) categories.push_back(label(&header[k]));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            SortedJson values = SortedJson::array();
            // Runs over the header's width, not the row's: short rows are filled up with null and
            // extra cells are dropped.
            for (std::size_t k = 1; k < header.size(); ++k) values.push_back(value_or_null(*rows[r], k));
            series.push_back({{"name", label(cell_at(*rows[r], 0))}, {"values", std::move(values)}});
        }
    }
    SortedJson edit_data = SortedJson::object();
    edit_data["categories"] = std::move(categories);
    edit_data["series"] = std::move(series);
    return core::Json(edit_data);
}

// The keys set up to "editable" are present in every summary. The later ones appear only when
// there is something to say, so a reader has to expect them to be missing.
core::Json chart_summary(const ChartInfo& info, std::string_view file_id) {
    const Picture& picture = info.picture;
    SortedJson summary = SortedJson::object();
    summary["chart_ref"] = FileChartRef{std::string(file_id), picture.slide_id, picture.shape_id}.to_ref();
    summary["slide"] = picture.slide_index;
    summary["slide_id"] = picture.slide_id;
    summary["shape_id"] = picture.shape_id;
    summary["name"] = picture.name;
    summary["payload"] = payload_status(info);
    // True whenever chart data is present, even if its grid is too large for chart_edit_data().
    summary["editable"] = info.chart_data.has_value();
    if (!picture.descr.empty()) summary["description"] = picture.descr;
    if (picture.media) summary["media"] = *picture.media;
    if (picture.frame) {
        summary["frame_px"] = {
            {"x", emu_to_whole_pixels(picture.frame->x)},
            {"y", emu_to_whole_pixels(picture.frame->y)},
            {"width", emu_to_whole_pixels(picture.frame->cx)},
            {"height", emu_to_whole_pixels(picture.frame->cy)},
        };
    }
    // Type and title come from the chart data, so a picture that lost its data has neither, though
    // name and description remain.
    if (info.chart_data) {
        const core::Json* type = core::json_member(&*info.chart_data, "chartType");
        if (type && type->is_string()) summary["chart_type"] = *type;
        if (auto title = chart_title(*info.chart_data)) summary["title"] = std::move(*title);
    }
    if (info.error) summary["error"] = *info.error;
    return core::Json(summary);
}

std::optional<fs::path> recovery_candidate(const fs::path& deck, const ChartInfo& info) {
    const fs::path folder = deck.parent_path();
    // A bare file name has no parent path and gives none; the current directory is not searched in
    // its place.
    if (folder.empty()) return std::nullopt;
    std::vector<std::string> names;
    // The description goes first, so within one folder its file name wins over the one from the
    // shape name.
    for (const std::string* text : {&info.picture.descr, &info.picture.name}) {
        if (auto name = png_name_in(*text)) names.push_back(std::move(*name));
    }
    // Returns before any folder is listed when neither text names a PNG.
    if (names.empty()) return std::nullopt;
    // Folders form the outer loop: a file in the deck's folder matching only the shape name wins
    // over one in a sub-folder matching the description.
    for (const fs::path& searched : folders_to_search(folder)) {
        for (const std::string& name : names) {
            const fs::path candidate = searched / name;
            // A file of the right name without chart data is passed over and the search goes on.
            if (carries_chart_data(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace pptx_file
