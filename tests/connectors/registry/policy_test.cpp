// The organisation policy: its strict reading, the request to the service,
// the 60 s cache bound to the signed-in session, and the fallbacks.
#include "connectors/policy.h"

#include "connectors/connectors_state.h"
#include "connectors/store.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using connectors::Policy;

// Only the two allow members are required at the top level. The rest take defaults when absent,
// and for header_name and oauth_client_id an explicit null means the same as absent.
TEST(ParsePolicy, accepts_defaults_and_ignores_unknown_members) {
    const auto read = connectors::parse_policy_text(
        R"({"allow_custom":false,"allow_local":true,"extra":[1],"connectors":[
             {"id":7,"name":"Docs","url":"https://d","header_name":null,"oauth_client_id":null,"more":"x"}]})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->allow_custom);
    EXPECT_TRUE(read->allowlist.empty());
    EXPECT_FALSE(read->managed);
    ASSERT_EQ(read->connectors.size(), 1U);
    const auto& org = read->connectors[0];
    EXPECT_EQ(org.id, 7U);
    EXPECT_EQ(org.auth, connectors::AuthKind::none);
    EXPECT_FALSE(org.required || org.header_name || org.oauth_client_id);
}

TEST(ParsePolicy, refuses_a_policy_with_any_bad_member) {
    // Fragments without their braces, and a connector without its id, so that each case below can
    // add one bad member to an otherwise valid policy.
    const std::string base = R"("allow_custom":true,"allow_local":true)";
    const std::string org = R"("name":"D","url":"https://d")";
    // Members that may be absent are still refused as null, unlike header_name. A repeated member
    // is refused as well, in the policy and inside a connector: many JSON parsers silently keep
    // one of the two values, which would leave it open whether allow_local is true or false.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"allow_local missing", R"({"allow_custom":true})"},
        {"allow_custom missing", R"({"allow_local":true})"},
        {"allow_custom not a boolean", R"({"allow_custom":"yes","allow_local":true})"},
        {"an id given as text", "{" + base + R"(,"connectors":[{"id":"7",)" + org + "}]}"},
        {"a negative id", "{" + base + R"(,"connectors":[{"id":-7,)" + org + "}]}"},
        {"a fractional id", "{" + base + R"(,"connectors":[{"id":7.5,)" + org + "}]}"},
        {"an org connector without url", "{" + base + R"(,"connectors":[{"id":7,"name":"D"}]})"},
        {"null allowlist", "{" + base + R"(,"allowlist":null})"},
        {"null connectors", "{" + base + R"(,"connectors":null})"},
        {"null managed", "{" + base + R"(,"managed":null})"},
        {"null auth", "{" + base + R"(,"connectors":[{"id":7,"auth":null,)" + org + "}]}"},
        {"null required", "{" + base + R"(,"connectors":[{"id":7,"required":null,)" + org + "}]}"},
        {"an unknown auth", "{" + base + R"(,"connectors":[{"id":7,"auth":"basic",)" + org + "}]}"},
        {"a member given twice", "{" + base + R"(,"allow_local":false})"},
        {"a member twice in a connector", "{" + base + R"(,"connectors":[{"id":7,"id":8,)" + org + "}]}"},
        {"not an object", "[]"},
        {"not JSON", "{"},
    };
    for (const auto& [why, text] : cases) EXPECT_FALSE(connectors::parse_policy_text(text)) << why;
}

// Both secret values contain the word "secret", as does the member name oauth_client_secret, so a
// single search for that word in the stored file finds a leaked value or member.
constexpr const char* kAnswer = R"({"allow_custom":true,"allow_local":false,"allowlist":["https://*"],
  "connectors":[{"id":42,"name":"Docs","url":"https://docs.example/mcp","auth":"header","header_name":"X-Key",
  "header_value":"org-secret","oauth_client_id":"cid","oauth_client_secret":"client-secret","required":true}],
  "managed":true})";

// Runs the policy code against a fake service, a private home directory and a clock that moves
// only when a test advances it.
class PolicyFetch : public ::testing::Test {
protected:
    PolicyFetch() {
        home.env().set("PLOTWRIGHT_URL", server.base_url());
        // Keeps a token from the surrounding environment out of the tests, so that a session
        // exists only after sign_in.
        home.env().unset("PLOTWRIGHT_SESSION_TOKEN");
        connectors::Services services;
        // The state shares this session object with the fixture, so signing in or out here takes
        // effect in the code under test.
        services.sessions = sessions;
        // The lambda reads the fixture's clock through this. The clock is declared before the
        // state and so is destroyed after it.
        services.now = [this] { return std::chrono::steady_clock::time_point(clock.load()); };
        state = std::make_unique<connectors::ConnectorsState>(std::move(services));
    }

    void sign_in(std::string token) { ASSERT_TRUE(session::store(*sessions, session::Session{std::move(token), {}, {}})); }
    // Loading and storing are two separate steps, so only the test thread may advance the clock;
    // others may read it at any time.
    void advance(std::chrono::seconds by) { clock = clock.load() + by; }
    // A failed answer is recorded and replaced by a default policy, so the calling test goes on to
    // its own comparison.
    Policy policy(bool refresh) {
        auto answer = runtime.block_on(connectors::policy(*state, refresh));
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? *answer : Policy{};
    }
    // Tests call this before each request they expect. The bearer token is part of the
    // expectation, so a request made with another user's token does not match.
    void answer_with(std::string token, int status = 200, std::string body = kAnswer) {
        server.expect("GET", "/api/hub/connectors")
            .header("Authorization", "Bearer " + token)
            .header("Accept", "application/json")
            .header("X-Hub-Brand", "quenda")
            .reply(status, std::move(body));
    }
    static Policy fetched() { return *connectors::parse_policy_text(kAnswer); }
    // What the disk copy must look like: the fetched policy without its two secrets. Comparing a
    // result with fetched() or saved() therefore tells whether it came from the service or its
    // cache, or from the store.
    static Policy saved() {
        Policy p = fetched();
        p.connectors[0].header_value.reset();
        p.connectors[0].oauth_client_secret.reset();
        return p;
    }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer server;
    std::shared_ptr<session::SessionState> sessions = std::make_shared<session::SessionState>();
    std::atomic<std::chrono::steady_clock::duration> clock{std::chrono::hours(1)};
    std::unique_ptr<connectors::ConnectorsState> state;
    runtime::Runtime runtime;
};

// The same fetch has two results: the caller and the memory cache get the policy with its secrets,
// the store gets it without them.
TEST_F(PolicyFetch, fetches_saves_without_secrets_and_caches_with_them) {
    sign_in("tok-a");
    answer_with("tok-a");
    EXPECT_EQ(policy(false), fetched());
    ASSERT_TRUE(server.verify());
    const auto& request = server.requests().at(0);
    EXPECT_EQ(request.body, "");
    const auto store = connectors::read_store();
    ASSERT_TRUE(store.policy);
    EXPECT_EQ(*store.policy, saved());
    EXPECT_EQ(hubtest::read_file(home.app_data() / "connectors.json").find("secret"), std::string::npos);

    advance(59s);
    EXPECT_EQ(policy(false), fetched()) << "59 s old: served from the cache with the secrets";
    EXPECT_EQ(server.requests().size(), 1U);
    // The clock now stands exactly 60 seconds after the fetch. The lifetime excludes that moment,
    // so a new answer has to be queued.
    advance(1s);
    answer_with("tok-a");
    EXPECT_EQ(policy(false), fetched());
    EXPECT_EQ(server.requests().size(), 2U) << "60 s old: asked again";
}

TEST_F(PolicyFetch, refresh_always_asks_and_a_failure_gives_the_saved_copy) {
    sign_in("tok-a");
    answer_with("tok-a");
    EXPECT_EQ(policy(false), fetched());
    // The refresh passes over a cache that is still fresh. When the service then fails, the result
    // comes from the store and so lacks the secrets.
    answer_with("tok-a", 503, "down");
    EXPECT_EQ(policy(true), saved()) << "the saved copy, not the cached one";
    EXPECT_EQ(server.requests().size(), 2U);
    // A failed refresh must not discard the cache: the clock has not moved, so the next plain call
    // gets the secrets back without a request.
    EXPECT_EQ(policy(false), fetched()) << "the fresh cache stays";
    EXPECT_TRUE(server.verify());
}

TEST_F(PolicyFetch, an_answer_that_is_not_a_policy_changes_nothing) {
    // These include a connector with a text id, which spoils the whole policy, and a valid policy
    // wrapped in another object. The 401 carries a body that would parse, so the status has to be
    // checked before the body is used.
    const std::vector<std::pair<int, std::string>> answers = {
        {200, R"({"allow_custom":true})"},
        {200, R"({"allow_custom":true,"allow_local":true,"connectors":[{"id":"1","name":"n","url":"u"}]})"},
        {200, R"({"data":{"allow_custom":true,"allow_local":true}})"},
        {200, "not json"},
        {401, R"({"allow_custom":false,"allow_local":false})"},
    };
    sign_in("tok-a");
    for (const auto& [status, body] : answers) {
        answer_with("tok-a", status, body);
        // With nothing cached or saved, the fallback is the open policy. The loop does not
        // refresh, so a failure that was cached by mistake would leave the next queued answer
        // unused.
        EXPECT_EQ(policy(false), connectors::open_policy()) << body;
        EXPECT_FALSE(std::filesystem::exists(home.app_data() / "connectors.json")) << "nothing saved";
    }
    EXPECT_TRUE(server.verify()) << "every call asked again: nothing was cached";
}

TEST_F(PolicyFetch, a_slow_service_gives_the_saved_copy_and_is_asked_again) {
    connectors::Store store;
    // A saved copy is put in place first, so the fallback can be told apart from the open policy.
    store.policy = saved();
    ASSERT_TRUE(connectors::write_store(store));
    // This limit runs in real time, not on the fixture's clock, which stands still here. The reply
    // is delayed by 5 seconds, far beyond 300 ms, so the test does not depend on exact timing.
    state->services.policy_limit = 300ms;
    sign_in("tok-a");
    server.expect("GET", "/api/hub/connectors").reply(200, kAnswer).delay(5s);
    EXPECT_EQ(policy(false), saved());
    // The timeout must not be remembered: the next plain call goes to the service again and gets
    // the full policy.
    answer_with("tok-a");
    EXPECT_EQ(policy(false), fetched());
}

TEST_F(PolicyFetch, signed_out_asks_nothing) {
    // Even a forced refresh sends nothing without a session. With no saved copy either, the open
    // policy is what remains.
    EXPECT_EQ(policy(true), connectors::open_policy()) << "a fresh installation";
    connectors::Store store;
    store.policy = saved();
    ASSERT_TRUE(connectors::write_store(store));
    EXPECT_EQ(policy(false), saved());
    const auto fetched_signed_out = runtime.block_on(connectors::fetch_policy(*state));
    ASSERT_TRUE(fetched_signed_out.ok());
    // An empty optional inside a successful result means that the service gave no policy; being
    // signed out is not an error.
    EXPECT_FALSE(*fetched_signed_out) << "no request without a session";
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PolicyFetch, fetch_policy_answers_the_service_alone) {
    sign_in("tok-a");
    answer_with("tok-a");
    const auto got = runtime.block_on(connectors::fetch_policy(*state));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, fetched());
    // A server error also comes back as success with an empty optional. Choosing a fallback is the
    // work of policy(), so callers of fetch_policy must check both levels.
    answer_with("tok-a", 500, "");
    const auto failed = runtime.block_on(connectors::fetch_policy(*state));
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(*failed);
    EXPECT_TRUE(server.verify());
}

TEST_F(PolicyFetch, never_hands_one_users_cache_to_the_next) {
    sign_in("tok-a");
    answer_with("tok-a");
    EXPECT_EQ(policy(false), fetched());

    // The clock does not move in this test, so the cache is still within its 60 seconds and only
    // the change of session can keep it from being used.
    session::clear(*sessions);
    EXPECT_EQ(policy(false), saved()) << "signed out: the saved copy, without the organisation's secrets";
    EXPECT_EQ(server.requests().size(), 1U);

    sign_in("tok-b");
    // The second user's policy differs in both flags and has no connectors, so anything left over
    // from the first user would show.
    answer_with("tok-b", 200, R"({"allow_custom":false,"allow_local":false})");
    const Policy for_b = policy(false);
    EXPECT_FALSE(for_b.allow_custom);
    EXPECT_TRUE(for_b.connectors.empty());
    EXPECT_TRUE(server.verify()) << "a new session asks with its own token";
}

TEST_F(PolicyFetch, a_store_that_cannot_be_written_still_gives_and_caches_the_policy) {
    sign_in("tok-a");
    answer_with("tok-a");
    // The fault is set for the whole process, not for this fixture, so it is taken back right
    // after the call, before anything else writes a file. The policy helper uses EXPECT, which
    // does not leave the test early, so a failed check there still reaches the reset.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    const Policy got = policy(false);
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    EXPECT_EQ(got, fetched());
    EXPECT_FALSE(std::filesystem::exists(home.app_data() / "connectors.json"));
    // No second answer is queued and no file exists, so this policy can only come from the memory
    // cache.
    EXPECT_EQ(policy(false), fetched());
    EXPECT_EQ(server.requests().size(), 1U) << "cached although not saved";
}

}  // namespace
