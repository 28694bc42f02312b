// Bringing a PowerPoint presentation forward and offering the add-in: what
// the opener and osascript are asked, in which order, and what the user is
// told when neither works.
#include "pptx_guide/guide.h"

#include "core/json.h"
#include "fake_opener.h"
#include "support/env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using guidetest::FakeOpener;
using guidetest::ScriptTools;
using Opened = FakeOpener::Opened;

// The application the opener must be told to use for a local deck, spelled out here so that a
// changed name in the module shows up.
constexpr const char* kPowerPoint = "Microsoft PowerPoint";

// ---------------------------------------------------------------- which file a presentation id names

struct PathCase {
    const char* id;
    // The path expected as text, or nothing when the id must not be taken for a file.
    std::optional<std::string> path;
};

class PresentationPath : public testing::TestWithParam<PathCase> {};

TEST_P(PresentationPath, is_read_from_file_addresses_absolute_paths_and_drive_paths_only) {
    const auto path = pptx_guide::presentation_path(GetParam().id);
    // The text after EXPECT_FALSE is evaluated only when the check fails, which is when there is a
    // path to print. In the other branch ASSERT_TRUE must come first, because the next line
    // dereferences the optional.
    if (!GetParam().path) {
        EXPECT_FALSE(path) << path->string();
    } else {
        ASSERT_TRUE(path);
        EXPECT_EQ(path->string(), *GetParam().path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, PresentationPath,
    testing::Values(PathCase{"file:///Users/me/My%20Deck.pptx", "/Users/me/My Deck.pptx"},
                    PathCase{"file:///tmp/%e2%82%ac%2Fq3.pptx", "/tmp/\u20ac/q3.pptx"},
                    PathCase{"file:///tmp/%FF.pptx", "/tmp/\uFFFD.pptx"},
                    PathCase{"file:///tmp/100%.pptx", "/tmp/100%.pptx"},
                    PathCase{"  /Users/me/deck.pptx \n", "/Users/me/deck.pptx"},
                    PathCase{"C:\\Decks\\q3.pptx", "C:\\Decks\\q3.pptx"},
                    PathCase{"C:x", "C:x"},
                    PathCase{"\u00e9:x", "\u00e9:x"},
                    PathCase{"C:", std::nullopt},
                    PathCase{"ab:c", std::nullopt},
                    PathCase{"https://example.sharepoint.com/deck.pptx", std::nullopt},
                    PathCase{"deck-7", std::nullopt},
                    PathCase{"", std::nullopt}));

// ---------------------------------------------------------------- focus_powerpoint_presentation

TEST(FocusScript, activates_powerpoint_and_raises_the_first_window_whose_name_holds_the_title) {
    // The script is compared whole, blanks and line ends included. FocusPresentation builds its
    // expected script with focus_script itself, so the wording is pinned here and nowhere else.
    EXPECT_EQ(pptx_guide::focus_script("Q3 review"),
              "tell application \"Microsoft PowerPoint\"\n"
              "  activate\n"
              "  repeat with w in windows\n"
              "    if name of w contains \"Q3 review\" then\n"
              "      set index of w to 1\n"
              "      exit repeat\n"
              "    end if\n"
              "  end repeat\n"
              "end tell");
}

TEST(FocusScript, a_title_reaches_the_script_with_backslashes_and_quotes_escaped) {
    const struct {
        const char* title;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\decks", "C:\\\\decks"},
        // The backslash that escapes a quote must not be doubled in turn.
        {"\\\"", "\\\\\\\""},
    };
    // Each quote and each backslash gains one backslash in front. The last title is two
    // characters, a backslash and a quote, and comes out as four; replacing quotes first and
    // backslashes second would give five.
    for (const auto& c : cases) EXPECT_EQ(pptx_guide::escape_for_applescript(c.title), c.escaped) << c.title;

    FakeOpener opener;
    ScriptTools tools;
    // Without a status ScriptTools still records the script but answers that osascript is not
    // available, and the call below would fail.
    tools.osascript_status = 0;
    // The table above tests the helper alone; this goes through the full call. With no id there is
    // no deck to open, so the title has to reach osascript.
    ASSERT_TRUE(pptx_guide::focus_powerpoint_presentation(opener, tools, "Budget \"final\" \\ v2", std::nullopt).ok());
    ASSERT_EQ(tools.scripts.size(), 1u);
    EXPECT_NE(tools.scripts[0].find("    if name of w contains \"Budget \\\"final\\\" \\\\ v2\" then\n"), std::string::npos)
        << tools.scripts[0];
}

// Gives each test a deck that exists and an osascript that succeeds; a test then changes the one
// answer it is about.
class FocusPresentation : public testing::Test {
protected:
    FocusPresentation() {
        hubtest::write_file(deck, "deck bytes");
        tools.osascript_status = 0;
    }

    // The title is fixed, so the expected script is the same in every test that compares it.
    core::Status focus(std::optional<std::string> id) {
        return pptx_guide::focus_powerpoint_presentation(opener, tools, "Quarterly review", id);
    }

    hubtest::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration, and the constructor's body then writes the file. The blank in the name makes
    // the encoded and the plain spelling differ.
    const fs::path deck = dir / "My Deck.pptx";
    FakeOpener opener;
    ScriptTools tools;
};

TEST_F(FocusPresentation, opens_a_local_deck_that_exists_in_powerpoint_and_runs_no_script) {
    const std::string encoded = fmt::format("file://{}/My%20Deck.pptx", dir.path().string());
    // One deck in three spellings: a file address with the blank written as %20, the plain path,
    // and the path with white space around it.
    for (const std::string& id : {encoded, deck.string(), " " + deck.string() + "\t"}) {
        SCOPED_TRACE(id);
        // A new opener forgets the requests of the round before, so the comparison below sees this
        // round's alone.
        opener = FakeOpener{};
        // The status is stored under the plain path. A target handed over still encoded or
        // untrimmed would find no entry, and the opener would report a failure to start.
        opener.statuses[deck.string()] = 0;
        ASSERT_TRUE(focus(id).ok());
        EXPECT_EQ(opener.asked, (std::vector<Opened>{{deck.string(), kPowerPoint, true}}));
    }
    // The scripts are not cleared between rounds, so this one check covers all three spellings.
    EXPECT_TRUE(tools.scripts.empty());
}

TEST_F(FocusPresentation, asks_powerpoint_by_script_when_there_is_no_deck_to_open_or_it_does_not_open) {
    // It exists and has a deck's extension, so a test for existence alone would hand it to the
    // opener.
    fs::create_directories(dir / "folder.pptx");
    const struct {
        const char* what;
        std::optional<std::string> id;
        std::optional<int> opener_status;  // none: the opener cannot start
        bool opener_asked;
    } cases[] = {
        {"no identifier", std::nullopt, 0, false},
        {"an identifier that is no path", "https://example.sharepoint.com/r/deck.pptx", 0, false},
        {"a path to no file", (dir / "missing.pptx").string(), 0, false},
        {"a path to a folder", (dir / "folder.pptx").string(), 0, false},
        {"an opener that fails", deck.string(), 1, true},
        {"an opener that cannot start", deck.string(), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opener = FakeOpener{};
        // In the first four cases the opener would succeed if it were asked. A wrong request would
        // therefore leave the list of scripts empty and fail the test, not slip through to the
        // script.
        if (c.opener_status) opener.statuses[c.id.value_or("")] = *c.opener_status;
        tools.scripts.clear();
        ASSERT_TRUE(focus(c.id).ok());
        EXPECT_EQ(opener.asked.size(), c.opener_asked ? 1u : 0u);
        EXPECT_EQ(tools.scripts, std::vector<std::string>{pptx_guide::focus_script("Quarterly review")});
    }
}

TEST_F(FocusPresentation, fails_only_when_the_script_cannot_be_run) {
    tools.osascript_status = 1;  // no window with that title: still done
    EXPECT_TRUE(focus(std::nullopt).ok());
    // With no status osascript cannot be started. The fake's error text is the part of the
    // expected message after the colon.
    tools.osascript_status.reset();
    const auto failed = focus(std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not bring PowerPoint forward: not available on this system");
}

// ---------------------------------------------------------------- open_powerpoint_install_guide

std::string expected_store_link() {
    // The link is put together from the configuration file itself, so the test does not lean on
    // the values the module carries.
    const auto store = core::Json::parse(hubtest::read_file(fs::path(HUB_CONFIG_DIR) / "powerpoint-store.json"));
    return fmt::format("ms-powerpoint:{}/addinstemplate/en-US/{}/{}/none/Plotwright.pptx?omexsrctype=1&isexternallink=1",
                       store["serviceAddress"].get<std::string>(), store["templateId"].get<std::string>(),
                       store["assetId"].get<std::string>());
}

TEST(OfficeStoreLink, names_the_add_in_template_of_the_store_listing) {
    EXPECT_EQ(pptx_guide::office_store_link(), expected_store_link());
}

class InstallGuide : public testing::Test {
protected:
    // Both folders hold a deck, so a test that expects one of them also shows which is tried
    // first.
    InstallGuide() {
        hubtest::write_file(resources / pptx_guide::kGuideFileName, "guide");
        hubtest::write_file(build_resources / pptx_guide::kGuideFileName, "guide");
    }

    core::Status open_guide(const pptx_guide::GuideFolders& folders) {
        return pptx_guide::open_powerpoint_install_guide(opener, folders);
    }

    hubtest::TempDir dir;
    // This path and the next are made from dir and need it declared before them.
    const fs::path resources = dir / "app" / "resources";
    const fs::path build_resources = dir / "source" / "resources";
    FakeOpener opener;
    const std::string link = pptx_guide::office_store_link();
};

TEST_F(InstallGuide, offers_the_add_in_through_the_store_when_the_desktop_opens_its_link) {
    opener.statuses[link] = 0;
    ASSERT_TRUE(open_guide({resources, build_resources}).ok());
    // One request, waited for: once the link opens, no deck is started.
    EXPECT_EQ(opener.asked, (std::vector<Opened>{{link, std::nullopt, true}}));
}

TEST_F(InstallGuide, starts_the_deck_from_the_first_folder_that_has_it_when_the_link_does_not_open) {
    const fs::path empty = dir / "empty";
    // A plain existence check would stop at this folder and never reach the second one.
    fs::create_directories(empty / pptx_guide::kGuideFileName);  // a folder of that name is no deck
    const struct {
        const char* what;
        // None: the opener cannot start for the link, which must lead to the deck just as a
        // nonzero status does.
        std::optional<int> link_status;
        pptx_guide::GuideFolders folders;
        fs::path started;
    } cases[] = {
        {"link refused, deck in the resource folder", 1, {resources, build_resources}, resources},
        {"link cannot start, deck in the resource folder", std::nullopt, {resources, build_resources}, resources},
        {"no resource folder", 4, {std::nullopt, build_resources}, build_resources},
        {"the resource folder lacks the deck", 4, {empty, build_resources}, build_resources},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opener = FakeOpener{};
        if (c.link_status) opener.statuses[link] = *c.link_status;
        ASSERT_TRUE(open_guide(c.folders).ok());
        const std::string deck = (c.started / pptx_guide::kGuideFileName).string();
        // The list fixes the order as well as the kind of call: first the link, waited for so that
        // its status can decide, then the deck, started without waiting and without naming an
        // application.
        EXPECT_EQ(opener.asked, (std::vector<Opened>{{link, std::nullopt, true}, {deck, std::nullopt, false}}));
    }
}

TEST_F(InstallGuide, says_so_when_the_build_has_no_deck_or_the_opener_cannot_start) {
    opener.statuses[link] = 1;
    // Neither folder exists. The refused link sends the call on to look for a deck, and the search
    // must end in an error.
    const auto missing = open_guide({dir / "nowhere", dir / "nowhere either"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "PowerPoint install guide is not in this Hub build.");
    // The one request is the link.
    EXPECT_EQ(opener.asked.size(), 1u) << "nothing is started without a deck";

    // This affects start() alone. The link goes through open_and_wait and still gets the status 1
    // set above, so the failure comes from starting the deck.
    opener.start_failure = "Permission denied";
    const auto not_started = open_guide({resources, build_resources});
    ASSERT_FALSE(not_started.ok());
    EXPECT_EQ(not_started.error(), "failed to open install guide: Permission denied");
}

TEST(InstallGuideFolders, are_the_resources_beside_the_executable_then_the_source_trees) {
    const auto folders = pptx_guide::install_guide_folders();
    ASSERT_TRUE(folders.resources);
    // On Linux /proc/self/exe is a link to the running program, here the test itself, so the
    // expected folder lies beside the test's executable.
    EXPECT_EQ(*folders.resources, fs::read_symlink("/proc/self/exe").parent_path() / "resources");
    EXPECT_EQ(folders.build_resources, fs::path(HUB_SOURCE_DIR) / "resources");
    // The deck this build ships is found.
    EXPECT_TRUE(pptx_guide::find_install_guide(folders));
}

}  // namespace
