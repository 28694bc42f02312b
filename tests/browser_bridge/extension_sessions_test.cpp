// How the extension's reports become tab, session and profile records, and
// what a profile's connection takes with it when it ends.
#include "browser_bridge/extension_sessions.h"

#include "crypto/crypto.h"
#include "runtime/runtime.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using browser_bridge::BrowserTabRecord;
using browser_bridge::CeSessionRecord;
using browser_bridge::SessionPayload;
using browser_bridge::TabPayload;

// Each TEST_F gets a new instance, so clock, tables and profile marks start afresh. The protected
// inheritance brings in state, advance, connect_profile and report_session, and the lookups below
// are the tests' way to read the tables they fill.
class ExtensionRecords : public ::testing::Test, protected bridgetest::StateOnManualClock {
protected:
    // Returns a copy made under the table's lock, so callers can assert on it after the lock is
    // gone. An absent tab comes back as nullopt, which lets tests check removal with a plain
    // EXPECT_FALSE.
    std::optional<BrowserTabRecord> tab(const std::string& bridge, std::int64_t id) {
        std::lock_guard lock(state.tabs.mutex);
        const auto found = state.tabs.value.find(browser_bridge::ce_tab_key(bridge, id));
        if (found == state.tabs.value.end()) return std::nullopt;
        return found->second;
    }

    // Here find yields a pointer that is null for an unknown id, unlike the iterator lookups
    // beside it. The record is copied out before the lock ends, so no pointer into the table
    // escapes.
    std::optional<CeSessionRecord> session(const std::string& id) {
        std::lock_guard lock(state.ce_sessions.mutex);
        const auto* found = state.ce_sessions.value.find(id);
        if (!found) return std::nullopt;
        return *found;
    }

    // The route is the bridge id stored for a session. It sits in a table with its own mutex,
    // apart from the session record, so the two are checked separately.
    std::optional<std::string> route(const std::string& id) {
        std::lock_guard lock(state.ce_session_routes.mutex);
        const auto found = state.ce_session_routes.value.find(id);
        if (found == state.ce_session_routes.value.end()) return std::nullopt;
        return found->second;
    }

    browser_bridge::CeConnectionRecord connection(const std::string& bridge) {
        std::lock_guard lock(state.ce_connections.mutex);
        return state.ce_connections.value.at(bridge);
    }
};

TEST_F(ExtensionRecords, tab_keys_join_bridge_and_tab) {
    EXPECT_EQ(browser_bridge::ce_tab_key("profile-1", 42), "profile-1:42");
    EXPECT_EQ(browser_bridge::ce_tab_key("p", -3), "p:-3");
}

TEST_F(ExtensionRecords, a_bad_tab_payload_is_refused_with_the_readers_message) {
    // Only tabId is left out, so the error must name that field. The text is compared whole, which
    // fixes both the prefix and the wording of the reader's message.
    auto bad = browser_bridge::read_tab_payload(core::Json{{"presentationId", "d"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "invalid tab payload: missing field \"tabId\"");
    auto good = browser_bridge::read_tab_payload(core::Json{{"tabId", 3}, {"presentationId", "d"}});
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good->tab_id, 3);
}

TEST_F(ExtensionRecords, tab_updates_never_create_and_keep_what_they_do_not_report) {
    // The last argument tells a register (true) from an update (false). An update for a tab that
    // was never registered must leave the table empty rather than invent a record.
    browser_bridge::upsert_tab(state, "p", TabPayload{.tab_id = 1, .presentation_id = "d", .title = "T"}, false);
    EXPECT_FALSE(tab("p", 1).has_value());

    browser_bridge::upsert_tab(state, "p",
                               TabPayload{.tab_id = 1, .presentation_id = "d", .slide_id = "s1", .title = "T", .url = "u"},
                               true);
    auto stored = tab("p", 1);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->is_active) << "a register without isActive is active";
    EXPECT_EQ(stored->last_seen_ms, bridgetest::kStart);

    advance(10);
    // Mixes reported, empty and absent fields. The deck changes to d2 and is_active to false,
    // while the empty title leaves "T" and the absent url and slide_id leave "u" and "s1". The
    // time seen moves on by the 10 just advanced.
    browser_bridge::upsert_tab(state, "p",
                               TabPayload{.tab_id = 1, .presentation_id = "d2", .title = "", .is_active = false}, false);
    stored = tab("p", 1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (BrowserTabRecord{.bridge_id = "p", .presentation_id = "d2", .title = "T", .url = "u",
                                         .slide_id = "s1", .tab_id = 1, .last_seen_ms = bridgetest::kStart + 10,
                                         .is_active = false}));

    // An empty slide id counts as a report, unlike an empty title, so it overwrites "s1" with an
    // engaged but empty optional.
    browser_bridge::upsert_tab(state, "p", TabPayload{.tab_id = 1, .presentation_id = "d2", .slide_id = ""}, false);
    EXPECT_EQ(tab("p", 1)->slide_id, std::optional<std::string>(""));

    // The table key holds the bridge as well as the tab id, so p:1 and q:1 are two entries.
    // Removing the first below must leave the second.
    browser_bridge::upsert_tab(state, "q", TabPayload{.tab_id = 1, .presentation_id = "other"}, true);
    EXPECT_EQ(tab("p", 1)->presentation_id, "d2") << "the same tab id of two profiles stays apart";
    browser_bridge::remove_tab(state, "p", 1);
    EXPECT_FALSE(tab("p", 1));
    EXPECT_TRUE(tab("q", 1));
}

TEST_F(ExtensionRecords, a_new_session_gets_defaults_and_a_route) {
    // An empty payload may create a session: an id is generated, and 36 characters is the length
    // of a UUID in text form. Title, activity and readiness take the defaults compared below.
    auto id = report_session("p", SessionPayload{}, true);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    auto stored = session(*id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (CeSessionRecord{.owner_id = "p", .session_id = *id, .title = "CE chart",
                                        .last_seen_ms = bridgetest::kStart, .is_active = true, .ready = false}));
    EXPECT_EQ(route(*id), "p");
    // An update for an unknown id returns an empty result and stores nothing, so callers can tell
    // that the report did not count.
    EXPECT_FALSE(report_session("p", SessionPayload{.session_id = "never"}, false));
    EXPECT_FALSE(session("never"));
}

// A report counts when its revision is at least the stored one. Starting from 5, revision 4 is
// refused, 5 is taken again because equal is enough, 0 is refused, and 9 is taken and becomes the
// new floor.
TEST_F(ExtensionRecords, session_revisions_decide_which_report_counts) {
    report_session("p", SessionPayload{.session_id = "s", .title = "v5", .revision = 5}, true);
    struct Case {
        std::uint64_t revision;
        bool taken;
    };
    // The order of the cases matters, because each one meets the record left by those before it.
    // With 9 first, the repeat of 5 would be refused.
    for (const auto& c : std::vector<Case>{{4, false}, {5, true}, {0, false}, {9, true}}) {
        const std::string title = "r" + std::to_string(c.revision);
        // A snapshot of the whole record, so a refused report is shown to change no field at all,
        // not just the title.
        const auto before = session("s");
        auto id = report_session("p",
                                                 SessionPayload{.session_id = "s", .title = title, .revision = c.revision}, false);
        EXPECT_EQ(id.has_value(), c.taken) << c.revision;
        if (c.taken) {
            EXPECT_EQ(session("s")->title, title);
        } else {
            EXPECT_EQ(session("s"), before);
        }
    }
    EXPECT_EQ(session("s")->revision, 9u);
}

TEST_F(ExtensionRecords, an_update_keeps_stored_fields_it_does_not_report) {
    report_session("p",
                                   SessionPayload{.session_id = "s", .title = "Sales", .chart_type = "bar",
                                                  .presentation_id = "d", .slide_id = "sl", .tab_id = 3,
                                                  .is_active = false, .ready = true},
                                   true);
    advance(7);
    // The empty title keeps "Sales", but the empty slide id replaces "sl". The absent is_active
    // keeps the stored false, so active by default applies to a new session and not to an update.
    report_session("p", SessionPayload{.session_id = "s", .title = "", .slide_id = ""}, false);
    EXPECT_EQ(*session("s"), (CeSessionRecord{.tab_id = 3, .owner_id = "p", .session_id = "s", .title = "Sales",
                                              .chart_type = "bar", .presentation_id = "d", .slide_id = "",
                                              .last_seen_ms = bridgetest::kStart + 7, .is_active = false,
                                              .ready = true}));
}

TEST_F(ExtensionRecords, registering_on_a_tab_replaces_that_profiles_chart_there_only) {
    report_session("p", SessionPayload{.session_id = "old", .tab_id = 7}, true);
    report_session("q", SessionPayload{.session_id = "theirs", .tab_id = 7}, true);
    report_session("p", SessionPayload{.session_id = "elsewhere", .tab_id = 8}, true);
    // Registering "new" on tab 7 evicts only a session that matches both owner and tab. "theirs"
    // shares the tab number but belongs to q, and "elsewhere" belongs to p but sits on tab 8.
    report_session("p", SessionPayload{.session_id = "new", .tab_id = 7}, true);
    EXPECT_FALSE(session("old"));
    EXPECT_TRUE(session("theirs"));
    EXPECT_TRUE(session("elsewhere"));
    EXPECT_TRUE(session("new"));
}

// At most one session per profile stays active after an active report, and q's session is not
// touched. None of these payloads has a tab id, and "a" survives the arrival of "b", so sessions
// without a tab do not replace one another.
TEST_F(ExtensionRecords, an_active_session_deactivates_the_profiles_others) {
    report_session("p", SessionPayload{.session_id = "a", .is_active = true}, true);
    report_session("q", SessionPayload{.session_id = "theirs", .is_active = true}, true);
    report_session("p", SessionPayload{.session_id = "b", .is_active = true}, true);
    EXPECT_FALSE(session("a")->is_active);
    EXPECT_TRUE(session("b")->is_active);
    EXPECT_TRUE(session("theirs")->is_active);
}

// The revision rule holds across profiles too. Revision 1 from q loses to the stored 2 and p keeps
// the session, while an equal 2 is enough to move both owner and route to q.
TEST_F(ExtensionRecords, a_second_profile_takes_over_a_shared_session_id) {
    report_session("p", SessionPayload{.session_id = "s", .revision = 2}, true);
    EXPECT_FALSE(report_session("q", SessionPayload{.session_id = "s", .revision = 1}, true));
    EXPECT_EQ(session("s")->owner_id, "p");
    EXPECT_TRUE(report_session("q", SessionPayload{.session_id = "s", .revision = 2}, true));
    EXPECT_EQ(session("s")->owner_id, "q");
    EXPECT_EQ(route("s"), "q");
}

TEST_F(ExtensionRecords, removing_and_marking_sessions) {
    report_session("p", SessionPayload{.session_id = "s"}, true);
    advance(3);
    // Marking a session ready also refreshes its time seen, hence the 3 added to the start time.
    // Marking an unknown id, as below, must not create a record.
    browser_bridge::mark_ce_session_ready(state, "s", true);
    EXPECT_TRUE(session("s")->ready);
    EXPECT_EQ(session("s")->last_seen_ms, bridgetest::kStart + 3);
    browser_bridge::mark_ce_session_ready(state, "unknown", true);
    EXPECT_FALSE(session("unknown"));
    // Removal has to clear the route along with the record, or the id would still lead to a
    // profile.
    browser_bridge::remove_session(state, "s");
    EXPECT_FALSE(session("s"));
    EXPECT_FALSE(route("s"));
}

// Looking up a mark also assigns one when the profile is new, so the order of the first calls
// decides the letters. A later lookup of p1 must return its first mark again, not the next free
// one.
TEST_F(ExtensionRecords, profile_marks_follow_first_appearance_and_stay) {
    EXPECT_EQ(browser_bridge::ce_profile_mark(state, "p1"), (browser_bridge::CeProfileMark{"A", "#2563eb"}));
    EXPECT_EQ(browser_bridge::ce_profile_mark(state, "p2"), (browser_bridge::CeProfileMark{"B", "#d97706"}));
    EXPECT_EQ(browser_bridge::ce_profile_mark(state, "p1"), (browser_bridge::CeProfileMark{"A", "#2563eb"}));
    // Called only for the side effect of using up C to F. That makes p7 the seventh profile: its
    // letter goes on to G while its colour is back at the first one, so colours repeat after six.
    for (int i = 3; i <= 6; ++i) browser_bridge::ce_profile_mark(state, "p" + std::to_string(i));
    EXPECT_EQ(browser_bridge::ce_profile_mark(state, "p7"), (browser_bridge::CeProfileMark{"G", "#2563eb"}));
}

TEST_F(ExtensionRecords, account_reports_update_connection_and_mark) {
    struct Case {
        const char* what;
        // nullopt stands for a field that was not reported, which is distinct from a reported
        // empty string.
        std::optional<std::string> name, email, color;
        // A null expectation means the label seeded below must survive; the same goes for
        // color_after.
        const char* label;
        const char* color_after;
        const char* name_after;
        const char* email_after;
    };
    const std::vector<Case> cases{
        {"trimmed name, lower-case e-mail", "  maria  ", " Maria.Lopez@Example.COM ", "#AbC", "M", "#AbC", "maria",
         "maria.lopez@example.com"},
        {"initial from the e-mail without a name", std::nullopt, "  9lives@x.org", "rgb(1, 2, 3)", "9", "rgb(1, 2, 3)",
         "", "9lives@x.org"},
        {"no @ and a five-digit colour are ignored", "Zed", "not-an-email", "#12345", "Z", "#0891b2", "Zed", ""},
        {"a space inside the e-mail and rgb with ; are ignored", "", "a b@c.d", "rgb(1;2)", nullptr, nullptr, "", ""},
        {"only a colour changes nothing", std::nullopt, std::nullopt, "#fff", nullptr, nullptr, "", ""},
        {"a non-ASCII initial is upper-cased", "  \u00e9lise", std::nullopt, std::nullopt, "\u00c9", "#0891b2",
         "\u00e9lise", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate state per case, so that no name, e-mail or mark from one case can satisfy or
        // spoil the next.
        bridgetest::StateOnManualClock fresh;
        auto& st = fresh.state;
        // The connection record must exist before the seeding below, which looks it up with at().
        fresh.connect_profile("p", "conn");
        {
            // Label and colour are held twice, in the connection record and in the mark table.
            // Both are seeded with the same values so that a change reaching only one of them
            // shows up in the paired checks.
            std::lock_guard lock(st.ce_connections.mutex);
            st.ce_connections.value.at("p").label = "A";
            st.ce_connections.value.at("p").color = "#0891b2";
        }
        {
            std::lock_guard lock(st.ce_profile_marks.mutex);
            st.ce_profile_marks.value["p"] = {"A", "#0891b2"};
        }
        browser_bridge::apply_ce_profile_account(st, "p", c.name, c.email, c.color);
        browser_bridge::CeConnectionRecord record;
        {
            std::lock_guard lock(st.ce_connections.mutex);
            record = st.ce_connections.value.at("p");
        }
        // The profile already has a mark, so this lookup returns the stored one and does not
        // assign another.
        const auto mark = browser_bridge::ce_profile_mark(st, "p");
        EXPECT_EQ(record.label, c.label ? c.label : "A");
        EXPECT_EQ(mark.label, c.label ? c.label : "A");
        EXPECT_EQ(record.color, c.color_after ? c.color_after : "#0891b2");
        EXPECT_EQ(mark.color, c.color_after ? c.color_after : "#0891b2");
        EXPECT_EQ(record.account_name, c.name_after);
        EXPECT_EQ(record.account_email, c.email_after);
    }
}

TEST_F(ExtensionRecords, flags_follow_the_connection_table) {
    // With an empty connection table nothing is connected, yet syncing is true: having no profile
    // counts as not yet in step.
    browser_bridge::refresh_ce_flags(state);
    EXPECT_FALSE(state.extension_connected);
    EXPECT_TRUE(state.syncing);
    connect_profile("p", "c1", false);
    EXPECT_TRUE(state.extension_connected);
    EXPECT_TRUE(state.syncing);
    // The third argument says whether the profile is already reconciled. Syncing clears only once
    // this is so for each connected profile, which is why q, joining unreconciled below, sets it
    // again.
    connect_profile("p", "c1", true);
    EXPECT_FALSE(state.syncing);
    connect_profile("q", "c2", false);
    EXPECT_TRUE(state.syncing);
}

// Plays the extension for remote calls: the envelope is always queued, the
// answer never comes.
class DroppedProfile : public ExtensionRecords {
protected:
    // Starts a call that stays pending and returns once it is registered. The caller must end it
    // through its connection, or the future's destructor blocks until the call's 10 s timeout.
    std::future<core::Result<browser_bridge::CallAnswer>> call_on(const std::string& bridge) {
        browser_bridge::CallRequest request;
        request.request_id = crypto::uuid_v4();
        request.connection_id = bridge;
        request.timeout = 10s;
        request.envelope = {{"type", "op"}, {"payload", {{"requestId", request.request_id}}}};
        // Copied now because the request is moved into the lambda below, and the polling still
        // needs its id.
        const std::string id = request.request_id;
        // block_on holds its thread until the call ends, so it runs on one of its own. The lambda
        // is mutable because the request is moved out of its capture. The sender returns a default
        // Status and drops the envelope.
        auto future = std::async(std::launch::async, [this, request = std::move(request)]() mutable {
            return rt.block_on(state.pending_calls.call(std::move(request),
                                                        [](const std::string&, core::Json) { return core::Status{}; }));
        });
        // Waits about a second at most for the other thread to register the call. Without this, a
        // test could drop the profile before there is a pending call to fail.
        for (int i = 0; i < 1000 && !state.pending_calls.has_pending(id); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(state.pending_calls.has_pending(id));
        return future;
    }

    // Gives a profile one of everything its connection can own: a connection, tab 1 and a session
    // on that tab. The session id comes from the bridge, so "p" owns "p-s", and two profiles can
    // be populated without clashing.
    void populate(const std::string& bridge, const std::string& connection) {
        connect_profile(bridge, connection);
        browser_bridge::upsert_tab(state, bridge, TabPayload{.tab_id = 1, .presentation_id = "d"}, true);
        report_session(bridge, SessionPayload{.session_id = bridge + "-s", .tab_id = 1}, true);
    }

    // As a member of the derived class it is destroyed before the state in the base. The futures
    // are locals of the test bodies and wait for their threads before either goes.
    runtime::Runtime rt;
};

TEST_F(DroppedProfile, the_owning_connection_takes_its_records_and_fails_its_calls) {
    populate("p", "c1");
    populate("q", "c2");
    auto mine = call_on("p");
    auto theirs = call_on("q");

    browser_bridge::drop_ce_profile(state, "p", "c1");

    ASSERT_EQ(mine.wait_for(10s), std::future_status::ready);
    auto answer = mine.get();
    // A disconnect reaches the caller as an answer whose payload says ok false, not as a failed
    // Result. Checking the payload also tells it from a call that merely ran out of time.
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->payload, (core::Json{{"ok", false}, {"error", "extension disconnected"}}));
    EXPECT_EQ(state.pending_calls.pending_count(), 1u) << "the other profile's call still waits";

    // A profile without a connection record is reported as reconciling, so true here shows that
    // the record is gone.
    EXPECT_TRUE(state.ce_connection_is_reconciling("p")) << "no record any more";
    EXPECT_FALSE(tab("p", 1));
    EXPECT_FALSE(session("p-s"));
    EXPECT_FALSE(route("p-s"));
    EXPECT_TRUE(tab("q", 1));
    EXPECT_TRUE(session("q-s"));
    // The flag covers all profiles together, and q is still connected.
    EXPECT_TRUE(state.extension_connected);
    EXPECT_EQ(browser_bridge::ce_profile_mark(state, "p").label, "A") << "the mark stays";

    // Ends q's call by hand, so the test need not sit out its timeout when the future is
    // destroyed.
    state.pending_calls.connection_ended("q");
    ASSERT_EQ(theirs.wait_for(10s), std::future_status::ready);
}

TEST_F(DroppedProfile, a_superseded_connection_leaves_everything_to_its_successor) {
    populate("p", "new-connection");
    auto call = call_on("p");

    // The id given is not the one on record, so the drop does nothing: an old connection that
    // closes late must not remove what its replacement now owns.
    browser_bridge::drop_ce_profile(state, "p", "old-connection");

    // A missing record would answer true, so false shows that the connection is still there and
    // reconciled.
    EXPECT_FALSE(state.ce_connection_is_reconciling("p"));
    EXPECT_TRUE(tab("p", 1));
    EXPECT_TRUE(session("p-s"));
    EXPECT_EQ(state.pending_calls.pending_count(), 1u);

    // The same call with the recorded id does take effect. As p was the only profile, the flags
    // return to their state for an empty table.
    browser_bridge::drop_ce_profile(state, "p", "new-connection");
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(state.extension_connected);
    EXPECT_TRUE(state.syncing);
}

TEST_F(DroppedProfile, a_session_without_a_route_outlives_its_profile) {
    populate("p", "c1");
    {
        std::lock_guard lock(state.ce_session_routes.mutex);
        // Only the route is erased; the session record still names p as its owner. Its survival
        // shows that the drop finds a profile's sessions through the route table and not through
        // owner_id, so the two must be kept in step.
        state.ce_session_routes.value.erase("p-s");
    }
    browser_bridge::drop_ce_profile(state, "p", "c1");
    EXPECT_TRUE(session("p-s"));
}

}  // namespace
