/*
 * Checks the text form of the bridge's frames in both directions, and how a message type selects
 * the record its payload is read as. Most tests are tables of literal frames, each row traced by
 * its own text or type so that a failure names the row. The reader is run on accepted and refused
 * frames and at its nesting limit. The writer is compared byte for byte, then fed back through the
 * reader to show that values survive the trip. The tests share no state and can run in any order.
 */
#include "browser_bridge/frames.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using browser_bridge::Endpoint;
using browser_bridge::PayloadRecord;
using browser_bridge::read_ws_envelope;
using browser_bridge::WsEnvelope;
using core::Json;

using hubtest::json_text;

struct GoodFrame {
    const char* text;
    const char* type;
    const char* payload;  // JSON text
};

// An envelope comes in two shapes: an object with "type" and "payload" in either order, or an
// array holding the type and then the payload. In both, an absent payload reads as null, so
// {"type":"pong"} and ["pong"] give the same payload as an explicit null. An empty type is
// accepted here.
TEST(ReadFrame, reads_the_type_and_the_payload_of_good_frames) {
    const GoodFrame cases[] = {
        {R"({"type":"hello","payload":{"token":"t"}})", "hello", R"({"token":"t"})"},
        {" \t\r\n{\"type\":\"pong\"} \n\t\r", "pong", "null"},
        {R"({"payload":[1,2],"type":"tab_update"})", "tab_update", "[1,2]"},
        {R"({"type":"x","payload":null})", "x", "null"},
        {R"({"type":"","payload":"text"})", "", R"("text")"},
        // Other members are skipped even when repeated.
        {R"({"extra":1,"type":"x","extra":{"a":[]},"payload":3})", "x", "3"},
        // Only the envelope's own keys must be unique; inside the payload
        // the last occurrence counts.
        {R"({"type":"x","payload":{"a":1,"a":2}})", "x", R"({"a":2})"},
        {R"({"type":"x","payload":{"type":"y","payload":{"type":1}}})", "x", R"({"type":"y","payload":{"type":1}})"},
        {R"(["op_result",{"requestId":"r","ok":true}])", "op_result", R"({"requestId":"r","ok":true})"},
        {R"(["pong"])", "pong", "null"},
        {R"(["x",null])", "x", "null"},
        // A page's text cut between the halves of a surrogate pair.
        {R"(["op_result",{"requestId":"r","text":"cut \ud83d"}])", "op_result",
         "{\"requestId\":\"r\",\"text\":\"cut \uFFFD\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto envelope = read_ws_envelope(c.text);
        // ASSERT leaves the test at the first row that fails, because the lines below dereference
        // the result. Later rows are then not run.
        ASSERT_TRUE(envelope.ok()) << envelope.error();
        EXPECT_EQ(envelope->type, c.type);
        EXPECT_EQ(envelope->payload, json_text(c.payload));
    }
}

// One refused frame and the exact error text expected for it.
struct BadFrame {
    const char* text;
    const char* error;  // empty: the JSON reader's own description
};

// The first five rows are not one complete JSON value: bad or empty text, something after the
// value, or a missing brace. The others parse but have the wrong shape. A repeated "type" is
// refused even when both values are equal, and a third array member is refused although the first
// two would do.
TEST(ReadFrame, refuses_unreadable_frames) {
    const BadFrame cases[] = {
        {"ping", ""},
        {"", ""},
        {R"({"type":"x"} x)", ""},
        {R"({"type":"x"}{"type":"y"})", ""},
        {R"({"type":"x")", ""},
        {"5", "expected an object, got a number"},
        {R"("hello")", "expected an object, got a string"},
        {"null", "expected an object, got null"},
        {R"(["a",{},3])", "expected at most 2 members, got 3"},
        {"[]", "missing field \"type\""},
        {"[5]", "field \"type\" must be a string, got a number"},
        {"{}", "missing field \"type\""},
        {R"({"payload":{}})", "missing field \"type\""},
        {R"({"type":5})", "field \"type\" must be a string, got a number"},
        {R"({"type":null})", "field \"type\" must be a string, got null"},
        {R"({"type":"a","type":"b"})", "\"type\" or \"payload\" given twice"},
        {R"({"type":"a","type":"a"})", "\"type\" or \"payload\" given twice"},
        {R"({"type":"a","payload":1,"payload":2})", "\"type\" or \"payload\" given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto envelope = read_ws_envelope(c.text);
        ASSERT_FALSE(envelope.ok()) << envelope->type;
        // Only the words "parse error" are required when the JSON reader writes the message, so
        // the rest of its wording may change without breaking the test.
        if (*c.error != '\0') {
            EXPECT_EQ(envelope.error(), c.error);
        } else {
            EXPECT_NE(envelope.error().find("parse error"), std::string::npos) << envelope.error();
        }
    }
}

// The envelope is level 1; `arrays` nested arrays in the payload make the
// frame 1 + arrays levels deep.
std::string frame_nested(std::size_t arrays) {
    // `arrays` must be at least 1: with 0 nothing follows "payload": and the frame is not JSON.
    return R"({"type":"x","payload":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// With 126 arrays the frame is 1 + 126 = 127 levels deep and is read; one more array makes 128 and
// is refused.
TEST(ReadFrame, takes_127_levels_of_nesting_and_no_more) {
    const auto deepest = read_ws_envelope(frame_nested(126));
    ASSERT_TRUE(deepest.ok()) << deepest.error();
    const Json* inner = &deepest->payload;
    // Starts on the outermost array and steps inwards 125 times, which lands on the 126th and
    // innermost one. It must be empty, so no level was dropped.
    for (int level = 1; level < 126; ++level) inner = &(*inner)[0];
    EXPECT_EQ(*inner, Json::array());

    const auto too_deep = read_ws_envelope(frame_nested(127));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), "nesting deeper than 127 levels");
}

// Byte order puts capitals before "_" and "_" before small letters, and "é", whose first UTF-8
// byte is 0xC3, after "z". Array items keep their order, as [3,1] shows, and the space inside "two
// words" stays.
TEST(WriteFrame, writes_compact_json_with_keys_in_byte_order_at_every_depth) {
    const WsEnvelope envelope{"hello_ok",
                              json_text(R"({"z":1,"b":{"y":[{"d":1,"c":"two words"}],"B":true,"_":null},"\u00e9":0,"A":[3,1]})")};
    EXPECT_EQ(browser_bridge::write_ws_envelope(envelope),
              "{\"payload\":{\"A\":[3,1],\"b\":{\"B\":true,\"_\":null,\"y\":[{\"c\":\"two words\",\"d\":1}]},"
              "\"z\":1,\"\xc3\xa9\":0},\"type\":\"hello_ok\"}");
}

TEST(WriteFrame, what_the_hub_writes_reads_back_the_same) {
    const WsEnvelope envelope{"reconcile_request",
                              json_text(R"({"nonce":"n-1","hubEpoch":"e","big":18446744073709551615,"neg":-3,"f":1.5})")};
    const auto read = read_ws_envelope(browser_bridge::write_ws_envelope(envelope));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->type, envelope.type);
    // Key order differs, values do not.
    EXPECT_EQ(browser_bridge::to_bridge_json(read->payload), browser_bridge::to_bridge_json(envelope.payload));
    // This is the largest 64-bit unsigned value. A detour through a double would round it and a
    // signed integer could not hold it.
    EXPECT_EQ(read->payload["big"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(read->payload["neg"].get<std::int64_t>(), -3);
}

TEST(WriteFrame, a_missing_payload_is_written_as_null) {
    EXPECT_EQ(browser_bridge::write_ws_envelope(WsEnvelope{"ping", Json()}), R"({"payload":null,"type":"ping"})");
}

// An empty optional means the lookup finds nothing for that type at that endpoint. That differs
// from R::none, which "pong" gives.
struct Route {
    const char* type;
    std::optional<PayloadRecord> extension;
    std::optional<PayloadRecord> addin;
};

// The same type can map differently by endpoint: "create_chart_result" is an op_result from the
// extension but an insert_chart_result from the add-in.
TEST(MessageTypes, each_endpoint_reads_its_own_records) {
    using R = PayloadRecord;
    const Route cases[] = {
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
        {"create_chart_result", R::op_result, R::insert_chart_result},
        {"open_chart_result", R::insert_chart_result, std::nullopt},
        {"place_chart_result", R::insert_chart_result, R::insert_chart_result},
        {"insert_chart_result", R::insert_chart_result, R::insert_chart_result},
        // Matching is exact.
        {"Hello", std::nullopt, std::nullopt},
        {"hello ", std::nullopt, std::nullopt},
        {"hello_ok", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(browser_bridge::payload_record_for(Endpoint::extension, c.type), c.extension);
        EXPECT_EQ(browser_bridge::payload_record_for(Endpoint::addin, c.type), c.addin);
    }
}

}  // namespace
