// The recent list: its file, putting entries first, remembering saved files,
// looking references up and the list's own front-end commands.
#include "pptx_preview/recent.h"

#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/view.h"
#include "preview_fixture.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace preview_test {
namespace {

using pptx_preview::RecentEntry;

class RecentList : public PreviewTest {
protected:
    fs::path list_file() const { return home.app_data() / "recent-presentations.json"; }
    // Returns a copy and gives up the lock on return, so a test can compare lists while later
    // calls change the real one.
    std::vector<RecentEntry> entries() {
        auto held = record.lock();
        return pptx_preview::recent_mut(*held);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& entry : entries()) out.push_back(entry.id);
        return out;
    }
};

// ---------------------------------------------------------------- the file

TEST(RecentFile, is_written_pretty_with_fields_in_order_and_read_back_alike) {
    // The three entries cover a local file, a Google document, and a Google deck with an empty
    // title and a time before 1970.
    const std::vector<RecentEntry> list{
        {"0a1b2c3d4e", "/Users/ann/Q3.pptx", 1767225600000, std::nullopt},
        {"1AbCdoc", "", 42, pptx_preview::GoogleDeck{"Plan", true}},
        {"1AbCdeck", "", -5, pptx_preview::GoogleDeck{"", false}},
    };
    const std::string text = pptx_preview::recent_file_text(list);
    // A local entry has no "google" field and a deck no "document" field, while an empty path or
    // title is still written out.
    EXPECT_EQ(text, R"([
  {
    "id": "0a1b2c3d4e",
    "path": "/Users/ann/Q3.pptx",
    "opened_at_ms": 1767225600000
  },
  {
    "id": "1AbCdoc",
    "path": "",
    "opened_at_ms": 42,
    "google": {
      "title": "Plan",
      "document": true
    }
  },
  {
    "id": "1AbCdeck",
    "path": "",
    "opened_at_ms": -5,
    "google": {
      "title": ""
    }
  }
])");
    const auto read = pptx_preview::parse_recent_file(text);
    ASSERT_TRUE(read.ok()) << read.error();
    // Equality shows that the fields left out come back with the values they had: no Google part,
    // and a document flag of false.
    EXPECT_EQ(*read, list);
    EXPECT_EQ(pptx_preview::recent_file_text({}), "[]");
}

TEST(RecentFile, refuses_a_list_with_any_faulty_entry_and_forgives_what_it_may) {
    // One faulty entry refuses the whole list, as in the first row, where only the second entry
    // lacks its time. The time must be a whole number that fits: 18446744073709551615 is 2^64 - 1,
    // more than a signed 64-bit integer holds. A Google part needs its title but not its document
    // flag; null counts as no Google part, and unknown fields such as "pinned" are passed over.
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {R"([{"id":"a","path":"/a","opened_at_ms":1},{"id":"b","path":"/b"}])", false},
        {R"([{"path":"/a","opened_at_ms":1}])", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":1.5}])", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":18446744073709551615}])", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":1,"google":{"document":true}}])", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":1,"google":7}])", false},
        {R"({"id":"a"})", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":1} )", false},
        {R"([{"id":"a","path":"/a","opened_at_ms":1,"google":null,"pinned":true}])", true},
        {R"([{"id":"a","path":"","opened_at_ms":1,"google":{"title":"T"}}])", true},
        {R"([])", true},
    };
    for (const auto& c : cases) EXPECT_EQ(pptx_preview::parse_recent_file(c.text).ok(), c.reads) << c.text;
}

TEST_F(RecentList, a_list_file_that_does_not_parse_is_read_as_empty_and_kept_aside_before_the_next_save) {
    // The second entry has no time, so the list does not parse, and the sound first entry is not
    // rescued from it either.
    const std::string broken = R"([{"id":"a","path":"/a","opened_at_ms":1},{"id":"b","path":"/b"}])";
    hubtest::write_file(list_file(), broken);
    hubtest::StderrCapture log;
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(hubtest::read_file(list_file()), broken) << "reading changes nothing on disk";

    pptx_preview::remember_file(shell, services, file("new.pptx", "PK"));
    // The old bytes must be set aside before the save replaces them, or the only copy of the
    // user's list would be gone.
    EXPECT_EQ(hubtest::read_file(home.app_data() / "recent-presentations.json.bad"), broken);
    EXPECT_TRUE(log.wait_for("[presentations] kept the unreadable recent list as "));
    const auto saved = pptx_preview::parse_recent_file(hubtest::read_file(list_file()));
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front().path, fs::canonical(dir / "new.pptx"));

    // Only that one save sets it aside.
    pptx_preview::remember_file(shell, services, file("other.pptx", "PK"));
    // A second setting aside would have put the valid list from the first save in this file.
    EXPECT_EQ(hubtest::read_file(home.app_data() / "recent-presentations.json.bad"), broken);
}

TEST_F(RecentList, a_failed_save_leaves_the_last_list_on_disk_and_keeps_the_change_in_memory) {
    pptx_preview::remember_file(shell, services, file("a.pptx", "PK"));
    const std::string before = hubtest::read_file(list_file());
    // The fault makes the write step of the atomic save fail; setting it back to none straight
    // afterwards keeps it away from later saves.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    pptx_preview::remember_file(shell, services, file("b.pptx", "PK"));
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    // Disk and memory now differ on purpose: the file still lists only a.pptx, while the list in
    // memory has both.
    EXPECT_EQ(hubtest::read_file(list_file()), before);
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(RecentList, without_an_application_data_folder_the_list_lives_in_memory_only) {
    // Any of these variables left set might still lead to a data folder, so all four go. The
    // assertion after it stops the test before anything could be written to such a place.
    home.env().unset("PLOTWRIGHT_EVAL").unset("HOME").unset("USERPROFILE").unset("XDG_DATA_HOME");
    ASSERT_FALSE(pptx_preview::recent_path());
    pptx_preview::remember_file(shell, services, file("a.pptx", "PK"));
    EXPECT_EQ(entries().size(), 1u);
}

// ---------------------------------------------------------------- putting entries first

TEST_F(RecentList, keeps_twelve_entries_newest_first_without_duplicates) {
    // Thirteen entries, id00 to id12, are one more than the list keeps, so id00 drops out and id01
    // becomes the last. The paths do not exist, which push_recent accepts.
    for (int i = 0; i < 13; ++i) {
        auto held = record.lock();
        pptx_preview::push_recent(*held, fmt::format("id{:02}", i), fmt::format("/d/{}.pptx", i));
    }
    auto list = ids();
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front(), "id12");
    EXPECT_EQ(list.back(), "id01") << "the oldest went";

    {
        auto held = record.lock();
        // The list is full and id05 is already in it, so it must move and not be added. Cutting to
        // twelve before taking out the old id05 would lose id01 and leave eleven.
        pptx_preview::push_recent(*held, "id05", "/d/5.pptx");
    }
    list = ids();
    EXPECT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front(), "id05");
    EXPECT_EQ(std::count(list.begin(), list.end(), "id05"), 1);

    // What is in memory is what the file says.
    const auto saved = pptx_preview::parse_recent_file(hubtest::read_file(list_file()));
    // push_recent writes the file itself; no separate save was called.
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, entries());
}

TEST_F(RecentList, remembering_a_file_puts_it_first_once_and_tells_the_windows) {
    const fs::path deck = file("deck.pptx", "PK");
    // The link gives the deck a second name that resolves to the same canonical path, and so to
    // the same id.
    fs::create_symlink(deck, dir / "alias.pptx");

    // A file that is not there is passed over without an error, an entry or an event.
    pptx_preview::remember_file(shell, services, dir / "missing.pptx");
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(heard("recent-presentations-changed").empty());

    pptx_preview::remember_file(shell, services, deck);
    ASSERT_EQ(entries().size(), 1u);
    // The event has a null payload, so it says that the list changed but not how.
    EXPECT_EQ(heard("recent-presentations-changed"), std::vector<Json>{Json(nullptr)});
    const RecentEntry first = entries().front();
    EXPECT_EQ(first.path, fs::canonical(deck));
    EXPECT_EQ(first.id, pptx_preview::preview_id(fs::canonical(deck)));

    // The same file by another name is already first: nothing changes, on disk or in the view.
    const auto saved_at = fs::last_write_time(list_file());
    pptx_preview::remember_file(shell, services, dir / "alias.pptx");
    EXPECT_EQ(entries(), std::vector<RecentEntry>{first});
    EXPECT_EQ(fs::last_write_time(list_file()), saved_at);
    EXPECT_EQ(heard("recent-presentations-changed").size(), 1u);

    pptx_preview::remember_file(shell, services, file("chart.png", "png"));
    // The deck is no longer first once the chart is listed, so the same call now does move it. The
    // events add up to three: the deck, the chart, and the deck moving back.
    pptx_preview::remember_file(shell, services, dir / "alias.pptx");
    EXPECT_EQ(ids(), (std::vector<std::string>{first.id, pptx_preview::preview_id(fs::canonical(dir / "chart.png"))}));
    EXPECT_EQ(heard("recent-presentations-changed").size(), 3u);
}

TEST_F(RecentList, a_google_file_is_remembered_without_an_event) {
    // Unlike remember_file, this call is given no shell. The entry has an empty path, and its
    // title and kind are held in its Google part.
    pptx_preview::remember_google(services, "1AbC", "Roadmap", false);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().front().google, (pptx_preview::GoogleDeck{"Roadmap", false}));
    EXPECT_TRUE(entries().front().path.empty());
    EXPECT_TRUE(heard("recent-presentations-changed").empty());
}

// ---------------------------------------------------------------- lookups

TEST_F(RecentList, a_reference_finds_its_entry_in_any_accepted_form) {
    const std::string id = listed(file("deck.pptx", "PK"));
    const fs::path canonical = fs::canonical(dir / "deck.pptx");
    // The prefix says nothing about the kind here: a local file is found under "gslides:" and
    // "gdocs:" as well. Prefixes are case-sensitive, only one is taken off, and the id that
    // remains must match in full.
    const struct {
        std::string reference;
        bool found;
    } cases[] = {
        {"pptx-file:" + id, true}, {id, true},          {"gslides:" + id, true},
        {"gdocs:" + id, true},     {"PPTX-FILE:" + id, false}, {"pptx-file:pptx-file:" + id, false},
        {id.substr(1), false},
    };
    // recent_path_for works on a list that is already locked, so the hold lasts for the whole
    // loop.
    auto held = record.lock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto path = pptx_preview::recent_path_for(services, *held, c.reference);
        if (c.found) {
            ASSERT_TRUE(path.ok()) << path.error();
            EXPECT_EQ(*path, canonical);
        } else {
            ASSERT_FALSE(path.ok());
            EXPECT_EQ(path.error(), "That file is not in Recent files.");
        }
    }
}

TEST_F(RecentList, a_project_file_opened_in_the_editor_resolves_though_it_is_not_listed) {
    const fs::path sheet = file("project/budget.xlsx", "PK");
    std::vector<std::string> asked;
    // The hook stands in for the editor: it knows one id, and it notes each id it is asked for.
    services.hooks.project_file = [&](const std::string& id) -> std::optional<fs::path> {
        asked.push_back(id);
        if (id == "feedc0ffee") return sheet;
        return std::nullopt;
    };
    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, "pptx-file:feedc0ffee"), sheet);
    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, "0000000000"), std::nullopt);
    // Neither id is listed, so both reach the hook, and the prefix has been taken off before it is
    // asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"feedc0ffee", "0000000000"}));
    EXPECT_TRUE(entries().empty()) << "not added to the list";
}

TEST_F(RecentList, the_view_finds_only_the_kinds_it_shows_and_decks_only_where_asked) {
    // The capital extension checks that a file's kind does not depend on upper or lower case.
    const std::string deck = listed(file("deck.PPTX", "PK"));
    const std::string sheet = listed(file("sheet.xlsx", "PK"));
    const std::string chart = listed(file("chart.png", "png"));
    pptx_preview::remember_google(services, "1AbC", "Deck", false);

    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, deck), fs::canonical(dir / "deck.PPTX"));
    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, sheet), fs::canonical(dir / "sheet.xlsx"));
    // The pane lookup accepts the deck and the sheet, this one only the deck. The chart picture
    // and the Google deck are listed too, yet the pane lookup finds no file for them.
    EXPECT_EQ(pptx_preview::recent_presentation_by_id(services, deck), fs::canonical(dir / "deck.PPTX"));
    EXPECT_EQ(pptx_preview::recent_presentation_by_id(services, sheet), std::nullopt);
    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, chart), std::nullopt);
    EXPECT_EQ(pptx_preview::recent_pane_file_by_id(services, "gdocs:1AbC"), std::nullopt);

    // The lookups above are given no held list; the ones below need it passed in, so the lock is
    // taken only now.
    auto held = record.lock();
    // Despite its name, this lookup is about every kind the view shows, as its message lists. An
    // entry of another kind gets that message, not the one for a file that is not listed.
    EXPECT_EQ(pptx_preview::recent_presentation_for(services, *held, chart).error(),
              fmt::format("{} is not a presentation, spreadsheet, document or Markdown file.",
                          fs::canonical(dir / "chart.png").string()));
    EXPECT_TRUE(pptx_preview::google_entry(*held, "gslides:1AbC").has_value());
    EXPECT_FALSE(pptx_preview::google_entry(*held, deck).has_value()) << "a local entry is no Google file";
}

// ---------------------------------------------------------------- the list's commands

TEST_F(RecentList, lists_each_entry_as_the_view_shows_it) {
    const fs::path deck = file("Q3 review.pptx", "PK");
    // Entries are added oldest first, so the expected rows below run in the opposite order, from
    // "Roadmap" to the deck.
    const std::string deck_id = listed(deck);
    const std::string gone_id = listed(file("gone.md", "# x"));
    // A listed file that disappears keeps its row, with "exists" false.
    fs::remove(dir / "gone.md");
    // An empty title makes the row fall back to a name for its kind, "Google Doc" or "Google
    // Slides deck".
    pptx_preview::remember_google(services, "1Doc", "", true);
    pptx_preview::remember_google(services, "1Deck", "", false);
    pptx_preview::remember_google(services, "1Named", "Roadmap", false);

    const auto row = [](bool exists, std::string name, std::string path, std::string kind, std::string reference) {
        return Json{{"exists", exists},
                    {"file_name", std::move(name)},
                    {"file_path", std::move(path)},
                    {"kind", std::move(kind)},
                    {"preview_ref", std::move(reference)}};
    };
    Json expected = Json::array();
    expected.push_back(row(true, "Roadmap", "https://docs.google.com/presentation/d/1Named/edit", "google_slides",
                           "gslides:1Named"));
    expected.push_back(row(true, "Google Slides deck", "https://docs.google.com/presentation/d/1Deck/edit",
                           "google_slides", "gslides:1Deck"));
    expected.push_back(row(true, "Google Doc", "https://docs.google.com/document/d/1Doc/edit", "google_docs",
                           "gdocs:1Doc"));
    // This path is put together from the canonical folder because the file itself can no longer be
    // resolved.
    expected.push_back(row(false, "gone.md", (fs::canonical(dir.path()) / "gone.md").string(), "markdown",
                           "pptx-file:" + gone_id));
    expected.push_back(row(true, "Q3 review.pptx", fs::canonical(deck).string(), "presentation", "pptx-file:" + deck_id));
    EXPECT_EQ(pptx_preview::list_recent_presentations(services), expected);
}

TEST_F(RecentList, removing_saves_and_tells_the_windows_even_when_nothing_went) {
    const std::string a = listed(file("a.pptx", "PK"));
    const std::string b = listed(file("b.pptx", "PK"));
    pptx_preview::remove_recent_presentation(shell, services, "pptx-file:" + a);
    EXPECT_EQ(ids(), std::vector<std::string>{b});
    // The entry is already gone, yet the event is sent again. Listing the files sent none, as
    // push_recent is given no shell, so the two events counted below come from the two removals.
    pptx_preview::remove_recent_presentation(shell, services, "pptx-file:" + a);
    EXPECT_EQ(heard("recent-presentations-changed").size(), 2u);
    const auto saved = pptx_preview::parse_recent_file(hubtest::read_file(list_file()));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 1u);
}

TEST_F(RecentList, reads_a_listed_file_whole_or_says_why_not) {
    // The length is given because the bytes contain a zero: two letters, four control and binary
    // bytes and the seven of " binary" make 13. Without it the string would end after four bytes,
    // and a read that stopped at the zero would go unnoticed.
    const std::string bytes("PK\x03\x04\0\xff binary", 13);
    const std::string deck = listed(file("deck.pptx", bytes));
    // value_or turns a failed read into an empty string, which then shows up as a plain mismatch.
    EXPECT_EQ(pptx_preview::read_presentation_file(services, "pptx-file:" + deck).value_or(""), bytes);

    const std::string gone = listed(file("gone.docx", "PK"));
    fs::remove(dir / "gone.docx");
    // A listed file that cannot be read is reported with its path and the system's reason; an id
    // that is not listed gets the list's own message and no path.
    EXPECT_EQ(pptx_preview::read_presentation_file(services, gone).error(),
              fmt::format("Could not read {}: No such file or directory", (fs::canonical(dir.path()) / "gone.docx").string()));
    EXPECT_EQ(pptx_preview::read_presentation_file(services, "nothing").error(), "That file is not in Recent files.");
}

}  // namespace
}  // namespace preview_test
