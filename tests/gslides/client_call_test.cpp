// The Google call's retry rules and the error type, against a scripted server.
#include <gtest/gtest.h>

#include "google_harness.h"
#include "gslides/client.h"
#include "gslides/errors.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;

constexpr const char* kCallDeckPath = "/v1/presentations/deck1";

// Starts each test with a cached token t1 for deck1, so the first request goes out without asking
// the broker, and a broker request seen later means that token was no longer used. The counters
// select logged requests by path, which keeps calls to Google apart from calls to the broker.
class CallRules : public testing::Test {
   protected:
    CallRules() { harness.access->remember_token("deck1", "t1"); }

    gc::GResult<Json> get_deck() {
        return harness.run(gc::call(harness.google(), "deck1", "GET", harness.server.url(kCallDeckPath)));
    }
    std::size_t google_requests() const { return harness.requests_to(kCallDeckPath).size(); }
    std::size_t broker_requests() const { return harness.requests_to("/api/google/access-token").size(); }

    GoogleHarness harness;
};

// The first 401 drops t1, the broker hands out t2 and the request is sent again at once, without a
// pause. The second 401 ends the call, and its own message, not the first one's, reaches the
// caller. Renewing only once keeps a request that Google goes on rejecting from looping between
// broker and Google.
TEST_F(CallRules, two_401s_send_two_requests_drop_the_token_once_and_end_as_api_401) {
    harness.server.expect("GET", kCallDeckPath)
        .header("Authorization", "Bearer t1")
        .reply(401, google_error(401, "UNAUTHENTICATED", "stale"));
    harness.broker(200, {{"status", "authorized"}, {"access_token", "t2"}});
    harness.server.expect("GET", kCallDeckPath)
        .header("Authorization", "Bearer t2")
        .reply(401, google_error(401, "UNAUTHENTICATED", "still stale"));
    auto result = get_deck();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), gc::GError(gc::Api{401, "still stale"}));
    EXPECT_TRUE(harness.server.verify());
    EXPECT_EQ(google_requests(), 2u);
    EXPECT_EQ(broker_requests(), 1u);
    // The second 401 leaves the fresh token where it is.
    EXPECT_EQ(harness.access->cached_token("deck1"), "t2");
    EXPECT_TRUE(harness.clock->pauses().empty());
}

// The pause doubles from 4 to 8 seconds and the third 429 ends the call without another, so the
// caller waits 12 seconds in all. The token is kept, since a quota answer says nothing against it.
TEST_F(CallRules, three_429s_pause_4_then_8_seconds_and_end_as_quota) {
    harness.server.expect("GET", kCallDeckPath)
        .times(3)
        .reply(429, google_error(429, "RESOURCE_EXHAUSTED", "slow down"));
    auto result = get_deck();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<gc::Quota>());
    EXPECT_EQ(result.error().status(), 429);
    EXPECT_TRUE(harness.server.verify());
    EXPECT_EQ(google_requests(), 3u);
    EXPECT_EQ(harness.clock->pauses(), (std::vector<gc::Clock::Duration>{4s, 8s}));
    EXPECT_EQ(harness.access->cached_token("deck1"), "t1");
}

// The two retry rules count apart: the 429 costs one pause and leaves the token alone, and the 401
// after it can still fetch a new one. Both error bodies are empty, so the status code alone is
// enough to pick the rule.
TEST_F(CallRules, a_429_a_401_and_a_200_take_three_requests_one_pause_and_one_fresh_token) {
    harness.server.expect("GET", kCallDeckPath).header("Authorization", "Bearer t1").reply(429, "");
    harness.server.expect("GET", kCallDeckPath).header("Authorization", "Bearer t1").reply(401, "");
    harness.broker(200, {{"status", "authorized"}, {"access_token", "t2"}});
    harness.server.expect("GET", kCallDeckPath)
        .header("Authorization", "Bearer t2")
        .reply(200, R"({"presentationId":"deck1"})");
    auto result = get_deck();
    ASSERT_TRUE(result.ok()) << result.error().debug();
    EXPECT_EQ(*result, Json({{"presentationId", "deck1"}}));
    EXPECT_TRUE(harness.server.verify());
    EXPECT_EQ(google_requests(), 3u);
    EXPECT_EQ(harness.clock->pauses(), (std::vector<gc::Clock::Duration>{4s}));
}

// Answers that end the call at once, with the one request sent.
struct CallRefusal {
    const char* name;
    int status;
    std::string body;
    gc::GError expected;
    // Whether the cached token must be gone afterwards. Of the answers tried here only the 403
    // does that, and unlike a 401 it brings no second request.
    bool token_dropped;
};

TEST_F(CallRules, refusals_end_the_call_after_one_request) {
    // A revision conflict needs both the FAILED_PRECONDITION status and the word revision, in any
    // case, in the message; with only one of them the 400 stays an Api error carrying Google's
    // message. A body that is not JSON gives an empty message, so the HTML page is not passed on.
    const std::vector<CallRefusal> refusals = {
        {"503", 503, google_error(503, "UNAVAILABLE", "later"), gc::Api{503, "later"}, false},
        {"403 drops the token", 403, google_error(403, "PERMISSION_DENIED", "no"), gc::Api{403, "no"}, true},
        {"404", 404, google_error(404, "NOT_FOUND", "gone"),
         gc::NotFound{"presentation deck1 (or it is not shared with this Google account)"}, false},
        {"revision in any case", 400, google_error(400, "FAILED_PRECONDITION", "The ReViSiOn is stale"),
         gc::RevisionConflict{}, false},
        {"revision under another word", 400, google_error(400, "INVALID_ARGUMENT", "revision mismatch"),
         gc::Api{400, "revision mismatch"}, false},
        {"precondition without revision", 400, google_error(400, "FAILED_PRECONDITION", "locked"),
         gc::Api{400, "locked"}, false},
        {"502 without JSON", 502, "<html>bad gateway</html>", gc::Api{502, ""}, false},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Each row gets a new harness, so a token dropped or a request logged by one row cannot
        // affect the next.
        GoogleHarness fresh;
        fresh.access->remember_token("deck1", "t1");
        fresh.server.expect("GET", kCallDeckPath).reply(refusal.status, refusal.body);
        auto result = fresh.run(gc::call(fresh.google(), "deck1", "GET", fresh.server.url(kCallDeckPath)));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), refusal.expected) << result.error().debug();
        EXPECT_TRUE(fresh.server.verify());
        EXPECT_EQ(fresh.access->cached_token("deck1").has_value(), !refusal.token_dropped);
        EXPECT_TRUE(fresh.clock->pauses().empty());
    }
}

// The success status decides: a body that is empty or cannot be parsed becomes JSON null instead
// of an error, so callers that read fields from the result have to allow for null.
TEST_F(CallRules, empty_and_non_json_success_bodies_are_null) {
    harness.server.expect("GET", kCallDeckPath).reply(200, "");
    harness.server.expect("GET", kCallDeckPath).reply(204, "");
    harness.server.expect("GET", kCallDeckPath).reply(200, "not json");
    for (int i = 0; i < 3; ++i) {
        auto result = get_deck();
        ASSERT_TRUE(result.ok()) << result.error().debug();
        EXPECT_TRUE(result->is_null());
    }
    EXPECT_TRUE(harness.server.verify());
}

TEST_F(CallRules, sends_the_token_and_a_json_body_and_no_other_header_of_its_own) {
    harness.server.expect("POST", "/v1/presentations/deck1:batchUpdate").reply(200, "{}");
    Json body = {{"requests", Json::array()}};
    auto result = harness.run(
        gc::call(harness.google(), "deck1", "POST", harness.server.url("/v1/presentations/deck1:batchUpdate"), body));
    ASSERT_TRUE(result.ok()) << result.error().debug();
    // With t1 cached no broker request comes first, so the entry at index 0 is the POST itself.
    const auto sent = harness.server.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer t1");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"requests":[]})");
    EXPECT_FALSE(sent.header("X-Plotwright-Client"));
}

// Unlike a 429, a lost connection is not tried again. The server may have acted before the
// connection broke, so repeating a write could apply it twice. The error reports status 502
// although no answer arrived.
TEST_F(CallRules, a_transport_failure_is_network_and_is_not_retried) {
    harness.server.expect("GET", kCallDeckPath).hang_up();
    auto result = get_deck();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<gc::Network>()) << result.error().debug();
    EXPECT_EQ(google_requests(), 1u);
    EXPECT_EQ(result.error().status(), 502);
}

TEST_F(CallRules, a_token_error_is_returned_without_a_request_to_google) {
    // With t1 forgotten and the session gone there is nothing to authorize a request with, so the
    // call fails before it reaches Google.
    harness.access->forget_token("deck1");
    harness.session.reset();
    auto result = get_deck();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<gc::NotSignedIn>());
    EXPECT_TRUE(harness.server.requests().empty());
}

// ---------------------------------------------------------------- the error type

struct GErrorRow {
    gc::GError error;
    // The status handed on to the caller, which can differ from Google's: Api{403} gives 502 here,
    // while the 403 remains in the message.
    int status;
    std::string message;
    std::string debug;
};

TEST(GError, each_variant_has_its_status_text_and_debug_form) {
    // The addresses in NeedsPermission and ReauthRequired show up in the debug form but not in the
    // message. Quotes inside a text are escaped in the debug form and left as they are in the
    // message. The NotFound row needs the raw string delimiter x because its text has a
    // parenthesis followed by a quote, which would end a plain raw string early.
    const std::vector<GErrorRow> rows = {
        {gc::NotSignedIn{}, 401, "Hub is not signed in to Plotwright. Sign in from the Hub window, then retry.",
         "NotSignedIn"},
        {gc::NeedsPermission{"https://x/pick"}, 403,
         "Plotwright has not been given this file yet. Hub shows the user a prompt with an Open picker button (one "
         "click) and waited for it. Ask the user to click it in Hub, then retry.",
         R"(NeedsPermission { url: "https://x/pick" })"},
        {gc::ReauthRequired{"https://x/re"}, 401,
         "Plotwright needs Google access to Slides. Hub shows the user a prompt with a Connect Google button and "
         "waited for it. Ask the user to click it in Hub, then retry.",
         R"(ReauthRequired { url: "https://x/re" })"},
        {gc::RevisionConflict{}, 409,
         "The presentation changed while Hub was writing to it. Nothing from this call was written; inspect it "
         "again and retry.",
         "RevisionConflict"},
        {gc::Quota{}, 429, "Google's Slides quota is exhausted for the moment. Wait a minute and retry.", "Quota"},
        {gc::NotFound{"presentation abc (or it is not shared with this Google account)"}, 404,
         "Google Slides has no presentation abc (or it is not shared with this Google account).",
         R"x(NotFound("presentation abc (or it is not shared with this Google account)"))x"},
        {gc::Api{502, ""}, 502, "Google Slides answered 502: ", R"(Api { status: 502, message: "" })"},
        {gc::Api{403, "say \"no\""}, 502, "Google Slides answered 403: say \"no\"",
         R"(Api { status: 403, message: "say \"no\"" })"},
        {gc::Network{"timed out"}, 502, "Could not reach Google: timed out", R"(Network("timed out"))"},
        {gc::Backend{"HTTP 500"}, 502, "The Plotwright backend could not hand Hub a Google token: HTTP 500",
         R"(Backend("HTTP 500"))"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.debug);
        EXPECT_EQ(row.error.message(), row.message);
        EXPECT_EQ(row.error.debug(), row.debug);
        // The rows are const, so the conversion gets a copy that it may move from, and the row
        // stays intact for the comparison.
        gc::GError copy = row.error;
        EXPECT_EQ(std::move(copy).into_head_error(), (gc::HeadError{row.status, row.message}));
    }
}

}  // namespace
