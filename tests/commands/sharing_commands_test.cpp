// The sharing commands through the dispatcher: a page calls them the whole
// way a page's call goes, with the Sharing state registered as start-up does
// and the loopback fake as the service.
#include "commands/sharing_commands.h"

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "support/fake_google.h"

namespace {

using namespace commands_test;

// Points the session and the service address at the loopback fake through the environment, then
// registers the session state and the Sharing built on it. Tests script the fake's answers, call
// from a page, and compare what the page got with what the service received.
class SharingCommands : public DispatchTest {
   protected:
    SharingCommands() {
        // Set before the states are created, so that the token and the address are in place
        // whenever they are first read.
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        auto sessions = std::make_shared<session::SessionState>();
        states->manage(sessions);
        // Shares the session state registered above, so both see the same sign-in, and borrows the
        // fixture's run time by address.
        sharing = sharing::Sharing::create({.sessions = sessions, .runtime = &runtime});
        states->manage(sharing);
    }

    hubtest::FakeGoogle google;
    std::shared_ptr<sharing::Sharing> sharing;
};

TEST_F(SharingCommands, a_call_passes_its_method_path_body_and_agent_flag_to_the_service) {
    auto page = open("hub");
    const Json changed = {{"data", {{"id", "p1"}, {"name", "Renamed"}}}};
    // Despite its name, fail() here scripts a success: status 200 with the changed project, for
    // two requests, one for each case below.
    google.fail({"/api/projects/p1", false, "PATCH"}, 2, 200, changed.dump());
    // The first case sends the method in lower case and must arrive as PATCH. The second shows
    // that a null agent flag is accepted and, unlike true, sends no agent header.
    const struct {
        const char* name;
        Json args;
        std::optional<std::string> agent_header;
    } cases[] = {
        {"for an agent",
         {{"method", "patch"}, {"path", "/api/projects/p1"}, {"body", {{"name", "Renamed"}}}, {"viaAgent", true}},
         "1"},
        {"agent flag null",
         {{"method", "PATCH"}, {"path", "/api/projects/p1"}, {"body", {{"name", "Renamed"}}}, {"viaAgent", nullptr}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps the requests of earlier cases too. With the count taken first,
        // sent[before] is the first request this call made, and the check below keeps that index
        // in range.
        const std::size_t before = google.service_requests().size();
        const auto answer = page->invoke("sharing_call", c.args);
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ(answer.json, changed);
        const auto sent = google.service_requests();
        ASSERT_GT(sent.size(), before);
        const auto& request = sent[before];
        EXPECT_EQ(request.method, "PATCH");
        EXPECT_EQ(request.target, "/api/projects/p1");
        // Compared after parsing, so spacing in the body does not matter.
        EXPECT_EQ(core::parse_json(request.body).value(), (Json{{"name", "Renamed"}}));
        EXPECT_EQ(request.header("X-Plotwright-Via-Agent"), c.agent_header);
    }
}

TEST_F(SharingCommands, errors_reach_the_page_as_people_read_them_and_the_state_answers) {
    auto page = open("hub");
    // The service answers 404 with its own wording, and the page must get Hub's sentence for it
    // instead of "project not found".
    google.fail({"/api/projects/gone", false, "GET"}, 1, 404, R"({"message": "project not found"})");
    const auto gone = page->invoke("sharing_call", {{"method", "GET"}, {"path", "/api/projects/gone"}});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(*gone.error, "That is no longer shared with you.");

    // Not every path is passed on: the access token endpoint is turned down with a sentence of
    // Hub's own.
    const auto refused = page->invoke("sharing_call", {{"method", "GET"}, {"path", "/api/google/access-token"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(*refused.error, "Hub does not make that call.");

    // Set on the same object that the command reads, so registration_available turns false. The
    // session token from the environment is what makes signed_in true.
    sharing->registration_off.store(true);
    const auto state = page->invoke("sharing_state", Json::object());
    ASSERT_TRUE(state.ok()) << *state.error;
    EXPECT_EQ(state.json, (Json{{"signed_in", true},
                                {"registration_available", false},
                                {"sync_failed", false},
                                {"projects", Json::array()},
                                {"spaces", Json::array()}}));

    const auto refreshed = page->invoke("sharing_refresh", Json::object());
    ASSERT_TRUE(refreshed.ok()) << *refreshed.error;
    EXPECT_EQ(refreshed.json->at("signed_in"), true);
    // Compared with the live flag and not with a fixed value, so the test holds whether or not the
    // refresh itself succeeded; what matters is that the answer reports it.
    EXPECT_EQ(refreshed.json->at("sync_failed"), sharing->sync_failed.load());
}

}  // namespace
