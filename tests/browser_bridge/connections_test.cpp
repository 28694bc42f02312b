// The extension's and the add-in's connections, each over a socket the test
// plays: admission, reconciliation, reports, remote calls, supersession,
// overflow and the end of a connection.
#include "browser_bridge/addin_connection.h"
#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/connection_io.h"
#include "browser_bridge/extension_connection.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/remote_calls.h"
#include "features/features.h"
#include "runtime/runtime.h"
#include "scripted_socket.h"
#include "support/env.h"
#include "support/eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace browser_bridge;
using namespace std::chrono_literals;
using bridgetest::ScriptedSocket;
using core::Json;
using hubtest::eventually;
using Kind = ScriptedSocket::Written::Kind;

// The token put into the state under test. A hello must carry the same one, and the two hello
// builders below do so unless a test overrides it.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Each test plays the far end of a socket: it sends text as the peer would, and the connection's
// own handler, running as a task, answers by writing frames that the test counts and reads. The
// handlers share one state, which the tests inspect under its locks. Since frames are counted from
// the start of a socket, the helpers and tests depend on knowing exactly which messages get a
// reply and which are taken in silence.
class Connections : public testing::Test {
protected:
    Connections() : runtime(runtime::RuntimeOptions{2, 8}) {
        // The token is in place before any handler is started, so the first hello can already be
        // checked against it.
        std::lock_guard lock(state.bridge_token.mutex);
        state.bridge_token.value = kToken;
    }

    // Returns at once, while the handler goes on as a task. The socket is shared because both the
    // handler and the test use it, and either may finish first.
    std::shared_ptr<ScriptedSocket> extension() {
        auto socket = std::make_shared<ScriptedSocket>();
        runtime.spawn(handle_browser_ws(socket, state));
        return socket;
    }

    // The origin is what the handler is told about the connecting page, separate from what the
    // hello claims. The default heartbeat of 25 s keeps pings out of the short tests, where they
    // would upset the frame counts.
    std::shared_ptr<ScriptedSocket> addin(std::optional<std::string> origin = std::nullopt,
                                          std::chrono::milliseconds heartbeat = 25000ms) {
        auto socket = std::make_shared<ScriptedSocket>();
        runtime.spawn(handle_pptx_ws(socket, state, std::move(origin), AddinConnectionOptions{heartbeat}));
        return socket;
    }

    static Json envelope(const std::string& type, Json payload) { return Json{{"type", type}, {"payload", std::move(payload)}}; }

    static Json hello(const std::string& bridge_id, Json extra = Json::object()) {
        // A complete, valid hello. Members of extra replace those of the same name, so a test can
        // spoil one field, such as a protocolVersion of 3, and leave the rest right.
        Json payload{{"token", kToken}, {"bridgeId", bridge_id}, {"protocolVersion", 4}};
        payload.update(extra);
        return envelope("hello", std::move(payload));
    }

    // The add-in's hello: bridge "runtime-1" unless `extra` says otherwise.
    static Json addin_hello(Json extra = Json::object()) {
        // Unlike the extension's hello, this one states a clientKind, which the add-in's handler
        // checks.
        Json payload{{"token", kToken}, {"bridgeId", "runtime-1"}, {"protocolVersion", 4}, {"clientKind", "pptx-coordinator"}};
        payload.update(extra);
        return envelope("hello", std::move(payload));
    }

    // Says hello and answers the reconcile request with `tabs` and
    // `sessions`; waits for the acknowledgement.
    void settle(ScriptedSocket& socket, const std::string& bridge_id, Json tabs = Json::array(), Json sessions = Json::array()) {
        // Needs a fresh socket. The handler writes hello_ok as frame 0 and reconcile_request as
        // frame 1, and the snapshot brings the acknowledgement as frame 2. After this a test's
        // first own reply is the fourth frame, hence the many waits for 4.
        socket.send_text(hello(bridge_id));
        ASSERT_TRUE(socket.wait_written(2));
        const Json request = socket.envelopes()[1]["payload"];
        // The epoch and the nonce must be those of the current run and request, and complete must
        // be true, or the snapshot is rejected.
        socket.send_text(envelope("reconcile_snapshot", {{"hubEpoch", state.hub_epoch()}, {"nonce", request["nonce"]},
                                                        {"tabs", tabs}, {"sessions", sessions}, {"complete", true}}));
        ASSERT_TRUE(socket.wait_written(3));
        ASSERT_EQ(socket.envelopes()[2]["type"], "reconcile_ack");
    }

    Json incremental(Json payload) {
        // Reports sent after the hello carry the epoch of the run they belong to; this adds it to
        // a payload.
        payload["hubEpoch"] = state.hub_epoch();
        return payload;
    }

    hubtest::IsolatedHome home;
    // The state outlives the run time, whose connections still use it as it stops.
    BrowserBridgeState state;
    runtime::Runtime runtime;
};

// ---------------------------------------------------------------- the extension

TEST_F(Connections, an_extension_hello_is_refused_for_its_token_version_or_profile) {
    // An empty error means that the connection is closed without a word, as for a wrong token. The
    // other refusals first say what is wrong.
    struct Case { const char* name; Json hello; std::optional<std::string> error; };
    const Case cases[] = {
        {"wrong token", envelope("hello", {{"token", "nope"}, {"bridgeId", "b"}, {"protocolVersion", 4}}), std::nullopt},
        {"unreadable hello", envelope("hello", {{"bridgeId", 5}}), std::nullopt},
        {"old protocol", hello("b", {{"protocolVersion", 3}}), std::string(kExtensionProtocolError)},
        {"no protocol", envelope("hello", {{"token", kToken}, {"bridgeId", "b"}}), std::string(kExtensionProtocolError)},
        {"blank profile", hello("   "), std::string(kExtensionProtocolError)},
    };
    for (const auto& c : cases) {
        auto socket = extension();
        socket->send_text(c.hello);
        ASSERT_TRUE(eventually([&] { return socket->closed(); })) << c.name;
        const auto frames = socket->written();
        if (c.error) {
            // One protocol_error frame and then the close. A refusal without text has the close
            // alone, so a peer with a wrong token learns nothing about the protocol.
            ASSERT_EQ(frames.size(), 2u) << c.name;
            EXPECT_EQ(Json::parse(frames[0].text), (Json{{"payload", {{"error", *c.error}}}, {"type", "protocol_error"}}));
        } else {
            ASSERT_EQ(frames.size(), 1u) << c.name;
        }
        EXPECT_EQ(frames.back().kind, Kind::close);
        EXPECT_EQ(frames.back().code, std::nullopt) << "refusals close without a code";
        EXPECT_FALSE(socket->admitted()) << c.name;
    }
    // Checked after all the cases, so a single refused hello that had counted as a connection
    // would show.
    EXPECT_FALSE(state.extension_connected.load());
}

// A probe carries a valid token but asks for information alone: it gets the epoch and the version,
// and is then closed.
TEST_F(Connections, a_probe_learns_the_epoch_and_registers_nothing) {
    auto socket = extension();
    socket->send_text(hello("probe-profile", {{"clientKind", "probe"}}));
    ASSERT_TRUE(eventually([&] { return socket->closed(); }));
    EXPECT_EQ(socket->envelopes().at(0),
              (Json{{"payload", {{"hubEpoch", state.hub_epoch()}, {"protocolVersion", 4}}}, {"type", "bridge_probe_ok"}}));
    EXPECT_FALSE(socket->admitted()) << "a probe ends without becoming a peer";
    // Looks at the stored map itself, under its lock, because the flag for a connected extension
    // alone would not show a leftover entry.
    std::lock_guard lock(state.ce_connections.mutex);
    EXPECT_TRUE(state.ce_connections.value.empty());
}

TEST_F(Connections, a_profile_reconciles_before_its_reports_count) {
    auto socket = extension();
    // Sent before the hello, so it must be ignored without a reply: the first frame below is still
    // hello_ok. The tab count further down shows that it was not stored either.
    socket->send_text(envelope("tab_register", incremental({{"tabId", 1}, {"presentationId", "early"}})));
    socket->send_text(hello("profile-a"));
    ASSERT_TRUE(socket->wait_written(2));
    const auto frames = socket->envelopes();
    EXPECT_EQ(frames[0]["type"], "hello_ok");
    EXPECT_EQ(frames[0]["payload"]["protocolVersion"], 4);
    EXPECT_EQ(frames[0]["payload"]["hubEpoch"], state.hub_epoch());
    ASSERT_EQ(frames[1]["type"], "reconcile_request");
    const std::string nonce = frames[1]["payload"]["nonce"];
    EXPECT_EQ(nonce.size(), 36u);
    // The nonce belongs to the reconcile request. If it were the connection id, a snapshot could
    // be matched without having seen that request.
    EXPECT_NE(nonce, frames[0]["payload"]["connectionId"]);
    EXPECT_TRUE(state.extension_connected.load());
    EXPECT_TRUE(state.syncing.load());
    EXPECT_TRUE(socket->admitted());

    // While reconciling: reports are dropped, registrations refused.
    socket->send_text(envelope("tab_register", incremental({{"tabId", 2}, {"presentationId", "p"}})));
    socket->send_text(envelope("session_register", incremental({{"sessionId", "s-early"}})));
    socket->send_text(envelope("session_register", incremental({{"title", "no id"}})));
    ASSERT_TRUE(socket->wait_written(4));
    EXPECT_EQ(socket->envelopes()[2]["payload"],
              (Json{{"error", "Chrome extension bridge is reconciling; retry shortly"}, {"sessionId", "s-early"}}));
    // Without an id in the request the refusal carries null, so the field is present either way.
    EXPECT_TRUE(socket->envelopes()[3]["payload"]["sessionId"].is_null());

    // Snapshots that answer no current request are rejected and change nothing.
    const Json tabs = Json::array({{{"tabId", 7}, {"presentationId", "deck"}, {"title", "Deck"}}});
    const Json sessions = Json::array({{{"sessionId", "s1"}, {"ready", true}}, {{"title", "skipped: no id"}}});
    // Each snapshot is wrong in one respect: the nonce, the epoch, or the complete flag. Any one
    // of them is enough to have it rejected.
    const Json bad[] = {
        {{"hubEpoch", state.hub_epoch()}, {"nonce", "other"}, {"complete", true}},
        {{"hubEpoch", "an earlier run"}, {"nonce", nonce}, {"complete", true}},
        {{"hubEpoch", state.hub_epoch()}, {"nonce", nonce}, {"complete", false}},
    };
    // Running count of the frames written so far, raised before each wait for a reply. It goes
    // from 4 to 7 over the bad snapshots, to 8 with the acknowledgement, to 9 with the repeated
    // nonce and to 10 with the last registration.
    std::size_t written = 4;
    for (const auto& snapshot : bad) {
        socket->send_text(envelope("reconcile_snapshot", snapshot));
        ASSERT_TRUE(socket->wait_written(++written));
        EXPECT_EQ(socket->envelopes().back()["type"], "reconcile_rejected");
        EXPECT_EQ(socket->envelopes().back()["payload"]["error"], "stale or incomplete reconciliation snapshot");
    }
    socket->send_text(envelope("reconcile_snapshot", {{"hubEpoch", state.hub_epoch()}, {"nonce", nonce}, {"tabs", tabs},
                                                      {"sessions", sessions}, {"complete", true}}));
    ASSERT_TRUE(socket->wait_written(++written));
    EXPECT_EQ(socket->envelopes().back()["type"], "reconcile_ack");
    // The state stops syncing when the good snapshot is taken; the three rejected ones must not
    // have ended it.
    EXPECT_FALSE(state.syncing.load());
    // The same nonce again: the connection has settled, the request is gone.
    socket->send_text(envelope("reconcile_snapshot", {{"hubEpoch", state.hub_epoch()}, {"nonce", nonce}, {"complete", true}}));
    ASSERT_TRUE(socket->wait_written(++written));
    EXPECT_EQ(socket->envelopes().back()["type"], "reconcile_rejected");

    {
        // Held in a block of its own, so that the lock is released before more messages are sent
        // whose handling needs the tabs.
        std::lock_guard lock(state.tabs.mutex);
        // One tab, number 7 from the snapshot. Tabs 1 and 2, reported before the hello and while
        // reconciling, must not be here.
        ASSERT_EQ(state.tabs.value.size(), 1u);
        EXPECT_FALSE(state.tabs.value.begin()->second.is_active) << "a snapshot tab without isActive is inactive";
    }
    const auto listed = state.list_ce_sessions();
    // The snapshot had two sessions, and the one without an id was skipped without failing the
    // rest.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].session_id, "s1");
    EXPECT_TRUE(listed[0].ready);

    // Settled: reports count; a registration without an id gets one.
    socket->send_text(envelope("tab_register", incremental({{"tabId", 8}, {"presentationId", "deck2"}})));
    socket->send_text(envelope("session_register", incremental({{"title", "new chart"}})));
    // A tab report gets no reply, so the test waits for the acknowledgement of the registration
    // sent after it. As the messages are handled in order, the tab has been stored by then.
    ASSERT_TRUE(socket->wait_written(++written));
    const Json ack = socket->envelopes().back();
    EXPECT_EQ(ack["type"], "session_register_ack");
    const std::string id = ack["payload"]["sessionId"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(ack["payload"]["chartRef"], "ce:" + id);
    std::lock_guard lock(state.tabs.mutex);
    // The key joins the profile and the tab number, so equal tab numbers in two profiles stay
    // apart.
    EXPECT_TRUE(state.tabs.value.at(ce_tab_key("profile-a", 8)).is_active) << "a registered tab without isActive is active";
}

TEST_F(Connections, a_remote_call_goes_out_on_the_profiles_socket_and_its_answer_comes_back) {
    auto socket = extension();
    settle(*socket, "profile-b", Json::array(), Json::array({{{"sessionId", "s1"}, {"ready", false}}}));
    // Starts a call on its own thread so that the test can play the extension meanwhile. The type
    // and the id are captured by value because the thread goes on after this function's parameters
    // are gone.
    auto call = [this](std::string type, std::string request_id) {
        return std::async(std::launch::async, [this, type, request_id] {
            return runtime.block_on(await_bridge_rpc(state, "profile-b", request_id,
                                                     make_envelope(type, Json{{"requestId", request_id}, {"sessionId", "s1"}}),
                                                     5000ms));
        });
    };

    auto op = call("apply_op", "r-op");
    ASSERT_TRUE(socket->wait_written(4));
    EXPECT_EQ(socket->envelopes().back(), (Json{{"payload", {{"requestId", "r-op"}, {"sessionId", "s1"}}}, {"type", "apply_op"}}));
    // The resize object is taken apart into width and height, and the fraction of 480.5 has to
    // survive.
    socket->send_text(envelope("op_result", {{"requestId", "r-op"}, {"ok", true}, {"sessionId", "s1"},
                                             {"resize", {{"width", 640}, {"height", 480.5}}}, {"details", {{"done", 1}}}}));
    const auto answered = op.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_TRUE(answered->result.ok);
    EXPECT_EQ(answered->result.width, 640);
    EXPECT_EQ(answered->result.height, 480.5);
    EXPECT_EQ(answered->result.details, (Json{{"done", 1}}));
    // The session was registered with ready set to false, so it is the op's result that changed
    // it.
    EXPECT_TRUE(state.list_ce_sessions().at(0).ready) << "a successful op marks its session ready";

    // An export's picture comes by upload: a plain success completes nothing.
    auto exported = call("export_png", "r-export");
    ASSERT_TRUE(socket->wait_written(5));
    socket->send_text(envelope("export_png_result", {{"requestId", "r-export"}, {"ok", true}}));
    // An error wins over ok being true. That the call ends with this text shows that the plain
    // success before it did not complete it.
    socket->send_text(envelope("export_png_result", {{"requestId", "r-export"}, {"ok", true}, {"error", "no canvas"}}));
    const auto failed = exported.get();
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed->result.ok);
    EXPECT_EQ(failed->result.error, "no canvas");

    auto opened = call("open_chart", "r-open");
    ASSERT_TRUE(socket->wait_written(6));
    socket->send_text(envelope("open_chart_result", {{"requestId", "r-open"}, {"ok", false}, {"error", "tab closed"}, {"sessionId", "s1"}}));
    const auto refused = opened.get();
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->result.error, "tab closed");
    EXPECT_FALSE(state.list_ce_sessions().at(0).ready) << "a failed open marks its session not ready";
}

// Both connections say hello as the same profile. The second one's snapshot replaces the tabs, so
// tab 1 goes and tab 2 remains.
TEST_F(Connections, a_newer_connection_of_the_profile_takes_over) {
    auto first = extension();
    settle(*first, "profile-c", Json::array({{{"tabId", 1}, {"presentationId", "deck"}}}));
    auto second = extension();
    settle(*second, "profile-c", Json::array({{{"tabId", 2}, {"presentationId", "deck"}}}));
    // The older connection is closed when it next speaks, and its end leaves
    // the newer connection's records.
    first->send_text(envelope("pong", nullptr));
    ASSERT_TRUE(eventually([&] { return first->closed(); }));
    // Gives the old connection's clean-up time to do harm. That nothing changes cannot be polled
    // for, so the test waits a little and then looks.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(state.extension_connected.load());
    std::lock_guard lock(state.tabs.mutex);
    EXPECT_EQ(state.tabs.value.size(), 1u);
    EXPECT_TRUE(state.tabs.value.contains(ce_tab_key("profile-c", 2)));
}

TEST_F(Connections, the_end_of_a_connection_fails_its_calls_and_forgets_its_profile) {
    auto socket = extension();
    settle(*socket, "profile-d", Json::array({{{"tabId", 1}, {"presentationId", "deck"}}}), Json::array({{{"sessionId", "s"}}}));
    auto pending = std::async(std::launch::async, [this] {
        return runtime.block_on(await_bridge_rpc(state, "profile-d", "r-1", make_envelope("apply_op", Json::object()), 5000ms));
    });
    // The call's envelope is the fourth frame. Hanging up before it has been sent would test a
    // failed send instead of a broken call.
    ASSERT_TRUE(socket->wait_written(4));
    socket->hang_up();
    const auto answer = pending.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(answer->result.ok);
    EXPECT_EQ(answer->result.error, "extension disconnected");
    // The caller can have its answer before the handler has finished cleaning up, so the rest of
    // the clean-up is waited for.
    ASSERT_TRUE(eventually([&] { return !state.extension_connected.load(); }));
    EXPECT_TRUE(state.list_ce_sessions().empty());
    std::lock_guard lock(state.tabs.mutex);
    EXPECT_TRUE(state.tabs.value.empty());
}

// Outgoing envelopes wait in a queue of limited length. When a peer stops reading, its queue
// fills, sending to it fails, and its connection is closed, while other profiles are not slowed.
TEST_F(Connections, a_peer_that_stops_reading_is_cut_off_and_holds_nobody_up) {
    auto slow = extension();
    settle(*slow, "slow-profile");
    auto quick = extension();
    settle(*quick, "quick-profile");
    slow->hold_writes(true);
    // Stays 0 if no send is refused, and then the comparison below fails.
    std::size_t refused_at = 0;
    // Goes a little past the limit, so that the loop ends even if the queue were to take
    // everything.
    for (std::size_t i = 0; i < kOutgoingQueueLimit + 10; ++i) {
        if (!send_bridge_envelope(state, "slow-profile", make_envelope("apply_op", Json{{"n", i}})).ok()) {
            refused_at = i;
            break;
        }
    }
    // The index of the refused envelope is also the number accepted before it. At least the limit
    // less one must have been taken; the small margin leaves the exact point open.
    EXPECT_GT(refused_at, kOutgoingQueueLimit - 2);
    // The other profile is written to at once.
    ASSERT_TRUE(send_bridge_envelope(state, "quick-profile", make_envelope("apply_op", Json::object())).ok());
    EXPECT_TRUE(quick->wait_written(4));
    // Writing must go on again, because the close frame also has to pass through the socket that
    // was held up.
    slow->hold_writes(false);
    ASSERT_TRUE(eventually([&] { return slow->closed(); }));
    EXPECT_EQ(slow->close_code(), kCloseQueueFull);
    ASSERT_TRUE(eventually([&] {
        // The lock is taken anew on each try, so the handler can get it in between to remove the
        // profile.
        std::lock_guard lock(state.ce_connections.mutex);
        return !state.ce_connections.value.contains("slow-profile");
    }));
}

TEST_F(Connections, a_profile_past_its_session_limit_is_told_so) {
    auto socket = extension();
    Json sessions = Json::array();
    // Counts up to and including the limit, so the snapshot holds one session too many. The count
    // checked below shows that the surplus is cut without the snapshot being rejected.
    for (std::size_t i = 0; i <= kMaxSessionsPerConnection; ++i) sessions.push_back({{"sessionId", "s" + std::to_string(i)}});
    settle(*socket, "crowded", Json::array(), sessions);
    EXPECT_EQ(state.list_ce_sessions().size(), kMaxSessionsPerConnection) << "a snapshot is taken up to the limit";

    // A new id is refused at the limit, while s0 is already held and takes up no further place.
    // Both get a reply, which makes five frames with the three from settling.
    socket->send_text(envelope("session_register", incremental({{"sessionId", "one-more"}})));
    socket->send_text(envelope("session_register", incremental({{"sessionId", "s0"}, {"title", "renamed"}})));
    ASSERT_TRUE(socket->wait_written(5));
    EXPECT_EQ(socket->envelopes()[3], (Json{{"payload", {{"error", too_many_sessions_text()}, {"sessionId", "one-more"}}},
                                            {"type", "session_register_nack"}}));
    EXPECT_EQ(socket->envelopes()[4]["type"], "session_register_ack") << "a session the profile holds is still taken";
    EXPECT_EQ(state.session_tab_context("one-more").error(), "CE head not found: ce:one-more");
}

// ---------------------------------------------------------------- the add-in

TEST_F(Connections, an_addin_hello_is_checked_for_version_kind_origin_and_identity) {
    // Takes the first known channel from the product's own table, so the test does not repeat an
    // origin or a channel name.
    const auto& [channel, identity] = *features::office_channel_identities().begin();
    const std::string origin = identity.origin;
    struct Case { const char* name; Json hello; std::optional<std::string> origin; Json refusal; };
    // The first three cases pass no origin, so they fail on the version, the bridge id or the
    // client kind alone. The last two claim a known channel without its matching id, and the
    // refusal then names the channel expected for that origin.
    const Case cases[] = {
        {"old protocol", addin_hello({{"protocolVersion", 3}}), std::nullopt, {{"error", kAddinProtocolError}}},
        {"blank bridge id", addin_hello({{"bridgeId", "  "}}), std::nullopt, {{"error", kAddinProtocolError}}},
        {"client kind in capitals", addin_hello({{"clientKind", "PPTX-coordinator"}}), std::nullopt, {{"error", kAddinClientKindError}}},
        {"another origin", addin_hello({{"origin", "https://elsewhere.example"}}), origin, {{"error", kAddinOriginError}}},
        {"channel without id", addin_hello({{"channel", channel}}), origin, {{"error", kAddinIdentityError}, {"expectedChannel", channel}}},
        {"wrong id", addin_hello({{"channel", channel}, {"addinId", "other"}}), origin, {{"error", kAddinIdentityError}, {"expectedChannel", channel}}},
    };
    for (const auto& c : cases) {
        auto socket = addin(c.origin);
        socket->send_text(c.hello);
        ASSERT_TRUE(eventually([&] { return socket->closed(); })) << c.name;
        ASSERT_EQ(socket->envelopes().size(), 1u) << c.name;
        EXPECT_EQ(socket->envelopes()[0], (Json{{"payload", c.refusal}, {"type", "protocol_error"}})) << c.name;
        EXPECT_FALSE(socket->admitted()) << c.name;
    }
    EXPECT_FALSE(state.pptx_connected());

    // An origin that differs only in letter case, and no identity at all, pass.
    std::string upper = origin;
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char can hold.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto accepted = addin(origin);
    accepted->send_text(addin_hello({{"origin", upper}}));
    // One frame is enough here: the add-in is admitted right after its hello and has no snapshot
    // to send.
    ASSERT_TRUE(accepted->wait_written(1));
    EXPECT_EQ(accepted->envelopes()[0]["type"], "hello_ok");
    EXPECT_TRUE(state.pptx_connected());
    EXPECT_TRUE(accepted->admitted());
}

TEST_F(Connections, a_registered_addin_is_pinged_kept_alive_and_replaced_by_its_next_runtime) {
    // The runtime id tells one run of the add-in from another. Two connections with the same
    // bridge and runtime ids count as the same add-in coming back.
    auto hello_of = [](const std::string& runtime_id) {
        return addin_hello({{"bridgeId", "bridge"}, {"runtimeId", runtime_id}});
    };
    auto first = addin(std::nullopt, 30ms);
    first->send_text(envelope("session_register", {{"sessionId", "before-hello"}}));
    first->send_text(hello_of("rt"));
    // hello_ok, then pings every 30 ms.
    ASSERT_TRUE(first->wait_written(3));
    const auto frames = first->written();
    EXPECT_EQ(Json::parse(frames[0].text)["type"], "hello_ok");
    EXPECT_EQ(frames[1].kind, Kind::ping);
    EXPECT_TRUE(list_pptx_sessions(state).empty()) << "nothing counts before the hello";

    first->send_text(envelope("session_register", {{"sessionId", "s1"}, {"revision", 2}}));
    // Counts envelopes and not frames, because pings keep arriving and make the number of frames
    // unpredictable. The two envelopes are hello_ok and the acknowledgement.
    ASSERT_TRUE(eventually([&] { return list_pptx_sessions(state).size() == 1 && first->envelopes().size() == 2; }));
    EXPECT_EQ(first->envelopes().back(), (Json{{"payload", {{"chartRef", "pptx:s1"}, {"sessionId", "s1"}}}, {"type", "session_register_ack"}}));

    // A pong refreshes the connection's sign of life.
    const auto seen_before = list_pptx_connections(state).at(0).last_seen_ms;
    // Time is kept in milliseconds on a running clock here, so without a pause the pong could fall
    // into the same millisecond and the strict comparison below would fail.
    std::this_thread::sleep_for(20ms);
    first->pong();
    EXPECT_TRUE(eventually([&] { return list_pptx_connections(state).at(0).last_seen_ms > seen_before; }));

    // The same runtime again: the older record and its sessions go.
    auto second = addin(std::nullopt, 25000ms);
    second->send_text(hello_of("rt"));
    ASSERT_TRUE(second->wait_written(1));
    // Still one connection in the list, now the second, and the session s1 has gone with the
    // record it belonged to.
    EXPECT_TRUE(eventually([&] { return list_pptx_connections(state).size() == 1 && list_pptx_sessions(state).empty(); }));
    // The replaced connection is closed when it next speaks, so this message is what sets the
    // close off.
    first->send_text(envelope("pong", nullptr));
    ASSERT_TRUE(eventually([&] { return first->closed(); }));
}

TEST_F(Connections, an_addin_past_its_session_limit_is_told_so) {
    auto socket = addin();
    socket->send_text(addin_hello());
    ASSERT_TRUE(socket->wait_written(1));
    const std::string connection_id = socket->envelopes()[0]["payload"]["connectionId"];
    // Fills the connection up to its limit directly in the state, which saves sending and
    // acknowledging all these sessions over the socket.
    for (std::size_t i = 0; i < kMaxSessionsPerConnection; ++i) {
        const auto held = upsert_pptx_session(state, connection_id, SessionPayload{.session_id = "s" + std::to_string(i)}, true);
        // Two things can go wrong: the call can fail, as it does at the limit, or it can succeed
        // without taking the report, which leaves the value empty.
        ASSERT_TRUE(held.ok() && held.value()) << i;
    }
    socket->send_text(envelope("session_register", {{"sessionId", "one-more"}}));
    socket->send_text(envelope("session_update", {{"sessionId", "s1"}, {"title", "renamed"}}));
    socket->send_text(envelope("session_register", {{"title", "no id"}}));
    // Three envelopes: hello_ok and two refusals. The update between them gets no reply, but as it
    // was sent before the last registration it has been handled by the time that one is refused.
    ASSERT_TRUE(eventually([&] { return socket->envelopes().size() == 3; }));
    EXPECT_EQ(socket->envelopes()[1], (Json{{"payload", {{"error", too_many_sessions_text()}, {"sessionId", "one-more"}}},
                                            {"type", "session_register_nack"}}));
    // A registration without an id would create a session, so it is over the limit too, and its
    // refusal has no id to name.
    EXPECT_TRUE(socket->envelopes()[2]["payload"]["sessionId"].is_null());
    EXPECT_FALSE(state.pptx_session_exists("one-more").ok());
    const auto listed = list_pptx_sessions(state);
    EXPECT_EQ(listed.size(), kMaxSessionsPerConnection);
    const auto renamed = std::ranges::find(listed, std::string("s1"), &CeSession::session_id);
    ASSERT_NE(renamed, listed.end());
    EXPECT_EQ(renamed->title, "renamed") << "an update of a held session is taken";
}

TEST_F(Connections, addin_calls_are_answered_only_by_their_connection_and_fail_when_it_ends) {
    auto hello_of = [](const std::string& bridge_id) { return addin_hello({{"bridgeId", bridge_id}}); };
    auto owner = addin();
    owner->send_text(hello_of("owner"));
    auto other = addin();
    other->send_text(hello_of("other"));
    ASSERT_TRUE(owner->wait_written(1));
    ASSERT_TRUE(other->wait_written(1));
    // The handler makes up the connection id and announces it in hello_ok. Calls to an add-in are
    // addressed by this id and not by the bridge id.
    const std::string owner_id = owner->envelopes()[0]["payload"]["connectionId"];

    auto pending = std::async(std::launch::async, [&] {
        return runtime.block_on(await_pptx_rpc(state, owner_id, "r-9", make_envelope("apply_op", Json{{"requestId", "r-9"}}), 5000ms));
    });
    // Waits until the operation has gone out, so that the call is pending when the other add-in
    // answers.
    ASSERT_TRUE(eventually([&] { return owner->envelopes().size() == 2; }));
    // Another add-in's answer under the same id is not taken.
    other->send_text(envelope("op_result", {{"requestId", "r-9"}, {"ok", true}}));
    // Leaves time for the wrong answer to be handled. An answer that is ignored gives no signal
    // that could be waited for.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(state.pending_calls.has_pending("r-9"));
    owner->hang_up();
    const auto answer = pending.get();
    ASSERT_TRUE(answer.ok());
    // The text is the one for a disconnect, which shows that the other add-in's success did not
    // reach the caller.
    EXPECT_EQ(answer->result.error, "PowerPoint disconnected while the operation was running");
    // The add-in that stayed connected keeps its record; only the one that hung up is removed.
    ASSERT_TRUE(eventually([&] { return list_pptx_connections(state).size() == 1; }));
}

}  // namespace
