#include "core/json.h"
#include "core/json_scan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using core::Json;

TEST(Json, pretty_form_keeps_insertion_order_with_two_space_indent) {
    Json doc = Json::object();
    doc["zeta"] = 1;
    doc["alpha"] = Json::array({true, nullptr});
    doc["empty"] = Json::object();
    EXPECT_EQ(core::to_pretty_json(doc),
              "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ],\n  \"empty\": {}\n}");
    EXPECT_EQ(core::to_compact_json(doc), R"({"zeta":1,"alpha":[true,null],"empty":{}})");
}

TEST(Json, writing_ill_formed_utf8_does_not_throw) {
    Json doc = {{"name", std::string("a\xFF")}};
    EXPECT_EQ(core::to_compact_json(doc), "{\"name\":\"a\xEF\xBF\xBD\"}");
}

TEST(Json, parse_errors_are_values) {
    auto good = core::parse_json(R"({"b":1,"a":2})");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->begin().key(), "b");

    auto bad = core::parse_json("{\"a\":");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("invalid JSON: ")) << bad.error();
}

TEST(Json, nesting_is_bounded_and_duplicates_keep_their_first_place) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(core::read_json(nested(core::kMaxJsonDepth)).ok());
    EXPECT_EQ(core::read_json(nested(core::kMaxJsonDepth + 1)).error(), "nesting deeper than 512 levels");
    EXPECT_EQ(core::parse_json(nested(100000)).error(), "invalid JSON: nesting deeper than 512 levels");
    EXPECT_EQ(core::read_json(nested(3), 2).error(), "nesting deeper than 2 levels");

    const auto doc = core::read_json(R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[2]}})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(core::to_compact_json(*doc), R"({"a":3,"b":2,"c":{"x":[2]}})");

    // Objects with many members find their duplicates through an index:
    // below, at and past the size where it is made, for early and late keys.
    for (const std::size_t members : {15u, 16u, 17u, 40u}) {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) text += fmt::format("\"k{}\":{},", i, i);
        text += fmt::format("\"k0\":\"first again\",\"k{}\":\"last again\",\"new\":0}}", members - 1);
        const auto many = core::read_json(text);
        ASSERT_TRUE(many.ok()) << many.error();
        EXPECT_EQ(*many, core::Json::parse(text)) << members;
        ASSERT_EQ(many->size(), members + 1) << members;
        EXPECT_EQ(many->begin().key(), "k0");
        EXPECT_EQ(many->front(), "first again");
        EXPECT_EQ((*many)[fmt::format("k{}", members - 1)], "last again");
    }
}

TEST(Json, duplicates_can_make_the_text_unreadable) {
    const auto refuse = [](std::string_view text) {
        return core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse);
    };
    EXPECT_EQ(refuse(R"({"a":1,"b":{"x":1,"x":2}})").error(), "member \"x\" given twice");
    EXPECT_EQ(refuse(R"([{"a":1},{"a":2,"a":3}])").error(), "member \"a\" given twice");
    // The same key in sibling or nested objects is no repeat.
    const auto apart = refuse(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})");
    ASSERT_TRUE(apart.ok()) << apart.error();
    // Found through the index too, once an object is large.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += fmt::format("\"k{}\":{},", i, i);
    EXPECT_EQ(refuse(many + "\"k3\":0}").error(), "member \"k3\" given twice");
    EXPECT_TRUE(refuse(many + "\"k40\":0}").ok());
}

TEST(Json, indented_form_writes_numbers_as_python_does) {
    // What json.dumps(v, indent=2) gives for the same values.
    const core::Json value = core::Json::parse(
        R"({"a":[1e15,1e16,1e-05,0.0001,1234567890123456.8,-0.5,3,2.0],"b":{},"c":[],"d":"\u00e9\n"})");
    EXPECT_EQ(core::to_indented_json(value),
              "{\n  \"a\": [\n    1000000000000000.0,\n    1e+16,\n    1e-05,\n    0.0001,\n"
              "    1234567890123456.8,\n    -0.5,\n    3,\n    2.0\n  ],\n  \"b\": {},\n  \"c\": [],\n"
              "  \"d\": \"\u00e9\\n\"\n}");
}

TEST(Json, nested_objects_keep_their_members_apart) {
    // Inner objects repeat the keys of the objects around them, open at the
    // same time; small objects scan for repeats, large ones use the index.
    std::string wide = "{";
    for (int i = 0; i < 20; ++i) {
        wide += fmt::format("\"k{}\":{},", i, i);
        if (i == 10) wide += R"("inner":{"k0":"in","k10":{"k10":[{"k10":1,"k10":2}]},"k0":"in again"},)";
    }
    wide += R"("k3":"outer again","inner":{"replaced":true}})";
    const char* texts[] = {
        R"({"a":{"a":{"a":1,"b":2},"b":3},"b":{"a":[{"a":1},{"a":2,"a":3}]},"a":4})",
        R"([{"x":{}},{"x":{"y":{}}},{}])",
        R"({"a":{"b":{"c":{"d":{"e":{"a":"deep"}}}}},"b":[],"c":{"a":null}})",
        wide.c_str(),
    };
    for (const char* text : texts) {
        const auto ours = core::read_json(text);
        ASSERT_TRUE(ours.ok()) << text << ": " << ours.error();
        EXPECT_EQ(core::to_compact_json(*ours), core::to_compact_json(core::Json::parse(text))) << text;
    }
}

TEST(Json, reading_matches_the_library_on_ordinary_documents) {
    const char* texts[] = {R"({"z":[1,2.5,-3,"s",null,true,{}],"a":{"k":"v"},"u":18446744073709551615})", "[]",
                           "\"text\"", "42", R"([{"b":1,"a":2}])"};
    for (const char* text : texts) {
        const auto ours = core::read_json(text);
        ASSERT_TRUE(ours.ok()) << text;
        EXPECT_EQ(core::to_compact_json(*ours), core::to_compact_json(core::Json::parse(text))) << text;
    }
}

TEST(Json, field_readers_name_the_field_and_the_type) {
    const Json doc = core::parse_json(R"({"s":"x","n":3,"f":1.5,"b":true,"o":{},"a":[],"z":null})").value();
    EXPECT_EQ(*core::json_string(doc, "s"), "x");
    EXPECT_EQ(*core::json_int(doc, "n"), 3);
    EXPECT_EQ(*core::json_number(doc, "f"), 1.5);
    EXPECT_TRUE(*core::json_bool(doc, "b"));
    EXPECT_TRUE(core::json_object(doc, "o")->is_object());
    EXPECT_TRUE(core::json_array(doc, "a")->is_array());

    EXPECT_EQ(core::json_string(doc, "missing").error(), "missing field \"missing\"");
    EXPECT_EQ(core::json_string(doc, "n").error(), "field \"n\" must be a string, got a number");
    EXPECT_EQ(core::json_int(doc, "f").error(), "field \"f\" must be a whole number, got a number");
    EXPECT_EQ(core::json_bool(doc, "z").error(), "field \"z\" must be a boolean, got null");
    EXPECT_EQ(core::json_object(doc, "a").error(), "field \"a\" must be an object, got an array");
    EXPECT_EQ(core::json_string(Json::array(), "s").error(), "expected an object, got an array");
}

TEST(Json, optional_readers_accept_missing_and_null_but_not_wrong_types) {
    const Json doc = core::parse_json(R"({"s":"x","z":null,"n":1})").value();
    EXPECT_EQ(core::json_optional_string(doc, "s")->value(), "x");
    EXPECT_FALSE(core::json_optional_string(doc, "z")->has_value());
    EXPECT_FALSE(core::json_optional_string(doc, "nope")->has_value());
    EXPECT_EQ(core::json_optional_string(doc, "n").error(), "field \"n\" must be a string, got a number");
    EXPECT_EQ(core::json_optional_int(doc, "n")->value(), 1);
    EXPECT_FALSE(core::json_optional_bool(doc, "z")->has_value());
}

}  // namespace

namespace {

// A member added after a large one must leave it where it is: a vector that
// grows copies its (key, value) pairs, a picture's text and all.
TEST(Json, members_added_after_reserving_leave_the_large_ones_in_place) {
    const std::string picture(1 << 20, 'A');
    for (const std::size_t held : {0u, 1u, 2u, 3u, 4u}) {
        core::Json object = core::Json::object();
        for (std::size_t i = 0; i < held; ++i) object["m" + std::to_string(i)] = i;
        object["image_png"] = picture;
        const char* text = object["image_png"].get_ref<const std::string&>().data();
        core::reserve_members(object, 3);
        object["file_path"] = "/tmp/deck.pptx";
        object["workspace"] = nullptr;
        object["ok"] = true;
        EXPECT_EQ(object["image_png"].get_ref<const std::string&>().data(), text) << held;
        std::vector<std::string> keys;
        for (const auto& member : object.items()) keys.push_back(member.key());
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < held; ++i) expected.push_back("m" + std::to_string(i));
        expected.insert(expected.end(), {"image_png", "file_path", "workspace", "ok"});
        EXPECT_EQ(keys, expected) << held;
        EXPECT_EQ(object["image_png"], picture) << held;
    }
    core::Json none;
    core::reserve_members(none, 2);
    EXPECT_TRUE(none.is_object());
    EXPECT_TRUE(none.empty());
}

TEST(ReadJson, a_nul_byte_is_no_end_of_the_text) {
    for (const std::string& text : {std::string("{}\0", 3), std::string("{}\0junk", 7), std::string("[\0]", 3),
                                   std::string("\"a\0b\"", 5)}) {
        const auto read = core::read_json(text);
        ASSERT_FALSE(read.ok()) << testing::PrintToString(text);
        EXPECT_EQ(read.error().rfind("syntax error at byte ", 0), 0u) << read.error();
    }
    EXPECT_TRUE(core::read_json("{\"a\":\"\\u0000\"}").ok());  // an escaped NUL is a character like any other
}

TEST(ReadJson, a_peers_lone_surrogates_read_as_replacement_characters) {
    // The string's escapes and what a peer's message reads them as.
    const struct {
        const char* escaped;
        const char* read;
    } cases[] = {
        {R"(A\ud800B)", "A\uFFFDB"},                  // a high half alone
        {R"(A\udc00B)", "A\uFFFDB"},                  // a low half alone
        {R"(\ud83d)", "\uFFFD"},                      // a high half at the end
        {R"(\ud83d\u0041)", "\uFFFDA"},                // a high half before another escape
        {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},  // then a whole pair
        {R"(\ude00\ud83d)", "\uFFFD\uFFFD"},           // the halves the wrong way round
        {R"(\ud83d\ude00)", "\U0001F600"},             // a pair, as always
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"t":")") + c.escaped + R"("})";
        const auto read = core::read_peer_message(text);
        ASSERT_TRUE(read.ok()) << c.escaped << ": " << read.error();
        EXPECT_EQ((*read)["t"].get<std::string>(), c.read) << c.escaped;
        // A document read by any other reader keeps the library's refusal,
        // except for the pair.
        EXPECT_EQ(core::read_json(text).ok(), std::string_view(c.escaped) == R"(\ud83d\ude00)") << c.escaped;
    }
    // A surrogate escape cut short is still no JSON.
    EXPECT_FALSE(core::read_peer_message(R"({"t":"\ud83d\u00"})").ok());
}

}  // namespace

namespace {

// Random values for comparing the sorted writer with the library's own
// compact form of the same value with sorted members.
class RandomJson {
public:
    explicit RandomJson(std::uint32_t seed) : random_(seed) {}

    Json value(int depth) {
        switch (pick(depth > 0 ? 9 : 7)) {
            case 0: return nullptr;
            case 1: return pick(2) == 0;
            case 2: return static_cast<std::int64_t>(random_()) - static_cast<std::int64_t>(random_()) * 4096;
            case 3: {
                const std::int64_t edges[] = {0, -1, INT64_MIN, INT64_MAX};
                return edges[pick(4)];
            }
            case 4: return pick(2) ? Json(std::uint64_t{UINT64_MAX}) : Json(std::uint64_t{random_()} << 32);
            case 5: return static_cast<double>(random_()) / 7.0 - 1e6;
            case 6: return text();
            case 7: {
                Json array = Json::array();
                for (std::size_t n = pick(5); n > 0; --n) array.push_back(value(depth - 1));
                return array;
            }
            default: {
                Json object = Json::object();
                for (std::size_t n = pick(6); n > 0; --n) object[text()] = value(depth - 1);
                return object;
            }
        }
    }

    // Mostly text that needs escaping or is not ASCII, with ill-formed bytes
    // now and then.
    std::string text() {
        static const char* const fragments[] = {"a",    "Zq",        " ",          "\"",         "\\",       "\n",
                                             "\t",   "\r",        "\b",         "\f",         "\x01",     "\x1F",
                                             "\x7F", "\xC3\xA9",  "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "/", "\xFF",
                                             "\xC3", "\xE2\x80",  "\xED\xA0\x80", "\xC0\xAF", "\x80",     "\0"};
        std::string out;
        for (std::size_t n = pick(8); n > 0; --n) {
            const std::size_t index = pick(std::size(fragments));
            out += index + 1 == std::size(fragments) ? std::string(1, '\0') : std::string(fragments[index]);
        }
        return out;
    }

private:
    std::size_t pick(std::size_t count) { return random_() % count; }
    std::mt19937 random_;
};

// The value with every object's members in byte order of their names.
nlohmann::json sorted_copy(const Json& value) {
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) object[it.key()] = sorted_copy(it.value());
        return object;
    }
    if (value.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const Json& element : value) array.push_back(sorted_copy(element));
        return array;
    }
    return nlohmann::json::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

TEST(SortedJson, writes_what_the_library_writes_for_the_value_with_sorted_members) {
    RandomJson random(20261217);
    for (int round = 0; round < 2000; ++round) {
        const Json value = random.value(3);
        const std::string expected = sorted_copy(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        ASSERT_EQ(core::to_sorted_json(value), expected) << "round " << round;
    }
}

TEST(SortedJson, escapes_controls_and_replaces_ill_formed_bytes) {
    struct Case { std::string text; std::string written; };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\x7F\""},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\""},
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"end\xE2\x80", "\"end\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::to_sorted_json(Json(c.text)), c.written) << testing::PrintToString(c.text);
        EXPECT_EQ(core::to_sorted_json(Json{{c.text, 1}}), "{" + c.written + ":1}") << testing::PrintToString(c.text);
        // The compact form in member order writes its names the same way.
        EXPECT_EQ(core::to_portable_compact_json(Json{{c.text, Json(c.text)}}), "{" + c.written + ":" + c.written + "}")
            << testing::PrintToString(c.text);
    }
}

}  // namespace

namespace {

// What the library's own parser makes of the text: the value, or its error.
core::Result<Json> library_read(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return core::fail(error.what());
    }
}

// Equal values of equal types all the way down: the library tells an
// unsigned 1 from a signed one, and the reader must too.
bool same_value(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    return a == b;
}

// The reader gives what the library gives: the same value, or the same error.
void expect_read_as_library(std::string_view text) {
    const auto ours = core::read_json(text);
    const auto library = library_read(text);
    ASSERT_EQ(ours.ok(), library.ok()) << testing::PrintToString(std::string(text)) << ": "
                                       << (ours.ok() ? library.error() : ours.error());
    if (ours.ok()) {
        EXPECT_TRUE(same_value(*ours, *library))
            << testing::PrintToString(std::string(text)) << " read as " << ours->dump() << ", not " << library->dump();
    } else {
        EXPECT_EQ(ours.error(), library.error()) << testing::PrintToString(std::string(text));
    }
}

// Strings are scanned in blocks (of 64 and 16 bytes, or words of 8): put what
// interrupts a plain run at every place of a block, near both ends of the
// string and in the middle of a long one.
TEST(ReadJson, long_strings_read_as_the_library_reads_them_wherever_an_escape_falls) {
    const std::string interruptions[] = {
        "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u00e9", "\\u0000", "\\uD83D\\uDE00",
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F", "'",
        // refused, each with the library's own message
        "\x01", "\x1F", "\n", "\t", "\\x", "\\u12", "\\uD83D", "\\uDE00", "\\uD83Dx", "\\uD83D\\u0041",
        "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xC3", "\x80",
    };
    for (const std::string& middle : interruptions) {
        for (std::size_t before : {0u, 1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 63u, 64u, 65u, 1000u}) {
            for (std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
                const std::string text =
                    "{\"k\":\"" + std::string(before, 'a') + middle + std::string(after, 'b') + "\",\"n\":1}";
                expect_read_as_library(text);
                // unterminated, and as a member's name
                expect_read_as_library(text.substr(0, text.size() - 8));
                expect_read_as_library("{\"" + std::string(before, 'a') + middle + "\":true}");
            }
        }
    }
}

// The scan stops at the first byte that is `"`, `\`, below 0x20 or 0x80 and
// above, wherever it falls from where the scan starts, and at the end when
// there is none; the bytes around those bounds (0x20, 0x7F, '!', '#', '[',
// ']') do not stop it.
TEST(JsonScan, a_plain_run_ends_at_the_first_byte_that_needs_care) {
    const char stops[] = {'"', '\\', '\x00', '\x01', '\x1F', '\x80', '\xC3', '\xFF'};
    const char plain[] = {' ', '!', '#', '[', ']', '\x7F', '~', 'A'};
    const auto first_stop = [](std::string_view text, std::size_t from) {
        for (std::size_t at = from; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return at;
        }
        return text.size();
    };
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u}) {
        for (std::size_t place = 0; place < length; ++place) {
            for (const char stop : stops) {
                std::string text(length, 'x');
                // a plain byte of another kind just before it, and a second stop two bytes on
                text[place] = stop;
                if (place > 0) text[place - 1] = plain[place % std::size(plain)];
                if (place + 2 < length) text[place + 2] = '"';
                for (std::size_t from : {std::size_t{0}, place / 2, place}) {
                    ASSERT_EQ(core::json_scan::plain_run_end(text, from), place)
                        << "length " << length << ", stop " << int(static_cast<unsigned char>(stop)) << " at "
                        << place << ", from " << from;
                }
                EXPECT_EQ(core::json_scan::plain_run_end(text, place + 1), first_stop(text, place + 1));
            }
        }
        for (const char byte : plain) {
            const std::string text(length, byte);
            EXPECT_EQ(core::json_scan::plain_run_end(text, 0), length)
                << "plain byte " << int(static_cast<unsigned char>(byte));
            EXPECT_EQ(core::json_scan::plain_run_end(text, length), length);
        }
    }
}

TEST(ReadJson, a_megabyte_string_comes_back_whole) {
    std::string data;
    for (std::size_t i = 0; i < (1u << 20); ++i) data += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    const auto read = core::read_json("{\"data\":\"" + data + "\",\"after\":\"\\u00e9\"}");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ((*read)["data"], data);
    EXPECT_EQ((*read)["after"], "\xC3\xA9");
    // A control character deep inside it is refused where it stands.
    data[900000] = '\x02';
    expect_read_as_library("{\"data\":\"" + data + "\"}");
}

TEST(ReadJson, numbers_keep_the_library_types_and_values) {
    const char* const texts[] = {
        "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "1.5", "-0.0", "1e5", "1E+5", "1e-5", "2.2250738585072011e-308", "4.9e-324",
        "1e-400", "1.7976931348623157e308", "1e309", "-1e400", "123456789012345678901234567890",
        "0.1000000000000000055511151231257827", "[1,-2,3.0,4e0]",
        // refused
        "01", "-", "1.", ".5", "1e", "1e+", "+1", "0x1", "--1", "1.e5", "-a", "NaN", "Infinity", "1 2",
    };
    for (const char* text : texts) expect_read_as_library(text);
}

TEST(ReadJson, structure_and_blanks_read_as_the_library_reads_them) {
    const char* const texts[] = {
        " \t\r\n{ \"a\" : [ 1 , { } , [ ] , \"x\" ] , \"b\" : null } \n", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF \"x\"",
        "true", "false", "null",
        // refused
        "", " ", "\xEF\xBB{}", "\xEF\xBB\xBF", "{\"a\" 1}", "{\"a\":1,}", "[1,]", "[1 2]", "{,}", "{\"a\"}",
        "{1:2}", "[", "]", "{}}", "[]]", "{} {}", "tru", "nul", "falsey", "[true false]", "\x0C{}", "{}\x0B",
        "/* no */ {}", "{\"a\":1}//", "'a'", "[\"a\"\n,\"b\"", "\"a",
    };
    for (const char* text : texts) expect_read_as_library(text);
}

// Random documents, cut short or with a byte changed now and then: the
// reader agrees with the library on every one.
TEST(ReadJson, agrees_with_the_library_on_random_and_damaged_documents) {
    RandomJson random(20261218);
    std::mt19937 damage(7);
    const std::string bytes = "{}[]\",:\\ 0-.eEu\x01\x80\xC3\xFF" "atfn";
    for (int round = 0; round < 3000; ++round) {
        const Json value = random.value(3);
        std::string text = value.dump(-1, ' ', round % 2 == 0, nlohmann::json::error_handler_t::replace);
        if (round % 3 == 1 && !text.empty()) text[damage() % text.size()] = bytes[damage() % bytes.size()];
        if (round % 3 == 2) text.resize(damage() % (text.size() + 1));
        if (text.find('\0') != std::string::npos) continue;  // the library would stop there
        expect_read_as_library(text);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
