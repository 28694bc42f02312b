// The ops that read a chart: its document, a semantic snapshot, the geometry
// it is drawn with, the defects that geometry shows, and where its labels
// went. None of them changes the document.
#include "chart_stand_in/arg_shapes.h"
#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_layout.h"
#include "chart_stand_in/op_support.h"

#include <algorithm>
#include <cmath>

namespace chart_stand_in::ops {
namespace {

using namespace shapes;

// The 8 by 6 grid serves get_chart_layout when its arguments name no grid size, and check_chart
// without a choice. Both therefore report the same free rectangle for a chart unless a caller asks
// get_chart_layout for another grid.
constexpr int kDefaultGridCols = 8;
constexpr int kDefaultGridRows = 6;
// explain_label_placement echoes this number as topN when top_n is left out; it does not shorten
// the candidate list, which holds one entry.
constexpr int kDefaultTopN = 12;

// Keeps two decimals, with halves rounded away from zero: 12.3456 becomes 1234.56, then 1235, then
// 12.35. It is applied as values enter a reply, while the overlap tests and the grid work on the
// unrounded boxes.
double rounded(double value) { return std::round(value * 100) / 100; }

Json box_json(const Box& box) {
    return Json{{"x", number_value(rounded(box.x))},
                {"y", number_value(rounded(box.y))},
                {"width", number_value(rounded(box.width))},
                {"height", number_value(rounded(box.height))}};
}

// Gives the box as fractions of the canvas, to four decimals: x and width are divided by the
// canvas width, y and height by its height. On a 640 px wide canvas an x of 150 is 0.234375, which
// is reported as 0.2344. The canvas must have a size above zero in both directions.
Json normalized(const Box& box, const ChartLayout& layout) {
    auto part = [](double value, double whole) { return std::round(value / whole * 10000) / 10000; };
    return Json{{"x", part(box.x, layout.width)},
                {"y", part(box.y, layout.height)},
                {"width", part(box.width, layout.width)},
                {"height", part(box.height, layout.height)}};
}

// Both px and norm come from the unrounded box, so norm carries no error from the pixel rounding.
// The text member is left out when the region has no text, so a reader must not expect it on each
// region.
Json region_json(const Region& region, const ChartLayout& layout) {
    Json out{{"id", region.id}, {"px", box_json(region.box)}, {"norm", normalized(region.box, layout)}};
    if (!region.text.empty()) out["text"] = region.text;
    return out;
}

// The member, or `fallback` when the document lacks it.
Json member_or(const Json& chart, std::string_view key, Json fallback) {
    // The result is a copy, so a caller may change it without touching the document. Callers pass
    // null, a word or an empty container as the fallback, which keeps the key present in the reply
    // even for a chart that never set it.
    const Json* value = core::json_member(&chart, key);
    return value ? *value : std::move(fallback);
}

// Cells of a grid over the canvas that any of the boxes touches.
struct Occupancy {
    int cols;
    int rows;
    // Indexed by row, then column; row 0 is the top of the canvas, since y grows downwards. The
    // outer size must equal rows and each inner size cols, because largest_free walks the grid by
    // those two counts.
    std::vector<std::vector<bool>> taken;
};

// Builds the grid by testing each cell against the boxes. Both counts must be above zero, as the
// canvas size is divided by them; get_chart_layout asks for 2 to 24, and check_chart passes the
// fixed defaults.
Occupancy occupancy(const ChartLayout& layout, const std::vector<Box>& boxes, int cols, int rows) {
    Occupancy grid{cols, rows, std::vector<std::vector<bool>>(rows, std::vector<bool>(cols, false))};
    const double cell_w = layout.width / cols;
    const double cell_h = layout.height / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const Box cell{c * cell_w, r * cell_h, cell_w, cell_h};
            // A cell counts as taken even if a box covers just part of it. With 8 columns on an
            // 800 px canvas the cells are 100 px wide, so a box from x 190 to x 210 takes columns
            // 1 and 2. Free room is therefore understated by up to a cell at each side, and a
            // finer grid narrows that loss.
            grid.taken[r][c] = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return overlaps(cell, b); });
        }
    }
    return grid;
}

// The largest rectangle of free cells (the histogram method, row by row).
Box largest_free(const Occupancy& grid, const ChartLayout& layout) {
    // For each column, heights holds how many free cells stand on top of each other, ending at the
    // row being scanned. It carries over from row to row, so the rows must be visited from the top
    // down.
    std::vector<int> heights(grid.cols, 0);
    int best_area = 0;
    Box best;
    const double cell_w = layout.width / grid.cols;
    const double cell_h = layout.height / grid.rows;
    for (int r = 0; r < grid.rows; ++r) {
        // A taken cell resets its column to 0, since no rectangle ending at this row can pass
        // through it; a free cell adds one to the run above.
        for (int c = 0; c < grid.cols; ++c) heights[c] = grid.taken[r][c] ? 0 : heights[c] + 1;
        for (int c = 0; c < grid.cols; ++c) {
            int low = heights[c];
            // Widens a rectangle from column c to the right, with the lowest column so far as its
            // height, and stops at a taken cell. Heights 2, 3, 1 from c = 0 give areas 2, then 2 x
            // 2 = 4, then 1 x 3 = 3, so the two-column one is kept. On a 24 by 24 grid this is at
            // most 24 x 300 = 7200 steps.
            for (int end = c; end < grid.cols && heights[end] > 0; ++end) {
                low = std::min(low, heights[end]);
                const int area = low * (end - c + 1);
                // The strict comparison keeps the first of several equal areas, which is the one
                // that ends in the highest row and, within that row, starts furthest left. The
                // area counts cells, not pixels.
                if (area > best_area) {
                    best_area = area;
                    // Row r is the bottom row of the rectangle, so its top row is r - low + 1:
                    // with r = 2 and low = 2 it starts at row 1 and covers rows 1 and 2. Cell
                    // counts turn into pixels here.
                    best = {c * cell_w, (r - low + 1) * cell_h, (end - c + 1) * cell_w, low * cell_h};
                }
            }
        }
    }
    return best;
}

// What the reads treat as occupied: every region, segment and label.
std::vector<Box> occupied_boxes(const ChartLayout& layout) {
    std::vector<Box> boxes;
    // The three lists are read regardless of include_segments and include_labels. Those flags
    // change which regions get_chart_layout lists, not which cells it marks as taken.
    for (const auto* list : {&layout.regions, &layout.segments, &layout.labels}) {
        for (const Region& region : *list) boxes.push_back(region.box);
    }
    return boxes;
}

// Searches a grid of the given size for free room. get_chart_layout passes the same counts as for
// its occupancy cells, so the rectangle lines up with the rows of '#' and '.' in the same reply.
Json free_rect_json(const ChartLayout& layout, int cols, int rows) {
    const Box free = largest_free(occupancy(layout, occupied_boxes(layout), cols, rows), layout);
    // A width of zero or less stands for "no free cell" and is reported as null, so that a reader
    // does not take an empty rectangle for a usable place.
    if (free.width <= 0) return nullptr;
    return Json{{"px", box_json(free)}, {"norm", normalized(free, layout)}};
}

// Starts from the axes as laid out and adds what the document stores for the same side. An axis
// without stored settings still gets an entry, built from the layout and the data.
Json axis_states(const Json& chart, const ChartLayout& layout) {
    Json axes = Json::array();
    const std::vector<double> vertices = range_vertices(chart);
    for (const AxisScale& scale : layout.axes) {
        Json axis{{"side", scale.side}, {"role", scale.role}, {"visible", scale.visible}};
        // The first and last vertices are reported as the lowest and highest value, which relies
        // on range_vertices giving them in ascending order. A chart without values gets neither
        // member. Each axis that is not the domain receives the same pair.
        if (scale.role != "domain" && !vertices.empty()) {
            axis["dataMin"] = number_value(vertices.front());
            axis["dataMax"] = number_value(vertices.back());
        }
        if (scale.role == "domain" && !is_point_chart(type_of(chart))) axis["categories"] = categories_of(chart).size();
        // The stored settings are copied last, so a setting with the same name as a member above,
        // such as visible, replaces the value from the layout.
        if (const Json* settings = core::json_member(core::json_member(&chart, "axes"), scale.side)) {
            for (const auto& [key, value] : settings->items()) axis[key] = value;
        }
        axes.push_back(std::move(axis));
    }
    return axes;
}

// Lists the series in document order, with their position as index. An entry that is no object
// still takes its place in the list, so the positions of those after it do not shift.
Json series_states(const Json& chart) {
    Json list = Json::array();
    const Json* series = core::json_member(&chart, "series");
    if (!series || !series->is_array()) return list;
    for (std::size_t i = 0; i < series->size(); ++i) {
        const Json& one = (*series)[i];
        Json entry{{"index", i}, {"name", member_or(one, "name", "")}};
        if (one.is_object()) {
            for (const auto& [key, value] : one.items()) {
                // The name was set above, with a fallback for a series that has none; the loop
                // carries over the other members, such as styles, as they are stored.
                if (key != "name") entry[key] = value;
            }
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// Turns the data table around for scatter and bubble charts: there each category is a point, and
// the first three series rows hold its x, y and size. Column 4 of the three rows becomes the point
// with plotIndex 4.
Json point_states(const Json& chart) {
    Json points = Json::array();
    const std::vector<std::string> labels = categories_of(chart);
    const std::size_t rows = series_names(chart).size();
    for (std::size_t c = 0; c < labels.size(); ++c) {
        Json point{{"plotIndex", c}, {"label", labels[c]}};
        const char* axes[] = {"x", "y", "size"};
        // With two series a point has x and y and no size member at all. A row that exists but
        // lacks a value for this point gives null instead, so the two cases can be told apart.
        // Rows past the third are not reported.
        for (std::size_t s = 0; s < rows && s < 3; ++s) {
            const auto value = value_at(chart, s, c);
            point[axes[s]] = value ? number_value(*value) : Json();
        }
        points.push_back(std::move(point));
    }
    return points;
}

// The structure in force: what the type's setup says over its defaults.
Json structure_state(const Json& chart) {
    const std::string type = type_of(chart);
    // This is a copy of the stored structure, so the defaults filled in below show up in the reply
    // without being written into the document.
    Json structure = member_or(chart, "structure", Json::object());
    if (!structure.is_object()) structure = Json::object();
    if (type == "waterfall") {
        Json& waterfall = object_member(structure, "waterfall");
        Json colours{{"increase", "#1F4E79"}, {"decrease", "#C55A11"}, {"total", "#7F7F7F"}};
        // The chart's own colours are laid over the defaults one by one: a document that sets just
        // total still reports the default increase and decrease.
        if (const Json* own = core::json_member(&waterfall, "colors")) colours.update(*own);
        waterfall["colors"] = std::move(colours);
        if (!waterfall.contains("connectors")) waterfall["connectors"] = true;
    }
    if (type == "combo") {
        Json& combo = object_member(structure, "combo");
        Json types = Json::object();
        const std::vector<std::string> names = series_names(chart);
        const Json* own = core::json_member(&combo, "seriesTypes");
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Series without a stored type get the default: the first one is a bar, later ones are
            // lines. Since the loop runs over the present series names, a type stored for a name
            // that the chart does not have is left out of the reply.
            const Json* set = core::json_member(own, names[i]);
            types[names[i]] = set ? *set : Json(i == 0 ? "bar" : "line");
        }
        // This replaces the object that own points into, so own must not be read after this line.
        combo["seriesTypes"] = std::move(types);
        if (!combo.contains("barLayout")) combo["barLayout"] = "stacked";
    }
    if (is_pie(type)) {
        Json& pie = object_member(structure, "pie");
        if (!pie.contains("scaleFactor")) pie["scaleFactor"] = 0.9;
        // The hole is half the radius for a donut and zero for a pie, unless the document sets it.
        // The check is for presence, so a stored value of 0 on a donut is kept.
        if (!pie.contains("innerRadiusRatio")) pie["innerRadiusRatio"] = type == "donut" ? 0.5 : 0;
    }
    return structure;
}

// Returns an array even when the document has no axisBreaks or holds something else there.
// get_chart_state relies on that: an empty list is its sign to leave out legalSkips.
Json break_states(const Json& chart) {
    Json list = Json::array();
    const Json* breaks = core::json_member(&chart, "axisBreaks");
    if (breaks && breaks->is_array()) {
        for (const Json& one : *breaks) list.push_back(one);
    }
    return list;
}

// A finding of check_chart.
Json issue(std::string_view kind, std::string message, std::string_view id = {}) {
    // A finding about the whole chart, such as empty_plot, has no id; the member is then left out
    // instead of being given as empty text.
    Json found{{"kind", kind}};
    if (!id.empty()) found["id"] = id;
    found["message"] = std::move(message);
    return found;
}

// Annotations keep their anchors by name, so an edit of the data can leave
// one pointing at a category or series that is gone.
void check_annotations(const Json& chart, Json& issues) {
    struct Anchors {
        std::vector<std::string_view> keys;
        std::string_view what;
        std::vector<std::string> names;
    };
    // Each group pairs the annotation members that hold a name with the names now valid for them.
    // The word in the middle goes into both the kind and the message, giving
    // annotation_missing_category or annotation_missing_series.
    const Anchors anchors[] = {
        {{"startCategory", "endCategory"}, "category", categories_of(chart)},
        {{"seriesName", "startSeriesName", "endSeriesName"}, "series", series_names(chart)},
    };
    for (const Json& annotation : annotation_list(chart)) {
        const std::string id = annotation.value("id", "");
        for (const Anchors& anchor : anchors) {
            for (std::string_view key : anchor.keys) {
                const Json* name = core::json_member(&annotation, key);
                // A member that is absent or no text is no anchor by name and passes without a
                // finding. Each missing name is reported by itself, so an annotation that lost
                // both its start and its end category gives two findings with the same id.
                if (!name || !name->is_string()) continue;
                if (std::find(anchor.names.begin(), anchor.names.end(), name->get<std::string>()) != anchor.names.end()) continue;
                issues.push_back(issue(fmt::format("annotation_missing_{}", anchor.what),
                                       fmt::format("annotation {} names the {} \"{}\", which the chart no longer has", id,
                                                   anchor.what, name->get<std::string>()),
                                       id));
            }
        }
    }
}

// Runs in two passes. The first looks for cut-off words in the title, subtitle and footnote and
// gathers the text boxes; the second tests each text box against the canvas and the other regions.
void check_geometry(const ChartLayout& layout, Json& issues) {
    std::vector<const Region*> boxes;
    for (const Region& region : layout.regions) {
        if (region.id.starts_with("textbox:")) boxes.push_back(&region);
        // Half a pixel of slack keeps rounding in the text measurement from being reported: a
        // width of 200.4 in a box of 200 passes, 201 does not.
        if ((region.id == "title" || region.id == "subtitle" || region.id == "footnote") &&
            region.text_width > region.box.width + 0.5) {
            issues.push_back(issue("clipped",
                                   fmt::format("a word of the {} needs {} px but the chart leaves {} px: it is cut off",
                                               region.id,
                                               std::lround(region.text_width), std::lround(region.box.width)),
                                   region.id));
        }
    }
    for (const Region* box : boxes) {
        const Box& b = box->box;
        // The right and bottom edges get half a pixel of slack, the left and top edges none. On an
        // 800 px canvas a right edge at 800.4 passes and one at 801 is reported.
        if (b.x < 0 || b.y < 0 || b.right() > layout.width + 0.5 || b.bottom() > layout.height + 0.5) {
            issues.push_back(issue("textbox_outside",
                                   fmt::format("text box {} reaches outside the chart ({}x{} px at {}, {} on a {}x{} "
                                               "canvas)",
                                               box->id.substr(8), std::lround(b.width), std::lround(b.height),
                                               std::lround(b.x), std::lround(b.y), std::lround(layout.width),
                                               std::lround(layout.height)),
                                   box->id));
        }
        for (const Region& other : layout.regions) {
            // A text box may lie over an axis without a finding; overlaps with other kinds of
            // regions count as collisions.
            if (&other == box || other.id.starts_with("axis:")) continue;
            // Each pair of boxes once.
            if (other.id.starts_with("textbox:") && &other < box) continue;
            // The address test before this works because both pointers lead into layout.regions,
            // where a lower address means an earlier region. Of two overlapping text boxes the
            // earlier one therefore carries the finding, and the later one is named in its
            // message.
            if (overlaps(b, other.box)) {
                issues.push_back(issue("collision", fmt::format("{} overlaps {}", box->id, other.id), box->id));
            }
        }
    }
}

}  // namespace

core::Result<Json> get_chart_data(const Json& chart, const Json& args) {
    TRY(check_arguments("get_chart_data", args, {}));
    return Json{{"chart_data", chart}};
}

core::Result<Json> get_chart_state(const Json& chart, const Json& args) {
    TRY(check_arguments("get_chart_state", args, {}));
    // The layout is worked out anew from the document on each call, so the axes, the legend's
    // visibility and the canvas below describe the chart as it stands now.
    const ChartLayout layout = lay_out(chart);
    const std::string type = type_of(chart);
    const Json* furniture = core::json_member(&chart, "furniture");
    const Json* legend = core::json_member(&chart, "legend");
    // Legend visibility is read from the layout: it is true when a region named legend was placed.
    // The position comes from the document instead, with bottom as the default.
    const auto region = std::find_if(layout.regions.begin(), layout.regions.end(), [](const Region& r) { return r.id == "legend"; });

    Json state{{"chartType", type},
               {"orientation", member_or(chart, "orientation", "vertical")},
               {"title", member_or(chart, "title", nullptr)},
               {"subtitle", member_or(chart, "subtitle", nullptr)},
               {"footnote", member_or(chart, "footnote", nullptr)},
               {"categories", categories_of(chart)},
               {"series", series_states(chart)},
               {"colors", member_or(chart, "colors", Json::array())},
               {"furniture",
                {{"dataLabels", furniture && flag_of(*furniture, "dataLabels", false)},
                 {"totals", furniture && flag_of(*furniture, "totals", false)},
                 {"legend",
                  {{"visible", region != layout.regions.end()},
                   {"position", legend ? text_of(*legend, "position", "bottom") : "bottom"}}}}},
               {"numberFormats", member_or(chart, "numberFormats", Json::object())},
               {"axes", axis_states(chart, layout)},
               {"axisBreaks", break_states(chart)},
               {"textBoxes", text_box_list(chart)},
               {"annotations", annotation_list(chart)},
               {"structure", structure_state(chart)},
               {"canvas", {{"width", number_value(layout.width)}, {"height", number_value(layout.height)}}}};
    // The skips are worked out just for charts that have axis breaks. A reader finds no legalSkips
    // member on other charts.
    if (!state["axisBreaks"].empty()) state["legalSkips"] = legal_skips(chart);
    if (is_point_chart(type)) state["points"] = point_states(chart);
    // These three are copied if the document has them and are otherwise absent, unlike title or
    // colors above, which appear with a fallback.
    for (std::string_view key : {"houseStyle", "pointStyles", "recipe"}) {
        if (const Json* value = core::json_member(&chart, key)) state[std::string(key)] = *value;
    }
    return state;
}

core::Result<Json> get_chart_layout(const Json& chart, const Json& args) {
    const Shape grid_size = whole(2, 24);
    TRY(check_arguments("get_chart_layout", args,
                        {{"include_segments", truth()},
                         {"include_labels", truth()},
                         {"grid_cols", grid_size},
                         {"grid_rows", grid_size}}));
    const ChartLayout layout = lay_out(chart);
    const int cols = args.value("grid_cols", kDefaultGridCols);
    const int rows = args.value("grid_rows", kDefaultGridRows);

    Json regions = Json::array();
    for (const Region& region : layout.regions) regions.push_back(region_json(region, layout));
    if (args.value("include_segments", false)) {
        for (const Region& region : layout.segments) regions.push_back(region_json(region, layout));
    }
    if (args.value("include_labels", false)) {
        for (const Region& region : layout.labels) regions.push_back(region_json(region, layout));
    }
    Json overlaps_found = Json::array();
    const std::vector<Region>& parts = layout.regions;
    // Starting j at i + 1 lists each overlapping pair once and never pairs a region with itself.
    // The comparison covers layout.regions; segments and labels are not compared, even when the
    // arguments ask to include them in the list.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (overlaps(parts[i].box, parts[j].box)) overlaps_found.push_back(Json::array({parts[i].id, parts[j].id}));
        }
    }
    Json axes = Json::array();
    for (const AxisScale& scale : layout.axes) {
        axes.push_back(Json{{"side", scale.side},
                            {"role", scale.role},
                            {"visible", scale.visible},
                            {"min", number_value(scale.min)},
                            {"max", number_value(scale.max)},
                            {"pixelMin", number_value(rounded(scale.pixel_min))},
                            {"pixelMax", number_value(rounded(scale.pixel_max))}});
    }
    const Occupancy grid = occupancy(layout, occupied_boxes(layout), cols, rows);
    Json cells = Json::array();
    for (const auto& row : grid.taken) {
        std::string line;
        // Each grid row becomes one string, the top row first. A row of 8 cells with the outer two
        // on each side taken reads ##....##.
        for (bool taken : row) line += taken ? '#' : '.';
        cells.push_back(std::move(line));
    }
    const Box& plot = layout.plot;
    // The margins are the distances from the plot area to the canvas edges: a plot whose right
    // edge is at 760 on an 800 px canvas has a right margin of 40.
    return Json{{"canvas", {{"width", number_value(layout.width)}, {"height", number_value(layout.height)}}},
                {"plotArea", {{"px", box_json(plot)}, {"norm", normalized(plot, layout)}}},
                {"margins",
                 {{"left", number_value(rounded(plot.x))},
                  {"top", number_value(rounded(plot.y))},
                  {"right", number_value(rounded(layout.width - plot.right()))},
                  {"bottom", number_value(rounded(layout.height - plot.bottom()))}}},
                {"axes", std::move(axes)},
                {"regions", std::move(regions)},
                {"overlaps", std::move(overlaps_found)},
                {"occupancy", {{"cols", cols}, {"rows", rows}, {"cells", std::move(cells)}}},
                {"largestFreeRect", free_rect_json(layout, cols, rows)}};
}

core::Result<Json> check_chart(const Json& chart, const Json& args) {
    TRY(check_arguments("check_chart", args, {}));
    const ChartLayout layout = lay_out(chart);
    Json issues = Json::array();
    // The two messages tell apart a chart without rows or columns from one that has both but no
    // value to draw. The other checks still run after this finding.
    if (layout.empty_plot) {
        issues.push_back(issue("empty_plot", categories_of(chart).empty() || series_names(chart).empty()
                                                 ? "the plot is empty: the chart has no categories or no series"
                                                 : "the plot is empty: no series has a value"));
    }
    check_geometry(layout, issues);
    check_annotations(chart, issues);
    // The list elements are evaluated from left to right, so ok is read before issues is moved
    // into the reply; swapping the two would make ok describe a moved-from value.
    return Json{{"ok", issues.empty()},
                {"issues", std::move(issues)},
                {"largestFreeRect", free_rect_json(layout, kDefaultGridCols, kDefaultGridRows)}};
}

core::Result<Json> explain_label_placement(const Json& chart, const Json& args) {
    TRY(check_arguments("explain_label_placement", args,
                        {{"label_id", text()}, {"top_n", whole(1, 36)}, {"probe_x", number()}, {"probe_y", number()}}));
    const ChartLayout layout = lay_out(chart);
    // Reads the column and series back from the label's id. After the first dash, a tail of 3-1
    // means column 3, series 1, and a tail of 3 means column 3 with no series, as in totalLabel-3.
    // The parts must be digits, since std::stoi throws on others. The x and y are the centre of
    // the box: x 100 with width 30 gives 115.
    auto describe = [](const Region& label) {
        const std::string id = label.id.substr(6);  // past "label:"
        Json entry{{"id", id}, {"role", id.starts_with("totalLabel") ? "total" : "data"}, {"text", label.text}};
        const auto numbers = id.substr(id.find('-') + 1);
        const auto dash = numbers.find('-');
        entry["column"] = std::stoi(numbers.substr(0, dash));
        if (dash != std::string::npos) entry["series"] = std::stoi(numbers.substr(dash + 1));
        entry["x"] = number_value(rounded(label.box.x + label.box.width / 2));
        entry["y"] = number_value(rounded(label.box.y + label.box.height / 2));
        return entry;
    };
    const Json* wanted = core::json_member(&args, "label_id");
    // Without a label_id the call lists the labels with their ids, which a second call can pass
    // back to have one explained.
    if (!wanted) {
        Json labels = Json::array();
        for (const Region& label : layout.labels) labels.push_back(describe(label));
        Json out{{"labels", std::move(labels)}, {"count", layout.labels.size()}};
        if (layout.labels.empty()) out["note"] = "no labels are shown: turn on dataLabels or totals with set_chart_furniture";
        return out;
    }
    std::string id = wanted->get<std::string>();
    // The id is accepted with or without the label: prefix. The replies and the error below give
    // it without.
    if (id.starts_with("label:")) id = id.substr(6);
    const auto found = std::find_if(layout.labels.begin(), layout.labels.end(), [&](const Region& r) { return r.id == "label:" + id; });
    if (found == layout.labels.end()) {
        std::vector<std::string> ids;
        for (const Region& label : layout.labels) ids.push_back(label.id.substr(6));
        return core::fail("no label {}; the chart shows: {}", id, listed(ids));
    }
    // This page places each label on one spot (the middle of its bar, or
    // above its column), so that spot is the only candidate and it wins.
    Json chosen = describe(*found);
    int blocking = 0;
    double blocking_area = 0;
    for (const Region& other : layout.labels) {
        // The address comparison leaves out the label itself. The overlap test must come before
        // the area: for two boxes apart in both directions both extents would be negative, and
        // their product would count as a positive area.
        if (&other == &*found || !overlaps(other.box, found->box)) continue;
        ++blocking;
        const Box& a = other.box;
        const Box& b = found->box;
        // Adds the shared rectangle: spans 10 to 40 and 30 to 60 share 10 px, and with 12 px of
        // shared height that adds 120. A spot covered by two other labels is counted once for each
        // of them.
        blocking_area += (std::min(a.right(), b.right()) - std::max(a.x, b.x)) * (std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y));
    }
    Json candidate{{"x", chosen["x"]}, {"y", chosen["y"]}, {"blockingCount", blocking},
                   {"blockingArea", number_value(rounded(blocking_area))}, {"score", 0}, {"chosen", true}};
    Json out{{"label", chosen},
             {"generated", 1},
             {"pruned", 0},
             {"pickRule", "blockingCount then blockingArea then score"},
             {"candidates", Json::array({candidate})},
             {"topN", args.value("top_n", kDefaultTopN)},
             {"scoreTerms", {{"blockingCount", blocking}, {"blockingArea", candidate["blockingArea"]}, {"score", 0}}}};
    // The probe needs both coordinates and is left out otherwise. It counts as a hit when each
    // lies less than half a pixel from the label's reported centre: for a centre x of 115, 115.4
    // matches and 115.5 does not.
    if (args.contains("probe_x") && args.contains("probe_y")) {
        const double x = args["probe_x"].get<double>();
        const double y = args["probe_y"].get<double>();
        out["probe"] = Json{{"x", args["probe_x"]},
                            {"y", args["probe_y"]},
                            {"inCandidateSet", std::abs(x - chosen["x"].get<double>()) < 0.5 &&
                                                   std::abs(y - chosen["y"].get<double>()) < 0.5}};
    }
    return out;
}

}  // namespace chart_stand_in::ops
