// The status menu's bridge status over a bridge state filled the way the
// connections fill it, on a clock the test moves, with presence probes that
// answer what each case needs.
#include "bridge_status/tray_status.h"

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/state_fixture.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using bridge_status::PptxPresentationLink;
using bridge_status::TrayBridgeStatus;
using browser_bridge::SlidesPresentationLink;
using browser_bridge::TabPayload;
using chrome_policy::ChromeManagement;
using pptx_presence::PptxPresence;
using slides_presence::SlidesPresence;

// Milliseconds, the unit the manual clock is advanced in.
constexpr std::uint64_t kGrace = bridge_status::kStartupGraceMs;

// A test sets the two presence answers, fills the bridge state through the helpers, moves the
// clock if needed and then calls status(). The base class supplies the state, the clock and the
// connect functions. Each test gets a new fixture, so neither state nor counters carry over.
class TrayStatus : public ::testing::Test, protected bridgetest::StateOnManualClock {
protected:
    // What the probes answer. Both are read when a probe runs, so a test has to assign them before
    // calling status().
    SlidesPresence slides;
    PptxPresence pptx;
    // Probe runs since the test began, summed over all its status() calls.
    int slides_probes = 0;
    int pptx_probes = 0;

    // The lambdas capture the fixture and not copies of the answers, so a later call sees values
    // changed in between. The charts are handed over by move and default to none.
    TrayBridgeStatus status(std::vector<popup::HubChartLink> charts = {}) {
        bridge_status::PresenceProbes probes{
            [this] { ++slides_probes; return slides; },
            [this] { ++pptx_probes; return pptx; },
        };
        return bridge_status::tray_bridge_status(state, std::move(charts), probes);
    }

    void tab(const std::string& bridge, std::int64_t id, const std::string& title) {
        browser_bridge::upsert_tab(state, bridge,
                                   TabPayload{.tab_id = id, .presentation_id = "deck-" + std::to_string(id),
                                              .title = title, .url = "https://slides/" + std::to_string(id)},
                                   true);
    }

    void profile(const std::string& bridge, const std::string& account_name, bool settled = true) {
        connect_profile(bridge, "connection-" + bridge, settled);
        browser_bridge::apply_ce_profile_account(state, bridge, account_name, account_name + "@example.com", "#123456");
    }

    // An add-in connection of the add-in running as `bridge`.
    void addin(const std::string& connection, const std::string& bridge, std::optional<std::string> presentation_id,
               std::optional<std::string> title = std::nullopt) {
        // connect_addin takes no bridge id, so the id is written into the stored record
        // afterwards, under the mutex of that map. at() throws if the connection was not stored,
        // where operator[] would quietly add an empty one.
        connect_addin(connection, std::move(title), std::move(presentation_id));
        std::lock_guard lock(state.pptx_connections.mutex);
        state.pptx_connections.value.at(connection).bridge_id = bridge;
    }

    // Moves exactly to the end of the window, the first moment at which waiting is over.
    void past_start_up() { advance(kGrace); }
};

TEST_F(TrayStatus, waits_for_the_extension_in_the_first_25_seconds) {
    // Both answers are already positive, yet the line still says it is checking, because the
    // start-up window comes before the probe results.
    slides = {.extension_installed = true, .chrome_running = true};
    auto first = status();
    EXPECT_EQ(first.slides_status_text, "Checking for presentations…");
    EXPECT_FALSE(first.slides_status_live);
    EXPECT_TRUE(first.slides_pending);

    // The two steps add up to kGrace. One millisecond before it the status is still pending, and
    // at kGrace itself it is not, so the end of the window does not belong to it.
    advance(kGrace - 1);
    EXPECT_TRUE(status().slides_pending);
    advance(1);
    const auto later = status();
    EXPECT_FALSE(later.slides_pending);
    EXPECT_EQ(later.slides_status_text, "Chrome running, extension installed but not running");
}

TEST_F(TrayStatus, each_line_says_what_is_missing) {
    // Inside the window the waiting text could stand in place of the ones listed here.
    past_start_up();
    // Each pair of flags feeds both probes. The two sides differ in the last row: Chrome's state
    // is still mentioned when nothing is installed, while the PowerPoint line says only that the
    // add-in is missing.
    const struct {
        bool installed;
        bool running;
        const char* slides_text;
        const char* pptx_text;
    } cases[] = {
        {true, true, "Chrome running, extension installed but not running",
         "PowerPoint running, add-in installed but not running"},
        {true, false, "Chrome not running, extension installed", "PowerPoint not running, add-in installed"},
        {false, true, "Chrome running, extension not installed", "PowerPoint running, add-in not installed"},
        {false, false, "Chrome not running, extension not installed", "Add-in not installed"},
    };
    for (const auto& c : cases) {
        slides = {.extension_installed = c.installed, .chrome_running = c.running};
        pptx = {.addin_installed = c.installed, .powerpoint_running = c.running};
        const auto record = status();
        EXPECT_EQ(record.slides_status_text, c.slides_text);
        EXPECT_EQ(record.pptx_status_text, c.pptx_text);
        EXPECT_FALSE(record.slides_status_live || record.pptx_status_live);
        EXPECT_FALSE(record.slides_pending || record.pptx_pending);
        // The offer follows the installed flag alone; whether Chrome runs makes no difference in
        // these rows.
        EXPECT_EQ(chrome_policy::to_text(record.extension_install_offer), c.installed ? "none" : "web_store");
        EXPECT_EQ(record.pptx_installed, c.installed);
        EXPECT_EQ(record.powerpoint_running, c.running);
    }

    // The probes still answer with the last row, nothing installed and nothing running. The counts
    // below therefore show that a real connection outranks what the probes say.
    profile("b1", "Ann");
    addin("c1", "r1", "deck");
    const auto connected = status();
    EXPECT_EQ(connected.slides_status_text, "0 connected presentations") << "connected, with no Slides tab";
    // A connected profile without tabs counts zero presentations, and zero is not live, whereas
    // the single add-in presentation is.
    EXPECT_FALSE(connected.slides_status_live);
    EXPECT_EQ(connected.pptx_status_text, "1 connected presentation");
    EXPECT_TRUE(connected.pptx_status_live);
}

TEST_F(TrayStatus, a_settled_profile_lists_its_tabs_by_title) {
    // The tabs are added as 7, 3, 5 and expected by cleaned title: Apple, Untitled presentation,
    // zebra. The " - Google Slides" ending is cut off, and a blank title gets the placeholder.
    profile("b1", "Ann");
    tab("b1", 7, "zebra - Google Slides");
    tab("b1", 3, "Apple");
    tab("b1", 5, "  ");
    const auto record = status();
    EXPECT_TRUE(record.extension_connected);
    EXPECT_EQ(record.slides_tabs, 3u);
    EXPECT_EQ(record.slides_status_text, "3 connected presentations");
    EXPECT_TRUE(record.slides_status_live);
    const std::vector<SlidesPresentationLink> expected{
        {"Apple", "https://slides/3", "deck-3", 3},
        {"Untitled presentation", "https://slides/5", "deck-5", 5},
        {"zebra", "https://slides/7", "deck-7", 7},
    };
    EXPECT_EQ(record.slides_presentations, expected);
    ASSERT_EQ(record.slides_profiles.size(), 1u);
    EXPECT_EQ(record.slides_profiles[0],
              (bridge_status::SlidesProfileStatus{"b1", "A", "#123456", "Ann", "ann@example.com", expected}));

    // Connecting again with settled set to false puts the profile back into reconciling. Its tabs
    // then stop counting, even the one refreshed just before, and the extension no longer reads as
    // connected.
    advance(1);
    tab("b1", 3, "Apple");
    connect_profile("b1", "connection-b1", false);
    const auto reconciling = status();
    EXPECT_FALSE(reconciling.extension_connected);
    EXPECT_EQ(reconciling.slides_tabs, 0u);
    ASSERT_EQ(reconciling.slides_profiles.size(), 1u) << "a reconciling profile is listed";
    EXPECT_TRUE(reconciling.slides_profiles[0].presentations.empty());
}

TEST_F(TrayStatus, one_tab_reads_in_the_singular) {
    profile("b1", "Ann");
    tab("b1", 1, "Deck");
    // A count of one drops the plural ending, which the counts 0 and 3 in the tests above keep.
    EXPECT_EQ(status().slides_status_text, "1 connected presentation");
}

TEST_F(TrayStatus, profiles_are_sorted_by_label_and_keep_their_own_tabs) {
    // Added as zed, Al, Bea and expected as A, B, Z. The label is the initial in upper case, so
    // "zed" gives "Z".
    profile("b-zed", "zed");
    profile("b-al", "Al");
    profile("b-bea", "Bea");
    tab("b-zed", 1, "Z deck");
    tab("b-al", 2, "A deck");
    const auto record = status();
    std::vector<std::string> labels;
    for (const auto& p : record.slides_profiles) labels.push_back(p.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "Z"}));
    ASSERT_EQ(record.slides_profiles[0].presentations.size(), 1u);
    EXPECT_EQ(record.slides_profiles[0].presentations[0].title, "A deck");
    // Bea has no tab of her own: she is still listed, and nobody else's tab appears under her.
    EXPECT_TRUE(record.slides_profiles[1].presentations.empty());
    EXPECT_EQ(record.slides_profiles[2].presentations[0].title, "Z deck");
}

TEST_F(TrayStatus, presentations_of_the_add_in_count_once_per_id) {
    // The ids of c1 and c2 are equal once trimmed, so they make one presentation, listed as
    // "Quarterly". A missing id and a blank one cannot be matched with anything, so c3 and c4
    // count separately.
    addin("c1", "runtime-1", "deck-a", "Quarterly");
    addin("c2", "runtime-2", " deck-a ", "Quarterly (other window)");
    addin("c3", "runtime-1", std::nullopt);
    addin("c4", "runtime-1", "  ");
    addin("c5", "runtime-3", "/Users/ann/Decks/Budget.pptx?web=1");
    const auto record = status();
    EXPECT_TRUE(record.pptx_connected);
    // Add-ins are counted by bridge id: five connections share runtime-1, runtime-2 and runtime-3.
    EXPECT_EQ(record.pptx_addins, 3u);
    EXPECT_EQ(record.pptx_presentations, 4u) << "deck-a once, two without id, the budget";
    // Sorted by title. Budget has no title of its own and takes it from the path in its id, while
    // the id keeps its full text with the query. The blank id of c4 comes out as no id.
    const std::vector<PptxPresentationLink> expected{
        {"Budget", "/Users/ann/Decks/Budget.pptx?web=1"},
        {"Quarterly", "deck-a"},
        {"Untitled presentation", std::nullopt},
        {"Untitled presentation", std::nullopt},
    };
    EXPECT_EQ(record.pptx_presentation_titles, expected);
    EXPECT_EQ(record.pptx_status_text, "4 connected presentations");
    EXPECT_TRUE(record.pptx_status_live);
}

TEST_F(TrayStatus, stale_add_in_connections_are_dropped_first) {
    addin("old", "runtime-1", "deck-old");
    // One millisecond past the limit for the old connection. The new one is added after the clock
    // has moved, so its age is zero.
    advance(browser_bridge::kForgetAfterMs + 1);
    addin("new", "runtime-2", "deck-new", "New");
    const auto record = status();
    EXPECT_EQ(record.pptx_presentations, 1u);
    EXPECT_EQ(record.pptx_presentation_titles, (std::vector<PptxPresentationLink>{{"New", "deck-new"}}));
    // Asked after status(), the state's own list holds one connection as well.
    EXPECT_EQ(browser_bridge::list_pptx_connections(state).size(), 1u);
}

TEST(PptxTitle, file_paths_become_bare_names) {
    // A query, the folders and a final .pptx or .PPTX are removed, so the first path gives "Q3
    // Review"; the mixed-case .Pptx stays. A blank title falls back to the trimmed id. A title
    // that ends up empty after cutting, such as "dir/.pptx" or one ending in a slash, gives the
    // placeholder and not the id. The question mark ending "Q&A?" is kept.
    const struct {
        std::optional<std::string> title;
        std::optional<std::string> id;
        const char* expected;
    } cases[] = {
        {std::nullopt, "/Users/ann/Q3 Review.pptx?web=1&x=2", "Q3 Review"},
        {std::nullopt, R"(C:\Decks\Plan.PPTX)", "Plan"},
        {"Board deck.pptx", "id", "Board deck"},
        {"Board deck.Pptx", "id", "Board deck.Pptx"},
        {"Board deck.Pptx/", "id", "Untitled presentation"},
        {"  Sales  ", "id", "Sales"},
        {"a/b", std::nullopt, "b"},
        {"Q&A?", std::nullopt, "Q&A?"},
        {"   ", " deck-1 ", "deck-1"},
        {"dir/.pptx", std::nullopt, "Untitled presentation"},
        {std::nullopt, std::nullopt, "Untitled presentation"},
    };
    for (const auto& c : cases) {
        // A missing title shows as "-" in the failure message.
        EXPECT_EQ(bridge_status::pptx_presentation_title(c.title, c.id), c.expected) << c.title.value_or("-");
    }
}

TEST_F(TrayStatus, an_unavailable_listener_is_said_and_never_waited_for) {
    pptx = {.addin_installed = true, .powerpoint_running = true};
    EXPECT_TRUE(status().pptx_pending) << "inside the start-up window";
    EXPECT_EQ(status().pptx_status_text, "Checking for presentations…");

    // The clock has not moved since the pending checks, so it is the error that ends the waiting
    // here, not the end of the window.
    state.pptx_bridge_status.value = "local bridge ports busy";
    const auto record = status();
    EXPECT_FALSE(record.pptx_pending);
    EXPECT_EQ(record.pptx_error, "local bridge ports busy");
    EXPECT_EQ(record.pptx_status_text, "PowerPoint unavailable · local bridge ports busy");
    EXPECT_FALSE(record.pptx_status_live);

    addin("c1", "r1", "deck");
    EXPECT_EQ(status().pptx_status_text, "1 connected presentation") << "a connected presentation outranks the error";
}

TEST_F(TrayStatus, the_record_as_json_keeps_its_member_order) {
    state.http_port = 5847;
    slides = {.extension_installed = true, .chrome_running = false, .management = ChromeManagement::managed_by_hub};
    past_start_up();
    profile("b1", "Ann");
    tab("b1", 4, "Deck");
    addin("c1", "r1", std::nullopt, "Plan.pptx");
    // Zeta stands before Alpha on purpose: a sort like the one applied to presentations would show
    // up as a changed order.
    const std::vector<popup::HubChartLink> charts{{"chart-2", "Zeta", false}, {"chart-1", "Alpha", true}};

    const auto record = status(charts);
    EXPECT_EQ(record.hub_charts, charts) << "the caller's windows, in the caller's order";
    // Exactly one run each, which holds because status() has been called once in this test.
    // Another call placed above would raise both counters.
    EXPECT_EQ(slides_probes, 1);
    EXPECT_EQ(pptx_probes, 1);
    // Compared as text, so a moved or renamed member fails even when the values are right. Absent
    // values are written as null and not left out, as with presentationId and pptxError. The
    // slides text reports the connected tab although the probe says Chrome is not running.
    EXPECT_EQ(core::to_compact_json(bridge_status::to_json(record)),
              R"({"mcpLive":true,"extensionConnected":true,"slidesTabs":1,)"
              R"("slidesPresentations":[{"title":"Deck","url":"https://slides/4","presentationId":"deck-4","tabId":4}],)"
              R"("slidesProfiles":[{"bridgeId":"b1","label":"A","color":"#123456","accountName":"Ann","accountEmail":"ann@example.com",)"
              R"("presentations":[{"title":"Deck","url":"https://slides/4","presentationId":"deck-4","tabId":4}]}],)"
              R"("chromeRunning":false,"extensionInstalled":true,"chromeManagement":"managed_by_hub","extensionInstallOffer":"none",)"
              R"("slidesStatusText":"1 connected presentation","slidesStatusLive":true,"pptxConnected":true,"pptxAddins":1,)"
              R"("pptxPresentations":1,"pptxPresentationTitles":[{"title":"Plan","presentationId":null}],"pptxError":null,)"
              R"("pptxInstalled":false,"powerpointRunning":false,"pptxStatusText":"1 connected presentation","pptxStatusLive":true,)"
              R"("slidesPending":false,"pptxPending":false,)"
              R"("hubCharts":[{"windowLabel":"chart-2","title":"Zeta","staged":false},{"windowLabel":"chart-1","title":"Alpha","staged":true}]})");
}

}  // namespace
