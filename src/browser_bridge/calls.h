// Remote calls to the peers of the bridge (the Chrome extension and the
// PowerPoint add-in): one request envelope out, one answer back with the
// same request id.
//
// The table holds, per request id, the one-shot reply the caller awaits and
// the connection the request was routed to. Whoever takes an entry out first
// (the answer, a cancellation, the time-out, the end of its connection)
// decides how the call ends; everyone after finds nothing, so late and
// repeated answers are harmless. The lock is held only to put an entry in or
// take one out, never across a wait or a send, and the entry is registered
// before the envelope leaves, so no answer can arrive unregistered.
//
// PNG exports come back as HTTP uploads, parked in "mcp-exports" of the
// product folder. The parked file belongs to the answer: it is read into the
// answer and removed as the call ends, and removed as well when nobody awaits
// it any more (time-out, cancellation, a dropped connection, an unknown id).
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace browser_bridge {

// The caller's time-outs: operations, PNG exports and closing a chart; and
// creating, placing and sending a chart to Slides, which take the peer longer.
inline constexpr std::chrono::milliseconds kOperationTimeout{45000};
inline constexpr std::chrono::milliseconds kCreateTimeout{90000};

inline constexpr std::string_view kCallCancelledText = "bridge rpc cancelled";
inline constexpr std::string_view kExtensionTimeoutText = "bridge rpc timed out waiting for the extension";
inline constexpr std::string_view kAddinTimeoutText = "bridge rpc timed out waiting for PowerPoint";
inline constexpr std::string_view kExtensionDisconnectedText = "extension disconnected";
inline constexpr std::string_view kAddinDisconnectedText = "PowerPoint disconnected while the operation was running";

// What the connection registry answers when it cannot queue an envelope.
inline constexpr std::string_view kExtensionNotReadyText = "Chrome extension WebSocket is not ready";
inline constexpr std::string_view kExtensionSendFailedText = "failed to send bridge message to extension";
inline constexpr std::string_view kAddinGoneText = "The PowerPoint connection for this chart is no longer available";
inline constexpr std::string_view kAddinSendFailedText = "failed to send bridge message to PowerPoint";

inline constexpr const char* kExportsFolder = "mcp-exports";

// Which kind of peer a call goes to; it picks the time-out and disconnection texts.
enum class Peer { extension, addin };

// What a waiting caller receives. `payload` is the peer's answer as it came
// (the requester reads "ok" and "error" from it). `png` holds the picture of
// an uploaded PNG export; its parked file is already gone.
struct CallAnswer {
    core::Json payload;
    std::optional<std::string> png;
};

struct CallRequest {
    std::string request_id;     // a fresh UUID, also carried as "requestId" in the payload
    std::string connection_id;  // the bridge id or the add-in connection id
    Peer peer = Peer::extension;
    core::Json envelope;        // {"type": ..., "payload": {...}}
    // Counted from the moment the envelope was queued. Zero answers the
    // time-out unless the answer is already there; a value beyond any
    // sensible wait (more than a year) waits without limit.
    std::chrono::milliseconds timeout = kOperationTimeout;
};

// Queues an envelope on a connection's outgoing queue; its error (one of the
// registry texts above) is the call's answer.
using SendEnvelope = std::function<core::Status(const std::string& connection_id, core::Json envelope)>;

class PendingCalls {
public:
    PendingCalls();
    ~PendingCalls();
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;

    // Registers the call, sends its envelope and waits for the answer. A call
    // registered again under the same request id ends the earlier one with
    // "bridge rpc cancelled". Errors: the send's error, the peer's time-out
    // text, "bridge rpc cancelled". Must be awaited by a task of a Runtime.
    runtime::Task<core::Result<CallAnswer>> call(CallRequest request, SendEnvelope send);

    // Delivers an answer read from any connection (the extension's tasks).
    void complete(const std::string& request_id, core::Json payload);

    // Delivers an answer only when it comes from the connection the call was
    // routed to (the add-in's tasks). Anything else is ignored and the call
    // keeps waiting.
    void complete_from(const std::string& connection_id, const std::string& request_id, core::Json payload);

    // Ends the call, waking its waiter with "bridge rpc cancelled"; an
    // unknown id is no error.
    void cancel(const std::string& request_id);

    bool has_pending(const std::string& request_id) const;

    // Where a waiting call went and what it asked for ("export_png", ...).
    struct Target {
        Peer peer = Peer::extension;
        std::string connection_id;
        std::string type;
        bool operator==(const Target&) const = default;
    };
    std::optional<Target> target_of(const std::string& request_id) const;
    std::size_t pending_count() const;

    // Ends every call routed to the connection: each waiter receives
    // {"ok": false, "error": "extension disconnected"} or, for the add-in,
    // "PowerPoint disconnected while the operation was running".
    void connection_ended(const std::string& connection_id);

    // Parks an uploaded PNG as "ce-export-{request id}.png" in "mcp-exports"
    // and completes the call with {"ok": true, "pngWidth": .., "pngHeight": ..}
    // (members absent when not given). Answers the parked file's path.
    // Errors: the product folder's error, "invalid request id",
    // "failed to create mcp-exports dir: {}", "failed to write png: {}".
    // Blocking.
    core::Result<std::string> complete_export_upload(const std::string& request_id, std::string_view png,
                                                     std::optional<std::uint32_t> width,
                                                     std::optional<std::uint32_t> height);

private:
    struct Table;
    std::shared_ptr<Table> table_;
};

// Empties "mcp-exports" of pictures left by an earlier run (one that ended
// while exports were in flight). Start-up calls it before the HTTP API
// serves. A missing folder is fine. Blocking.
core::Status clean_export_folder();

}  // namespace browser_bridge
