// Writing to a Google Slides deck against the fake: dry runs, the one
// guarded batch, what happens when another editor or Google gets in the way,
// and the charts read back.
#include "gslides_head/commit.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "browser_bridge/state.h"
#include "chart_png/chart_png.h"
#include "chart_png/png_builder.h"
#include "core/files.h"
#include "gslides/compile.h"
#include "gslides/errors.h"
#include "gslides/model.h"
#include "gslides/request_dump.h"
#include "gslides_head/sessions.h"
#include "head_world.h"
#include "platform/recording_driver.h"
#include "pptx_file_head/commit.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/eventually.h"

namespace {

using namespace gslides_head_test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Reads are GETs on this path; writes are POSTs to the same path with ":batchUpdate" appended.
const std::string kDeckPath = std::string("/v1/presentations/") + deck_id;
// The picture s2_chart on the second slide. It holds no chart data until make_s2_chart_a_chart is
// called.
const std::string kChartRef = std::string("gslides:") + deck_id + "/s2/s2_chart";

// Every string that looks like an id the compiler made ("pw_" and hex)
// renamed by order of first appearance, so two compilations compare.
void normalise_ids(Json& value, std::map<std::string, std::string>& names) {
    // Walks the value depth first and renames in place: the strings "pw_a", "pw_b", "pw_a" become
    // "id1", "id2", "id1", so two uses of one id stay equal. Only whole string values that start
    // with "pw_" are touched, never member names.
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.starts_with("pw_")) {
            // The new name is built before the insertion, so the first id sees an empty map and
            // becomes "id1". For an id already known try_emplace changes nothing and `at` is its
            // earlier entry.
            auto [at, added] = names.try_emplace(text, "id" + std::to_string(names.size() + 1));
            value = at->second;
        }
        return;
    }
    if (!value.is_structured()) return;
    for (auto& member : value) normalise_ids(member, names);
}

// Takes a copy, so the caller's JSON keeps its ids, and starts a fresh map, so numbering begins at
// "id1" on each call and two results can be compared directly.
Json normalised(Json value) {
    std::map<std::string, std::string> names;
    normalise_ids(value, names);
    return value;
}

// Gives the revision a batch demands the deck still has. A body without one gives the empty
// string, which the fallback test looks for to catch an unguarded write.
std::string revision_guard(const Json& body) {
    const Json* control = core::json_member(&body, "writeControl");
    const Json* revision = core::json_member(control, "requiredRevisionId");
    return revision && revision->is_string() ? revision->get<std::string>() : "";
}

// Runs whole commits against the fake Google, its bucket and the hub's renderer windows. The tests
// judge a commit from outside: by its answer, the batches that arrived, what is left in the
// bucket, and the sessions and windows still open.
class SlidesCommit : public HeadWorld {
   protected:
    void TearDown() override {
        // Every body Google got goes to the typings check.
        hubtest::keep_requests("gslides_head_commit", batch_bodies(), "BatchUpdatePresentationRequest[]");
    }

    // Drives the coroutine to its end and hands back its outcome, so everything the commit sent
    // has arrived by the time a test looks at the fake.
    gslides_head::Outcome<Json> commit(gslides_head::CommitRequest request) {
        return run(gslides_head::commit(app(), std::move(request)));
    }

    // Names the deck by its bare id in presentation_url, which takes an id as well as an address.
    // With no edits it gives a request that still knows its deck, ready for chart_refs.
    static gslides_head::CommitRequest on_deck(std::vector<Json> edits = {}) {
        gslides_head::CommitRequest request;
        request.presentation_url = deck_id;
        request.slide_edits = std::move(edits);
        return request;
    }

    // Bodies come in order of arrival, and refused batches are among them: the fake records a
    // request whatever it answers. A count here is thus the number of attempts, not of successful
    // writes.
    std::vector<Json> batch_bodies() const {
        std::vector<Json> bodies;
        for (const auto& request : google.google_requests()) {
            if (request.method == "POST" && request.target == kDeckPath + ":batchUpdate") {
                bodies.push_back(Json::parse(request.body));
            }
        }
        return bodies;
    }

    // Counts both the calls that ask for the bucket's service and those to the stored objects, so
    // zero means that no upload was even prepared.
    std::size_t bucket_requests() const {
        std::size_t count = 0;
        for (const auto& request : google.service_requests()) {
            if (request.path().starts_with("/api/bucket") || request.path().starts_with("/bucket/")) ++count;
        }
        return count;
    }

    // The fixture's chart picture carries the sample chart.
    void make_s2_chart_a_chart() {
        // Swaps the content behind the picture's address and leaves the deck's JSON alone, so the
        // revision does not move. The title later tests expect, "Umsätze je Quartal – 2025", comes
        // from this sample.
        google.add_content("chart-1.png", hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart)));
    }

    // A settled extension connection with one chart session on the slide.
    void open_extension_chart(const std::string& slide_id, const std::string& session_id) {
        // Fills the bridge's tables by hand in place of a real extension. Connection and session
        // share the owner "bridge-1", which ties the chart session to a live connection.
        browser_bridge::BrowserBridgeState& bridge = hub.state->bridge;
        {
            std::lock_guard lock(bridge.ce_connections.mutex);
            browser_bridge::CeConnectionRecord connection;
            connection.connection_id = "connection-1";
            connection.bridge_id = "bridge-1";
            connection.reconciling = false;
            bridge.ce_connections.value.insert_or_assign("bridge-1", std::move(connection));
        }
        browser_bridge::CeSessionRecord session;
        session.owner_id = "bridge-1";
        session.session_id = session_id;
        session.presentation_id = deck_id;
        session.slide_id = slide_id;
        session.last_seen_ms = bridge.now();
        {
            std::lock_guard lock(bridge.ce_sessions.mutex);
            bridge.ce_sessions.value.put(std::move(session));
        }
        bridge.extension_connected = true;
    }

    // The deck as the fake holds it now.
    gslides::model::Deck deck_now() const { return gslides::model::deck(*google.presentation(deck_id)); }

    hubtest::TempDir files;
};

// ---------------------------------------------------------------- naming the deck

TEST_F(SlidesCommit, refuses_a_request_that_names_no_deck_before_reading_anything) {
    // Without an address the deck is taken from the chart refs, so the last case fails on its ref,
    // whose deck piece is empty. A blank address counts as no address at all.
    struct Case {
        std::optional<std::string> url;
        std::vector<std::string> refs;
        std::string message;  // or a part of it that names the text
    };
    const Case cases[] = {
        {std::nullopt, {}, "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {" \t ", {}, "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {"not a deck", {}, "not a deck"},
        {std::nullopt, {"gslides:/s2/s2_chart"}, "gslides:/s2/s2_chart"},
    };
    for (const Case& c : cases) {
        gslides_head::CommitRequest request;
        request.presentation_url = c.url;
        request.chart_refs = c.refs;
        auto answer = commit(std::move(request));
        ASSERT_FALSE(answer.ok()) << c.url.value_or("(none)");
        EXPECT_EQ(answer.error().status, 400);
        EXPECT_THAT(answer.error().message, HasSubstr(c.message));
    }
    // The check covers every request the fake received, so the 400 has to come from the text
    // alone.
    EXPECT_THAT(google.requests(), IsEmpty());
}

TEST_F(SlidesCommit, with_nothing_to_send_writes_nothing_and_reads_nothing_back) {
    // The deck has three slides, so an edit of slide 9 cannot be compiled. That is reported on the
    // edit's own entry and the commit still succeeds, with written false and no revision_id.
    auto answer = commit(on_deck({Json::parse(R"({"slide": 9, "ops": [{"op": "set_text", "shape": "title",
                                                   "text": "x"}]})")}));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], false);
    EXPECT_EQ((*answer)["slide_edits"][0]["status"], "failed");
    EXPECT_FALSE(answer->contains("revision_id"));
    EXPECT_THAT(batch_bodies(), IsEmpty());
    // A second read would be the read-back that follows a write; with nothing written there is
    // nothing to look at again.
    std::size_t reads = 0;
    for (const auto& request : google.google_requests())
        reads += request.method == "GET" && request.path() == kDeckPath;
    EXPECT_EQ(reads, 1u) << "the deck is read once, at the start";
}

// ---------------------------------------------------------------- dry run

TEST_F(SlidesCommit, a_dry_run_renders_previews_sends_nothing_and_closes_the_sessions) {
    make_s2_chart_a_chart();
    const fs::path photo = files / "photo.png";
    hubtest::write_file(photo, hubtest::plain_png());
    // The three sources of change lie on three slides: an inserted chart on 1, the named chart on
    // 2 and a picture on 3. That is why slides_changed has to be [1, 2, 3].
    const std::vector<Json> edits = {
        Json::parse(R"({"slide": 1, "ops": [{"op": "insert_chart", "name": "Sales", "x": 480, "y": 120,
            "width": 400, "height": 240, "chart_data": {"chartType": "bar", "title": "Sales",
            "categories": ["a", "b"], "seriesData": [[1, 2]]}}]})"),
        Json{{"slide", 3}, {"ops", Json::array({{{"op", "add_picture"}, {"path", photo.string()}}})}},
    };
    gslides_head::CommitRequest request = on_deck(edits);
    request.chart_refs = {kChartRef};
    request.dry_run = true;
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;

    gslides::model::Deck deck = deck_now();
    // One replaced image for the named chart, plus whatever the edits compile to. The edits are
    // compiled here a second time; the generated ids differ between the two runs, but the number
    // of requests does not.
    std::size_t expected_requests = 1;  // the chart written back
    for (const auto& plan : gslides::compile::compile(deck, Json(edits))) {
        // std::get throws if an edit did not compile, so a broken fixture ends the test at once
        // and cannot lower the expected count.
        expected_requests += std::get<gslides::compile::Compiled>(plan).edit.requests.size();
    }
    EXPECT_EQ((*answer)["dry_run"], true);
    EXPECT_EQ((*answer)["written"], false);
    EXPECT_EQ((*answer)["requests"], expected_requests);
    EXPECT_EQ((*answer)["slides_changed"], Json::array({1, 2, 3}));
    EXPECT_FALSE(answer->contains("notes"));
    ASSERT_EQ((*answer)["slide_edits"].size(), 2u);
    for (const Json& entry : (*answer)["slide_edits"]) EXPECT_EQ(entry["status"], "planned") << entry.dump();

    // The session's chart first, then the inserted one.
    const Json& charts = (*answer)["charts"];
    ASSERT_EQ(charts.size(), 2u) << answer->dump();
    EXPECT_EQ(charts[0]["chart_ref"], kChartRef);
    EXPECT_FALSE(charts[0].contains("inserted"));
    EXPECT_EQ(charts[1]["inserted"], true);
    EXPECT_THAT(charts[1].value("chart_ref", ""), HasSubstr(std::string("gslides:") + deck_id + "/s1/pw_"));
    // In the order of the answer: the named chart's sample title, then the title given in the
    // insert_chart op.
    const std::string titles[] = {"Umsätze je Quartal – 2025", "Sales"};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(charts[i]["status"], "rendered");
        const std::string preview = charts[i].value("preview_png", "");
        ASSERT_THAT(preview, HasSubstr("plotwright-dry-run-"));
        // Runs the pngcheck program, which must be on the path: a missing program gives a nonzero
        // status just as a damaged file does. The check comes before the file is removed below,
        // since the dry run leaves its previews on disk.
        EXPECT_EQ(std::system(("pngcheck -q '" + preview + "' >/dev/null 2>&1").c_str()), 0) << preview;
        auto bytes = core::read_file(preview);
        ASSERT_TRUE(bytes.ok());
        auto data = chart_png::extract_chart_data_from_png_bytes(*bytes);
        // Extraction has two layers: it can fail, or succeed and find no chart. Both are ruled out
        // before the double dereference.
        ASSERT_TRUE(data.ok() && data->has_value()) << "the preview carries its chart";
        EXPECT_EQ((**data).value("title", ""), titles[i]);
        fs::remove(preview);
    }

    // Previews are local files, so the bucket stays untouched even though two charts were
    // rendered. The session opened to render the named chart is gone afterwards, and its window
    // with it.
    EXPECT_EQ(bucket_requests(), 0u);
    EXPECT_THAT(batch_bodies(), IsEmpty());
    EXPECT_FALSE(gslides_head::find_session(*gslides::GSlidesRef::parse(kChartRef)).has_value());
    EXPECT_THAT(hub.renderer_windows(), IsEmpty());
}

// The deck is named by the chart's ref alone. `save` decides what becomes of the session: in the
// dry run before this one it was closed, here it stays open, unedited, with one renderer window
// under its label.
TEST_F(SlidesCommit, a_dry_run_for_a_save_renders_the_chart_and_keeps_its_session) {
    make_s2_chart_a_chart();
    gslides_head::CommitRequest request;
    request.chart_refs = {kChartRef};
    request.dry_run = true;
    request.save = true;
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], false);
    EXPECT_EQ((*answer)["requests"], 1);
    ASSERT_EQ((*answer)["charts"].size(), 1u) << answer->dump();
    EXPECT_EQ((*answer)["charts"][0]["status"], "rendered");
    fs::remove((*answer)["charts"][0].value("preview_png", ""));

    const auto ref = *gslides::GSlidesRef::parse(kChartRef);
    const auto session = gslides_head::find_session(ref);
    ASSERT_TRUE(session.has_value()) << "a save keeps the chart's session";
    EXPECT_FALSE(session->edited);
    EXPECT_THAT(hub.renderer_windows(), ::testing::ElementsAre(session->label));
    EXPECT_EQ(bucket_requests(), 0u);
    EXPECT_THAT(batch_bodies(), IsEmpty());
    // The kept session is closed by hand, which also shows that its window belongs to it and goes
    // away with it.
    run(gslides_head::close(app(), ref));
    EXPECT_THAT(hub.renderer_windows(), IsEmpty());
}

// A source that cannot be used ends the whole commit with a status of its own, unlike a failed
// edit, which only marks its entry. The cases are a readable chart, a ref with two pieces, a shape
// that is no image, an unusable pptx-file ref, and a text without a prefix, which is looked up as
// a window.
TEST_F(SlidesCommit, an_insert_takes_the_chart_another_reference_names_or_ends_the_commit) {
    make_s2_chart_a_chart();
    struct Case {
        std::string from;
        int status;           // 0: the commit goes ahead
        std::string message;  // a part of the failure
    };
    const Case cases[] = {
        {kChartRef, 0, ""},
        {"gslides:" + std::string(deck_id) + "/s2", 400, "gslides:"},
        {"gslides:" + std::string(deck_id) + "/s3/s3_title", 404, "has no image s3_title any more"},
        {"pptx-file:nothing", 400, "pptx-file:nothing"},
        {"chart-window-that-is-not-open", 404, "window not found"},
    };
    for (const Case& c : cases) {
        gslides_head::CommitRequest request = on_deck({Json{{"slide", 1},
                                                            {"ops", Json::array({{{"op", "insert_chart"},
                                                                                  {"from_chart_ref", c.from},
                                                                                  {"x", 40},
                                                                                  {"y", 40},
                                                                                  {"width", 400},
                                                                                  {"height", 240}}})}}});
        // A dry run is enough to see which chart was taken, because the preview file carries the
        // data of the chart it was rendered from.
        request.dry_run = true;
        auto answer = commit(std::move(request));
        if (c.status != 0) {
            ASSERT_FALSE(answer.ok()) << c.from;
            EXPECT_EQ(answer.error().status, c.status) << c.from;
            EXPECT_THAT(answer.error().message, HasSubstr(c.message)) << c.from;
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        ASSERT_EQ((*answer)["charts"].size(), 1u) << answer->dump();
        const std::string preview = (*answer)["charts"][0].value("preview_png", "");
        auto bytes = core::read_file(preview);
        ASSERT_TRUE(bytes.ok()) << preview;
        auto data = chart_png::extract_chart_data_from_png_bytes(*bytes);
        ASSERT_TRUE(data.ok() && data->has_value());
        EXPECT_EQ((**data).value("title", ""), "Umsätze je Quartal – 2025") << "the named chart's data";
        fs::remove(preview);
    }
    EXPECT_THAT(batch_bodies(), IsEmpty());
}

// ---------------------------------------------------------------- another editor, Google's refusals

TEST_F(SlidesCommit, a_revision_moved_between_read_and_write_answers_409_and_cleans_the_bucket) {
    const fs::path photo = files / "photo.png";
    hubtest::write_file(photo, hubtest::plain_png());
    // Kept to show later that the deck's content is untouched once the other editor's new revision
    // is set aside.
    const Json before = *google.presentation(deck_id);
    // The bucket is asked for an upload address after the read and before
    // the write: another editor's change lands then.
    google.move_revision_on({"/api/bucket/presigned-url"}, deck_id);
    auto answer = commit(on_deck({
        Json{{"slide", 2}, {"ops", Json::array({{{"op", "add_picture"}, {"path", photo.string()}}})}},
        Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Moved on"}]})"),
    }));
    ASSERT_FALSE(answer.ok());
    // A conflict on the combined batch fails the whole commit, in contrast to a refusal of its
    // content, which leads to the edits being sent one by one.
    EXPECT_EQ(answer.error().status, 409);
    EXPECT_EQ(answer.error().message, gslides::client::kRevisionConflictText);

    // The picture was already uploaded when the conflict came, so there is something to clean up:
    // the deletions have to match the uploads and leave no object behind.
    EXPECT_THAT(google.bucket_uploads(), ::testing::SizeIs(1));
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    EXPECT_THAT(google.bucket_names(), IsEmpty());
    // The one body is the refused batch itself. Sending the edits separately would put them on a
    // deck that the commit has not read.
    ASSERT_EQ(batch_bodies().size(), 1u) << "no edit is sent on its own after a conflict";
    Json after = *google.presentation(deck_id);
    EXPECT_NE(after["revisionId"], before["revisionId"]);
    // The other editor's change moved the revision, so it is set back in this copy before
    // comparing; any other difference would mean that part of the batch got through.
    after["revisionId"] = before["revisionId"];
    EXPECT_EQ(after, before) << "nothing was applied";
}

TEST_F(SlidesCommit, an_exception_before_the_write_closes_its_sessions_and_empties_the_bucket) {
    make_s2_chart_a_chart();
    const fs::path photo = files / "photo.png";
    hubtest::write_file(photo, hubtest::plain_png());
    const Json before = *google.presentation(deck_id);
    // Arms a throw for the next write through a test hook in pptx_file_head, which this commit
    // passes too. It strikes after the uploads and before the batch, the moment at which the most
    // has to be undone.
    pptx_file_head::testing::throw_before_next_write("out of memory converting a picture");
    gslides_head::CommitRequest request =
        on_deck({Json{{"slide", 2}, {"ops", Json::array({{{"op", "add_picture"}, {"path", photo.string()}}})}}});
    request.chart_refs = {kChartRef};
    auto answer = commit(std::move(request));
    ASSERT_FALSE(answer.ok());
    // The exception does not escape the coroutine: it becomes an outcome with status 500 and the
    // exception's own text.
    EXPECT_EQ(answer.error().status, 500);
    EXPECT_EQ(answer.error().message, "out of memory converting a picture");

    EXPECT_THAT(google.bucket_uploads(), ::testing::SizeIs(2)) << "the picture and the chart's render";
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    EXPECT_THAT(google.bucket_names(), IsEmpty());
    EXPECT_FALSE(gslides_head::find_session(*gslides::GSlidesRef::parse(kChartRef)).has_value())
        << "the session this commit opened is closed";
    EXPECT_THAT(batch_bodies(), IsEmpty());
    EXPECT_EQ(*google.presentation(deck_id), before);

    // The write lock was given back: the same commit goes through now.
    gslides_head::CommitRequest again;
    again.chart_refs = {kChartRef};
    auto written = commit(std::move(again));
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ((*written)["written"], true);
}

TEST_F(SlidesCommit, a_refused_batch_falls_back_to_edits_each_guarded_by_a_fresh_read) {
    make_s2_chart_a_chart();
    // Each read sees another editor's change, so a write guarded by an
    // older read's revision would be refused.
    google.move_revision_on({kDeckPath, false, "GET"}, deck_id, 4);
    // Refuses each batch whose body holds this text: first the combined one, then the second edit
    // alone. The first edit and the chart image do not contain it and go through.
    google.refuse_batches_containing("Refused aside");
    gslides_head::CommitRequest request = on_deck({
        Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Kept title"}]})"),
        Json::parse(R"({"slide": 3, "ops": [{"op": "add_text_box", "text": "Refused aside", "x": 10, "y": 10,
                        "width": 200, "height": 40}]})"),
    });
    request.chart_refs = {kChartRef};
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], true);
    const Json& edits = (*answer)["slide_edits"];
    ASSERT_EQ(edits.size(), 2u) << answer->dump();
    EXPECT_EQ(edits[0]["status"], "applied");
    // Entries number the edits from 1, so the second edit in the request reports 2.
    EXPECT_EQ(edits[1]["edit"], 2);
    EXPECT_EQ(edits[1]["status"], "failed");
    EXPECT_THAT(edits[1].value("error", ""), HasSubstr("\"Refused aside\", which is refused"));
    // The combined refusal is kept as a note, since the commit went on after it and the answer as
    // a whole is a success.
    ASSERT_EQ((*answer)["notes"].size(), 1u);
    EXPECT_THAT((*answer)["notes"][0].get<std::string>(),
                ::testing::StartsWith("the combined write was refused (Google Slides answered 400: "));
    ASSERT_EQ((*answer)["charts"].size(), 1u);
    EXPECT_EQ((*answer)["charts"][0]["status"], "written");
    EXPECT_EQ((*answer)["charts"][0]["verified"], true);
    // The answer gives the revision after the last write. The other editor moves the deck four
    // times, as often as there are writes, so the closing read finds a revision that then stays.
    EXPECT_EQ((*answer)["revision_id"], google.revision(deck_id));
    // Slide 3 is missing because its only edit was refused; slide 2 is there for its chart.
    // slides_after holds the same two slides, read from the deck after the writes.
    EXPECT_EQ((*answer)["slides_changed"], Json::array({1, 2}));
    EXPECT_EQ((*answer)["slide_count"], 3);
    ASSERT_EQ((*answer)["slides_after"].size(), 2u) << "the changed slides as the deck now has them";
    EXPECT_THAT((*answer)["slides_after"][0].dump(), HasSubstr("Kept title"));

    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 4u) << "the combined batch, each edit on its own, then the chart images";
    EXPECT_THAT(bodies[1].dump(), HasSubstr("Kept title"));
    EXPECT_THAT(bodies[2].dump(), HasSubstr("Refused aside"));
    EXPECT_EQ(bodies[3]["requests"].size(), 1u);
    EXPECT_EQ(bodies[3]["requests"][0]["replaceImage"]["imageObjectId"], "s2_chart");
    // Four bodies with four different guards mean that no revision was used twice. An empty string
    // in the set would be a write without a guard.
    std::set<std::string> guards;
    for (const Json& body : bodies) guards.insert(revision_guard(body));
    EXPECT_EQ(guards.size(), 4u) << "every write is guarded by the read just before it";
    EXPECT_FALSE(guards.contains(""));
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    const gslides::model::Deck deck = deck_now();
    // Looks at the deck itself, not at the answer: the first edit must have survived the refusal
    // of the second.
    EXPECT_EQ(deck.slides[0].elements[0].paragraphs.at(0).text, "Kept title");
}

TEST_F(SlidesCommit, a_revision_moved_during_the_fallback_stops_it_and_the_rest_is_not_sent) {
    make_s2_chart_a_chart();
    google.refuse_batches_containing("Refused aside");
    // The combined batch is refused for its text; before the first edit sent
    // on its own lands, another editor changes the deck.
    google.move_revision_on({kDeckPath + ":batchUpdate", false, "POST"}, deck_id, 2);
    gslides_head::CommitRequest request = on_deck({
        Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Raced"}]})"),
        Json::parse(R"({"slide": 3, "ops": [{"op": "add_text_box", "text": "Refused aside", "x": 10, "y": 10,
                        "width": 200, "height": 40}]})"),
    });
    request.chart_refs = {kChartRef};
    const Json before = *google.presentation(deck_id);
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The answer is a success that wrote nothing. The conflict came after the combined batch had
    // been refused, so it is reported on each edit and chart and not as a 409 for the commit.
    EXPECT_EQ((*answer)["written"], false);
    const std::string not_sent =
        std::string("this edit was not sent: ") + std::string(gslides::client::kRevisionConflictText);
    const Json& edits = (*answer)["slide_edits"];
    ASSERT_EQ(edits.size(), 2u) << answer->dump();
    // Both entries carry the same error, although only the first edit was tried on its own; the
    // second was given up without being sent.
    for (const Json& entry : edits) {
        EXPECT_EQ(entry["status"], "failed");
        EXPECT_EQ(entry["error"], not_sent);
    }
    ASSERT_EQ((*answer)["charts"].size(), 1u);
    EXPECT_EQ((*answer)["charts"][0]["status"], "failed");
    EXPECT_EQ((*answer)["charts"][0]["error"], "the image write was refused; see notes.");
    const std::string charts_not_sent =
        std::string("the chart images were not sent: ") + std::string(gslides::client::kRevisionConflictText);
    EXPECT_THAT((*answer)["notes"], ::testing::Contains(charts_not_sent));
    // The two bodies are the combined batch and the first edit alone. The second edit and the
    // chart image never left, yet the chart's upload still has to be deleted.
    EXPECT_EQ(batch_bodies().size(), 2u) << "nothing is sent after the conflict";
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    Json after = *google.presentation(deck_id);
    after["revisionId"] = before["revisionId"];
    EXPECT_EQ(after, before) << "nothing was applied";
}

TEST_F(SlidesCommit, commits_run_one_at_a_time_each_against_the_deck_the_other_left) {
    // Without the write lock both would read one revision, and the second
    // write, guarded by it, would be refused.
    using Answer = gslides_head::Outcome<Json>;
    // Shared ownership lets the spawned coroutine finish safely if an assertion ends the test
    // early and its locals are gone. The optional stays empty until the answer is there, which is
    // what the polling below waits for.
    auto first = std::make_shared<std::optional<Answer>>();
    auto guard = std::make_shared<std::mutex>();
    // The lambda captures nothing and takes all it needs by value: parameters are kept in the
    // coroutine's frame, while captures would live in the lambda object, which can be gone before
    // the coroutine ends.
    auto committing = [](gslides_head::App context, gslides_head::CommitRequest request,
                         std::shared_ptr<std::optional<Answer>> into,
                         std::shared_ptr<std::mutex> lock) -> runtime::Task<void> {
        auto answer = co_await gslides_head::commit(std::move(context), std::move(request));
        // Taken only after the co_await, so the mutex is not held while the coroutine is suspended
        // and the polling test can get it.
        std::lock_guard hold(*lock);
        into->emplace(std::move(answer));
    };
    // spawn does not wait, so this commit and the next one overlap. Which of them gets the write
    // lock first is left open, and the checks below hold for either order.
    hub.runtime.spawn(committing(
        app(), on_deck({Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "One"}]})")}),
        first, guard));
    auto second =
        commit(on_deck({Json::parse(R"({"slide": 3, "ops": [{"op": "set_text", "shape": "title", "text": "Two"}]})")}));
    // The second commit has returned by now, but the first may still be running if it came later.
    // ASSERT is needed because first->value() would throw on an empty optional.
    ASSERT_TRUE(hubtest::eventually([&] {
        std::lock_guard hold(*guard);
        return first->has_value();
    }));
    std::lock_guard hold(*guard);
    const Answer& one = first->value();
    ASSERT_TRUE(one.ok()) << one.error().message;
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ((*one)["written"], true) << one->dump();
    EXPECT_EQ((*second)["written"], true) << second->dump();

    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(revision_guard(bodies[0]), revision_guard(bodies[1]));
    // As either commit may have been the earlier one, both final revisions are collected, and the
    // guard of the second batch must be among them. That holds only if the later commit read the
    // deck after the earlier one had finished.
    const std::set<std::string> read_back = {(*one)["revision_id"].get<std::string>(),
                                             (*second)["revision_id"].get<std::string>()};
    EXPECT_TRUE(read_back.contains(revision_guard(bodies[1])))
        << "the later write is guarded by the revision the earlier one left";
    const std::string deck_text = google.presentation(deck_id)->dump();
    // Both titles have to be present, so neither write undid the other. Slides ends a paragraph's
    // text with a newline, which the JSON dump shows as a backslash and an n.
    EXPECT_NE(deck_text.find("\"content\":\"One\\n\""), std::string::npos) << "the first title is in the deck";
    EXPECT_NE(deck_text.find("\"content\":\"Two\\n\""), std::string::npos) << "the second title is in the deck";
}

// With a single edit and no chart, sending the parts separately would repeat the refused batch.
// The commit therefore fails after one attempt, and Google's 400 reaches the caller as a 502.
TEST_F(SlidesCommit, a_combined_write_refused_with_nothing_to_split_fails_the_commit) {
    google.refuse_batches_containing("Only edit");
    auto answer = commit(
        on_deck({Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Only edit"}]})")}));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().status, 502) << "Google's refusal, as the head answers it";
    EXPECT_THAT(answer.error().message, ::testing::StartsWith("Google Slides answered 400: "));
    EXPECT_THAT(answer.error().message, HasSubstr("which is refused"));
    EXPECT_EQ(batch_bodies().size(), 1u);
}

// ---------------------------------------------------------------- a dropped edit

TEST_F(SlidesCommit, an_unreadable_picture_drops_its_edit_and_the_rest_are_compiled_without_it) {
    // JPEG's signature and nothing a decoder can read: it compiles, and
    // fails when it is converted for the upload.
    const fs::path broken = files / "broken.jpg";
    hubtest::write_file(broken, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'x'));
    // The third edit depends on the second by the name "Photo". It compiles at first and fails
    // only once the picture is dropped, which shows that the remaining edits are compiled anew and
    // not just filtered.
    const std::vector<Json> edits = {
        Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "First"}]})"),
        Json{{"slide", 2},
             {"ops", Json::array({{{"op", "add_picture"},
                                   {"path", broken.string()},
                                   {"name", "Photo"},
                                   {"x", 40},
                                   {"y", 40},
                                   {"width", 160},
                                   {"height", 120}}})}},
        // Compiles only while the dropped picture is in the deck.
        Json::parse(R"({"slide": 2, "ops": [{"op": "move", "shape": "Photo", "x": 300, "y": 200}]})"),
        Json::parse(R"({"slide": 3, "ops": [{"op": "set_text", "shape": "title", "text": "Last"}]})"),
    };
    const Json before = *google.presentation(deck_id);
    auto answer = commit(on_deck(edits));
    ASSERT_TRUE(answer.ok()) << answer.error().message;

    // All four edits keep their entry and position although one was dropped before the write, so
    // the caller can match entries to the request by index.
    const Json& entries = (*answer)["slide_edits"];
    ASSERT_EQ(entries.size(), 4u) << answer->dump();
    EXPECT_EQ(entries[0]["status"], "applied");
    EXPECT_EQ(entries[1]["status"], "failed");
    EXPECT_THAT(entries[1].value("error", ""), ::testing::StartsWith("an image for this edit could not be prepared: "));
    EXPECT_EQ(entries[1]["note"], "nothing from this edit was sent.");
    EXPECT_EQ(entries[2]["status"], "failed") << "without the picture there is nothing to move";
    EXPECT_EQ(entries[3]["status"], "applied");

    // What was sent is what the other edits compile to on their own.
    gslides::model::Deck deck = gslides::model::deck(before);
    Json expected = Json::array();
    // Leaves out edits[1], the one with the picture. The move then does not compile, and get_if
    // skips it, where the std::get of the dry-run test would throw.
    for (const auto& plan : gslides::compile::compile(deck, Json::array({edits[0], edits[2], edits[3]}))) {
        if (const auto* compiled = std::get_if<gslides::compile::Compiled>(&plan)) {
            for (const Json& request : compiled->edit.requests) expected.push_back(request);
        }
    }
    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The two sides come from separate compilations, whose generated ids differ; after renaming,
    // only their order and reuse count.
    EXPECT_EQ(normalised(bodies[0]["requests"]), normalised(expected));
    // The guard is the revision from before the commit: compiling again after the drop does not
    // need a second read of the deck.
    EXPECT_EQ(revision_guard(bodies[0]), before["revisionId"]);
}

// ---------------------------------------------------------------- charts written back

TEST_F(SlidesCommit, a_written_chart_reads_back_verified_and_its_session_is_settled) {
    make_s2_chart_a_chart();
    // The two rounds run on the same deck. Without `save` the session opened for the write is
    // closed; with it the session stays and has to count as unedited, because its state is what
    // the deck now holds.
    struct Case {
        bool save;
        bool session_kept;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        gslides_head::CommitRequest request;
        request.chart_refs = {kChartRef};
        request.save = c.save;
        auto answer = commit(std::move(request));
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ((*answer)["written"], true);
        ASSERT_EQ((*answer)["charts"].size(), 1u) << answer->dump();
        const Json& chart = (*answer)["charts"][0];
        EXPECT_EQ(chart["chart_ref"], kChartRef);
        EXPECT_EQ(chart["status"], "written");
        // "png" says that the chart data was found in the picture the deck has after the write;
        // `verified` is the result of that read-back.
        EXPECT_EQ(chart["payload"], "png");
        EXPECT_EQ(chart["verified"], true);
        EXPECT_FALSE(chart.contains("slide"));
        // The defaults turn a missing size into 0, so an absent png_px fails this check in place
        // of throwing.
        EXPECT_GT(chart.value("png_px", Json::object()).value("width", 0), 0);
        EXPECT_EQ((*answer)["slides_changed"], Json::array({2}));
        EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());

        const auto ref = *gslides::GSlidesRef::parse(kChartRef);
        const auto session = gslides_head::find_session(ref);
        EXPECT_EQ(session.has_value(), c.session_kept) << "save " << c.save;
        if (session) {
            EXPECT_FALSE(session->edited);
        }
        // Closes the session that the save left open, so no window outlives the loop.
        if (session) run(gslides_head::close(app(), ref));
    }
    for (const Json& body : batch_bodies()) {
        // Writing a chart back is a single replaceImage on the existing object, so the picture
        // keeps its id and the ref remains valid for the next round.
        ASSERT_EQ(body["requests"].size(), 1u);
        EXPECT_EQ(body["requests"][0]["replaceImage"]["imageObjectId"], "s2_chart");
    }
}

TEST_F(SlidesCommit, each_unusable_chart_reference_fails_alone) {
    const std::string deck = deck_id;
    const std::string other = "1otherDeckAaBbCcDdEeFfGgHh/s2/s2_chart";
    // Maps each ref to its exact error. kChartRef belongs here because this test does not call
    // make_s2_chart_a_chart, so the picture exists but holds no chart data.
    const std::map<std::string, std::string> errors = {
        {"gslides:" + other, "gslides:" + other + " belongs to a different presentation."},
        {"gslides:" + deck + "/s2/s2_nothing",
         "gslides:" + deck + "/s2/s2_nothing: the presentation has no such image."},
        {kChartRef, kChartRef + " (\"Revenue chart\"): its image carries no Plotwright chart data. Rebuild it with "
                                "update_presentation: insert_chart with replace set to this shape."},
    };
    gslides_head::CommitRequest request = on_deck();
    // The deck comes from presentation_url, so the ref to another deck cannot redirect the commit;
    // it is refused by itself.
    for (const auto& [ref, error] : errors) request.chart_refs.push_back(ref);
    request.chart_refs.push_back("not a reference");
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], false);
    const Json& charts = (*answer)["charts"];
    ASSERT_EQ(charts.size(), 4u) << answer->dump();
    for (const Json& chart : charts) {
        EXPECT_EQ(chart["status"], "failed");
        // Looks the error up by ref, so the order of the answer's charts does not matter. The text
        // that is no ref is given back as it came in.
        const auto known = errors.find(chart.value("chart_ref", ""));
        if (known != errors.end()) {
            EXPECT_EQ(chart["error"], known->second);
        } else {
            EXPECT_EQ(chart["chart_ref"], "not a reference");
            EXPECT_THAT(chart.value("error", ""), HasSubstr("not a reference"));
        }
    }
    EXPECT_THAT(batch_bodies(), IsEmpty());
    EXPECT_EQ(bucket_requests(), 0u);
    EXPECT_THAT(hub.renderer_windows(), IsEmpty());
}

TEST_F(SlidesCommit, a_chart_whose_upload_fails_is_reported_and_the_edits_still_go) {
    make_s2_chart_a_chart();
    // Fails the first request for an upload address with a 503. The chart is lost to it, but the
    // text edit needs no upload and goes ahead.
    google.fail({"/api/bucket/presigned-url"}, 1, 503, R"({"error": "the bucket is resting"})");
    gslides_head::CommitRequest request =
        on_deck({Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Sent"}]})")});
    request.chart_refs = {kChartRef};
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["written"], true);
    ASSERT_EQ((*answer)["charts"].size(), 1u);
    EXPECT_EQ((*answer)["charts"][0]["status"], "failed");
    EXPECT_THAT((*answer)["charts"][0].value("error", ""), HasSubstr("the bucket refused an upload URL"));
    EXPECT_EQ((*answer)["slide_edits"][0]["status"], "applied");
    // Slide 2 is not listed, because its chart was never written: the list follows what was sent,
    // not what was asked for.
    EXPECT_EQ((*answer)["slides_changed"], Json::array({1}));
    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_THAT(bodies[0].dump(), ::testing::Not(HasSubstr("replaceImage")));
}

TEST_F(SlidesCommit, a_chart_an_edit_resizes_is_rendered_again_at_its_new_size_without_being_named) {
    make_s2_chart_a_chart();
    // The request has no chart_refs. The resize alone brings the chart into the commit, since the
    // old picture would be stretched in the new frame.
    auto answer = commit(on_deck({Json::parse(
        R"({"slide": 2, "ops": [{"op": "move", "shape": "s2_chart", "x": 20, "y": 20, "width": 600, "height": 200}]})")}));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    ASSERT_EQ((*answer)["charts"].size(), 1u) << answer->dump();
    const Json& chart = (*answer)["charts"][0];
    EXPECT_EQ(chart["chart_ref"], kChartRef);
    EXPECT_EQ(chart["status"], "written");
    EXPECT_EQ(chart["verified"], true);
    const Json size = chart.value("png_px", Json::object());
    ASSERT_GT(size.value("height", 0), 0);
    // 600 / 200 = 3, with some room for rounding to whole pixels. The defaults are doubles, so
    // both values are read as doubles and the division keeps its fraction.
    EXPECT_NEAR(size.value("width", 0.0) / size.value("height", 1.0), 3.0, 0.05) << "drawn for the 600 x 200 frame";

    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const Json& requests = bodies[0]["requests"];
    ASSERT_EQ(requests.size(), 2u) << requests.dump();
    // The frame is changed first and the image replaced after it, both in the same guarded batch,
    // so the deck never shows the one without the other.
    EXPECT_TRUE(requests[0].contains("updatePageElementTransform"));
    EXPECT_EQ(requests[1]["replaceImage"]["imageObjectId"], "s2_chart");
    EXPECT_FALSE(gslides_head::find_session(*gslides::GSlidesRef::parse(kChartRef)).has_value());
}

TEST_F(SlidesCommit, a_chart_on_a_slide_open_in_the_extension_is_not_written_but_the_slide_edits_are) {
    make_s2_chart_a_chart();
    // The session is on slide s2 and names no picture, so every chart on that slide counts as
    // being edited in the browser.
    open_extension_chart("s2", "ext-7");
    gslides_head::CommitRequest request = on_deck(
        {Json::parse(R"({"slide": 2, "ops": [{"op": "set_text", "shape": "title", "text": "Still edited"}]})")});
    request.chart_refs = {kChartRef};
    auto answer = commit(std::move(request));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    ASSERT_EQ((*answer)["charts"].size(), 1u);
    EXPECT_EQ((*answer)["charts"][0]["status"], "failed");
    EXPECT_EQ((*answer)["charts"][0]["error"],
              "this slide has a chart open in the Chrome extension (ce:ext-7); save or close it there first, or edit "
              "it through ce:ext-7.");
    // Only the chart is held back. The title edit is on the same slide and still goes out, as text
    // does not collide with the chart open in the extension.
    EXPECT_EQ((*answer)["slide_edits"][0]["status"], "applied");
    const std::vector<Json> bodies = batch_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_THAT(bodies[0].dump(), ::testing::Not(HasSubstr("replaceImage")));
    // No upload and no window: the chart is turned away before it is opened or rendered.
    EXPECT_EQ(bucket_requests(), 0u);
    EXPECT_THAT(hub.renderer_windows(), IsEmpty());
}

TEST_F(SlidesCommit, an_inserted_chart_is_written_and_reads_back_as_a_chart) {
    auto answer = commit(on_deck({Json::parse(R"({"slide": 3, "ops": [{"op": "insert_chart", "name": "Sales",
        "x": 480, "y": 120, "width": 400, "height": 240, "chart_data": {"chartType": "bar", "title": "Sales",
        "categories": ["a", "b"], "seriesData": [[1, 2]]}}]})")}));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    ASSERT_EQ((*answer)["charts"].size(), 1u) << answer->dump();
    const Json& chart = (*answer)["charts"][0];
    // `inserted` tells this chart from one that was named in the request. It is read back and
    // verified in the same way, under the id made for it when the edit was compiled.
    EXPECT_EQ(chart["inserted"], true);
    EXPECT_EQ(chart["status"], "written");
    EXPECT_EQ(chart["payload"], "png");
    EXPECT_EQ(chart["verified"], true);
    EXPECT_EQ(chart["title"], "Sales");
    EXPECT_EQ((*answer)["slides_changed"], Json::array({3}));
    EXPECT_EQ((*answer)["slide_count"], 3);
    EXPECT_EQ(google.bucket_deletions(), google.bucket_uploads());
    // Google has taken its own copy of the picture by the time the batch is answered, so the
    // uploaded file can go, and no session or window remains for the new chart.
    EXPECT_THAT(google.bucket_names(), IsEmpty());
    EXPECT_THAT(hub.renderer_windows(), IsEmpty());
}

// ---------------------------------------------------------------- the presentation view

TEST_F(SlidesCommit, a_write_to_the_deck_on_screen_tells_the_presentation_view) {
    // Stands in for a page and records the events sent to it. The window must exist before the
    // driver is attached, and the load is awaited so that no event is sent too early to be heard.
    auto page = std::make_shared<platform::RecordingDriver>();
    platform::WindowOptions options;
    options.label = "listener";
    options.url = "hubwindow://localhost/index.html";
    options.visible = false;
    ASSERT_TRUE(hub.shell.create_window(options).ok());
    ASSERT_TRUE(hub.shell.attach_driver("listener", page).ok());
    ASSERT_TRUE(page->wait_for_loads(1));
    struct Case {
        std::string on_screen;  // the Google file the view shows
        bool dry_run;
        bool told;
    };
    // Only a real write to the deck on screen is announced: the second case writes nothing, and in
    // the third the view shows another deck.
    const Case cases[] = {{deck_id, false, true}, {deck_id, true, false}, {"1someOtherDeckAaBbCcDdEeFf", false, false}};
    std::size_t heard = 0;
    for (const Case& c : cases) {
        // The presentation state is global to the process. It is reset straight after the commit,
        // before the first assertion, so a failure does not leave a deck "on screen" for later
        // tests.
        pptx_preview::presentations::STATE.lock()->active.emplace(c.on_screen, fs::path(), nullptr, true);
        gslides_head::CommitRequest request =
            on_deck({Json::parse(R"({"slide": 1, "ops": [{"op": "set_text", "shape": "title", "text": "Shown"}]})")});
        request.dry_run = c.dry_run;
        auto answer = commit(std::move(request));
        pptx_preview::presentations::STATE.lock()->active.reset();
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // Lets pending window events arrive before they are counted; otherwise a missing event and
        // a late one would look alike.
        ASSERT_TRUE(hub.shell.settle());
        const auto events = page->events_named("pptx-file-changed");
        // The driver keeps its events from one case to the next, so the expected number is a
        // running total: 1, 1, 1 for the three cases.
        heard += c.told ? 1 : 0;
        ASSERT_EQ(events.size(), heard) << c.on_screen << " dry run " << c.dry_run;
        if (c.told) {
            EXPECT_EQ(events.back(), (Json{{"preview_ref", std::string("gslides:") + deck_id}}));
        }
    }
}

}  // namespace
