// Live reload with real writes to real files: bursts of saves, LibreOffice
// saving over the watched deck, changes that keep the modification time,
// reads, neighbours, and watchers that stop.
#include "pptx_preview/live_reload.h"

#include "pptx_file/package_support.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "preview_fixture.h"
#include "support/eventually.h"
#include "support/stderr_capture.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <fstream>
#include <thread>

namespace preview_test {
namespace {

using Clock = std::chrono::steady_clock;

// Expected announcements are compared as whole payloads, reference and revision together, so one
// for the wrong file fails just as a missing or doubled one does.
class LiveReload : public PreviewTest {
protected:
    // Writes in place, as an editor's plain save does.
    void save(const fs::path& path, const std::string& bytes) {
        // Opening with trunc empties the file before the bytes arrive, so a single save can raise
        // several file events that must still end in one announcement.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // heard() settles the shell first, so an announcement already sent is counted. The list grows
    // over the whole test; nothing clears it between steps.
    std::vector<Json> changes() { return heard("pptx-file-changed"); }
    // Waits until `count` changes were announced, then a while longer so a
    // late extra one would be seen too.
    std::vector<Json> changes_after(std::size_t count, std::chrono::milliseconds settle = 700ms) {
        // `count` is the total since the test began, not the number of new ones. A timeout fails
        // the test but does not stop it, so the caller's comparison still shows what was heard.
        EXPECT_TRUE(hubtest::eventually([&] { return page->events_named("pptx-file-changed").size() >= count; }, 60s));
        std::this_thread::sleep_for(settle);
        return changes();
    }
    // Activation takes a reference, not a path, so the file goes into the recent list first. The
    // id comes from the canonical path, which gives one file the same reference at each call.
    std::string activate(const fs::path& path) {
        std::string reference = "pptx-file:" + listed(path);
        const auto shown = pptx_preview::activate_presentation(app, reference);
        EXPECT_TRUE(shown.ok()) << shown.error();
        return reference;
    }
    static Json change(const std::string& reference, std::uint64_t revision) {
        return Json{{"preview_ref", reference}, {"revision", revision}};
    }
};

// IN_ISDIR is a flag set beside the event bit, so the check must look at bits and not compare the
// whole mask. IN_Q_OVERFLOW says that events were lost, so it has to count as a possible change.
TEST(AccessEvents, are_the_ones_that_open_read_or_close_without_writing) {
    EXPECT_TRUE(pptx_preview::is_access_event(IN_ACCESS));
    EXPECT_TRUE(pptx_preview::is_access_event(IN_OPEN));
    EXPECT_TRUE(pptx_preview::is_access_event(IN_CLOSE_NOWRITE));
    EXPECT_TRUE(pptx_preview::is_access_event(IN_OPEN | IN_ISDIR));
    for (const std::uint32_t mask : {IN_MODIFY, IN_CLOSE_WRITE, IN_ATTRIB, IN_MOVED_TO, IN_MOVED_FROM, IN_CREATE,
                                     IN_DELETE, IN_Q_OVERFLOW}) {
        EXPECT_FALSE(pptx_preview::is_access_event(mask)) << mask;
    }
}

TEST_F(LiveReload, a_burst_of_saves_a_libreoffice_save_and_a_touch_that_keeps_the_time) {
    const std::string bytes = package_test::small_deck().to_bytes().value();
    const fs::path deck = file("watched/deck.pptx", bytes);
    const std::string reference = activate(deck);

    // Three saves within 200 ms: one announcement, a quiet time after the last.
    Clock::time_point last_save;
    // One, two and three trailing spaces give each save its own size. The 60 ms pauses are shorter
    // than the quiet time, so the next save arrives before it has run out.
    for (int i = 0; i < 3; ++i) {
        save(deck, bytes + std::string(i + 1, ' '));
        last_save = Clock::now();
        std::this_thread::sleep_for(60ms);
    }
    ASSERT_TRUE(hubtest::eventually([&] { return !page->events_named("pptx-file-changed").empty(); }, 10s));
    // The clock is read after save() returns, so the watcher may have begun its quiet time a
    // little before last_save and the gap measured here can fall slightly short of it.
    EXPECT_GE(Clock::now() - last_save, 240ms);
    EXPECT_EQ(changes_after(1), std::vector<Json>{change(reference, 1)});

    // LibreOffice writes the deck anew over the watched one.
    const auto corpus = package_test::corpus_decks();
    HUB_NEED("corpus/pptx");
    // The source bears the watched deck's name because soffice names its output after the source;
    // with --outdir set to the watched folder, the result lands on the watched file. The profile
    // under the test's folder keeps the run apart from any LibreOffice already open.
    const fs::path source = dir / "source" / "deck.pptx";
    fs::create_directories(source.parent_path());
    fs::copy_file(package_test::corpus_dir() / "poi-60810.pptx", source);
    const auto converted = package_test::run(
        {"soffice", "--headless", "-env:UserInstallation=file://" + (dir / "lo-profile").string(), "--convert-to",
         "pptx", "--outdir", deck.parent_path().string(), source.string()});
    ASSERT_EQ(converted.status, 0) << converted.output;
    // Three spaces are what the last save left. If the file still held them, the conversion missed
    // it and a missing announcement would say nothing about the watcher.
    ASSERT_NE(hubtest::read_file(deck), bytes + "   ") << "LibreOffice wrote the watched file";
    EXPECT_EQ(changes_after(2), (std::vector<Json>{change(reference, 1), change(reference, 2)}));

    // A change of attributes that keeps the modification time is no change.
    const auto touched = package_test::run({"touch", "-r", deck.string(), deck.string()});
    ASSERT_EQ(touched.status, 0) << touched.output;
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(changes().size(), 2u);
}

TEST_F(LiveReload, reading_the_file_and_writing_its_neighbours_announce_nothing_but_an_atomic_save_does) {
    const fs::path deck = file("deck.pptx", "v1");
    const std::string reference = activate(deck);
    // These reads raise open, access and close events under the deck's own name.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hubtest::read_file(deck), "v1");
    // Both neighbours contain the deck's full name in theirs, so only a comparison of the whole
    // file name tells them apart.
    save(dir / "deck.pptx.tmp", "other");
    save(dir / "~$deck.pptx", "owner");
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(changes().empty());

    // The temporary file beside it is not the deck, the rename over it is.
    ASSERT_TRUE(pptx_file::write_atomic(deck, "v2").ok());
    // Revision 1 shows that the reads and the neighbours' writes used up no number either.
    EXPECT_EQ(changes_after(1), std::vector<Json>{change(reference, 1)});
}

TEST_F(LiveReload, activating_the_same_file_keeps_counting_and_another_file_starts_afresh) {
    const fs::path first = file("first.pptx", "a");
    const fs::path second = file("second.pptx", "b");
    const std::string reference = activate(first);
    save(first, "a2");
    // Waiting here keeps the two saves apart; without it the quiet time could fold them into one
    // announcement.
    ASSERT_EQ(changes_after(1).size(), 1u);

    activate(first);
    save(first, "a3");
    // A counter started again would give 1 here.
    EXPECT_EQ(changes_after(2).back(), change(reference, 2));

    activate(second);
    save(first, "a4");  // no longer watched
    activate(first);
    // The revisions heard are 1, 2 and then 1 again, since coming back from another file starts a
    // new count. A fourth announcement would mean that "a4", written while the second file was in
    // view, was heard too.
    save(first, "a5");
    EXPECT_EQ(changes_after(3).back(), change(reference, 1));
    EXPECT_EQ(changes().size(), 3u);
}

TEST_F(LiveReload, the_view_emptied_hears_nothing_more) {
    const fs::path deck = file("deck.pptx", "a");
    const fs::path other = file("other.pptx", "b");
    const std::string chart = listed(file("chart.png", "p"));

    // Three ways out of the view are tried in turn: emptying it, removing the shown entry, and
    // showing a Google file instead. Each save comes after its step, and the one wait at the end
    // covers all three.
    activate(deck);
    pptx_preview::deactivate_presentation(services);
    save(deck, "a2");

    activate(deck);
    pptx_preview::remove_recent_presentation(shell, services, pptx_preview::preview_id(fs::canonical(deck)));
    save(deck, "a3");

    activate(other);
    pptx_preview::remember_google(services, "1Deck", "Deck", false);
    ASSERT_TRUE(pptx_preview::activate_presentation(app, "gslides:1Deck").ok());
    save(other, "b2");

    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(changes().empty());
}

TEST_F(LiveReload, a_file_whose_folder_cannot_be_watched_is_shown_without_live_reload) {
    const fs::path deck = file("gone/deck.pptx", "a");
    const std::string id = listed(deck);
    // The canonical path and the id are taken while the file exists, since fs::canonical throws on
    // a missing one.
    const fs::path canonical = fs::canonical(deck);
    fs::remove_all(dir / "gone");

    hubtest::StderrCapture log;
    const auto shown = pptx_preview::activate_presentation(app, id);
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ((*shown)["exists"], false);
    EXPECT_TRUE(log.wait_for("[presentations] live reload is off for " + canonical.string() +
                             ": No such file or directory"));

    // std::filesystem gives "/" as the parent of "/" and ".." as the file name of a path ending in
    // "..", so a test for an empty part would let both through.
    EXPECT_EQ(pptx_preview::start_watcher(shell, rt, "x", "/", 250ms).error(), "the file has no parent directory");
    EXPECT_EQ(pptx_preview::start_watcher(shell, rt, "x", dir / "..", 250ms).error(), "the path has no file name");
}

TEST_F(LiveReload, a_watcher_dropped_mid_burst_announces_nothing) {
    const fs::path deck = file("deck.pptx", "a");
    auto watcher = pptx_preview::start_watcher(shell, rt, "pptx-file:x", deck, 250ms);
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    save(deck, "a2");
    std::this_thread::sleep_for(50ms);
    // Only about 50 ms of the 250 ms quiet time have passed, so an announcement is still pending
    // and dropping the watcher must cancel it. The 600 ms that follow outlast the rest.
    watcher->reset();
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(changes().empty());
}

}  // namespace
}  // namespace preview_test
