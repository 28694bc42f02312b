// Files handed to other applications: a deck to PowerPoint's script, other
// files and folders to the system's opener, Google files to the browser, and
// chart pictures to chart windows.
#include "pptx_preview/outside_apps.h"

#include "chart_png/png_builder.h"
#include "popup/chart_windows.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "preview_fixture.h"
#include "support/eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace preview_test {
namespace {

class OutsideApps : public PreviewTest {};

// The name holds both characters that need a backslash in an AppleScript string. A bare quote
// would end the string early, and the rest of the name would be read as script.
TEST(PowerPointScript, names_the_file_in_an_escaped_applescript_string) {
    EXPECT_EQ(pptx_preview::powerpoint_open_script(R"(/Users/ann/"Q3" \ final.pptx)"),
              "tell application \"Microsoft PowerPoint\"\n"
              "activate\n"
              "open POSIX file \"/Users/ann/\\\"Q3\\\" \\\\ final.pptx\"\n"
              "end tell");
}

TEST_F(OutsideApps, a_deck_goes_to_powerpoint_and_anything_else_to_the_opener) {
    const fs::path deck = file("deck.pptx", "PK");
    const fs::path sheet = file("sheet.xlsx", "PK");
    using Behaviour = ScriptedTools::Behaviour;
    // One row is one opening. Only a failure to start osascript passes the deck on to the opener;
    // a script that ran and refused is reported, and one still running at the limit counts as
    // opened. A file that is not a deck goes straight to the opener.
    const struct {
        const char* what;
        fs::path path;
        Behaviour osascript;
        std::optional<std::string> opener_failure;
        std::optional<std::string> error;  // nothing: it opened
        // Counts attempts: the scripted osascript records its script before it looks at whether it
        // may start, so the row without osascript expects true here.
        bool asks_powerpoint;
        // Counts openings that worked: the recording opener notes nothing when it fails, so the
        // last row expects false although the opener was asked.
        bool uses_opener;
    } cases[] = {
        {"PowerPoint opens it", deck, {true, 0, 0ms}, {}, {}, true, false},
        {"PowerPoint refuses it", deck, {true, 1, 0ms}, {}, "Could not open the file in PowerPoint.", true, false},
        {"PowerPoint still starting at the limit", deck, {true, 0, 3000ms}, {}, {}, true, false},
        {"no osascript here", deck, {false, 0, 0ms}, {}, {}, true, true},
        {"not a deck", sheet, {true, 0, 0ms}, {}, {}, false, true},
        {"the opener cannot start", sheet, {true, 0, 0ms}, "No such file or directory",
         "Could not open the file: No such file or directory", false, false},
    };
    // The slow row runs for 3000 ms against this 300 ms limit.
    services.timings.powerpoint_open = 300ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorders keep everything from earlier rows, so each row is judged by the difference
        // from these counts.
        const auto scripts_before = tools->scripts().size();
        const auto opened_before = opener->opened().size();
        tools->script(c.osascript);
        // An empty value clears the failure an earlier row may have set.
        opener->fail_with(c.opener_failure);
        const auto started = std::chrono::steady_clock::now();
        const auto opened = run(pptx_preview::open_with_app(services, c.path));
        if (c.error) {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error(), *c.error);
        } else {
            EXPECT_TRUE(opened.ok()) << opened.error();
        }
        // 2000 ms lies between the 300 ms limit and the 3000 ms run, so waiting for the script's
        // end would fail here while a slow machine still has room.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms) << "never waits past the limit";
        EXPECT_EQ(tools->scripts().size() - scripts_before, c.asks_powerpoint ? 1u : 0u);
        const auto now_opened = opener->opened();
        // This stops the test on a wrong count, because back() below needs at least one entry.
        ASSERT_EQ(now_opened.size() - opened_before, c.uses_opener ? 1u : 0u);
        if (c.uses_opener) {
            EXPECT_EQ(now_opened.back(), c.path);
        }
    }
    // The first script comes from the first row, and it names the deck by the path that was passed
    // in.
    EXPECT_EQ(tools->scripts().front(), pptx_preview::powerpoint_open_script(deck));
}

// A missing file whose folder remains still opens that folder; only when the folder is gone too is
// the file reported as not on disk. The recorder therefore holds the same folder twice and nothing
// for the third path.
TEST_F(OutsideApps, showing_a_file_opens_its_folder_or_says_it_is_gone) {
    const fs::path deck = file("sub/deck.pptx", "PK");
    const fs::path missing = dir / "sub" / "gone.pptx";
    const fs::path nowhere = dir / "no-folder" / "gone.pptx";
    EXPECT_TRUE(pptx_preview::reveal_in_folder(services, deck).ok());
    EXPECT_TRUE(pptx_preview::reveal_in_folder(services, missing).ok());
    EXPECT_EQ(opener->opened(), (std::vector<fs::path>{dir / "sub", dir / "sub"}));
    EXPECT_EQ(pptx_preview::reveal_in_folder(services, nowhere).error(), fmt::format("{} is not on disk.", nowhere.string()));

    opener->fail_with("Permission denied");
    // The wording tells the two cases apart: "the file" when it exists, "the folder" when only its
    // folder could be shown.
    EXPECT_EQ(pptx_preview::reveal_in_folder(services, deck).error(), "Could not show the file in Finder: Permission denied");
    EXPECT_EQ(pptx_preview::reveal_in_folder(services, missing).error(),
              "Could not show the folder in Finder: Permission denied");
}

// A system opener that cannot start names what failed, then the system's reason.
TEST(SystemOpener, a_program_that_cannot_start_is_named_in_the_error) {
    hubtest::TempDir dir;
    // The temporary folder is new and empty, so no program can be found at this path. spawn_ok
    // joins its own text and the system's reason with a colon.
    const auto missing = platform::make_system_file_opener((dir / "no-such-program").string());
    EXPECT_EQ(pptx_preview::spawn_ok(*missing, dir.path(), "Could not open the file").error(),
              "Could not open the file: No such file or directory");
}

// ---------------------------------------------------------------- the list's openings

TEST_F(OutsideApps, a_recent_entry_opens_in_its_application_its_folder_or_the_browser) {
    const fs::path sheet = file("sheet.xlsx", "PK");
    const std::string sheet_id = listed(sheet);
    // Listing needs the file on disk, so it is removed only afterwards; the entry stays in the
    // list.
    const std::string gone_id = listed(file("gone.docx", "PK"));
    fs::remove(dir / "gone.docx");
    pptx_preview::remember_google(services, "1Doc", "Plan", true);

    // Prefixed and bare ids are both accepted, so each command is called with a different form.
    EXPECT_TRUE(run(pptx_preview::open_recent_in_app(app, "pptx-file:" + sheet_id)).ok());
    EXPECT_TRUE(run(pptx_preview::reveal_recent_file(app, sheet_id)).ok());
    // The list stores canonical paths, which differ from the plain ones when the temporary folder
    // is reached through a symbolic link.
    EXPECT_EQ(opener->opened(), (std::vector<fs::path>{fs::canonical(sheet), fs::canonical(dir.path())}));

    // The folder is made canonical and the name added by hand, since fs::canonical throws for the
    // file that is gone.
    const std::string gone = (fs::canonical(dir.path()) / "gone.docx").string();
    EXPECT_EQ(run(pptx_preview::open_recent_in_app(app, gone_id)).error(), gone + " is not on disk.");
    EXPECT_TRUE(run(pptx_preview::reveal_recent_file(app, gone_id)).ok()) << "its folder is still there";
    EXPECT_EQ(run(pptx_preview::open_recent_in_app(app, "pptx-file:0000000000")).error(),
              "That file is not in Recent files.");

    // A Google entry has no local path or folder, so opening and revealing it both end at the same
    // address. The document flag given to remember_google chooses the "document" form of that
    // address.
    EXPECT_TRUE(run(pptx_preview::open_recent_in_app(app, "gdocs:1Doc")).ok());
    EXPECT_TRUE(run(pptx_preview::reveal_recent_file(app, "1Doc")).ok());
    EXPECT_EQ(browser->opened(), (std::vector<std::string>{"https://docs.google.com/document/d/1Doc/edit",
                                                           "https://docs.google.com/document/d/1Doc/edit"}));
    browser->set_failure("failed to open browser: No such file or directory");
    // The browser's own error comes through unchanged, with no text put before it.
    EXPECT_EQ(run(pptx_preview::open_recent_in_app(app, "gdocs:1Doc")).error(),
              "failed to open browser: No such file or directory");
}

TEST_F(OutsideApps, a_recent_chart_picture_opens_in_a_chart_window_once) {
    const std::string chart_json = std::string(hubtest::kSampleChart);
    // The picture carries the chart's JSON inside the PNG, and the window's start data must give
    // back that same JSON.
    const fs::path picture = file("sales.png", hubtest::chart_png(hubtest::v1_payload(chart_json)));
    const std::string id = listed(picture);
    const std::string plain_id = listed(file("plain.png", hubtest::plain_png()));
    const std::string broken_id = listed(file("broken.png", "not a png"));

    ASSERT_TRUE(run(pptx_preview::open_recent_chart(app, id)).ok());
    const auto charts = popup::list_hub_charts(popup::App{shell, windows});
    ASSERT_EQ(charts.size(), 1u);
    const std::string label = charts.front().window_label;
    // The start data is stored under the window's label, which is why the label is read from the
    // chart list first.
    const auto boot = windows.boot_payloads.with([&](auto& payloads) { return payloads.at(label); });
    ASSERT_TRUE(boot.ok());
    EXPECT_EQ((*boot)["initialCd"], Json::parse(chart_json));
    EXPECT_EQ((*boot)["initialFilePath"], fs::canonical(picture).string());
    EXPECT_TRUE((*boot)["documentCreatedAt"].is_string());
    EXPECT_EQ(shell.focused_window(), label);

    // Once its page says it holds the file, asking again brings that window back.
    ASSERT_TRUE(windows.window_states.with([&](auto& states) {
        states[label].file_path = fs::canonical(picture).string();
    }).ok());
    // Focus is moved away first; otherwise the focus check below would pass even if the second
    // opening did nothing.
    ASSERT_TRUE(shell.set_focus("listener").ok());
    ASSERT_TRUE(run(pptx_preview::open_recent_chart(app, "pptx-file:" + id)).ok());
    EXPECT_EQ(popup::list_hub_charts(popup::App{shell, windows}).size(), 1u);
    EXPECT_EQ(shell.focused_window(), label);

    // Three kinds of failure follow: a valid PNG without chart data, bytes that are no PNG, where
    // some reason must be given but its wording is left open, and an id that is not listed. None
    // may open a window, so the count stays at one.
    EXPECT_EQ(run(pptx_preview::open_recent_chart(app, plain_id)).error(),
              fmt::format("{} has no Plotwright chart data.", fs::canonical(dir / "plain.png").string()));
    EXPECT_THAT(run(pptx_preview::open_recent_chart(app, broken_id)).error(), testing::Not(testing::IsEmpty()));
    EXPECT_EQ(run(pptx_preview::open_recent_chart(app, "nothing")).error(), "That file is not in Recent files.");
    EXPECT_EQ(popup::list_hub_charts(popup::App{shell, windows}).size(), 1u);
}

}  // namespace
}  // namespace preview_test
