// The inspection of a deck: on hand-written decks for each member and its
// order, on a deck pptxgenjs writes at test time against what its script
// says it placed, and on every deck of the shared corpus.
#include "pptx/inspect.h"

#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx_file/chart_summaries.h"
#include "pptxgenjs_deck.h"
#include "runner_fixtures.h"
#include "support/env.h"
#include "support/hostile_inputs.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include "support/peers.h"

namespace inspect_test {
namespace {

namespace fs = std::filesystem;
using namespace runner_test;
using pptx_file::Package;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A failed inspection is recorded with EXPECT and comes back as a default-constructed value, so
// the calling test runs on. An empty `slides` means no filter rather than no slides.
core::Json inspect(const Package& package, std::vector<std::uint64_t> slides = {}, std::string_view file_id = "f00d") {
    auto result = pptx::inspect::presentation(package, file_id, slides);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? std::move(result).value() : core::Json();
}

// Keys come out in the object's own iteration order and are not sorted here, so matching the
// result with ElementsAre checks the order as well as the names.
std::vector<std::string> keys_of(const core::Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Reads the number written in the entries, not their place in the list, so a filtered listing
// shows which slides it kept and in what order.
std::vector<std::uint64_t> numbers_of(const core::Json& slides) {
    std::vector<std::uint64_t> numbers;
    for (const core::Json& slide : slides) numbers.push_back(slide["slide"].get<std::uint64_t>());
    return numbers;
}

// The result points into `slide`, which must outlive it; nullptr means no shape has the name. With
// duplicate names the first one wins. The slide must have a "shapes" member, which an entry
// holding only an error lacks.
const core::Json* shape_named(const core::Json& slide, std::string_view name) {
    for (const core::Json& shape : slide["shapes"]) {
        if (shape["name"] == name) return &shape;
    }
    return nullptr;
}

// ---------------------------------------------------------------- members

TEST(Inspection, lists_only_the_slides_asked_for_and_counts_them_all) {
    // `filter` is what the caller asks for, `listed` the slide numbers expected back. Numbers
    // count from 1. The filter acts as a set: {4, 2, 4} gives 2 and 4 once, in deck order. A
    // number outside the deck, such as 9 or 0 here, matches nothing and is not an error.
    struct Case {
        std::vector<std::uint64_t> filter;
        std::vector<std::uint64_t> listed;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{2, 4}, {2, 4}},
        {{4, 2, 4}, {2, 4}},
        {{9}, {}},
        {{0}, {}},
    };
    const Package package = labelled_deck(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("filter {}", core::Json(c.filter).dump()));
        const core::Json result = inspect(package, c.filter);
        // The count describes the deck, not the listing, so it stays 5 even for the filters that
        // list nothing.
        EXPECT_EQ(result["slide_count"], 5);
        EXPECT_THAT(numbers_of(result["slides"]), ElementsAreArray(c.listed));
    }
}

TEST(Inspection, writes_every_object_with_its_keys_in_byte_order) {
    // Sizes are in EMU, 914,400 to the inch. At 96 px to the inch one pixel is 9,525 EMU, so
    // 9,144,000 by 5,143,500 gives the 960.0 by 540.0 expected below.
    DeckPlan plan{.width = 9'144'000, .height = 5'143'500, .slides = {}, .parts = {}};
    // A box that runs past the right edge draws a layout warning, which
    // lands between "layout" and "shapes".
    plan.slides.push_back(DeckSlide{.shapes = text_box(2, "Spill", 8'000'000, 0, 2'000'000, 900'000, "too wide"),
                                    .rels = {{"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}}});
    const core::Json result = inspect(deck(plan));
    // Byte order puts "_" before "s", so "slide_count" and "slide_size_px" come before "slides".
    EXPECT_THAT(keys_of(result), ElementsAre("layouts", "slide_count", "slide_size_px", "slides"));
    // Comparing the dumped text pins the key order and the decimal form 540.0, which a comparison
    // of numbers could let pass as 540.
    EXPECT_EQ(result["slide_size_px"].dump(), R"({"height":540.0,"width":960.0})");
    EXPECT_EQ(result["layouts"].dump(), R"([{"index":1,"master":1,"name":"Title and Content","type":"obj"},)"
                                        R"({"index":2,"master":1,"name":"Blank","type":"blank"}])");
    const core::Json& slide = result["slides"][0];
    EXPECT_THAT(keys_of(slide),
                ElementsAre("has_notes", "layout", "layout_warnings", "shapes", "slide", "slide_id"));
    EXPECT_EQ(slide["layout"], "Title and Content");
    EXPECT_EQ(slide["slide_id"], 256);
    EXPECT_THAT(slide["layout_warnings"].dump(), ::testing::HasSubstr("extends past the slide edge"));
}

// The three slides point at a layout the deck has, at one it does not have, and at none. Only the
// first gets a name; a dangling target gives the same null as no target.
TEST(Inspection, names_a_slide_layout_only_when_the_deck_has_that_layout) {
    DeckPlan plan;
    plan.slides.push_back(DeckSlide{.layout_target = "../slideLayouts/slideLayout2.xml"});
    plan.slides.push_back(DeckSlide{.layout_target = "../slideLayouts/slideLayout9.xml"});
    plan.slides.push_back(DeckSlide{.layout_target = ""});
    const core::Json slides = inspect(deck(plan))["slides"];
    EXPECT_EQ(slides[0]["layout"], "Blank");
    EXPECT_TRUE(slides[1]["layout"].is_null());
    EXPECT_TRUE(slides[2]["layout"].is_null());
    // The member must stay present with a null value. This differs from "has_notes", which is left
    // out when it does not apply.
    EXPECT_TRUE(slides[2].contains("layout"));
}

// Only a relationship of type notesSlide counts, so the second slide's comments do not mark it.
// Without notes the member is absent, not false, and readers have to test for the key.
TEST(Inspection, marks_notes_only_on_slides_that_have_them) {
    DeckPlan plan;
    plan.slides.push_back(DeckSlide{.rels = {{"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}}});
    plan.slides.push_back(DeckSlide{.rels = {{"rId2", "comments", "../comments/comment1.xml"}}});
    const core::Json slides = inspect(deck(plan))["slides"];
    EXPECT_EQ(slides[0]["has_notes"], true);
    EXPECT_FALSE(slides[1].contains("has_notes"));
}

TEST(Inspection, gives_a_slide_that_does_not_load_its_message_and_goes_on) {
    DeckPlan plan;
    plan.slides.push_back(DeckSlide{.rels = {{"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}}});
    plan.slides.push_back(DeckSlide{.shapes = text_box(2, "Fine", 0, 0, 952500, 952500, "fine")});
    // Only the slide part is replaced below, by one that is well formed but has no shape tree. Its
    // relationships stay, which is why the error entry can still name the layout.
    Package package = deck(plan);
    package.set_part("ppt/slides/slide1.xml",
                     fmt::format("{}<p:sld xmlns:p=\"{}\"><p:cSld/></p:sld>", editor_test::kDeclaration,
                                 editor_test::kPresentationNs));
    const core::Json slides = inspect(package)["slides"];
    // The whole entry is compared, so it also shows what is left out: no "shapes", and no
    // "has_notes" although the slide has a notes relationship.
    EXPECT_EQ(slides[0].dump(), R"({"error":"ppt/slides/slide1.xml has no shape tree (p:cSld/p:spTree).",)"
                                R"("layout":"Title and Content","slide":1,"slide_id":256})");
    EXPECT_NE(shape_named(slides[1], "Fine"), nullptr);
}

TEST(Inspection, fails_whole_when_the_slide_list_cannot_be_read) {
    Package package = labelled_deck(1);
    package.set_part("ppt/presentation.xml", "<p:presentation");
    // Without a slide list there are no entries to hang an error on, so the call itself fails. Its
    // message must equal the one `charts()` gives for the same broken package.
    const auto result = pptx::inspect::presentation(package, "f00d", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), package.charts().error());
}

// ---------------------------------------------------------------- charts

// The legacy chart-data codec: the bytes are the chart JSON itself,
// {"chartType":"bar","title":"Sales","seriesData":[["","North","South"],["2025",12,9]]}.
constexpr std::string_view kPayload =
    "eyJjaGFydFR5cGUiOiJiYXIiLCJ0aXRsZSI6IlNhbGVzIiwic2VyaWVzRGF0YSI6W1siIiwiTm9ydGgiLCJTb3V0aCJdLFsiMjAyNSIsMTIsOV1dfQ==";

// An empty payload leaves out the second tag, which makes a picture that is marked as a chart but
// has lost its data. The payload goes into the attribute unescaped, so it must hold no quote, "&"
// or "<"; base64 text has none.
std::string tags(std::string_view payload) {
    std::string tag_list = "<p:tag name=\"PLOTWRIGHT\" val=\"1\"/>";
    if (!payload.empty()) tag_list += fmt::format("<p:tag name=\"PLOTWRIGHTPAYLOAD\" val=\"{}\"/>", payload);
    return fmt::format("{}<p:tagLst xmlns:p=\"{}\">{}</p:tagLst>", editor_test::kDeclaration,
                       editor_test::kPresentationNs, tag_list);
}

TEST(Inspection, marks_the_hubs_chart_pictures_and_leaves_plain_ones_alone) {
    DeckPlan plan;
    // All three pictures show the same image through rId2 and differ only in the last argument,
    // the tags relationship: none, a tag part without payload, and one with it. The tags alone
    // therefore decide the kind.
    plan.slides.push_back(DeckSlide{
        .shapes = picture(2, "Plain", 0, 0, 952500, 952500, "rId2") +
                  picture(3, "Lost chart", 952500, 0, 952500, 952500, "rId2", "rId3") +
                  picture(4, "Chart", 1905000, 0, 952500, 952500, "rId2", "rId4"),
        .rels = {{"rId2", "image", "../media/image1.png"},
                 {"rId3", "tags", "../tags/tag1.xml"},
                 {"rId4", "tags", "../tags/tag2.xml"}}});
    plan.parts = {{"ppt/media/image1.png", red_png()},
                  {"ppt/tags/tag1.xml", tags("")},
                  {"ppt/tags/tag2.xml", tags(kPayload)}};
    // This copies the slide out of a temporary result. The pointers `shape_named` returns below
    // point into the copy; a reference here would leave them dangling.
    const core::Json slide = inspect(deck(plan), {}, "0a1b2c3d4e")["slides"][0];

    const core::Json* plain = shape_named(slide, "Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ((*plain)["kind"], "picture");
    EXPECT_FALSE(plain->contains("chart"));

    const core::Json* lost = shape_named(slide, "Lost chart");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ((*lost)["kind"], "plotwright_chart");
    // The reference is built from the file id given to `inspect`, the slide id 256 and the shape
    // id 3. It uses the slide's id, not its number in the deck, which would be 1.
    EXPECT_EQ((*lost)["chart"].dump(), R"({"chart_ref":"pptx-file:0a1b2c3d4e/256/3","payload":"missing"})");

    const core::Json* chart = shape_named(slide, "Chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ((*chart)["kind"], "plotwright_chart");
    const core::Json data = json(R"({"chartType":"bar","title":"Sales","seriesData":[["","North","South"],["2025",12,9]]})");
    EXPECT_THAT(keys_of((*chart)["chart"]), ElementsAre("chart_ref", "data", "payload", "summary", "title"));
    EXPECT_EQ((*chart)["chart"]["chart_ref"], "pptx-file:0a1b2c3d4e/256/4");
    EXPECT_EQ((*chart)["chart"]["payload"], "tags");
    EXPECT_EQ((*chart)["chart"]["title"], "Sales");
    EXPECT_EQ((*chart)["chart"]["summary"], pptx_file::chart_overview(data));
    // The check above compares against the same function's output and would hold even if that were
    // empty, so this one asks for the series names themselves.
    EXPECT_THAT((*chart)["chart"]["summary"].get<std::string>(), ::testing::HasSubstr("North, South"));
    EXPECT_EQ((*chart)["chart"]["data"], *pptx_file::chart_edit_data(data));
}

// ---------------------------------------------------------------- outside decks

std::string paragraphs_text(const core::Json& shape) {
    std::string text;
    // A line break is added only once there is text, so empty paragraphs at the start leave no
    // trace: "", "a" gives "a", while "a", "", "b" keeps its blank line. A shape without
    // paragraphs gives "".
    for (const core::Json& paragraph : shape.value("paragraphs", core::Json::array())) {
        if (!text.empty()) text += "\n";
        text += paragraph["text"].get<std::string>();
    }
    return text;
}

const core::Json* placeholder_of_type(const core::Json& slide, std::string_view type) {
    // Shapes that are no placeholder lack the member, so `contains` has to come before the lookup.
    for (const core::Json& shape : slide["shapes"]) {
        if (shape.contains("placeholder") && shape["placeholder"]["type"] == type) return &shape;
    }
    return nullptr;
}

TEST(Inspection, reads_back_the_frames_names_and_text_pptxgenjs_placed) {
    HUB_NEED("node", "pptxgenjs");
    hubtest::TempDir scratch;
    std::string why_not;
    const auto made = pptxgenjs_deck(scratch.path(), why_not);
    ASSERT_TRUE(made) << why_not;
    const auto& [package, placed] = *made;
    const core::Json result = inspect(package);
    // 96 px to the inch.
    const auto px = [](const core::Json& inches) { return std::round(inches.get<double>() * 96 * 10) / 10; };
    EXPECT_EQ(result["slide_size_px"]["width"], px(placed["layout"]["width_in"]));
    EXPECT_EQ(result["slide_size_px"]["height"], px(placed["layout"]["height_in"]));
    ASSERT_EQ(result["slide_count"], placed["slides"].size());
    // Fatal on a mismatch, because the loop below indexes the inspected slides by the numbers the
    // script reported.
    ASSERT_EQ(result["slides"].size(), placed["slides"].size());

    for (const core::Json& told : placed["slides"]) {
        SCOPED_TRACE(told["title"].get<std::string>());
        // The script numbers slides from 1, the array from 0.
        const core::Json& slide = result["slides"][told["number"].get<std::size_t>() - 1];
        EXPECT_EQ(slide["slide"], told["number"]);
        EXPECT_EQ(slide["layout"], placed["master"]);
        // pptxgenjs gives every slide a notes page, empty where it was told none.
        if (told.contains("notes")) { EXPECT_EQ(slide["has_notes"], true); }

        const core::Json* title = placeholder_of_type(slide, "title");
        ASSERT_NE(title, nullptr) << slide.dump();
        EXPECT_EQ(paragraphs_text(*title), told["title"]);
        if (told.contains("bullets")) {
            const core::Json* body = placeholder_of_type(slide, "body");
            ASSERT_NE(body, nullptr) << slide.dump();
            std::vector<std::string> texts;
            for (const core::Json& paragraph : (*body)["paragraphs"]) {
                texts.push_back(paragraph["text"]);
                EXPECT_TRUE(paragraph.contains("bullet")) << paragraph.dump();
            }
            // Compared as whole arrays, so a missing, extra or reordered bullet fails too.
            EXPECT_EQ(core::Json(texts), told["bullets"]);
        }
        // Shapes are looked up by name, so the inspection may list others, such as the
        // placeholders checked above, without failing here.
        for (const core::Json& shape : told["shapes"]) {
            const std::string name = shape["name"];
            SCOPED_TRACE(name);
            const core::Json* found = shape_named(slide, name);
            ASSERT_NE(found, nullptr) << slide.dump();
            const core::Json& frame = (*found)["frame_px"];
            EXPECT_EQ(frame["x"], px(shape["x"]));
            EXPECT_EQ(frame["y"], px(shape["y"]));
            EXPECT_EQ(frame["width"], px(shape["w"]));
            EXPECT_EQ(frame["height"], px(shape["h"]));
            if (shape.contains("text")) { EXPECT_EQ(paragraphs_text(*found), shape["text"]); }
        }
    }
}

// ---------------------------------------------------------------- limits

std::string not_listed_text() {
    // The shift turns bytes into whole MiB. Building the text from the inspector's own constants
    // keeps the tests right when a limit changes.
    return fmt::format(pptx::inspect::kNotListedText, pptx::inspect::kMaxListedShapes,
                       pptx::inspect::kMaxMarkupBytes >> 20);
}

// What an inspection gave each slide: its shape count, or -1 for the
// not-listed message (any other error fails the test).
std::vector<long> listed_shapes(const core::Json& inspected) {
    std::vector<long> counts;
    for (const core::Json& slide : inspected["slides"]) {
        if (slide.contains("shapes")) {
            counts.push_back(static_cast<long>(slide["shapes"].size()));
            continue;
        }
        // An entry without "shapes" must carry the not-listed message. The default "" makes an
        // entry without any error fail here as well.
        EXPECT_EQ(slide.value("error", ""), not_listed_text()) << slide.dump();
        counts.push_back(-1);
    }
    return counts;
}

TEST(Inspection, lists_slides_until_its_shape_limit_and_names_the_rest) {
    HUB_NEED("/usr/bin/python3");
    ASSERT_FALSE(hubtest::HostileInputs::folder().empty()) << "hostile_inputs.py failed";
    // One slide of 20,006 shapes named 10,000 times by the slide list: a
    // 26 kB file whose full listing would be 200 million shapes.
    const std::vector<std::uint8_t> bytes = hubtest::HostileInputs::read("repeated_slide.pptx");
    auto package = Package::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(package.ok()) << package.error();

    const core::Json all = inspect(*package);
    EXPECT_EQ(all["slide_count"], 10000);
    const std::vector<long> counts = listed_shapes(all);
    // Fatal, because the next check takes an iterator five elements in.
    ASSERT_EQ(counts.size(), 10000u);
    // Four listings fit in 100,000 shapes; the fifth would pass it.
    EXPECT_THAT(std::vector<long>(counts.begin(), counts.begin() + 5), ElementsAre(20006, 20006, 20006, 20006, -1));
    // Four listings make 80,024 shapes and a fifth would make 100,030. All slides from there on
    // are refused, 10,000 - 4 = 9,996.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), -1), 9996);

    // Asked for on its own, a slide past the limit is listed whole.
    EXPECT_THAT(listed_shapes(inspect(*package, {9999})), ElementsAre(20006));
}

TEST(Inspection, stops_reading_at_its_markup_limit_and_names_the_slides_after) {
    // Slide 2's markup is over the limit by itself, so it is not read at
    // all, and nothing after it is listed either.
    Package package = labelled_deck(3);
    // One byte over the limit, so the padding alone passes it whatever the markup around it adds.
    // Blanks after a shape keep the part well formed, so the refusal comes from its size and not
    // from parsing.
    const std::string padding(static_cast<std::size_t>(pptx::inspect::kMaxMarkupBytes) + 1, ' ');
    package.set_part("ppt/slides/slide2.xml",
                     editor_test::slide(text_box(2, "Label", 0, 0, 914400, 914400, "slide 2") + padding));
    EXPECT_THAT(listed_shapes(inspect(package)), ElementsAre(1, -1, -1));
    // Slide 2 is not asked for here, so its markup does not count and slide 3 is listed again.
    EXPECT_THAT(listed_shapes(inspect(package, {1, 3})), ElementsAre(1, 1));
    // Being the only slide asked for does not help one that passes the limit by itself.
    EXPECT_THAT(listed_shapes(inspect(package, {2})), ElementsAre(-1));
}

TEST(Inspection, answers_for_every_corpus_deck_or_says_why_not) {
    HUB_NEED("corpus/pptx");
    std::size_t inspected = 0;
    for (const auto& entry : fs::directory_iterator(editor_test::corpus_dir())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = hubtest::read_file(entry.path());
        auto package = Package::read(bytes);
        // Files in the corpus that do not read as a package are skipped; this test is about the
        // decks that do.
        if (!package.ok()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto result = pptx::inspect::presentation(*package, "c0ffee0000", {});
        if (!result.ok()) {
            // A refusal is accepted for a real deck, but only with a message.
            EXPECT_FALSE(result.error().empty());
            continue;
        }
        ++inspected;
        const auto slides = package->slides();
        ASSERT_TRUE(slides.ok());
        EXPECT_EQ((*result)["slide_count"], slides->size());
        EXPECT_EQ((*result)["slides"].size(), slides->size());
        for (const core::Json& slide : (*result)["slides"]) {
            // On two booleans "not equal" means exactly one is true: an entry has its shapes or an
            // error, never both and never neither.
            EXPECT_NE(slide.contains("shapes"), slide.contains("error")) << slide.dump();
            // Real decks stay far below what one inspection lists.
            EXPECT_NE(slide.value("error", ""), not_listed_text());
        }
        // The whole answer goes to agents as JSON text.
        EXPECT_NO_THROW((void)core::to_compact_json(*result));
    }
    // Skipped and refused decks pass silently above, so this lower bound keeps the test from
    // succeeding when hardly any deck was inspected.
    EXPECT_GT(inspected, 50u);
}

}  // namespace
}  // namespace inspect_test
