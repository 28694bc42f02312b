// Sending a Hub chart to the Slides tab the user is looking at: the one
// connected browser profile is asked over the bridge, and its verdict is the
// answer.
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/remote_calls.h"
#include "dispatch_fixture.h"
#include "popup/app_state.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using namespace commands_test;

class SendChartToSlides : public DispatchTest {
protected:
    SendChartToSlides() { states->manage(state); }

    // A settled profile whose peer answers every request with `answer`.
    void connect_profile(const std::string& bridge_id, std::optional<Json> answer) {
        browser_bridge::CeConnectionRecord record;
        record.connection_id = bridge_id + "-connection";
        record.bridge_id = bridge_id;
        record.reconciling = false;
        // The answer is delivered before the sender returns, so the command must have enrolled its
        // request id before it sends; otherwise the completion would find nobody waiting. Without
        // an answer the call stays open.
        record.sender = [this, answer](Json envelope) {
            sent.push_back(envelope);
            if (answer) {
                state->bridge.pending_calls.complete(envelope["payload"]["requestId"], *answer);
            }
            return true;
        };
        {
            // The block ends the lock before the flags are refreshed. A second record for the same
            // bridge id replaces the first.
            std::lock_guard lock(state->bridge.ce_connections.mutex);
            state->bridge.ce_connections.value.insert_or_assign(bridge_id, std::move(record));
        }
        browser_bridge::refresh_ce_flags(state->bridge);
    }

    void show_tab(const std::string& bridge_id) {
        browser_bridge::TabPayload tab;
        tab.tab_id = 42;
        tab.presentation_id = "deck-7";
        tab.is_active = true;
        browser_bridge::upsert_tab(state->bridge, bridge_id, tab, true);
    }

    platform::InvokeResponse send_chart() { return page->invoke("hub_send_chart_to_slides", {{"windowLabel", "chart-1"}}); }

    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    // Members are initialised before the constructor's body, so the page opens before the state is
    // registered, and opening it must not depend on that state.
    std::shared_ptr<platform::RecordingDriver> page = open("chart-1");
    std::vector<Json> sent;
};

TEST_F(SendChartToSlides, is_refused_without_one_profile_and_its_active_tab) {
    auto answer = send_chart();
    EXPECT_EQ(answer.error, "Chrome extension is not connected");
    connect_profile("profile-a", std::nullopt);
    answer = send_chart();
    EXPECT_EQ(answer.error, "No active Google Slides tab reported by the extension");
    // Neither profile has shown a tab, yet the error is now about the number of profiles, so that
    // check comes before the one for an active tab.
    connect_profile("profile-b", std::nullopt);
    answer = send_chart();
    EXPECT_EQ(answer.error, "More than one Chrome profile is connected. Use the ce:* chart from the presentation you want.");
    EXPECT_TRUE(sent.empty()) << "nothing is sent when the target is unclear";
}

TEST_F(SendChartToSlides, asks_the_profile_and_answers_its_verdict) {
    connect_profile("profile-a", Json{{"ok", true}, {"objectId", "image-1"}});
    show_tab("profile-a");
    auto answer = send_chart();
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(*answer.json, (Json{{"ok", true}, {"objectId", "image-1"}}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "open_chart");
    const Json payload = sent[0]["payload"];
    EXPECT_EQ(payload["presentationId"], "deck-7");
    EXPECT_EQ(payload["tabId"], 42);
    // `show_tab` sets no slide, and the missing value travels as null.
    EXPECT_TRUE(payload["slideId"].is_null());
    EXPECT_EQ(payload["windowLabel"], "chart-1");
    // The text form of a UUID has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(payload["requestId"].get<std::string>().size(), 36u);
}

TEST_F(SendChartToSlides, a_refusal_of_the_extension_is_an_answer) {
    connect_profile("profile-a", browser_bridge::to_call_payload(browser_bridge::rpc_failure("the tab was closed")));
    show_tab("profile-a");
    const auto answer = send_chart();
    // The command succeeds because the extension was asked and replied; its refusal sits in the
    // `ok` and `error` fields of the answer. A command error is kept for requests such as those
    // without a connected profile.
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(*answer.json, (Json{{"ok", false}, {"error", "the tab was closed"}}));
}

}  // namespace
