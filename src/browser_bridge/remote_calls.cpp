/*
 * Sends a request envelope to a connected extension or add-in and turns the reply into a typed
 * result. The two await functions differ only in the peer they name; both go through one coroutine
 * that hands the request and a send function to the state's pending calls, then waits. Sending
 * looks the connection up in the shared connection tables, under the table's lock. The payload
 * writer and reader are a pair, so a member added to one needs adding to the other.
 */
#include "browser_bridge/remote_calls.h"

#include "crypto/crypto.h"
#include "runtime/runtime.h"

#include <mutex>

namespace browser_bridge {
namespace {

template <typename T>
void put(core::Json& out, const char* key, const std::optional<T>& value) {
    // An absent value leaves the key out altogether instead of writing null.
    if (value) out[key] = *value;
}

// Lenient, unlike the strict readers in records.h: a missing key, a null and a value that will not
// convert all come back as absent, so one bad member does not lose the rest of the answer.
template <typename T>
std::optional<T> take(const core::Json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || found->is_null()) return std::nullopt;
    try {
        return found->get<T>();
    } catch (const core::Json::exception&) {
        return std::nullopt;
    }
}

// The sender of a table's record, copied out under the table's lock.
template <typename Record>
std::optional<EnvelopeSender> sender_of(Table<Record>& table, const std::string& id) {
    std::lock_guard lock(table.mutex);
    const auto found = table.value.find(id);
    // An unknown id and a record with an empty sender count the same, since calling an empty
    // std::function would throw.
    if (found == table.value.end() || !found->second.sender) return std::nullopt;
    // Returning a copy lets the caller run the sender after the lock is released, so the sender
    // may use the table itself. The record can be gone by then.
    return found->second.sender;
}

runtime::Task<core::Result<RpcOutcome>> call(BrowserBridgeState& state, Peer peer, std::string connection_id,
                                             std::string request_id, core::Json envelope,
                                             std::chrono::milliseconds timeout) {
    // The request id comes first here but second in this function's parameters. Both are strings,
    // so a swap would still compile.
    CallRequest request{std::move(request_id), std::move(connection_id), peer, std::move(envelope), timeout};
    // Holds the state by reference, so the state must outlive the call.
    SendEnvelope send = [&state, peer](const std::string& id, core::Json queued) {
        return peer == Peer::addin ? send_pptx_envelope(state, id, std::move(queued))
                                   : send_bridge_envelope(state, id, std::move(queued));
    };
    auto answer = co_await state.pending_calls.call(std::move(request), std::move(send));
    // An error here means the call itself failed. A peer that answers with ok false still yields a
    // successful Result, with the refusal inside the outcome.
    if (!answer.ok()) co_return answer.take_error();
    co_return RpcOutcome{result_of_call_payload(answer->payload), std::move(answer->png)};
}

}  // namespace

// The PNG path is not written, so it is absent after a round trip; PNG data travels beside the
// payload in the outcome.
core::Json to_call_payload(const BridgeRpcResult& result) {
    core::Json out = core::Json::object();
    out["ok"] = result.ok;
    put(out, "error", result.error);
    put(out, "details", result.details);
    put(out, "width", result.width);
    put(out, "height", result.height);
    put(out, "sessionId", result.session_id);
    put(out, "objectId", result.object_id);
    put(out, "presentationId", result.presentation_id);
    put(out, "slideId", result.slide_id);
    put(out, "placement", result.placement);
    put(out, "pngWidth", result.png_width);
    put(out, "pngHeight", result.png_height);
    return out;
}

BridgeRpcResult result_of_call_payload(const core::Json& payload) {
    BridgeRpcResult result;
    if (!payload.is_object()) return rpc_failure("the peer's answer was not an object");
    // Missing or non-boolean counts as failure: {"ok": "yes", "width": 640} reads as ok false with
    // width 640.
    result.ok = take<bool>(payload, "ok").value_or(false);
    result.error = take<std::string>(payload, "error");
    // Kept as it stands, whatever its JSON kind; only null counts as absent.
    if (const auto found = payload.find("details"); found != payload.end() && !found->is_null()) result.details = *found;
    result.width = take<double>(payload, "width");
    result.height = take<double>(payload, "height");
    result.session_id = take<std::string>(payload, "sessionId");
    result.object_id = take<std::string>(payload, "objectId");
    result.presentation_id = take<std::string>(payload, "presentationId");
    result.slide_id = take<std::string>(payload, "slideId");
    if (const auto found = payload.find("placement"); found != payload.end() && !found->is_null()) {
        result.placement = *found;
    }
    result.png_width = take<std::uint32_t>(payload, "pngWidth");
    result.png_height = take<std::uint32_t>(payload, "pngHeight");
    return result;
}

core::Status send_bridge_envelope(BrowserBridgeState& state, const std::string& bridge_id, core::Json envelope) {
    const auto sender = sender_of(state.ce_connections, bridge_id);
    if (!sender) return core::fail(std::string(kExtensionNotReadyText));
    // A false return gets its own text, so callers can tell a failed send from a connection with
    // no sender.
    if (!(*sender)(std::move(envelope))) return core::fail(std::string(kExtensionSendFailedText));
    return {};
}

core::Status send_pptx_envelope(BrowserBridgeState& state, const std::string& connection_id, core::Json envelope) {
    const auto sender = sender_of(state.pptx_connections, connection_id);
    if (!sender) return core::fail(std::string(kAddinGoneText));
    if (!(*sender)(std::move(envelope))) return core::fail(std::string(kAddinSendFailedText));
    return {};
}

runtime::Task<core::Result<RpcOutcome>> await_bridge_rpc(BrowserBridgeState& state, std::string bridge_id,
                                                         std::string request_id, core::Json envelope,
                                                         std::chrono::milliseconds timeout) {
    return call(state, Peer::extension, std::move(bridge_id), std::move(request_id), std::move(envelope), timeout);
}

runtime::Task<core::Result<RpcOutcome>> await_pptx_rpc(BrowserBridgeState& state, std::string connection_id,
                                                       std::string request_id, core::Json envelope,
                                                       std::chrono::milliseconds timeout) {
    return call(state, Peer::addin, std::move(connection_id), std::move(request_id), std::move(envelope), timeout);
}

runtime::Task<core::Result<RpcOutcome>> request_pptx_place_chart(BrowserBridgeState& state, std::string session_id) {
    // The checks run in order and the first failure is returned, before any id is made or anything
    // is sent.
    if (auto connected = state.require_pptx_connected(); !connected.ok()) co_return connected.take_error();
    if (auto known = state.pptx_session_exists(session_id); !known.ok()) co_return known.take_error();
    auto owner = state.pptx_session_owner(session_id);
    if (!owner.ok()) co_return owner.take_error();
    std::string request_id = crypto::uuid_v4();
    // Copies the request id into the payload, so this must come before the id is moved into the
    // call below. Both must carry the same id.
    core::Json envelope = make_envelope("place_chart", core::Json{{"requestId", request_id}, {"sessionId", session_id}});
    co_return co_await await_pptx_rpc(state, std::move(owner).value(), std::move(request_id), std::move(envelope),
                                      kCreateTimeout);
}

core::Json make_envelope(std::string_view type, core::Json payload) {
    // Two key and value pairs make an object, such as {"type": "place_chart", "payload": {...}}.
    return core::Json{{"type", type}, {"payload", std::move(payload)}};
}

}  // namespace browser_bridge
