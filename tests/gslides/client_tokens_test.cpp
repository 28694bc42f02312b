// Tokens, the token broker and the grant prompts, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "google_harness.h"
#include "gslides/client.h"
#include "session/session.h"
#include "support/env.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;

constexpr const char* kTokenBrokerPath = "/api/google/access-token";

Json picker_verdict(std::string url = "https://svc/drive-picker-google-origin?file=f1") {
    return {{"status", "needs_permission"}, {"picker_url", std::move(url)}};
}
Json connect_verdict() { return {{"status", "reauth_required"}, {"reauth_url", "https://svc/connect"}}; }

std::vector<std::string> event_names(const std::vector<EmittedEvent>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.name);
    return names;
}

TEST(Backend, sends_the_session_token_and_the_service_headers_in_order) {
    GoogleHarness harness;
    harness.broker(200, {{"status", "authorized"}, {"access_token", "g1"}});
    auto token = harness.run(gc::request_token(harness.google(), "f1"));
    ASSERT_TRUE(token.ok()) << token.error().debug();
    const auto sent = harness.server.requests().at(0);
    std::vector<std::pair<std::string, std::string>> ours;
    // The sent headers are the outer loop, so `ours` keeps the order in which they went out.
    // Headers outside the four names are passed over, and one sent twice would appear twice and
    // break the comparison.
    for (const auto& [name, value] : sent.headers) {
        for (const char* wanted : {"Authorization", "Accept", "X-Plotwright-Client", "X-Hub-Brand"}) {
            if (name == wanted) ours.emplace_back(name, value);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer session-token"},
                                                                      {"Accept", "application/json"},
                                                                      {"X-Plotwright-Client", "hub"},
                                                                      {"X-Hub-Brand", "quenda"}}));
    EXPECT_EQ(sent.body, R"({"presentationId":"f1"})");
}

TEST(Backend, without_a_session_answers_not_signed_in_and_sends_nothing) {
    GoogleHarness harness;
    harness.session.reset();
    // Building the request fails by itself, before any transport is involved. The access_token()
    // call below then shows that the same error reaches the caller, with no request leaving.
    auto built = gc::backend(*harness.access, "POST", kTokenBrokerPath);
    ASSERT_FALSE(built.ok());
    EXPECT_TRUE(built.error().is<gc::NotSignedIn>());
    auto token = harness.run(gc::access_token(harness.google(), "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().is<gc::NotSignedIn>());
    EXPECT_TRUE(harness.server.requests().empty());
}

TEST(TokenCache, a_token_is_used_for_599_seconds_and_asked_for_again_at_600) {
    GoogleHarness harness;
    harness.access->remember_token("f1", "old");
    // The first half stops at age 599 s, the second adds one second to reach exactly 600, which
    // pins the limit: an age of 600 already counts as expired.
    harness.clock->advance(599s);
    auto cached = harness.run(gc::access_token(harness.google(), "f1"));
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(*cached, "old");
    EXPECT_TRUE(harness.server.requests().empty());

    harness.clock->advance(1s);
    harness.broker(200, {{"status", "authorized"}, {"access_token", "new"}});
    auto fresh = harness.run(gc::access_token(harness.google(), "f1"));
    ASSERT_TRUE(fresh.ok()) << fresh.error().debug();
    EXPECT_EQ(*fresh, "new");
    EXPECT_TRUE(harness.server.verify());
}

TEST(TokenCache, sign_out_clears_tokens_but_keeps_prompts_and_documents) {
    GoogleHarness harness;
    harness.access->remember_token("f1", "t");
    harness.access->mark_document("d1");
    // A NeedsPermission error is recorded as a picker grant and a ReauthRequired error as a
    // connect grant; the address in it is not part of the expected pending entry.
    harness.access->note_pending({}, "f2", gc::NeedsPermission{"u"});
    harness.access->clear_tokens();
    EXPECT_FALSE(harness.access->cached_token("f1"));
    EXPECT_TRUE(harness.access->is_document("d1"));
    EXPECT_EQ(harness.access->pending_grants(), (std::vector<gc::PendingGrant>{{"f2", gc::GrantKind::picker}}));
}

TEST(TokenCache, signing_out_of_the_session_empties_the_token_table) {
    hubtest::IsolatedHome home;
    auto sessions = std::make_shared<session::SessionState>();
    ASSERT_TRUE(session::store(*sessions, session::Session{"tok", std::nullopt, std::nullopt}));
    gc::AccessOptions options;
    // The callback reads the session state at each call instead of keeping a copy of the token.
    // That is why session_token() answers "tok" before the sign-out and nothing after it. It holds
    // a shared pointer, so the state lives as long as the callback does.
    options.session_token = [sessions] { return session::token(*sessions); };
    auto access = std::make_shared<gc::Access>(std::move(options));
    // Ties the two states together: from here on session::clear() also empties the token table,
    // while the pending prompt for f2 survives it.
    gc::clear_tokens_on_sign_out(*sessions, access);
    access->remember_token("f1", "t");
    access->note_pending({}, "f2", gc::ReauthRequired{"u"});
    EXPECT_EQ(access->session_token(), "tok");

    session::clear(*sessions);
    EXPECT_FALSE(access->cached_token("f1"));
    EXPECT_FALSE(access->session_token());
    EXPECT_EQ(access->pending_grants(), (std::vector<gc::PendingGrant>{{"f2", gc::GrantKind::connect}}));

    // An access state that is gone is not reached.
    access.reset();
    // Signing in again gives the next clear() a session to end, so the sign-out runs once more
    // after the test has let go of its access pointer.
    ASSERT_TRUE(session::store(*sessions, session::Session{"tok2", std::nullopt, std::nullopt}));
    session::clear(*sessions);
    EXPECT_FALSE(session::token(*sessions));
}

TEST(Broker, a_document_refused_with_422_is_asked_once_more_by_its_presentation_key) {
    GoogleHarness harness;
    // The mark decides the first key, documentId. After the 422 the same id goes out under
    // presentationId, and the token from that second answer is the result. The mark stays, as the
    // last check shows, so the fallback does not reclassify the file.
    harness.access->mark_document("d1");
    harness.server.expect("POST", kTokenBrokerPath).body(R"({"documentId":"d1"})").reply(422, "{}");
    harness.server.expect("POST", kTokenBrokerPath)
        .body(R"({"presentationId":"d1"})")
        .reply(200, R"({"status":"authorized","access_token":"dt"})");
    auto token = harness.run(gc::request_token(harness.google(), "d1"));
    ASSERT_TRUE(token.ok()) << token.error().debug();
    EXPECT_EQ(*token, "dt");
    EXPECT_TRUE(harness.server.verify());
    EXPECT_TRUE(harness.access->is_document("d1"));
}

TEST(Broker, a_422_to_the_presentation_key_is_not_repeated) {
    GoogleHarness harness;
    // An unmarked file already goes out under presentationId, so no other key is left to try after
    // the 422. The body has no "message", hence the general text in the error.
    harness.broker(422, {{"error", "unknown"}});
    auto token = harness.run(gc::request_token(harness.google(), "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error(), gc::GError(gc::Api{422, "the backend refused a Google token"}));
    EXPECT_TRUE(harness.server.verify());
}

struct BrokerAnswerRow {
    const char* name;
    int status;
    std::string body;
    gc::GResult<std::string> expected;
};

TEST(Broker, status_words_count_whatever_the_http_status) {
    // A status word the client knows decides first, so "authorized" on a 500 still yields a token
    // and "needs_permission" on a 403 a picker error. The HTTP status picks the error only when no
    // known word is there: 401 becomes NotSignedIn, the other codes here become Api with that
    // code. A "message" is kept as dumped JSON, so the string Forbidden keeps its quotes and an
    // object stays {"a":1}.
    const std::vector<BrokerAnswerRow> rows = {
        {"authorized on 500", 500, R"({"status":"authorized","access_token":"tok"})", std::string("tok")},
        {"authorized without a token", 200, R"({"status":"authorized","access_token":""})",
         gc::GError(gc::Api{200, "the backend authorized the file but sent no token"})},
        {"picker on 403, first origin path only", 403,
         R"({"status":"needs_permission","picker_url":"https://s/drive-picker-google-origin?a=/drive-picker-google-origin?"})",
         gc::GError(gc::NeedsPermission{"https://s/drive-picker?a=/drive-picker-google-origin?"})},
        {"picker without an address", 200, R"({"status":"needs_permission"})", gc::GError(gc::NeedsPermission{""})},
        {"reconnect unchanged", 200,
         R"({"status":"reauth_required","reauth_url":"https://s/drive-picker-google-origin?x"})",
         gc::GError(gc::ReauthRequired{"https://s/drive-picker-google-origin?x"})},
        {"401 without a word", 401, R"({"message":"bad session"})", gc::GError(gc::NotSignedIn{})},
        {"message kept as JSON text", 403, R"({"message":"Forbidden"})", gc::GError(gc::Api{403, "\"Forbidden\""})},
        {"message that is an object", 500, R"({"status":"odd","message":{"a":1}})",
         gc::GError(gc::Api{500, R"({"a":1})"})},
        {"empty body", 502, "", gc::GError(gc::Api{502, "the backend refused a Google token"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own harness: the first one leaves "tok" cached for f1, which would
        // spoil the cache check of the rows that fail.
        GoogleHarness harness;
        // Bodies go in as raw text because one row is empty, which no JSON value could express.
        harness.server.expect("POST", kTokenBrokerPath).reply(row.status, row.body);
        auto token = harness.run(gc::request_token(harness.google(), "f1"));
        expect_result(token, row.expected);
        // Only a handed-out token is kept.
        EXPECT_EQ(harness.access->cached_token("f1"), token.ok() ? std::optional(*token) : std::nullopt);
    }
}

// ---------------------------------------------------------------- prompts

TEST(Prompts, two_failures_of_one_kind_10_seconds_apart_announce_once) {
    GoogleHarness harness;
    // Both calls reach the broker, since a refusal is not cached; only the second announcement is
    // held back.
    harness.broker(200, picker_verdict()).times(2);
    auto first = harness.run(gc::access_token(harness.google(), "f1"));
    harness.clock->advance(10s);
    auto second = harness.run(gc::access_token(harness.google(), "f1"));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), gc::GError(gc::NeedsPermission{"https://svc/drive-picker?file=f1"}));
    ASSERT_FALSE(second.ok());
    const auto events = harness.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "gslides-grant-needed");
    EXPECT_EQ(events[0].payload.dump(), R"({"presentation_id":"f1","kind":"picker"})");
    EXPECT_EQ(harness.raised(), 0);
    EXPECT_TRUE(harness.clock->pauses().empty());
}

TEST(Prompts, a_picker_failure_then_a_connect_failure_announce_twice) {
    GoogleHarness harness;
    // A different kind is announced at once although no time has passed. It replaces the earlier
    // prompt of the same file, so one entry remains, of kind connect.
    harness.broker(200, picker_verdict());
    harness.broker(200, connect_verdict());
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    const auto events = harness.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["kind"], "picker");
    EXPECT_EQ(events[1].payload["kind"], "connect");
    EXPECT_EQ(harness.access->pending_grants(), (std::vector<gc::PendingGrant>{{"f1", gc::GrantKind::connect}}));
}

TEST(Prompts, announce_again_after_900_seconds_and_list_only_live_ones) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict()).times(2);
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    // At 899 s the prompt is still live, at 900 s it is gone from the list, and the same limit
    // lets the next failure announce again.
    harness.clock->advance(899s);
    EXPECT_EQ(harness.access->pending_grants().size(), 1u);
    harness.clock->advance(1s);
    EXPECT_TRUE(harness.access->pending_grants().empty());
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    EXPECT_EQ(event_names(harness.events()),
              (std::vector<std::string>{"gslides-grant-needed", "gslides-grant-needed"}));
}

TEST(Prompts, a_quiet_failure_leaves_no_prompt_and_emits_nothing) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict());
    // quiet_grant() silences the prompt, not the error: the caller still gets NeedsPermission.
    auto token = harness.run(gc::access_token(gc::quiet_grant(harness.google()), "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().is<gc::NeedsPermission>());
    EXPECT_TRUE(harness.events().empty());
    EXPECT_TRUE(harness.access->pending_grants().empty());
}

TEST(Prompts, a_token_from_the_broker_ends_the_prompt_with_one_granted_event) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict());
    // Answers are used in the order they were queued: first the refusal that opens the prompt,
    // then the token that closes it. With just two queued, the third call must be served from the
    // token cache.
    harness.broker(200, {{"status", "authorized"}, {"access_token", "g"}});
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    auto token = harness.run(gc::access_token(harness.google(), "f1"));
    ASSERT_TRUE(token.ok());
    // A cache hit afterwards emits nothing more.
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    const auto events = harness.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].name, "gslides-grant-granted");
    EXPECT_EQ(events[1].payload.dump(), R"({"presentation_id":"f1"})");
    EXPECT_TRUE(harness.access->pending_grants().empty());
}

TEST(Prompts, ask_again_lets_the_next_failure_announce_at_once) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict()).times(2);
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    // Drops the pending prompt for f1. The clock does not move here, so without this call the
    // second failure would fall within the 900 s and stay silent.
    harness.access->ask_again("f1");
    EXPECT_TRUE(harness.access->pending_grants().empty());
    static_cast<void>(harness.run(gc::access_token(harness.google(), "f1")));
    EXPECT_EQ(harness.events().size(), 2u);
}

// ---------------------------------------------------------------- waiting for the user

TEST(Waiting, asks_every_2_seconds_until_45_seconds_raising_the_window_only_when_it_announces) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict()).repeatedly();
    const auto waiting = gc::waiting_for_grant(harness.google());
    auto token = harness.run(gc::access_token(waiting, "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().is<gc::NeedsPermission>());
    // Tries at 0, 2, ..., 44 s are each followed by a pause; the try at 46 s is the last.
    EXPECT_EQ(harness.requests_to(kTokenBrokerPath).size(), 24u);
    const auto pauses = harness.clock->pauses();
    EXPECT_EQ(pauses.size(), 23u);
    EXPECT_TRUE(std::all_of(pauses.begin(), pauses.end(), [](auto pause) { return pause == 2s; }));
    EXPECT_EQ(harness.events().size(), 1u);
    EXPECT_EQ(harness.raised(), 1);

    // Announced already: the next waiting caller waits again, silently.
    auto again = harness.run(gc::access_token(waiting, "f1"));
    ASSERT_FALSE(again.ok());
    // The second wait starts at 46 s and makes 24 tries of its own. The prompt announced at the
    // start is far younger than 900 s throughout, so neither a second event nor a second raising
    // follows.
    EXPECT_EQ(harness.requests_to(kTokenBrokerPath).size(), 48u);
    EXPECT_EQ(harness.events().size(), 1u);
    EXPECT_EQ(harness.raised(), 1);
}

TEST(Waiting, a_grant_given_meanwhile_ends_the_wait_with_the_token) {
    GoogleHarness harness;
    // Refusals come at 0, 2 and 4 s and the token at 6 s, which gives three pauses. The first
    // refusal announces, the two repeats of the same kind stay silent, and the token adds the
    // granted event.
    harness.broker(200, connect_verdict()).times(3);
    harness.broker(200, {{"status", "authorized"}, {"access_token", "late"}});
    auto token = harness.run(gc::access_token(gc::waiting_for_grant(harness.google()), "f1"));
    ASSERT_TRUE(token.ok()) << token.error().debug();
    EXPECT_EQ(*token, "late");
    EXPECT_EQ(harness.clock->pauses().size(), 3u);
    EXPECT_EQ(event_names(harness.events()),
              (std::vector<std::string>{"gslides-grant-needed", "gslides-grant-granted"}));
}

TEST(Waiting, quiet_and_waiting_at_once_wait_without_event_or_raising) {
    GoogleHarness harness;
    harness.broker(200, picker_verdict()).repeatedly();
    // The wrappers add up: the inner one keeps the full wait with its 23 pauses, the outer one
    // takes away the event and the raising.
    auto token = harness.run(gc::access_token(gc::quiet_grant(gc::waiting_for_grant(harness.google())), "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(harness.clock->pauses().size(), 23u);
    EXPECT_TRUE(harness.events().empty());
    EXPECT_EQ(harness.raised(), 0);
}

TEST(Waiting, other_errors_are_not_waited_for) {
    GoogleHarness harness;
    // Waiting helps only where the user can still grant access, so a 500 is returned after the
    // first try.
    harness.broker(500, {{"message", "down"}});
    auto token = harness.run(gc::access_token(gc::waiting_for_grant(harness.google()), "f1"));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error(), gc::GError(gc::Api{500, "\"down\""}));
    EXPECT_TRUE(harness.clock->pauses().empty());
    EXPECT_TRUE(harness.server.verify());
}

}  // namespace
