/*
 * Checks how the file head finds a deck, reads the charts in it and keeps one session per chart,
 * without committing anything. A deck is first resolved by path, which makes its id known; after
 * that a ref of file id, slide id and shape id is enough to read the chart or to open a renderer
 * session for it. The head keeps the known decks, the sessions and the preview lookups between
 * calls, so the order of calls within a test matters.
 */
#include "head_fixture.h"

#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "pptx_file_head/preview_hooks.h"
#include "runner_fixtures.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <future>

namespace head_test {
namespace {

using pptx_file::FileChartRef;
using testing::HasSubstr;
using testing::StartsWith;

namespace head = pptx_file_head;

constexpr std::string_view kUnknownId =
    "No presentation with id 0123456789 is known to Hub. Call list_charts with file_path to read the deck first.";

class HeadTest : public HeadFixture {
protected:
    // The lookups are stored in the head and capture locals of the test by reference, so they must
    // be gone before another test can call them.
    ~HeadTest() override { head::set_preview_lookups({}); }

    // A deck with a chart picture on slide 2 and a plain picture on slide 3.
    fs::path charted_deck(const std::string& name = "deck.pptx") {
        return write_deck(name, test_deck(3, {{2, PictureKind::chart_png}, {3, PictureKind::plain_png}}));
    }

    // Resolving is needed for more than the id: it tells the head which path belongs to it, and
    // later calls with the ref depend on that. The slide number counts from 1, so 2 gives
    // kFirstSlideId + 1.
    FileChartRef ref_on(const fs::path& deck, std::uint32_t slide_number) {
        auto resolved = run(head::resolve(deck.string(), std::nullopt));
        EXPECT_TRUE(resolved.ok()) << resolved.error().message;
        return FileChartRef{resolved.ok() ? resolved->file_id : "", kFirstSlideId + slide_number - 1, kPictureId};
    }
};

TEST_F(HeadTest, a_deck_is_named_by_its_path_or_by_any_form_of_its_preview_reference) {
    const fs::path deck = charted_deck();
    const std::string id = pptx_preview::preview_id(deck);
    ASSERT_EQ(id.size(), 10u);
    struct Case {
        std::optional<std::string> file_path;
        std::optional<std::string> preview_ref;
        std::string what;
    };
    // The order matters: the first case resolves the path and so makes the id known to the cases
    // that give only an id. The second pairs the path with the id of another deck, and would fail
    // if the reference were looked up first.
    const Case cases[] = {
        {deck.string(), std::nullopt, "the path"},
        {deck.string(), std::string("pptx-file:ffffffffff"), "the path wins over a reference"},
        {std::string("  \t"), id, "a blank path counts as none"},
        {std::nullopt, id, "the bare id"},
        {std::nullopt, "pptx-file:" + id, "the reference"},
        {std::nullopt, "pptx-file:" + id + "/256/3", "a chart reference"},
        {std::nullopt, "  " + id + "  ", "blanks around the id"},
    };
    for (const Case& c : cases) {
        auto resolved = run(head::resolve(c.file_path, c.preview_ref));
        ASSERT_TRUE(resolved.ok()) << c.what << ": " << resolved.error().message;
        EXPECT_EQ(resolved->file_id, id) << c.what;
        EXPECT_EQ(resolved->path, deck.string()) << c.what;
    }
}

TEST_F(HeadTest, a_request_that_names_no_known_deck_is_refused) {
    // A folder with a .pptx name passes the check of the extension, so it reaches the later check
    // that the path is a file.
    const fs::path folder = dir / "folder.pptx";
    fs::create_directory(folder);
    hubtest::write_file(dir / "notes.txt", "x");
    struct Case {
        std::optional<std::string> file_path;
        std::optional<std::string> preview_ref;
        int status;
        std::string message;
    };
    // Status 400 is for a request that names no deck or a path that cannot be used, and 404 for an
    // id that is well formed but unknown. Blank strings count as absent, just as in the resolving
    // test.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 400, std::string(head::kNoDeckText)},
        {std::string(" "), std::string(""), 400, std::string(head::kNoDeckText)},
        {std::string("deck.pptx"), std::nullopt, 400, "file_path must be absolute; got deck.pptx."},
        {(dir / "notes.txt").string(), std::nullopt, 400, (dir / "notes.txt").string() + " is not a .pptx file."},
        {(dir / "gone.pptx").string(), std::nullopt, 400, "No file exists at " + (dir / "gone.pptx").string() + "."},
        {folder.string(), std::nullopt, 400, folder.string() + " is not a file."},
        {std::nullopt, std::string("0123456789"), 404, std::string(kUnknownId)},
        // Nine characters or fewer are never taken for a prefix.
        {std::nullopt, std::string("pptx-file"), 404,
         "No presentation with id pptx-file is known to Hub. Call list_charts with file_path to read the deck first."},
    };
    for (const Case& c : cases) {
        auto resolved = run(head::resolve(c.file_path, c.preview_ref));
        ASSERT_FALSE(resolved.ok()) << c.message;
        EXPECT_EQ(resolved.error(), (chart_channel::Failure{c.status, c.message}));
    }
}

// charted_deck() only writes the file, so the head has to ask the lookup for this id.
TEST_F(HeadTest, the_recent_list_names_decks_the_head_has_not_seen_and_they_stay_known) {
    const fs::path deck = charted_deck();
    const std::string id = pptx_preview::preview_id(deck);
    int asked = 0;
    head::set_preview_lookups({.recent_presentation_by_id =
                                   [&](std::string_view reference) -> std::optional<std::string> {
                                       ++asked;
                                       // Compared with the bare id, without the pptx-file: prefix.
                                       if (reference == id) return deck.string();
                                       return std::nullopt;
                                   },
                               .active_presentation = nullptr});
    auto first = run(head::path_for_id(id));
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(*first, deck.string());
    // With the lookup removed, the second answer can only come from what the head remembered; the
    // count of 1 confirms that it asked once.
    head::set_preview_lookups({});
    auto again = run(head::path_for_id(id));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(asked, 1);
}

TEST_F(HeadTest, a_deck_that_cannot_be_read_is_refused_with_its_reason) {
    hubtest::write_file(dir / "text.pptx", "not a zip archive");
    // Nothing ever writes to this pipe, and a plain blocking open for reading would wait forever,
    // so the kind of file has to be found out before its content is read.
    ASSERT_EQ(::mkfifo((dir / "pipe.pptx").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string prefix;
    };
    // Only the start of each message is compared, as the rest may hold wording from the system or
    // the zip reader.
    const Case cases[] = {
        {dir / "missing.pptx", "Could not read " + (dir / "missing.pptx").string() + ": No such file"},
        {dir / "pipe.pptx", "Could not read " + (dir / "pipe.pptx").string() + ": not a regular file"},
        {dir / "text.pptx", "not a PowerPoint package"},
    };
    for (const Case& c : cases) {
        auto package = run(head::read_package(c.path.string()));
        ASSERT_FALSE(package.ok()) << c.path;
        EXPECT_EQ(package.error().status, 400) << c.path;
        EXPECT_THAT(package.error().message, StartsWith(c.prefix)) << c.path;
    }
}

// Four threads ask for the same chart while no session exists. Without an agreement between them,
// each could find none and open its own renderer; they must all get the label of a single window.
TEST_F(HeadTest, concurrent_first_openings_open_exactly_one_window) {
    // The deck is resolved before the threads start, so they compete only for the session.
    const FileChartRef ref = ref_on(charted_deck(), 2);
    std::vector<std::future<runtime::AsResult<chart_channel::Outcome<std::string>>>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(
            std::async(std::launch::async, [&] { return runtime.block_on(head::session_label(channel(), ref)); }));
    }
    std::set<std::string> labels;
    for (auto& caller : callers) {
        auto label = caller.get();
        ASSERT_TRUE(label.ok()) << label.error();
        ASSERT_TRUE(label->ok()) << label->error().message;
        // A set keeps equal labels once, so its size is the number of different windows handed
        // out.
        labels.insert(**label);
    }
    EXPECT_EQ(labels.size(), 1u);
    EXPECT_EQ(renderer_windows().size(), 1u);
}

TEST_F(HeadTest, a_session_whose_window_went_away_is_replaced_by_the_next_opening) {
    const FileChartRef ref = ref_on(charted_deck(), 2);
    auto first = run(head::session_label(channel(), ref));
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Destroys the window behind the head's back, as if it had closed by itself; the head's entry
    // for it is left in place.
    ASSERT_TRUE(shell.destroy(*first).ok());
    // has_session() also asks whether the window is alive, while find_session() only looks at the
    // stored entry, which is why the two differ here.
    EXPECT_FALSE(head::has_session(channel(), ref));
    ASSERT_TRUE(head::find_session(ref).has_value()) << "a stale entry stays until the next opening";
    auto second = run(head::session_label(channel(), ref));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_NE(*second, *first);
    EXPECT_EQ(head::find_session(ref)->label, *second);
}

// Before a session exists the data is read out of the picture in the deck. Once one is open its
// state comes first, because it may hold edits that the file does not have yet.
TEST_F(HeadTest, chart_data_comes_from_the_open_session_before_the_file) {
    const FileChartRef ref = ref_on(charted_deck(), 2);
    auto from_file = run(head::chart_data(channel(), ref));
    ASSERT_TRUE(from_file.ok()) << from_file.error().message;
    EXPECT_EQ((*from_file)["source"], "png");
    EXPECT_EQ((*from_file)["chart_data"]["title"], "Revenue");
    EXPECT_FALSE(head::has_session(channel(), ref)) << "reading the file opens no session";

    auto label = run(head::session_label(channel(), ref));
    ASSERT_TRUE(label.ok()) << label.error().message;
    // This edit reaches the window only and the deck is not written, so the new title below cannot
    // have come from the file.
    auto changed = run(chart_channel::run_chart_op(channel(), *label, "edit", Json{{"title", "Edited"}}));
    ASSERT_TRUE(changed.ok()) << changed.error().message;
    ASSERT_TRUE(changed->ok) << changed->error.value_or("");
    auto from_session = run(head::chart_data(channel(), ref));
    ASSERT_TRUE(from_session.ok()) << from_session.error().message;
    EXPECT_EQ((*from_session)["source"], "session");
    EXPECT_EQ((*from_session)["chart_data"]["title"], "Edited");
}

TEST_F(HeadTest, a_picture_without_chart_data_is_refused_and_a_png_beside_the_deck_is_named) {
    const fs::path deck = charted_deck();
    // Slide 3 holds the plain picture.
    const FileChartRef ref = ref_on(deck, 3);
    auto refused = run(head::session_label(channel(), ref));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status, 422);
    EXPECT_EQ(refused.error().message,
              ref.to_ref() + " (slide 3, \"Chart 3.png\") carries no Plotwright chart data (payload: none). Rebuild it with "
                             "update_presentation: pass chart_data, or chart_data_path (chartData JSON or a Plotwright PNG).");
    // The picture is checked before a renderer is opened, so a refusal leaves no window behind.
    EXPECT_TRUE(renderer_windows().empty());

    // Has the same name as the picture in the deck and lies in the same folder, and that is how
    // the head finds it.
    const fs::path recovery = dir / "Chart 3.png";
    hubtest::write_file(recovery, sample_chart_png());
    auto named = run(head::session_label(channel(), ref));
    ASSERT_FALSE(named.ok());
    // Still refused: the PNG is only named in the message as a way to rebuild the chart, and is
    // not taken up as its data.
    EXPECT_EQ(named.error().status, 422);
    EXPECT_THAT(named.error().message,
                HasSubstr(recovery.string() + " still has it: pass it as chart_data_path in update_presentation."));
}

TEST_F(HeadTest, a_missing_slide_or_picture_is_not_found) {
    // Resolving the deck first means that the 404s below come from the slide or the shape and not
    // from an unknown deck.
    const FileChartRef on_slide = ref_on(charted_deck(), 2);
    // One ref has a real shape id on a slide that does not exist, the other a real slide with a
    // shape id it does not hold, so each part is tested alone.
    const FileChartRef no_slide{on_slide.file_id, 999, kPictureId};
    const FileChartRef no_shape{on_slide.file_id, on_slide.slide_id, 77};
    for (const FileChartRef& ref : {no_slide, no_shape}) {
        auto chart = run(head::read_chart(ref));
        ASSERT_FALSE(chart.ok());
        EXPECT_EQ(chart.error().status, 404) << ref.to_ref();
    }
}

// close() answers whether there was something to close: false before the first opening, true once,
// and false again afterwards. A repeated close is therefore harmless.
TEST_F(HeadTest, closing_removes_the_session_and_its_window_once) {
    const FileChartRef ref = ref_on(charted_deck(), 2);
    EXPECT_FALSE(run(head::close(channel(), ref)));
    auto label = run(head::session_label(channel(), ref));
    ASSERT_TRUE(label.ok()) << label.error().message;
    EXPECT_TRUE(run(head::close(channel(), ref)));
    EXPECT_FALSE(shell.has_window(*label));
    EXPECT_FALSE(head::find_session(ref).has_value());
    EXPECT_FALSE(run(head::close(channel(), ref)));
}

TEST_F(HeadTest, the_overview_lists_every_session_and_the_deck_on_screen) {
    const fs::path deck = charted_deck();
    const FileChartRef ref = ref_on(deck, 2);
    auto label = run(head::session_label(channel(), ref));
    ASSERT_TRUE(label.ok()) << label.error().message;
    // Fetches the overview afresh on each call and finds the entry by its ref, so the checks do
    // not depend on its position. A null Json means that the session is not listed.
    auto listed = [&] {
        // Kept in a named value: looping directly over a member of the returned temporary would
        // leave the loop with a reference into a destroyed object.
        const Json overview = head::overview();
        for (const Json& session : overview["sessions"]) {
            if (session["chart_ref"] == ref.to_ref()) return session;
        }
        return Json();
    };
    EXPECT_EQ(listed(), (Json{{"chart_ref", ref.to_ref()}, {"file_path", deck.string()}, {"unwritten_changes", false}}));
    head::mark_edited(ref);
    EXPECT_EQ(listed()["unwritten_changes"], true);
    ASSERT_TRUE(shell.destroy(*label).ok());
    EXPECT_EQ(listed()["chart_ref"], ref.to_ref()) << "a stale session is listed too";

    // Null until a lookup is set. Below, a lookup may be left as nullptr when only the other one
    // is wanted.
    EXPECT_TRUE(head::overview()["active_presentation"].is_null());
    head::set_preview_lookups(
        {.recent_presentation_by_id = nullptr,
         .active_presentation = [&] { return std::optional(head::ActivePresentation{"pptx-file:" + ref.file_id, deck}); }});
    // The lookup gives the reference and the path; the file name is taken from the path.
    EXPECT_EQ(head::overview()["active_presentation"],
              (Json{{"file_name", "deck.pptx"}, {"file_path", deck.string()}, {"preview_ref", "pptx-file:" + ref.file_id}}));
}

TEST_F(HeadTest, powerpoint_has_a_deck_open_while_its_owner_file_lies_beside_it) {
    const fs::path deck = charted_deck();
    EXPECT_FALSE(head::open_in_powerpoint(deck));
    // The owner file is named after the deck with ~$ in front, so deck.pptx has ~$deck.pptx. Its
    // presence is enough and it may be empty.
    hubtest::write_file(dir / "~$deck.pptx", "");
    EXPECT_TRUE(head::open_in_powerpoint(deck));
    // Another deck in the same folder has no owner file of its own and is not affected. A bare
    // file name without a folder also answers false.
    EXPECT_FALSE(head::open_in_powerpoint(dir / "other.pptx"));
    EXPECT_FALSE(head::open_in_powerpoint("deck.pptx"));
}

TEST_F(HeadTest, removing_a_shape_that_is_not_there_leaves_the_package_byte_for_byte) {
    const pptx_file::Package deck = test_deck(2, {{2, PictureKind::chart_png}});
    const std::string before = runner_test::bytes_of(deck);
    // The first pair has a real shape id on a missing slide, the second a missing shape on the
    // real slide 2, so each lookup fails by itself.
    for (const auto& [slide, shape] : {std::pair{999u, kPictureId}, std::pair{kFirstSlideId + 1, 77u}}) {
        // A fresh copy for each pair keeps one case from affecting the next, and leaves the
        // original for the last check.
        pptx_file::Package copy = deck;
        head::remove_shape(copy, slide, shape);
        EXPECT_EQ(runner_test::bytes_of(copy), before) << slide << "/" << shape;
    }
    // The counter-check: with both ids right the same call does remove the picture, so the equal
    // bytes above do not come from a call that never changes anything.
    pptx_file::Package changed = deck;
    head::remove_shape(changed, kFirstSlideId + 1, kPictureId);
    auto charts = changed.charts();
    ASSERT_TRUE(charts.ok()) << charts.error();
    EXPECT_TRUE(charts->empty());
}

}  // namespace
}  // namespace head_test
