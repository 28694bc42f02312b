// The records a bridge peer sends as payloads, read strictly, and the records
// the bridge state keeps about its peers.
//
// Every payload reader takes the payload value and follows the same rules:
// an object (or the positional form, an array of member values in declared
// order); keys matched exactly, unknown members skipped; a missing required
// member, a value of the wrong JSON kind, a number with a fraction or
// exponent or out of the member's range all fail the read; an optional
// member that is missing or null is absent; a member with a default takes it
// when missing but refuses null. Errors name the member, for example
//   missing field "tabId"
//   field "tabId" must be a whole number, got a string
//   field "revision" is out of range
//   field "tabs"[1]: missing field "presentationId"
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_bridge {

// Every member has an initialiser so that designated initialisers may leave
// any of them out (GCC's -Wextra warns otherwise).

// ---- payloads ---------------------------------------------------------------

struct HelloPayload {
    std::optional<std::string> extension_version{};
    std::string token{};
    std::string bridge_id{};
    std::uint32_t protocol_version = 0;
    std::optional<std::string> client_kind{};
    std::optional<std::string> runtime_id{};
    std::optional<std::string> addin_id{};
    std::optional<std::string> channel{};
    std::optional<std::string> origin{};

    bool operator==(const HelloPayload&) const = default;
};

struct TabPayload {
    std::int64_t tab_id = 0;
    std::string presentation_id{};
    std::optional<std::string> slide_id{};
    std::optional<std::string> title{};
    std::optional<std::string> url{};
    std::optional<bool> is_active{};
    std::optional<std::string> email{};
    std::optional<std::string> name{};
    std::optional<std::string> color{};

    bool operator==(const TabPayload&) const = default;
};

struct TabIdPayload {
    std::int64_t tab_id = 0;

    bool operator==(const TabIdPayload&) const = default;
};

struct SessionPayload {
    std::optional<std::string> session_id{};
    std::optional<std::string> title{};
    std::optional<std::string> chart_type{};
    std::optional<std::string> presentation_id{};
    std::optional<std::string> slide_id{};
    std::optional<std::int64_t> tab_id{};
    std::optional<bool> is_active{};
    std::optional<bool> ready{};
    std::uint64_t revision = 0;

    bool operator==(const SessionPayload&) const = default;
};

struct SessionIdPayload {
    std::string session_id{};

    bool operator==(const SessionIdPayload&) const = default;
};

struct ProfileAccountPayload {
    std::optional<std::string> email{};
    std::optional<std::string> name{};
    std::optional<std::string> color{};

    bool operator==(const ProfileAccountPayload&) const = default;
};

struct ReconcileSnapshotPayload {
    std::string hub_epoch{};
    std::string nonce{};
    std::vector<TabPayload> tabs{};
    std::vector<SessionPayload> sessions{};
    bool complete = false;
    std::optional<ProfileAccountPayload> account{};

    bool operator==(const ReconcileSnapshotPayload&) const = default;
};

struct PptxPresentationPayload {
    std::optional<std::string> presentation_id{};
    std::optional<std::string> title{};

    bool operator==(const PptxPresentationPayload&) const = default;
};

struct OpResultPayload {
    std::string request_id{};
    bool ok = false;
    std::optional<std::string> error{};
    std::optional<core::Json> details{};
    std::optional<core::Json> resize{};
    std::optional<bool> ready{};
    std::optional<std::string> session_id{};

    bool operator==(const OpResultPayload&) const = default;
};

struct InsertChartResultPayload {
    std::string request_id{};
    bool ok = false;
    std::optional<std::string> error{};
    std::optional<std::string> object_id{};
    std::optional<core::Json> placement{};
    std::optional<std::string> presentation_id{};
    std::optional<std::string> slide_id{};
    std::optional<std::string> session_id{};

    bool operator==(const InsertChartResultPayload&) const = default;
};

core::Result<HelloPayload> parse_hello_payload(const core::Json& payload);
core::Result<TabPayload> parse_tab_payload(const core::Json& payload);
core::Result<TabIdPayload> parse_tab_id_payload(const core::Json& payload);
core::Result<SessionPayload> parse_session_payload(const core::Json& payload);
core::Result<SessionIdPayload> parse_session_id_payload(const core::Json& payload);
core::Result<ProfileAccountPayload> parse_profile_account_payload(const core::Json& payload);
core::Result<ReconcileSnapshotPayload> parse_reconcile_snapshot_payload(const core::Json& payload);
core::Result<PptxPresentationPayload> parse_pptx_presentation_payload(const core::Json& payload);
core::Result<OpResultPayload> parse_op_result_payload(const core::Json& payload);
core::Result<InsertChartResultPayload> parse_insert_chart_result_payload(const core::Json& payload);

// Each record written back as the object its reader takes: members in
// declared order, absent optional members left out, defaults written.
// (to_bridge_json puts the keys in byte order when it goes on the wire.)
core::Json to_json(const HelloPayload& record);
core::Json to_json(const TabPayload& record);
core::Json to_json(const TabIdPayload& record);
core::Json to_json(const SessionPayload& record);
core::Json to_json(const SessionIdPayload& record);
core::Json to_json(const ProfileAccountPayload& record);
core::Json to_json(const ReconcileSnapshotPayload& record);
core::Json to_json(const PptxPresentationPayload& record);
core::Json to_json(const OpResultPayload& record);
core::Json to_json(const InsertChartResultPayload& record);

// ---- what the bridge state keeps ----------------------------------------------

// Titles that stand in for a session that never reported one.
inline constexpr std::string_view kExtensionChartTitle = "CE chart";
inline constexpr std::string_view kAddinChartTitle = "PowerPoint chart";
// Stands in for an add-in connection's channel, add-in id or origin when the
// hello did not give one.
inline constexpr std::string_view kUnknown = "unknown";

// How other parts of the bridge queue an envelope for one connection. False
// when the connection's queue is gone.
using EnvelopeSender = std::function<bool(core::Json envelope)>;

struct CeSessionRecord {
    std::optional<std::int64_t> tab_id{};
    std::string owner_id{};
    std::string session_id{};
    std::string title{};
    std::optional<std::string> chart_type{};
    std::optional<std::string> presentation_id{};
    std::optional<std::string> slide_id{};
    std::uint64_t revision = 0;
    std::uint64_t last_seen_ms = 0;
    bool is_active = false;
    bool ready = false;

    bool operator==(const CeSessionRecord&) const = default;
};

struct CeConnectionRecord {
    std::string connection_id{};
    std::string bridge_id{};
    std::string label{};
    std::string color{};
    std::string account_name{};
    std::string account_email{};
    std::optional<std::string> pending_nonce{};
    EnvelopeSender sender{};
    std::uint64_t updated_at_ms = 0;
    bool reconciling = true;
};

struct CeProfileMark {
    std::string label{};
    std::string color{};

    bool operator==(const CeProfileMark&) const = default;
};

inline constexpr std::array<std::string_view, 6> kProfilePalette{
    "#2563eb", "#d97706", "#059669", "#7c3aed", "#db2777", "#0891b2"};

// The mark for a profile when `marks_made` marks exist already: letters from
// "A" and palette colours in order, each wrapping round.
CeProfileMark new_profile_mark(std::size_t marks_made);

struct BrowserTabRecord {
    std::string bridge_id{};
    std::string presentation_id{};
    std::string title{};
    std::string url{};
    std::optional<std::string> slide_id{};
    std::int64_t tab_id = 0;
    std::uint64_t last_seen_ms = 0;
    bool is_active = false;

    bool operator==(const BrowserTabRecord&) const = default;
};

struct PptxConnectionRecord {
    std::string connection_id{};
    std::string bridge_id{};
    std::string runtime_id{};
    std::string channel{kUnknown};
    std::string addin_id{kUnknown};
    std::string origin{kUnknown};
    std::optional<std::string> version{};
    std::optional<std::string> presentation_id{};
    std::optional<std::string> presentation_title{};
    EnvelopeSender sender{};
    std::uint64_t last_seen_ms = 0;
};

// ---- what a remote call delivers ----------------------------------------------

inline constexpr std::string_view kExtensionDisconnected = "extension disconnected";
inline constexpr std::string_view kAddinDisconnected = "PowerPoint disconnected while the operation was running";
inline constexpr std::string_view kExportFailed = "export failed";

struct BridgeRpcResult {
    bool ok = false;
    std::optional<std::string> error{};
    std::optional<core::Json> details{};
    std::optional<double> width{};
    std::optional<double> height{};
    std::optional<std::string> session_id{};
    std::optional<std::string> object_id{};
    std::optional<std::string> presentation_id{};
    std::optional<std::string> slide_id{};
    std::optional<core::Json> placement{};
    std::optional<std::string> png_path{};
    std::optional<std::uint32_t> png_width{};
    std::optional<std::uint32_t> png_height{};

    bool operator==(const BridgeRpcResult&) const = default;
};

// An operation's answer: ok, error, details, the numeric width and height of
// the `resize` object, and the session id.
BridgeRpcResult rpc_result_from(const OpResultPayload& answer);
// An insertion's answer: ok, error, object id, placement, presentation id,
// slide id and session id.
BridgeRpcResult rpc_result_from(const InsertChartResultPayload& answer);
// A call that ends without an answer: not ok, the error text and nothing else.
BridgeRpcResult rpc_failure(std::string_view error);

}  // namespace browser_bridge
