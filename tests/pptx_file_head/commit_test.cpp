/*
 * Runs commits through the chart channel against small decks in a temporary folder, then checks
 * the reply, the bytes on disk and the renderer windows left open. A test writes a deck, may open
 * a chart session and edit it, fills a CommitRequest with chart refs and slide edits, and reads
 * the deck back afterwards. The later tests hold a render at the gate or inject a failure, to show
 * that a commit that fails keeps the deck's bytes and closes the sessions it opened, while a
 * session an agent opened earlier stays. Injected failures outlive the call that sets them, so
 * they are cleared after the commit and again when the fixture goes away.
 */
#include "head_fixture.h"

#include "pptx_file/chart_pictures.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "runner_fixtures.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <future>
#include <thread>

namespace head_test {
namespace {

using pptx_file::FileChartRef;
using testing::HasSubstr;

namespace head = pptx_file_head;

// Answers the whole timespec, not just the seconds: a rewrite within the same second shows only in
// the nanoseconds. EXPECT_EQ does not stop the test, so after a failed stat the zeroed time is
// returned and the failure is still on record.
struct timespec mtime_of(const fs::path& path) {
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// An edit that inserts the sample chart on a slide (counted from 1).
Json insert_on(std::size_t slide, Json chart = sample_chart()) {
    // Json::array makes the one-op list an array for certain; plain braces around a single value
    // can be taken for that value itself.
    return Json{{"slide", slide}, {"ops", Json::array({Json{{"op", "insert_chart"}, {"chart_data", std::move(chart)}}})}};
}

// The payload word of a picture in a written deck, or the lookup's message.
std::string payload_in(const pptx_file::Package& deck, std::uint32_t slide_id, std::uint32_t shape_id) {
    // Both outcomes come back as text, so a failed comparison with "tags+png" prints why the
    // picture was not found.
    auto info = deck.find_chart(slide_id, shape_id);
    return info.ok() ? std::string(pptx_file::payload_status(*info)) : info.error();
}

// Adds request building, session editing and ref lookup to the head fixture. Chart refs are worked
// out from the ids the sample decks use, so a test can name a chart before anything has opened it.
class CommitTest : public HeadFixture {
protected:
    // A test that stops at an ASSERT before its own reset would otherwise leave the failure set
    // for the tests that run after it in the same process.
    ~CommitTest() override { pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none); }

    // Slide 1 has no picture, slide 2 a chart with its data and slide 3 a picture without any. A
    // chart found on slide 1 after a commit can therefore only have come from that commit.
    fs::path charted_deck(const std::string& name = "deck.pptx") {
        return write_deck(name, test_deck(3, {{2, PictureKind::chart_png}, {3, PictureKind::plain_png}}));
    }

    std::string id_of(const fs::path& deck) { return pptx_preview::preview_id(deck); }

    // The slide is counted from 1 and slide ids run on from kFirstSlideId, so slide 2 becomes
    // kFirstSlideId + 1. The ref holds ids but no path, and building it does not tell the head
    // where the deck lies.
    std::string chart_ref(const fs::path& deck, std::size_t slide) {
        return FileChartRef{id_of(deck), kFirstSlideId + static_cast<std::uint32_t>(slide) - 1, kPictureId}.to_ref();
    }

    // run() already fails the test on an error of the runtime itself, so the Outcome answered here
    // speaks for the commit alone: its reply or its Failure.
    chart_channel::Outcome<Json> commit(head::CommitRequest request) {
        return run(head::commit(channel(), std::move(request)));
    }

    // Sets the path and leaves the other fields at their defaults; with nothing added, the request
    // is the commit with nothing to do.
    head::CommitRequest on(const fs::path& deck) {
        head::CommitRequest request;
        request.file_path = deck.string();
        return request;
    }

    // Opens the chart's session and changes its title there, as an agent's
    // chart op would.
    void edit_title(const fs::path& deck, const std::string& ref_text, const std::string& title) {
        // A ref names its deck by id only, so the deck has to be resolved by path once before
        // session_label can find the file. The ASSERTs in this helper return from the helper, not
        // from the test that calls it.
        ASSERT_TRUE(run(head::resolve(deck.string(), std::nullopt)).ok()) << "an agent lists the deck first";
        auto ref = FileChartRef::parse(ref_text);
        ASSERT_TRUE(ref.ok());
        auto label = run(head::session_label(channel(), *ref));
        ASSERT_TRUE(label.ok()) << label.error().message;
        auto done = run(chart_channel::run_chart_op(channel(), *label, "edit", Json{{"title", title}}));
        ASSERT_TRUE(done.ok() && done->ok);
        // Records the edit on the head's session. Its edited flag is what the tests read after a
        // save, which clears it, and after a failed commit, which keeps it.
        head::mark_edited(*ref);
    }

    // The chart ref of the one picture a commit inserted on a slide.
    static std::string inserted_ref(const Json& reply) {
        // The reply is const, so the charts key must be there: operator[] on a const Json cannot
        // add it. A report without the inserted key counts as not inserted, and the first inserted
        // one wins; an empty string means there was none.
        for (const Json& report : reply["charts"]) {
            if (report.value("inserted", false)) return report["chart_ref"];
        }
        return "";
    }
};

// The empty request is the baseline: it succeeds, and the deck must not even be rewritten with
// equal bytes.
TEST_F(CommitTest, a_commit_with_nothing_to_do_reads_the_deck_and_writes_nothing) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    const auto time = mtime_of(deck);
    auto reply = commit(on(deck));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // Comparing the whole object also pins down what is absent: a commit without edits has no
    // note, no slide_edits and no slides_after.
    EXPECT_EQ(*reply, (Json{{"charts", Json::array()},
                            {"dry_run", false},
                            {"file_path", deck.string()},
                            {"preview_ref", "pptx-file:" + id_of(deck)},
                            {"slides_changed", Json::array()},
                            {"written", false}}));
    EXPECT_EQ(hubtest::read_file(deck), before);
    // Equal bytes alone would not reveal a rewrite with the same content; the unchanged
    // modification time does.
    EXPECT_TRUE(same_time(mtime_of(deck), time));
}

// The insert goes as far as a rendered PNG in a file of its own, and stops short of the deck.
// Slide 1 is still listed as changed, since that list tells what the edits touch and not what was
// written.
TEST_F(CommitTest, a_dry_run_renders_an_inserted_chart_to_a_png_and_leaves_the_deck_alone) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    const auto time = mtime_of(deck);
    head::CommitRequest request = on(deck);
    request.slide_edits = {insert_on(1)};
    request.dry_run = true;
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["written"], false);
    EXPECT_EQ((*reply)["slides_changed"], Json::array({1}));
    ASSERT_EQ((*reply)["charts"].size(), 1u) << reply->dump();
    const Json& report = (*reply)["charts"][0];
    EXPECT_EQ(report["status"], "rendered");
    EXPECT_EQ(report["inserted"], true);
    EXPECT_EQ(report["slide"], 1);
    // Verification reads the written deck back, and a dry run has none to read.
    EXPECT_FALSE(report.contains("verified"));
    const std::string png = report.value("preview_png", "");
    // ASSERT, because the path is handed to another program and then deleted; a missing key gives
    // an empty string and stops the test here.
    ASSERT_THAT(png, HasSubstr("plotwright-dry-run-"));
    // pngcheck is an external program that must be installed where the tests run; it exits with 0
    // when the PNG is well formed.
    const auto checked = runner_test::run_program({"pngcheck", png});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    // The commit leaves the preview for its caller, so the test has to delete it.
    fs::remove(png);
    EXPECT_EQ(hubtest::read_file(deck), before);
    EXPECT_TRUE(same_time(mtime_of(deck), time));
    EXPECT_TRUE(renderer_windows().empty()) << "the commit closes the sessions it processed";
    // slides_after describes the edited slides, here only slide 1, while slide_count counts the
    // whole deck of three.
    EXPECT_EQ((*reply)["slides_after"].size(), 1u);
    EXPECT_EQ((*reply)["slide_count"], 3);
}

// The full path of an agent's edit: the title changes in the open session, the commit renders that
// state into the deck, reads it back and closes the session, although the commit did not open it.
TEST_F(CommitTest, an_edited_chart_is_written_verified_and_its_session_closed) {
    const fs::path deck = charted_deck();
    const std::string ref = chart_ref(deck, 2);
    edit_title(deck, ref, "Revenue by quarter");
    head::CommitRequest request = on(deck);
    request.chart_refs = {ref};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["written"], true);
    EXPECT_EQ((*reply)["slides_changed"], Json::array({2}));
    ASSERT_EQ((*reply)["charts"].size(), 1u);
    const Json& report = (*reply)["charts"][0];
    EXPECT_EQ(report["status"], "written");
    EXPECT_EQ(report["verified"], true);
    EXPECT_EQ(report["payload"], "tags+png");
    EXPECT_EQ(report["title"], "Revenue by quarter");
    EXPECT_EQ(report["slide"], 2);
    EXPECT_EQ(report["png_px"]["width"].get<int>() > 0, true);
    // The note belongs to a deck with PowerPoint's owner file beside it, and this folder has none.
    EXPECT_FALSE(reply->contains("note"));
    EXPECT_TRUE(renderer_windows().empty());
    // Reads the deck from disk again, so the title is proved by the file and not only by the
    // reply. Slide 2 has the id kFirstSlideId + 1.
    auto written = read_deck_file(deck).find_chart(kFirstSlideId + 1, kPictureId);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->chart_data->value("title", ""), "Revenue by quarter");
}

TEST_F(CommitTest, a_save_keeps_the_session_open_and_clean) {
    const fs::path deck = charted_deck();
    const std::string ref = chart_ref(deck, 2);
    edit_title(deck, ref, "Saved");
    // No file_path is set: the deck is found through the chart ref, which works because edit_title
    // has already made its id known.
    head::CommitRequest request;
    request.chart_refs = {ref};
    request.keep_sessions = true;
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["written"], true);
    // The session must still be there with its window, but no longer edited, since its change is
    // now in the file.
    auto session = head::find_session(*FileChartRef::parse(ref));
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(session->edited);
    EXPECT_TRUE(shell.has_window(session->label));
}

// A bad ref costs only its own entry. The reports keep the order of chart_refs, so entry 0 is the
// foreign chart, entry 1 the good one and entry 2 the malformed text, and the deck is written for
// the good one.
TEST_F(CommitTest, a_chart_of_another_deck_fails_alone) {
    const fs::path deck = charted_deck();
    const fs::path other = charted_deck("other.pptx");
    // Makes the other deck's id known too, so the only thing wrong with its ref is that it names
    // another deck.
    ASSERT_TRUE(run(head::resolve(other.string(), std::nullopt)).ok());
    head::CommitRequest request = on(deck);
    request.chart_refs = {chart_ref(other, 2), chart_ref(deck, 2), "pptx-file:nonsense"};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    const Json& charts = (*reply)["charts"];
    ASSERT_EQ(charts.size(), 3u);
    // A failed entry is compared whole: it holds the ref, the error and the status, and nothing
    // such as a slide or a picture size.
    EXPECT_EQ(charts[0], (Json{{"chart_ref", chart_ref(other, 2)},
                               {"error", fmt::format("{} belongs to a different presentation than {}.",
                                                     chart_ref(other, 2), deck.string())},
                               {"status", "failed"}}));
    EXPECT_EQ(charts[1]["status"], "written");
    EXPECT_EQ(charts[2]["status"], "failed");
    EXPECT_THAT(charts[2].value("error", ""), HasSubstr("is not a presentation chart ref"));
    EXPECT_EQ((*reply)["written"], true);
}

// The chart comes from an open window named by from_chart_ref in place of inline chart_data. The
// title set on the window's chart differs from the sample's, so finding it in the deck proves
// where the data came from.
TEST_F(CommitTest, an_insert_copies_the_chart_of_the_window_it_names) {
    const fs::path deck = charted_deck();
    Json chart = sample_chart();
    chart["title"] = "From a window";
    const std::string window = open_chart_window(chart);
    head::CommitRequest request = on(deck);
    request.slide_edits = {Json{{"slide", 3}, {"ops", Json::array({Json{{"op", "insert_chart"}, {"from_chart_ref", window}}})}}};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // The commit chooses the new picture's shape id, so the test has to take the ref from the
    // reply rather than work it out.
    const std::string ref = inserted_ref(*reply);
    ASSERT_FALSE(ref.empty()) << reply->dump();
    const auto parsed = FileChartRef::parse(ref);
    auto written = read_deck_file(deck).find_chart(parsed->slide_id, parsed->shape_id);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->chart_data->value("title", ""), "From a window");
    EXPECT_TRUE(shell.has_window(window)) << "the source window is not the commit's";
}

// An unknown source window fails the whole commit with a 404, unlike an edit on a missing slide,
// which fails only its own entry. The valid text box comes first in the list, so the unchanged
// bytes show that it was not written on its own.
TEST_F(CommitTest, an_insert_that_names_no_window_aborts_before_any_edit) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    head::CommitRequest request = on(deck);
    request.slide_edits = {Json{{"slide", 1}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "x"}}})}},
                           Json{{"slide", 3}, {"ops", Json::array({Json{{"op", "insert_chart"}, {"from_chart_ref", "chart-gone"}}})}}};
    auto reply = commit(std::move(request));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), (chart_channel::Failure{404, "window not found"}));
    EXPECT_EQ(hubtest::read_file(deck), before);
}

TEST_F(CommitTest, an_insert_whose_renderer_does_not_start_leaves_no_placeholder) {
    const fs::path deck = charted_deck();
    // Must come before the commit, as only renderers opened after this call are silent.
    make_renderers_silent();
    head::CommitRequest request = on(deck);
    // Both edits are on slide 1. The insert cannot be rendered and has to be undone, while the
    // text box is kept, so undoing must take out one shape and not the whole slide's changes.
    request.slide_edits = {insert_on(1),
                           Json{{"slide", 1}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "kept"}}})}}};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    ASSERT_EQ((*reply)["charts"].size(), 1u);
    const Json& report = (*reply)["charts"][0];
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["inserted"], true);
    EXPECT_EQ(report["note"], "the chart was not inserted.");
    EXPECT_THAT(report.value("error", ""), HasSubstr("the chart renderer did not start ("));
    EXPECT_EQ((*reply)["written"], true) << "the other edit still applies";
    auto pictures = read_deck_file(deck).charts();
    ASSERT_TRUE(pictures.ok());
    // slide_index counts from 1, as the slide numbers in the edits do.
    for (const auto& info : *pictures) EXPECT_NE(info.picture.slide_index, 1u) << "a placeholder was left on slide 1";
    EXPECT_TRUE(renderer_windows().empty());
}

// A new frame size needs a new picture, while a new position can reuse the one in the deck.
// Neither request names the chart in chart_refs, so a report can only come from the commit
// noticing the resize.
TEST_F(CommitTest, a_resize_re_renders_the_chart_and_a_move_does_not) {
    const fs::path deck = charted_deck();
    struct Case {
        std::string what;
        Json op;
        bool rerendered;
    };
    const Case cases[] = {
        {"resized", Json{{"op", "move"}, {"shape", "Chart 2"}, {"width", 300}, {"height", 300}}, true},
        {"moved", Json{{"op", "move"}, {"shape", "Chart 2"}, {"x", 10}}, false},
    };
    for (const Case& c : cases) {
        head::CommitRequest request = on(deck);
        request.slide_edits = {Json{{"slide", 2}, {"ops", Json::array({c.op})}}};
        // As dry runs, both cases start from the same untouched deck, and the move does not see
        // the frame the first case made.
        request.dry_run = true;
        auto reply = commit(std::move(request));
        ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.error().message;
        const Json& charts = (*reply)["charts"];
        if (!c.rerendered) {
            EXPECT_TRUE(charts.empty()) << c.what << ": " << charts.dump();
            continue;
        }
        ASSERT_EQ(charts.size(), 1u) << c.what;
        // A resized chart keeps its shape, and so the ref it had before.
        EXPECT_EQ(charts[0]["chart_ref"], chart_ref(deck, 2));
        // The picture was 16:9; square now.
        EXPECT_EQ(charts[0]["png_px"]["width"], charts[0]["png_px"]["height"]) << "not rendered at the new frame";
        fs::remove(charts[0].value("preview_png", ""));
    }
    EXPECT_TRUE(renderer_windows().empty());
}

// Slide 9 does not exist in a deck of three. The failure is reported under slide_edits and the
// commit itself still succeeds, but with no change left there is nothing to write.
TEST_F(CommitTest, edits_that_all_fail_write_nothing) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    head::CommitRequest request = on(deck);
    request.slide_edits = {Json{{"slide", 9}, {"ops", Json::array({Json{{"op", "delete"}, {"shape", "Label"}}})}}};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["written"], false);
    EXPECT_EQ((*reply)["slide_edits"][0]["status"], "failed");
    EXPECT_EQ(hubtest::read_file(deck), before);
}

TEST_F(CommitTest, a_real_write_beside_powerpoints_owner_file_carries_the_note) {
    const fs::path deck = charted_deck();
    hubtest::write_file(dir / "~$deck.pptx", "");
    // The same edit runs first as a dry run and then for real. The owner file is there both times,
    // so the difference in the note comes from the write alone.
    for (const bool dry_run : {true, false}) {
        head::CommitRequest request = on(deck);
        request.slide_edits = {Json{{"slide", 1}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "x"}}})}}};
        request.dry_run = dry_run;
        auto reply = commit(std::move(request));
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(reply->contains("note"), !dry_run) << "dry run " << dry_run;
        if (!dry_run) { EXPECT_EQ((*reply)["note"], head::kPowerPointNote); }
    }
}

// Slide 2 changes twice, through the chart and the text box, and the edits arrive as 3 then 2, yet
// the list reads 2, 3. The chart reports are not merged: a ref given twice gets two reports, each
// of them verified.
TEST_F(CommitTest, each_changed_slide_is_listed_once_in_order) {
    const fs::path deck = charted_deck();
    const std::string ref = chart_ref(deck, 2);
    head::CommitRequest request = on(deck);
    request.chart_refs = {ref, ref};
    request.slide_edits = {Json{{"slide", 3}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "x"}}})}},
                           Json{{"slide", 2}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "y"}}})}}};
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["slides_changed"], Json::array({2, 3}));
    EXPECT_EQ((*reply)["charts"].size(), 2u);
    for (const Json& report : (*reply)["charts"]) EXPECT_EQ(report["verified"], true) << report.dump();
}

// ---- faults

TEST_F(CommitTest, a_deck_rewritten_while_a_render_is_held_is_not_overwritten) {
    const fs::path deck = charted_deck();
    head::CommitRequest request = on(deck);
    request.slide_edits = {insert_on(1)};
    // Closed before the commit starts, so its render cannot slip through.
    gate->close();
    // The commit runs on a thread of its own because it will block at the gate, and this thread
    // must stay free to rewrite the deck and open the gate again.
    auto pending = std::async(std::launch::async, [&] { return runtime.block_on(head::commit(channel(), request)); });
    // Once a render is held, the commit has already read the deck and has not yet written it, so
    // the rewrite below falls exactly between the two.
    ASSERT_TRUE(gate->wait_until_holding(std::chrono::seconds(20))) << "the commit never asked for a render";
    const std::string theirs = runner_test::bytes_of(test_deck(1, {}));
    hubtest::write_file(deck, theirs);
    gate->open();
    auto reply = pending.get();
    // block_on is called directly here, so there are two layers: ok() speaks for the runtime and
    // ->ok() for the commit.
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error(),
              (chart_channel::Failure{409, deck.string() +
                                               " changed on disk while the commit ran; nothing was written. Commit again."}));
    // The other writer's deck must survive whole; a mix of both or the commit's own version would
    // lose that work.
    EXPECT_EQ(hubtest::read_file(deck), theirs);
    EXPECT_TRUE(renderer_windows().empty()) << "the commit's own session outlived it";
}

// By the time of the read-back the deck has been replaced, so a failure there cannot turn the
// commit into a failed one. The status stays "written", and verified carries the message where it
// would otherwise be true.
TEST_F(CommitTest, a_read_back_that_fails_still_reports_the_write) {
    const fs::path deck = charted_deck();
    const std::string ref = chart_ref(deck, 2);
    head::CommitRequest request = on(deck);
    request.chart_refs = {ref};
    head::testing::fail_next_read_back("Could not read the deck: injected");
    auto reply = commit(std::move(request));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["written"], true);
    EXPECT_EQ((*reply)["charts"][0]["status"], "written");
    EXPECT_EQ((*reply)["charts"][0]["verified"], "Could not read the deck: injected");
    // Reads the deck without the injected failure, to show that the chart really is in the file.
    EXPECT_EQ(payload_in(read_deck_file(deck), kFirstSlideId + 1, kPictureId), "tags+png");
}

// The insert and the chart on slide 2 both need a renderer, and the write fails after those are
// done, so this covers the clean-up on the latest way out before the file changes.
TEST_F(CommitTest, a_write_that_fails_leaves_no_renderer_and_the_deck_as_it_was) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    head::CommitRequest request = on(deck);
    request.slide_edits = {insert_on(1)};
    request.chart_refs = {chart_ref(deck, 2)};
    // Bound to this deck's path, so writes of other files go on as usual.
    pptx_file::testing::inject_fault_for(deck, pptx_file::testing::FaultStep::write);
    auto reply = commit(std::move(request));
    // Cleared before the first ASSERT, which could end the test early.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().status, 500);
    EXPECT_THAT(reply.error().message, HasSubstr("could not write"));
    EXPECT_TRUE(renderer_windows().empty());
    EXPECT_EQ(hubtest::read_file(deck), before);
}

// An exception must not leave the commit as an exception: it becomes a Failure with status 500 and
// the exception's own text. Both sessions were opened by the commit, so no renderer window may be
// left.
TEST_F(CommitTest, an_exception_before_the_write_closes_the_commits_sessions_and_keeps_the_deck) {
    const fs::path deck = charted_deck();
    const std::string before = hubtest::read_file(deck);
    head::CommitRequest request = on(deck);
    request.slide_edits = {insert_on(1)};
    request.chart_refs = {chart_ref(deck, 2)};
    head::testing::throw_before_next_write("out of memory serialising the deck");
    auto reply = commit(std::move(request));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), (chart_channel::Failure{500, "out of memory serialising the deck"}));
    EXPECT_TRUE(renderer_windows().empty()) << "a session the commit opened outlived it";
    EXPECT_EQ(hubtest::read_file(deck), before);
}

// The counterpart of the two tests above: this session was open before the commit and holds a
// change found nowhere else, so closing it on failure would lose the agent's work.
TEST_F(CommitTest, an_agents_own_session_survives_a_failed_commit) {
    const fs::path deck = charted_deck();
    const std::string ref = chart_ref(deck, 2);
    edit_title(deck, ref, "Not yet written");
    head::CommitRequest request = on(deck);
    request.chart_refs = {ref};
    pptx_file::testing::inject_fault_for(deck, pptx_file::testing::FaultStep::replace);
    auto reply = commit(std::move(request));
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    // The message is built only when the assertion fails, which is when reply does hold a value to
    // dump.
    ASSERT_FALSE(reply.ok()) << reply->dump();
    auto session = head::find_session(*FileChartRef::parse(ref));
    ASSERT_TRUE(session.has_value()) << "the agent's edits went with the failed commit";
    EXPECT_TRUE(session->edited);
    EXPECT_TRUE(shell.has_window(session->label));
}

// Both charts must end up in the file. Had both commits read the deck before either wrote it, the
// later one would be refused with the 409 of a deck that changed on disk.
TEST_F(CommitTest, two_commits_started_together_run_one_after_the_other) {
    const fs::path deck = charted_deck();
    auto commit_on_slide = [&](std::size_t slide) {
        head::CommitRequest request = on(deck);
        request.slide_edits = {insert_on(slide)};
        return runtime.block_on(head::commit(channel(), request));
    };
    // Slides 1 and 3 are used so that the edits do not meet on one slide. Which commit goes first
    // is left open, and the checks below hold for either order.
    auto first = std::async(std::launch::async, commit_on_slide, 1);
    auto second = std::async(std::launch::async, commit_on_slide, 3);
    auto one = first.get();
    auto two = second.get();
    ASSERT_TRUE(one.ok() && two.ok());
    ASSERT_TRUE(one->ok()) << one->error().message;
    ASSERT_TRUE(two->ok()) << two->error().message << ": the second commit must read the first one's file";
    const pptx_file::Package written = read_deck_file(deck);
    // The first star unwraps the runtime's result and the second the commit's Outcome; taking the
    // address avoids copying the replies into the list.
    for (const auto* reply : {&**one, &**two}) {
        const auto ref = FileChartRef::parse(inserted_ref(*reply));
        ASSERT_TRUE(ref.ok()) << reply->dump();
        EXPECT_EQ(payload_in(written, ref->slide_id, ref->shape_id), "tags+png") << ref->to_ref();
    }
}

}  // namespace
}  // namespace head_test
