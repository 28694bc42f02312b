// Presentations and workbooks saved from the editors: the dated backups, the
// chart-data rule with its edited copies, saves into a copy, and the lock a
// save shares with a commit.
#include "slide_save/slide_save.h"

#include "chart_png/png_builder.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "pptx_file/path_lock.h"
#include "pptx_file/write_atomic.h"
#include "slide_save/deck_builder.h"
#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;
using savetest::Data;
using savetest::deck_bytes;
using savetest::Pic;
using savetest::SlideSpec;

// A moment of the local calendar, whatever the machine's time zone.
core::SystemTime local_time(int year, int month, int day, int hour, int minute, int second) {
    // A tm counts years from 1900 and months from 0, so March 2026 is stored as year 126 and month
    // 2. The day of the month counts from 1 and goes in unchanged.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applied at that moment. A
    // fixed 0 would put a summer time an hour off in zones that change their clocks.
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, so a date formatted in local time comes out as the
    // one passed in, in whatever zone the test runs.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The moment used by saves that name no other. Expected backup names spell it as 2026-03-07, so a
// change here must be made in those strings too.
const core::SystemTime kNoon = local_time(2026, 3, 7, 12, 0, 0);

// The first eight hex digits of the SHA-256 of the folder's resolved path. fs::canonical throws
// when the folder doesn't exist, so this must be called while the folder is there.
std::string folder_hash(const fs::path& folder) { return crypto::sha256_hex(fs::canonical(folder).string()).substr(0, 8); }

// Bare file names in sorted order, because a directory iterator promises no order. A missing
// folder gives an empty list, so a test may ask before the first backup has made it.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// The deck the rule tests start from: slide 256 with a chart in tags and PNG
// and a plain picture, slide 257 with a chart in its PNG only and one in its
// tags only.
std::vector<SlideSpec> original_layout() {
    return {{256, {{4, Data::tags_and_png}, {5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}};
}

// GoogleTest builds a fixture for each test, so each has a temporary folder of its own. The
// backups lie inside that folder as well, so one remove_all of it clears the deck, its copies and
// its backups together.
class SaveTest : public testing::Test {
protected:
    fs::path deck() const { return dir / "Deck.pptx"; }
    fs::path backups() const { return dir / "home" / "presentation-backups"; }

    // Saves over the deck itself unless a copy is named. The default time is fixed, so repeated
    // saves in one test fall on the same day unless the test passes another moment.
    core::Result<Json> save(const std::string& bytes, core::SystemTime when = kNoon,
                            std::optional<fs::path> copy = std::nullopt) {
        return slide_save::save_with_backup(deck(), copy, backups(), bytes, when);
    }

    hubtest::TempDir dir;
};

// ---------------------------------------------------------------- the reply and names

TEST(SaveReply, lists_copy_message_and_path_in_key_order_with_the_path_as_text) {
    // The byte FF can't occur in valid UTF-8, so the path isn't proper text. The reply must hold
    // EF BF BD in its place, which is U+FFFD, the replacement character.
    const Json reply = slide_save::saved(fs::path("/tmp/Q3 \xff deck.pptx"), true, "Saved");
    EXPECT_EQ(reply.dump(), "{\"copy\":true,\"message\":\"Saved\",\"saved_path\":\"/tmp/Q3 \xEF\xBF\xBD deck.pptx\"}");
    EXPECT_EQ(slide_save::file_name("/tmp/a/Deck.pptx"), "Deck.pptx");
    // The root path has no last component, so the result is an empty name and not an error.
    EXPECT_EQ(slide_save::file_name("/"), "");
}

TEST_F(SaveTest, a_backup_name_holds_stem_local_date_and_the_folders_hash) {
    fs::create_directories(dir / "a");
    fs::create_symlink(dir / "a", dir / "link");
    // The last second of a year: in zones west of Greenwich it is already 1 January 2027 in UTC,
    // so a name built from the UTC date would fail there.
    const auto late = local_time(2026, 12, 31, 23, 59, 59);
    // Only the folder is created, not the deck in it, so the name has to come from the folder's
    // path and the arguments alone.
    const fs::path name = slide_save::backup_path("/b", dir / "a" / "Q3 Deck.pptx", "Q3 Deck", ".pptx", late);
    EXPECT_EQ(name, fs::path("/b") / fmt::format("Q3 Deck 2026-12-31 {}.pptx", folder_hash(dir / "a")));
    // Another spelling of the same folder is the same folder.
    EXPECT_EQ(slide_save::backup_path("/b", dir / "link" / ".." / "a" / "Q3 Deck.pptx", "Q3 Deck", ".pptx", late), name);
    // The link resolves to the folder a before hashing. Hashing the path as written would give one
    // deck two backups a day, one for each way of reaching it.
    EXPECT_EQ(slide_save::backup_path("/b", dir / "link" / "Q3 Deck.pptx", "Q3 Deck", ".pptx", late), name);
}

// ---------------------------------------------------------------- backups

TEST_F(SaveTest, keeps_one_backup_a_day_holding_the_file_as_the_day_began) {
    // The three decks share a layout and differ only in their note. No save loses a chart, so each
    // goes in place, and the bytes tell which version a file holds.
    const std::string first = deck_bytes(original_layout(), "first");
    const std::string second = deck_bytes(original_layout(), "second");
    const std::string third = deck_bytes(original_layout(), "third");
    hubtest::write_file(deck(), first);
    // The two moments are 40 seconds apart but on different local dates, so it is the calendar day
    // and not the time passed that calls for a new backup.
    const auto before_midnight = local_time(2026, 3, 7, 23, 59, 30);
    const auto after_midnight = local_time(2026, 3, 8, 0, 0, 10);
    const std::string hash = folder_hash(dir.path());
    const fs::path day1 = backups() / fmt::format("Deck 2026-03-07 {}.pptx", hash);
    const fs::path day2 = backups() / fmt::format("Deck 2026-03-08 {}.pptx", hash);

    auto saved = save(second, before_midnight);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->dump(), Json({{"copy", false}, {"message", "Saved"}, {"saved_path", deck().string()}}).dump());
    EXPECT_EQ(hubtest::read_file(day1), first);
    EXPECT_EQ(hubtest::read_file(deck()), second);

    // Ten seconds later is 23:59:40, still 7 March. The deck now holds the second version, and a
    // backup that was overwritten would show it in place of the first.
    saved = save(third, before_midnight + 10s);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(hubtest::read_file(day1), first) << "the day's backup stays as it was";
    EXPECT_EQ(files_in(backups()).size(), 1u);

    // The bytes being saved are the first version again, while the deck holds the third. The new
    // day's backup must be the third, as it keeps what is about to be replaced.
    saved = save(first, after_midnight);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(hubtest::read_file(day2), third) << "a new day, a new backup";
    EXPECT_EQ(hubtest::read_file(deck()), first);
    EXPECT_EQ(files_in(backups()).size(), 2u);
}

// Both files are called Deck.pptx and are saved on the same day. Without the folder's hash in the
// name, the second save would find that day's backup already there and leave its own deck without
// one.
TEST_F(SaveTest, two_decks_of_one_name_in_two_folders_each_get_their_backup) {
    const std::string original = deck_bytes(original_layout(), "original");
    const fs::path work = dir / "work" / "Deck.pptx";
    const fs::path home = dir / "home-folder" / "Deck.pptx";
    hubtest::write_file(work, original);
    hubtest::write_file(home, deck_bytes(original_layout(), "other"));
    for (const fs::path& file : {work, home}) {
        const auto saved = slide_save::save_with_backup(file, std::nullopt, backups(), deck_bytes(original_layout(), "new"), kNoon);
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    // The hashes are taken here, after write_file has made both folders, since folder_hash needs
    // them to exist.
    EXPECT_THAT(files_in(backups()),
                testing::UnorderedElementsAre(fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(work.parent_path())),
                                              fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(home.parent_path()))));
    EXPECT_EQ(hubtest::read_file(backups() / fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(work.parent_path()))),
              original);
}

TEST_F(SaveTest, a_backup_never_stands_half_written_under_its_name) {
    const std::string original = deck_bytes(original_layout(), "original");
    hubtest::write_file(deck(), original);
    const fs::path backup = backups() / fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(dir.path()));

    // The copy is written under another name and only then given the backup's.
    std::vector<bool> named_while_written;
    // Each call notes whether the backup's name exists at that moment. The vector gathers entries
    // over both saves, and only its first is checked: by the time the deck itself is written, the
    // backup has its name already.
    pptx_file::testing::observe_written([&](const fs::path&) { named_while_written.push_back(fs::exists(backup)); });
    // A write that breaks off midway, as a crash or a full disk would.
    pptx_file::testing::inject_fault_for(backup, pptx_file::testing::FaultStep::write);
    const auto failed = save(deck_bytes(original_layout(), "new"));
    // The fault is cleared before the first ASSERT, which would leave the test early on failure
    // and let the fault reach later tests.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), testing::StartsWith(fmt::format("Could not back up {}: could not write ", deck().string())));
    EXPECT_FALSE(fs::exists(backup)) << "no partial backup to be kept as the day's";
    EXPECT_EQ(files_in(backups()), std::vector<fs::path>{}) << "nor its temporary file";
    EXPECT_EQ(hubtest::read_file(deck()), original) << "nothing written after a failed backup";

    // The same save on the same day now succeeds. Because the failed attempt left nothing under
    // the backup's name, the day still counts as not backed up, and the original is copied this
    // time.
    const auto saved = save(deck_bytes(original_layout(), "new"));
    pptx_file::testing::observe_written(nullptr);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(hubtest::read_file(backup), original);
    ASSERT_FALSE(named_while_written.empty());
    EXPECT_FALSE(named_while_written.front()) << "the backup's name appeared before its bytes were all written";
}

// ---------------------------------------------------------------- the chart-data rule

TEST_F(SaveTest, a_save_that_would_lose_chart_data_goes_to_an_edited_copy) {
    // Builds the message for exactly one lost chart. The text passed in gives the slide by its
    // place in the deck and not by its id, so slide 256 appears as slide 1.
    const auto lost_one = [](std::string_view what) {
        return fmt::format("Saved as “Deck (edited).pptx”. 1 Plotwright chart would have lost its chart data ({}), "
                           "so the original was left unchanged.",
                           what);
    };
    struct Case {
        std::string name;
        std::vector<SlideSpec> layout;
        std::string message;  // "Saved" for a save in place
    };
    // A chart counts as kept when a picture with the same slide id and shape id still has data, in
    // its tags or its PNG. Chart 4 reduced to its PNG is kept, while chart 4 moved to slide 257,
    // or renumbered to shape 9, is lost although its data is still in the deck. Giving slide 257
    // the id 300 loses both of its charts, 6 and 7. Picture 5 never had data, so dropping it costs
    // nothing.
    const std::vector<Case> cases = {
        {"nothing lost", original_layout(), "Saved"},
        {"a plain picture dropped", {{256, {{4, Data::tags_and_png}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}}, "Saved"},
        {"a chart keeping only its PNG's data",
         {{256, {{4, Data::png_only}, {5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}}, "Saved"},
        {"a plain picture that now carries a chart",
         {{256, {{4, Data::tags_and_png}, {5, Data::tags_and_png}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}}, "Saved"},
        {"a chart dropped", {{256, {{5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}},
         lost_one("slide 1: Chart 4")},
        {"a chart whose tags and PNG both lost their data",
         {{256, {{4, Data::none}, {5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}},
         lost_one("slide 1: Chart 4")},
        {"a chart moved to another slide",
         {{256, {{5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}, {4, Data::tags_and_png}}}},
         lost_one("slide 1: Chart 4")},
        {"a chart with a new shape id",
         {{256, {{9, Data::tags_and_png}, {5, Data::none}}}, {257, {{6, Data::png_only}, {7, Data::tags_only}}}},
         lost_one("slide 1: Chart 4")},
        {"a slide with a new id", {{256, {{4, Data::tags_and_png}, {5, Data::none}}}, {300, {{6, Data::png_only}, {7, Data::tags_only}}}},
         "Saved as “Deck (edited).pptx”. 2 Plotwright charts would have lost their chart data (slide 2: Chart 6, "
         "slide 2: Chart 7), so the original was left unchanged."},
        {"charts of both slides dropped", {{256, {{5, Data::none}}}, {257, {{7, Data::tags_only}}}},
         "Saved as “Deck (edited).pptx”. 2 Plotwright charts would have lost their chart data (slide 1: Chart 4, "
         "slide 2: Chart 6), so the original was left unchanged."},
    };
    const std::string original = deck_bytes(original_layout(), "original");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder. An edited copy left by the case before would hold
        // the name this one expects, and an old backup would hide that none was made.
        fs::remove_all(dir.path());
        hubtest::write_file(deck(), original);
        const std::string edited = deck_bytes(c.layout, "edited");
        const auto saved = save(edited);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ((*saved)["message"], c.message);
        EXPECT_EQ(hubtest::read_file(backups() / fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(dir.path()))), original)
            << "the backup comes first, whichever way the save goes";
        // The expected message also decides where the bytes must be: in the deck itself, or in the
        // copy with the deck untouched.
        if (c.message == "Saved") {
            EXPECT_EQ((*saved)["copy"], false);
            EXPECT_EQ(hubtest::read_file(deck()), edited);
            EXPECT_FALSE(fs::exists(dir / "Deck (edited).pptx"));
        } else {
            EXPECT_EQ((*saved)["copy"], true);
            EXPECT_EQ((*saved)["saved_path"], (dir / "Deck (edited).pptx").string());
            EXPECT_EQ(hubtest::read_file(deck()), original) << "the original stays byte for byte";
            EXPECT_EQ(hubtest::read_file(dir / "Deck (edited).pptx"), edited);
        }
    }
}

// The deck is never overwritten here, so each save is compared with the same original and loses
// the same three charts.
TEST_F(SaveTest, each_lossy_save_takes_the_next_free_copy_name) {
    const std::string original = deck_bytes(original_layout(), "original");
    hubtest::write_file(deck(), original);
    hubtest::write_file(dir / "Deck (edited 2).pptx", "taken");
    // A link to nowhere still holds its name.
    fs::create_symlink(dir / "gone.pptx", dir / "Deck (edited 3).pptx");
    // Both slides stay but without pictures, so charts 4, 6 and 7 are all lost. That is the 3 in
    // the expected message.
    const std::vector<SlideSpec> lossy = {{256, {}}, {257, {}}};
    // The first save gets the plain name. The next finds 2 held by a file and 3 by the dangling
    // link, so it takes 4, and the last takes 5. A check that follows links, as fs::exists does,
    // would call 3 free.
    const std::vector<std::string> expected = {"Deck (edited).pptx", "Deck (edited 4).pptx", "Deck (edited 5).pptx"};
    for (const std::string& name : expected) {
        // The copy's name doubles as the deck's note, so each save has bytes of its own and a copy
        // written under the wrong name would show.
        const auto saved = save(deck_bytes(lossy, name));
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ((*saved)["saved_path"], (dir / name).string());
        EXPECT_THAT((*saved)["message"].get<std::string>(), testing::StartsWith(fmt::format("Saved as “{}”. 3 Plotwright charts", name)));
        // The deck is built a second time for the comparison, so deck_bytes has to give the same
        // bytes for the same arguments.
        EXPECT_EQ(hubtest::read_file(dir / name), deck_bytes(lossy, name));
    }
    EXPECT_EQ(hubtest::read_file(deck()), original);
    EXPECT_EQ(hubtest::read_file(dir / "Deck (edited 2).pptx"), "taken");
}

// The deck's charts with data as the whole package lists them.
std::vector<std::string> listed_charts(const std::string& deck) {
    // The reference that charts_with_data is held against. A failure becomes an entry with a
    // prefix that found_charts doesn't add, so a deck whose charts can't be listed fails the
    // comparison and doesn't pass as having none.
    const auto whole = pptx_file::Package::read(deck);
    if (!whole) return {"read: " + whole.error()};
    const auto listed = whole->charts();
    if (!listed) return {"listing: " + listed.error()};
    std::vector<std::string> charts;
    for (const auto& info : *listed) {
        // Data in either place is enough, the same condition the save rule uses for a kept chart.
        if (info.from_tags || info.png_has_data) {
            charts.push_back(fmt::format("{}/{} slide {} {}", info.picture.slide_id, info.picture.shape_id,
                                         info.picture.slide_index, info.picture.name));
        }
    }
    return charts;
}

// Formats each mark just as listed_charts does, so comparing the two lists checks ids, slide
// position, name and order at once. The two format strings must change together.
std::vector<std::string> found_charts(const std::string& deck) {
    const auto found = slide_save::charts_with_data(deck);
    if (!found) return {found.error()};
    std::vector<std::string> charts;
    for (const auto& mark : *found) {
        charts.push_back(fmt::format("{}/{} slide {} {}", mark.slide_id, mark.shape_id, mark.slide_position, mark.name));
    }
    return charts;
}

// The deck with a chart on every picture.
std::string with_charts(pptx_file::Package package) {
    // The package is taken by value, so the charts go into this function's copy and the caller's
    // stays as read. If the slides can't be listed, the loop below runs over an empty list.
    const auto slides = package.slides();
    for (const pptx_file::Slide& slide : slides.ok() ? *slides : std::vector<pptx_file::Slide>{}) {
        const auto text = package.part_str(slide.part);
        const auto pictures = text.ok() ? pptx_file::parse_pictures(*text) : core::fail("no slide");
        if (!pictures.ok()) continue;
        for (const auto& pic : *pictures) {
            // The result is dropped on purpose: a picture that can't take a chart stays as it was,
            // and the test compares whatever the finished deck holds.
            static_cast<void>(package.replace_chart(slide.part, pic.shape_id, hubtest::chart_png(hubtest::v1_payload("{}")),
                                                    crypto::base64_encode(hubtest::v1_payload("{}")), "id"));
        }
    }
    return package.to_bytes().value_or("");
}

TEST(ChartsWithData, finds_the_charts_the_whole_package_finds_on_every_corpus_deck) {
    const fs::path corpus = fs::path(HUB_CORPUS_DIR) / "pptx";
    HUB_NEED("corpus/pptx");
    std::size_t decks = 0;
    std::size_t charts = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = hubtest::read_file(entry.path());
        const auto package = pptx_file::Package::read(bytes);
        // A deck the reader refuses has no listing to compare with, so it is passed over and not
        // counted.
        if (!package) continue;
        ++decks;
        EXPECT_EQ(found_charts(bytes), listed_charts(bytes));
        // The smaller decks again with a chart on every picture, so the
        // listing has data to find (the larger ones would only add time).
        if (bytes.size() > (256u << 10)) continue;
        const std::string charted = with_charts(*package);
        const auto expected = listed_charts(charted);
        EXPECT_EQ(found_charts(charted), expected);
        // Counts only charts from the charted copies, not those the corpus decks had to begin
        // with.
        charts += expected.size();
    }
    // Two empty lists are equal too, so these floors make the test fail if the corpus has shrunk
    // or with_charts has stopped placing charts.
    EXPECT_GT(decks, 50u);
    EXPECT_GT(charts, 30u);
}

TEST(ChartsWithData, leaves_media_no_picture_shows_packed) {
    // A stored image nothing shows, with a byte of its data broken: unpacking
    // it would fail its CRC check, as the whole package's reader does.
    pptx_file::Package deck = *pptx_file::Package::read(deck_bytes(original_layout()));
    // A run of 1 MiB of one letter can be found again in the archive's bytes because the image is
    // stored uncompressed.
    const std::string filler(1 << 20, 'q');
    deck.set_part("ppt/media/unused.png", filler);
    std::string bytes = *deck.to_bytes();
    // find gives the start of the image's data, and 4096 bytes further on is still well inside it.
    // One letter replaces another, so sizes and offsets in the archive stay right and only the
    // checksum no longer matches.
    bytes[bytes.find(filler) + 4096] = 'x';
    // Shows that the damage matters to a reader that unpacks everything. Without this, the success
    // below wouldn't prove that the image was skipped.
    ASSERT_FALSE(pptx_file::Package::read(bytes).ok());

    const auto found = slide_save::charts_with_data(bytes);
    ASSERT_TRUE(found.ok()) << found.error();
    // Charts 4, 6 and 7; picture 5 has no data.
    EXPECT_EQ(found->size(), 3u);
}

// ---------------------------------------------------------------- failures

TEST_F(SaveTest, refuses_what_it_cannot_check_and_keeps_the_backup_it_took) {
    const std::string original = deck_bytes(original_layout(), "original");
    // Worked out before the loop, while the folder exists: each case removes it, and the one
    // without a deck doesn't put it back, so folder_hash would throw there.
    const fs::path backup = backups() / fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(dir.path()));
    // A sound ZIP archive with a Word part in it. It gets past the check for an archive and is
    // refused only for lacking ppt/presentation.xml.
    pptx_file::Package word;
    word.set_part("word/document.xml", "<w:document/>");
    const std::string not_a_deck = *word.to_bytes();
    struct Case {
        std::string name;
        std::optional<std::string> existing;  // none: no file
        std::string bytes;
        std::string error;
        bool backed_up;
    };
    // The backup comes before the checks on either file's contents, so three of the cases leave
    // one behind. Only the missing deck has none, as there is nothing to copy. In the last case
    // the file on disk is the unreadable one, so the message doesn't speak of the editor. Its
    // length, 11, counts the four signature bytes, a space and the six letters of the word.
    const std::vector<Case> cases = {
        {"bytes that are no ZIP archive", original, "<html>", "The editor didn't produce a .pptx file.", true},
        {"an archive that is no presentation", original, not_a_deck,
         "The editor produced an unreadable file: the package has no ppt/presentation.xml, so it is not a presentation.",
         true},
        {"a deck deleted since it was opened", std::nullopt, original,
         fmt::format("Could not read {}: No such file or directory", (dir / "Deck.pptx").string()), false},
        {"an existing file that is no package", std::string("PK\x03\x04 broken", 11), original,
         "not a PowerPoint package (.pptx files are zip archives): Not a zip archive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        if (c.existing) hubtest::write_file(deck(), *c.existing);
        const auto saved = save(c.bytes);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(fs::exists(backup), c.backed_up);
        if (c.existing) { EXPECT_EQ(hubtest::read_file(deck()), *c.existing); }
        EXPECT_FALSE(fs::exists(dir / "Deck (edited).pptx"));
    }
}

// ---------------------------------------------------------------- saves into a copy

TEST_F(SaveTest, saves_into_an_edited_copy_only_of_this_file_in_its_folder) {
    const std::string original = deck_bytes(original_layout(), "original");
    // Loses all three charts, yet the saves below go through: the chart-data rule protects the
    // original, and a save into a copy leaves that alone.
    const std::string edited = deck_bytes({{256, {}}}, "edited");
    struct Case {
        fs::path copy;
        std::string bytes;
        std::string error;  // empty: saved
    };
    const auto not_a_copy = [&](const fs::path& copy) {
        return fmt::format("{} is not a copy of {}.", copy.string(), deck().string());
    };
    // A copy must lie in the deck's own folder and be named after it with a bracketed part that
    // begins with edited. What follows that word is free, and the extension may be in capitals,
    // but .ppt is refused. The deck itself is no copy either. The last two cases have a good name
    // and bad bytes: the first lacks the ZIP signature, the second has it and fails only when the
    // archive is read.
    const std::vector<Case> cases = {
        {dir / "Deck (edited).pptx", edited, ""},
        {dir / "Deck (edited 3).PPTX", edited, ""},
        {dir / "Deck (edited for Anna).pptx", edited, ""},
        {dir / "sub" / "Deck (edited).pptx", edited, not_a_copy(dir / "sub" / "Deck (edited).pptx")},
        {dir / "Other (edited).pptx", edited, not_a_copy(dir / "Other (edited).pptx")},
        {dir / "Deck (edited).ppt", edited, not_a_copy(dir / "Deck (edited).ppt")},
        {dir / "Deck.pptx", edited, not_a_copy(dir / "Deck.pptx")},
        {dir / "Deck (edited).pptx", "PK no", "The editor didn't produce a .pptx file."},
        {dir / "Deck (edited).pptx", std::string("PK\x03\x04", 4) + "rest",
         "The editor produced an unreadable file: not a PowerPoint package (.pptx files are zip archives): Not a zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy.string());
        fs::remove_all(dir.path());
        hubtest::write_file(deck(), original);
        // The folder was just emptied and holds only the deck, so none of the copies exists yet
        // and a successful save creates the file.
        const auto saved = save(c.bytes, kNoon, c.copy);
        if (c.error.empty()) {
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(saved->dump(), Json({{"copy", true},
                                           {"message", fmt::format("Saved to “{}”", c.copy.filename().string())},
                                           {"saved_path", c.copy.string()}})
                                         .dump());
            EXPECT_EQ(hubtest::read_file(c.copy), c.bytes);
        } else {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), c.error);
        }
        EXPECT_EQ(hubtest::read_file(deck()), original);
        EXPECT_FALSE(fs::exists(backups())) << "a save into a copy takes no backup";
    }
}

// ---------------------------------------------------------------- the lock a commit takes too

TEST_F(SaveTest, waits_for_a_commit_holding_the_decks_lock_and_then_reads_what_it_wrote) {
    hubtest::write_file(deck(), deck_bytes(original_layout(), "original"));
    const std::string committed = deck_bytes(original_layout(), "committed");
    // The lock is taken through another spelling of the path, with a dot in it, so the wait below
    // also shows that both spellings share one lock. The optional allows it to be released partway
    // through the test.
    auto commit_lock = std::make_optional(pptx_file::lock_path(dir / "." / "Deck.pptx"));

    // The async policy forces a thread of its own. Under the default policy the save might be
    // deferred until get, and wait_for would then report deferred, not timeout.
    auto saving = std::async(std::launch::async, [&] { return save(deck_bytes({{256, {}}}, "lossy")); });
    EXPECT_EQ(saving.wait_for(300ms), std::future_status::timeout) << "the save ran while the commit held the deck";
    // The commit replaces the deck, then lets go.
    ASSERT_TRUE(pptx_file::write_atomic(deck(), committed).ok());
    // The lock must go before get is called, or the save would wait for the lock and this thread
    // for the save.
    commit_lock.reset();

    const auto saved = saving.get();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ((*saved)["copy"], true) << "the commit's charts count, as read after it";
    // Both versions have the same charts, so the reply alone can't tell which one was read. The
    // backup can: it holds the committed bytes, so the save read the deck only after it got the
    // lock.
    EXPECT_EQ(hubtest::read_file(backups() / fmt::format("Deck 2026-03-07 {}.pptx", folder_hash(dir.path()))), committed);
    EXPECT_EQ(hubtest::read_file(deck()), committed);
}

// ---------------------------------------------------------------- workbooks

TEST_F(SaveTest, a_workbook_is_backed_up_once_a_day_and_overwritten_after_a_signature_check) {
    const fs::path book = dir / "Budget.xlsx";
    const fs::path sheets = dir / "home" / "spreadsheet-backups";
    const fs::path backup = sheets / fmt::format("Budget 2026-03-07 {}.xlsx", folder_hash(dir.path()));
    // Only the four signature bytes are right and the rest is no archive, yet the save below
    // accepts it: a workbook isn't unpacked as a deck is.
    const std::string zip = std::string("PK\x03\x04", 4) + " any bytes after the signature";

    hubtest::write_file(book, "old workbook");
    // Bytes without the signature are refused before the backup folder is even made. A deck's save
    // does it the other way round and keeps its backup when the new bytes are refused.
    auto saved = slide_save::save_workbook(book, sheets, "<not a zip>", kNoon);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "The editor didn't produce a .xlsx file.");
    EXPECT_FALSE(fs::exists(sheets)) << "no backup for bytes that are refused";

    saved = slide_save::save_workbook(book, sheets, zip, kNoon);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->dump(), Json({{"copy", false}, {"message", "Saved"}, {"saved_path", book.string()}}).dump());
    EXPECT_EQ(hubtest::read_file(book), zip);
    EXPECT_EQ(hubtest::read_file(backup), "old workbook");

    // By now the file holds the first save's bytes. The backup must still be the old workbook, the
    // state in which the day began.
    saved = slide_save::save_workbook(book, sheets, zip + "2", kNoon);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(hubtest::read_file(backup), "old workbook");

    // Deleted since it was opened: written anew, nothing to back up.
    fs::remove(book);
    // The earlier backup goes too, or the last check couldn't tell it from a new one.
    fs::remove(backup);
    // Unlike a deck, a missing workbook is no error: it has no charts to compare with, so the
    // bytes are simply written.
    saved = slide_save::save_workbook(book, sheets, zip, kNoon);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(hubtest::read_file(book), zip);
    EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
