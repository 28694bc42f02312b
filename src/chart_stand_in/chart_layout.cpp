/*
 * Turns a chart document into geometry: boxes, marks, labels and axis scales in canvas pixels. One
 * Builder serves one layout. It starts from the canvas less an inset and lets the titles, the
 * legend and the axis bands each cut a strip off four shared edges; what is left becomes the plot.
 * Data is then placed as fractions of the plot through one shared value range, so plot and range
 * must both be settled before the first data box is computed. Text boxes come last, so their marks
 * follow the data's in the list. Members of an unexpected type mostly fall back to defaults, and a
 * JSON exception that still gets through ends in a layout without marks.
 */
#include "chart_stand_in/chart_layout.h"

#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/op_support.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace chart_stand_in {
namespace {

using ops::Json;

// kInset is the free border on all four sides of the canvas, kGap the space between neighbouring
// strips.
constexpr double kInset = 12;
constexpr double kGap = 4;
// The band depends on the side, not on the role: 44 wide at the left or right, 22 high at the top
// or bottom. The category axis of horizontal bars therefore gets the wide band too.
constexpr double kValueBand = 44;
constexpr double kLabelBand = 22;
constexpr double kAxisTitleBand = 16;
constexpr double kLegendRow = 18;
constexpr double kLegendMarker = 10;
// Side of the square that stands for one point of a line or area series.
constexpr double kMarker = 6;
constexpr double kLabelFont = 11;
constexpr Rgba kTextColour{0x33, 0x33, 0x33, 0xff};
constexpr Rgba kAxisColour{0x88, 0x88, 0x88, 0xff};
// Used by index modulo its length, so the ninth series gets the first colour again.
constexpr Rgba kDefaultPalette[] = {
    {0x1f, 0x4e, 0x79, 0xff}, {0x2e, 0x75, 0xb6, 0xff}, {0x9d, 0xc3, 0xe6, 0xff}, {0xc5, 0x5a, 0x11, 0xff},
    {0xf4, 0xb1, 0x83, 0xff}, {0x7f, 0x7f, 0x7f, 0xff}, {0x54, 0x82, 0x35, 0xff}, {0xa9, 0xd1, 0x8e, 0xff},
};

// Answers -1 for anything but a hexadecimal digit; parse_colour uses that to reject a text before
// it computes any byte.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const Json* member_at(const Json& object, std::string_view key) { return core::json_member(&object, key); }

// Null pointers, other JSON types and non-finite numbers all give the fallback, so no NaN or
// infinity from the document enters the geometry through here.
double number_or(const Json* value, double fallback) {
    return value && value->is_number() && std::isfinite(value->get<double>()) ? value->get<double>() : fallback;
}

// The lines of a text box: tags dropped, <br> breaking lines.
std::vector<std::string> box_lines(std::string_view html) {
    // One line exists from the start, so an empty text still gives one empty line and lines.back()
    // is valid throughout.
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < html.size();) {
        if (html[at] == '<') {
            const std::size_t end = html.find('>', at);
            // A '<' that is never closed ends the text there; what follows it is dropped.
            if (end == std::string_view::npos) break;
            const std::string tag = core::ascii_lower(html.substr(at + 1, end - at - 1));
            // Prefixes are compared, so "br", "br/" and "br /" all break the line. Paragraphs and
            // divs break at their closing tag only: "<p>a</p><p>b</p>" gives "a", "b" and an empty
            // last line.
            if (tag.starts_with("br") || tag.starts_with("/p") || tag.starts_with("/div")) lines.emplace_back();
            at = end + 1;
        } else {
            lines.back() += html[at++];
        }
    }
    return lines;
}

// The lines a text breaks into at blanks to fit `room`; a word wider than
// the room stands alone on its line. Always at least one line.
std::vector<std::string> wrap(std::string_view text, double font_size, double room) {
    std::vector<std::string> lines(1);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        const std::string_view word = text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        at = blank == std::string_view::npos ? text.size() : blank + 1;
        // Runs of blanks produce empty words; skipping them leaves a single blank between words
        // and none at the ends.
        if (word.empty()) continue;
        const std::string candidate = lines.back().empty() ? std::string(word) : lines.back() + " " + std::string(word);
        // Greedy filling: a word joins the line while the whole line still fits, and an empty line
        // takes any word, which is how an overlong word gets through. At size 10 a character
        // counts 5.5, so with room 30 "ab cd ef" becomes "ab cd" (27.5) and "ef", because all
        // three words would need 44.
        if (lines.back().empty() || text_width(candidate, font_size) <= room) {
            lines.back() = candidate;
        } else {
            lines.emplace_back(word);
        }
    }
    return lines;
}

// A missing member, a value that is not a string and a string that parse_colour rejects are
// treated alike.
Rgba colour_or(const Json* value, Rgba fallback) {
    if (value && value->is_string()) {
        if (auto colour = parse_colour(value->get<std::string>())) return *colour;
    }
    return fallback;
}

// The look of one text after the house style has been laid over the defaults.
struct TextStyle {
    double size;
    Rgba colour;
    bool visible;
};

// The house style of one text surface over its defaults.
TextStyle text_style(const Json& chart, std::string_view surface, double size) {
    const Json* style = core::json_member(member_at(chart, "houseStyle"), surface);
    const Json* visible = core::json_member(style, "visible");
    // Only an explicit false hides the text; a missing "visible" or one that is not a boolean
    // leaves it shown.
    return {number_or(core::json_member(style, "fontSize"), size), colour_or(core::json_member(style, "fontColor"), kTextColour),
            !(visible && visible->is_boolean() && !visible->get<bool>())};
}

// The colour of series `index`: its own, the palette's, or the default one.
Rgba series_colour(const Json& chart, std::size_t index) {
    const Json* series = member_at(chart, "series");
    if (series && series->is_array() && index < series->size()) {
        // A colour of its own that does not parse is passed over, and the search goes on with the
        // palette.
        if (auto own = core::json_member(&(*series)[index], "color"); own && own->is_string()) {
            if (auto colour = parse_colour(own->get<std::string>())) return *colour;
        }
    }
    const Json* palette = member_at(chart, "colors");
    if (palette && palette->is_array() && !palette->empty()) {
        // The palette wraps: with three colours, series 4 takes entry 1. An entry that does not
        // parse leads to the default colour of the same index, not to the next palette entry.
        const Json& entry = (*palette)[index % palette->size()];
        if (entry.is_string()) {
            if (auto colour = parse_colour(entry.get<std::string>())) return *colour;
        }
    }
    return kDefaultPalette[index % std::size(kDefaultPalette)];
}

// An index beyond the series list counts as hidden, while an existing series is visible unless it
// says false.
bool series_visible(const Json& chart, std::size_t index) {
    const Json* series = member_at(chart, "series");
    if (!series || !series->is_array() || index >= series->size()) return false;
    const Json* visible = core::json_member(&(*series)[index], "visible");
    return !(visible && visible->is_boolean() && !visible->get<bool>());
}

// Segments, data labels and totals all get their text here, so all of them follow the "dataLabels"
// number format. With prefix "$", scale "M" and one decimal, 1234567 is divided to 1.234567 and
// becomes "$1.2M".
std::string format_value(const Json& chart, double value) {
    const Json* format = core::json_member(member_at(chart, "numberFormats"), "dataLabels");
    const Json* scale = core::json_member(format, "scale");
    const std::string unit = scale && scale->is_string() ? scale->get<std::string>() : "none";
    const double divisor = unit == "K" ? 1e3 : unit == "M" ? 1e6 : unit == "B" ? 1e9 : 1;
    const Json* decimals = core::json_member(format, "decimals");
    const double shown = value / divisor;
    // Without an integer "decimals" the number is printed in fmt's default form, with as many
    // digits as it needs.
    std::string digits = decimals && decimals->is_number_integer()
                             ? fmt::format("{:.{}f}", shown, decimals->get<int>())
                             : fmt::format("{}", shown);
    auto text_of = [&](std::string_view key) {
        const Json* part = core::json_member(format, key);
        return part && part->is_string() ? part->get<std::string>() : std::string();
    };
    return text_of("prefix") + digits + (unit == "none" ? "" : unit) + text_of("postfix");
}

class Builder {
public:
    // The four edges bound the area still free. Each later step moves them inward by what it uses,
    // so a step sees only the space its predecessors left.
    explicit Builder(const Json& chart) : chart_(chart), type_(ops::type_of(chart)) {
        const CanvasSize canvas = canvas_of(chart);
        layout_.width = canvas.width;
        layout_.height = canvas.height;
        top_ = kInset;
        bottom_ = canvas.height - kInset;
        left_ = kInset;
        right_ = canvas.width - kInset;
    }

    // The order decides who gets which space: titles span the full width, the legend sits inside
    // them, the axis bands inside the legend, and the plot takes the rest. The layout is moved out
    // at the end, so a Builder can be used once.
    ChartLayout build() {
        add_titles();
        add_legend();
        add_axis_bands();
        place_plot();
        add_data();
        add_text_boxes();
        return std::move(layout_);
    }

private:
    // A one-line text at (x, y), as wide as its text but no wider than `room`.
    // A text wrapped at word breaks to `room`, its first line at (x, y).
    // The region's text_width is its widest line: wider than the box only
    // when one word does not fit.
    Region& add_text(const std::string& id, const std::string& text, double x, double y, double room, TextStyle style) {
        const double line_height = style.size * 1.25;
        const std::vector<std::string> lines = wrap(text, style.size, room);
        // The widest line is kept uncapped for the region while the box is capped to the room;
        // comparing the two shows that a word did not fit.
        double widest = 0;
        for (const std::string& line : lines) widest = std::max(widest, text_width(line, style.size));
        const Box box{x, y, std::max(0.0, std::min(widest, room)), line_height * static_cast<double>(lines.size())};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            paint_text({x, y + line_height * static_cast<double>(i), std::min(text_width(lines[i], style.size), room), line_height},
                       style.colour, lines[i], style.size);
        }
        // The returned reference points into the regions vector and holds only until the next
        // region is added, so callers must read the box at once.
        layout_.regions.push_back({id, box, text, widest});
        return layout_.regions.back();
    }

    void paint_text(const Box& box, Rgba colour, const std::string& text, double size) {
        // Empty lines and labels narrower than their padding leave no mark.
        if (box.width <= 0) return;
        Mark mark{Mark::Shape::rect, {box.x, box.y + box.height * 0.25, box.width, box.height * 0.5}, colour};
        mark.text = text;
        mark.font_size = size;
        layout_.marks.push_back(std::move(mark));
    }

    void add_titles() {
        const double room = right_ - left_;
        for (const auto& [id, size] : {std::pair{"title", 20.0}, {"subtitle", 14.0}}) {
            const std::string text = plain_text(member_at(chart_, id));
            const TextStyle style = text_style(chart_, id, size);
            // A missing or hidden text is skipped before the edge moves, so it leaves no gap
            // behind.
            if (text.empty() || !style.visible) continue;
            // The next strip starts below this one. A one-line title of size 20 is 25 high, so the
            // edge goes from 12 to 41 and the subtitle starts there.
            top_ = add_text(id, text, left_, top_, room, style).box.bottom() + kGap;
        }
        const std::string footnote = plain_text(member_at(chart_, "footnote"));
        const TextStyle style = text_style(chart_, "footnote", 11);
        if (!footnote.empty() && style.visible) {
            // The footnote stands on the bottom edge and grows upward, so its height must be known
            // before it is placed. This has to use the same wrapping, room and line height as
            // add_text, or the box would miss the edge.
            const double height = style.size * 1.25 * static_cast<double>(wrap(footnote, style.size, room).size());
            bottom_ = add_text("footnote", footnote, left_, bottom_ - height, room, style).box.y - kGap;
        }
    }

    // One legend item, already reduced to what is drawn.
    struct Entry {
        std::string name;
        Rgba colour;
    };

    std::vector<Entry> legend_entries() const {
        std::vector<Entry> entries;
        // The legend of a pie names the slices, which are the categories; elsewhere it names the
        // series.
        if (ops::is_pie(type_)) {
            const auto names = ops::categories_of(chart_);
            for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], series_colour(chart_, i)});
            return entries;
        }
        const auto names = ops::series_names(chart_);
        const std::size_t first = type_ == "barMekko" ? 1 : 0;  // series 0 is the widths, not drawn
        for (std::size_t i = first; i < names.size(); ++i) {
            // The colour is looked up by the series' place in the document, not in the legend, so
            // hiding one series does not recolour the others.
            if (series_visible(chart_, i)) entries.push_back({names[i], series_colour(chart_, i)});
        }
        return entries;
    }

    void add_legend() {
        const Json* legend = member_at(chart_, "legend");
        const std::vector<Entry> entries = legend_entries();
        const Json* visible = core::json_member(legend, "visible");
        // An explicit boolean decides; otherwise a legend appears only when there are at least two
        // entries to tell apart.
        const bool shown = visible && visible->is_boolean() ? visible->get<bool>() : entries.size() > 1;
        // Scatter and bubble charts get no legend even when the document asks for one.
        if (!shown || entries.empty() || ops::is_point_chart(type_)) return;
        const Json* position = core::json_member(legend, "position");
        std::string dock = position && position->is_string() ? position->get<std::string>() : "bottom";
        // Short dock names are completed, "top" to "topCenter" and "left" to "leftTop", so the
        // code below can read the side from the start of the name and the alignment from its end.
        // "free" matches neither and is handled as a legend at the side.
        if (dock == "top" || dock == "bottom") dock += "Center";
        if (dock == "left" || dock == "right") dock += "Top";
        const TextStyle style = text_style(chart_, "legend", 12);
        const bool across = dock.starts_with("top") || dock.starts_with("bottom");

        std::vector<double> widths;
        // Marker, gap, text and 12 pixels before the next entry: "Sales" at size 12 takes 10 + 4 +
        // 33 + 12 = 59.
        for (const Entry& entry : entries) widths.push_back(kLegendMarker + kGap + text_width(entry.name, style.size) + 12);
        Box box;
        if (across) {
            double total = 0;
            for (double w : widths) total += w;
            box.width = std::min(total, right_ - left_);
            box.height = kLegendRow;
            // The slack along the edge: none of it goes before a legend docked left, all of it
            // before one docked right, half before a centred one.
            const double room = right_ - left_ - box.width;
            box.x = left_ + (dock.ends_with("Left") ? 0 : dock.ends_with("Right") ? room : room / 2);
            if (dock.starts_with("top")) {
                box.y = top_;
                top_ += box.height + kGap;
            } else {
                box.y = bottom_ - box.height;
                bottom_ = box.y - kGap;
            }
        } else {
            // A legend at the side takes at most half of the free width, however long its names
            // are, so that the plot keeps some.
            box.width = std::min(*std::max_element(widths.begin(), widths.end()), (right_ - left_) / 2);
            box.height = std::min(kLegendRow * static_cast<double>(entries.size()), bottom_ - top_);
            const double room = bottom_ - top_ - box.height;
            box.y = top_ + (dock.ends_with("Top") ? 0 : dock.ends_with("Bottom") ? room : room / 2);
            // A free legend lies at the right edge without moving it, so it reserves no space and
            // may cover the plot. Its name ends in neither "Top" nor "Bottom", which centres it
            // vertically.
            if (dock == "free") {
                box.x = right_ - box.width;
            } else if (dock.starts_with("left")) {
                box.x = left_;
                left_ += box.width + kGap;
            } else {
                box.x = right_ - box.width;
                right_ = box.x - kGap;
            }
        }
        layout_.regions.push_back({"legend", box, "", box.width});
        double x = box.x;
        double y = box.y;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Drawing stops at the first entry that does not fit. The half pixel absorbs rounding,
            // since the box width is the sum of these same widths.
            if (across && x + widths[i] > box.right() + 0.5) break;
            if (!across && y + kLegendRow > box.bottom() + 0.5) break;
            layout_.marks.push_back({Mark::Shape::rect, {x, y + (kLegendRow - kLegendMarker) / 2, kLegendMarker, kLegendMarker}, entries[i].colour});
            paint_text({x + kLegendMarker + kGap, y, text_width(entries[i].name, style.size), kLegendRow}, style.colour,
                       entries[i].name, style.size);
            if (across) {
                x += widths[i];
            } else {
                y += kLegendRow;
            }
        }
    }

    bool axis_shown(const std::string& side, bool by_default) const {
        const Json* visible = core::json_member(core::json_member(member_at(chart_, "axes"), side), "visible");
        return visible && visible->is_boolean() ? visible->get<bool>() : by_default;
    }

    // A combo structure that names at least one series for the right axis is what makes the
    // secondary axis visible by default.
    bool has_secondary() const {
        const Json* list = core::json_member(core::json_member(member_at(chart_, "structure"), "combo"), "rightAxisSeries");
        return list && list->is_array() && !list->empty();
    }

    void add_axis_bands() {
        if (ops::is_pie(type_)) return;
        for (std::string_view role : {"domain", "primaryRange", "secondaryRange"}) {
            // The side depends on the chart, so roles are resolved before anything is reserved.
            // The dereference needs axis_side to have an answer for all three roles; pies have
            // left the function by now.
            const std::string side = *ops::axis_side(chart_, role);
            const bool shown = axis_shown(side, role != "secondaryRange" || has_secondary());
            // Hidden axes are recorded as well. The range and pixel ends are placeholders here,
            // because the plot is not known yet; set_scale fills them in once there is data.
            layout_.axes.push_back({side, std::string(role), shown, 0, 1, 0, 0});
            if (!shown) continue;
            const Json* title = core::json_member(core::json_member(member_at(chart_, "axes"), side), "title");
            // An axis title adds to the band: 44 + 16 = 60 at the left, 22 + 16 = 38 at the
            // bottom.
            const double band = (side == "left" || side == "right" ? kValueBand : kLabelBand) +
                                (title && title->is_string() && !title->get<std::string>().empty() ? kAxisTitleBand : 0);
            if (side == "left") left_ += band;
            if (side == "right") right_ -= band;
            if (side == "top") top_ += band;
            if (side == "bottom") bottom_ -= band;
            // Only the thickness is kept; the boxes have to wait until place_plot has fixed the
            // plot.
            bands_.push_back({side, band});
        }
    }

    void place_plot() {
        // At least one pixel each way, even when the strips have used up the whole canvas.
        Box plot{left_, top_, std::max(1.0, right_ - left_), std::max(1.0, bottom_ - top_)};
        // Each margin is the position of an edge as a fraction of the whole canvas, not a distance
        // from its own side: "right" 0.9 on a width of 800 puts the edge at 720. An edge that is
        // not given keeps its computed place. Given edges take no account of titles, legend or
        // bands.
        if (const Json* margins = member_at(chart_, "plotMargins"); margins && margins->is_object()) {
            const double x0 = number_or(core::json_member(margins, "left"), plot.x / layout_.width) * layout_.width;
            const double x1 = number_or(core::json_member(margins, "right"), plot.right() / layout_.width) * layout_.width;
            const double y0 = number_or(core::json_member(margins, "top"), plot.y / layout_.height) * layout_.height;
            const double y1 = number_or(core::json_member(margins, "bottom"), plot.bottom() / layout_.height) * layout_.height;
            plot = {x0, y0, std::max(1.0, x1 - x0), std::max(1.0, y1 - y0)};
        }
        layout_.plot = plot;
        // Bands are attached to the final plot rather than to the strips reserved for them, so the
        // axes move along when plotMargins moves the plot.
        for (const auto& [side, band] : bands_) {
            Box box = side == "left"    ? Box{plot.x - band, plot.y, band, plot.height}
                      : side == "right" ? Box{plot.right(), plot.y, band, plot.height}
                      : side == "top"   ? Box{plot.x, plot.y - band, plot.width, band}
                                        : Box{plot.x, plot.bottom(), plot.width, band};
            layout_.regions.push_back({"axis:" + side, box, "", 0});
            // The axis line is one pixel thick and lies just outside the plot, so it covers no
            // data.
            const Box line = side == "left"    ? Box{plot.x - 1, plot.y, 1, plot.height}
                             : side == "right" ? Box{plot.right(), plot.y, 1, plot.height}
                             : side == "top"   ? Box{plot.x, plot.y - 1, plot.width, 1}
                                               : Box{plot.x, plot.bottom(), plot.width, 1};
            layout_.marks.push_back({Mark::Shape::rect, line, kAxisColour});
        }
    }

    // ---- data

    // The range the value axis shows: the data's, zero included under bars,
    // unless the axis settings fix an end.
    std::pair<double, double> value_range() const {
        const std::vector<double> vertices = ops::range_vertices(chart_);
        // Taking the first and last vertex as the ends relies on range_vertices answering in
        // ascending order. Without vertices the range is 0 to 1.
        double low = vertices.empty() ? 0 : vertices.front();
        double high = vertices.empty() ? 1 : vertices.back();
        // Shares are drawn on a scale of at least 0 to 100, whatever the raw values are.
        if (type_ == "stackedBar100" || type_ == "stackedArea100" || type_ == "mekko") {
            low = std::min(low, 0.0);
            high = std::max(high, 100.0);
        }
        const std::string side = *ops::axis_side(chart_, "primaryRange");
        const Json* axis = core::json_member(member_at(chart_, "axes"), side);
        // The padding comes before the axis settings, so a minimum or maximum given in the
        // document is kept exactly.
        if (ops::is_point_chart(type_)) std::tie(low, high) = padded(low, high);
        low = number_or(core::json_member(axis, "min"), low);
        high = number_or(core::json_member(axis, "max"), high);
        // data_box divides by high minus low, so the range must not be empty or reversed. A
        // minimum of 50 with a maximum of 20 becomes 50 to 51.
        if (!(high > low)) high = low + 1;
        return {low, high};
    }

    // Points keep clear of the plot's edges: their range is widened by a
    // tenth on each side.
    static std::pair<double, double> padded(double low, double high) {
        // 10 to 20 becomes 9 to 21. When all values are equal a tenth would be zero, so 1 is used
        // instead: 5 becomes 4 to 6.
        const double margin = high > low ? (high - low) * 0.1 : 1;
        return {low - margin, high + margin};
    }

    // A box spanning [c0, c1] of the category axis (0..1 of the plot) and
    // [v0, v1] of the value axis.
    Box data_box(double c0, double c1, double v0, double v1) const {
        const Box& p = layout_.plot;
        // The values may come in either order, and what lies outside the range is cut at the
        // plot's edge. With a range of 0 to 200 and a plot from y 100 to 400, values 50 and 150
        // give 0.25 and 0.75, hence a box at y 175 that is 150 high.
        const double a = std::clamp((std::min(v0, v1) - low_) / (high_ - low_), 0.0, 1.0);
        const double b = std::clamp((std::max(v0, v1) - low_) / (high_ - low_), 0.0, 1.0);
        // Horizontal bars swap the two directions: values run to the right and categories run down
        // from the top.
        if (ops::is_horizontal(chart_)) {
            return {p.x + a * p.width, p.y + c0 * p.height, (b - a) * p.width, (c1 - c0) * p.height};
        }
        return {p.x + c0 * p.width, p.bottom() - b * p.height, (c1 - c0) * p.width, (b - a) * p.height};
    }

    // An empty data box gives the position and the marker is centred on it. A value outside the
    // range therefore sits on the plot's edge instead of disappearing.
    Box point_box(double c, double v, double size) const {
        const Box at = data_box(c, c, v, v);
        return {at.x - size / 2, at.y - size / 2, size, size};
    }

    // One data point yields a mark, a segment and, when labels are on, a label, tied together by
    // column and series in that order: "seg:2:0" is the third category of the first series. The
    // text shows the value passed in, which callers keep raw even where the box shows a share.
    void add_segment(std::size_t column, std::size_t series, const Box& box, Mark::Shape shape, double value) {
        layout_.marks.push_back({shape, box, series_colour(chart_, series)});
        layout_.segments.push_back({fmt::format("seg:{}:{}", column, series), box, format_value(chart_, value), 0});
        if (!labels_on_) return;
        const std::string text = format_value(chart_, value);
        // The label is centred on its segment and sized by its text alone, so it can be larger
        // than a thin bar. add_label takes the 4 extra pixels off again as 2 on each side.
        const double width = text_width(text, kLabelFont) + 4;
        const double height = kLabelFont * 1.3;
        const double cx = box.x + box.width / 2;
        const double cy = box.y + box.height / 2;
        add_label(fmt::format("label:dataLabel-{}-{}", column, series), {cx - width / 2, cy - height / 2, width, height},
                  text);
    }

    void add_total(std::size_t column, const Box& stack_top, double total) {
        if (!totals_on_) return;
        const std::string text = format_value(chart_, total);
        const double width = text_width(text, kLabelFont) + 4;
        const double height = kLabelFont * 1.3;
        // The total stands 2 pixels beyond the end of the stack, to the right of horizontal bars
        // and above vertical ones.
        const Box box = ops::is_horizontal(chart_)
                            ? Box{stack_top.right() + 2, stack_top.y + stack_top.height / 2 - height / 2, width, height}
                            : Box{stack_top.x + stack_top.width / 2 - width / 2, stack_top.y - height - 2, width, height};
        add_label(fmt::format("label:totalLabel-{}", column), box, text);
    }

    void add_label(std::string id, const Box& box, const std::string& text) {
        layout_.labels.push_back({std::move(id), box, text, box.width});
        paint_text({box.x + 2, box.y, box.width - 4, box.height}, text_style(chart_, "dataLabels", kLabelFont).colour, text,
                   kLabelFont);
    }

    // Outside combos the chart type decides for all series alike. In a combo a series may name its
    // own type; failing that, the first is a bar and the others are lines. The index must lie
    // within the series names, as the loops in add_columns ensure.
    std::string series_type(std::size_t series) const {
        if (type_ != "combo") return has_bars(type_) ? "bar" : "line";
        const Json* types = core::json_member(core::json_member(member_at(chart_, "structure"), "combo"), "seriesTypes");
        const auto names = ops::series_names(chart_);
        if (const Json* own = core::json_member(types, names[series]); own && own->is_string()) return own->get<std::string>();
        return series == 0 ? "bar" : "line";
    }

    static bool has_bars(std::string_view type) { return ops::has_bars(type); }

    void add_data() {
        const std::size_t columns = ops::categories_of(chart_).size();
        const std::size_t rows = ops::series_names(chart_).size();
        // One value anywhere is enough to make the plot count as filled, even one of a hidden
        // series.
        for (std::size_t s = 0; s < rows && layout_.empty_plot; ++s) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (ops::value_at(chart_, s, c)) layout_.empty_plot = false;
            }
        }
        // Leaving here also protects the code below from a chart without categories: no category
        // means no value, so the divisions by the column count are never reached with zero.
        if (layout_.empty_plot) return;
        const Json* furniture = member_at(chart_, "furniture");
        labels_on_ = furniture && ops::flag_of(*furniture, "dataLabels", false);
        totals_on_ = furniture && ops::flag_of(*furniture, "totals", false);
        // The range has to be set before set_scale and the data boxes read it.
        std::tie(low_, high_) = value_range();
        for (AxisScale& axis : layout_.axes) set_scale(axis, columns);
        if (ops::is_pie(type_)) return add_pie(columns);
        if (ops::is_point_chart(type_)) return add_points(columns, rows);
        if (type_ == "mekko" || type_ == "barMekko") return add_mekko(columns, rows);
        if (type_ == "waterfall") return add_waterfall(columns, rows);
        add_columns(columns, rows);
    }

    void set_scale(AxisScale& axis, std::size_t columns) const {
        const Box& p = layout_.plot;
        const bool vertical_axis = axis.side == "left" || axis.side == "right";
        // A category axis counts slots, from 0 to the number of categories, with category c
        // centred at c + 0.5. The other axes, the secondary one included, show the shared value
        // range; the domain of a point chart also gets it for now, until add_points puts the x
        // range in.
        if (axis.role == "domain" && !ops::is_point_chart(type_)) {
            axis.min = 0;
            axis.max = static_cast<double>(columns);
        } else {
            axis.min = low_;
            axis.max = high_;
        }
        // pixel_min is the pixel at which the axis minimum lies. Pixels grow downward, so on a
        // vertical value axis it is the larger number.
        axis.pixel_min = vertical_axis ? p.bottom() : p.x;
        axis.pixel_max = vertical_axis ? p.y : p.right();
        if (axis.role == "domain" && vertical_axis) std::swap(axis.pixel_min, axis.pixel_max);  // categories run down
    }

    // Bars side by side or stacked, and lines and areas as markers.
    void add_columns(std::size_t columns, std::size_t rows) {
        const bool percent = type_ == "stackedBar100" || type_ == "stackedArea100";
        const bool stacked = type_.starts_with("stacked") ||
                             (type_ == "combo" && combo_layout() == "stacked");
        // Only visible bar series are listed, so side-by-side bars close up where a series is
        // hidden.
        std::vector<std::size_t> bars;
        for (std::size_t s = 0; s < rows; ++s) {
            if (series_visible(chart_, s) && series_type(s) == "bar") bars.push_back(s);
        }
        const double slot = 1.0 / static_cast<double>(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            double total = 0;
            // The base of a percentage is the sum of absolute values, hidden series included, so
            // hiding a series shortens the stack instead of rescaling the rest.
            for (std::size_t s = 0; s < rows; ++s) total += std::abs(ops::value_at(chart_, s, c).value_or(0));
            // Positive and negative values stack separately, away from zero in both directions.
            double up = 0;
            double down = 0;
            std::optional<Box> top_box;
            double column_sum = 0;
            for (std::size_t s = 0; s < rows; ++s) {
                const auto raw = ops::value_at(chart_, s, c);
                if (!raw || !series_visible(chart_, s)) continue;
                // Values 30 and -10 have a base of 40 and become 75 and -25. A column of zeros
                // gives 0 instead of a division by zero.
                const double v = percent ? (total > 0 ? 100 * *raw / total : 0) : *raw;
                column_sum += *raw;
                const double centre = (static_cast<double>(c) + 0.5) * slot;
                if (series_type(s) == "line") {
                    double at = v;
                    // Stacked areas put their markers at the running sum. Lines in a combo stay at
                    // their own value, even over stacked bars.
                    if (stacked && type_ != "combo") at = (v >= 0 ? up += v : down += v);
                    add_segment(c, s, point_box(centre, at, kMarker), Mark::Shape::rect, *raw);
                    continue;
                }
                Box box;
                if (stacked) {
                    // The start is read before the value is added: 3, -2 and 4 give boxes from 0
                    // to 3, 0 to -2 and 3 to 7.
                    const double from = v >= 0 ? up : down;
                    (v >= 0 ? up : down) += v;
                    box = data_box(centre - slot * 0.35, centre + slot * 0.35, from, from + v);
                } else {
                    const auto k = static_cast<double>(std::find(bars.begin(), bars.end(), s) - bars.begin());
                    // The bars of a category share 70 percent of its slot, leaving 15 percent free
                    // on each side. With two categories and two bar series the second bar of
                    // category 1 starts at 0.5 + 0.075 + 0.175 = 0.75.
                    const double width = slot * 0.7 / static_cast<double>(bars.size());
                    const double x0 = c * slot + slot * 0.15 + k * width;
                    box = data_box(x0, x0 + width, 0, v);
                }
                add_segment(c, s, box, Mark::Shape::rect, *raw);
                // Keeps the box that reaches furthest in the direction of growing values, where
                // the total is to stand.
                if (!top_box || (ops::is_horizontal(chart_) ? box.right() > top_box->right() : box.y < top_box->y)) top_box = box;
            }
            // The total is the signed sum of the visible raw values, also on percentage charts.
            // Charts without bars get none.
            if (top_box && !bars.empty()) add_total(c, *top_box, column_sum);
        }
    }

    std::string combo_layout() const {
        const Json* layout = core::json_member(core::json_member(member_at(chart_, "structure"), "combo"), "barLayout");
        return layout && layout->is_string() ? layout->get<std::string>() : "stacked";
    }

    void add_waterfall(std::size_t columns, std::size_t rows) {
        const double slot = 1.0 / static_cast<double>(columns);
        const Json* totals = core::json_member(core::json_member(member_at(chart_, "structure"), "waterfall"), "totals");
        double running = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            double step = 0;
            // All series of a category are added up to one step.
            for (std::size_t s = 0; s < rows; ++s) step += ops::value_at(chart_, s, c).value_or(0);
            bool total = false;
            if (totals && totals->is_array()) {
                for (const Json& entry : *totals) {
                    // The default of -1 keeps an entry without a columnIndex from matching any
                    // column.
                    if (ops::number_of(entry, "columnIndex", -1) == static_cast<double>(c) && ops::flag_of(entry, "isTotal", false)) total = true;
                }
            }
            // A total column stands on zero and shows the sum so far, whatever value the data
            // holds for it; other columns hang between the old sum and the new. Steps 100 and -30,
            // a total, then 20 draw 0 to 100, 100 to 70, 0 to 70 and 70 to 90.
            const double from = total || c == 0 ? 0 : running;
            const double to = total ? running : (c == 0 ? step : running + step);
            const double centre = (static_cast<double>(c) + 0.5) * slot;
            const Box box = data_box(centre - slot * 0.35, centre + slot * 0.35, from, to);
            // Each column is recorded under series 0 and so takes that series' colour.
            add_segment(c, 0, box, Mark::Shape::rect, total ? running : step);
            add_total(c, box, to);
            running = to;
        }
    }

    void add_mekko(std::size_t columns, std::size_t rows) {
        const bool bar_mekko = type_ == "barMekko";
        // Column widths come from series 0 on a barMekko and from the sum of the column's absolute
        // values on a mekko.
        std::vector<double> widths(columns, 0);
        double all = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            if (bar_mekko) {
                widths[c] = std::abs(ops::value_at(chart_, 0, c).value_or(0));
            } else {
                for (std::size_t s = 0; s < rows; ++s) widths[c] += std::abs(ops::value_at(chart_, s, c).value_or(0));
            }
            all += widths[c];
        }
        // Without any width there is nothing to draw, and the divisions by the sum below would
        // fail.
        if (all <= 0) return;
        double at = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            // Columns adjoin without gaps and fill the plot: widths 30 and 10 span 0 to 0.75 and
            // 0.75 to 1.
            const double c0 = at / all;
            at += widths[c];
            const double c1 = at / all;
            double stack = 0;
            double total = 0;
            for (std::size_t s = bar_mekko ? 1 : 0; s < rows; ++s) total += std::abs(ops::value_at(chart_, s, c).value_or(0));
            std::optional<Box> top_box;
            for (std::size_t s = bar_mekko ? 1 : 0; s < rows; ++s) {
                const auto raw = ops::value_at(chart_, s, c);
                if (!raw || !series_visible(chart_, s)) continue;
                // A mekko column is always scaled to 100; a barMekko shows the size of the value
                // itself.
                const double v = bar_mekko ? std::abs(*raw) : (total > 0 ? 100 * std::abs(*raw) / total : 0);
                const Box box = data_box(c0, c1, stack, stack + v);
                stack += v;
                add_segment(c, s, box, Mark::Shape::rect, *raw);
                // Heights are never negative here, so the last box drawn is the top of the stack.
                top_box = box;
            }
            if (top_box) add_total(c, *top_box, total);
        }
    }

    void add_points(std::size_t columns, std::size_t rows) {
        // Series 0 holds the x values, series 1 the y values and series 2, if present, the bubble
        // sizes. Without the first two there is no point to place.
        if (rows < 2) return;
        double x_low = 0;
        double x_high = 1;
        double size_high = 0;
        // The first x value replaces the starting range of 0 to 1; otherwise 0 and 1 would always
        // be part of it.
        bool first = true;
        for (std::size_t c = 0; c < columns; ++c) {
            if (const auto x = ops::value_at(chart_, 0, c)) {
                x_low = first ? *x : std::min(x_low, *x);
                x_high = first ? *x : std::max(x_high, *x);
                first = false;
            }
            if (rows > 2) size_high = std::max(size_high, std::abs(ops::value_at(chart_, 2, c).value_or(0)));
        }
        // Padding also guarantees a range wider than zero, which the division in the loop below
        // needs. The domain axis gets the padded range, so its scale agrees with the points.
        std::tie(x_low, x_high) = padded(x_low, x_high);
        for (AxisScale& axis : layout_.axes) {
            if (axis.role == "domain") {
                axis.min = x_low;
                axis.max = x_high;
            }
        }
        for (std::size_t c = 0; c < columns; ++c) {
            const auto x = ops::value_at(chart_, 0, c);
            const auto y = ops::value_at(chart_, 1, c);
            // A point missing either coordinate is left out.
            if (!x || !y) continue;
            double size = 8;
            if (type_ == "bubble" && rows > 2 && size_high > 0) {
                // The square root keeps large values from dwarfing the others: the largest bubble
                // is 40 across, and one with a quarter of its value 8 + 32 * 0.5 = 24.
                size = 8 + 32 * std::sqrt(std::abs(ops::value_at(chart_, 2, c).value_or(0)) / size_high);
            }
            const Box box = point_box((*x - x_low) / (x_high - x_low), *y, size);
            // Points are recorded under series 1, whose y value is also the label.
            add_segment(c, 1, box, Mark::Shape::ellipse, *y);
        }
    }

    void add_pie(std::size_t columns) {
        const Json* pie = core::json_member(member_at(chart_, "structure"), "pie");
        const double scale = number_or(core::json_member(pie, "scaleFactor"), 0.9);
        const double hole = number_or(core::json_member(pie, "innerRadiusRatio"), type_ == "donut" ? 0.5 : 0);
        const Box& p = layout_.plot;
        // The disc is fitted to the shorter side and centred: a plot of 400 by 300 gives a
        // diameter of 270 at the default scale of 0.9.
        const double diameter = std::min(p.width, p.height) * scale;
        const Box disc{p.x + (p.width - diameter) / 2, p.y + (p.height - diameter) / 2, diameter, diameter};
        layout_.marks.push_back({Mark::Shape::ellipse, disc, series_colour(chart_, 0)});
        for (std::size_t c = 0; c < columns; ++c) {
            if (const auto v = ops::value_at(chart_, 0, c)) {
                // Slices are not outlined one by one: each category with a value gets a segment
                // whose box is the whole disc.
                layout_.segments.push_back({fmt::format("seg:{}:0", c), disc, format_value(chart_, *v), 0});
            }
        }
        // The hole is a second, smaller ellipse added after the disc and flagged as background. A
        // donut uses half the diameter by default, a pie has no hole.
        if (hole > 0) {
            const double inner = diameter * hole;
            Mark ring{Mark::Shape::ellipse,
                      {disc.x + (diameter - inner) / 2, disc.y + (diameter - inner) / 2, inner, inner},
                      Rgba{}};
            ring.background = true;
            layout_.marks.push_back(std::move(ring));
        }
    }

    // ---- text boxes

    void add_text_boxes() {
        const Json* boxes = member_at(chart_, "textBoxes");
        if (!boxes || !boxes->is_array()) return;
        const Box full{0, 0, layout_.width, layout_.height};
        for (const Json& box : *boxes) {
            if (!ops::flag_of(box, "visible", true)) continue;
            // Positions are relative to the plot unless the box asks for the full chart, so by
            // default a text box moves with the plot.
            const Box& area = ops::text_of(box, "positionRelativeTo") == "fullChart" ? full : layout_.plot;
            const double size = number_or(core::json_member(&box, "fontSize"), 12);
            const double width = number_or(core::json_member(&box, "width"), 160);
            // 4 pixels of padding on each side.
            const double inner = std::max(1.0, width - 8);
            std::vector<std::string> lines;
            std::string shown;
            for (const std::string& line : box_lines(ops::text_of(box, "text"))) {
                // wrap answers at least one line, so an empty line keeps its height. The region's
                // text has only the breaks the text itself contains, not those added by wrapping.
                for (std::string& part : wrap(line, size, inner)) lines.push_back(std::move(part));
                shown += (shown.empty() ? "" : "\n") + line;
            }
            const std::size_t drawn = lines.size();
            // Despite the member names the positions are fractions, 0.62 being 62 percent of the
            // area's width. The height follows the text: two lines at size 12 take 2 * 16.2 + 8 =
            // 40.4.
            const Box frame{area.x + number_or(core::json_member(&box, "leftXPercentage"), 0.62) * area.width,
                            area.y + number_or(core::json_member(&box, "topYPercentage"), 0.12) * area.height, width,
                            static_cast<double>(drawn) * size * 1.35 + 8};
            layout_.regions.push_back({"textbox:" + ops::text_of(box, "id"), frame, shown, width});
            const Rgba fill = colour_or(core::json_member(&box, "backgroundColor"), Rgba{0xe8, 0xe8, 0xe8, 0xff});
            // A fully transparent fill draws no mark, but the region above is still reported.
            if (fill.a > 0) layout_.marks.push_back({Mark::Shape::rect, frame, fill});
            const Rgba ink = colour_or(core::json_member(&box, "fontColor"), kTextColour);
            double y = frame.y + 4;
            for (const std::string& line : lines) {
                // The mark is capped at the inner width, so a word that cannot be broken does not
                // paint past the frame.
                paint_text({frame.x + 4, y, std::min(inner, text_width(line, size)), size * 1.35}, ink, line, size);
                y += size * 1.35;
            }
        }
    }

    // Only a reference, so the document must outlive the Builder.
    const Json& chart_;
    const std::string type_;
    ChartLayout layout_;
    // Edges of the area not yet taken, in pixels from the canvas's top left corner.
    double top_ = 0;
    double bottom_ = 0;
    double left_ = 0;
    double right_ = 0;
    std::vector<std::pair<std::string, double>> bands_;
    // The value range that all data boxes share. The two must differ, since data_box divides by
    // their difference.
    double low_ = 0;
    double high_ = 1;
    bool labels_on_ = false;
    bool totals_on_ = false;
};

}  // namespace

// The text of a title member: a string, or an object whose "text" is one;
// markup dropped.
std::string plain_text(const core::Json* value) {
    if (value && value->is_object()) value = core::json_member(value, "text");
    if (!value || !value->is_string()) return "";
    std::string out;
    bool in_tag = false;
    for (char c : value->get<std::string>()) {
        if (c == '<') in_tag = true;
        // Tags vanish without leaving a break or a blank, unlike in box_lines: "a<br>b" becomes
        // "ab".
        if (!in_tag && c != '>') out += c;
        if (c == '>') in_tag = false;
    }
    return out;
}

// Accepts white, black, transparent and '#' followed by 3, 6 or 8 hexadecimal digits, in either
// case; anything else gives nullopt, which callers answer with a fallback.
std::optional<Rgba> parse_colour(std::string_view text) {
    const std::string name = core::ascii_lower(text);
    if (name == "white") return kWhite;
    if (name == "black") return Rgba{0, 0, 0, 255};
    if (name == "transparent") return Rgba{0, 0, 0, 0};
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string digits = name.substr(1);
    // Checked before any byte is computed, because hex_digit's -1 would otherwise end up in the
    // arithmetic.
    for (char c : digits) {
        if (hex_digit(c) < 0) return std::nullopt;
    }
    // Short forms are widened step by step: "#1af" becomes "11aaff" and then "11aaffff", the last
    // pair being an opaque alpha.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() == 6) digits += "ff";
    if (digits.size() != 8) return std::nullopt;
    auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(hex_digit(digits[at]) * 16 + hex_digit(digits[at + 1]));
    };
    return Rgba{byte(0), byte(2), byte(4), byte(6)};
}

bool overlaps(const Box& a, const Box& b) {
    // The comparisons are strict, so boxes that merely touch do not overlap, and a box without
    // area overlaps nothing.
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom() && a.width > 0 && a.height > 0 &&
           b.width > 0 && b.height > 0;
}

double text_width(std::string_view text, double font_size) {
    std::size_t characters = 0;
    for (unsigned char c : text) {
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx; skipping them
        // counts "é" once.
        if ((c & 0xc0) != 0x80) ++characters;  // count code points, not bytes
    }
    // An estimate without font metrics: every character counts 0.55 of the font size, so "Sales"
    // at size 20 is 55 wide. Wrapping, legend and labels all measure with it, which keeps them
    // consistent with one another.
    return static_cast<double>(characters) * font_size * 0.55;
}

ChartLayout lay_out(const core::Json& chart) {
    const CanvasSize canvas = canvas_of(chart);
    // The fallback is prepared first: the right canvas size and a plot inside the inset, but no
    // marks or regions.
    ChartLayout nothing;
    nothing.width = canvas.width;
    nothing.height = canvas.height;
    nothing.plot = {kInset, kInset, std::max(1.0, canvas.width - 2 * kInset), std::max(1.0, canvas.height - 2 * kInset)};
    if (!chart.is_object()) return nothing;
    // Every member is read for its type, so this is a guard: a picture of
    // nothing is better than a page that stops drawing.
    try {
        // The Builder lives only for this expression, well within the lifetime of the document it
        // refers to.
        return Builder(chart).build();
    } catch (const nlohmann::json::exception& error) {
        core::log_line("chart_stand_in", "drew nothing for a chart whose data it could not read: {}", error.what());
        return nothing;
    }
}

}  // namespace chart_stand_in
