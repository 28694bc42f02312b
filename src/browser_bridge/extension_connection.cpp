/*
 * Serves the Chrome extension's end of the bridge: each socket gets a connection object that reads
 * envelopes, applies tab, session and account changes to the shared state and hands answers to
 * waiting calls. A hello has to come first; it stores a record with a fresh nonce and asks for a
 * snapshot. The snapshot that repeats this nonce replaces the profile's tabs and sessions and ends
 * the reconciling phase. A second task writes the outgoing queue once the hello has been answered.
 * Each table of the state has its own mutex, and the code here holds them one after another, not
 * nested.
 */
#include "browser_bridge/extension_connection.h"

#include "browser_bridge/connection_io.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/frames.h"
#include "browser_bridge/remote_calls.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <mutex>
#include <unordered_set>

namespace browser_bridge {
namespace {

constexpr std::string_view kProbeClient = "probe";
constexpr std::string_view kDefaultSessionTitle = "CE chart";


// One socket's conversation, run as a reading and a writing task over the same members. The
// reading task handles envelopes and writes its direct answers itself; the writing task sends what
// other parts of the Hub queue through the record's sender.
class ExtensionConnection {
public:
    ExtensionConnection(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state)
        : socket_(std::move(socket)), state_(state), connection_id_(crypto::uuid_v4()) {}

    runtime::Task<void> run() {
        auto reading = read_frames();
        auto writing = write_queued();
        co_await runtime::first_of(std::move(reading), std::move(writing));
        // Cleanup applies only after a successful hello, since bridge_id_ is empty before it. The
        // connection id goes along because a newer connection may hold the profile's record by
        // now.
        if (registered_) drop_ce_profile(state_, bridge_id_, connection_id_);
        // Senders copied out of the record may outlive this connection; once the queue is closed
        // their pushes return false instead of filling a queue that has no reader.
        outbox_.close();
        registered_signal_.close();
    }

private:
    runtime::Task<void> write_queued() {
        // The queue is read only once the connection is registered.
        const auto registered = co_await registered_signal_.receive();
        // Nothing received means the signal was closed before a hello succeeded, so there is no
        // queue to write.
        if (!registered) co_return;
        co_await pump_outbox(*socket_, outbox_);
    }

    runtime::Task<void> read_frames() {
        // Named first, and lent: GCC destroys an object built inside a co_await
        // expression twice.
        const std::function<bool()> owned = [this] { return owns_record(); };
        const std::function<runtime::Task<Step>(const WsEnvelope&)> handled = [this](const WsEnvelope& envelope) {
            return handle(envelope);
        };
        co_await read_envelopes(*socket_, registered_, owned, handled);
    }

    // Whether the profile's record still names this connection: a newer
    // connection of the profile takes the record over.
    bool owns_record() {
        // A missing record counts as not owned, just like one that names another connection.
        std::lock_guard lock(state_.ce_connections.mutex);
        const auto found = state_.ce_connections.value.find(bridge_id_);
        return found != state_.ce_connections.value.end() && found->second.connection_id == connection_id_;
    }

    // Gate for the tab and session messages that change single entries. A refused change is
    // dropped without an answer, except session_register, which gets a nack.
    bool incremental(const core::Json& payload) const {
        return registered_ && state_.accepts_incremental(bridge_id_, payload);
    }

    // Dispatches by type. Only hello can end the connection; unknown types and payloads that do
    // not parse are passed over, so the reading loop goes on.
    runtime::Task<Step> handle(const WsEnvelope& envelope) {
        const std::string& type = envelope.type;
        const core::Json& payload = envelope.payload;
        if (type == "hello") co_return co_await hello(payload);
        if (type == "tab_register" || type == "tab_update") {
            if (!incremental(payload)) co_return Step::go_on;
            if (auto tab = read_tab_payload(payload); tab.ok()) {
                // The account is applied before the tab is stored. Register and update share this
                // path and differ only in the last argument of upsert_tab.
                apply_ce_profile_account(state_, bridge_id_, tab->name, tab->email, tab->color);
                upsert_tab(state_, bridge_id_, *tab, type == "tab_register");
            }
        } else if (type == "tab_unregister") {
            if (!incremental(payload)) co_return Step::go_on;
            if (auto tab = parse_tab_id_payload(payload); tab.ok()) remove_tab(state_, bridge_id_, tab->tab_id);
        } else if (type == "session_register") {
            co_await register_session(payload);
        } else if (type == "session_update") {
            if (!incremental(payload)) co_return Step::go_on;
            // An update has no answer, not even when it is refused.
            if (auto session = parse_session_payload(payload); session.ok())
                static_cast<void>(upsert_session(state_, bridge_id_, *session, false));
        } else if (type == "session_unregister") {
            if (!incremental(payload)) co_return Step::go_on;
            if (auto session = parse_session_id_payload(payload); session.ok())
                remove_session(state_, session->session_id);
        } else if (type == "profile_account") {
            // Needs a registered connection but not the incremental gate, so an account change is
            // taken even while tab and session changes are being refused.
            if (!registered_) co_return Step::go_on;
            if (auto account = parse_profile_account_payload(payload); account.ok()) {
                apply_ce_profile_account(state_, bridge_id_, account->name, account->email, account->color);
            }
        } else if (type == "reconcile_snapshot") {
            co_await reconcile(payload);
        } else if (type == "op_result" || type == "create_chart_result" || type == "export_png_result" ||
                   type == "close_chart_result") {
            if (registered_) operation_result(type, payload);
        } else if (type == "open_chart_result" || type == "place_chart_result" || type == "insert_chart_result") {
            if (registered_) placement_result(payload);
        }
        co_return Step::go_on;
    }

    // The checks run in a fixed order: token, protocol version and bridge id, probe, then
    // registration. A bad payload or token closes the socket with no explanation, while a peer
    // with the right token but an old protocol is told the reason first.
    runtime::Task<Step> hello(const core::Json& payload) {
        auto hello = parse_hello_payload(payload);
        if (!hello.ok() || !hello_token_matches(state_, hello->token)) {
            co_await socket_->close();
            co_return Step::end;
        }
        // Only older versions are refused; a peer that reports a higher version than the Hub's is
        // accepted.
        if (hello->protocol_version < kBridgeProtocolVersion || is_blank_text(hello->bridge_id)) {
            const core::Json protocol_error{{"error", kExtensionProtocolError}};
            co_await send_envelope(*socket_, kProtocolError, protocol_error);
            co_await socket_->close();
            co_return Step::end;
        }
        // A probe is answered and closed before any record is written, so it does not displace the
        // profile's existing connection.
        if (hello->client_kind == kProbeClient) {
            const core::Json bridge_probe_ok{{"hubEpoch", state_.hub_epoch()},
                                             {"protocolVersion", kBridgeProtocolVersion}};
            co_await send_envelope(*socket_, kBridgeProbeOk, bridge_probe_ok);
            co_await socket_->close();
            co_return Step::end;
        }
        socket_->admit();
        const CeProfileMark mark = ce_profile_mark(state_, hello->bridge_id);
        bridge_id_ = hello->bridge_id;
        // A connection may send hello again: the record is then replaced with a new nonce, which
        // makes a snapshot for the earlier nonce stale, but the writing task is not signalled a
        // second time.
        const bool first = !registered_;
        registered_ = true;
        const std::string nonce = crypto::uuid_v4();
        CeConnectionRecord record;
        record.connection_id = connection_id_;
        record.bridge_id = bridge_id_;
        record.label = mark.label;
        record.color = mark.color;
        // The nonce is in the record before the reconcile request leaves, so the snapshot that
        // answers it finds something to match.
        record.pending_nonce = nonce;
        record.sender = outbox_.sender();
        record.updated_at_ms = state_.now();
        record.reconciling = true;
        {
            std::lock_guard lock(state_.ce_connections.mutex);
            // A record replaced here belonged to an older connection of the
            // profile; losing its sender is what closes that connection.
            state_.ce_connections.value.insert_or_assign(bridge_id_, std::move(record));
        }
        refresh_ce_flags(state_);
        const core::Json hello_ok{{"connectionId", connection_id_},
                                  {"heartbeatIntervalMs", kHeartbeatIntervalMs},
                                  {"hubEpoch", state_.hub_epoch()},
                                  {"protocolVersion", kBridgeProtocolVersion},
                                  {"serverVersion", kServerVersion}};
        co_await send_envelope(*socket_, kHelloOk, hello_ok);
        const core::Json reconcile_request{{"hubEpoch", state_.hub_epoch()}, {"nonce", nonce}, {"reason", "hello"}};
        co_await send_envelope(*socket_, kReconcileRequest, reconcile_request);
        // Signalled after both direct writes, so hello_ok and the first reconcile request precede
        // anything queued. Envelopes pushed since the record became visible wait in the outbox
        // until then.
        if (first) static_cast<void>(registered_signal_.try_send(true));
        co_return Step::go_on;
    }

    // Answers with an ack or a nack, with two silent cases: a payload that does not parse, and a
    // store that succeeds without giving an id.
    runtime::Task<void> register_session(const core::Json& payload) {
        if (!registered_) co_return;
        if (!incremental(payload)) {
            co_await send_session_register_nack(*socket_, payload, kReconcilingText);
            co_return;
        }
        auto session = parse_session_payload(payload);
        if (!session.ok()) co_return;
        const auto stored = upsert_session(state_, bridge_id_, *session, true);
        if (!stored.ok()) {
            co_await send_session_register_nack(*socket_, payload, stored.error());
        } else if (const std::optional<std::string>& id = stored.value()) {
            // For a stored id "abc" the ack carries chartRef "ce:abc" and sessionId "abc".
            const core::Json session_register_ack{{"chartRef", "ce:" + *id}, {"sessionId", *id}};
            co_await send_envelope(*socket_, kSessionRegisterAck, session_register_ack);
        }
    }

    runtime::Task<void> reconcile(const core::Json& payload) {
        if (!registered_) co_return;
        auto snapshot = parse_reconcile_snapshot_payload(payload);
        if (!snapshot.ok()) co_return;
        // The snapshot's own nonce is echoed in both the ack and the rejection, so the peer can
        // tell which snapshot is meant.
        const core::Json answer{{"hubEpoch", state_.hub_epoch()}, {"nonce", snapshot->nonce}};
        switch (apply_reconcile_snapshot(state_, bridge_id_, connection_id_, *snapshot)) {
            case Reconciliation::accepted:
                co_await send_envelope(*socket_, kReconcileAck, answer);
                break;
            case Reconciliation::rejected: {
                core::Json rejected = answer;
                rejected["error"] = kStaleSnapshotText;
                co_await send_envelope(*socket_, kReconcileRejected, std::move(rejected));
                break;
            }
        }
    }

    void operation_result(const std::string& type, const core::Json& payload) {
        auto answer = parse_op_result_payload(payload);
        if (!answer.ok()) return;
        // An answer that leaves out `ready` still marks the session ready, as an empty optional
        // differs from false; only an explicit false holds the mark back. A failed operation
        // leaves the mark as it was.
        if (answer->session_id && answer->ok && answer->ready != false)
            mark_ce_session_ready(state_, *answer->session_id, true);
        // An export answer with ok true splits three ways: with details it completes the call
        // below like any other operation; without details but with an error text it completes as a
        // failure; with neither it is ignored and the call keeps waiting for the upload.
        if (type == "export_png_result" && answer->ok && !answer->details) {
            // The picture itself comes through the upload, which completes
            // the call; this message only reports a failure.
            if (!answer->error) return;
            state_.pending_calls.complete(answer->request_id, to_call_payload(rpc_failure(*answer->error)));
            return;
        }
        state_.pending_calls.complete(answer->request_id, to_call_payload(rpc_result_from(*answer)));
    }

    void placement_result(const core::Json& payload) {
        auto answer = parse_insert_chart_result_payload(payload);
        if (!answer.ok()) return;
        // Here a failure matters too: the session is marked with the value of `ok`, so a failed
        // placement marks it not ready, unlike a failed operation.
        if (answer->session_id) mark_ce_session_ready(state_, *answer->session_id, answer->ok);
        state_.pending_calls.complete(answer->request_id, to_call_payload(rpc_result_from(*answer)));
    }

    std::shared_ptr<BridgeSocket> socket_;
    BrowserBridgeState& state_;
    // Distinguishes this connection from others of the same profile, which share its bridge id;
    // the ownership checks compare it with the record.
    const std::string connection_id_;
    std::string bridge_id_;
    // Set by the first accepted hello and not reset afterwards. read_envelopes holds a reference
    // to it, so it has to outlive the reading task.
    bool registered_ = false;
    Outbox outbox_;
    // One slot is enough, since at most one value is sent, on the first accepted hello.
    runtime::Channel<bool> registered_signal_{1};
};

// The session id must be present, as it is dereferenced unchecked; the caller skips sessions
// without one. Left-out fields default to the stock title, not active and not ready.
CeSessionRecord session_record(const SessionPayload& session, const std::string& bridge_id, std::uint64_t now) {
    CeSessionRecord record;
    record.tab_id = session.tab_id;
    record.owner_id = bridge_id;
    record.session_id = *session.session_id;
    record.title = session.title.value_or(std::string(kDefaultSessionTitle));
    record.chart_type = session.chart_type;
    record.presentation_id = session.presentation_id;
    record.slide_id = session.slide_id;
    record.revision = session.revision;
    record.last_seen_ms = now;
    record.is_active = session.is_active.value_or(false);
    record.ready = session.ready.value_or(false);
    return record;
}

}  // namespace

runtime::Task<void> handle_browser_ws(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state) {
    // The connection lives in this coroutine's frame, which keeps it in place while its tasks use
    // `this`. The state is held by reference and must outlive the socket's handling.
    ExtensionConnection connection(std::move(socket), state);
    co_await connection.run();
}

// Replaces the profile's tabs, sessions and routes with the snapshot's, then settles the
// connection record. Each step locks one table and releases it before the next, so other threads
// can see the stages in between; the reconciling mark is cleared only after the tables are filled.
Reconciliation apply_reconcile_snapshot(BrowserBridgeState& state, const std::string& bridge_id,
                                        const std::string& connection_id, const ReconcileSnapshotPayload& snapshot) {
    {
        std::lock_guard lock(state.ce_connections.mutex);
        const auto found = state.ce_connections.value.find(bridge_id);
        const bool answers_request = found != state.ce_connections.value.end() && found->second.pending_nonce &&
                                     *found->second.pending_nonce == snapshot.nonce;
        // The snapshot must be complete, come from the current hub epoch and repeat the nonce last
        // issued to this profile. A rejection changes nothing and keeps the nonce, so a correct
        // snapshot can still follow.
        if (!snapshot.complete || snapshot.hub_epoch != state.hub_epoch() || !answers_request) {
            return Reconciliation::rejected;
        }
    }
    const std::uint64_t now = state.now();
    {
        // The colon ends the id, so clearing profile "p1" does not also match a key such as
        // "p12:7".
        const std::string prefix = bridge_id + ":";
        std::lock_guard lock(state.tabs.mutex);
        std::erase_if(state.tabs.value, [&](const auto& entry) { return entry.first.starts_with(prefix); });
        for (const TabPayload& tab : snapshot.tabs) {
            BrowserTabRecord record;
            record.bridge_id = bridge_id;
            record.presentation_id = tab.presentation_id;
            record.title = tab.title.value_or("");
            record.url = tab.url.value_or("");
            record.slide_id = tab.slide_id;
            record.tab_id = tab.tab_id;
            record.last_seen_ms = now;
            record.is_active = tab.is_active.value_or(false);
            // A tab id listed twice keeps the later entry.
            state.tabs.value.insert_or_assign(ce_tab_key(bridge_id, tab.tab_id), std::move(record));
        }
    }
    // The old ids are copied out so that the routes lock is free again before the sessions lock is
    // taken.
    std::vector<std::string> old_ids;
    {
        std::lock_guard lock(state.ce_session_routes.mutex);
        for (const auto& [session_id, owner] : state.ce_session_routes.value) {
            if (owner == bridge_id) old_ids.push_back(session_id);
        }
    }
    std::vector<std::string> new_ids;
    {
        std::lock_guard lock(state.ce_sessions.mutex);
        auto& sessions = state.ce_sessions.value;
        // Old sessions go before the limit is counted. Otherwise a profile already at its limit
        // that reports an entirely new set of charts would have every one of them left out.
        for (const auto& id : old_ids) sessions.erase(id);
        for (const SessionPayload& session : snapshot.sessions) {
            if (!session.session_id || session.session_id->empty()) continue;
            // Past the profile's limit the rest of the picture is left out,
            // as an incremental registration would be refused: the profile
            // still settles with the charts it holds.
            const CeSessionRecord* stored = sessions.find(*session.session_id);
            // Only an id the profile does not hold yet uses up room. With the limit reached, a
            // repeated id still overwrites its entry while a new one is skipped, which is why the
            // loop continues instead of stopping. An id stored under another owner counts as new.
            const bool adds = !stored || stored->owner_id != bridge_id;
            if (adds && sessions.count_owned_by(bridge_id) >= kMaxSessionsPerConnection) continue;
            sessions.put(session_record(session, bridge_id, now));
        }
        // Read back from the store, not from the snapshot, so sessions skipped above get no route.
        new_ids = sessions.owned_by(bridge_id);
    }
    {
        std::lock_guard lock(state.ce_session_routes.mutex);
        // Erasing first removes the routes of charts that are gone; ids that are still held are
        // put back by the next loop.
        for (const auto& id : old_ids) state.ce_session_routes.value.erase(id);
        for (const auto& id : new_ids) state.ce_session_routes.value.insert_or_assign(id, bridge_id);
    }
    {
        std::lock_guard lock(state.ce_connections.mutex);
        const auto found = state.ce_connections.value.find(bridge_id);
        // If a newer connection replaced the record in the meantime, its own nonce and reconciling
        // mark must stay, as it still awaits its own snapshot.
        if (found != state.ce_connections.value.end() && found->second.connection_id == connection_id) {
            found->second.reconciling = false;
            found->second.pending_nonce.reset();
            found->second.updated_at_ms = now;
        }
    }
    if (snapshot.account) {
        apply_ce_profile_account(state, bridge_id, snapshot.account->name, snapshot.account->email,
                                 snapshot.account->color);
    }
    // Runs last, after the tables, the reconciling mark and the account have their new values.
    refresh_ce_flags(state);
    return Reconciliation::accepted;
}

}  // namespace browser_bridge
