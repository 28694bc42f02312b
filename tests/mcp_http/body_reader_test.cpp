// The records requests arrive in: the content type, the syntax, the fit of
// the value to the record, and where a failure stands in the text.
#include "mcp_http/records.h"

#include <gtest/gtest.h>

namespace {

using namespace mcp_http;

// Builds requests in memory and checks how they turn into typed records: JSON bodies, chart
// operation lists and query strings. Most cases are table rows fed to one reader, with the status
// or message compared, so a change of wording in the readers shows up here. Body failures fall
// into three groups: 415 for the content type, 400 for text that does not parse, 422 for a value
// that does not fit the record. An empty content type passed to post leaves the header out
// altogether, which is how the missing-header case is made.
HttpRequest post(std::string body, std::string content_type = "application/json") {
    HttpRequest request = HttpRequest::make("POST", "/mcp/op");
    if (!content_type.empty()) request.headers.emplace_back("Content-Type", content_type);
    request.body = std::move(body);
    return request;
}

HttpRequest get(std::string target) { return HttpRequest::make("GET", std::move(target)); }

TEST(BodyReader, refuses_what_is_not_json_before_reading_the_record) {
    // The message is compared as a prefix, so a row may stop before the parser's own wording and
    // position.
    struct Case { const char* content_type; const char* body; int status; const char* message; };
    // Positions count characters from 1 and point at the last one read. In the row with
    // window_label 5, the brace, the 14-character quoted key, the colon and the digit make column
    // 17; the repeated key ends at column 43. An array with too many elements is a 400, while one
    // with too few is a 422. A null defer_place is refused, although leaving the key out is
    // allowed.
    const Case cases[] = {
        {"", R"({"window_label":"a","op":"b"})", 415, "Expected request with `Content-Type: application/json`"},
        {"text/plain", R"({"window_label":"a","op":"b"})", 415, "Expected request with `Content-Type: application/json`"},
        {"application/json", "{", 400, "Failed to parse the request body as JSON: "},
        {"application/json", R"({"window_label":"a","op":"b"} x)", 400, "Failed to parse the request body as JSON: "},
        {"application/json", R"(["a","b","c","d","e"])", 400,
         "Failed to parse the request body as JSON: invalid length 5, expected fewer elements in array at line 1 column 21"},
        {"application/json", R"({"window_label":5,"op":"b"})", 422,
         "Failed to deserialize the JSON body into the target type: window_label: invalid type: integer `5`, expected a "
         "string at line 1 column 17"},
        {"application/json", "{\"op\":\"b\"\n}", 422,
         "Failed to deserialize the JSON body into the target type: missing field `window_label` at line 2 column 1"},
        {"application/json", R"({"window_label":"a","op":"b","window_label":"c"})", 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `window_label` at line 1 column 43"},
        {"application/json", R"({"window_label":"a","op":"b","defer_place":null})", 422,
         "Failed to deserialize the JSON body into the target type: defer_place: invalid type: null, expected a boolean at "
         "line 1 column 47"},
        {"application/json", R"(["a"])", 422,
         "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct OpBody with 4 elements "
         "at line 1 column 5"},
        {"application/json", "7", 422,
         "Failed to deserialize the JSON body into the target type: invalid type: integer `7`, expected struct OpBody at line "
         "1 column 1"},
    };
    for (const auto& c : cases) {
        const auto read = OpBody::read(post(c.body, c.content_type));
        ASSERT_FALSE(read.ok()) << c.body;
        EXPECT_EQ(read.error().status, c.status) << c.body;
        EXPECT_TRUE(read.error().message.starts_with(c.message)) << c.body << "\n" << read.error().message;
    }
}

TEST(BodyReader, reads_objects_arrays_and_defaults) {
    // The unknown key extra is skipped along with its nested value, and the two fields left out
    // take their defaults: null args and a false defer_place.
    auto body = OpBody::read(post(R"({"window_label":"chart-1","op":"edit","extra":{"x":[1,2]}})"));
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(body->window_label, "chart-1");
    EXPECT_EQ(body->op, "edit");
    EXPECT_TRUE(body->args.is_null());
    EXPECT_FALSE(body->defer_place);

    // An array fills the fields by position, so two elements give window_label and op, and the
    // rest default. The media type is matched without regard to case, and its charset parameter
    // does not matter.
    body = OpBody::read(post(R"(["chart-2","set_layout"])", "Application/JSON; charset=utf-8"));
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(body->window_label, "chart-2");

    // Keys written with escapes are the same keys.
    body = OpBody::read(post(R"({"window\u005flabel":"w","op":"o","defer_place":true,"args":{"a":1}})"));
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_TRUE(body->defer_place);
    EXPECT_EQ(body->args, core::Json({{"a", 1}}));
}

TEST(BodyReader, export_body_numbers_and_dimensions) {
    struct Case { const char* body; bool ok; };
    // The scale factor must be a whole number that fits 32 unsigned bits: 4294967295 passes, while
    // 4294967296, -1 and 2.5 fail. Dimensions may be an object, a null or a positional array, even
    // a partial one such as [800]. Strings are not converted, neither "800x600" as a whole nor "8"
    // as a width.
    const Case cases[] = {
        {R"({"window_label":"c","scale_factor":2})", true},
        {R"({"window_label":"c","scale_factor":2.5})", false},
        {R"({"window_label":"c","scale_factor":-1})", false},
        {R"({"window_label":"c","scale_factor":4294967296})", false},
        {R"({"window_label":"c","scale_factor":4294967295})", true},
        {R"({"window_label":"c","dimensions":{}})", true},
        {R"({"window_label":"c","dimensions":null})", true},
        {R"({"window_label":"c","dimensions":[800]})", true},
        {R"({"window_label":"c","dimensions":"800x600"})", false},
        {R"({"window_label":"c","dimensions":{"width":"8"}})", false},
    };
    for (const auto& c : cases) {
        const auto read = ExportBody::read(post(c.body));
        // The error is read in the failing branch alone, as a successful result has none to show.
        EXPECT_EQ(read.ok(), c.ok) << c.body << (read.ok() ? "" : "\n" + read.error().message);
    }
    const auto with_width = ExportBody::read(post(R"({"window_label":"c","dimensions":{"width":800,"height":null}})"));
    ASSERT_TRUE(with_width.ok());
    ASSERT_TRUE(with_width->dimensions.has_value());
    // A height without a value is still written out, as null, so both keys appear in the result.
    EXPECT_EQ(with_width->dimensions->to_json(), core::Json({{"height", nullptr}, {"width", 800}}));
    const auto nested = ExportBody::read(post(R"({"window_label":"c","dimensions":{"width":true}})"));
    ASSERT_FALSE(nested.ok());
    // The failing field is named by its full path, outer record first.
    EXPECT_NE(nested.error().message.find("dimensions.width: invalid type: boolean `true`, expected u32"), std::string::npos)
        << nested.error().message;
    // For these optional fields null means the same as leaving the key out.
    const auto none = ExportBody::read(post(R"({"window_label":"c","dimensions":null,"file_path":null})"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->dimensions.has_value());
    EXPECT_FALSE(none->file_path.has_value());
}

TEST(BodyReader, create_body_keeps_other_members_and_takes_either_id_spelling) {
    auto body = CreateBody::read(post(R"({"presentationId":"p1","type":"bar","series":[1],"chart_data":null})"));
    ASSERT_TRUE(body.ok()) << body.error().message;
    // The camel-case key lands in the same field as presentation_id.
    EXPECT_EQ(body->presentation_id, "p1");
    EXPECT_FALSE(body->chart_data.has_value());
    EXPECT_FALSE(body->show);
    // Unrecognised members are gathered here, while recognised ones such as presentationId and the
    // null chart_data stay out.
    EXPECT_EQ(body->extra, core::Json({{"type", "bar"}, {"series", {1}}}));

    // Since both spellings feed one field, giving both counts as a duplicate, reported under the
    // underscore name.
    const auto both = CreateBody::read(post(R"({"presentation_id":"a","presentationId":"b"})"));
    ASSERT_FALSE(both.ok());
    EXPECT_NE(both.error().message.find("duplicate field `presentation_id`"), std::string::npos) << both.error().message;
    // Agents' tools send null for a show they were not given.
    const auto null_show = CreateBody::read(post(R"({"show":null})"));
    ASSERT_TRUE(null_show.ok()) << null_show.error().message;
    EXPECT_FALSE(null_show->show);
    EXPECT_TRUE(CreateBody::read(post(R"({"show":true})"))->show);
    EXPECT_FALSE(CreateBody::read(post(R"({"show":"yes"})")).ok());
    // Unlike OpBody, this record has no positional form, so an array is refused.
    EXPECT_FALSE(CreateBody::read(post(R"(["a"])")).ok());
    // A repeated unknown key is no error and the later value wins, so note ends as 2. The two
    // chart data spellings, unlike the presentation id, are separate fields and may come together.
    const auto twice = CreateBody::read(post(R"({"note":1,"note":2,"chart_data":{},"chartData":{"a":1}})"));
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(twice->extra, core::Json({{"note", 2}}));
    EXPECT_EQ(*twice->chart_data_camel, core::Json({{"a", 1}}));
}

TEST(BodyReader, nesting_is_bounded) {
    // The 128th opening bracket goes one past the limit, hence column 128. The answer is 400
    // instead of 422 because the nesting stops the parse itself.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const auto read = OpBody::read(post(deep));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().status, 400);
    EXPECT_EQ(read.error().message, "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column 128");
    // The outer object takes one level and the 126 brackets bring the depth to 127, the deepest
    // accepted. Together with the case above this pins both sides of the limit.
    const std::string inside = R"({"window_label":"w","op":"o","args":)" + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_TRUE(OpBody::read(post(inside)).ok());
}

TEST(BodyReader, nothing_may_follow_the_value_not_even_after_a_nul) {
    // Complete and valid by itself, so any refusal below comes from the tail.
    const std::string body = R"({"window_label":"w","op":"o"})";
    // The NUL is built with an explicit length, because a plain literal converted to a string
    // would end at it. A reader that stopped at the NUL would wrongly accept the first two tails.
    for (const std::string& tail : {std::string(1, '\0'), std::string(1, '\0') + "junk", std::string(" x")}) {
        const auto read = OpBody::read(post(body + tail));
        ASSERT_FALSE(read.ok()) << testing::PrintToString(tail);
        EXPECT_EQ(read.error().status, 400);
        EXPECT_TRUE(read.error().message.starts_with("Failed to parse the request body as JSON: ")) << read.error().message;
    }
    // Trailing whitespace is still part of valid JSON text.
    EXPECT_TRUE(OpBody::read(post(body + " \n")).ok());
}

TEST(BodyReader, window_action_and_eval_bodies) {
    // One element is enough because file_path is optional; the empty array below fails for want of
    // window_label.
    const auto one = WindowActionBody::read(post(R"(["chart-1"])"));
    ASSERT_TRUE(one.ok());
    EXPECT_FALSE(one->file_path.has_value());
    const auto none = WindowActionBody::read(post("[]"));
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().message.find("invalid length 0, expected struct WindowActionBody with 2 elements"),
              std::string::npos);
    const auto empty_path = WindowActionBody::read(post(R"({"window_label":"w","file_path":""})"));
    ASSERT_TRUE(empty_path.ok());
    // An empty string is kept as a value, distinct from an absent file_path.
    EXPECT_EQ(empty_path->file_path, "");
    const auto eval = EvalBody::read(post(R"({"window_label":"w"})"));
    ASSERT_FALSE(eval.ok());
    EXPECT_EQ(eval.error().status, 422);
    // Here an empty object is enough, so no field of this record is required.
    EXPECT_TRUE(GDocsInspectBody::read(post("{}")).ok());
}

TEST(ChartOps, reads_the_list_element_by_element) {
    // An empty error marks a row that must succeed. For such rows a size of nullopt means no list
    // was given, which differs from a list of size 0.
    struct Case { const char* ops; std::optional<std::size_t> size; const char* error; };
    // An operation may be an object, a pair or a one-element array, and the third row mixes them
    // to give 3. One bad element fails the whole list, as when the third lacks op. The messages
    // carry no line or column, since the reader gets an already parsed value.
    const Case cases[] = {
        {"null", std::nullopt, ""},
        {"[]", 0, ""},
        {R"([{"op":"a"},["b",{"x":1}],["c"]])", 3, ""},
        {R"({"op":"a"})", std::nullopt, "invalid type: map, expected a sequence"},
        {R"("a")", std::nullopt, "invalid type: string \"a\", expected a sequence"},
        {R"([{"op":"a"},{"op":"b"},{"args":1}])", std::nullopt, "missing field `op`"},
        {R"([7])", std::nullopt, "invalid type: integer `7`, expected struct ChartOp"},
        {R"([[]])", std::nullopt, "invalid length 0, expected struct ChartOp with 2 elements"},
        {R"([["a",1,2]])", std::nullopt, "invalid length 3, expected fewer elements in array"},
        {R"([{"op":5}])", std::nullopt, "op: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        const core::Json value = core::Json::parse(c.ops);
        const auto read = read_chart_ops(&value);
        if (*c.error) {
            ASSERT_FALSE(read.ok()) << c.ops;
            EXPECT_EQ(read.error(), c.error) << c.ops;
        } else {
            ASSERT_TRUE(read.ok()) << c.ops << ": " << read.error();
            // Success wraps an optional, so the size is taken only after checking that a list is
            // present.
            EXPECT_EQ(read->has_value() ? std::optional<std::size_t>((*read)->size()) : std::nullopt, c.size) << c.ops;
        }
    }
    // A null pointer stands for a missing member and reads like a JSON null: success without a
    // list.
    const auto absent = read_chart_ops(nullptr);
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
    const core::Json one = core::Json::parse(R"([["only"]])");
    // With just the name given, args falls back to null, as it does for OpBody.
    EXPECT_TRUE(read_chart_ops(&one)->value().front().args.is_null());
}

TEST(QueryReader, wait_ready_query) {
    // The escape %2D decodes to a hyphen, and the unknown parameter other is ignored.
    auto query = WaitReadyQuery::read(get("/mcp/wait_ready?window_label=chart%2D1&timeout_ms=250&other=x"));
    ASSERT_TRUE(query.ok()) << query.error().message;
    EXPECT_EQ(query->window_label, "chart-1");
    EXPECT_EQ(query->timeout_ms, 250u);
    struct Case { const char* target; const char* message; };
    // An empty timeout_ms counts as a bad number, not as an absent one. The last value has 20
    // digits and exceeds the largest unsigned 64-bit number, 18446744073709551615, so it gets the
    // overflow message and not the digit one.
    const Case cases[] = {
        {"/mcp/wait_ready", "Failed to deserialize query string: missing field `window_label`"},
        {"/mcp/wait_ready?window_label=a&window_label=b", "Failed to deserialize query string: duplicate field `window_label`"},
        {"/mcp/wait_ready?window_label=a&timeout_ms=-1", "Failed to deserialize query string: timeout_ms: invalid digit found in string"},
        {"/mcp/wait_ready?window_label=a&timeout_ms=", "Failed to deserialize query string: timeout_ms: invalid digit found in string"},
        {"/mcp/wait_ready?window_label=a&timeout_ms=99999999999999999999",
         "Failed to deserialize query string: timeout_ms: number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        const auto read = WaitReadyQuery::read(get(c.target));
        ASSERT_FALSE(read.ok()) << c.target;
        // Query failures are 400 even when a field is missing, where a body would give 422.
        EXPECT_EQ(read.error().status, 400);
        EXPECT_EQ(read.error().message, c.message);
    }
    const auto spaced = GetQuery::read(get("/mcp/get?path=%2Ftmp%2Fa+b.png"));
    ASSERT_TRUE(spaced.ok());
    // In a query a plus sign means a space and %2F a slash, so both decodings are checked at once.
    EXPECT_EQ(spaced->path, "/tmp/a b.png");
}

}  // namespace
