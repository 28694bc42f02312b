// Chart sessions by the thousand: registering stays linear through the
// session table's indexes, and each connection holds a bounded number.
#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/session_table.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using browser_bridge::CeSessionRecord;
using browser_bridge::kMaxSessionsPerConnection;
using browser_bridge::SessionPayload;
using browser_bridge::SessionTable;

// Drives chart session reports into the bridge's tables and checks the limits those tables keep.
// Reports pass through the fixture's helpers, or straight to the upsert functions where a refusal
// is expected, and the tests then read the tables under their mutexes. The first test bounds the
// work done over many registrations, the next two fill one connection to its limit and probe what
// it may still do, and the last uses a bare SessionTable to check that its lookups by owner and
// tab follow its records. Charts are reported in a fixed order, because later checks depend on
// what earlier reports left.
class SessionLimits : public ::testing::Test, protected bridgetest::StateOnManualClock {};

std::string id_of(std::size_t n) { return "s" + std::to_string(n); }

TEST_F(SessionLimits, twenty_thousand_registrations_look_at_each_record_a_bounded_number_of_times) {
    // The costly shape for a scan: every registration active (so the
    // profile's others go inactive) and on a tab (so the profile's other
    // chart there goes), spread over enough connections to stay within the
    // limit, every tenth one replacing its connection's chart on a tab.
    constexpr std::size_t kRegistrations = 20'000;
    // 20,000 charts over 50 connections is 400 reports each, below the limit of 500, so no report
    // here is refused for lack of room.
    constexpr std::size_t kConnections = 50;
    struct Side {
        const char* name;
        std::function<bool(const std::string&, SessionPayload)> report;
        // A reference to the table in the state, so the checks below read what the reports stored
        // and must hold its mutex.
        browser_bridge::Locked<SessionTable>& table;
    };
    const Side sides[] = {
        {"extension",
         [&](const std::string& owner, SessionPayload session) {
             return report_session(owner, session, true).has_value();
         },
         state.ce_sessions},
        {"add-in",
         [&](const std::string& owner, SessionPayload session) {
             // Add-in charts are reported without a tab, so this side gives no tab on which one
             // chart could replace another. The payload is this call's own copy.
             session.tab_id.reset();
             return report_pptx_session(owner, session, true).has_value();
         },
         state.pptx_sessions},
    };
    for (const auto& side : sides) {
        for (std::size_t n = 0; n < kRegistrations; ++n) {
            const std::string owner = "c" + std::to_string(n % kConnections);
            // Since 50 is a multiple of 10, the reports on tab 0 with n % 10 == 9 come from the
            // same five connections: c9, c19, c29, c39 and c49. For n = 59 the owner is c9 and the
            // tab 0, where s9 already is; for n = 57 the owner is c7 and the tab 1, which c7 has
            // not used yet.
            const auto tab = static_cast<std::int64_t>(n % 10 == 9 ? 0 : n / kConnections);
            ASSERT_TRUE(side.report(owner, SessionPayload{.session_id = id_of(n), .tab_id = tab, .is_active = true}))
                << side.name << " " << n;
        }
        // Taken after this side's last report and released at the end of the pass, before the
        // table is locked again below the loop.
        std::lock_guard lock(side.table.mutex);
        const SessionTable& table = side.table.value;
        // A scan would look at about n²/2 = 200 million records.
        EXPECT_LE(table.records_visited(), 3 * kRegistrations) << side.name;
        // Each owner's latest report leaves only that chart active, so the active ones are the
        // last 50 registered, s19950 to s19999.
        std::size_t active = 0;
        for (const auto& [id, record] : table) active += record.is_active ? 1 : 0;
        EXPECT_EQ(active, kConnections) << side.name << ": one active chart per connection";
        // Compares two ways to the same answer, the count and the list of ids, so neither can
        // drift from the other.
        EXPECT_EQ(table.count_owned_by("c7"), table.owned_by("c7").size()) << side.name;
    }
    std::lock_guard lock(state.ce_sessions.mutex);
    // The charts on tab 0 replaced one another within each profile.
    EXPECT_EQ(state.ce_sessions.value.on_tab("c9", 0).size(), 1u);
    // The 45 connections that use a new tab each time keep 400 charts, and the other five keep one
    // each: 18,005 in all.
    EXPECT_LT(state.ce_sessions.value.size(), kRegistrations);
}

TEST_F(SessionLimits, a_profile_at_the_limit_registers_nothing_new) {
    for (std::size_t n = 0; n < kMaxSessionsPerConnection; ++n) {
        // Each chart gets its own tab, 0 to 499, so none replaces another and the profile really
        // reaches the limit.
        ASSERT_TRUE(report_session("p", SessionPayload{.session_id = id_of(n), .tab_id = static_cast<std::int64_t>(n)}, true));
    }
    // Stored before the cases run, so that two of them can name an id that another profile holds.
    ASSERT_TRUE(report_session("q", SessionPayload{.session_id = "theirs"}, true));
    struct Case {
        const char* what;
        SessionPayload session;
        bool register_new;
        bool refused;
    };
    // The cases share one state and run in order. Taking over another profile's chart would add to
    // this one's count, so it is refused even as an update. The last case is accepted because s5
    // leaves tab 5 as \"swap\" arrives, which keeps the count at 500.
    const Case cases[] = {
        {"a new session", SessionPayload{.session_id = "new"}, true, true},
        {"a new session without an id", SessionPayload{}, true, true},
        {"another profile's session", SessionPayload{.session_id = "theirs"}, true, true},
        {"the same, as an update", SessionPayload{.session_id = "theirs"}, false, true},
        {"a session it holds", SessionPayload{.session_id = id_of(3), .title = "again"}, true, false},
        {"an update of a session it holds", SessionPayload{.session_id = id_of(4), .title = "later"}, false, false},
        {"a new chart in place of one on its tab", SessionPayload{.session_id = "swap", .tab_id = 5}, true, false},
    };
    for (const auto& c : cases) {
        // Called directly, since the fixture's report_session fails the test on any refusal.
        const auto stored = browser_bridge::upsert_session(state, "p", c.session, c.register_new);
        if (c.refused) {
            ASSERT_FALSE(stored.ok()) << c.what;
            // The number is written out here while the loop above uses the constant, so a changed
            // limit must be changed in this text too.
            EXPECT_EQ(stored.error(),
                      "this connection already holds 500 chart sessions; unregister one before registering another");
        } else {
            ASSERT_TRUE(stored.ok()) << c.what << ": " << stored.error();
            EXPECT_TRUE(stored.value()) << c.what;
        }
    }
    {
        // The block ends the lock before the next reports go to the same table.
        std::lock_guard lock(state.ce_sessions.mutex);
        EXPECT_EQ(state.ce_sessions.value.count_owned_by("p"), kMaxSessionsPerConnection);
        EXPECT_EQ(state.ce_sessions.value.find("theirs")->owner_id, "q");
        EXPECT_FALSE(state.ce_sessions.value.contains(id_of(5))) << "replaced by the chart on its tab";
    }
    EXPECT_TRUE(report_session("q", SessionPayload{.session_id = "q2"}, true)) << "other profiles keep their room";
    browser_bridge::remove_session(state, id_of(7));
    // The id refused in the first case is accepted now that s7 is gone, so the refusal left
    // nothing behind that blocks it.
    EXPECT_TRUE(report_session("p", SessionPayload{.session_id = "new"}, true)) << "a freed place is taken again";
}

TEST_F(SessionLimits, an_addin_at_the_limit_registers_nothing_new) {
    for (std::size_t n = 0; n < kMaxSessionsPerConnection; ++n) {
        ASSERT_TRUE(report_pptx_session("a1", SessionPayload{.session_id = id_of(n)}, true));
    }
    const auto refused = browser_bridge::upsert_pptx_session(state, "a1", SessionPayload{.session_id = "new"}, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), browser_bridge::too_many_sessions_text());
    // A chart the add-in already holds can be reported again at the limit, even with register_new
    // set.
    EXPECT_TRUE(report_pptx_session("a1", SessionPayload{.session_id = id_of(9), .revision = 1}, true));
    // The id just refused to a1 is free for another add-in, which has its own room.
    EXPECT_TRUE(report_pptx_session("a2", SessionPayload{.session_id = "new"}, true));
    browser_bridge::remove_pptx_session(state, id_of(0));
    EXPECT_TRUE(report_pptx_session("a1", SessionPayload{.session_id = "again"}, true));
}

TEST(SessionTable, its_indexes_follow_a_record_that_changes_hands) {
    SessionTable table;
    table.put(CeSessionRecord{.tab_id = 1, .owner_id = "p", .session_id = "s", .is_active = true});
    table.put(CeSessionRecord{.tab_id = 1, .owner_id = "p", .session_id = "t", .is_active = true});
    // The same id arrives with a new owner and tab. If its old index entries stayed, tab 1 of p
    // would still list \"s\" and p would count two sessions.
    table.put(CeSessionRecord{.tab_id = 2, .owner_id = "q", .session_id = "s", .is_active = true});
    EXPECT_EQ(table.on_tab("p", 1), std::vector<std::string>{"t"});
    EXPECT_EQ(table.on_tab("q", 2), std::vector<std::string>{"s"});
    EXPECT_EQ(table.count_owned_by("p"), 1u);
    EXPECT_EQ(table.count_owned_by("q"), 1u);

    // No session has the id \"nothing\", so none of p's is spared and \"t\" goes inactive.
    table.deactivate_others("p", "nothing");
    EXPECT_FALSE(table.find("t")->is_active);
    EXPECT_TRUE(table.find("s")->is_active) << "another owner's session is left alone";

    // erase_if answers with the ids it removed, and the lookups by tab and owner must forget them
    // as well.
    EXPECT_EQ(table.erase_if([](const CeSessionRecord& r) { return r.owner_id == "q"; }), std::vector<std::string>{"s"});
    EXPECT_TRUE(table.on_tab("q", 2).empty());
    EXPECT_EQ(table.count_owned_by("q"), 0u);
    EXPECT_TRUE(table.erase("t"));
    // Erasing an id that is already gone is no error; it answers false.
    EXPECT_FALSE(table.erase("t"));
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(table.owned_by("p").empty());
}

}  // namespace
