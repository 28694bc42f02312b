// The Docs commit against the fake Google: edits planned against one read,
// written in one revision-guarded batch, read back and verified; every
// write compared with Python's reading of the same batch.
#include "gdocs_head/commit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart_png/chart_png.h"
#include "chart_png/png_builder.h"
#include "core/files.h"
#include "gdocs_head/head.h"
#include "head_world.h"
#include "platform/recording_driver.h"
#include "pptx_file_head/commit.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/presentations.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "support/docs_reference.h"
#include "support/docs_request_dump.h"
#include "support/fake_google.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using hubtest::DocsBlock;
using hubtest::FaultTarget;

const std::string kDoc = "1hubDocCommitTestsAbCdEfGhIjKlMnOpQrSt";
// Gives references and a view that belong to some other document than the one being edited.
const std::string kOtherDoc = "1hubAnotherDocumentAbCdEfGhIjKlMnOpQr";
const std::string kChartPicture = "kix.test1";  // the first picture the fake's builder makes
// The second picture, a PNG without chart data, for edits that need a chart and find none.
const std::string kPlainPicture = "kix.test2";

std::string chart_ref(const std::string& picture, const std::string& document = kDoc) {
    return "gdocs:" + document + "/" + picture;
}

// A small valid chart. Tests tell charts apart by the title alone and change the canvas or the
// data where they need to.
Json stand_in_chart(const std::string& title) {
    return Json{{"type", "clusteredBar"},
                {"title", title},
                {"categories", {"North", "South"}},
                {"series", Json::array({Json{{"name", "2025"}, {"values", {3, 5}}}})},
                {"canvas", {{"width", 800}, {"height", 450}}}};
}

// Google Docs counts indexes in UTF-16 code units. Continuation bytes are skipped, and a lead byte
// from F0 up starts a character outside the basic plane, which takes two units: "e
// \xf0\x9f\x98\x80" has 6 bytes and counts 4. The text must be valid UTF-8.
std::int64_t utf16_length(std::string_view text) {
    std::int64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xc0) == 0x80) continue;
        units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

// The chart data a picture's PNG in the document carries, found the way
// Google serves it: its contentUri on the fake.
class DocsCommit : public gslides_head_test::HeadWorld {
   protected:
    DocsCommit() {
        // The probes live in gdocs_head::head(), outside the fixture, and each test uses the same
        // document and picture ids. What one test learnt about a picture must not answer for
        // another, so they are dropped before and after.
        forget_docs_probes();
        google.add_content("chart.png", hubtest::chart_png(stand_in_chart("Revenue").dump()));
        google.add_content("plain.png", hubtest::plain_png());
        DocsBlock chart = DocsBlock::paragraph("Figure 1");
        chart.picture_uri = google.content_url("chart.png");
        DocsBlock plain = DocsBlock::paragraph("Figure 2");
        plain.picture_uri = google.content_url("plain.png");
        // The paragraph with umlauts and an emoji stands before "The end" so that bytes,
        // characters and UTF-16 units give different indexes there. An index computed in the wrong
        // unit would miss its text.
        google.add_document(hubtest::docs_document(kDoc,
                                                   {DocsBlock::paragraph("Quarterly report", "TITLE"),
                                                    DocsBlock::paragraph("Hello world, hello again."), chart, plain,
                                                    DocsBlock::paragraph("Gr\xc3\xbc\xc3\x9f"
                                                                         "e \xf0\x9f\x98\x80 aus K\xc3\xb6ln"),
                                                    DocsBlock::paragraph("The end")},
                                                   "Report"));
        google.add_document(hubtest::docs_document(kOtherDoc, {DocsBlock::paragraph("Elsewhere")}));
    }
    ~DocsCommit() override { forget_docs_probes(); }

    // Every body Google took goes to the typings check.
    void TearDown() override { hubtest::keep_docs_batches("gdocs_head_commit", google.docs_batches()); }

    static void forget_docs_probes() {
        gdocs_head::Head& state = gdocs_head::head();
        // Clearing happens under the lock that guards the probes.
        std::lock_guard guard(state.probes_mutex);
        state.probes.clear();
    }

    // Runs the head's commit to its end and hands back the outcome. The document defaults to the
    // bare id; passing nullopt leaves the head to find it in the edits.
    gdocs_head::Outcome<Json> commit(std::vector<Json> edits, bool dry_run = false,
                                     std::optional<std::string> url = kDoc) {
        return run(gdocs_head::commit(app(), std::move(url), std::move(edits), dry_run));
    }

    // Returns a copy, so a value taken before a commit stays as it was while the fake's document
    // moves on.
    Json document() const { return *google.document(kDoc); }

    // The document index of the first `needle` in the body's text.
    std::int64_t at(const std::string& needle) const {
        // In this text a picture is one character, U+FFFC, just as it takes one index in the
        // document, so offsets after a picture still match.
        const std::string text = hubtest::docs_text(document(), true);
        const std::size_t found = text.find(needle);
        EXPECT_NE(found, std::string::npos) << needle;
        // The body starts at index 1. For "world," the title line takes 17 units and "Hello " 6
        // more, so the index is 1 + 23 = 24. A text that is not found is recorded as a failure and
        // gives -1.
        return found == std::string::npos ? -1 : 1 + utf16_length(std::string_view(text).substr(0, found));
    }

    std::string text() const { return hubtest::docs_text(document(), true); }

    // The last batch took the document from `before` to what the fake now
    // holds exactly as Python reads the same requests.
    void expect_python_agrees(const Json& before) const {
        HUB_NEED("python3");
        const std::vector<Json> batches = google.docs_batches();
        // In a helper this ends only the helper, and the test goes on with its own checks.
        ASSERT_FALSE(batches.empty());
        // Compares the last batch alone, so `before` must be the document just ahead of that
        // batch; with two commits in between, the result would not match.
        const auto same = hubtest::docs_write_matches_reference(before, batches.back(), document());
        EXPECT_TRUE(same.ok()) << same.error();
    }

    // The chart data of the document's picture, as the head reads it back.
    std::optional<Json> chart_of(const std::string& object_id) {
        // Goes through the head's own reading and probing, not the fake's data. A failed read and
        // a picture without chart data both give nullopt, so callers check for a value first.
        auto doc = run(gdocs_head::read(app(), kDoc));
        if (!doc.ok()) return std::nullopt;
        const gdocs_head::ChartDataMap charts = run(gdocs_head::probe_images(app(), *doc));
        const auto found = charts.find(object_id);
        if (found == charts.end()) return std::nullopt;
        return found->second;
    }

    // Google requests other than reads.
    std::vector<std::string> google_writes() const {
        std::vector<std::string> writes;
        // An empty list means that no request that could change anything was sent to Google.
        for (const auto& request : google.google_requests()) {
            if (request.method != "GET") writes.push_back(request.method + " " + request.target);
        }
        return writes;
    }

    std::size_t bucket_requests() const {
        std::size_t count = 0;
        for (const auto& request : google.service_requests()) {
            // Counts both the calls that ask for bucket access and those that move the uploaded
            // files, so zero means that no upload was even begun.
            if (request.path().starts_with("/api/bucket") || request.path().starts_with("/bucket/")) ++count;
        }
        return count;
    }

    // The entry of an edit that did not fail. "edit" counts from 1, while messages such as
    // "overlaps edits[0]" count from 0. Failed entries have an error in place of ops.
    static Json edit_entry(std::size_t number, const std::string& status, Json ops = Json::array()) {
        return Json{{"edit", number}, {"ops", std::move(ops)}, {"status", status}};
    }
};

// The batch holds the second insertion first, so that the first one, written last at the same
// index, ends up in front of it: "A-B-world".
TEST_F(DocsCommit, two_insertions_at_one_index_are_both_written_the_first_given_first) {
    const Json before = document();
    const std::string revision = google.revision(kDoc);
    const std::int64_t index = at("world,");
    auto answer = commit({Json{{"op", "insert_text"}, {"index", index}, {"text", "A-"}},
                          Json{{"op", "insert_text"}, {"index", index}, {"text", "B-"}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], true);
    EXPECT_EQ((*answer)["requests"], 2);
    EXPECT_EQ((*answer)["edits"], Json::array({edit_entry(1, "applied"), edit_entry(2, "applied")}));
    EXPECT_NE(text().find("Hello A-B-world, hello again."), std::string::npos) << text();
    expect_python_agrees(before);

    // One batch, guarded by the revision that was read; the answer tells the
    // revision and end the read-back found.
    const std::vector<Json> batches = google.docs_batches();
    ASSERT_EQ(batches.size(), 1u);
    // Google refuses the batch if the document has moved on from this revision, so the planned
    // indexes are never applied to a text they were not taken from.
    EXPECT_EQ(batches[0]["writeControl"], (Json{{"requiredRevisionId", revision}}));
    EXPECT_EQ((*answer)["revision_id"], google.revision(kDoc));
    EXPECT_NE((*answer)["revision_id"], revision);
    EXPECT_EQ((*answer)["end_index"], hubtest::docs_end_index(document()));
    EXPECT_EQ((*answer)["document_url"], gdocs_head::document_url(app(), kDoc));
    EXPECT_EQ((*answer)["preview_ref"], "gdocs:" + kDoc);
    EXPECT_EQ((*answer)["title"], "Report");
    EXPECT_EQ((*answer)["dry_run"], false);
    // The key is left out when there is nothing to tell, not sent as an empty list.
    EXPECT_FALSE(answer->contains("notes"));
}

TEST_F(DocsCommit, an_insertion_at_a_deleted_range_start_is_refused_and_at_its_end_written) {
    const Json before = document();
    const std::int64_t start = at("hello again");
    // Covers "hello", five units, and leaves the space after it. With Y inserted at the end of the
    // range, " again." follows the Y directly.
    const std::int64_t end = start + 5;
    auto answer = commit({Json{{"op", "delete_range"}, {"start_index", start}, {"end_index", end}},
                          Json{{"op", "insert_text"}, {"index", start}, {"text", "X"}},
                          Json{{"op", "insert_text"}, {"index", end}, {"text", "Y"}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const Json& edits = (*answer)["edits"];
    EXPECT_EQ(edits[0], edit_entry(1, "applied"));
    // The refused edit is reported in its own place with an error and no ops, and the edits on
    // both sides of it are still written.
    EXPECT_EQ(edits[1], (Json{{"edit", 2},
                              {"error", fmt::format("its range {}..{} overlaps edits[0]; address each piece of text "
                                                    "once.",
                                                    start, start)},
                              {"status", "failed"}}));
    EXPECT_EQ(edits[2], edit_entry(3, "applied"));
    EXPECT_NE(text().find("Hello world, Y again."), std::string::npos) << text();
    expect_python_agrees(before);
}

TEST_F(DocsCommit, a_chart_edit_redraws_the_picture_in_place_and_reads_back_verified) {
    const Json before = document();
    // The picture stands at the start of its paragraph and takes one index, so it lies directly
    // before its caption.
    const std::int64_t picture = at("Figure 1") - 1;
    // The second entry has no ops but still asks for the picture to be replaced, so it collides
    // with the first on that one index.
    auto answer = commit({Json{{"chart_ref", chart_ref(kChartPicture)},
                               {"ops", Json::array({Json{{"op", "edit"}, {"args", {{"title", "Redrawn"}}}}})}},
                          Json{{"chart_ref", chart_ref(kChartPicture)}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const Json& edits = (*answer)["edits"];
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]["status"], "applied");
    EXPECT_EQ(edits[0]["ops"], Json::array({"edit: applied"}));
    EXPECT_EQ(edits[0]["verified"], true);
    const std::string written_ref = edits[0].value("chart_ref", "");
    ASSERT_TRUE(written_ref.starts_with("gdocs:" + kDoc + "/")) << written_ref;
    // The picture is deleted and a new one inserted, so its id changes. A caller has to go on with
    // the reference from the answer, as the old one no longer names an image.
    EXPECT_NE(written_ref, chart_ref(kChartPicture));
    // The second edit of the same picture covers the same index.
    EXPECT_EQ(edits[1]["status"], "failed");
    EXPECT_EQ(edits[1]["error"], fmt::format("its range {}..{} overlaps edits[0]; address each piece of text once.",
                                             picture, picture + 1));
    expect_python_agrees(before);

    // The new picture sits where the old one was, at the old one's size, and
    // carries the redrawn chart; the old one is gone.
    const std::string new_id = written_ref.substr(written_ref.rfind('/') + 1);
    const Json after = document();
    EXPECT_EQ(at("Figure 1") - 1, picture);
    EXPECT_FALSE(after["inlineObjects"].contains(kChartPicture));
    // Request 0 deletes the old picture and request 1 inserts the new one at the same index.
    const Json request = google.docs_batches().back()["requests"][1]["insertInlineImage"];
    EXPECT_EQ(request["location"]["index"], picture);
    EXPECT_EQ(request["objectSize"]["width"]["magnitude"], 320.0);
    EXPECT_EQ(request["objectSize"]["height"]["magnitude"], 180.0);
    const auto chart = chart_of(new_id);
    ASSERT_TRUE(chart.has_value());
    EXPECT_EQ((*chart)["title"], "Redrawn");
    // The upload was Google's to fetch during the write only.
    EXPECT_FALSE(google.bucket_uploads().empty());
    // Each uploaded file was deleted again, in the order of the uploads. Google keeps its own
    // copy, so the bucket is needed no longer than the write.
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    // Rendering must leave no window open behind it.
    EXPECT_TRUE(hub.renderer_windows().empty());
}

TEST_F(DocsCommit, a_new_chart_takes_the_page_width_and_its_canvas_aspect) {
    const Json before = document();
    const std::int64_t index = at("The end");
    Json chart = stand_in_chart("New chart");
    chart["canvas"] = {{"width", 1000}, {"height", 500}};
    auto answer = commit({Json{{"op", "insert_chart"}, {"index", index}, {"chart_data", chart}},
                          Json{{"op", "insert_chart"},
                               {"index", "end"},
                               {"from_chart_ref", chart_ref(kChartPicture)},
                               {"width_pt", 200},
                               {"height_pt", 100}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const Json& edits = (*answer)["edits"];
    for (const Json& entry : edits) {
        EXPECT_EQ(entry["status"], "applied") << entry.dump();
        EXPECT_EQ(entry["verified"], true) << entry.dump();
    }
    expect_python_agrees(before);
    // US Letter with 1 inch margins leaves 468 pt; half as high as wide.
    const Json requests = google.docs_batches().back()["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["insertInlineImage"]["location"]["index"], index);
    EXPECT_EQ(requests[1]["insertInlineImage"]["objectSize"]["width"]["magnitude"], 468.0);
    // 468 × 500 / 1000 = 234. The second edit gives its own width and height, which are used as
    // they are.
    EXPECT_EQ(requests[1]["insertInlineImage"]["objectSize"]["height"]["magnitude"], 234.0);
    EXPECT_EQ(requests[0]["insertInlineImage"]["objectSize"]["width"]["magnitude"], 200.0);
    const std::string copied = edits[1]["chart_ref"];
    const auto copy = chart_of(copied.substr(copied.rfind('/') + 1));
    ASSERT_TRUE(copy.has_value());
    // The copy has the source picture's chart data, title included, though the edit itself passed
    // none.
    EXPECT_EQ((*copy)["title"], "Revenue");
}

TEST_F(DocsCommit, a_chart_the_renderer_finds_faulty_is_written_with_its_check) {
    Json empty = stand_in_chart("Nothing yet");
    // Without categories and series there is nothing to plot. The renderer's finding is a remark
    // on the edit and does not stop it.
    empty["categories"] = Json::array();
    empty["series"] = Json::array();
    auto answer =
        commit({Json{{"chart_ref", chart_ref(kChartPicture)}, {"chart_data", empty}}, Json{{"op", "insert_chart"},
                                                                                           {"index", at("The end")},
                                                                                           {"chart_data", empty},
                                                                                           {"width_pt", 300},
                                                                                           {"height_pt", 150.5}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const Json& edits = (*answer)["edits"];
    EXPECT_EQ(edits[0]["ops"], Json::array({"check: empty plot"}));
    // A new chart's remark also names the size it was drawn for, in whole points: 150.5 is shown
    // as 151. The redrawn picture above gets the remark alone.
    EXPECT_EQ(edits[1]["ops"], Json::array({"check: empty plot at 300×151 pt"}));
    for (const Json& entry : edits) EXPECT_EQ(entry["status"], "applied") << entry.dump();
}

// A range whose start equals its end is valid for delete_range but has no effect, so the edit is
// "unchanged" and not "failed".
TEST_F(DocsCommit, a_lone_empty_deletion_changes_nothing_and_sends_no_batch) {
    const std::int64_t index = at("world");
    auto answer = commit({Json{{"op", "delete_range"}, {"start_index", index}, {"end_index", index}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The whole answer is compared, so revision_id, end_index and notes must be absent when
    // nothing was written.
    EXPECT_EQ(*answer, (Json{{"document_url", gdocs_head::document_url(app(), kDoc)},
                             {"dry_run", false},
                             {"edits", Json::array({edit_entry(1, "unchanged")})},
                             {"preview_ref", "gdocs:" + kDoc},
                             {"requests", 0},
                             {"title", "Report"},
                             {"written", false}}));
    EXPECT_TRUE(google.docs_batches().empty());
    EXPECT_TRUE(google_writes().empty());
}

TEST_F(DocsCommit, a_dry_run_sends_nothing_after_the_read_and_leaves_previews) {
    const Json before = document();
    // A new chart, a redrawn one, a text and an unknown operation. The last fails by itself and
    // does not keep the others from being planned.
    auto answer =
        commit({Json{{"op", "insert_chart"}, {"index", at("The end")}, {"chart_data", stand_in_chart("Dry")}},
                Json{{"chart_ref", chart_ref(kChartPicture)}},
                Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "new "}}, Json{{"op", "make_tea"}}},
               true);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["dry_run"], true);
    EXPECT_EQ((*answer)["written"], false);
    // insertInlineImage; deleteContentRange and insertInlineImage; insertText.
    EXPECT_EQ((*answer)["requests"], 4);
    const Json& edits = (*answer)["edits"];
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[2], edit_entry(3, "planned"));
    EXPECT_EQ(edits[3]["status"], "failed");
    // The second edit names a picture and changes nothing, so its preview keeps the title of the
    // chart in the document.
    const std::vector<std::string> titles = {"Dry", "Revenue"};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(edits[i]["status"], "planned");
        const std::string preview = edits[i].value("preview_png", "");
        ASSERT_TRUE(fs::path(preview).filename().string().starts_with("plotwright-dry-run-")) << preview;
        // Has the pngcheck tool judge the file, so it must be installed. The quotes keep the path
        // in one piece for the shell.
        EXPECT_EQ(std::system(("pngcheck -q '" + preview + "' >/dev/null 2>&1").c_str()), 0) << preview;
        // The preview carries its chart data inside the PNG, as a written picture would.
        auto carried = chart_png::extract_chart_data_from_png_bytes(core::read_file(preview).value());
        ASSERT_TRUE(carried.ok() && carried->has_value()) << preview;
        EXPECT_EQ((**carried)["title"], titles[i]);
        // The previews are meant to outlast the call, so the test has to remove them itself.
        fs::remove(preview);
    }
    EXPECT_TRUE(google_writes().empty());
    // Previews are rendered locally, so a dry run has no reason to ask for an upload.
    EXPECT_EQ(bucket_requests(), 0u);
    EXPECT_EQ(document(), before);
    EXPECT_TRUE(hub.renderer_windows().empty());
}

TEST_F(DocsCommit, a_moved_revision_answers_409_and_leaves_nothing_in_the_bucket) {
    const Json before_text = text();
    // The fake changes the revision when the batch arrives, which is after the head's read and
    // before its write takes effect. The guard then names a revision that is out of date.
    google.move_revision_on({"/v1/documents/" + kDoc + ":batchUpdate", false, "POST"}, kDoc);
    auto answer = commit({Json{{"op", "insert_chart"}, {"index", at("The end")}, {"chart_data", stand_in_chart("T")}},
                          Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "lost "}}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().status, 409);
    EXPECT_EQ(answer.error().message, gdocs_head::kConflictText);
    // The batch is applied as a whole or not at all, so the text edit is lost together with the
    // chart.
    EXPECT_EQ(text(), before_text);
    // The picture has to be uploaded before the batch can name its URL, so one upload exists by
    // the time the write is refused, and it must be cleaned up.
    EXPECT_EQ(google.bucket_uploads().size(), 1u);
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    EXPECT_TRUE(google.bucket_names().empty());
}

TEST_F(DocsCommit, a_refused_upload_fails_the_call_and_deletes_the_uploads_before_it) {
    // The first upload goes through, the second is refused.
    google.delay({"/api/bucket/presigned-url"}, 1, std::chrono::milliseconds(0));
    google.fail({"/api/bucket/presigned-url"}, 1, 503, R"({"error":"bucket resting"})");
    const std::string before = text();
    auto answer = commit({Json{{"op", "insert_chart"}, {"index", at("The end")}, {"chart_data", stand_in_chart("T")}},
                          Json{{"chart_ref", chart_ref(kChartPicture)}},
                          Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "lost "}}});
    ASSERT_FALSE(answer.ok());
    // The exact status is left open; what counts is that the call fails and its message names the
    // upload.
    EXPECT_GE(answer.error().status, 400);
    EXPECT_NE(answer.error().message.find("the bucket refused an upload URL"), std::string::npos)
        << answer.error().message;
    // Failing to upload one chart stops the whole call, unlike a faulty edit, which is only
    // reported in its entry. Not even the text edit is sent.
    EXPECT_TRUE(google.docs_batches().empty());
    // The first chart's upload had succeeded and is deleted even though no write followed.
    EXPECT_EQ(google.bucket_uploads().size(), 1u);
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    EXPECT_TRUE(google.bucket_names().empty());
    EXPECT_EQ(text(), before);
}

TEST_F(DocsCommit, an_exception_before_the_write_fails_the_call_and_empties_the_bucket) {
    const std::string before = text();
    // Makes the next write throw just before it starts, after the planning and the uploads.
    pptx_file_head::testing::throw_before_next_write("out of memory converting a picture");
    auto answer = commit({Json{{"op", "insert_chart"}, {"index", at("The end")}, {"chart_data", stand_in_chart("T")}},
                          Json{{"chart_ref", chart_ref(kChartPicture)}},
                          Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "lost "}}});
    ASSERT_FALSE(answer.ok());
    // The exception does not leave the call: it becomes a 500 with its own text as the message,
    // after the uploads and renderer windows have been cleared away.
    EXPECT_EQ(answer.error().status, 500);
    EXPECT_EQ(answer.error().message, "out of memory converting a picture");
    EXPECT_TRUE(google.docs_batches().empty());
    EXPECT_EQ(google.bucket_uploads().size(), 2u) << "both charts were uploaded before the write";
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    EXPECT_TRUE(google.bucket_names().empty());
    EXPECT_TRUE(hub.renderer_windows().empty());
    EXPECT_EQ(text(), before);

    // The head is free again: the next commit takes the write lock and writes.
    auto next = commit({Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "kept "}}});
    // This also shows that the forced exception was spent on the first call.
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_NE(text().find("kept world"), std::string::npos);
}

TEST_F(DocsCommit, a_failed_read_back_is_only_a_note) {
    // The first read goes through, the read-back is refused.
    const FaultTarget document_read{"/v1/documents/" + kDoc, false, "GET"};
    // A zero delay takes up the first read, as in the refused upload test, and leaves the failure
    // for the second.
    google.delay(document_read, 1, std::chrono::milliseconds(0));
    google.fail(document_read, 1, 500, R"({"error":{"code":500,"message":"backend resting"}})");
    auto answer = commit({Json{{"op", "insert_chart"}, {"index", at("The end")}, {"chart_data", stand_in_chart("T")}},
                          Json{{"op", "insert_text"}, {"index", at("world")}, {"text", "kept "}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The write has already happened, so a failing read-back must not turn the answer into an
    // error; a caller who then tried again would insert everything twice.
    EXPECT_EQ((*answer)["written"], true);
    const Json& edits = (*answer)["edits"];
    EXPECT_EQ(edits[0]["status"], "applied");
    // The picture could not be checked, hence false. Its new reference is still given, since it is
    // known without the read-back.
    EXPECT_EQ(edits[0]["verified"], false);
    EXPECT_TRUE(edits[0].value("chart_ref", "").starts_with("gdocs:" + kDoc + "/kix.")) << edits[0].dump();
    EXPECT_EQ(edits[1], edit_entry(2, "applied"));
    ASSERT_EQ((*answer)["notes"].size(), 1u);
    EXPECT_TRUE((*answer)["notes"][0].get<std::string>().starts_with("written, but reading it back failed: "))
        << (*answer)["notes"].dump();
    // Both values describe the document after the write and come from the read-back, so without
    // one they are left out instead of showing the old state.
    EXPECT_FALSE(answer->contains("revision_id"));
    EXPECT_FALSE(answer->contains("end_index"));
    EXPECT_NE(text().find("kept world"), std::string::npos) << text();
}

TEST_F(DocsCommit, search_and_replace_counts_what_it_replaced_and_notes_what_it_did_not_find) {
    const Json before = document();
    // The edits run in order on the same text. The first is case-sensitive by default and takes
    // only the second "hello"; the next ignores case and finds just "Hello", as the other is "bye"
    // by then. The last has no replace text and is still accepted.
    auto answer = commit({Json{{"op", "replace_all_text"}, {"find", "hello"}, {"replace", "bye"}},
                          Json{{"op", "replace_all_text"}, {"find", "HELLO"}, {"replace", "Hi"}, {"match_case", false}},
                          Json{{"op", "replace_all_text"}, {"find", "zebra"}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const Json& edits = (*answer)["edits"];
    EXPECT_EQ(edits[0]["occurrences"], 1);
    EXPECT_EQ(edits[1]["occurrences"], 1);
    EXPECT_EQ(edits[2]["occurrences"], 0);
    // Finding nothing is no failure: the edit counts as applied with 0 occurrences, and a note
    // tells of it.
    for (const Json& entry : edits) EXPECT_EQ(entry["status"], "applied");
    EXPECT_EQ((*answer)["notes"], Json::array({"edits[2] replace_all_text found nothing to replace."}));
    EXPECT_NE(text().find("Hi world, bye again."), std::string::npos) << text();
    expect_python_agrees(before);
    // The counts are also compared with Python's, but only where the reference can run; elsewhere
    // the checks above stand alone.
    if (hubtest::docs_reference_available()) {
        const auto python =
            hubtest::docs_reference(hubtest::docs_text(before, true), google.docs_batches().back()["requests"]);
        ASSERT_TRUE(python.ok()) << python.error();
        EXPECT_EQ(python->occurrences, (std::vector<std::int64_t>{1, 1, 0}));
    }
}

TEST_F(DocsCommit, formatting_and_insertions_go_in_one_batch_and_read_back) {
    const Json before = document();
    const std::int64_t title = at("Quarterly");
    const std::int64_t last = at("The end");
    // The edits are given out of order, with an insertion at the end ahead of the formatting, so
    // the request order checked below is the planner's and not the caller's.
    auto answer = commit(
        {Json{{"op", "insert_text"}, {"index", "end"}, {"text", "!"}},
         Json{{"op", "format_text"}, {"start_index", title}, {"end_index", title + 9}, {"bold", true}},
         Json{{"op", "set_paragraph_style"}, {"start_index", last}, {"end_index", last + 3}, {"style", "Heading 2"}},
         Json{{"op", "replace_range"}, {"start_index", at("aus")}, {"end_index", at("aus") + 3}, {"text", "in"}},
         Json{
             {"op", "set_bullets"}, {"start_index", at("Hello")}, {"end_index", at("Hello") + 5}, {"kind", "numbered"}},
         Json{{"op", "replace_range"},
              {"start_index", at("Figure 2")},
              {"end_index", at("Figure 2") + 7},
              {"text", ""}}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    for (const Json& entry : (*answer)["edits"]) EXPECT_EQ(entry["status"], "applied") << entry.dump();
    const Json requests = google.docs_batches().back()["requests"];
    ASSERT_GE(requests.size(), 2u);
    // Formatting comes first, while the indexes still fit the text as it was read.
    EXPECT_TRUE(requests[0].contains("updateTextStyle")) << requests.dump();
    EXPECT_TRUE(requests[1].contains("updateParagraphStyle")) << requests.dump();
    expect_python_agrees(before);
    // "end" means before the paragraph's closing newline, so the mark joins the last line and
    // starts no new one.
    EXPECT_NE(text().find("The end!"), std::string::npos) << text();
    // "aus" stands behind the emoji, so this replacement hits the right three letters only if
    // indexes count UTF-16 units.
    EXPECT_NE(text().find(" in K"), std::string::npos) << text();
    // The picture stays; the caption's first word went.
    EXPECT_NE(text().find("\xef\xbf\xbc"
                          "2\n"),
              std::string::npos)
        << text();

    auto doc = run(gdocs_head::read(app(), kDoc));
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // Both start as false, so a paragraph that is not found fails the test just like one with the
    // wrong style.
    bool heading = false;
    bool numbered = false;
    for (const gdocs_head::Paragraph& paragraph : doc->paragraphs) {
        // The style was set on "The" alone, yet it holds for the whole paragraph, and the "!"
        // inserted in the same batch is part of it. "Heading 2" is read back as HEADING_2.
        if (paragraph.text == "The end!") heading = paragraph.style == "HEADING_2";
        if (paragraph.text.starts_with("Hello world")) numbered = paragraph.bullet;
    }
    EXPECT_TRUE(heading);
    EXPECT_TRUE(numbered);
}

TEST_F(DocsCommit, a_call_whose_edits_all_fail_writes_nothing_and_still_answers) {
    // One past the last editable index. The closing newline of the body cannot be deleted, so a
    // range may reach end - 1 at most.
    const std::int64_t end = hubtest::docs_end_index(document());
    struct Case {
        Json edit;
        std::string error;
    };
    // One row per rule. An index of 4.0 is refused though its value is whole, and "text" may be
    // empty for replace_range but not for insert_text. With both chart_ref and op present,
    // chart_ref decides, so that row complains about the document and not about a missing index.
    const std::vector<Case> cases = {
        {Json::object(),
         "a document edit needs op (replace_all_text, replace_range, insert_text, delete_range, insert_chart, "
         "set_paragraph_style, format_text, set_bullets) or chart_ref."},
        {Json{{"op", "make_tea"}},
         "make_tea is not a document edit. Use replace_all_text, replace_range, insert_text, delete_range, "
         "insert_chart, set_paragraph_style, format_text, set_bullets, or chart_ref."},
        {Json{{"op", "insert_text"}, {"text", "x"}}, "insert_text needs index."},
        {Json{{"op", "insert_text"}, {"index", 4.0}, {"text", "x"}},
         "index must be an index from inspect_presentation or \"end\"."},
        {Json{{"op", "insert_text"}, {"index", 3}, {"text", ""}}, "insert_text needs text."},
        {Json{{"op", "replace_range"}, {"start_index", 2}, {"end_index", 4}},
         "replace_range needs text (\"\" deletes the range)."},
        {Json{{"op", "delete_range"}, {"start_index", 2}}, "delete_range needs end_index."},
        {Json{{"op", "delete_range"}, {"start_index", 2}, {"end_index", end}},
         fmt::format("the range 2..{} runs past the document's last editable index ({}).", end, end - 1)},
        {Json{{"op", "delete_range"}, {"start_index", 0}, {"end_index", 2}},
         "the range 0..2 is not valid; indexes start at 1."},
        {Json{{"op", "replace_all_text"}, {"find", ""}}, "replace_all_text needs find."},
        {Json{{"op", "format_text"}, {"start_index", 2}, {"end_index", 2}, {"bold", true}},
         "format_text needs a range that holds text (start_index < end_index)."},
        {Json{{"op", "insert_chart"}, {"index", 2}},
         "insert_chart needs chart, chart_data, chart_data_path or "
         "from_chart_ref."},
        {Json{{"op", "insert_chart"}, {"start_index", 2}, {"chart_data", stand_in_chart("T")}},
         "insert_chart needs index, or start_index and end_index for the text it replaces."},
        {Json{{"op", "insert_chart"}, {"index", 2}, {"from_chart_ref", chart_ref(kPlainPicture)}},
         chart_ref(kPlainPicture) + " carries no chart data in this document."},
        {Json{{"op", "insert_chart"}, {"index", 2}, {"from_chart_ref", chart_ref(kChartPicture, kOtherDoc)}},
         chart_ref(kChartPicture, kOtherDoc) + " carries no chart data in this document."},
        {Json{{"chart_ref", chart_ref(kChartPicture, kOtherDoc)}, {"op", "insert_text"}},
         chart_ref(kChartPicture, kOtherDoc) + " belongs to a different document."},
        {Json{{"chart_ref", chart_ref("kix.gone")}},
         chart_ref("kix.gone") + ": the document has no image kix.gone any more."},
        {Json{{"chart_ref", chart_ref(kPlainPicture)}},
         chart_ref(kPlainPicture) +
             ": this image carries no Plotwright chart data. Replace it with insert_chart and its "
             "start_index/end_index."},
    };
    std::vector<Json> edits;
    // The edits all go into one call, so a fault in one row must not hide or change the message of
    // another.
    for (const Case& c : cases) edits.push_back(c.edit);
    const Json before = document();
    auto answer = commit(edits);
    // The call itself succeeds, as the faults belong to the edits; callers have to look at
    // "written" and at each entry.
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], false);
    EXPECT_EQ((*answer)["requests"], 0);
    const Json& entries = (*answer)["edits"];
    // Checked first because the loop below pairs entries and cases by position.
    ASSERT_EQ(entries.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Compares the complete entry, so a failed edit must carry its number, error and status
        // and nothing else.
        EXPECT_EQ(entries[i], (Json{{"edit", i + 1}, {"error", cases[i].error}, {"status", "failed"}}))
            << cases[i].edit.dump();
    }
    EXPECT_TRUE(google.docs_batches().empty());
    EXPECT_EQ(document(), before);
    EXPECT_TRUE(hub.renderer_windows().empty());
}

TEST_F(DocsCommit, the_document_comes_from_its_address_or_the_first_chart_reference) {
    struct Case {
        std::optional<std::string> url;
        std::vector<Json> edits;
        int status;  // 0: answered
        std::string message;
    };
    // Index 1 is the first place in a body where text can go, so this edit is valid in either
    // document.
    const Json insert = Json{{"op", "insert_text"}, {"index", 1}, {"text", "A"}};
    const std::string no_target = "Pass document_url (a Google Docs URL) or a gdocs: ref.";
    // An address of blanks counts as none. In the third row the reference stands in the second
    // edit, so the search goes beyond the first. An empty message means that the wording is left
    // open.
    const std::vector<Case> cases = {
        {std::nullopt, {insert}, 400, no_target},
        {"  \t ", {insert}, 400, no_target},
        {std::nullopt, {insert, Json{{"chart_ref", chart_ref(kChartPicture)}}}, 0, ""},
        {"https://docs.example.com/nothing/here", {insert}, 400, ""},
    };
    for (const Case& c : cases) {
        // A dry run, so that the accepted row leaves the document as it was.
        auto answer = commit(c.edits, true, c.url);
        if (c.status == 0) {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ((*answer)["preview_ref"], "gdocs:" + kDoc);
            continue;
        }
        ASSERT_FALSE(answer.ok()) << c.url.value_or("(none)");
        EXPECT_EQ(answer.error().status, c.status);
        if (!c.message.empty()) {
            EXPECT_EQ(answer.error().message, c.message);
        }
        EXPECT_FALSE(answer.error().message.empty());
    }
}

TEST_F(DocsCommit, a_write_to_the_document_on_screen_tells_the_presentation_view) {
    // Stands in for the page of a window and records the events sent to it. The window stays
    // hidden, since only its events matter.
    auto page = std::make_shared<platform::RecordingDriver>();
    platform::WindowOptions options;
    options.label = "listener";
    options.url = "hubwindow://localhost/index.html";
    options.visible = false;
    ASSERT_TRUE(hub.shell.create_window(options).ok());
    ASSERT_TRUE(hub.shell.attach_driver("listener", page).ok());
    // The page must have loaded before the first commit, or an event could be sent before anyone
    // listens.
    ASSERT_TRUE(page->wait_for_loads(1));
    struct Case {
        std::string on_screen;
        bool dry_run;
        bool told;
    };
    // The view is told only if something was written and the written document is the one on
    // screen. The second row lacks the first condition, the third row the second.
    const Case cases[] = {{kDoc, false, true}, {kDoc, true, false}, {kOtherDoc, false, false}};
    // The page keeps its events over the whole test, so each row is compared with a running total:
    // 1 after the first row and still 1 after the other two.
    std::size_t heard = 0;
    for (const Case& c : cases) {
        // The lock is held for this statement only. The commit has to run without it, since it
        // looks at the same state.
        pptx_preview::presentations::STATE.lock()->active.emplace(c.on_screen, fs::path(), nullptr, true);
        auto answer = commit({Json{{"op", "insert_text"}, {"index", 1}, {"text", "S"}}}, c.dry_run);
        // Reset before any check can end the test, because this state is global and would
        // otherwise reach the tests that follow.
        pptx_preview::presentations::STATE.lock()->active.reset();
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // Waits until pending work in the shell is done. Without it, an event that should not have
        // been sent could arrive after the count.
        ASSERT_TRUE(hub.shell.settle());
        const auto events = page->events_named("pptx-file-changed");
        heard += c.told ? 1 : 0;
        ASSERT_EQ(events.size(), heard) << c.on_screen << " dry run " << c.dry_run;
        if (c.told) { EXPECT_EQ(events.back(), (Json{{"preview_ref", "gdocs:" + kDoc}})); }
    }
}

TEST_F(DocsCommit, commits_run_one_at_a_time_each_against_the_document_the_other_left) {
    // Without the write lock both would read one revision; the quicker one
    // would write first and the slower one's guarded write be refused.
    using Answer = gdocs_head::Outcome<Json>;
    // Carries the answer of the spawned commit back to the test, which waits on the receiver after
    // its own commit is done.
    auto [sender, receiver] = runtime::make_oneshot<Answer>();
    // Everything the coroutine needs is passed by value as a parameter, because parameters live in
    // its frame. Captures would stay in the lambda object, which the frame does not keep alive.
    auto slow_commit = [](gdocs_head::App context, std::vector<Json> edits,
                          runtime::OneshotSender<Answer> reply) -> runtime::Task<void> {
        auto answer = co_await gdocs_head::commit(std::move(context), kDoc, std::move(edits), false);
        static_cast<void>(reply.send(std::move(answer)));
    };
    // Read before either commit starts. If the other one writes first, its "Two " moves the text
    // by four, but the index still lies inside the document, so the insertion stays valid in
    // either order.
    const std::int64_t index = at("The end");
    hub.runtime.spawn(
        slow_commit(app(),
                    {Json{{"op", "insert_chart"}, {"index", index}, {"chart_data", stand_in_chart("Slow")}},
                     Json{{"op", "insert_text"}, {"index", 1}, {"text", "One "}}},
                    std::move(sender)));
    // Runs while the spawned commit is still under way. Either may take the lock first, so the
    // checks below do not depend on which one did.
    auto second = commit({Json{{"op", "insert_text"}, {"index", 1}, {"text", "Two "}}});
    auto first = hub.runtime.block_on(receiver.receive());
    ASSERT_TRUE(first.ok()) << first.error();
    const Answer& one = *first;
    ASSERT_TRUE(one.ok()) << one.error().message;
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ((*one)["written"], true);
    EXPECT_EQ((*second)["written"], true);
    const std::vector<Json> batches = google.docs_batches();
    ASSERT_EQ(batches.size(), 2u);
    // The second batch is guarded by the revision that the first one left, which shows that its
    // read came after the first write.
    EXPECT_NE(batches[0]["writeControl"], batches[1]["writeControl"]);
    EXPECT_NE(text().find("One "), std::string::npos) << text();
    EXPECT_NE(text().find("Two "), std::string::npos) << text();
}

}  // namespace
