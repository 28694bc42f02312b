/*
 * Checks the gate that decides which front-end calls may go to the service, and the calls that
 * pass through it. The first test puts method and path pairs to the two predicates alone. The
 * others run whole calls through sharing_call or sharing_refresh against the loopback fake, then
 * compare three things: the answer, the requests the fake recorded and the events emitted. The
 * events are appended under a mutex after a deliberate pause, so finding one right after a call
 * shows that the call waited for its synchronisation.
 */
#include "sharing/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/sharing.h"
#include "sharing_peers.h"
#include "support/fake_google.h"

namespace sharing_proxy_test {

using core::Json;

// The first flag says that method and route are listed, the second that the call may really be
// sent, which also needs a path without a climb. "/api/projects/p1?next=.." has the first and not
// the second, because dots in the query count too, as do "%2e%2e" and the doubly encoded
// "%252e%252e". A single "%2e" or "a.b" passes. Methods are matched by exact case, and a route
// must end at a segment border, so "/api/projects_old/p1" is not listed.
TEST(ProxyRoutes, forwards_only_the_listed_routes_and_methods_and_never_a_climb) {
    const struct {
        const char* method;
        const char* path;
        bool allowed;
        bool forwarded;
    } cases[] = {
        {"GET", "/api/projects", true, true},
        {"PUT", "/api/projects?x=1", true, true},
        {"POST", "/api/projects?x=1", true, true},
        {"PATCH", "/api/projects?x=1", true, true},
        {"DELETE", "/api/projects?x=1", true, true},
        {"GET", "/api/projects/", true, true},
        {"DELETE", "/api/projects/organization", true, true},
        {"PATCH", "/api/projects/p1/members/7?notify=1", true, true},
        {"GET", "/api/projects/%2e", true, true},
        {"GET", "/api/projects/a.b/c.d", true, true},
        {"HEAD", "/api/projects", false, false},
        {"OPTIONS", "/api/projects/p1", false, false},
        {"get", "/api/projects", false, false},
        {"GET", "/api/projectsX", false, false},
        {"GET", "/api/projects_old/p1", false, false},
        {"GET", "/api/project", false, false},
        {"GET", "/api", false, false},
        {"GET", "/", false, false},
        {"GET", "", false, false},
        {"GET", "api/projects", false, false},
        {"GET", "/api/audit-events", true, true},
        {"GET", "/api/audit-events?page=2", true, true},
        {"POST", "/api/audit-events", false, false},
        {"DELETE", "/api/audit-events?page=2", false, false},
        {"GET", "/api/audit-events/1", false, false},
        {"GET", "/api/organization/members", true, true},
        {"GET", "/api/organization/members?role=admin", true, true},
        {"PUT", "/api/organization/members", false, false},
        {"GET", "/api/organization", false, false},
        {"GET", "/api/google/access-token", false, false},
        {"GET", "/api/projects/../google/access-token", true, false},
        {"GET", "/api/projects/p1?next=..", true, false},
        {"GET", "/api/projects/...", true, false},
        {"GET", "/api/projects/%2e%2e/google", true, false},
        {"GET", "/api/projects/%2E%2e/", true, false},
        {"GET", "/api/projects/.%2e/x", true, false},
        {"GET", "/api/projects/p1?x=%2e%2e", true, false},
        {"GET", "/api/projects/p1?x=%2E%2e/", true, false},
        {"GET", "/api/projects/p1?x=.%2e", true, false},
        {"GET", "/api/projects/%252e%252e/google", true, false},
        {"GET", "/api/audit-events?x=%2e.", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(sharing::allowed(c.method, c.path), c.allowed);
        EXPECT_EQ(sharing::forwards(c.method, c.path), c.forwarded);
    }
}

// The front end's calls through the Hub, against the loopback fake service.
class ProxyCalls : public testing::Test {
   protected:
    // The members, app included, are built before this body runs, so the service's address is set
    // after the Sharing object exists but before a test makes its first call.
    ProxyCalls() { signed_in.home().env().set("PLOTWRIGHT_URL", google.base_url()); }

    core::Result<Json> proxy(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                             bool via_agent = false) {
        return runtime.block_on(
            sharing::sharing_call(app, std::move(method), std::move(path), std::move(body), via_agent));
    }

    std::vector<std::string> events() {
        std::lock_guard guard(mutex);
        return seen_events;
    }

    // The requests the service saw for that method and path.
    std::vector<hubtest::RecordedRequest> requests_to(const std::string& method, const std::string& path) {
        std::vector<hubtest::RecordedRequest> found;
        for (auto& request : google.service_requests()) {
            if (request.method == method && request.path() == path) found.push_back(std::move(request));
        }
        return found;
    }

    // The outcome of a synchronisation is noted only after a pause, so an
    // answer that did not wait for the synchronisation comes back before it.
    std::shared_ptr<sharing::Sharing> make(std::shared_ptr<session::SessionState> sessions) {
        auto note = [this](std::string_view event, const Json&) {
            // Sleeping before taking the lock leaves events() free to run during the pause and to
            // see that nothing has been noted yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::lock_guard guard(mutex);
            seen_events.emplace_back(event);
        };
        return sharing::Sharing::create({.sessions = std::move(sessions), .runtime = &runtime, .emit = note});
    }

    // The order of these members matters: app comes last because its initialiser uses the sessions
    // of signed_in and the address of runtime.
    sharingtest::SignedHome signed_in{"session-token"};
    hubtest::FakeGoogle google;
    runtime::Runtime runtime;
    std::mutex mutex;
    std::vector<std::string> seen_events;
    std::shared_ptr<sharing::Sharing> app = make(signed_in.sessions());
};

// One synchronisation ran, against the fake's own sharing routes, and
// succeeded.
bool one_sync(const std::vector<std::string>& events) {
    // The whole list is compared, so no event, a second event or "sharing-sync-failed" each make
    // this false.
    return events == std::vector<std::string>{"sharing-changed"};
}

TEST_F(ProxyCalls, a_change_is_sent_upper_cased_and_answers_after_one_synchronisation) {
    const Json changed = {{"data", {{"id", "p1"}, {"name", "Renamed"}}}};
    // Despite its name, fail() also scripts successful answers, as the 200 here; the 1 limits it
    // to a single request.
    google.fail({"/api/projects/p1", false, "PATCH"}, 1, 200, changed.dump());
    const auto reply = proxy("patch", "/api/projects/p1?notify=0", Json{{"name", "Renamed"}}, true);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, changed);
    EXPECT_TRUE(one_sync(events()));

    const auto sent = requests_to("PATCH", "/api/projects/p1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/projects/p1?notify=0");
    EXPECT_EQ(core::parse_json(sent[0].body).value(), (Json{{"name", "Renamed"}}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("X-Plotwright-Via-Agent"), "1");
    EXPECT_TRUE(requests_to("patch", "/api/projects/p1").empty());
}

// A null JSON body counts as no body, so the request has neither content nor a Content-Type. The
// empty 204 answer comes back as null JSON and not as an error.
TEST_F(ProxyCalls, a_delete_with_a_null_body_sends_none_and_waits_for_the_synchronisation) {
    google.fail({"/api/projects/p2", false, "DELETE"}, 1, 204);
    const auto reply = proxy("DELETE", "/api/projects/p2", Json());
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, Json());
    // Reported before the answer came back, not after.
    EXPECT_TRUE(one_sync(events()));

    const auto sent = requests_to("DELETE", "/api/projects/p2");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(sent[0].header("X-Plotwright-Via-Agent"), std::nullopt);
}

TEST_F(ProxyCalls, a_read_or_a_failed_change_starts_no_synchronisation) {
    google.fail({"/api/audit-events", false, "GET"}, 1, 200, R"({"data": [{"id": 1}]})");
    const auto read = proxy("Get", "/api/audit-events?page=1");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, (Json{{"data", {{{"id", 1}}}}}));

    google.fail({"/api/projects", false, "POST"}, 1, 422, R"({"errors": {"name": ["can't be blank"]}})");
    const auto refused = proxy("POST", "/api/projects", Json{{"name", ""}});
    ASSERT_FALSE(refused.ok());
    // Only the message reaches the caller, without the 422 and without the name of the field.
    EXPECT_EQ(refused.error(), "can't be blank");

    // Nor one that would be reported later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The 500 ms wait is longer than the 200 ms pause before an event is noted, so a
    // synchronisation started by mistake has time to show up.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(requests_to("GET", "/api/audit-events").size(), 1u);
    EXPECT_EQ(requests_to("POST", "/api/projects").size(), 1u);
}

// A 404 has two readings: a message about a missing route means the service does not offer the
// call, and other or empty text means the project is no longer shared. A 403 keeps the service's
// sentence without its number. A 500 with no body still fails, but with an empty error text.
TEST_F(ProxyCalls, service_errors_are_reworded_for_people) {
    const struct {
        int status;
        const char* body;
        std::string expected;
    } cases[] = {
        {404, R"({"message": "project not found"})", std::string(sharing::kNoLongerSharedText)},
        {404, R"({"message": "no route for GET /api/projects/p1/editions"})", std::string(sharing::kUnsupportedText)},
        {404, "", std::string(sharing::kNoLongerSharedText)},
        {403, R"({"message": "Only the project's owner can do that."})", "Only the project's owner can do that."},
        {500, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        google.fail({"/api/projects/p1", false, "GET"}, 1, c.status, c.body);
        const auto reply = proxy("GET", "/api/projects/p1");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.expected);
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(ProxyCalls, refused_calls_and_a_signed_out_hub_never_reach_the_service) {
    const struct {
        const char* method;
        const char* path;
        std::string expected;
    } cases[] = {
        {"GET", "/api/projects/../google/access-token", std::string(sharing::kRefusedCallText)},
        {"GET", "/api/projects/%2e%2e/google/access-token", std::string(sharing::kRefusedCallText)},
        {"post", "/api/bucket/presigned-url", std::string(sharing::kRefusedCallText)},
        {"HEAD", "/api/projects", std::string(sharing::kRefusedCallText)},
        {"DELETE", "/api/audit-events", std::string(sharing::kRefusedCallText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto reply = proxy(c.method, c.path);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.expected);
    }

    // Bytes that would split the request line never leave the Hub.
    for (const char* path : {"/api/projects/p1\r\nX-Injected: 1", "/api/projects/p1 HTTP/1.0", "/api/projects/p\n1"}) {
        SCOPED_TRACE(path);
        const auto reply = proxy("GET", path);
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.error().starts_with("Plotwright could not be reached: ")) << reply.error();
    }

    sharingtest::SignedHome signed_out(std::nullopt);
    signed_out.home().env().set("PLOTWRIGHT_URL", google.base_url());
    // This second Sharing uses the same fake and notes its events in the same list, so the two
    // checks at the end of the test cover both the signed-in and the signed-out Hub.
    auto nobody = make(signed_out.sessions());
    const auto change = runtime.block_on(sharing::sharing_call(nobody, "DELETE", "/api/projects/p1", Json(), false));
    ASSERT_FALSE(change.ok());
    EXPECT_EQ(change.error(), sharing::kSignInFirstText);

    // Unlike a change, a refresh succeeds when signed out and answers a state with no projects.
    const Json state = runtime.block_on(sharing::sharing_refresh(nobody)).value();
    EXPECT_EQ(state.at("signed_in"), false);
    EXPECT_EQ(state.at("projects"), Json::array());

    EXPECT_TRUE(google.service_requests().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(ProxyCalls, a_refresh_synchronises_then_answers_the_state_read_after_it) {
    const auto state = runtime.block_on(sharing::sharing_refresh(app));
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_TRUE(one_sync(events()));
    EXPECT_EQ(state->at("signed_in"), true);
    // The flag of the synchronisation that just ended.
    EXPECT_EQ(state->at("sync_failed"), events()[0] == "sharing-sync-failed");
    EXPECT_TRUE(state->contains("projects"));
    EXPECT_TRUE(state->contains("spaces"));
}

}  // namespace sharing_proxy_test
