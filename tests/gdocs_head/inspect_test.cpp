// Picture probes of documents and the inspection answer: which inline
// pictures are charts (each downloaded until one download succeeds, a few at
// a time), and what agents read of a document.
#include <chrono>
#include <string>
#include <vector>

#include "chart_png/png_builder.h"
#include "docs_world.h"
#include "gdocs_head/head.h"
#include "pptx_file/chart_summaries.h"
#include "runtime/runtime.h"

namespace {

using namespace gdocs_head_test;

// A chart with a title in markup and a grid of values.
constexpr std::string_view kGridChart =
    R"({"chartType":"bar","title":{"text":"Sales <b>2025</b>"},"seriesData":[["","Q1","Q2"],["North",1,2.5]]})";

// Counts the requests the fake has logged whose path equals the given one exactly. The tests use
// it to tell a fresh download from an answer the Hub had already kept.
std::size_t doc_fetches_of(const hubtest::FakeGoogle& google, std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : google.google_requests()) {
        if (request.path() == path) ++count;
    }
    return count;
}

// Lists member names in the order the object iterates them, so one comparison with a vector
// catches a missing member, an extra one and a wrong order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Sets just the id and the address and leaves the other fields at their defaults. An address of
// nullopt stands for a picture that has nowhere to be downloaded from.
gdocs_head::Image image_at(std::string object_id, std::optional<std::string> content_uri) {
    gdocs_head::Image image;
    image.object_id = std::move(object_id);
    image.content_uri = std::move(content_uri);
    return image;
}

class DocsProbes : public DocsWorld {
   protected:
    // Runs a single probe to its end under the fixed document id "doc-p". An empty result means
    // either "no chart" or "download failed", so the tests also ask docs_probe_kept with a key
    // built from the same document id to tell the two apart.
    std::optional<Json> probe_once(const gdocs_head::Image& image) {
        return run(gdocs_head::probe(app(), "doc-p", image));
    }
};

// Covers both outcomes of a download that succeeds. Finding no chart data is an answer worth
// keeping too: without that, plain pictures would be downloaded again on the next probe.
TEST_F(DocsProbes, a_picture_is_a_chart_when_its_png_carries_chart_data) {
    const Json chart = core::read_json(hubtest::kSampleChart).value();
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Json> chart_data;
    };
    // The first two rows carry the same chart in two payload forms and must decode to equal JSON.
    // The other four are a PNG without chart data, a PNG whose chart payload does not decode,
    // bytes that are no PNG, and an empty body; these give nullopt rather than an error.
    const std::vector<Case> cases = {
        {"zlib-chart.png", hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart)), chart},
        {"plain-chart.png", hubtest::chart_png(hubtest::kSampleChart), chart},
        {"plain.png", hubtest::plain_png(), std::nullopt},
        {"damaged-chunk.png", hubtest::chart_png("\x01not a zlib stream"), std::nullopt},
        {"photo.jpg", "\xFF\xD8\xFF\xE0 not much of a photo", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        google.add_content(c.name, c.bytes);
        const auto image = image_at(std::string("kix.") + c.name, google.content_url(c.name));
        EXPECT_EQ(probe_once(image), c.chart_data) << c.name;
        EXPECT_TRUE(docs_probe_kept(gdocs_head::probe_key("doc-p", image.object_id))) << c.name;
        // Kept, chart or not: the next probe answers the same without a download.
        EXPECT_EQ(probe_once(image), c.chart_data) << c.name;
        // Two probes have run by now, so a count of one shows that the second was answered from
        // what the first one kept.
        EXPECT_EQ(doc_fetches_of(google, std::string("/content/") + c.name), 1u) << c.name;
    }
}

// A failed download says nothing about the picture. If it were kept like a plain picture, a chart
// would stay hidden after one passing storage error.
TEST_F(DocsProbes, a_failed_download_is_not_kept_and_is_tried_again) {
    google.add_content("chart.png", hubtest::chart_png(hubtest::kSampleChart));
    // The failure is scripted for one request only, so the first probe meets the 500 and the
    // second gets the real PNG.
    google.fail({"/content/chart.png"}, 1, 500, "storage is down");
    const auto image = image_at("kix.c", google.content_url("chart.png"));

    EXPECT_EQ(probe_once(image), std::nullopt);
    EXPECT_FALSE(docs_probe_kept(gdocs_head::probe_key("doc-p", "kix.c")));
    EXPECT_TRUE(probe_once(image).has_value());
    // One failed download and one that succeeded. A count of one would mean that the failure had
    // been kept.
    EXPECT_EQ(doc_fetches_of(google, "/content/chart.png"), 2u);
}

// Both pictures answer nullopt without a request: one has no address, the other has one outside
// Google's hosts. Neither is kept, because nothing was learnt about them.
TEST_F(DocsProbes, pictures_without_a_google_address_are_not_downloaded_nor_kept) {
    for (const auto& image :
         {image_at("kix.none", std::nullopt), image_at("kix.foreign", "https://pictures.example.net/chart.png")}) {
        EXPECT_EQ(probe_once(image), std::nullopt) << image.object_id;
        EXPECT_FALSE(docs_probe_kept(gdocs_head::probe_key("doc-p", image.object_id))) << image.object_id;
    }
    EXPECT_TRUE(google.google_requests().empty());
}

TEST_F(DocsProbes, a_document_probes_six_pictures_at_a_time_and_keeps_what_it_learnt) {
    DocBuilder built("doc-many");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "pic-" + std::to_string(i) + ".png";
        // Indexes 0, 4, 8, 12 and 16 get a plain PNG and the other fifteen a chart, which gives
        // the 15 expected below.
        google.add_content(name, i % 4 == 0 ? hubtest::plain_png() : hubtest::chart_png(hubtest::kSampleChart));
        built.paragraph("before " + std::to_string(i))
            .picture("kix." + std::to_string(i), google.content_url(name), 10, 10);
    }
    put_document(built.build());
    auto doc = run(gdocs_head::read(app(), "doc-many"));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // Holds the content downloads for 40 ms so that they overlap. Answers that came at once might
    // never be in flight together, and the peak would then say nothing about the limit.
    google.delay({"/content/", true}, 20, std::chrono::milliseconds(40));
    // Starts the in-flight count afresh after the document read, so the peak measured below
    // belongs to the probes.
    google.reset_in_flight();

    // The map is keyed by object id and holds just the charts; a plain picture is recognised by
    // its absence.
    const gdocs_head::ChartDataMap charts = run(gdocs_head::probe_images(app(), *doc));
    EXPECT_EQ(charts.size(), 15u) << "only the pictures with chart data";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(charts.contains("kix." + std::to_string(i)), i % 4 != 0) << i;
    EXPECT_LE(google.peak_in_flight("/content/"), 6u);
    // The lower bound matters as much as the upper one: probing the pictures strictly one after
    // another would also stay within six.
    EXPECT_GT(google.peak_in_flight("/content/"), 1u);

    // The second pass must give the same map with no new request at all, which needs the five
    // plain pictures to be remembered as well as the fifteen charts.
    const std::size_t requests = google.google_requests().size();
    EXPECT_EQ(run(gdocs_head::probe_images(app(), *doc)).size(), 15u);
    EXPECT_EQ(google.google_requests().size(), requests) << "plain pictures and charts alike are known now";
}

TEST_F(DocsProbes, a_document_without_pictures_gives_an_empty_map) {
    DocBuilder built("doc-plain");
    built.paragraph("text only");
    put_document(built.build());
    auto doc = run(gdocs_head::read(app(), "doc-plain"));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_TRUE(run(gdocs_head::probe_images(app(), *doc)).empty());
}

// Adds nothing to DocsWorld; it gives the inspection tests a suite name of their own.
class DocsInspection : public DocsWorld {};

// Takes one document through the whole chain: read gives the record, probe_images finds the charts
// in it, and inspect_json joins the two. The three pictures are a chart, a picture without words
// and a picture with both title and description.
TEST_F(DocsInspection, answers_paragraphs_and_pictures_with_only_the_members_that_say_something) {
    google.add_content("grid.png", hubtest::chart_png(kGridChart));
    google.add_content("photo.png", hubtest::plain_png());
    DocBuilder built("doc-i", "Quarterly");
    built.paragraph("Results", "HEADING_1")
        .paragraph("point", "NORMAL_TEXT", true)
        .table({{"cell"}})
        .picture("kix.chart", google.content_url("grid.png"), 320.4, 180.5, "Old title", "Old description")
        .picture("kix.bare", google.content_url("photo.png"), 99.5, 0.49)
        .picture("kix.named", google.content_url("photo.png"), 10, 10, "Team photo", "Five people");
    put_document(built.build());

    auto doc = run(gdocs_head::read(app(), "doc-i"));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const auto charts = run(gdocs_head::probe_images(app(), *doc));
    const Json answer = gdocs_head::inspect_json(app(), *doc, charts);

    EXPECT_EQ(core::to_compact_json(answer), core::to_sorted_json(answer)) << "members in key order";
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"content_width_pt", "document_url", "end_index", "images",
                                                         "paragraphs", "preview_ref", "revision_id", "title"}));
    // Compared as text because 468 and 468.0 are equal as JSON numbers; the dump shows that the
    // width stays a floating-point value.
    EXPECT_EQ(answer["content_width_pt"].dump(), "468.0");
    EXPECT_EQ(answer["document_url"], app().google.access.endpoints().docs_host + "/document/d/doc-i/edit");
    EXPECT_EQ(answer["end_index"], built.end_index());
    EXPECT_EQ(answer["preview_ref"], "gdocs:doc-i");
    EXPECT_EQ(answer["revision_id"], google.revision("doc-i"));
    EXPECT_EQ(answer["title"], "Quarterly");

    const Json& paragraphs = answer["paragraphs"];
    // Three paragraphs of text (heading, bullet, table cell) and one for each of the three
    // pictures.
    ASSERT_EQ(paragraphs.size(), 6u);
    // Indexes start at 1. "Results" is 7 units plus its line feed, so the end is 1 + 8 = 9;
    // "point" then runs from 9 to 9 + 6 = 15. The line feed counts in the range although the text
    // no longer shows it.
    EXPECT_EQ(paragraphs[0].dump(), R"({"end_index":9,"start_index":1,"style":"HEADING_1","text":"Results"})");
    EXPECT_EQ(paragraphs[1].dump(),
              R"({"bullet":true,"end_index":15,"start_index":9,"style":"NORMAL_TEXT","text":"point"})");
    // The flags appear only when they are true: the cell has "in_table" but no "bullet", while the
    // list item above has it the other way round.
    EXPECT_EQ(keys_of(paragraphs[2]),
              (std::vector<std::string>{"end_index", "in_table", "start_index", "style", "text"}));
    EXPECT_EQ(paragraphs[2]["text"], "cell");

    const Json& images = answer["images"];
    ASSERT_EQ(images.size(), 3u);
    const Json chart = core::read_json(kGridChart).value();
    // A chart entry has no "description" even though this picture was given one; the summary and
    // the data speak for it.
    EXPECT_EQ(keys_of(images[0]), (std::vector<std::string>{"chart_ref", "data", "index", "kind", "object_id",
                                                            "size_pt", "summary", "title"}));
    EXPECT_EQ(images[0]["kind"], "plotwright_chart");
    EXPECT_EQ(images[0]["chart_ref"], "gdocs:doc-i/kix.chart");
    // The title comes from the chart data with its markup removed, and takes the place of the
    // picture's "Old title".
    EXPECT_EQ(images[0]["title"], "Sales 2025") << "the chart's own title wins";
    EXPECT_EQ(images[0]["summary"], pptx_file::chart_overview(chart));
    // The first row of the grid gives the categories, less its empty corner cell. A later row
    // gives a series: its first cell is the name, the rest are the values.
    EXPECT_EQ(images[0]["data"].dump(), R"({"categories":["Q1","Q2"],"series":[{"name":"North","values":[1,2.5]}]})");
    // Sizes are rounded to whole points and halves go up: 320.4 becomes 320 and 180.5 becomes 181.
    // They are still written as floating-point numbers.
    EXPECT_EQ(images[0]["size_pt"].dump(), R"({"height":181.0,"width":320.0})");
    EXPECT_EQ(images[0]["index"], doc->images[0].start_index);

    // The whole entry is compared, so an empty title or description must be left out rather than
    // written as "". The sizes round from 99.5 to 100 and from 0.49 to 0, and a size of zero is
    // still reported.
    EXPECT_EQ(images[1].dump(),
              R"({"index":)" + std::to_string(doc->images[1].start_index) +
                  R"(,"kind":"picture","object_id":"kix.bare","size_pt":{"height":0.0,"width":100.0}})");
    EXPECT_EQ(images[2]["description"], "Five people");
    EXPECT_EQ(images[2]["title"], "Team photo");
    EXPECT_EQ(images[2]["kind"], "picture");
}

// Builds the record by hand, without Google, to reach the fallbacks: the chart data holds only a
// type, so it has neither a title nor a grid.
TEST_F(DocsInspection, a_chart_without_a_title_or_grid_keeps_the_pictures_title_and_has_no_data) {
    gdocs_head::Doc doc;
    doc.id = "doc-c";
    gdocs_head::Image image = image_at("kix.c", std::nullopt);
    image.title = "Picture title";
    image.description = "never shown for a chart";
    image.start_index = 7;
    doc.images.push_back(image);
    // Having an entry in this map is what makes the picture a chart; its content address is not
    // needed at this stage.
    const gdocs_head::ChartDataMap charts = {{"kix.c", Json{{"chartType", "line"}}}};
    const Json entry = gdocs_head::image_json(doc, image, charts);
    // "data" is missing because there is no grid to take it from, while "summary" is still given.
    EXPECT_EQ(keys_of(entry),
              (std::vector<std::string>{"chart_ref", "index", "kind", "object_id", "size_pt", "summary", "title"}));
    EXPECT_EQ(entry["title"], "Picture title");
    EXPECT_EQ(entry["chart_ref"], "gdocs:doc-c/kix.c");

    // Without a revision the answer says null, and the width is whole points.
    doc.content_width_pt = 451.5;
    const Json answer = gdocs_head::inspect_json(app(), doc, charts);
    EXPECT_TRUE(answer["revision_id"].is_null());
    EXPECT_EQ(answer["content_width_pt"].dump(), "452.0");
    // inspect_json must describe a picture exactly as image_json does when called alone with the
    // same record and map.
    EXPECT_EQ(answer["images"][0], entry);
}

// Puts a chart behind the address that the fake's stock document already refers to, so reading and
// probing are tried on a document this file did not build.
TEST_F(DocsInspection, the_fixture_documents_chart_is_found_by_reading_and_probing) {
    google.add_content("chart-1.png", hubtest::chart_png(hubtest::v1_payload(kGridChart)));
    auto doc = run(gdocs_head::read(app(), hubtest::google_fixture::document_id));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const Json answer = gdocs_head::inspect_json(app(), *doc, run(gdocs_head::probe_images(app(), *doc)));
    ASSERT_EQ(answer["images"].size(), 1u);
    EXPECT_EQ(answer["images"][0]["kind"], "plotwright_chart");
    EXPECT_EQ(answer["images"][0]["chart_ref"],
              std::string("gdocs:") + hubtest::google_fixture::document_id + "/kix.chart1");
    EXPECT_FALSE(answer["images"][0].contains("description"));
}

}  // namespace
