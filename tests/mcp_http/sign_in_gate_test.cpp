// The sign-in gate against a scripted service: what it lets through, what it
// refuses and what it remembers.
#include "core/json.h"
#include "mcp_http/sign_in_gate.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/env.h"
#include "support/fake_http_server.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace mcp_http;
using namespace std::chrono_literals;

constexpr const char* kNoSession =
    R"({"error":"not_authenticated","message":"Sign in to Quenda first: open Quenda and complete sign-in, then retry."})";
constexpr const char* kRejected =
    R"({"error":"not_authenticated","message":"Your Quenda session expired or was revoked. Open Quenda, sign in again, then retry."})";

class SignInGate : public testing::Test {
protected:
    SignInGate() : runtime(runtime::RuntimeOptions{2, 4}) {
        home.env().set("PLOTWRIGHT_URL", service.base_url()).unset("PLOTWRIGHT_HUB_URL");
    }

    // A Hub whose session holds `token` (none: signed out).
    void sign_in(std::optional<std::string> token) {
        if (token) {
            home.env().set("PLOTWRIGHT_SESSION_TOKEN", *token);
        } else {
            home.env().unset("PLOTWRIGHT_SESSION_TOKEN");
        }
        sessions = std::make_shared<session::SessionState>();
        states = std::make_shared<commands::ManagedStates>();
        states->manage(std::make_shared<popup::AppState>());
        states->manage(sessions);
        http = HttpState{commands::AppHandle{nullptr, &runtime, states}};
        http.timings.sign_in_check = 2000ms;
    }

    RouteStatus gate() { return runtime.block_on(require_hub_auth(http)).value_or(RouteError{0, "task failed"}); }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer service;
    runtime::Runtime runtime;
    std::shared_ptr<commands::ManagedStates> states;
    std::shared_ptr<session::SessionState> sessions;
    HttpState http;
};

TEST_F(SignInGate, signed_out_is_refused_without_asking_the_service) {
    sign_in(std::nullopt);
    const RouteStatus refused = gate();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (RouteError{401, kNoSession}));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignInGate, an_accepted_token_is_trusted_for_a_while) {
    service.expect("GET", "/api/validate-token")
        .header("Authorization", "Bearer tok-1")
        .header("Accept", "application/json")
        .header("X-Plotwright-Client", "hub")
        .header("X-Hub-Brand", "quenda")
        .reply(204, "");
    sign_in("tok-1");
    EXPECT_TRUE(gate().ok());
    EXPECT_TRUE(gate().ok());  // from the kept verdict: no second request
    EXPECT_TRUE(service.verify());
}

TEST_F(SignInGate, a_rejected_token_signs_the_user_out) {
    service.expect("GET", "/api/validate-token").reply(403, "revoked");
    sign_in("tok-2");
    const RouteStatus first = gate();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), (RouteError{401, kRejected}));
    EXPECT_FALSE(session::load(*sessions).has_value());
    const RouteStatus second = gate();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), (RouteError{401, kNoSession}));
    EXPECT_TRUE(service.verify());
}

TEST_F(SignInGate, another_status_lets_the_request_through_and_decides_nothing) {
    service.expect("GET", "/api/validate-token").times(2).reply(500, "down for a moment");
    sign_in("tok-3");
    EXPECT_TRUE(gate().ok());
    EXPECT_TRUE(gate().ok());
    EXPECT_TRUE(service.verify());  // asked both times
}

TEST_F(SignInGate, an_unreachable_service_is_reported_and_never_taken_for_a_yes) {
    service.expect("GET", "/api/validate-token").times(2).reply(200, "").hang_up();
    sign_in("tok-4");
    hubtest::StderrCapture log;
    for (int i = 0; i < 2; ++i) {
        const RouteStatus refused = gate();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().status, 503);
        const core::Json body = core::Json::parse(refused.error().message);
        EXPECT_EQ(body["error"], "service_unreachable");
        EXPECT_THAT(body["message"].get<std::string>(), testing::StartsWith("Hub could not reach the Quenda service"));
        EXPECT_THAT(body["message"].get<std::string>(), testing::Not(testing::HasSubstr("tok-4")));
    }
    EXPECT_TRUE(service.verify());  // asked again: nothing was kept
    EXPECT_THAT(log.text(), testing::HasSubstr("[session] validate-token failed: "));
    EXPECT_TRUE(session::load(*sessions).has_value());
}

}  // namespace
