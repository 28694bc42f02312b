// The synthetic Slides presentation reply the Slides benchmarks read: 200
// slides of titles, bulleted bodies, groups, tables, pictures, speaker notes
// and master decorations over 10 layouts and 2 masters, about 10 MB of JSON
// as the Slides API writes it (every text run with its full style); and the
// helpers both benchmarks time and measure with.
#pragma once

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace gslides_bench {

using core::Json;

// Slides are numbered 0 to kSlides - 1, and the fixture writer uses the same constant to decide
// how many chart files to write: with a chart on every fourth slide, 200 gives charts 0 to 49.
inline constexpr int kSlides = 200;
// Slide n refers to layout n % kLayouts, so slide 23 uses layout3. make_reply builds exactly this
// many layouts, which is what makes each of those references resolve.
inline constexpr int kLayouts = 10;

// Positions and box sizes use the default EMU (914400 to the inch); font sizes, indents and
// paragraph spacing pass "PT" instead.
inline Json dimension(double magnitude, const char* unit = "EMU") { return {{"magnitude", magnitude}, {"unit", unit}}; }

// Both sides are in EMU and describe the box before its transform is applied.
inline Json size(double width, double height) { return {{"width", dimension(width)}, {"height", dimension(height)}}; }

// One scale serves both axes and there is no shear. The drawn size is the element's size times the
// scale, so a picture of 3000000 by 2000000 at 0.5 covers 1500000 by 1000000, while x and y are
// not scaled.
inline Json transform(double x, double y, double scale = 1) {
    return {{"scaleX", scale}, {"scaleY", scale}, {"translateX", x}, {"translateY", y}, {"unit", "EMU"}};
}

// Channels are fractions from 0 to 1. The result carries the opaqueColor wrapper that text styles
// take; shape_properties strips it again because a solid fill holds the inner colour directly.
inline Json rgb(double red, double green, double blue) {
    return {{"opaqueColor", {{"rgbColor", {{"red", red}, {"green", green}, {"blue", blue}}}}}};
}

// A text run styled as Google writes it: every property present.
inline Json run(const std::string& content, int start, double points, bool bold) {
    // The family is written twice, plainly and with its weight, and both must follow the same bold
    // flag: Montserrat at 700 or Roboto at 400.
    Json style = {
        {"fontFamily", bold ? "Montserrat" : "Roboto"},
        {"fontSize", dimension(points, "PT")},
        {"foregroundColor", rgb(0.13, 0.13, 0.14)},
        {"bold", bold},
        {"italic", false},
        {"underline", false},
        {"strikethrough", false},
        {"smallCaps", false},
        {"baselineOffset", "NONE"},
        {"weightedFontFamily", {{"fontFamily", bold ? "Montserrat" : "Roboto"}, {"weight", bold ? 700 : 400}}}};
    // The end is exclusive and measured with content.size(), as text() measures its paragraphs, so
    // a run and its marker cover the same range.
    return {{"startIndex", start},
            {"endIndex", start + static_cast<int>(content.size())},
            {"textRun", {{"content", content}, {"style", style}}}};
}

// The marker comes before the run of its paragraph and spans the same range. A bullet at level 2
// is indented 18 * 3 = 54 points; without a bullet the indent is 0 and the level has no effect.
inline Json paragraph_marker(int start, int end, bool bullet, int level) {
    Json marker = {{"style",
                    {{"lineSpacing", 100},
                     {"alignment", "START"},
                     {"indentStart", dimension(bullet ? 18 * (level + 1) : 0, "PT")},
                     {"indentEnd", dimension(0, "PT")},
                     {"spaceAbove", dimension(0, "PT")},
                     {"spaceBelow", dimension(6, "PT")},
                     {"direction", "LEFT_TO_RIGHT"},
                     {"spacingMode", "COLLAPSE_LISTS"}}}};
    // A plain paragraph has no "bullet" key at all, so a reader can tell the two kinds apart by
    // its presence.
    if (bullet) {
        marker["bullet"] = {{"listId", "list1"},
                            {"nestingLevel", level},
                            {"glyph", "\u25cf"},
                            {"bulletStyle", {{"fontFamily", "Roboto"}, {"fontSize", dimension(14, "PT")}}}};
    }
    return {{"startIndex", start}, {"endIndex", end}, {"paragraphMarker", marker}};
}

// Turns each paragraph into a marker followed by one run, with indices that continue across the
// whole text. "Body level 1" and "Body level 2" are 12 bytes each plus a newline, so they take 0
// to 13 and 13 to 26. An empty list gives an empty textElements array.
inline Json text(const std::vector<std::string>& paragraphs, double points, bool bold, bool bullets) {
    Json elements = Json::array();
    int at = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // The newline ends the paragraph and counts towards its range, so it has to be added
        // before the end is worked out.
        const std::string content = paragraphs[i] + "\n";
        const int end = at + static_cast<int>(content.size());
        // Levels cycle 0, 1, 2 down the list, so the nine points of a slide body pass through all
        // three depths three times.
        elements.push_back(paragraph_marker(at, end, bullets, static_cast<int>(i % 3)));
        elements.push_back(run(content, at, points, bold));
        // The next paragraph starts where this one ended, which leaves no gap or overlap between
        // ranges.
        at = end;
    }
    return {{"textElements", elements}};
}

// The arguments set the fill only. The outline is marked as not rendered yet still carries a
// weight and a dash style, so a reader has to look at propertyState before drawing it.
inline Json shape_properties(double red, double green, double blue) {
    return {{"shapeBackgroundFill",
             {{"propertyState", "RENDERED"},
              {"solidFill", {{"color", rgb(red, green, blue)["opaqueColor"]}, {"alpha", 1}}}}},
            {"outline", {{"propertyState", "NOT_RENDERED"}, {"weight", dimension(9525)}, {"dashStyle", "SOLID"}}},
            {"contentAlignment", "MIDDLE"},
            {"autofit", {{"autofitType", "NONE"}, {"fontScale", 1}, {"lineSpacingReduction", 0}}}};
}

// Builds a placeholder without size or transform. Slides leave it that way, so their geometry has
// to come from the parent, while design_page adds both afterwards. A null body leaves out the
// "text" key instead of writing a null.
inline Json placeholder_shape(const std::string& id, const char* type, const std::string& parent, Json body) {
    Json shape = {{"shapeType", "TEXT_BOX"}, {"placeholder", {{"type", type}, {"parentObjectId", parent}}}};
    if (!body.is_null()) shape["text"] = std::move(body);
    shape["shapeProperties"] = {{"outline", {{"propertyState", "INHERIT"}}}, {"autofit", {{"fontScale", 1}}}};
    return {{"objectId", id}, {"shape", shape}};
}

// Text depends only on the arguments, so it is the same on each run. The starting word moves on by
// one with each slide or point, and a count above 8 wraps: words(0, 0, 12) runs from "revenue" to
// "plan" and then repeats the first four words.
inline std::string words(int slide, int i, int count) {
    // The modulus 8 below must equal the number of entries here; with fewer entries the index
    // would run past the end. The accented and Japanese words put multi-byte UTF-8 into the reply.
    static const char* kWords[] = {"revenue", "growth", "quarter", "région", "多言語", "customers", "margin", "plan"};
    std::string out = fmt::format("Point {}.{}:", slide, i);
    for (int w = 0; w < count; ++w) out += fmt::format(" {}", kWords[(slide + i + w) % 8]);
    return out;
}

// Builds a 6 by 5 table whose first row is bold. The number in each cell changes with the slide:
// slide 10 gives 130 % 97 = 33, so its first cell reads "r0c0 33".
inline Json table(int slide) {
    constexpr int kRows = 6;
    constexpr int kColumns = 5;
    Json rows = Json::array();
    for (int r = 0; r < kRows; ++r) {
        Json cells = Json::array();
        for (int c = 0; c < kColumns; ++c) {
            // The first cell spans two columns, so the header row lists four cells against five in
            // the others, and its column indices go from 0 straight to 2. Readers must place cells
            // by location, not by position in the array.
            if (r == 0 && c == 1) continue;  // under the merged header cell
            Json cell = {
                {"location", {{"rowIndex", r}, {"columnIndex", c}}},
                {"rowSpan", 1},
                {"columnSpan", r == 0 && c == 0 ? 2 : 1},
                {"text", text({fmt::format("r{}c{} {}", r, c, slide * 13 % 97)}, 11, r == 0, false)},
                {"tableCellProperties",
                 {{"tableCellBackgroundFill", {{"propertyState", "NOT_RENDERED"}}}, {"contentAlignment", "TOP"}}}};
            cells.push_back(std::move(cell));
        }
        rows.push_back({{"rowHeight", dimension(370840)},
                        {"tableRowProperties", {{"minRowHeight", dimension(370840)}}},
                        {"tableCells", cells}});
    }
    // Five columns of 1371600 make 6858000 and six rows of 370840 make 2225040, the size slide()
    // gives the table element. Change the two places together.
    Json columns = Json::array();
    for (int c = 0; c < kColumns; ++c) columns.push_back({{"columnWidth", dimension(1371600)}});
    return {{"rows", kRows}, {"columns", kColumns}, {"tableRows", rows}, {"tableColumns", columns}};
}

// The long filler in the description and the content URL gives the element a realistic weight.
// Both URLs depend on the slide number alone, so the two pictures of one slide share them and
// differ in id and x.
inline Json picture(const std::string& id, int slide, double x) {
    return {{"objectId", id},
            {"size", size(3000000, 2000000)},
            {"transform", transform(x, 2400000, 0.5)},
            {"title", fmt::format("Chart {}", slide)},
            {"description", "{\"chartData\":\"" + std::string(600, 'Q') + "\"}"},
            {"image",
             {{"contentUrl",
               fmt::format("https://lh7-rt.googleusercontent.com/slidesz/AGV_vU{}{}", slide, std::string(180, 'x'))},
              {"sourceUrl", fmt::format("https://storage.googleapis.com/bucket/chart-{}.png", slide)},
              {"imageProperties", {{"outline", {{"propertyState", "NOT_RENDERED"}}}, {"transparency", 0}}}}}};
}

// Every id on the slide is built from the slide's own id, which keeps ids distinct across the
// deck. Element order matters to the fixture writer: it keeps the first picture it meets on a
// chart slide, which is the one ending in _pic1.
inline Json slide(int n) {
    const std::string id = fmt::format("g2c{}_slide", n);
    const std::string layout = fmt::format("layout{}", n % kLayouts);
    Json elements = Json::array();
    // The parent id must match the suffixes design_page uses. Slide 23's title points at
    // layout3_title, which in turn points at master0_title.
    elements.push_back(placeholder_shape(id + "_title", "TITLE", layout + "_title",
                                         text({fmt::format("Slide {} — results", n)}, 32, true, false)));
    // Nine bulleted points of twelve words each, every word a step along the list from the point
    // before.
    std::vector<std::string> points;
    for (int i = 0; i < 9; ++i) points.push_back(words(n, i, 12));
    Json body = placeholder_shape(id + "_body", "BODY", layout + "_body", text(points, 16, false, true));
    elements.push_back(std::move(body));

    // Children are placed relative to their group, whose transform then scales and moves them: the
    // third, at x 2000000, lands at 500000 + 0.8 * 2000000 = 2100000.
    Json members = Json::array();
    for (int m = 0; m < 3; ++m) {
        Json shape = {{"objectId", fmt::format("{}_g{}", id, m)},
                      {"size", size(914400, 457200)},
                      {"transform", transform(m * 1000000.0, 0)},
                      {"shape",
                       {{"shapeType", "ROUND_RECTANGLE"},
                        {"text", text({fmt::format("Step {}", m + 1)}, 12, false, false)},
                        {"shapeProperties", shape_properties(0.1 * m, 0.45, 0.9)}}}};
        members.push_back(std::move(shape));
    }
    elements.push_back({{"objectId", id + "_group"},
                        {"transform", transform(500000, 4000000, 0.8)},
                        {"elementGroup", {{"children", members}}}});
    elements.push_back({{"objectId", id + "_table"},
                        {"size", size(6858000, 2225040)},
                        {"transform", transform(300000, 1500000)},
                        {"table", table(n)}});
    // At half scale each picture is 1500000 wide, so the first ends at 1600000, well clear of the
    // second at 4600000.
    elements.push_back(picture(id + "_pic1", n, 100000));
    elements.push_back(picture(id + "_pic2", n, 4600000));
    // A height of 0 makes the line horizontal, so readers have to accept an element with no area.
    elements.push_back({{"objectId", id + "_line"},
                        {"size", size(3000000, 0)},
                        {"transform", transform(0, 5000000)},
                        {"line",
                         {{"lineType", "STRAIGHT_LINE"},
                          {"lineCategory", "STRAIGHT"},
                          {"lineProperties", {{"weight", dimension(1, "PT")}, {"dashStyle", "SOLID"}}}}}});

    // The notes page has a slide image placeholder without any text and a body with the speaker
    // notes. Point numbers 100 and 101 keep the notes apart from body points 0 to 8.
    Json notes = Json::array();
    notes.push_back({{"objectId", id + "_notes_img"}, {"shape", {{"placeholder", {{"type", "SLIDE_IMAGE"}}}}}});
    notes.push_back(placeholder_shape(id + "_notes", "BODY", "notes_body",
                                      text({words(n, 100, 30), words(n, 101, 30)}, 12, false, false)));
    // speakerNotesObjectId must equal the id of the notes placeholder built above, since it is the
    // link from the notes page to the shape holding the spoken text.
    return {{"objectId", id},
            {"pageType", "SLIDE"},
            {"pageElements", elements},
            {"slideProperties",
             {{"layoutObjectId", layout},
              {"masterObjectId", "master0"},
              {"notesPage",
               {{"objectId", id + "_np"},
                {"pageType", "NOTES"},
                {"pageElements", notes},
                {"notesProperties", {{"speakerNotesObjectId", id + "_notes"}}}}}}},
            {"pageProperties", {{"pageBackgroundFill", {{"propertyState", "INHERIT"}}}}},
            {"revisionId", "ignored"}};
}

// Builds a layout or, with master set, a master. Both get a title, a body and a slide number; a
// master adds decorations and the colour scheme, a layout adds its name and its master's id. A
// layout's placeholders take their parents from parent_prefix, so "master0" gives master0_title.
inline Json design_page(const std::string& id, const std::string& parent_prefix, int n, bool master) {
    Json elements = Json::array();
    const std::string parent = master ? "" : parent_prefix;
    Json title =
        placeholder_shape(id + "_title", "TITLE", parent + "_title", text({"Title"}, master ? 36 : 32, true, false));
    // Geometry is set here because placeholder_shape leaves it out and the slides' own
    // placeholders have none to fall back on.
    title["size"] = size(8229600, 857250);
    title["transform"] = transform(457200, 205978);
    elements.push_back(title);
    Json body = placeholder_shape(id + "_body", "BODY", parent + "_body",
                                  text({"Body level 1", "Body level 2"}, 18, false, true));
    // The body ends at 1200151 + 3394472 = 4594623, just above the slide number at 4663216.
    body["size"] = size(8229600, 3394472);
    body["transform"] = transform(457200, 1200151);
    elements.push_back(body);
    Json number = placeholder_shape(id + "_number", "SLIDE_NUMBER", parent + "_number", text({"#"}, 10, false, false));
    number["size"] = size(548700, 393600);
    // The number moves left by n EMU, so each layout's position differs slightly: layout 9 has it
    // at 8472448.
    number["transform"] = transform(8472457 - n, 4663216);
    elements.push_back(number);
    // Only masters carry these two elements, which are not placeholders. The logo is the picture
    // the fixture writer points at its own logo.png.
    if (master) {
        elements.push_back({{"objectId", id + "_logo"},
                            {"title", "Logo"},
                            {"size", size(1000000, 400000)},
                            {"transform", transform(8000000, 100000)},
                            {"image", {{"contentUrl", "https://lh7-rt.googleusercontent.com/logo"}}}});
        // The band spans the page width and starts at 5043500, so its 100000 of height ends
        // exactly at the page's bottom edge, 5143500.
        elements.push_back(
            {{"objectId", id + "_band"},
             {"size", size(9144000, 100000)},
             {"transform", transform(0, 5043500)},
             {"shape", {{"shapeType", "RECTANGLE"}, {"shapeProperties", shape_properties(0.1, 0.45, 0.9)}}}});
    }
    Json page = {{"objectId", id}, {"pageType", master ? "MASTER" : "LAYOUT"}, {"pageElements", elements}};
    if (master) {
        // Scheme colours are bare red, green and blue values without the wrappers rgb() adds. The
        // page background names LIGHT1 instead of a colour, so that entry has to stay in the list
        // for the background to resolve to white.
        Json colors = Json::array();
        const std::pair<const char*, std::array<double, 3>> scheme[] = {{"DARK1", {0, 0, 0}},
                                                                        {"LIGHT1", {1, 1, 1}},
                                                                        {"DARK2", {0.1, 0.1, 0.1}},
                                                                        {"LIGHT2", {0.95, 0.95, 0.95}},
                                                                        {"ACCENT1", {0.26, 0.52, 0.96}},
                                                                        {"ACCENT2", {0.92, 0.26, 0.21}},
                                                                        {"ACCENT3", {0.98, 0.74, 0.02}},
                                                                        {"ACCENT4", {0.2, 0.66, 0.33}},
                                                                        {"ACCENT5", {1, 0.43, 0}},
                                                                        {"ACCENT6", {0.27, 0.74, 0.78}}};
        for (const auto& [type, c] : scheme)
            colors.push_back({{"type", type}, {"color", {{"red", c[0]}, {"green", c[1]}, {"blue", c[2]}}}});
        page["pageProperties"] = {
            {"pageBackgroundFill",
             {{"propertyState", "RENDERED"}, {"solidFill", {{"color", {{"themeColor", "LIGHT1"}}}}}}},
            {"colorScheme", {{"colors", colors}}}};
        page["masterProperties"] = {{"displayName", "Simple"}};
    } else {
        // The master id is fixed here and must agree with the parent prefix make_reply passes for
        // layouts, or a layout and its placeholders would point at different masters.
        page["layoutProperties"] = {{"masterObjectId", "master0"},
                                    {"name", fmt::format("LAYOUT_{}", n)},
                                    {"displayName", fmt::format("Layout {}", n)}};
    }
    return page;
}

// Builds the whole reply in memory and returns it as one JSON string. Nothing random or
// time-dependent goes in, so each call gives the same text and timings stay comparable between
// runs.
inline std::string make_reply() {
    Json reply = {{"presentationId", "1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"},
                  {"pageSize", {{"width", dimension(9144000)}, {"height", dimension(5143500)}}},
                  {"title", "Synthetic quarterly review"},
                  {"locale", "en"},
                  {"revisionId", "ALm37BVt0aZ"}};
    Json slides = Json::array();
    for (int n = 0; n < kSlides; ++n) slides.push_back(slide(n));
    // Moved, because copying the finished slide array would duplicate the largest part of the
    // reply.
    reply["slides"] = std::move(slides);
    Json layouts = Json::array();
    for (int n = 0; n < kLayouts; ++n) layouts.push_back(design_page(fmt::format("layout{}", n), "master0", n, false));
    reply["layouts"] = std::move(layouts);
    reply["masters"] = Json::array({design_page("master0", "", 0, true), design_page("master1", "", 1, true)});
    return reply.dump();
}

// ---------------------------------------------------------------- the runs

[[noreturn]] inline void quit(const std::string& why) {
    // The short program name comes from glibc, so the message shows which benchmark stopped.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::exit(1);
}

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The stream is checked after the copy, which also catches a file that never opened. An empty
    // file passes, since the failed insertion marks the output stream and not this one, and gives
    // an empty string.
    if (!in) quit("cannot read " + path.string());
    return bytes.str();
}

inline double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    // No values give 0 instead of a division by zero.
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The peak resident size of this program run again with --peak=<what> FILE,
// its high-water mark taken from the kernel when it ends.
inline std::uint64_t child_peak_rss(std::string_view what, const std::filesystem::path& file) {
    const pid_t child = ::fork();
    if (child < 0) quit("fork failed");
    if (child == 0) {
        // The link names the running executable itself, so the child runs the same program
        // whatever directory or name it was started with.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string flag = fmt::format("--peak={}", what);
        ::execl(self.c_str(), self.c_str(), flag.c_str(), file.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _Exit skips the exit handlers and stream flushing
        // inherited from the parent, which could otherwise write buffered output twice, and 127
        // makes the check below fail.
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, not of all children so far. A failed wait, a
    // signal or a nonzero exit stops the benchmark, so no figure comes from a broken run.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        quit(fmt::format("the --peak={} run failed", what));
    }
    // Linux gives ru_maxrss in KiB, so 51200 becomes 52428800 bytes.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace gslides_bench
