#include "browser_bridge/frames.h"

#include <nlohmann/json.hpp>

#include <array>

namespace browser_bridge {
namespace {

// The shared JSON reader lets the last of repeated keys win, which is right
// for payloads but not for the envelope, where a repeated `type` or
// `payload` means the peer is confused about what it sent. This pass over
// the (already validated) text only looks at the envelope's own keys.
class EnvelopeKeyScan : public nlohmann::json_sax<core::Json> {
public:
    bool repeated() const { return repeated_; }

    // Values do not matter to this scan; returning true keeps the parser going, while false from
    // any callback ends the parse.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        // The outermost object has raised the depth to 1 by the time its keys arrive. In
        // {"type":"a","payload":{"type":"b"}} the inner key comes at depth 2 and is not counted as
        // a repeat.
        if (depth_ != 1) return true;
        if (key == "type") return see(type_seen_);
        if (key == "payload") return see(payload_seen_);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    // Stopping early looks like a parse failure to sax_parse, so the outcome is kept in
    // `repeated_` and the parser's return value is ignored.
    bool see(bool& seen) {
        if (seen) {
            repeated_ = true;
            return false;  // nothing more to learn
        }
        seen = true;
        return true;
    }

    std::size_t depth_ = 0;
    bool type_seen_ = false;
    bool payload_seen_ = false;
    bool repeated_ = false;
};

bool repeats_envelope_key(std::string_view text) {
    EnvelopeKeyScan scan;
    try {
        core::Json::sax_parse(text.begin(), text.end(), &scan);
    } catch (const nlohmann::json::exception&) {
        // The text was read once already; a failure here cannot happen.
    }
    return scan.repeated();
}

// [type] and [type, payload] are both accepted; a missing second element gives a null payload,
// just as a missing member does in the object form.
core::Result<WsEnvelope> envelope_from_array(const core::Json& value) {
    if (value.empty()) return core::fail("missing field \"type\"");
    if (value.size() > 2) return core::fail("expected at most 2 members, got {}", value.size());
    if (!value[0].is_string()) {
        return core::fail("field \"type\" must be a string, got {}", core::json_type_name(value[0]));
    }
    return WsEnvelope{value[0].get<std::string>(), value.size() > 1 ? value[1] : core::Json()};
}

// `value` is taken by mutable reference so that a large payload can be moved out instead of
// copied; the caller must not use it afterwards.
core::Result<WsEnvelope> envelope_from_object(core::Json& value, std::string_view text) {
    if (repeats_envelope_key(text)) return core::fail("\"type\" or \"payload\" given twice");
    std::string type = TRY(core::json_string(value, "type"));
    const auto payload = value.find("payload");
    return WsEnvelope{std::move(type), payload == value.end() ? core::Json() : std::move(*payload)};
}

}  // namespace

core::Result<WsEnvelope> read_ws_envelope(std::string_view text) {
    core::Json value = TRY(core::read_peer_message(text, kMaxFrameDepth));
    if (value.is_object()) return envelope_from_object(value, text);
    if (value.is_array()) return envelope_from_array(value);
    return core::fail("expected an object, got {}", core::json_type_name(value));
}

std::string to_bridge_json(const core::Json& value) { return core::to_sorted_json(value); }

// A null payload is written out rather than omitted, so an envelope of type "pong" without one
// becomes {"payload":null,"type":"pong"}.
std::string write_ws_envelope(const WsEnvelope& envelope) {
    return to_bridge_json(core::Json{{"type", envelope.type}, {"payload", envelope.payload}});
}

// Two answers must be kept apart: PayloadRecord::none means the type is taken but its payload is
// not read, while an empty optional means the endpoint does not take the type. "tab_register"
// gives `tab` for the extension and nothing for the add-in, the same as an unknown type.
std::optional<PayloadRecord> payload_record_for(Endpoint endpoint, std::string_view type) {
    struct Row {
        std::string_view type;
        std::optional<PayloadRecord> extension;
        std::optional<PayloadRecord> addin;
    };
    using R = PayloadRecord;
    // The array size has to follow the number of rows. Too many rows do not compile, but missing
    // ones would silently become rows with an empty type and no records.
    static constexpr std::array<Row, 19> kTable{{
        {"hello", R::hello, R::hello},
        {"pong", R::none, R::none},
        {"tab_register", R::tab, std::nullopt},
        {"tab_update", R::tab, std::nullopt},
        {"tab_unregister", R::tab_id, std::nullopt},
        {"session_register", R::session, R::session},
        {"session_update", R::session, R::session},
        {"session_unregister", R::session_id, R::session_id},
        {"profile_account", R::profile_account, std::nullopt},
        {"reconcile_snapshot", R::reconcile_snapshot, std::nullopt},
        {"presentation_register", std::nullopt, R::pptx_presentation},
        {"presentation_update", std::nullopt, R::pptx_presentation},
        {"op_result", R::op_result, R::op_result},
        {"export_png_result", R::op_result, R::op_result},
        {"close_chart_result", R::op_result, R::op_result},
        // The extension answers a create request like any operation; the
        // add-in answers it like an insertion, with the object it made.
        {"create_chart_result", R::op_result, R::insert_chart_result},
        {"open_chart_result", R::insert_chart_result, std::nullopt},
        {"place_chart_result", R::insert_chart_result, R::insert_chart_result},
        {"insert_chart_result", R::insert_chart_result, R::insert_chart_result},
    }};
    for (const Row& row : kTable) {
        if (row.type == type) return endpoint == Endpoint::extension ? row.extension : row.addin;
    }
    return std::nullopt;
}

}  // namespace browser_bridge
