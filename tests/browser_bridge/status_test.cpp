// What the bridge tells onlookers: the listing records' JSON form, the chart
// windows' hub_bridge_status, and bringing a Slides presentation forward.
#include "browser_bridge/status.h"

#include "browser_bridge/extension_sessions.h"
#include "core/json.h"
#include "platform/browser_opener.h"
#include "presence_probe/host_tools.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using browser_bridge::BrowserTab;
using browser_bridge::CeSession;
using browser_bridge::PptxConnection;
using browser_bridge::TabPayload;

// Checks what the bridge shows to others and how it brings a Slides presentation to the front. The
// first test turns listing records into JSON and compares the exact text, and the HubBridgeStatus
// tests build a state through the fixture and read the status made from it. The FocusSlides tests
// replace both outside effects: ScriptedTools answers for osascript and a recording opener takes
// the place of the browser. Focusing tries the script first and opens an address only when the
// script did not find the tab, so the tests look at both the scripts run and the addresses opened.
TEST(ListingJson, members_are_in_byte_order_and_absent_ones_left_out) {
    BrowserTab tab;
    tab.bridge_id = "b";
    // A negative id must come through as a plain number.
    tab.tab_id = -4;
    tab.presentation_id = "p";
    tab.title = "T";
    tab.url = "u";
    tab.is_active = true;
    tab.last_seen_ms = 17;
    // Comparing text instead of JSON values pins the order of the members. A false flag is still
    // written, while the unset slideId is left out.
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(tab)),
              R"({"bridgeId":"b","isActive":true,"lastSeenMs":17,"presentationId":"p","stale":false,"tabId":-4,"title":"T","url":"u"})");
    tab.slide_id = "s9";
    EXPECT_EQ(browser_bridge::to_json(tab)["slideId"], "s9");

    CeSession session;
    session.session_id = "s";
    session.chart_ref = "ce:s";
    session.title = "Chart";
    session.revision = 3;
    session.last_seen_ms = 9;
    // The tab, chart type, presentation and slide are unset here and do not appear, not even as
    // null.
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(session)),
              R"({"chartRef":"ce:s","isActive":false,"lastSeenMs":9,"ready":false,"revision":3,"sessionId":"s","title":"Chart"})");
    session.tab_id = 2;
    session.chart_type = "bar";
    session.presentation_id = "p";
    session.slide_id = "g1";
    session.is_active = true;
    session.ready = true;
    // Once set, the optional members take their places in byte order among the others instead of
    // being added at the end.
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(session)),
              R"({"chartRef":"ce:s","chartType":"bar","isActive":true,"lastSeenMs":9,"presentationId":"p","ready":true,"revision":3,"sessionId":"s","slideId":"g1","tabId":2,"title":"Chart"})");

    PptxConnection connection;
    connection.connection_id = "c";
    connection.bridge_id = "b";
    connection.runtime_id = "r";
    connection.channel = "prod";
    connection.addin_id = "a";
    connection.origin = "https://o";
    connection.last_seen_ms = 5;
    // The version and the presentation's id and title are unset and left out; the second text
    // below has them.
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(connection)),
              R"({"addinId":"a","bridgeId":"b","channel":"prod","connectionId":"c","lastSeenMs":5,"origin":"https://o","runtimeId":"r"})");
    connection.version = "1.0";
    connection.presentation_id = "deck";
    connection.presentation_title = "Deck";
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(connection)),
              R"({"addinId":"a","bridgeId":"b","channel":"prod","connectionId":"c","lastSeenMs":5,"origin":"https://o","presentationId":"deck","presentationTitle":"Deck","runtimeId":"r","version":"1.0"})");

    // This record keeps an order of its own, title, url, presentationId, tabId, and not the byte
    // order of those above.
    EXPECT_EQ(core::to_compact_json(browser_bridge::to_json(browser_bridge::SlidesPresentationLink{"T", "u", "p", 3})),
              R"({"title":"T","url":"u","presentationId":"p","tabId":3})");
}

class HubBridgeStatus : public ::testing::Test, protected bridgetest::StateOnManualClock {
protected:
    // Builds the status anew at each call, so it reflects the state and the clock at that moment.
    core::Json status() { return browser_bridge::hub_bridge_status(state); }
};

TEST_F(HubBridgeStatus, without_the_extension_there_is_no_active_presentation) {
    const auto answer = status();
    // Unlike the optional members of a listing, activePresentation is written as null when there
    // is none. The epoch is random, so it is spliced into the expected text.
    EXPECT_EQ(core::to_compact_json(answer), R"({"activePresentation":null,"extensionConnected":false,"hubEpoch":")" +
                                                 state.hub_epoch() + R"(","syncing":true})");
}

TEST_F(HubBridgeStatus, a_reconciling_profile_counts_as_connected_but_lists_nothing) {
    connect_profile("b1", "c1", false);
    // The report puts a tab in the state, so the null below comes from the profile not having
    // settled and not from a lack of tabs.
    browser_bridge::upsert_tab(state, "b1", TabPayload{.tab_id = 1, .presentation_id = "p1"}, true);
    const auto answer = status();
    EXPECT_TRUE(answer["extensionConnected"].get<bool>());
    EXPECT_TRUE(answer["activePresentation"].is_null());
}

TEST_F(HubBridgeStatus, the_active_tab_of_a_settled_profile_is_given_whole) {
    connect_profile("b1", "c1");
    browser_bridge::upsert_tab(state, "b1", TabPayload{.tab_id = 1, .presentation_id = "p1", .title = "One", .is_active = false}, true);
    // The active tab is reported 10 ms after the inactive one, so the two have different ages.
    advance(10);
    browser_bridge::upsert_tab(state, "b1",
                               TabPayload{.tab_id = 2, .presentation_id = "p2", .slide_id = "g2", .title = "Two - Google Slides",
                                          .url = "https://docs.google.com/presentation/d/p2/edit", .is_active = true},
                               true);
    advance(10);
    const auto answer = status();
    // The clock stands still between the two calls, so the status must hold the very record that
    // the state would list, with the same times and flags.
    EXPECT_EQ(answer["activePresentation"], browser_bridge::to_json(*state.active_presentation()));
    EXPECT_EQ(answer["activePresentation"]["presentationId"], "p2");
    EXPECT_EQ(answer["activePresentation"]["slideId"], "g2");
    EXPECT_TRUE(answer["extensionConnected"].get<bool>());
    // The only profile has settled, so nothing is left to sync.
    EXPECT_FALSE(answer["syncing"].get<bool>());
}

// Plays osascript's answer and keeps the script it was given.
struct ScriptedTools final : presence_probe::HostTools {
    // Empty means that osascript cannot be run at all, which differs from a run that ends with an
    // error.
    std::optional<presence_probe::ToolRun> answer;
    std::vector<std::string> scripts;

    // The other tools are not part of these tests: no process is reported as running and the rest
    // answer as unavailable.
    bool process_running(std::span<const std::string_view>) override { return false; }
    core::Result<presence_probe::ToolRun> plutil_json(const std::filesystem::path&) override { return unavailable(); }
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override { return unavailable(); }
    core::Result<presence_probe::ToolRun> osascript(std::string_view script) override {
        // Recorded before the answer is looked at, so an attempt counts even where osascript is
        // unavailable. The copy keeps the text after the caller's view has ended.
        scripts.emplace_back(script);
        if (!answer) return unavailable();
        return *answer;
    }
    static core::Error unavailable() { return core::fail(std::string(presence_probe::kNotAvailableText)); }
};

TEST(FocusSlides, escapes_the_key_for_the_script) {
    const struct {
        const char* key;
        const char* escaped;
    } cases[] = {
        {"1AbC-d_e", "1AbC-d_e"},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\b)", R"(a\\b)"},
        {R"(\")", R"(\\\")"},
    };
    // Quotes and backslashes each get one backslash in front. Were quotes treated first and
    // backslashes afterwards, the backslash just added would be doubled and the quote would end
    // the script's string early.
    for (const auto& c : cases) EXPECT_EQ(browser_bridge::escape_for_script(c.key), c.escaped) << c.key;
    // The key is passed in its escaped form and must appear unchanged between quotes, so
    // focus_script does no escaping and its caller has to.
    const auto script = browser_bridge::focus_script(R"(x\"y)");
    EXPECT_NE(script.find(R"("x\"y")"), std::string::npos);
    EXPECT_NE(script.find(R"(tell application "Google Chrome")"), std::string::npos);
}

TEST(FocusSlides, brings_the_tab_forward_or_opens_the_presentation) {
    // The address built when only an id is known: \" p1 \" is trimmed and becomes this prefix
    // followed by \"p1/edit\".
    const std::string edit = "https://docs.google.com/presentation/d/";
    const struct {
        const char* what;
        std::string url;
        std::string presentation_id;
        std::optional<presence_probe::ToolRun> script_answer;
        std::vector<std::string> opened;
    } cases[] = {
        {"the tab was found", "https://docs.google.com/presentation/d/p1/edit", "p1", presence_probe::ToolRun{0, "found\n"}, {}},
        {"no such tab", "https://docs.google.com/presentation/d/p1/edit#slide=2", "p1",
         presence_probe::ToolRun{0, "missing\n"}, {"https://docs.google.com/presentation/d/p1/edit#slide=2"}},
        {"the script failed", "https://docs.google.com/presentation/d/p1/edit", "p1",
         presence_probe::ToolRun{1, "found"}, {"https://docs.google.com/presentation/d/p1/edit"}},
        {"no osascript here, only an id", "", " p1 ", std::nullopt, {edit + "p1/edit"}},
        {"no osascript here, only an address", "https://docs.google.com/presentation/d/p9/edit", "  ", std::nullopt,
         {"https://docs.google.com/presentation/d/p9/edit"}},
    };
    // Only a run that ends with 0 and prints \"found\" keeps the browser closed; \"found\" with
    // status 1 still opens the address. A given address is opened as it stands, including its
    // #slide part.
    for (const auto& c : cases) {
        // New tools and a new browser for each case, so the lists checked below hold that case's
        // calls alone.
        ScriptedTools tools;
        tools.answer = c.script_answer;
        platform::RecordingBrowserOpener browser;
        const auto focused = browser_bridge::focus_slides_presentation(tools, browser, c.url, c.presentation_id);
        EXPECT_TRUE(focused.ok()) << c.what;
        EXPECT_EQ(browser.opened(), c.opened) << c.what;
        // The script is tried exactly once in each case, even when the id is blank and only the
        // address names the presentation.
        ASSERT_EQ(tools.scripts.size(), 1u) << c.what;
    }
}

TEST(FocusSlides, refuses_what_it_cannot_open) {
    ScriptedTools tools;
    platform::RecordingBrowserOpener browser;
    // A space and a tab count as no address and no id.
    auto focused = browser_bridge::focus_slides_presentation(tools, browser, " ", "\t");
    ASSERT_FALSE(focused.ok());
    EXPECT_EQ(focused.error(), "That Slides presentation has no address.");
    EXPECT_TRUE(tools.scripts.empty()) << "nothing is run without a key";

    // The address came from a peer: nothing but an https Google Slides address is opened.
    for (const char* address : {"file:///etc/passwd", "http://docs.google.com/presentation/d/p1/edit",
                                "https://docs.google.com.example/presentation/d/p1", "https://evil.example/presentation/d/p1",
                                "https://docs.google.com/document/d/p1/edit", "https://user@docs.google.com/presentation/d/p1",
                                "https://docs.google.com:8443/presentation/d/p1"}) {
        // With an empty id the address alone decides. One refused host begins with docs.google.com
        // and another address has a user name in front of it, so the scheme, the whole host and
        // the path all have to match, with no user or port.
        focused = browser_bridge::focus_slides_presentation(tools, browser, address, "");
        ASSERT_FALSE(focused.ok()) << address;
        EXPECT_EQ(focused.error(), "refusing to open " + std::string(address) + ": it is not a Google Slides address");
    }
    focused = browser_bridge::focus_slides_presentation(tools, browser, "", "p1/../../../elsewhere");
    // The same browser serves the whole test, so the empty list also shows that none of the
    // addresses above was opened.
    EXPECT_TRUE(browser.opened().empty()) << "an id cannot lead the address elsewhere";

    // The tools still have no answer, so focusing goes on to the browser and meets this failure,
    // which is passed on behind a text of its own.
    browser.set_failure("failed to open browser: No such file or directory");
    focused = browser_bridge::focus_slides_presentation(tools, browser, "", "p1");
    ASSERT_FALSE(focused.ok());
    EXPECT_EQ(focused.error(), "Could not open that presentation: failed to open browser: No such file or directory");
    // An opening that failed is not recorded as opened.
    EXPECT_TRUE(browser.opened().empty());
}

}  // namespace
