/*
 * Runs one add-in WebSocket from its hello to its end and turns the frames it receives into
 * changes of the shared bridge state. A reading task and a writing task run side by side, and the
 * connection winds down as soon as either finishes. The writing task sends nothing until a hello
 * has been accepted; that hello stores a record which carries the sending end of this connection's
 * outbox. Later frames refresh the record, store or remove chart sessions, or complete pending
 * calls. On the way out the pending calls are failed and the records removed.
 */
#include "browser_bridge/addin_connection.h"

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/connection_io.h"
#include "browser_bridge/frames.h"
#include "browser_bridge/records.h"
#include "browser_bridge/remote_calls.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "features/features.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <mutex>

namespace browser_bridge {
namespace {


// The tasks and the pong callback hold `this`, so the object has to stay where it is until run()
// returns; handle_pptx_ws keeps it in its own coroutine frame for that.
class AddinConnection {
public:
    AddinConnection(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state, std::optional<std::string> origin,
                    AddinConnectionOptions options)
        : socket_(std::move(socket)),
          state_(state),
          origin_(std::move(origin)),
          options_(options),
          connection_id_(crypto::uuid_v4()) {}

    runtime::Task<void> run() {
        socket_->on_pong([this] {
            if (registered_) touch_pptx_connection(state_, connection_id_);
        });
        auto reading = read_frames();
        auto writing = write_queued();
        co_await runtime::first_of(std::move(reading), std::move(writing));
        // The socket is shared and may outlive this object, so the callback that captured `this`
        // is taken off before anything else is undone.
        socket_->on_pong({});
        // Both clean-up calls go by connection id and find nothing when there is nothing to do, so
        // they also suit a socket that never said an accepted hello and one whose record a newer
        // hello has already removed.
        fail_pptx_rpcs_for_connection(state_, connection_id_);
        remove_pptx_connection(state_, connection_id_);
        outbox_.close();
        registered_signal_.close();
    }

private:
    // Waits for the signal from hello() before it starts pumping or pinging. hello() sends
    // hello_ok itself and signals afterwards, so hello_ok goes out ahead of whatever was queued
    // since the record became visible in the table.
    runtime::Task<void> write_queued() {
        const auto registered = co_await registered_signal_.receive();
        if (!registered) co_return;
        auto pumping = pump_outbox(*socket_, outbox_);
        auto beating = heartbeat();
        co_await runtime::first_of(std::move(pumping), std::move(beating));
    }

    // The first ping follows the accepted hello at once.
    runtime::Task<void> heartbeat() {
        for (;;) {
            co_await socket_->ping();
            // The pause starts once the ping call has finished, so the pings are the heartbeat
            // (25000 ms by default) plus the time of one ping apart.
            co_await runtime::sleep(options_.heartbeat);
        }
    }

    runtime::Task<void> read_frames() {
        // Named first, and lent: GCC destroys an object built inside a co_await
        // expression twice.
        const std::function<bool()> owned = [this] { return still_registered(); };
        const std::function<runtime::Task<Step>(const WsEnvelope&)> handled = [this](const WsEnvelope& envelope) {
            return handle(envelope);
        };
        co_await read_envelopes(*socket_, registered_, owned, handled);
    }

    // A pruned (stale) or replaced connection is no longer in the table.
    bool still_registered() {
        std::lock_guard lock(state_.pptx_connections.mutex);
        return state_.pptx_connections.value.contains(connection_id_);
    }

    // Step::end comes from hello() alone. A payload that can't be parsed, an unknown type or a
    // frame sent before the hello is passed over and the connection stays open.
    runtime::Task<Step> handle(const WsEnvelope& envelope) {
        const std::string& type = envelope.type;
        const core::Json& payload = envelope.payload;
        // Comes before the registered_ check because it is the frame that sets registered_. A
        // further hello on an open connection runs through the same checks again.
        if (type == "hello") co_return co_await hello(payload);
        if (!registered_) co_return Step::go_on;
        if (type == "pong") {
            touch_pptx_connection(state_, connection_id_);
        } else if (type == "presentation_register" || type == "presentation_update") {
            if (auto presentation = parse_pptx_presentation_payload(payload); presentation.ok()) {
                update_pptx_presentation(state_, connection_id_, *presentation);
            }
        } else if (type == "session_register" || type == "session_update") {
            auto session = parse_session_payload(payload);
            if (!session.ok()) co_return Step::go_on;
            const bool registering = type == "session_register";
            const auto stored = upsert_pptx_session(state_, connection_id_, *session, registering);
            // An update gets no reply, whether it was stored or not.
            if (!registering) co_return Step::go_on;
            // `stored` has three outcomes: an error is answered with a nack, an id with an ack,
            // and a success without an id stays silent.
            if (!stored.ok()) {
                // A stale or foreign report the add-in can tell from its own
                // records; a refusal for the number of its charts needs saying.
                co_await send_session_register_nack(*socket_, payload, stored.error());
            } else if (const std::optional<std::string>& id = stored.value()) {
                // A session stored under "a1" is acknowledged with chartRef "pptx:a1" and
                // sessionId "a1". The id may have been made by upsert_pptx_session, so this is how
                // the add-in learns it.
                const core::Json session_register_ack{{"chartRef", "pptx:" + *id}, {"sessionId", *id}};
                co_await send_envelope(*socket_, kSessionRegisterAck, session_register_ack);
            }
        } else if (type == "session_unregister") {
            // remove_pptx_session doesn't look at the owner, so the check has to be made here.
            if (auto session = parse_session_id_payload(payload); session.ok() && owns_session(session->session_id)) {
                remove_pptx_session(state_, session->session_id);
            }
        } else if (type == "op_result" || type == "close_chart_result" || type == "export_png_result") {
            operation_result(type, payload);
        } else if (type == "insert_chart_result" || type == "create_chart_result" || type == "place_chart_result") {
            placement_result(payload);
        }
        co_return Step::go_on;
    }

    bool owns_session(const std::string& session_id) {
        std::lock_guard lock(state_.pptx_session_owners.mutex);
        const auto found = state_.pptx_session_owners.value.find(session_id);
        return found != state_.pptx_session_owners.value.end() && found->second == connection_id_;
    }

    // The first refusal of the hello's checks after the token, or nothing.
    std::optional<core::Json> refusal(const HelloPayload& hello) const {
        // The version is a floor, not an exact match: with kBridgeProtocolVersion at 4, a 3 is
        // refused and a 5 goes on to the next check.
        if (hello.protocol_version < kBridgeProtocolVersion || is_blank_text(hello.bridge_id)) {
            return core::Json{{"error", kAddinProtocolError}};
        }
        if (hello.client_kind != kAddinClient) return core::Json{{"error", kAddinClientKindError}};
        // Compared when both origins are known; if either is missing this check is passed over.
        if (origin_ && hello.origin && !core::iequals_ascii(*origin_, *hello.origin))
            return core::Json{{"error", kAddinOriginError}};
        if (origin_) {
            if (const auto expected = features::expected_office_addin_identity(*origin_)) {
                // The pair counts as a whole. Leaving out both values is accepted, but a right
                // channel without an addin_id is neither both_absent nor both_match and is
                // refused.
                const bool both_absent = !hello.channel && !hello.addin_id;
                const bool both_match = hello.channel == expected->first && hello.addin_id == expected->second;
                if (!both_absent && !both_match) {
                    return core::Json{{"error", kAddinIdentityError}, {"expectedChannel", expected->first}};
                }
            }
        }
        return std::nullopt;
    }

    runtime::Task<Step> hello(const core::Json& payload) {
        auto hello = parse_hello_payload(payload);
        // A hello that is malformed or has the wrong token is closed without a word, while the
        // refusals further down send a protocol error first.
        if (!hello.ok() || !hello_token_matches(state_, hello->token)) {
            co_await socket_->close();
            co_return Step::end;
        }
        if (auto refused = refusal(*hello)) {
            co_await send_envelope(*socket_, kProtocolError, std::move(*refused));
            co_await socket_->close();
            co_return Step::end;
        }
        // The key by which a newer hello finds the older connection of the same runtime. A missing
        // or blank runtime_id falls back to bridge_id, so the key is never blank: refusal() has
        // already turned away a blank bridge_id.
        const std::string runtime_key =
            hello->runtime_id && !is_blank_text(*hello->runtime_id) ? *hello->runtime_id : hello->bridge_id;
        // The ids are gathered under the lock and removed after it is released, because
        // remove_pptx_connection locks the same mutex. If this connection said hello before with
        // the same key, its own record is among them, and its sessions go with it.
        std::vector<std::string> replaced;
        {
            std::lock_guard lock(state_.pptx_connections.mutex);
            for (const auto& [id, record] : state_.pptx_connections.value) {
                if (record.runtime_id == runtime_key) replaced.push_back(id);
            }
        }
        // From here on still_registered() answers false in the older connection. Its pending calls
        // are not failed here but by its own run().
        for (const auto& id : replaced) remove_pptx_connection(state_, id);

        PptxConnectionRecord record;
        record.connection_id = connection_id_;
        record.bridge_id = hello->bridge_id;
        record.runtime_id = runtime_key;
        record.channel = hello->channel.value_or(std::string(kUnknown));
        record.addin_id = hello->addin_id.value_or(std::string(kUnknown));
        // The origin from the upgrade request wins over the one the add-in states about itself.
        record.origin = origin_ ? *origin_ : hello->origin.value_or(std::string(kUnknown));
        record.version = hello->extension_version;
        record.sender = outbox_.sender();
        record.last_seen_ms = now_ms();
        {
            std::lock_guard lock(state_.pptx_connections.mutex);
            state_.pptx_connections.value.insert_or_assign(connection_id_, std::move(record));
        }
        socket_->admit();
        // write_queued() receives the signal once, so a repeated hello must not send a second one.
        const bool first = !registered_;
        registered_ = true;
        const core::Json hello_ok{{"connectionId", connection_id_},
                                  {"heartbeatIntervalMs", kHeartbeatIntervalMs},
                                  {"hubEpoch", state_.hub_epoch()},
                                  {"protocolVersion", kBridgeProtocolVersion},
                                  {"serverVersion", kServerVersion}};
        co_await send_envelope(*socket_, kHelloOk, hello_ok);
        if (first) static_cast<void>(registered_signal_.try_send(true));
        co_return Step::go_on;
    }

    // Passing connection_id_ along means an answer can complete a call routed to this connection
    // and no other.
    void complete(const std::string& request_id, const BridgeRpcResult& result) {
        state_.pending_calls.complete_from(connection_id_, request_id, to_call_payload(result));
    }

    void operation_result(const std::string& type, const core::Json& payload) {
        auto answer = parse_op_result_payload(payload);
        if (!answer.ok()) return;
        // A missing `ready` counts as ready, because an empty optional is not equal to false. This
        // path can set the mark but never clears it.
        if (answer->session_id && answer->ok && answer->ready != false)
            mark_pptx_session_ready(state_, *answer->session_id, true);
        // A plain success returns without completing the call, which stays pending until
        // complete_export_upload takes it. Without details, a result that is not ok or carries an
        // error ends the call here. A result with details falls through to the general answer
        // below.
        if (type == "export_png_result" && !answer->details) {
            // A successful export's picture comes through the upload.
            if (answer->ok && !answer->error) return;
            complete(answer->request_id, rpc_failure(answer->error.value_or(std::string(kExportFailed))));
            return;
        }
        complete(answer->request_id, rpc_result_from(*answer));
    }

    void placement_result(const core::Json& payload) {
        auto answer = parse_insert_chart_result_payload(payload);
        if (!answer.ok()) return;
        // Unlike operation_result, this hands on `ok` as it is, so a failed placement marks the
        // session as not ready.
        if (answer->session_id) mark_pptx_session_ready(state_, *answer->session_id, answer->ok);
        complete(answer->request_id, rpc_result_from(*answer));
    }

    std::shared_ptr<BridgeSocket> socket_;
    BrowserBridgeState& state_;
    const std::optional<std::string> origin_;
    const AddinConnectionOptions options_;
    // Made anew for each socket, so the clean-up of an old connection can't touch the records of
    // the one that replaced it.
    const std::string connection_id_;
    // Stays true once set; whether the record still exists is a separate question, answered by
    // still_registered().
    bool registered_ = false;
    Outbox outbox_;
    runtime::Channel<bool> registered_signal_{1};
};

}  // namespace

runtime::Task<void> handle_pptx_ws(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state,
                                   std::optional<std::string> origin, AddinConnectionOptions options) {
    AddinConnection connection(std::move(socket), state, std::move(origin), options);
    co_await connection.run();
}

}  // namespace browser_bridge
