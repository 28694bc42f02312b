/*
 * Converts between the bridge's JSON payloads and typed records, and turns answers to remote calls
 * into one common result type. Each parser wraps its payload in Members, then pulls out one field
 * after another through small typed readers; TRY hands the first error straight back, so a caller
 * gets a whole record or a message, not a half-filled one. The to_json functions write the object
 * form with the same key names the parsers look up, so a renamed key has to change on both sides.
 * Nothing here keeps state between calls.
 */
#include "browser_bridge/records.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <limits>
#include <type_traits>

namespace browser_bridge {
namespace {

using core::Json;
using core::Result;

// A record's members, found by key in an object or by declared position in
// the positional (array) form. Null in a position is a present null, as it
// is in an object, so both forms then follow the same rules.
class Members {
public:
    // Only the outer shape is checked. An array may be shorter than the key list, its missing tail
    // counting as not given, but not longer. Unknown keys in an object are passed over without an
    // error.
    static Result<Members> of(const Json& value, std::initializer_list<std::string_view> keys) {
        if (value.is_array() && value.size() > keys.size()) {
            return core::fail("expected at most {} members, got {}", keys.size(), value.size());
        }
        if (!value.is_object() && !value.is_array()) {
            return core::fail("expected an object, got {}", core::json_type_name(value));
        }
        return Members(value, keys);
    }

    // The member's value, or nullptr when it was not given.
    const Json* find(std::string_view key) const {
        if (value_->is_object()) {
            const auto it = value_->find(key);
            return it == value_->end() ? nullptr : &*it;
        }
        std::size_t position = 0;
        for (std::string_view declared : keys_) {
            if (declared == key) break;
            ++position;
        }
        return position < value_->size() ? &(*value_)[position] : nullptr;
    }

private:
    Members(const Json& value, std::initializer_list<std::string_view> keys) : value_(&value), keys_(keys) {}

    // Borrowed, so the payload must outlive this object and the pointers find() returns. The
    // parsers meet this by keeping Members local to the call.
    const Json* value_;
    std::vector<std::string_view> keys_;  // the list the caller wrote ends with its call
};

core::Error wrong_kind(std::string_view key, std::string_view what, const Json& got) {
    return core::fail("field \"{}\" must be {}, got {}", key, what, core::json_type_name(got));
}

// A null member counts as present here and is then refused by the typed reader as the wrong kind,
// so the error says what was found instead of claiming the field is missing.
Result<const Json*> required(const Members& members, std::string_view key) {
    const Json* value = members.find(key);
    if (value == nullptr) return core::fail("missing field \"{}\"", key);
    return value;
}

// Null is treated as missing.
const Json* optional(const Members& members, std::string_view key) {
    const Json* value = members.find(key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

Result<std::string> as_string(const Json& value, std::string_view key) {
    if (!value.is_string()) return wrong_kind(key, "a string", value);
    return value.get<std::string>();
}

Result<bool> as_bool(const Json& value, std::string_view key) {
    if (!value.is_boolean()) return wrong_kind(key, "a boolean", value);
    return value.get<bool>();
}

// Whole numbers only: 7.0 and 1e3 are read as floating point and refused.
template <typename Int>
Result<Int> as_integer(const Json& value, std::string_view key) {
    // The unsigned test has to come first, because the JSON library also answers true to
    // is_number_integer for unsigned values, and a number of 2^63 or more would turn negative if
    // read as signed. For a 32-bit field 4294967295 passes and 4294967296 is out of range.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return core::fail("field \"{}\" is out of range", key);
        }
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // A signed target is not range-checked, which holds as long as the signed type in use is
        // std::int64_t; a narrower one would need its own check. For unsigned targets a negative
        // number such as -1 is refused rather than wrapped to a huge value.
        if constexpr (std::is_unsigned_v<Int>) {
            if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<Int>::max()) {
                return core::fail("field \"{}\" is out of range", key);
            }
        }
        return static_cast<Int>(number);
    }
    return wrong_kind(key, "a whole number", value);
}

Result<std::string> required_string(const Members& m, std::string_view key) {
    return as_string(*TRY(required(m, key)), key);
}

// Absent and wrong are different outcomes: a missing or null member succeeds with an empty
// optional, while a number where text belongs fails the whole record.
Result<std::optional<std::string>> optional_string(const Members& m, std::string_view key) {
    const Json* value = optional(m, key);
    if (value == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(TRY(as_string(*value, key)));
}

Result<bool> required_bool(const Members& m, std::string_view key) {
    return as_bool(*TRY(required(m, key)), key);
}

Result<std::optional<bool>> optional_bool(const Members& m, std::string_view key) {
    const Json* value = optional(m, key);
    if (value == nullptr) return std::optional<bool>();
    return std::optional<bool>(TRY(as_bool(*value, key)));
}

// A member with a default: missing takes the default, null is the wrong kind.
Result<bool> bool_or(const Members& m, std::string_view key, bool fallback) {
    const Json* value = m.find(key);
    return value == nullptr ? Result<bool>(fallback) : as_bool(*value, key);
}

template <typename Int>
Result<Int> required_integer(const Members& m, std::string_view key) {
    return as_integer<Int>(*TRY(required(m, key)), key);
}

template <typename Int>
Result<std::optional<Int>> optional_integer(const Members& m, std::string_view key) {
    const Json* value = optional(m, key);
    if (value == nullptr) return std::optional<Int>();
    return std::optional<Int>(TRY(as_integer<Int>(*value, key)));
}

// As in bool_or, the fallback stands in for a missing member only. Leaving out "revision" gives 0,
// but "revision": null is an error.
template <typename Int>
Result<Int> integer_or(const Members& m, std::string_view key, Int fallback) {
    const Json* value = m.find(key);
    return value == nullptr ? Result<Int>(fallback) : as_integer<Int>(*value, key);
}

// Takes a copy of whatever kind of value is there, so it cannot fail on type and its callers need
// no TRY. Checking the content is left to whoever uses it.
std::optional<Json> optional_any(const Members& m, std::string_view key) {
    const Json* value = optional(m, key);
    return value == nullptr ? std::nullopt : std::optional<Json>(*value);
}

// The first unreadable element refuses the entire list, and its index goes into the error: a third
// tab without an id gives field "tabs"[2]: missing field "tabId". A missing member is an empty
// list, but null is not an array and fails.
template <typename Record>
Result<std::vector<Record>> list_or_empty(const Members& m, std::string_view key,
                                          Result<Record> (*read)(const Json&)) {
    const Json* value = m.find(key);
    if (value == nullptr) return std::vector<Record>();
    if (!value->is_array()) return wrong_kind(key, "an array", *value);
    std::vector<Record> records;
    records.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        auto record = read((*value)[i]);
        if (!record.ok()) return core::fail("field \"{}\"[{}]: {}", key, i, record.error());
        records.push_back(std::move(record).value());
    }
    return records;
}

// Missing and null both mean no record. An object that is present but malformed is an error, with
// the outer key put in front of the inner message.
template <typename Record>
Result<std::optional<Record>> optional_record(const Members& m, std::string_view key,
                                              Result<Record> (*read)(const Json&)) {
    const Json* value = optional(m, key);
    if (value == nullptr) return std::optional<Record>();
    auto record = read(*value);
    if (!record.ok()) return core::fail("field \"{}\": {}", key, record.error());
    return std::optional<Record>(std::move(record).value());
}

// Writing: absent optional members are left out.
template <typename T>
void put(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = *value;
}

// For an optional argument the overload above is the more specialised and is chosen, so this one
// handles plain values, which are written even when they are empty, zero or false.
template <typename T>
void put(Json& object, std::string_view key, const T& value) {
    object[std::string(key)] = value;
}

}  // namespace

Result<HelloPayload> parse_hello_payload(const Json& payload) {
    // The order of this list defines the positional form, so here the token is the second element.
    // Reordering keys or inserting one in the middle would shift the meaning of arrays that peers
    // send; a new key belongs at the end. The same goes for the lists in the other parsers.
    const Members m = TRY(Members::of(payload, {"extensionVersion", "token", "bridgeId", "protocolVersion",
                                                "clientKind", "runtimeId", "addinId", "channel", "origin"}));
    HelloPayload hello;
    hello.extension_version = TRY(optional_string(m, "extensionVersion"));
    hello.token = TRY(required_string(m, "token"));
    hello.bridge_id = TRY(required_string(m, "bridgeId"));
    // A hello without a version still parses, with 0, which differs from kBridgeProtocolVersion
    // (4). The mismatch can then be judged as a version question instead of an unreadable payload.
    hello.protocol_version = TRY(integer_or<std::uint32_t>(m, "protocolVersion", 0));
    hello.client_kind = TRY(optional_string(m, "clientKind"));
    hello.runtime_id = TRY(optional_string(m, "runtimeId"));
    hello.addin_id = TRY(optional_string(m, "addinId"));
    hello.channel = TRY(optional_string(m, "channel"));
    hello.origin = TRY(optional_string(m, "origin"));
    return hello;
}

Result<TabPayload> parse_tab_payload(const Json& payload) {
    const Members m = TRY(Members::of(
        payload, {"tabId", "presentationId", "slideId", "title", "url", "isActive", "email", "name", "color"}));
    TabPayload tab;
    // The tab id and presentation id are required even in an update. The title, url and slide id
    // may be left out, and upsert_tab then keeps what is stored.
    tab.tab_id = TRY(required_integer<std::int64_t>(m, "tabId"));
    tab.presentation_id = TRY(required_string(m, "presentationId"));
    tab.slide_id = TRY(optional_string(m, "slideId"));
    tab.title = TRY(optional_string(m, "title"));
    tab.url = TRY(optional_string(m, "url"));
    tab.is_active = TRY(optional_bool(m, "isActive"));
    tab.email = TRY(optional_string(m, "email"));
    tab.name = TRY(optional_string(m, "name"));
    tab.color = TRY(optional_string(m, "color"));
    return tab;
}

Result<TabIdPayload> parse_tab_id_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"tabId"}));
    return TabIdPayload{TRY(required_integer<std::int64_t>(m, "tabId"))};
}

Result<SessionPayload> parse_session_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"sessionId", "title", "chartType", "presentationId", "slideId",
                                                "tabId", "isActive", "ready", "revision"}));
    SessionPayload session;
    // No member of a session is required, not even its id: upsert_session makes one for a
    // registration that comes without it.
    session.session_id = TRY(optional_string(m, "sessionId"));
    session.title = TRY(optional_string(m, "title"));
    session.chart_type = TRY(optional_string(m, "chartType"));
    session.presentation_id = TRY(optional_string(m, "presentationId"));
    session.slide_id = TRY(optional_string(m, "slideId"));
    session.tab_id = TRY(optional_integer<std::int64_t>(m, "tabId"));
    session.is_active = TRY(optional_bool(m, "isActive"));
    session.ready = TRY(optional_bool(m, "ready"));
    // Zero is the lowest revision, so a report that carries none cannot override a session stored
    // with a higher one.
    session.revision = TRY(integer_or<std::uint64_t>(m, "revision", 0));
    return session;
}

Result<SessionIdPayload> parse_session_id_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"sessionId"}));
    return SessionIdPayload{TRY(required_string(m, "sessionId"))};
}

Result<ProfileAccountPayload> parse_profile_account_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"email", "name", "color"}));
    ProfileAccountPayload account;
    account.email = TRY(optional_string(m, "email"));
    account.name = TRY(optional_string(m, "name"));
    account.color = TRY(optional_string(m, "color"));
    return account;
}

Result<ReconcileSnapshotPayload> parse_reconcile_snapshot_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"hubEpoch", "nonce", "tabs", "sessions", "complete", "account"}));
    ReconcileSnapshotPayload snapshot;
    snapshot.hub_epoch = TRY(required_string(m, "hubEpoch"));
    snapshot.nonce = TRY(required_string(m, "nonce"));
    // Tabs and sessions go through the same parsers as single reports, so one malformed entry
    // makes the whole snapshot unreadable instead of leaving a gap in it.
    snapshot.tabs = TRY(list_or_empty(m, "tabs", &parse_tab_payload));
    snapshot.sessions = TRY(list_or_empty(m, "sessions", &parse_session_payload));
    // The default is false, so a snapshot has to state that it is complete; silence counts as
    // incomplete.
    snapshot.complete = TRY(bool_or(m, "complete", false));
    snapshot.account = TRY(optional_record(m, "account", &parse_profile_account_payload));
    return snapshot;
}

Result<PptxPresentationPayload> parse_pptx_presentation_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"presentationId", "title"}));
    PptxPresentationPayload presentation;
    presentation.presentation_id = TRY(optional_string(m, "presentationId"));
    presentation.title = TRY(optional_string(m, "title"));
    return presentation;
}

Result<OpResultPayload> parse_op_result_payload(const Json& payload) {
    const Members m =
        TRY(Members::of(payload, {"requestId", "ok", "error", "details", "resize", "ready", "sessionId"}));
    OpResultPayload answer;
    answer.request_id = TRY(required_string(m, "requestId"));
    answer.ok = TRY(required_bool(m, "ok"));
    answer.error = TRY(optional_string(m, "error"));
    // Kept as raw JSON of any kind. rpc_result_from later picks the sizes out of `resize` and
    // passes `details` on as it is.
    answer.details = optional_any(m, "details");
    answer.resize = optional_any(m, "resize");
    answer.ready = TRY(optional_bool(m, "ready"));
    answer.session_id = TRY(optional_string(m, "sessionId"));
    return answer;
}

Result<InsertChartResultPayload> parse_insert_chart_result_payload(const Json& payload) {
    const Members m = TRY(Members::of(payload, {"requestId", "ok", "error", "objectId", "placement",
                                                "presentationId", "slideId", "sessionId"}));
    InsertChartResultPayload answer;
    answer.request_id = TRY(required_string(m, "requestId"));
    answer.ok = TRY(required_bool(m, "ok"));
    answer.error = TRY(optional_string(m, "error"));
    answer.object_id = TRY(optional_string(m, "objectId"));
    // The placement is not checked here and reaches the call's result in the form the peer sent
    // it.
    answer.placement = optional_any(m, "placement");
    answer.presentation_id = TRY(optional_string(m, "presentationId"));
    answer.slide_id = TRY(optional_string(m, "slideId"));
    answer.session_id = TRY(optional_string(m, "sessionId"));
    return answer;
}

Json to_json(const HelloPayload& r) {
    Json out = Json::object();
    put(out, "extensionVersion", r.extension_version);
    put(out, "token", r.token);
    put(out, "bridgeId", r.bridge_id);
    // Written even when it is 0, which reads back the same as a missing version.
    put(out, "protocolVersion", r.protocol_version);
    put(out, "clientKind", r.client_kind);
    put(out, "runtimeId", r.runtime_id);
    put(out, "addinId", r.addin_id);
    put(out, "channel", r.channel);
    put(out, "origin", r.origin);
    return out;
}

Json to_json(const TabPayload& r) {
    Json out = Json::object();
    put(out, "tabId", r.tab_id);
    put(out, "presentationId", r.presentation_id);
    put(out, "slideId", r.slide_id);
    put(out, "title", r.title);
    put(out, "url", r.url);
    put(out, "isActive", r.is_active);
    put(out, "email", r.email);
    put(out, "name", r.name);
    put(out, "color", r.color);
    return out;
}

// The double braces matter: the JSON library reads a list of key and value pairs as an object,
// whereas a single pair of braces would give the two-element array ["tabId", id].
Json to_json(const TabIdPayload& r) { return Json{{"tabId", r.tab_id}}; }

Json to_json(const SessionPayload& r) {
    Json out = Json::object();
    put(out, "sessionId", r.session_id);
    put(out, "title", r.title);
    put(out, "chartType", r.chart_type);
    put(out, "presentationId", r.presentation_id);
    put(out, "slideId", r.slide_id);
    put(out, "tabId", r.tab_id);
    put(out, "isActive", r.is_active);
    put(out, "ready", r.ready);
    put(out, "revision", r.revision);
    return out;
}

Json to_json(const SessionIdPayload& r) { return Json{{"sessionId", r.session_id}}; }

Json to_json(const ProfileAccountPayload& r) {
    Json out = Json::object();
    put(out, "email", r.email);
    put(out, "name", r.name);
    put(out, "color", r.color);
    return out;
}

Json to_json(const ReconcileSnapshotPayload& r) {
    // Both lists are converted element by element and written even when empty. That reads back as
    // the same empty list a missing member would give, but tells the reader outright that there
    // are none.
    Json tabs = Json::array();
    for (const auto& tab : r.tabs) tabs.push_back(to_json(tab));
    Json sessions = Json::array();
    for (const auto& session : r.sessions) sessions.push_back(to_json(session));
    Json out = Json::object();
    put(out, "hubEpoch", r.hub_epoch);
    put(out, "nonce", r.nonce);
    put(out, "tabs", tabs);
    put(out, "sessions", sessions);
    put(out, "complete", r.complete);
    // The account is turned into JSON before it is handed to put, which assigns the value it is
    // given; without an account the key is left out.
    if (r.account) put(out, "account", to_json(*r.account));
    return out;
}

Json to_json(const PptxPresentationPayload& r) {
    Json out = Json::object();
    put(out, "presentationId", r.presentation_id);
    put(out, "title", r.title);
    return out;
}

Json to_json(const OpResultPayload& r) {
    Json out = Json::object();
    put(out, "requestId", r.request_id);
    put(out, "ok", r.ok);
    put(out, "error", r.error);
    put(out, "details", r.details);
    put(out, "resize", r.resize);
    put(out, "ready", r.ready);
    put(out, "sessionId", r.session_id);
    return out;
}

Json to_json(const InsertChartResultPayload& r) {
    Json out = Json::object();
    put(out, "requestId", r.request_id);
    put(out, "ok", r.ok);
    put(out, "error", r.error);
    put(out, "objectId", r.object_id);
    put(out, "placement", r.placement);
    put(out, "presentationId", r.presentation_id);
    put(out, "slideId", r.slide_id);
    put(out, "sessionId", r.session_id);
    return out;
}

// The argument is the number of marks that exist before this one: 0 gives "A", 25 gives "Z" and 26
// gives "A" again. Count 255 gives "V", and 256 starts over at "A", where a plain modulo 26 would
// have given "W".
CeProfileMark new_profile_mark(std::size_t marks_made) {
    // The letter wraps at 256 before it wraps at 26, so from the 257th mark
    // on it is not simply the count modulo 26.
    const char letter = static_cast<char>('A' + (marks_made % 256) % 26);
    // The colour uses the whole count modulo the palette size, without the wrap at 256, so letter
    // and colour run through separate cycles.
    return CeProfileMark{std::string(1, letter), std::string(kProfilePalette[marks_made % kProfilePalette.size()])};
}

// Copies the outcome of a general operation into the common result. The answer's `ready` flag is
// not carried over, so a caller that needs it has to read it from the answer itself.
BridgeRpcResult rpc_result_from(const OpResultPayload& answer) {
    BridgeRpcResult result;
    result.ok = answer.ok;
    result.error = answer.error;
    result.details = answer.details;
    // Width and height are picked up independently, and a value that is not a number is ignored
    // instead of failing the call. {"width":640,"height":"auto"} sets the width to 640 and leaves
    // the height unset.
    if (answer.resize && answer.resize->is_object()) {
        const Json& size = *answer.resize;
        if (const auto it = size.find("width"); it != size.end() && it->is_number()) result.width = it->get<double>();
        if (const auto it = size.find("height"); it != size.end() && it->is_number()) {
            result.height = it->get<double>();
        }
    }
    result.session_id = answer.session_id;
    return result;
}

// The insertion form carries the object, its placement and where it landed, but no sizes or
// details, so those members of the result keep their defaults.
BridgeRpcResult rpc_result_from(const InsertChartResultPayload& answer) {
    BridgeRpcResult result;
    result.ok = answer.ok;
    result.error = answer.error;
    result.object_id = answer.object_id;
    result.placement = answer.placement;
    result.presentation_id = answer.presentation_id;
    result.slide_id = answer.slide_id;
    result.session_id = answer.session_id;
    return result;
}

// Sets only the error text. `ok` keeps the default the struct gives it, so changing that default
// would change what failures made here report.
BridgeRpcResult rpc_failure(std::string_view error) {
    BridgeRpcResult result;
    result.error = std::string(error);
    return result;
}

}  // namespace browser_bridge
