/*
 * Feeds small hand-built slides to slide_ops::attach_layout_warnings() and compares the exact
 * warning lines it writes. The builders frame(), shape() and with_text() make the JSON, and
 * warnings_of() wraps it in a one-slide deck, runs the call and returns the "layout_warnings"
 * list. The tests cover three kinds of warning (a shape past the slide edge, text too tall for its
 * frame, two overlapping items), then their order, the limits on overlaps, and input of the wrong
 * shape. For random crowds the expected overlaps come from every_pair(), a plain pairwise check to
 * compare against. Wording and rounding are part of what is tested, so changing a message means
 * changing the strings here.
 */
#include "slide_ops/layout_warnings.h"

#include "core/json.h"
#include "support/json_text.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::Json;
using hubtest::json_text;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The 960 by 540 px slide that the coordinates below are chosen for. The same size is expected as
// the fallback when none can be read, so a test of the size itself has to pass another one.
const Json default_size = json_text(R"({"width": 960, "height": 540})");

// The warnings a slide with these shapes (and master elements) gets.
std::vector<std::string> warnings_of(const Json& shapes, const Json& elements = Json::array(),
                                     const Json& size = default_size) {
    // The call edits the slides in place, so they are built as a local value and the result is
    // read back from the same object.
    Json slides = Json::array({Json{{"slide", 1}, {"shapes", shapes}, {"master_elements", elements}}});
    slide_ops::attach_layout_warnings(slides, size);
    const Json* warnings = core::json_member(&slides[0], "layout_warnings");
    // A missing member means that there was nothing to warn of. An empty list would be a failure
    // in itself, so the two cases cannot be confused by tests that expect IsEmpty().
    if (warnings == nullptr) return {};
    EXPECT_FALSE(warnings->empty()) << "an empty list is never written";
    return warnings->get<std::vector<std::string>>();
}

Json frame(double x, double y, double width, double height) {
    return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The name is left empty, so warnings call the shape plain "shape 3". Tests of the label set a
// name themselves.
Json shape(int id, const Json& frame_px, const char* kind = "text_box") {
    return Json{{"shape_id", id}, {"name", ""}, {"kind", kind}, {"frame_px", frame_px}};
}

// Replaces the paragraphs with a single one that has no "size_pt", so the estimate falls back to
// an inherited size. The shape is taken by value; the caller's copy stays as it was.
Json with_text(Json shape, const std::string& text) {
    shape["paragraphs"] = Json::array({Json{{"text", text}}});
    return shape;
}

TEST(LayoutWarnings, allows_one_pixel_past_each_edge) {
    struct Case {
        Json frame_px;
        bool warns;
    };
    // The limits are -1 on the left and top, 961 on the right and 541 at the bottom, each still
    // allowed. For example, y 441 plus height 100 ends at 541 and passes, while 441.5 ends at
    // 541.5 and warns.
    const std::vector<Case> cases = {
        {frame(0, 0, 961, 100), false},    {frame(0, 0, 961.5, 100), true},  {frame(-1, 0, 100, 100), false},
        {frame(-1.5, 0, 100, 100), true},  {frame(0, -1.5, 100, 100), true}, {frame(0, 441, 100, 100), false},
        {frame(0, 441.5, 100, 100), true}, {frame(900, 500, 60, 40), false},
    };
    for (const Case& c : cases) {
        const auto warnings = warnings_of(Json::array({shape(3, c.frame_px)}));
        if (c.warns) {
            EXPECT_THAT(warnings, ElementsAre("shape 3 extends past the slide edge.")) << c.frame_px.dump();
        } else {
            EXPECT_THAT(warnings, IsEmpty()) << c.frame_px.dump();
        }
    }
}

TEST(LayoutWarnings, measures_the_edges_against_the_size_given_else_960_by_540) {
    // Ends at x 1200 and y 700: inside 1280 by 720, but outside 960 by 540. A warning therefore
    // shows that the fallback size was used, both for a size with a string and a null in it and
    // for a null in place of the whole object.
    const Json wide = Json::array({shape(3, frame(1000, 600, 200, 100))});
    EXPECT_THAT(warnings_of(wide, Json::array(), json_text(R"({"width": 1280, "height": 720})")), IsEmpty());
    EXPECT_THAT(warnings_of(wide, Json::array(), json_text(R"({"width": "1280", "height": null})")),
                ElementsAre("shape 3 extends past the slide edge."));
    EXPECT_THAT(warnings_of(wide, Json::array(), Json()), ElementsAre("shape 3 extends past the slide edge."));
}

// The box starts at x -50, holds 300 characters and shares its corner of the slide with a picture.
// Were one of these frames taken for a usable one, such as the 200 px wide one whose height is the
// string "40", a warning would give it away. The picture lies inside the slide and has no text, so
// it adds none of its own.
TEST(LayoutWarnings, looks_only_at_frames_with_positive_numeric_sizes) {
    const std::string long_text(300, 'x');
    const Json picture = shape(9, frame(0, 0, 300, 300), "picture");
    const std::vector<Json> frames = {
        frame(-50, 0, 0, 40),
        json_text(R"({"x": -50, "y": 0, "width": 200})"),
        json_text(R"({"x": -50, "y": 0, "width": 200, "height": "40"})"),
        frame(-50, 0, 200, -40),
        Json(),
        json_text(R"([-50, 0, 200, 40])"),
    };
    for (const Json& frame_px : frames) {
        Json box = with_text(shape(5, frame_px), long_text);
        // A null entry stands for a shape with no "frame_px" member at all, so the key is removed
        // instead of being left null.
        if (frame_px.is_null()) box.erase("frame_px");
        EXPECT_THAT(warnings_of(Json::array({box, picture})), IsEmpty()) << frame_px.dump();
    }
}

TEST(LayoutWarnings, estimates_a_60_character_line_at_the_inherited_14pt) {
    const auto warnings = warnings_of(Json::array({with_text(shape(5, frame(10, 10, 200, 40)), std::string(60, 'x'))}));
    EXPECT_THAT(warnings, ElementsAre("shape 5: text likely overflows its frame at the inherited size (about 14pt): "
                                      "about 90px of text in 26px. Shorten it, set size \u2264 8pt, or enlarge the "
                                      "frame."));
}

// "ctrTitle" gives 28 pt, where a line is 44.8 px high; two of them make the 90 px, against 60 -
// 14 = 46 px of room. The 10.5 pt box needs three lines of 16.8 px, 50.4 in all, and the message
// then names the size as set instead of inherited. Adding a paragraph without a size switches both
// wording and size back to the inherited 14 pt.
TEST(LayoutWarnings, suggests_a_size_from_the_largest_and_names_it_briefly) {
    Json title = with_text(shape(2, frame(10, 10, 400, 60), "placeholder"), std::string(40, 'x'));
    title["name"] = "Title 1";
    title["placeholder"] = Json{{"type", "ctrTitle"}, {"idx", nullptr}};
    EXPECT_THAT(warnings_of(Json::array({title})),
                ElementsAre("shape 2 (Title 1): text likely overflows its frame at the inherited size (about 28pt): "
                            "about 90px of text in 46px. Shorten it, set size \u2264 20pt, or enlarge the frame."));

    Json sized = shape(4, frame(10, 10, 200, 40));
    sized["paragraphs"] = Json::array({Json{{"text", std::string(60, 'x')}, {"size_pt", 10.5}}});
    EXPECT_THAT(warnings_of(Json::array({sized})),
                ElementsAre("shape 4: text likely overflows its frame at 10.5pt: about 50px of text in 26px. "
                            "Shorten it, set size \u2264 8pt, or enlarge the frame."));

    // One paragraph without a size makes the whole estimate an inherited one.
    sized["paragraphs"].push_back(Json{{"text", "and more"}});
    EXPECT_THAT(warnings_of(Json::array({sized})), ElementsAre(HasSubstr("at the inherited size (about 14pt)")));
}

// Sixty characters already overflow this frame at 14 pt, so the larger defaults overflow as well
// and each case yields a message to read the size from. A type that is not a string, or a
// placeholder that is not an object, is expected to fall back to 14 pt, not to fail.
TEST(LayoutWarnings, takes_the_default_size_from_the_placeholder_type_in_any_case) {
    struct Case {
        Json placeholder;
        std::string size;
    };
    const std::vector<Case> cases = {
        {json_text(R"({"type": "title"})"), "28"},
        {json_text(R"({"type": "CtrTitle"})"), "28"},
        {json_text(R"({"type": "centered_title"})"), "28"},
        {json_text(R"({"type": "body"})"), "18"},
        {json_text(R"({"type": "OBJ"})"), "18"},
        {json_text(R"({"type": "subTitle"})"), "18"},
        {json_text(R"({"type": "dt"})"), "14"},
        {json_text(R"({"type": 1})"), "14"},
        {json_text(R"("title")"), "14"},
    };
    for (const Case& c : cases) {
        Json box = with_text(shape(6, frame(10, 10, 200, 40), "placeholder"), std::string(60, 'x'));
        box["placeholder"] = c.placeholder;
        EXPECT_THAT(warnings_of(Json::array({box})),
                    ElementsAre(HasSubstr("at the inherited size (about " + c.size + "pt)")))
            << c.placeholder.dump();
    }
}

// In a 214 by 64 px box (200 by 50 px inside) 40 characters at 14 pt take
// two lines, 45 px; one more line (67 px) passes the 5 % slack.
TEST(LayoutWarnings, counts_lines_per_line_feed_indent_and_character) {
    struct Case {
        Json paragraph;
        bool overflows;
    };
    const std::string forty(40, 'x');
    // Each overflowing case comes to exactly three lines, hence the one message checked below. A
    // "bullet" member indents by being present, even as null, whereas a "level" given as a string
    // is ignored. Line feeds at the end count too: "a\n\n" is one line of text and two empty ones.
    const std::vector<Case> cases = {
        {Json{{"text", forty}}, false},
        {Json{{"text", forty}, {"level", 1}}, true},
        {Json{{"text", forty}, {"bullet", "\u2022"}}, true},
        {Json{{"text", forty}, {"bullet", nullptr}}, true},
        {Json{{"text", forty}, {"level", "1"}}, false},
        {Json{{"text", "a\nb"}}, false},
        {Json{{"text", "a\nb\nc"}}, true},
        {Json{{"text", "a\n\n"}}, true},
        // Forty two-byte characters are forty characters, not eighty.
        {Json{{"text",
               [] {
                   // Each of these characters is two bytes in UTF-8. Counted as bytes the text
                   // would be as long as eighty letters and would overflow, so this case fails if
                   // the length is taken from the string's size.
                   std::string text;
                   for (int i = 0; i < 40; ++i) text += "\u00e9";
                   return text;
               }()}},
         false},
        // Blanks decide nothing but blankness: inside a paragraph they take room.
        {Json{{"text", forty + "   "}}, true},
    };
    for (const Case& c : cases) {
        Json box = shape(7, frame(10, 10, 214, 64));
        box["paragraphs"] = Json::array({c.paragraph});
        const auto warnings = warnings_of(Json::array({box}));
        if (c.overflows) {
            EXPECT_THAT(warnings, ElementsAre(HasSubstr("about 67px of text in 50px"))) << c.paragraph.dump();
        } else {
            EXPECT_THAT(warnings, IsEmpty()) << c.paragraph.dump();
        }
    }
}

// Five ways of having no text: ASCII blanks, an ideographic space with a tab, a missing text, a
// number as text, and a paragraph that is not an object. The 99 pt size must not count either,
// since it has no text to apply to. The box lies wholly over the picture, so text wrongly found
// here would bring an overlap warning.
TEST(LayoutWarnings, ignores_blank_paragraphs_for_overflow_and_overlap) {
    Json blank = shape(5, frame(10, 10, 200, 40));
    blank["paragraphs"] = Json::array(
        {Json{{"text", "   "}}, Json{{"text", "\u3000\t"}}, Json{{"size_pt", 99}}, Json{{"text", 12}}, Json("loose")});
    const Json picture = shape(6, frame(0, 0, 300, 300), "picture");
    EXPECT_THAT(warnings_of(Json::array({blank, picture})), IsEmpty());
}

// The name is added in brackets only if it is a non-empty string that differs from the id written
// as text, so id 5 with name "5" stays "shape 5". An id that is missing or not a plain value is
// written as JSON: null, or [1,2].
TEST(LayoutWarnings, labels_shapes_by_id_and_a_name_that_differs) {
    struct Case {
        Json shape;
        std::string label;
    };
    const Json outside = frame(-10, 0, 100, 100);
    const std::vector<Case> cases = {
        {Json{{"shape_id", 5}, {"frame_px", outside}}, "shape 5"},
        {Json{{"shape_id", 5}, {"name", "5"}, {"frame_px", outside}}, "shape 5"},
        {Json{{"shape_id", 5}, {"name", "Title 1"}, {"frame_px", outside}}, "shape 5 (Title 1)"},
        {Json{{"shape_id", 5}, {"name", 7}, {"frame_px", outside}}, "shape 5"},
        {Json{{"shape_id", "g1a"}, {"name", "g1a"}, {"frame_px", outside}}, "shape g1a"},
        {Json{{"shape_id", "g1a"}, {"name", ""}, {"frame_px", outside}}, "shape g1a"},
        {Json{{"frame_px", outside}}, "shape null"},
        {Json{{"shape_id", Json::array({1, 2})}, {"frame_px", outside}}, "shape [1,2]"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(warnings_of(Json::array({c.shape})), ElementsAre(c.label + " extends past the slide edge."))
            << c.shape.dump();
    }
}

// An overlap has to be more than 4 px both across and down: 5 by 5 warns, 4 by 50 does not. At
// least one side must have text, or exactly one must be a master element, so pictures and charts
// without text may cover each other and two master elements are never paired.
TEST(LayoutWarnings, warns_of_overlaps_that_involve_text_or_the_master) {
    const Json text_box = with_text(shape(1, frame(100, 100, 200, 100)), "Quarterly results");
    struct Case {
        const char* what;
        Json shapes;
        Json elements;
        std::vector<std::string> warnings;
    };
    // The text box spans x 100 to 300 and y 100 to 200, which gives the sizes expected below. The
    // background case is 0.96 of the slide in both directions (921.6 of 960, 518.4 of 540) and is
    // left out as a backdrop; the band is as wide but only half as high, so it still counts. An
    // element without a name is called "element", and its source is "master" unless it says
    // "layout".
    const std::vector<Case> cases = {
        {"text over a picture by 5 by 5",
         Json::array({text_box, shape(2, frame(295, 195, 50, 50), "picture")}),
         Json::array(),
         {"shape 1 and shape 2 overlap (5\u00d75px)."}},
        {"text over a picture by 4 by 50",
         Json::array({text_box, shape(2, frame(296, 150, 50, 50), "picture")}),
         Json::array(),
         {}},
        {"two pictures and a chart without text",
         Json::array({shape(1, frame(0, 0, 300, 300), "picture"), shape(2, frame(100, 100, 300, 300), "chart"),
                      shape(3, frame(50, 50, 100, 100), "plotwright_chart")}),
         Json::array(),
         {}},
        {"a plain shape without text is no candidate",
         Json::array({text_box, shape(2, frame(100, 100, 200, 100), "shape")}),
         Json::array(),
         {}},
        {"a picture over a master logo",
         Json::array({shape(4, frame(850, 10, 100, 100), "picture")}),
         json_text(R"([{"name": "Logo", "frame_px": {"x": 900, "y": 20, "width": 50, "height": 30}}])"),
         {"shape 4 and master element Logo overlap (50\u00d730px)."}},
        {"a text box over a layout footer with default names",
         Json::array({with_text(shape(4, frame(10, 490, 300, 40)), "Note")}),
         json_text(R"([{"source": "layout", "frame_px": {"x": 305, "y": 505, "width": 100, "height": 20}}])"),
         {"shape 4 and layout element element overlap (5\u00d720px)."}},
        {"two master elements",
         Json::array(),
         json_text(R"([{"name": "Logo", "frame_px": {"x": 0, "y": 0, "width": 100, "height": 100}},
                       {"name": "Footer", "frame_px": {"x": 50, "y": 50, "width": 100, "height": 100},
                        "paragraphs": [{"text": "Confidential"}]}])"),
         {}},
        {"a background of 0.96 by 0.96 is skipped",
         Json::array({text_box}),
         json_text(R"([{"name": "Background", "frame_px": {"x": 0, "y": 0, "width": 921.6, "height": 518.4}}])"),
         {}},
        {"a band of 0.96 by 0.5 is not",
         Json::array({text_box}),
         json_text(R"([{"name": "Band", "frame_px": {"x": 0, "y": 0, "width": 921.6, "height": 270}}])"),
         {"shape 1 and master element Band overlap (200\u00d7100px)."}},
    };
    for (const Case& c : cases) EXPECT_EQ(warnings_of(c.shapes, c.elements), c.warnings) << c.what;
}

TEST(LayoutWarnings, lets_overflowing_text_reach_below_its_frame_for_overlaps) {
    // The 60-character box ends at y 50 but its text at about 10 + 89.6 + 14.
    const Json box = with_text(shape(5, frame(10, 10, 200, 40)), std::string(60, 'x'));
    // Starts 10 px below the box's frame, so the two frames do not touch. The warning comes from
    // the text alone: it reaches y 113.6, and 113.6 - 60 = 53.6 is shown as 54.
    const Json picture = shape(6, frame(10, 60, 200, 100), "picture");
    EXPECT_THAT(warnings_of(Json::array({box, picture})),
                ElementsAre(HasSubstr("text likely overflows"), "shape 5 and shape 6 overlap (200\u00d754px)."));
}

// Shape 1 spans x -20 to 180 and shape 2 starts at 100, which makes 80 px across. Down, the
// overflowing text of shape 1 ends at 113.6 and shape 2 starts at 20, which makes 93.6, shown as
// 94. Both edge warnings come before the overlap, although shape 2 is handled after shape 1's
// overflow.
TEST(LayoutWarnings, lists_edge_and_overflow_per_shape_then_every_overlap) {
    const Json first = with_text(shape(1, frame(-20, 10, 200, 40)), std::string(60, 'x'));
    const Json second = shape(2, frame(100, 20, 900, 100), "table");
    EXPECT_THAT(warnings_of(Json::array({first, second})),
                ElementsAre("shape 1 extends past the slide edge.", HasSubstr("shape 1: text likely overflows"),
                            "shape 2 extends past the slide edge.", "shape 1 and shape 2 overlap (80\u00d794px)."));
}

TEST(LayoutWarnings, lists_a_hundred_overlapping_pairs_and_counts_the_rest) {
    // Stacked text boxes: every pair overlaps, n × (n − 1) / 2 of them, in
    // the order (1, 2), (1, 3) .. (2, 3) ..
    const struct {
        int boxes;
        const char* last_listed;
    } cases[] = {
        {14, "shape 13 and shape 14 overlap (100\u00d740px)."},   // 91 pairs, all listed
        {15, "shape 12 and shape 13 overlap (100\u00d740px)."},   // 105: the 100th, then 5 counted
        {3000, "shape 1 and shape 101 overlap (100\u00d740px)."},
    };
    for (const auto& c : cases) {
        Json boxes = Json::array();
        // The short text fits on one line of its frame, so no overflow warning comes first and the
        // first entry is already an overlap.
        for (int id = 1; id <= c.boxes; ++id) boxes.push_back(with_text(shape(id, frame(10, 10, 100, 40)), "box"));
        const std::vector<std::string> warnings = warnings_of(boxes);
        const std::size_t pairs = static_cast<std::size_t>(c.boxes) * (c.boxes - 1) / 2;
        const std::size_t listed = std::min<std::size_t>(pairs, 100);
        ASSERT_EQ(warnings.size(), pairs > 100 ? listed + 1 : listed) << c.boxes;
        EXPECT_EQ(warnings.front(), "shape 1 and shape 2 overlap (100\u00d740px).") << c.boxes;
        // With 15 boxes, the pairs led by boxes 1 to 11 number 14 + 13 + .. + 4 = 99, so the
        // hundredth is (12, 13). With 3,000, box 1 alone has 2,999 partners and the list ends at
        // (1, 101).
        EXPECT_EQ(warnings[listed - 1], c.last_listed) << c.boxes;
        if (pairs > 100) {
            EXPECT_EQ(warnings.back(), fmt::format("{} more overlapping pairs on this slide are not listed.", pairs - 100));
        }
    }
}

// The overlap lines a check of every pair gives, i before j in gathering
// order (shapes, then master elements), for boxes whose text fits them.
std::vector<std::string> every_pair(const Json& shapes, const Json& elements) {
    struct Item {
        std::string label;
        Json frame;
        bool text;
        bool master;
    };
    std::vector<Item> items;
    for (const Json& s : shapes) {
        const bool text = s.contains("paragraphs");
        // Gathers text and pictures only, which is enough for the shapes its caller makes. A chart
        // or a table would have to be added here before being used in that test.
        if (text || s["kind"] == "picture") {
            items.push_back({fmt::format("shape {}", s["shape_id"].get<int>()), s["frame_px"], text, false});
        }
    }
    for (const Json& e : elements) {
        items.push_back({fmt::format("master element {}", e["name"].get<std::string>()), e["frame_px"], false, true});
    }
    std::vector<std::string> lines;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const Item& a = items[i];
            const Item& b = items[j];
            if (a.master && b.master) continue;
            const auto edge = [](const Json& f, const char* at, const char* size) {
                return std::pair(f[at].get<double>(), f[at].get<double>() + f[size].get<double>());
            };
            const auto [ax0, ax1] = edge(a.frame, "x", "width");
            const auto [bx0, bx1] = edge(b.frame, "x", "width");
            const auto [ay0, ay1] = edge(a.frame, "y", "height");
            const auto [by0, by1] = edge(b.frame, "y", "height");
            const double across = std::fmin(ax1, bx1) - std::fmax(ax0, bx0);
            const double down = std::fmin(ay1, by1) - std::fmax(ay0, by0);
            // The comparison is negated as a whole, so a width or height that is not a number
            // counts as no overlap. Two master elements were skipped above, so the last test
            // accepts a master element with any shape, and otherwise asks for text on one side.
            if (!(across > 4 && down > 4) || !(a.text || b.text || a.master != b.master)) continue;
            // Counts past the hundredth pair without listing it, because the closing line needs
            // the full number.
            if (++pairs <= 100) {
                lines.push_back(
                    fmt::format("{} and {} overlap ({:.0f}\u00d7{:.0f}px).", a.label, b.label, across, down));
            }
        }
    }
    if (pairs > 100) {
        lines.push_back(fmt::format("{} more overlapping pairs on this slide are not listed.", pairs - 100));
    }
    return lines;
}

// The expected lines are worked out from the same random shapes, so the comparison does not depend
// on which numbers the distributions give or on the order in which the arguments are evaluated.
TEST(LayoutWarnings, finds_the_overlaps_a_check_of_every_pair_finds) {
    // Text boxes, pictures and master elements strewn over the slide and
    // past it (one box at an infinite left edge, one infinitely wide), in
    // four densities: one overlapping pair, 35, and two crowds of hundreds
    // and thousands, listed in part and counted.
    std::mt19937 random(7);
    for (const double spread : {40000.0, 8000.0, 3000.0, 400.0}) {
        std::uniform_real_distribution<double> at(-50, spread);
        std::uniform_real_distribution<double> size(5, 160);
        Json shapes = Json::array();
        for (int id = 1; id <= 300; ++id) {
            // Heights are at least 65 px, room enough for the one-letter text. That matters
            // because every_pair() compares bare frames and knows nothing of text reaching below
            // them.
            Json s = shape(id, frame(at(random), at(random), size(random), 60 + size(random)),
                           id % 3 == 0 ? "picture" : "text_box");
            if (id % 3 != 0) s = with_text(std::move(s), "x");
            shapes.push_back(std::move(s));
        }
        // Adding a finite width to minus infinity changes nothing, so this box's right edge is
        // infinitely far left as well and it overlaps nothing. The infinitely wide one does
        // overlap, but the other box bounds the width, so the printed figure stays finite.
        shapes[10]["frame_px"]["x"] = -std::numeric_limits<double>::infinity();
        shapes[20]["frame_px"]["width"] = std::numeric_limits<double>::infinity();
        Json elements = Json::array();
        for (int n = 1; n <= 20; ++n) {
            elements.push_back(Json{{"name", fmt::format("E{}", n)},
                                    {"frame_px", frame(at(random), at(random), size(random), size(random))}});
        }
        std::vector<std::string> overlaps;
        for (const std::string& line : warnings_of(shapes, elements)) {
            // Drops the edge warnings, which every_pair() does not produce. The closing "more
            // overlapping pairs" line contains the word too, so the count of unlisted pairs is
            // compared along with the list.
            if (line.find("overlap") != std::string::npos) overlaps.push_back(line);
        }
        EXPECT_EQ(overlaps, every_pair(shapes, elements)) << spread;
    }
}

TEST(LayoutWarnings, stops_checking_a_slide_of_too_many_stacked_shapes_and_says_so) {
    // 7,000 stacked text boxes make 24.5 million pairs, past the 20 million
    // the check compares: the first hundred are listed, then the stop.
    Json boxes = Json::array();
    for (int id = 1; id <= 7000; ++id) boxes.push_back(with_text(shape(id, frame(10, 10, 100, 40)), "box"));
    const std::vector<std::string> warnings = warnings_of(boxes);
    // A hundred pairs and one closing line. The stop message takes the place of the usual count of
    // unlisted pairs, and its 20,000,000 includes the hundred already listed, since here each pair
    // compared is an overlap.
    ASSERT_EQ(warnings.size(), 101u);
    EXPECT_EQ(warnings.front(), "shape 1 and shape 2 overlap (100\u00d740px).");
    EXPECT_EQ(warnings.back(), "This slide has too many shapes to check every pair for overlaps: 20000000 overlapping "
                               "pairs were found before the check stopped.");
}

// Slide 1 has a new warning, so its old list is replaced, not extended. Slide 2 has none and keeps
// "old", and slide 3 gains no member. An entry that is not an object, shapes that are not an array
// and a deck that is not an array must all come through unchanged.
TEST(LayoutWarnings, replaces_old_warnings_only_where_there_are_new_ones) {
    Json slides = json_text(R"([
        {"slide": 1, "layout_warnings": ["old"],
         "shapes": [{"shape_id": 2, "frame_px": {"x": -10, "y": 0, "width": 10, "height": 10}}]},
        {"slide": 2, "layout_warnings": ["old"], "shapes": []},
        {"slide": 3, "shapes": [{"shape_id": 2, "frame_px": {"x": 0, "y": 0, "width": 10, "height": 10}}]},
        "not a slide",
        {"slide": 5, "shapes": {"shape_id": 2}, "master_elements": "none"}
    ])");
    slide_ops::attach_layout_warnings(slides, default_size);
    EXPECT_EQ(slides, json_text(R"([
        {"slide": 1, "layout_warnings": ["shape 2 extends past the slide edge."],
         "shapes": [{"shape_id": 2, "frame_px": {"x": -10, "y": 0, "width": 10, "height": 10}}]},
        {"slide": 2, "layout_warnings": ["old"], "shapes": []},
        {"slide": 3, "shapes": [{"shape_id": 2, "frame_px": {"x": 0, "y": 0, "width": 10, "height": 10}}]},
        "not a slide",
        {"slide": 5, "shapes": {"shape_id": 2}, "master_elements": "none"}
    ])"));

    Json not_slides = json_text(R"({"shapes": []})");
    slide_ops::attach_layout_warnings(not_slides, default_size);
    EXPECT_EQ(not_slides, json_text(R"({"shapes": []})"));
}

}  // namespace
