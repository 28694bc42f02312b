// What agents read of a deck: the inspection, chart blocks and summaries,
// the sessions overview, and the walks over elements that the slide map uses.
// Decks are built by hand, small enough to show each case.
#include "gslides_head/inspect.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "pptx_file/chart_summaries.h"

namespace slides_inspect_test {

using core::Json;
using gslides::model::Deck;
using gslides::model::Element;
using gslides::model::Frame;
using gslides::model::Layout;
using gslides::model::MasterElement;
using gslides::model::Page;
using gslides::model::Paragraph;
using gslides_head::Probe;
using gslides_head::ProbeMap;
using gslides_head::TextBox;

constexpr const char* kInspectedDeck = "1inspectDeckA1b2C3d4E5f6";

// Frames are in EMU, 9525 to the pixel: this box starts at 100, 100 px and is 200 px wide and 100
// px high. Each string becomes one paragraph, moved out of the function's own copy of the list.
Element text_element(std::string id, std::vector<std::string> paragraphs, std::string title = {}) {
    Element element;
    element.object_id = std::move(id);
    element.kind = "text_box";
    element.title = std::move(title);
    element.frame = Frame{952500, 952500, 1905000, 952500};
    for (auto& text : paragraphs) {
        Paragraph paragraph;
        paragraph.text = std::move(text);
        element.paragraphs.push_back(std::move(paragraph));
    }
    return element;
}

// The frame is 952500 by 476250 EMU, which the summary test expects back as 100 by 50 px. Title
// and description stay empty unless given, so tests can check what is left out or replaced.
Element picture_element(std::string id, std::string title = {}, std::string description = {}) {
    Element element;
    element.object_id = std::move(id);
    element.kind = "picture";
    element.title = std::move(title);
    element.description = std::move(description);
    element.frame = Frame{0, 0, 952500, 476250};
    return element;
}

Element group_of(std::string id, std::vector<Element> children) {
    Element element;
    element.object_id = std::move(id);
    element.kind = "group";
    element.children = std::move(children);
    return element;
}

// The layout is optional because a slide without one and a slide naming an unknown one are
// separate cases, and the tests cover both.
Page slide_page(std::string id, std::uint64_t number, std::optional<std::string> layout,
                std::vector<Element> elements) {
    Page page;
    page.object_id = std::move(id);
    page.number = number;
    page.layout_object_id = std::move(layout);
    page.elements = std::move(elements);
    return page;
}

// A chart whose grid fits the editing trim.
Json small_chart() {
    // The markup in the title is there to be stripped. The grid has a header row with an empty
    // corner, then one row for each series, led by its name.
    return Json::parse(R"({"chartType":"bar","title":{"text":"Revenue <b>by</b> region"},
        "seriesData":[["", "North", "South"], ["2024", 1, 2], ["2025", 3, 4]]})");
}

// A chart without a title whose grid is too large to trim for editing.
Json large_chart() {
    // With its headers the grid is 21 by 21 cells. The missing title matters too: it lets one
    // chart show both what is left out and what takes the place of the data.
    Json grid = Json::array();
    Json header = Json::array({""});
    for (int c = 0; c < 20; ++c) header.push_back("c" + std::to_string(c));
    grid.push_back(header);
    for (int r = 0; r < 20; ++r) {
        // Json::array makes it plain that a list holding one string is an array, to which the
        // row's numbers are then added.
        Json row = Json::array({"s" + std::to_string(r)});
        for (int c = 0; c < 20; ++c) row.push_back(r * c);
        grid.push_back(row);
    }
    return Json{{"chartType", "line"}, {"seriesData", grid}};
}

// Slide 1 has a named layout, slide 2 holds the pictures, notes and a master element, and slide 3
// names a layout the deck doesn't have. Many tests here rely on these positions and ids, so a
// change shows up in several of them.
Deck three_slides() {
    Deck deck;
    deck.id = kInspectedDeck;
    deck.title = "Quarterly";
    // The second layout has no name, so its type, BLANK, has to stand in wherever a name is shown.
    deck.layouts = {Layout{"l_title", "TITLE", "Title slide", {}}, Layout{"l_blank", "BLANK", "", {}}};
    deck.slides.push_back(slide_page("s1", 1, "l_title", {text_element("s1_title", {"Hello"})}));
    // The four elements are a chart with a title on its picture, a chart without one, a picture
    // that is no chart, and a chart picture inside a group. Their order is the order of the shapes
    // in the output.
    Page second = slide_page("s2", 2, "l_blank",
                             {picture_element("chart_a", "Revenue"), picture_element("chart_b"),
                              picture_element("photo"), group_of("grp", {picture_element("inner_chart")})});
    second.notes = "Say hello";
    second.has_notes = true;
    MasterElement logo{text_element("m_logo", {"ACME"}), "master"};
    // text_element makes a text box; the kind is changed so that the output can be seen to take it
    // from the element.
    logo.element.kind = "shape";
    second.master_elements.push_back(logo);
    deck.slides.push_back(std::move(second));
    deck.slides.push_back(slide_page("s3", 3, "l_gone", {}));
    return deck;
}

// Probes are keyed by object id. inner_chart is listed as a chart on purpose: without that, its
// staying a plain picture inside the group would prove nothing.
ProbeMap three_slide_probes() {
    return ProbeMap{{"chart_a", Probe::chart(small_chart())},
                    {"chart_b", Probe::chart(large_chart())},
                    {"photo", Probe::no_chart(false)},
                    {"inner_chart", Probe::chart(small_chart())}};
}

// Every object, at any depth, writes its members in byte order of the keys.
bool keys_in_order(const Json& value) { return core::to_compact_json(value) == core::to_sorted_json(value); }

TEST(SlidesInspection, lists_the_asked_slides_and_counts_the_whole_deck) {
    // Slide numbers start at 1. Number 99 matches no slide and is passed over without an error,
    // while slide_count still gives the whole deck's 3.
    const Json out = gslides_head::inspect_json(three_slides(), {2, 99}, three_slide_probes());
    EXPECT_EQ(out["slide_count"], 3);
    ASSERT_EQ(out["slides"].size(), 1u);
    EXPECT_EQ(out["slides"][0]["slide"], 2);
    EXPECT_EQ(out["slides"][0]["slide_id"], "s2");
    // three_slides sets no size, so this is the size a deck has by default.
    EXPECT_EQ(out["slide_size_px"], Json::parse(R"({"height":540.0,"width":960.0})"));
    EXPECT_EQ(out["layouts"], Json::parse(R"([{"index":1,"layout_id":"l_title","name":"Title slide","type":"TITLE"},
                                             {"index":2,"layout_id":"l_blank","name":"BLANK","type":"BLANK"}])"));
    EXPECT_FALSE(out.contains("brand"));
    EXPECT_TRUE(keys_in_order(out));

    // An empty list of numbers asks for the whole deck, not for no slides.
    const Json all = gslides_head::inspect_json(three_slides(), {}, three_slide_probes());
    ASSERT_EQ(all["slides"].size(), 3u);
    EXPECT_TRUE(keys_in_order(all));
}

TEST(SlidesInspection, slide_entries_name_layouts_notes_and_decorations) {
    Deck deck = three_slides();
    deck.slides.push_back(slide_page("s4", 4, std::nullopt, {}));
    const Json slides = gslides_head::inspect_json(deck, {}, {})["slides"];
    ASSERT_EQ(slides.size(), 4u);
    // Slide 1 shows its layout's name and slide 2 the type in place of an empty name. An unknown
    // layout id and no layout at all both give null, so the key is there in each case.
    const struct {
        std::size_t index;
        Json layout;
    } layouts[] = {{0, "Title slide"}, {1, "BLANK"}, {2, Json()}, {3, Json()}};
    for (const auto& c : layouts) EXPECT_EQ(slides[c.index]["layout"], c.layout) << c.index;

    // The notes key is written even when there are none, but has_notes and the master element keys
    // appear only when they have something to say.
    EXPECT_EQ(slides[0]["notes"], "");
    EXPECT_FALSE(slides[0].contains("has_notes"));
    EXPECT_FALSE(slides[0].contains("master_elements"));
    EXPECT_FALSE(slides[0].contains("master_elements_note"));
    EXPECT_EQ(slides[0]["url"],
              std::string("https://docs.google.com/presentation/d/") + kInspectedDeck + "/edit#slide=id.s1");

    EXPECT_EQ(slides[1]["notes"], "Say hello");
    EXPECT_EQ(slides[1]["has_notes"], true);
    ASSERT_EQ(slides[1]["master_elements"].size(), 1u);
    const Json& logo = slides[1]["master_elements"][0];
    EXPECT_EQ(logo["source"], "master");
    EXPECT_EQ(logo["shape_id"], "m_logo");
    EXPECT_EQ(logo["kind"], "shape");
    EXPECT_EQ(slides[1]["master_elements_note"],
              "drawn behind the slide by its layout or master; not editable here. Keep new shapes clear of their "
              "frame_px.");
    EXPECT_TRUE(keys_in_order(slides));
}

TEST(SlidesInspection, chart_pictures_carry_a_chart_block_and_others_keep_their_form) {
    const Deck deck = three_slides();
    // The filter leaves one slide in the output, so slide number 2 is found at index 0.
    const Json shapes = gslides_head::inspect_json(deck, {2}, three_slide_probes())["slides"][0]["shapes"];
    ASSERT_EQ(shapes.size(), 4u);

    const Json& titled = shapes[0];
    EXPECT_EQ(titled["kind"], "plotwright_chart");
    EXPECT_EQ(titled["shape_id"], "chart_a");
    const Json& block = titled["chart"];
    EXPECT_EQ(block["chart_ref"], std::string("gslides:") + kInspectedDeck + "/s2/chart_a");
    EXPECT_EQ(block["payload"], "png");
    EXPECT_EQ(block["title"], "Revenue by region");
    // The corner cell is dropped, the rest of the header becomes the categories, and each row's
    // first cell becomes a series name: "2024", 1, 2 turns into the series 2024 with values 1 and
    // 2. A block carries either this data or the values table, not both.
    EXPECT_EQ(block["data"], Json::parse(R"({"categories":["North","South"],
        "series":[{"name":"2024","values":[1,2]},{"name":"2025","values":[3,4]}]})"));
    EXPECT_FALSE(block.contains("values"));
    EXPECT_EQ(block["summary"], pptx_file::chart_overview(small_chart()));
    // Without this check, two empty summaries would pass the comparison above.
    EXPECT_FALSE(block["summary"].get<std::string>().empty());

    // No title, and a grid too large to trim: the values table instead.
    const Json& untitled = shapes[1]["chart"];
    EXPECT_FALSE(untitled.contains("title"));
    EXPECT_FALSE(untitled.contains("data"));
    ASSERT_TRUE(untitled.contains("values"));
    EXPECT_EQ(untitled["values"], *pptx_file::chart_values(large_chart()));

    // A plain picture, and a chart inside a group: as the element gives them.
    EXPECT_EQ(shapes[2], deck.slides[1].elements[2].to_json());
    EXPECT_EQ(shapes[2]["kind"], "picture");
    // The probe map does hold a chart for inner_chart, yet the group is written just as it stands:
    // only pictures directly on the slide get a chart block.
    EXPECT_EQ(shapes[3], deck.slides[1].elements[3].to_json());
    EXPECT_EQ(shapes[3]["children"][0]["kind"], "picture");
    EXPECT_TRUE(keys_in_order(shapes));
}

TEST(SlidesInspection, warnings_and_brand_join_the_inspection_in_key_order) {
    Deck deck = three_slides();
    Element wide = text_element("wide", {"Runs off the slide"});
    // The right edge comes to 1200 px, 240 px past the slide's, which is enough for a warning.
    wide.frame = Frame{8572500, 0, 2857500, 952500};  // 900 px in, 300 px wide on a 960 px slide
    // edit counts from 0 while inspect_json takes slide numbers from 1, so edit(0) and {1} mean
    // the same slide.
    deck.slides.edit(0).elements.push_back(wide);
    // One font is enough for the brand to be written; the untouched deck in the first test has no
    // brand key.
    deck.brand.title.font = "Roboto";
    const Json out = gslides_head::inspect_json(deck, {1}, {});
    const Json& slide = out["slides"][0];
    ASSERT_TRUE(slide.contains("layout_warnings")) << slide.dump();
    EXPECT_FALSE(slide["layout_warnings"].empty());
    EXPECT_EQ(out["brand"], deck.brand.to_json());
    EXPECT_TRUE(keys_in_order(out)) << out.dump();
}

TEST(SlidesChartSummary, says_what_the_probe_found) {
    const Deck deck = three_slides();
    const Page& slide = deck.slides[1];
    const Element& titled = slide.elements[0];
    const Element& unnamed = slide.elements[1];
    const Probe chart = Probe::chart(small_chart());
    const Probe plain = Probe::no_chart(true);
    const Probe broken = Probe::failed("Could not reach Google: timeout");
    // The payload follows the probe: a chart gives png, no chart gives none, a failed read gives
    // unreadable, and a null probe means unread. Only the first can be edited.
    const struct {
        const Element* picture;
        const Probe* probe;
        const char* payload;
        bool editable;
    } cases[] = {
        {&titled, &chart, "png", true},
        {&titled, &plain, "none", false},
        {&unnamed, &broken, "unreadable", false},
        {&unnamed, nullptr, "unread", false},
    };
    for (const auto& c : cases) {
        const Json out = gslides_head::summary(kInspectedDeck, slide, *c.picture, c.probe);
        EXPECT_EQ(out["payload"], c.payload);
        EXPECT_EQ(out["editable"], c.editable);
        EXPECT_EQ(out["chart_ref"], std::string("gslides:") + kInspectedDeck + "/s2/" + c.picture->object_id);
        EXPECT_EQ(out["slide"], 2);
        EXPECT_EQ(out["slide_id"], "s2");
        EXPECT_EQ(out["shape_id"], c.picture->object_id);
        EXPECT_EQ(out.contains("chart_type"), c.editable) << c.payload;
        // This is the chart's title, not the picture's. The second case shows the difference: its
        // picture is titled Revenue, but with no chart found there is no title key.
        EXPECT_EQ(out.contains("title"), c.editable) << c.payload;
        // Compares addresses, which works because the table points at the local probes instead of
        // copying them.
        EXPECT_EQ(out.contains("error"), c.probe == &broken) << c.payload;
        EXPECT_TRUE(keys_in_order(out));
    }
    const Json found = gslides_head::summary(kInspectedDeck, slide, titled, &chart);
    // The name comes from the picture's title, and the title from the chart itself with its markup
    // removed.
    EXPECT_EQ(found["name"], "Revenue");
    EXPECT_EQ(found["chart_type"], "bar");
    EXPECT_EQ(found["title"], "Revenue by region");
    EXPECT_EQ(found["frame_px"], Json::parse(R"({"height":50.0,"width":100.0,"x":0.0,"y":0.0})"));
    EXPECT_FALSE(found.contains("description"));
    const Json failed = gslides_head::summary(kInspectedDeck, slide, unnamed, &broken);
    // With no title on the picture, its object id serves as the name.
    EXPECT_EQ(failed["name"], "chart_b");
    EXPECT_EQ(failed["error"], "Could not reach Google: timeout");

    Element described = picture_element("p", "", "Bar chart of revenue");
    // Without a frame the key is left out, so a reader can't mistake an unknown place for a box at
    // 0, 0.
    described.frame.reset();
    const Json with_description = gslides_head::summary(kInspectedDeck, slide, described, nullptr);
    EXPECT_EQ(with_description["description"], "Bar chart of revenue");
    EXPECT_FALSE(with_description.contains("frame_px"));
}

TEST(SlidesTextBoxes, are_named_by_title_or_by_their_first_characters) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    std::string thirty_accented;
    for (int i = 0; i < 30; ++i) thirty_accented += "\xC3\xA9";  // é
    // A name is cut at 28 characters and gets an ellipsis only if something was lost: 30 letters
    // are cut, exactly 28 are not. A title wins over the text once its outer blanks are trimmed,
    // and a title of blanks alone counts as none. Paragraphs are joined with a slash. The accented
    // case counts characters, not bytes: 28 of them take 56 bytes.
    const struct {
        Element element;
        std::string name;
        std::string text;
    } cases[] = {
        {text_element("a", {thirty}), "\u201C" + thirty.substr(0, 28) + "\u2026\u201D", thirty},
        {text_element("b", {thirty.substr(0, 28)}), "\u201C" + thirty.substr(0, 28) + "\u201D", thirty.substr(0, 28)},
        // 23 characters and 5 blanks make the first 28; the blanks go.
        {text_element("c", {"Twenty-three characters     and more"}), "\u201CTwenty-three characters\u2026\u201D",
         "Twenty-three characters     and more"},
        {text_element("d", {"One", "Two"}, "  Named box \t"), "Named box", "One / Two"},
        {text_element("e", {"Short"}, "   "), "\u201CShort\u201D", "Short"},
        {text_element("f", {thirty_accented}), "\u201C" + thirty_accented.substr(0, 28 * 2) + "\u2026\u201D",
         thirty_accented},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, because collect_text_boxes adds to what it is given.
        std::vector<TextBox> boxes;
        gslides_head::collect_text_boxes({c.element}, boxes);
        ASSERT_EQ(boxes.size(), 1u) << c.element.object_id;
        EXPECT_EQ(boxes[0].name, c.name) << c.element.object_id;
        EXPECT_EQ(boxes[0].text, c.text) << c.element.object_id;
        EXPECT_EQ(boxes[0].placeholder, "") << c.element.object_id;
    }

    // The text is cut at 160 characters, never inside one.
    std::string long_text;
    // Each sign takes three bytes, so 200 of them are 600 bytes and the cut falls at byte 480.
    // Unlike a name, the cut text gets no ellipsis.
    for (int i = 0; i < 200; ++i) long_text += "\xE2\x82\xAC";  // €
    Element long_box = text_element("long", {long_text});
    long_box.placeholder_type = "BODY";
    std::vector<TextBox> boxes;
    gslides_head::collect_text_boxes({long_box}, boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, long_text.substr(0, 160 * 3));
    EXPECT_EQ(boxes[0].placeholder, "BODY");
}

TEST(SlidesTextBoxes, groups_count_and_collect_in_document_order) {
    const std::vector<Element> elements = {
        text_element("first", {"First"}),
        group_of("outer", {text_element("inner_a", {"Inner A"}), picture_element("p1"),
                           group_of("nested", {text_element("inner_b", {"Inner B"}), picture_element("p2")})}),
        picture_element("p3"),
        text_element("empty", {""}),
        text_element("last", {"Last"}),
    };
    // Counting goes into groups at any depth: p1, p2 and p3 make three pictures, and outer and
    // nested make two groups.
    EXPECT_EQ(gslides_head::count_kind(elements, "picture"), 3u);
    EXPECT_EQ(gslides_head::count_kind(elements, "group"), 2u);
    EXPECT_EQ(gslides_head::count_kind(elements, "sheets_chart"), 0u);

    // Starts with one box to show that collecting appends and leaves earlier entries alone.
    std::vector<TextBox> boxes{TextBox{"TITLE", "kept", "kept"}};
    gslides_head::collect_text_boxes(elements, boxes);
    std::vector<std::string> texts;
    for (const TextBox& box : boxes) texts.push_back(box.text);
    // Nested boxes appear where their group stands, between First and Last. The box with empty
    // text is left out, as are the pictures.
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "First", "Inner A", "Inner B", "Last"}));
}

TEST(SlidesInspection, chart_refs_copy_the_three_ids) {
    // The third id is the picture's object id. The written form joins all three with slashes
    // behind the gslides prefix, the same form the chart blocks and summaries give as chart_ref.
    const auto ref = gslides_head::chart_ref("deck", "slide", picture_element("image"));
    EXPECT_EQ(ref, (gslides::GSlidesRef{"deck", "slide", "image"}));
    EXPECT_EQ(ref.to_ref(), "gslides:deck/slide/image");
}

}  // namespace slides_inspect_test
