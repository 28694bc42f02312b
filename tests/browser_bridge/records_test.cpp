/*
 * Checks the payload records carried inside envelopes: reading them from JSON, writing them back,
 * and turning answers into RPC results; the marks given to profiles are covered too. Refusals go
 * through one table and read_error, which picks the parser for a record and reduces its result to
 * an error string. Accepted payloads are compared with whole records, so a member that is wrongly
 * filled in fails as surely as one that is lost. The round-trip helper ties writers to readers by
 * pinning the written text and reading the same JSON back.
 */
#include "browser_bridge/frames.h"
#include "browser_bridge/records.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace bb = browser_bridge;
using bb::PayloadRecord;
using core::Json;

using hubtest::json_text;

// Reads `payload` as `record` and gives the reader's error, or "" when the
// read succeeds.
std::string read_error(PayloadRecord record, const Json& payload) {
    // The parsers return results of different types, so a generic lambda brings them down to one
    // string. Since success gives "", a table row whose payload is wrongly accepted fails on the
    // comparison with its expected error.
    auto error_of = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a record is added. A record without a parser, as none is, falls through to the
    // final return.
    switch (record) {
        case PayloadRecord::hello: return error_of(bb::parse_hello_payload(payload));
        case PayloadRecord::tab: return error_of(bb::parse_tab_payload(payload));
        case PayloadRecord::tab_id: return error_of(bb::parse_tab_id_payload(payload));
        case PayloadRecord::session: return error_of(bb::parse_session_payload(payload));
        case PayloadRecord::session_id: return error_of(bb::parse_session_id_payload(payload));
        case PayloadRecord::profile_account: return error_of(bb::parse_profile_account_payload(payload));
        case PayloadRecord::reconcile_snapshot: return error_of(bb::parse_reconcile_snapshot_payload(payload));
        case PayloadRecord::pptx_presentation: return error_of(bb::parse_pptx_presentation_payload(payload));
        case PayloadRecord::op_result: return error_of(bb::parse_op_result_payload(payload));
        case PayloadRecord::insert_chart_result: return error_of(bb::parse_insert_chart_result_payload(payload));
        case PayloadRecord::none: break;
    }
    return "no reader";
}

struct BadPayload {
    PayloadRecord record;
    const char* payload;
    const char* error;
};

TEST(ReadRecord, refuses_payloads_that_break_the_rules) {
    using R = PayloadRecord;
    // Number rows sit just past a limit: 9223372036854775808 is INT64_MAX + 1 and 4294967296 is
    // 2^32. 18446744073709551616 is 2^64, which fits no 64-bit integer; it is held as floating
    // point and so refused as not whole instead of out of range. 7.0 and 1e3 are refused for the
    // same reason although their values are integral. Errors inside a list carry the field and a
    // zero-based index, so "tabs"[1] is the second tab.
    const BadPayload cases[] = {
        // Not a record at all.
        {R::hello, "null", "expected an object, got null"},
        {R::session, "true", "expected an object, got a boolean"},
        {R::session, "3", "expected an object, got a number"},
        {R::profile_account, R"("x")", "expected an object, got a string"},
        // Required members.
        {R::hello, R"({"token":"t"})", "missing field \"bridgeId\""},
        {R::hello, R"({"bridgeId":"b"})", "missing field \"token\""},
        {R::hello, R"({"token":null,"bridgeId":"b"})", "field \"token\" must be a string, got null"},
        {R::tab, R"({"tabId":7})", "missing field \"presentationId\""},
        {R::tab_id, "{}", "missing field \"tabId\""},
        {R::session_id, R"({"sessionid":"s"})", "missing field \"sessionId\""},
        {R::reconcile_snapshot, R"({"hubEpoch":"e"})", "missing field \"nonce\""},
        {R::op_result, R"({"requestId":"r"})", "missing field \"ok\""},
        {R::insert_chart_result, R"({"ok":true})", "missing field \"requestId\""},
        // Whole numbers only, within the member's range.
        {R::tab, R"({"tabId":7.0,"presentationId":"p"})", "field \"tabId\" must be a whole number, got a number"},
        {R::tab, R"({"tabId":1e3,"presentationId":"p"})", "field \"tabId\" must be a whole number, got a number"},
        {R::tab, R"({"tabId":"7","presentationId":"p"})", "field \"tabId\" must be a whole number, got a string"},
        {R::tab_id, R"({"tabId":9223372036854775808})", "field \"tabId\" is out of range"},
        {R::session, R"({"tabId":true})", "field \"tabId\" must be a whole number, got a boolean"},
        {R::session, R"({"revision":-1})", "field \"revision\" is out of range"},
        {R::session, R"({"revision":18446744073709551616})", "field \"revision\" must be a whole number, got a number"},
        {R::hello, R"({"token":"t","bridgeId":"b","protocolVersion":4294967296})",
         "field \"protocolVersion\" is out of range"},
        {R::hello, R"({"token":"t","bridgeId":"b","protocolVersion":-4})", "field \"protocolVersion\" is out of range"},
        {R::hello, R"({"token":"t","bridgeId":"b","protocolVersion":"4"})",
         "field \"protocolVersion\" must be a whole number, got a string"},
        // A member with a default refuses null.
        {R::session, R"({"revision":null})", "field \"revision\" must be a whole number, got null"},
        {R::hello, R"({"token":"t","bridgeId":"b","protocolVersion":null})",
         "field \"protocolVersion\" must be a whole number, got null"},
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","complete":null})",
         "field \"complete\" must be a boolean, got null"},
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","tabs":null})",
         "field \"tabs\" must be an array, got null"},
        // Optional members of the wrong kind.
        {R::tab, R"({"tabId":7,"presentationId":"p","isActive":"yes"})", "field \"isActive\" must be a boolean, got a string"},
        {R::tab, R"({"tabId":7,"presentationId":"p","isActive":1})", "field \"isActive\" must be a boolean, got a number"},
        {R::tab, R"({"tabId":7,"presentationId":"p","title":5})", "field \"title\" must be a string, got a number"},
        {R::pptx_presentation, R"({"title":[]})", "field \"title\" must be a string, got an array"},
        {R::profile_account, R"({"email":{}})", "field \"email\" must be a string, got an object"},
        {R::op_result, R"({"requestId":"r","ok":1})", "field \"ok\" must be a boolean, got a number"},
        {R::op_result, R"({"requestId":"r","ok":true,"ready":"true"})", "field \"ready\" must be a boolean, got a string"},
        {R::insert_chart_result, R"({"requestId":"r","ok":false,"objectId":1})", "field \"objectId\" must be a string, got a number"},
        // One bad element fails the list and the snapshot.
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","tabs":[{"tabId":1,"presentationId":"p"},{"presentationId":"q"}]})",
         "field \"tabs\"[1]: missing field \"tabId\""},
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","sessions":[{},{"revision":1.5}]})",
         "field \"sessions\"[1]: field \"revision\" must be a whole number, got a number"},
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","tabs":[null]})", "field \"tabs\"[0]: expected an object, got null"},
        {R::reconcile_snapshot, R"({"hubEpoch":"e","nonce":"n","account":"a"})", "field \"account\": expected an object, got a string"},
        // Positional form.
        {R::op_result, R"(["r",true,null,null,null,null,"s","extra"])", "expected at most 7 members, got 8"},
        {R::insert_chart_result, R"(["r"])", "missing field \"ok\""},
        {R::tab, R"([7,null])", "field \"presentationId\" must be a string, got null"},
        {R::session_id, "[]", "missing field \"sessionId\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // The whole message is compared, including the path in front of a nested error, so the
        // wording of the readers is fixed by this table.
        EXPECT_EQ(read_error(c.record, json_text(c.payload)), c.error);
    }
}

TEST(ReadRecord, a_tab_needs_only_its_id_and_presentation) {
    const auto tab = bb::parse_tab_payload(json_text(R"({"tabId":7,"presentationId":"p"})"));
    ASSERT_TRUE(tab.ok()) << tab.error();
    // Members not named in the initializer keep their defaults, so the equality also shows that
    // nothing else was filled in. The outer parentheses are needed because the macro would
    // otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(*tab, (bb::TabPayload{.tab_id = 7, .presentation_id = "p"}));
}

TEST(ReadRecord, reads_every_member_of_a_tab) {
    // The id is INT64_MIN, the lowest value the member can hold. An empty presentationId is
    // accepted because only its presence and kind are required, and the spaces around the title
    // are kept. "hubEpoch" has no counterpart in the expected tab and is passed over.
    const auto tab = bb::parse_tab_payload(json_text(R"({"tabId":-9223372036854775808,"presentationId":"","slideId":"s",
        "title":" T ","url":"https://x/","isActive":false,"email":"E@x","name":"N","color":"#fff","hubEpoch":"e"})"));
    ASSERT_TRUE(tab.ok()) << tab.error();
    EXPECT_EQ(*tab, (bb::TabPayload{.tab_id = INT64_MIN, .presentation_id = "", .slide_id = "s", .title = " T ",
                                    .url = "https://x/", .is_active = false, .email = "E@x", .name = "N",
                                    .color = "#fff"}));
}

TEST(ReadRecord, null_optional_members_and_unknown_members_are_as_if_not_sent) {
    // Either stray id would break the read if it were taken for the real one, since both are
    // strings where a whole number is needed. Names are therefore matched with their case, and
    // only at the record's own level.
    const auto tab = bb::parse_tab_payload(json_text(R"({"tabId":7,"presentationId":"p","isActive":null,"slideId":null,
        "extra":[1,{"x":null}],"TabId":"not this one","nested":{"tabId":"x"}})"));
    ASSERT_TRUE(tab.ok()) << tab.error();
    EXPECT_EQ(*tab, (bb::TabPayload{.tab_id = 7, .presentation_id = "p"}));
}

TEST(ReadRecord, a_member_given_twice_counts_with_its_last_value) {
    // The first value, "bad", is not a number, so the read can succeed only if the overwritten
    // value is never checked. This is looser than the envelope, which refuses a repeated "type" or
    // "payload".
    const auto tab = bb::parse_tab_payload(json_text(R"({"tabId":"bad","presentationId":"p","tabId":8})"));
    ASSERT_TRUE(tab.ok()) << tab.error();
    EXPECT_EQ(tab->tab_id, 8);
    // The same rule the other way round: a good first value does not rescue a bad last one.
    EXPECT_EQ(read_error(PayloadRecord::tab, json_text(R"({"tabId":8,"presentationId":"p","tabId":8.5})")),
              "field \"tabId\" must be a whole number, got a number");
}

TEST(ReadRecord, an_empty_object_is_a_session_at_revision_zero) {
    // A session has no required member, so {} is a valid one with revision 0 and the other members
    // absent.
    const auto session = bb::parse_session_payload(Json::object());
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_EQ(*session, bb::SessionPayload{});

    // The revision is unsigned and reaches up to 2^64 - 1, while the tab id is signed and may be
    // negative.
    const auto last = bb::parse_session_payload(json_text(R"({"revision":18446744073709551615,"tabId":-2})"));
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(last->revision, UINT64_MAX);
    EXPECT_EQ(last->tab_id, -2);
}

TEST(ReadRecord, hello_defaults_to_protocol_zero_and_reads_every_member) {
    // The token must be present but may be empty; the reader judges the shape of a hello and not
    // whether its token is acceptable.
    const auto bare = bb::parse_hello_payload(json_text(R"({"token":"","bridgeId":"b"})"));
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(*bare, (bb::HelloPayload{.token = "", .bridge_id = "b", .protocol_version = 0}));

    // 4294967295 is 2^32 - 1, the highest protocol version that fits; one more is refused as out
    // of range in the table of bad payloads.
    const auto full = bb::parse_hello_payload(json_text(R"({"extensionVersion":"1.2","token":"t","bridgeId":"b",
        "protocolVersion":4294967295,"clientKind":"k","runtimeId":"r","addinId":"a","channel":"c","origin":"o"})"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(*full, (bb::HelloPayload{.extension_version = "1.2", .token = "t", .bridge_id = "b",
                                       .protocol_version = 4294967295u, .client_kind = "k", .runtime_id = "r",
                                       .addin_id = "a", .channel = "c", .origin = "o"}));
}

TEST(ReadRecord, a_snapshot_without_tabs_or_account_has_none) {
    // A null account counts as absent because the member is optional. Null for "tabs" or
    // "complete" is an error instead, since those members have a default value.
    const auto snapshot = bb::parse_reconcile_snapshot_payload(json_text(R"({"hubEpoch":"e","nonce":"n","account":null})"));
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(*snapshot, (bb::ReconcileSnapshotPayload{.hub_epoch = "e", .nonce = "n"}));
}

TEST(ReadRecord, a_snapshot_reads_its_lists_and_account) {
    // The tabs mix both forms in one list: [2,"q","s1"] is tabId, presentationId and slideId by
    // position, and the members after the last element stay absent. The empty session object still
    // yields an entry, so the list has two sessions.
    const auto snapshot = bb::parse_reconcile_snapshot_payload(json_text(R"({"hubEpoch":"e","nonce":"n",
        "tabs":[{"tabId":1,"presentationId":"p"},[2,"q","s1"]],"sessions":[{"sessionId":"a","revision":3},{}],
        "complete":true,"account":{"email":"me@x","color":"#000"}})"));
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(*snapshot, (bb::ReconcileSnapshotPayload{
                             .hub_epoch = "e",
                             .nonce = "n",
                             .tabs = {{.tab_id = 1, .presentation_id = "p"},
                                      {.tab_id = 2, .presentation_id = "q", .slide_id = "s1"}},
                             .sessions = {{.session_id = "a", .revision = 3}, {}},
                             .complete = true,
                             .account = bb::ProfileAccountPayload{.email = "me@x", .color = "#000"},
                         }));
}

TEST(ReadRecord, op_result_keeps_details_and_resize_exactly_as_sent) {
    // The numbers cover the kinds a JSON value can hold: a negative integer, a fraction, the
    // largest unsigned and the largest signed 64-bit value. Passing any of the large ones through
    // a double would change it.
    const Json details = json_text(R"({"rows":[[1,-2,3.25],[18446744073709551615,9223372036854775807]],"deep":{"a":[{}]},"s":"x"})");
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // this builds a payload with four members.
    Json payload = {{"requestId", "r"}, {"ok", true}, {"details", details}, {"resize", json_text("[1,2]")}};
    const auto answer = bb::parse_op_result_payload(payload);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->details, details);
    // Equality alone is not enough, because the JSON library treats numbers of different kinds as
    // equal when their values match, so -2 equals -2.0. These checks make sure that each number
    // also keeps its kind.
    EXPECT_TRUE(answer->details->at("rows")[1][0].is_number_unsigned());
    EXPECT_TRUE(answer->details->at("rows")[0][1].is_number_integer());
    EXPECT_TRUE(answer->details->at("rows")[0][2].is_number_float());
    // The resize member is kept even though an array offers no width or height; its shape matters
    // only once the answer is turned into an RPC result.
    EXPECT_EQ(answer->resize, json_text("[1,2]"));
}

TEST(ReadRecord, a_positional_record_reads_like_the_same_object) {
    // The nulls hold the fourth and fifth places so that true lands in the sixth, which is
    // "ready". They read as absent members, and the seventh place can simply be left off.
    const auto from_array = bb::parse_op_result_payload(json_text(R"(["r",false,"boom",null,null,true])"));
    const auto from_object = bb::parse_op_result_payload(json_text(R"({"requestId":"r","ok":false,"error":"boom","ready":true})"));
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    ASSERT_TRUE(from_object.ok()) << from_object.error();
    EXPECT_EQ(*from_array, *from_object);

    // The envelope's positional form carries a payload like any other.
    const auto frame = bb::read_ws_envelope(R"(["op_result",{"requestId":"r","ok":true}])");
    ASSERT_TRUE(frame.ok()) << frame.error();
    const auto answer = bb::parse_op_result_payload(frame->payload);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, (bb::OpResultPayload{.request_id = "r", .ok = true}));
}

TEST(ReadRecord, insert_result_takes_null_placement_as_absent) {
    const auto answer = bb::parse_insert_chart_result_payload(json_text(R"({"requestId":"r","ok":true,"objectId":"o",
        "placement":null,"presentationId":"p","slideId":"s","sessionId":"c","details":{"ignored":1}})"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Placement must equal one that was never set, so the null that was sent is not kept as a
    // value. "details" is not a member of this record and is ignored, unlike in an operation
    // answer.
    EXPECT_EQ(*answer, (bb::InsertChartResultPayload{.request_id = "r", .ok = true, .object_id = "o",
                                                     .presentation_id = "p", .slide_id = "s", .session_id = "c"}));
}

// Writing a record and reading it back gives the same record, with absent
// members left out of what is written.
template <typename Record>
void expect_round_trip(const Record& record, core::Result<Record> (*read)(const Json&), const char* written) {
    // Record is deduced from both the record and the parser, so passing a parser for another
    // record does not compile. The JSON value itself is read back below without a trip through
    // text, so the reader must also accept numbers exactly as the writer stored them.
    const Json json_form = bb::to_json(record);
    EXPECT_EQ(bb::to_bridge_json(json_form), written);
    const auto back = read(json_form);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, record);
}

TEST(WriteRecord, records_write_back_what_reads_the_same) {
    expect_round_trip(bb::HelloPayload{.token = "t", .bridge_id = "b", .protocol_version = 4, .channel = "c"},
                      &bb::parse_hello_payload,
                      R"({"bridgeId":"b","channel":"c","protocolVersion":4,"token":"t"})");
    // An is_active of false is written out, because false and absent mean different things for an
    // optional member.
    expect_round_trip(bb::TabPayload{.tab_id = -1, .presentation_id = "p", .is_active = false},
                      &bb::parse_tab_payload, R"({"isActive":false,"presentationId":"p","tabId":-1})");
    expect_round_trip(bb::TabIdPayload{.tab_id = 5}, &bb::parse_tab_id_payload, R"({"tabId":5})");
    // A member with a default is written even when it holds that default, so the empty session
    // gives {"revision":0} and not {}.
    expect_round_trip(bb::SessionPayload{}, &bb::parse_session_payload, R"({"revision":0})");
    expect_round_trip(bb::SessionPayload{.session_id = "s", .tab_id = 3, .ready = true, .revision = UINT64_MAX},
                      &bb::parse_session_payload,
                      R"({"ready":true,"revision":18446744073709551615,"sessionId":"s","tabId":3})");
    expect_round_trip(bb::SessionIdPayload{.session_id = "s"}, &bb::parse_session_id_payload, R"({"sessionId":"s"})");
    expect_round_trip(bb::ProfileAccountPayload{.name = "N"}, &bb::parse_profile_account_payload, R"({"name":"N"})");
    // An account that is present but empty is written as {}, which keeps it distinct from no
    // account at all. The unset "complete" and "sessions" still appear, as false and [], because
    // they have defaults.
    expect_round_trip(bb::ReconcileSnapshotPayload{.hub_epoch = "e", .nonce = "n",
                                                   .tabs = {{.tab_id = 1, .presentation_id = "p"}},
                                                   .account = bb::ProfileAccountPayload{}},
                      &bb::parse_reconcile_snapshot_payload,
                      R"({"account":{},"complete":false,"hubEpoch":"e","nonce":"n","sessions":[],"tabs":[{"presentationId":"p","tabId":1}]})");
    // An empty title is written as "" and comes back as a title that is present; dropping it would
    // turn it into an absent one.
    expect_round_trip(bb::PptxPresentationPayload{.title = ""}, &bb::parse_pptx_presentation_payload, R"({"title":""})");
    // Keys are sorted inside free-form details too: "b" is given first here but "a" comes first in
    // the text.
    expect_round_trip(bb::OpResultPayload{.request_id = "r", .ok = true, .details = json_text(R"({"b":1,"a":[2.5]})")},
                      &bb::parse_op_result_payload, R"({"details":{"a":[2.5],"b":1},"ok":true,"requestId":"r"})");
    expect_round_trip(bb::InsertChartResultPayload{.request_id = "r", .ok = false, .error = "no",
                                                   .placement = json_text(R"({"x":1})")},
                      &bb::parse_insert_chart_result_payload,
                      R"({"error":"no","ok":false,"placement":{"x":1},"requestId":"r"})");
}

TEST(ProfileMarks, letters_and_palette_colours_come_in_order_and_wrap) {
    struct Case {
        std::size_t marks_made;
        const char* label;
        const char* color;
    };
    // The letter is (marks_made % 256) % 26 and the colour is marks_made % 6, so the two wrap
    // independently. For 282 the letter comes from 282 % 256 = 26, then 26 % 26 = 0, which is "A";
    // the colour comes from 282 % 6 = 0, the first one. The colour does not restart at 256: 256 %
    // 6 = 4 gives "#db2777", where a restart would give "#2563eb".
    const Case cases[] = {
        {0, "A", "#2563eb"}, {1, "B", "#d97706"}, {2, "C", "#059669"}, {3, "D", "#7c3aed"},
        {4, "E", "#db2777"}, {5, "F", "#0891b2"}, {6, "G", "#2563eb"}, {25, "Z", "#d97706"},
        {26, "A", "#059669"}, {255, "V", "#7c3aed"},
        // The letter count restarts at 256, so 256 is "A" where 256 % 26
        // would give "W".
        {256, "A", "#db2777"}, {282, "A", "#2563eb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marks_made);
        const auto mark = bb::new_profile_mark(c.marks_made);
        EXPECT_EQ(mark.label, c.label);
        EXPECT_EQ(mark.color, c.color);
    }
}

TEST(RpcResult, a_failure_carries_only_its_error) {
    // The comparison is with a result that sets just ok and error, so any other member filled in
    // by rpc_failure would fail it.
    EXPECT_EQ(bb::rpc_failure(bb::kExtensionDisconnected),
              (bb::BridgeRpcResult{.ok = false, .error = "extension disconnected"}));
    EXPECT_EQ(bb::rpc_failure(bb::kAddinDisconnected).error,
              "PowerPoint disconnected while the operation was running");
}

TEST(RpcResult, an_operation_answer_gives_its_size_from_numeric_resize_members) {
    struct Case {
        const char* resize;
        std::optional<double> width;
        std::optional<double> height;
    };
    // Width and height are judged separately, so one can be absent while the other is given. The
    // string "640" is dropped and not converted, and -2 passes because the sign is not checked. An
    // array gives no size: resize is not read by position as records are.
    const Case cases[] = {
        {R"({"width":640,"height":360.5})", 640.0, 360.5},
        {R"({"width":"640","height":-2})", std::nullopt, -2.0},
        {R"({"height":1e2})", std::nullopt, 100.0},
        {"[640,360]", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resize);
        // The inner {1} becomes the JSON array [1], which is what the expected result holds in its
        // details.
        const auto answer = bb::parse_op_result_payload(
            Json{{"requestId", "r"}, {"ok", true}, {"error", "e"}, {"details", {1}}, {"resize", json_text(c.resize)},
                 {"sessionId", "s"}, {"ready", true}});
        ASSERT_TRUE(answer.ok()) << answer.error();
        // The error text is carried over even though ok is true. The request id and "ready" have
        // no place in the expected result, so a caller that needs them must take them from the
        // answer itself.
        EXPECT_EQ(bb::rpc_result_from(*answer),
                  (bb::BridgeRpcResult{.ok = true, .error = "e", .details = json_text("[1]"), .width = c.width,
                                       .height = c.height, .session_id = "s"}));
    }
}

TEST(RpcResult, an_insertion_answer_gives_its_object_and_placement) {
    const bb::InsertChartResultPayload answer{.request_id = "r", .ok = true, .object_id = "o",
                                              .placement = json_text(R"({"slide":1})"), .presentation_id = "p",
                                              .slide_id = "s", .session_id = "c"};
    // The request id is again left behind, while the object, presentation, slide and session ids
    // and the placement move across unchanged.
    EXPECT_EQ(bb::rpc_result_from(answer),
              (bb::BridgeRpcResult{.ok = true, .session_id = "c", .object_id = "o", .presentation_id = "p",
                                   .slide_id = "s", .placement = json_text(R"({"slide":1})")}));
}

}  // namespace
