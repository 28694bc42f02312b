// The add-in's connection and session records: refreshing, replacing,
// pruning, and choosing the connection a new chart goes to.
#include "browser_bridge/addin_sessions.h"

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
using browser_bridge::CeSessionRecord;
using browser_bridge::PptxPresentationPayload;
using browser_bridge::SessionPayload;

// Each test drives the add-in's connection and session records through a state on a clock the test
// moves by hand, then reads the records back as copies. Sessions hang on a connection id, and some
// tests register them under an id that has not connected, which the records accept. Ages are
// therefore exact: a limit can be tested at its last good millisecond and at the one after.
class AddinRecords : public ::testing::Test, protected bridgetest::StateOnManualClock {
protected:
    // Copies the record while holding the mutex and lets go of it on return. A test can then
    // compare the copy with later states, or call bridge functions that take the same lock,
    // without a deadlock.
    std::optional<CeSessionRecord> session(const std::string& id) {
        std::lock_guard lock(state.pptx_sessions.mutex);
        const auto* found = state.pptx_sessions.value.find(id);
        if (!found) return std::nullopt;
        return *found;
    }

    // Searches the listing, not the stored map, so a test sees a connection as callers of
    // list_pptx_connections do. An unknown id gives an empty optional.
    std::optional<browser_bridge::PptxConnection> connection(const std::string& id) {
        for (const auto& c : browser_bridge::list_pptx_connections(state))
            if (c.connection_id == id) return c;
        return std::nullopt;
    }

    // Reports with the last argument true, which lets an unknown session be created. With false
    // the report is an update, which is refused when the session does not exist. Nothing here
    // connects the add-in; a test that needs the connection record calls connect_addin first.
    std::optional<std::string> register_session(const std::string& connection, SessionPayload payload) {
        return report_pptx_session(connection, std::move(payload), true);
    }
};

TEST_F(AddinRecords, a_new_session_gets_a_fresh_id_and_defaults) {
    connect_addin("a1");
    // An update for an unknown id is refused even though its connection exists, and it must not
    // leave a half-made record behind.
    EXPECT_FALSE(report_pptx_session("a1", SessionPayload{.session_id = "x"}, false));
    EXPECT_FALSE(session("x"));

    // No session id is given, so the registration makes one and returns it; the caller learns the
    // id from this result alone.
    auto id = register_session("a1", SessionPayload{});
    ASSERT_TRUE(id);
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters.
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ(*session(*id), (CeSessionRecord{.owner_id = "a1", .session_id = *id, .title = "PowerPoint chart",
                                              .last_seen_ms = bridgetest::kStart, .is_active = true, .ready = false}));
    // The owner is looked up by a separate call, so this checks that registering filled in the
    // owner as well as the session record.
    EXPECT_EQ(state.pptx_session_owner(*id).value(), "a1");
}

TEST_F(AddinRecords, reports_are_taken_only_from_the_owner_and_in_revision_order) {
    register_session("a1", SessionPayload{.session_id = "s", .title = "Mine", .chart_type = "pie", .revision = 5});
    struct Case {
        const char* what;
        const char* connection;
        std::uint64_t revision;
        bool taken;
    };
    // The cases run in this order against one record that starts at revision 5. Revision 9 from a2
    // must leave it at 5: had it been stored, the reports of 5 and 6 that follow would count as
    // old. The equal revision is taken, and 6 is then the stored value.
    const std::vector<Case> cases{
        {"another connection", "a2", 9, false},
        {"an older revision", "a1", 4, false},
        {"the same revision", "a1", 5, true},
        {"a newer revision", "a1", 6, true},
    };
    for (const auto& c : cases) {
        // A refused report must change no field, so the whole record is compared with this copy,
        // not just its revision.
        const auto before = session("s");
        const auto id = report_pptx_session(
            c.connection, SessionPayload{.session_id = "s", .title = "", .revision = c.revision}, false);
        EXPECT_EQ(id.has_value(), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(session("s"), before) << c.what;
        }
    }
    EXPECT_EQ(session("s")->title, "Mine") << "an empty title keeps the stored one";
    // The later reports carry no chart type, so the one from the registration has to survive them.
    EXPECT_EQ(session("s")->chart_type, "pie");
    EXPECT_EQ(session("s")->revision, 6u);
    EXPECT_EQ(state.pptx_session_owner("s").value(), "a1");
}

// Being active is exclusive within one connection, not across them: registering "second" on a1
// switches off "first", while the active session of a2 stays as it was.
TEST_F(AddinRecords, an_active_session_deactivates_its_connections_others) {
    register_session("a1", SessionPayload{.session_id = "first", .is_active = true});
    register_session("a2", SessionPayload{.session_id = "elsewhere", .is_active = true});
    register_session("a1", SessionPayload{.session_id = "second", .is_active = true});
    EXPECT_FALSE(session("first")->is_active);
    EXPECT_TRUE(session("second")->is_active);
    EXPECT_TRUE(session("elsewhere")->is_active);
}

TEST_F(AddinRecords, touching_a_connection_refreshes_it_and_its_sessions) {
    connect_addin("a1");
    register_session("a1", SessionPayload{.session_id = "s"});
    // This session belongs to another owner and serves as the control: touching a1 must leave its
    // time at the start value.
    register_session("a2", SessionPayload{.session_id = "other"});
    advance(500);
    browser_bridge::touch_pptx_connection(state, "a1");
    EXPECT_EQ(connection("a1")->last_seen_ms, bridgetest::kStart + 500);
    EXPECT_EQ(session("s")->last_seen_ms, bridgetest::kStart + 500);
    EXPECT_EQ(session("other")->last_seen_ms, bridgetest::kStart);
}

TEST_F(AddinRecords, the_presentation_follows_the_addin_and_blanks_clear_it) {
    connect_addin("a1");
    advance(5);
    browser_bridge::update_pptx_presentation(state, "a1", PptxPresentationPayload{"deck", "Plan"});
    EXPECT_EQ(connection("a1")->presentation_id, "deck");
    EXPECT_EQ(connection("a1")->presentation_title, "Plan");
    EXPECT_EQ(connection("a1")->last_seen_ms, bridgetest::kStart + 5);
    // A title of blanks counts as no title. The id is sent again because an update replaces both
    // fields; the empty payload below clears the id too.
    browser_bridge::update_pptx_presentation(state, "a1", PptxPresentationPayload{"deck", "   "});
    EXPECT_EQ(connection("a1")->presentation_id, "deck");
    EXPECT_FALSE(connection("a1")->presentation_title);
    browser_bridge::update_pptx_presentation(state, "a1", PptxPresentationPayload{});
    EXPECT_FALSE(connection("a1")->presentation_id);
    // An update for an unknown connection is dropped. The count of one shows that it did not
    // create a record.
    browser_bridge::update_pptx_presentation(state, "nobody", PptxPresentationPayload{"deck", "Plan"});
    EXPECT_EQ(browser_bridge::list_pptx_connections(state).size(), 1u);
}

// Connections go stale when their age passes 90000 ms. "old" is seen at the start and "young" 10
// ms later, so after the two long steps their ages are 90000 and 89990, and one millisecond more
// makes them 90001 and 89991. The first is then pruned and the second kept.
TEST_F(AddinRecords, stale_connections_are_pruned_with_their_sessions) {
    connect_addin("old");
    register_session("old", SessionPayload{.session_id = "old-s"});
    advance(10);
    connect_addin("young");
    register_session("young", SessionPayload{.session_id = "young-s"});
    advance(90000 - 10);
    browser_bridge::prune_stale_pptx_connections(state);
    EXPECT_TRUE(connection("old")) << "exactly 90000 ms is not stale";
    advance(1);
    browser_bridge::prune_stale_pptx_connections(state);
    EXPECT_FALSE(connection("old"));
    EXPECT_FALSE(session("old-s"));
    // The owner entry must go with the session, or a chart reference could still be routed to a
    // connection that no longer exists. The error names the full reference, with its "pptx:"
    // prefix.
    EXPECT_EQ(state.pptx_session_owner("old-s").error(), "PowerPoint head not found: pptx:old-s");
    EXPECT_TRUE(connection("young"));
    EXPECT_TRUE(session("young-s"));
}

TEST_F(AddinRecords, removing_sessions_and_marking_them_ready) {
    connect_addin("a1");
    register_session("a1", SessionPayload{.session_id = "s"});
    advance(2);
    // Marking a session ready also counts as a sign of life, hence the moved time below.
    browser_bridge::mark_pptx_session_ready(state, "s", true);
    EXPECT_TRUE(session("s")->ready);
    EXPECT_EQ(session("s")->last_seen_ms, bridgetest::kStart + 2);
    // Marking an unknown session is ignored and must not create it.
    browser_bridge::mark_pptx_session_ready(state, "ghost", true);
    EXPECT_FALSE(session("ghost"));
    browser_bridge::remove_pptx_session(state, "s");
    EXPECT_FALSE(session("s"));
    EXPECT_FALSE(state.pptx_session_owner("s").ok());
}

TEST_F(AddinRecords, sessions_are_listed_only_while_an_addin_is_connected_and_fresh) {
    register_session("a1", SessionPayload{.session_id = "s", .slide_id = "slide"});
    // The session is stored, but its owner has not connected yet, so the listing leaves it out.
    EXPECT_TRUE(browser_bridge::list_pptx_sessions(state).empty());
    EXPECT_TRUE(session("s")) << "not listed, but kept";

    connect_addin("a1");
    auto listed = browser_bridge::list_pptx_sessions(state);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].chart_ref, "pptx:s");
    // A session from PowerPoint has no browser tab, so this field stays empty while the slide id
    // is passed through.
    EXPECT_FALSE(listed[0].tab_id);
    EXPECT_EQ(listed[0].slide_id, "slide");

    // One millisecond past the 90000 ms limit. The test makes no separate call to prune, yet the
    // owner entry is gone after the listing.
    advance(90001);
    EXPECT_TRUE(browser_bridge::list_pptx_sessions(state).empty());
    EXPECT_FALSE(state.pptx_session_owner("s").ok()) << "the owner entry goes with the stale session";
}

TEST_F(AddinRecords, a_vanished_connections_calls_fail_and_others_wait) {
    runtime::Runtime rt;
    // Starts a call on a thread of its own and returns once the call is registered, so that ending
    // the connection afterwards is sure to find it.
    const auto call_on = [&](const std::string& connection) {
        browser_bridge::CallRequest request;
        request.request_id = crypto::uuid_v4();
        request.connection_id = connection;
        request.peer = browser_bridge::Peer::addin;
        request.timeout = 10s;
        request.envelope = {{"type", "op"}, {"payload", {{"requestId", request.request_id}}}};
        // Copied out before the request is moved into the thread, because the polling below still
        // needs the id.
        const std::string id = request.request_id;
        auto future = std::async(std::launch::async, [&, request = std::move(request)]() mutable {
            // The sender reports success without delivering anything, so the call stays pending
            // until the test ends its connection or its 10 s run out.
            return rt.block_on(state.pending_calls.call(std::move(request),
                                                        [](const std::string&, core::Json) { return core::Status{}; }));
        });
        // Polls for up to about a second. If the call still has not been registered by then, the
        // pending count asserted below fails the test.
        for (int i = 0; i < 1000 && !state.pending_calls.has_pending(id); ++i) std::this_thread::sleep_for(1ms);
        return future;
    };
    // Both futures are declared after the run time, so they are destroyed first. A future from
    // std::async waits for its thread on destruction, which keeps the run time alive for as long
    // as a call uses it.
    auto gone = call_on("a1");
    auto kept = call_on("a2");
    ASSERT_EQ(state.pending_calls.pending_count(), 2u);

    browser_bridge::fail_pptx_rpcs_for_connection(state, "a1");
    ASSERT_EQ(gone.wait_for(10s), std::future_status::ready);
    auto answer = gone.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    // A lost connection reaches the caller as an answer with ok set to false, not as an error of
    // the call itself.
    EXPECT_EQ(answer->payload,
              (core::Json{{"ok", false}, {"error", "PowerPoint disconnected while the operation was running"}}));
    EXPECT_EQ(state.pending_calls.pending_count(), 1u);

    // Ends the other call as well; otherwise the future's destructor would hold the test up until
    // the 10 s time-out.
    state.pending_calls.connection_ended("a2");
    ASSERT_EQ(kept.wait_for(10s), std::future_status::ready);
}

TEST_F(AddinRecords, resolving_a_target_needs_exactly_one_candidate) {
    EXPECT_EQ(browser_bridge::resolve_pptx_connection(state, std::nullopt, std::nullopt).error(),
              "No PowerPoint presentation is connected. Open the Plotwright add-in in PowerPoint and retry.");

    // With a single connection no target has to be named.
    connect_addin("conn-b", "Quarterly", "deck-q");
    EXPECT_EQ(browser_bridge::resolve_pptx_connection(state, std::nullopt, std::nullopt).value(), "conn-b");

    connect_addin("conn-a");
    // Both error texts list the targets in this form. conn-a comes first although it connected
    // second, and missing values are shown as "Untitled presentation" and "(unsaved)".
    const std::string targets =
        "- title: Untitled presentation; channel: prod; presentation_id: (unsaved); pptx_connection_id: conn-a\n"
        "- title: Quarterly; channel: prod; presentation_id: deck-q; pptx_connection_id: conn-b";
    struct Case {
        std::optional<std::string> connection_id;
        std::optional<std::string> presentation_id;
        std::string expected;  // a connection id, or the error
        bool ok;
    };
    // When both ids are given, the same connection must match both: conn-a with deck-q matches
    // none and fails, while conn-b with deck-q passes. "(unsaved)" is display text for a missing
    // id, so asking for it finds nothing.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt,
         "Multiple PowerPoint presentations are connected. Retry create_chart with pptx_connection_id or "
         "presentation_id from this list:\n" + targets,
         false},
        {"conn-a", std::nullopt, "conn-a", true},
        {std::nullopt, "deck-q", "conn-b", true},
        {"conn-b", "deck-q", "conn-b", true},
        {"conn-a", "deck-q",
         "The requested PowerPoint target did not resolve to exactly one connected presentation. Available "
         "targets:\n" + targets,
         false},
        {std::nullopt, "(unsaved)",
         "The requested PowerPoint target did not resolve to exactly one connected presentation. Available "
         "targets:\n" + targets,
         false},
    };
    for (const auto& c : cases) {
        auto resolved = browser_bridge::resolve_pptx_connection(state, c.connection_id, c.presentation_id);
        // Must stop the test on a mismatch, because the next line reads either the value or the
        // error on the strength of c.ok.
        ASSERT_EQ(resolved.ok(), c.ok) << c.expected;
        EXPECT_EQ(c.ok ? resolved.value() : resolved.error(), c.expected);
    }
}

}  // namespace
