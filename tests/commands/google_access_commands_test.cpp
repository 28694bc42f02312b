// The grant commands through the dispatcher: a page calls them the whole
// way a page's call goes, with the access state registered as start-up does.
#include "commands/google_access_commands.h"

#include <gtest/gtest.h>

#include "../gslides/google_harness.h"
#include "dispatch_fixture.h"
#include "gslides/client.h"
#include "platform/browser_opener.h"
#include "support/fake_http_server.h"

namespace {

using namespace commands_test;
namespace gc = gslides::client;

// Binds an Access to the loopback server and registers it, together with a recording browser, as
// the state behind the commands. A test queues the service's answers with broker(), calls a
// command from a page, and then reads what reached the browser, the page's events and the server.
class GrantCommands : public DispatchTest {
   protected:
    GrantCommands() {
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        // Read from the server on each call through the captured this, so both the service address
        // and the Google endpoints below lead to the same loopback fake.
        options.service_base = [this]() -> core::Result<std::string> { return server.base_url(); };
        options.emit = [this](std::string_view event, const Json& payload) { shell.emit(event, payload); };
        options.endpoints = gc::GoogleEndpoints::loopback(server.base_url());
        options.clock = std::make_shared<gslides_test::VirtualClock>();
        // The pointer is kept as well as registered: tests seed tokens or ask for them on the very
        // object that the commands use.
        access = std::make_shared<gc::Access>(std::move(options));
        states->manage(access);
        // Converted here to a pointer to the interface, while the member keeps the recording type
        // so that tests can still call opened() and set_failure().
        states->manage(std::make_shared<std::shared_ptr<platform::BrowserOpener>>(browser));
    }

    // Queues one answer for the token endpoint. The expectation is returned so that a test can add
    // times(n) when consecutive requests get the same answer.
    hubtest::FakeHttpServer::Expectation broker(int status, const Json& reply) {
        return server.expect("POST", "/api/google/access-token").reply(status, reply.dump());
    }

    // Every expectation here has the same method and path, so only the order of declaration
    // decides which answer a request gets. Queue answers in the order the test will use them up.
    hubtest::FakeHttpServer server{hubtest::FakeHttpServer::Order::in_sequence};
    std::shared_ptr<platform::RecordingBrowserOpener> browser = std::make_shared<platform::RecordingBrowserOpener>();
    std::shared_ptr<gc::Access> access;
};

TEST_F(GrantCommands, open_the_picker_list_the_prompt_and_announce_the_grant) {
    auto page = open("hub");
    // Three token requests follow: the direct access_token call and the first command use up the
    // two refusals, and the second command gets the token. One request more or less breaks the
    // sequence.
    broker(200, {{"status", "needs_permission"}, {"picker_url", "https://svc.example/drive-picker-google-origin?f=f1"}})
        .times(2);
    broker(200, {{"status", "authorized"}, {"access_token", "g1"}});

    // A Google operation meets the missing grant and announces it.
    auto failed = runtime.block_on(gc::access_token(gc::Google{*access}, "f1"));
    // Two results are nested: the outer one says that the run time finished the task, the inner
    // one that no token came of it.
    ASSERT_TRUE(failed.ok());
    ASSERT_FALSE(failed->ok());
    ASSERT_TRUE(page->wait_for_events("gslides-grant-needed", 1));
    EXPECT_EQ(page->events_named("gslides-grant-needed").at(0), Json({{"presentation_id", "f1"}, {"kind", "picker"}}));

    const auto opened = page->invoke("gslides_open_grant_page", {{"presentationId", "f1"}});
    ASSERT_TRUE(opened.ok()) << *opened.error;
    // False means that a page was opened and the grant is still missing; the second call below
    // answers true once a token is there.
    EXPECT_EQ(opened.json, Json(false));
    // The service's address loses its "-google-origin" ending on the way to the browser, but keeps
    // its query: "drive-picker-google-origin?f=f1" opens as "drive-picker?f=f1".
    EXPECT_EQ(browser->opened(), std::vector<std::string>{"https://svc.example/drive-picker?f=f1"});

    const auto pending = page->invoke("gslides_pending_grants", Json::object());
    ASSERT_TRUE(pending.ok()) << *pending.error;
    // Opening the page settles nothing by itself, so f1 stays listed until a token arrives.
    EXPECT_EQ(pending.json, Json::parse(R"([{"presentation_id":"f1","kind":"picker"}])"));

    // The user picked the file: the next token ends the prompt.
    const auto granted = page->invoke("gslides_open_grant_page", {{"presentationId", "f1"}});
    ASSERT_TRUE(granted.ok()) << *granted.error;
    EXPECT_EQ(granted.json, Json(true));
    ASSERT_TRUE(page->wait_for_events("gslides-grant-granted", 1));
    EXPECT_EQ(page->events_named("gslides-grant-granted").at(0), Json({{"presentation_id", "f1"}}));
    EXPECT_EQ(page->invoke("gslides_pending_grants", Json::object()).json, Json::array());
    // Still the one page from the first call: a call that ends in a grant must not open the picker
    // again.
    EXPECT_EQ(browser->opened().size(), 1u);
    EXPECT_TRUE(server.verify());
}

TEST_F(GrantCommands, a_cached_token_answers_true_without_asking_the_service) {
    auto page = open("hub");
    // Puts a token for f2 straight into the Access. No answer is queued on the server, so the
    // command can answer true only from this cache.
    access->remember_token("f2", "cached");
    const auto answer = page->invoke("gslides_open_grant_page", {{"presentationId", "f2"}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(answer.json, Json(true));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(browser->opened().empty());
}

TEST_F(GrantCommands, refusals_reject_the_call_with_their_text) {
    auto page = open("hub");
    // One answer for each of the three calls below, in this order. A refusal leaves no token
    // behind, so each call for f3 asks the service again.
    broker(500, {{"message", "down"}});
    broker(200, {{"status", "reauth_required"}});
    broker(200, {{"status", "reauth_required"}, {"reauth_url", "https://svc.example/connect"}});
    const auto down = page->invoke("gslides_open_grant_page", {{"presentationId", "f3"}});
    EXPECT_EQ(down.error, "Google Slides answered 500: \"down\"");
    // A grant error without a page: the browser refuses the empty address.
    const auto no_page = page->invoke("gslides_open_grant_page", {{"presentationId", "f3"}});
    EXPECT_EQ(no_page.error, "refusing to open a URL that is not http, https or mailto");
    // Must be set before the third call. Its reply carries a proper https address, which passes
    // the check that refused the empty one, so the error is now the opener's own text.
    browser->set_failure("failed to open browser: no such program");
    const auto no_browser = page->invoke("gslides_open_grant_page", {{"presentationId", "f3"}});
    EXPECT_EQ(no_browser.error, "failed to open browser: no such program");
    // The commands themselves announce nothing.
    EXPECT_TRUE(page->events_named("gslides-grant-needed").empty());
    EXPECT_TRUE(server.verify());
}

}  // namespace
