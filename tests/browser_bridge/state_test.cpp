// The bridge state's queries: which profiles count, which tabs and sessions
// are listed, which peer a chart's requests go to.
#include "browser_bridge/state.h"

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using browser_bridge::BrowserBridgeState;
using browser_bridge::SessionPayload;
using browser_bridge::TabPayload;

// Checks what the bridge state answers when asked about profiles, tabs, chart sessions and
// add-ins. The fixture puts connections in the tables, the two helpers here report tabs and
// sessions, and the tests then query the state. A profile is settled or still reconciling, and
// many answers depend on which. Ages come from the manual clock, which moves only through
// advance(), so each time limit can be tested on its last millisecond and on the one after it.
class BridgeState : public ::testing::Test, protected bridgetest::StateOnManualClock {
protected:
    // The presentation id is derived from the tab, so tab 1 gets \"deck-1\" and different tabs
    // stand for different presentations.
    void add_tab(const std::string& bridge, std::int64_t tab_id, std::string title, bool active) {
        browser_bridge::upsert_tab(state, bridge, TabPayload{.tab_id = tab_id, .presentation_id = "deck-" + std::to_string(tab_id),
                                                             .title = std::move(title), .is_active = active},
                                   true);
    }

    // Gives neither tab nor title, so a listing of such a session shows the defaults.
    std::string add_session(const std::string& bridge, const std::string& id) {
        return *report_session(bridge, SessionPayload{.session_id = id}, true);
    }
};

TEST_F(BridgeState, starts_empty_with_a_fresh_epoch) {
    BrowserBridgeState other;
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(state.hub_epoch(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Two states in one process differ as well, so the epoch belongs to the state and not to the
    // process.
    EXPECT_NE(state.hub_epoch(), other.hub_epoch());
    EXPECT_EQ(state.started_at_ms(), bridgetest::kStart);
    EXPECT_EQ(state.http_port.load(), 0);
    EXPECT_FALSE(state.extension_connected.load());
    EXPECT_TRUE(state.syncing.load());
    EXPECT_TRUE(state.bridge_token.value.empty());
    EXPECT_FALSE(state.pptx_bridge_status.value.has_value());
    EXPECT_TRUE(state.list_ce_sessions().empty());
    EXPECT_FALSE(state.list_presentations().extension_connected);
}

TEST_F(BridgeState, the_wall_clock_reads_milliseconds_since_the_epoch) {
    const auto before = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    // Reads the real clock, not the fixture's. The five seconds leave room for a slow machine.
    const auto now = browser_bridge::now_ms();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5000u);
}

TEST_F(BridgeState, incremental_reports_need_a_settled_bridge_and_this_runs_epoch) {
    connect_profile("settled", "c1");
    connect_profile("busy", "c2", false);
    // The epoch is random for each state, so the accepted payload has to be built from this one.
    const core::Json ours = {{"hubEpoch", state.hub_epoch()}};
    struct Case {
        const char* bridge;
        core::Json payload;
        bool accepted;
    };
    // Both conditions must hold: a settled bridge and the right epoch as a string under hubEpoch.
    // The refused payloads lack the key, carry another well-formed UUID, carry a number, or hold
    // the right epoch in an array instead of an object.
    const std::vector<Case> cases{
        {"settled", ours, true},
        {"busy", ours, false},
        {"never-said-hello", ours, false},
        {"settled", core::Json::object(), false},
        {"settled", {{"hubEpoch", "00000000-0000-4000-8000-000000000000"}}, false},
        {"settled", {{"hubEpoch", 4}}, false},
        {"settled", core::Json::array({state.hub_epoch()}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(state.accepts_incremental(c.bridge, c.payload), c.accepted) << c.bridge << " " << c.payload.dump();
    }
}

TEST_F(BridgeState, settled_bridges_are_listed_in_byte_order_without_reconciling_ones) {
    connect_profile("beta", "c1");
    connect_profile("Zulu", "c2");
    connect_profile("alpha", "c3", false);
    // In byte order upper case comes before lower case, so \"Zulu\" precedes \"beta\", although
    // beta connected first.
    EXPECT_EQ(state.settled_ce_bridge_ids(), (std::vector<std::string>{"Zulu", "beta"}));
    EXPECT_TRUE(state.ce_connection_is_reconciling("alpha"));
    // A bridge without a record counts as reconciling, so a false answer means that it is
    // connected and settled.
    EXPECT_TRUE(state.ce_connection_is_reconciling("unknown"));
    EXPECT_FALSE(state.ce_connection_is_reconciling("beta"));
}

TEST_F(BridgeState, the_sole_settled_bridge_is_found_or_refused) {
    EXPECT_EQ(state.sole_settled_ce_bridge().error(), "Chrome extension is not connected");
    connect_profile("one", "c1", false);
    // A profile that is still reconciling gives the same error as no profile at all.
    EXPECT_EQ(state.sole_settled_ce_bridge().error(), "Chrome extension is not connected");
    // Connecting under the same bridge id replaces the record, so there is still one profile, now
    // settled.
    connect_profile("one", "c1");
    EXPECT_EQ(state.sole_settled_ce_bridge().value(), "one");
    connect_profile("two", "c2");
    EXPECT_EQ(state.sole_settled_ce_bridge().error(),
              "More than one Chrome profile is connected. Use the ce:* chart from the presentation you want.");
}

TEST_F(BridgeState, display_names_drop_the_slides_suffix) {
    // Outer blanks go first, or the suffix in the first title would not be at the end. The suffix
    // is removed once and only in this exact case, a blank title gets a placeholder, and the
    // no-break space counts as a blank too.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Quarterly review - Google Slides  ", "Quarterly review"},
        {"  ", "Untitled presentation"},
        {"", "Untitled presentation"},
        {"Plan - Google Slides - Google Slides", "Plan - Google Slides"},
        {"Notes - google slides", "Notes - google slides"},
        {"\u00a0Budget\u00a0", "Budget"},
    };
    for (const auto& [title, shown] : cases) EXPECT_EQ(browser_bridge::slides_display_name(title), shown) << title;
}

TEST_F(BridgeState, unreported_tabs_turn_stale_then_vanish) {
    connect_profile("p", "c1");
    add_tab("p", 1, "One", true);
    // At exactly 45,000 ms the tab is still fresh; one millisecond more makes it stale.
    advance(45000);
    ASSERT_EQ(state.list_presentations().tabs.size(), 1u);
    EXPECT_FALSE(state.list_presentations().tabs[0].stale);
    advance(1);
    EXPECT_TRUE(state.list_presentations().tabs[0].stale);
    // Brings the age to exactly 90,000 ms, the last moment at which the tab is listed.
    advance(90000 - 45001);
    EXPECT_EQ(state.list_presentations().tabs.size(), 1u);
    advance(1);
    EXPECT_TRUE(state.list_presentations().tabs.empty());
    std::lock_guard lock(state.tabs.mutex);
    EXPECT_TRUE(state.tabs.value.empty()) << "the listing removes what it forgets";
}

TEST_F(BridgeState, presentations_of_reconciling_profiles_are_not_listed) {
    connect_profile("settled", "c1");
    connect_profile("busy", "c2", false);
    add_tab("settled", 1, "Mine", true);
    add_tab("busy", 2, "Theirs", true);
    // Both tabs were reported, but the listing shows only those whose profile has settled.
    const auto listing = state.list_presentations();
    ASSERT_EQ(listing.tabs.size(), 1u);
    EXPECT_TRUE(listing.extension_connected);
    EXPECT_EQ(listing.tabs[0].bridge_id, "settled");
    EXPECT_EQ(listing.tabs[0].title, "Mine");
    EXPECT_EQ(listing.tabs[0].presentation_id, "deck-1");
}

TEST_F(BridgeState, the_active_presentation_prefers_fresh_active_tabs_then_fresh_ones) {
    connect_profile("p", "c1");
    EXPECT_FALSE(state.active_presentation().has_value());

    add_tab("p", 1, "Old active", true);
    // Makes tab 1 stale, and a stale tab is not picked even though it was reported active.
    advance(45001);
    EXPECT_FALSE(state.active_presentation().has_value()) << "only stale tabs";

    add_tab("p", 2, "Fresh inactive", false);
    auto picked = state.active_presentation();
    ASSERT_TRUE(picked.has_value());
    // A fresh tab is picked though it is inactive, ahead of the stale active one.
    EXPECT_EQ(picked->tab_id, 2);

    add_tab("p", 3, "Active", true);
    // Puts 5 ms between the reports of tabs 3 and 4, so that the later one can be told apart and
    // chosen.
    advance(5);
    add_tab("p", 4, "Newer active", true);
    picked = state.active_presentation();
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->tab_id, 4);
}

TEST_F(BridgeState, open_presentations_sort_by_title_without_case) {
    connect_profile("p", "c1");
    add_tab("p", 1, "Growth - Google Slides", true);
    add_tab("p", 2, "budget", true);
    add_tab("p", 3, "Budget 2027", true);
    add_tab("p", 4, "  ", true);
    std::vector<std::string> titles;
    for (const auto& link : state.open_slides_presentations()) titles.push_back(link.title);
    // The order is that of the names shown, after the suffix is dropped and the blank title
    // replaced. With case ignored, \"budget\" is the start of \"Budget 2027\" and comes first; in
    // byte order the capital B would win.
    EXPECT_EQ(titles, (std::vector<std::string>{"budget", "Budget 2027", "Growth", "Untitled presentation"}));
}

TEST_F(BridgeState, sessions_are_listed_for_settled_profiles_only) {
    connect_profile("settled", "c1");
    connect_profile("busy", "c2", false);
    add_session("settled", "s1");
    add_session("busy", "s2");
    const auto sessions = state.list_ce_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].session_id, "s1");
    // The reference is the session id behind \"ce:\", and the title is the default for a session
    // reported without one.
    EXPECT_EQ(sessions[0].chart_ref, "ce:s1");
    EXPECT_EQ(sessions[0].title, "CE chart");
}

TEST_F(BridgeState, no_sessions_are_listed_while_the_extension_is_not_connected) {
    connect_profile("p", "c1");
    add_session("p", "s1");
    // Set after connect_profile, which refreshes the flags from the connection table and would
    // otherwise undo it.
    state.extension_connected = false;
    EXPECT_TRUE(state.list_ce_sessions().empty());
    std::lock_guard lock(state.ce_sessions.mutex);
    EXPECT_EQ(state.ce_sessions.value.size(), 1u) << "the records stay";
}

TEST_F(BridgeState, unreported_sessions_vanish_after_ninety_seconds) {
    connect_profile("p", "c1");
    add_session("p", "s1");
    advance(90000);
    // The limit itself still counts as alive. Listing does not renew the session, since one more
    // millisecond is enough to lose it.
    EXPECT_EQ(state.list_ce_sessions().size(), 1u);
    advance(1);
    EXPECT_TRUE(state.list_ce_sessions().empty());
    EXPECT_EQ(state.session_tab_context("s1").error(), "CE head not found: ce:s1");
}

TEST_F(BridgeState, a_sessions_context_names_its_bridge_tab_and_presentation) {
    connect_profile("p", "c1");
    report_session("p", SessionPayload{.session_id = "s1", .presentation_id = "deck", .tab_id = 7}, true);
    auto context = state.session_tab_context("s1");
    ASSERT_TRUE(context.ok()) << context.error();
    // The three values are the bridge that reported the session, its tab and its presentation.
    EXPECT_EQ(*context, (browser_bridge::SessionTabContext{"p", 7, "deck"}));

    EXPECT_EQ(state.session_tab_context("nope").error(), "CE head not found: ce:nope");

    // The same profile comes back on a new connection that has not settled. Its session is then
    // withheld with an error that asks for a retry, which callers can tell from \"not found\".
    connect_profile("p", "c2", false);
    EXPECT_EQ(state.session_tab_context("s1").error(), "Chrome extension bridge is reconciling; retry shortly");
}

TEST_F(BridgeState, addin_queries_follow_its_tables) {
    // Before any add-in connects, each query that can fail names what is absent: the add-in, or
    // the session by its \"pptx:\" reference.
    EXPECT_FALSE(state.pptx_connected());
    EXPECT_EQ(state.require_pptx_connected().error(), "PowerPoint add-in is not connected");
    EXPECT_EQ(state.pptx_session_exists("s").error(), "PowerPoint head not found: pptx:s");
    EXPECT_EQ(state.pptx_session_owner("s").error(), "PowerPoint head not found: pptx:s");

    connect_addin("a1");
    ASSERT_TRUE(report_pptx_session("a1", SessionPayload{.session_id = "s"}, true));
    EXPECT_TRUE(state.pptx_connected());
    EXPECT_TRUE(state.require_pptx_connected().ok());
    EXPECT_TRUE(state.pptx_session_exists("s").ok());
    // The owner is the id of the connection that reported the session.
    EXPECT_EQ(state.pptx_session_owner("s").value(), "a1");
}

}  // namespace
