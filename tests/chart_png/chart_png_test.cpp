/*
 * Checks how chart data is found in PNG files and decoded, one layer at a time: the chunk walk,
 * the search for the prIv chunk, the payload codec, its limits, and reading from a path. Inputs
 * are committed fixture files or byte strings assembled from the hubtest builders, some damaged on
 * purpose. Results carry two levels: a failed result is an error with a message, while a
 * successful one holding no value means a picture without chart data. A failure in an early layer
 * has to come through the later ones with its message unchanged, so several tests send the same
 * bytes to more than one entry point.
 */
#include "chart_png/chart_png.h"

#include "chart_png/png_builder.h"
#include "core/files.h"
#include "core/json.h"
#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using core::Json;
using hubtest::chart_png;
using hubtest::iend_chunk;
using hubtest::ihdr_chunk;
using hubtest::idat_chunk;
using hubtest::png;
using hubtest::png_chunk;
using hubtest::png_signature;
using hubtest::v1_payload;
using testing::AllOf;
using testing::Eq;
using testing::Matcher;
using testing::SizeIs;
using testing::StartsWith;
using namespace std::string_view_literals;

const fs::path kPngFixtures = HUB_CHART_PNG_FIXTURES;
const fs::path kCorpus = HUB_CORPUS_DIR;

// Taken from the codec, so the inputs of the limit tests follow a changed limit. The expected
// message further down spells out 64 MiB and would have to be edited by hand.
constexpr std::size_t kInflateCap = chart_png::ChartDataCodec::max_inflated_bytes;

// An error that begins with the given text and goes on with the failing
// facility's own description.
Matcher<const std::string&> failure_starting(const std::string& prefix) {
    // The size condition rejects a message that stops at the prefix. "failed to inflate chart
    // data: " has 30 characters, so at least 31 are required, without pinning the wording of the
    // library behind it.
    return AllOf(StartsWith(prefix), SizeIs(testing::Gt(prefix.size())));
}

// PNG stores its integers with the most significant byte first: 100 becomes the bytes 00 00 00 64.
std::string be32(std::uint32_t value) {
    // The braces build the string from a list of four characters, so zero bytes are kept; going
    // through a C string would cut the value at the first of them.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A chunk header that declares `length` data bytes, with nothing behind it.
std::string chunk_header(std::uint32_t length, std::string_view type) { return be32(length) + std::string(type); }

// ASSERT macros need a function returning void, so a read failure is recorded with EXPECT and an
// empty string goes back to the caller, whose own checks then fail as well.
std::string fixture(const std::string& name) {
    auto bytes = core::read_file(kPngFixtures / name);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.value_or(std::string{});
}

}  // namespace

namespace chart_png {
// Readable failure output: the type and the data as printable text.
void PrintTo(const PngChunk& chunk, std::ostream* out) {
    *out << testing::PrintToString(chunk.type) << ": " << testing::PrintToString(chunk.data);
}
}  // namespace chart_png

namespace {

// Reduces chunks to their types, for tests that care about number and order but not about content.
std::vector<std::string> chunk_types(const std::vector<chart_png::PngChunk>& chunks) {
    std::vector<std::string> types;
    for (const auto& chunk : chunks) types.push_back(chunk.type);
    return types;
}

// ---- the committed fixtures -------------------------------------------------

TEST(ChartPngFixtures, each_fixture_gives_its_chart_data_nothing_or_its_error) {
    struct Case {
        const char* file;
        std::optional<std::string_view> chart;  // the JSON text it must decode to
        // Success is expressed as Eq(""): the loop passes an empty string to the matcher when
        // there is no error, so one check covers both outcomes.
        Matcher<const std::string&> error;
    };
    const Case cases[] = {
        {"chart-v1.png", hubtest::kSampleChart, Eq("")},
        {"chart-legacy-object.png", hubtest::kSampleLegacyObject, Eq("")},
        {"chart-legacy-array.png", hubtest::kSampleLegacyArray, Eq("")},
        {"plain.png", std::nullopt, Eq("")},
        {"bad-zlib.png", std::nullopt, failure_starting("failed to inflate chart data: ")},
        {"truncated.png", std::nullopt, Eq("png chunk length exceeds file size")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto got = chart_png::extract_chart_data_from_png_path(kPngFixtures / c.file);
        EXPECT_THAT(got.ok() ? std::string() : got.error(), c.error);
        // An expected error ends the case here, as there is no value to look into.
        if (!got.ok()) continue;
        ASSERT_EQ(got->has_value(), c.chart.has_value());
        if (c.chart) {
            // The first star unwraps the result, the second the optional inside it.
            EXPECT_EQ(**got, Json::parse(*c.chart));
        }
    }
}

TEST(ChartPngFixtures, chart_data_keeps_member_order_and_text_beyond_ascii) {
    const auto got = chart_png::extract_chart_data_from_png_path(kPngFixtures / "chart-v1.png");
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_TRUE(got->has_value());
    const Json& chart = **got;
    std::vector<std::string> keys;
    for (const auto& [key, value] : chart.items()) keys.push_back(key);
    // Written in the order of the chart's own text, which is not alphabetical; a container that
    // sorted its keys would fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "title", "data", "style"}));
    EXPECT_EQ(chart["title"], "Umsätze je Quartal – 2025");
    // Comparing serialized text is stricter than comparing values: member order, number spelling
    // and the non-ASCII characters of the title must all come back byte for byte.
    EXPECT_EQ(core::to_compact_json(chart), hubtest::kSampleChart);
}

TEST(ChartPngFixtures, chunk_list_and_raw_payload_of_a_chart_picture) {
    const std::string bytes = fixture("chart-v1.png");
    const auto chunks = chart_png::parse_png_chunks(bytes);
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    EXPECT_EQ(chunk_types(*chunks), (std::vector<std::string>{"IHDR", "prIv", "IDAT", "IEND"}));
    // An IHDR chunk has 13 data bytes: four each for width and height, then five single-byte
    // fields.
    EXPECT_EQ(chunks->at(0).data.size(), 13u);
    EXPECT_EQ(chunks->at(3).data, "");

    const auto payload = chart_png::extract_chart_payload_bytes(bytes);
    ASSERT_TRUE(payload.ok()) << payload.error();
    ASSERT_TRUE(payload->has_value());
    EXPECT_EQ(**payload, chunks->at(1).data);
    // Handed out still encoded: the version byte, then a zlib header.
    EXPECT_EQ(**payload, v1_payload(hubtest::kSampleChart));
}

// pngcheck is an independent reader: it proves the fixtures (and so the
// builder's chunk framing and CRCs) are real PNG files, and its refusal of the
// truncated one proves the check can fail.
std::optional<fs::path> find_on_path(const char* program) {
    // getenv returns null when the variable is unset. The empty string used instead makes the loop
    // end at once with nothing found.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH traditionally means the current directory.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::pair<int, std::string> run_pngcheck(const fs::path& pngcheck, const fs::path& file) {
    std::string quoted = "'";
    // Within single quotes the shell treats everything but the quote itself literally. Each quote
    // closes the string, adds an escaped quote and opens the string again, so a'b becomes
    // 'a'\''b'.
    for (const char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // Error output is merged into standard output because popen captures only the latter, and the
    // tests print it when a check fails.
    const std::string command = "'" + pngcheck.string() + "' -q " + quoted + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
    // pclose waits for it. A child ended by a signal has no exit code and is reported as -1.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ChartPngFixtures, pngcheck_accepts_the_well_formed_pictures_and_refuses_the_truncated_one) {
    const auto pngcheck = find_on_path("pngcheck");
    // A missing tool fails the test instead of skipping it, so the independent check cannot drop
    // out unnoticed.
    if (!pngcheck) FAIL() << "pngcheck is missing: run scripts/install-deps.sh";
    // bad-zlib.png belongs with the accepted files: its chunk framing is whole, and only the chart
    // data inside it fails to inflate.
    for (const char* file : {"chart-v1.png", "chart-legacy-object.png", "chart-legacy-array.png", "plain.png",
                             "bad-zlib.png"}) {
        const auto [status, output] = run_pngcheck(*pngcheck, kPngFixtures / file);
        EXPECT_EQ(status, 0) << file << ": " << output;
    }
    const auto [status, output] = run_pngcheck(*pngcheck, kPngFixtures / "truncated.png");
    EXPECT_NE(status, 0) << output;
}

// ---- the chunk walk ---------------------------------------------------------

TEST(PngChunks, a_short_or_foreign_signature_is_refused) {
    const std::string signature = png_signature();
    // The cases are no bytes, one byte too few, another format's signature, a wrong last byte, and
    // lower-case letters. Explicit lengths of 8 are needed where a literal contains zero bytes.
    // The last two carry a valid chunk behind the signature, so the signature alone is at fault.
    for (const std::string& bytes : {std::string(), signature.substr(0, 7), std::string("GIF89a\0\0", 8),
                                     std::string("\x89PNG\r\n\x1a\x0b", 8) + iend_chunk(),
                                     std::string("\x89png\r\n\x1a\n", 8) + iend_chunk()}) {
        const auto got = chart_png::parse_png_chunks(bytes);
        ASSERT_FALSE(got.ok()) << testing::PrintToString(bytes);
        EXPECT_EQ(got.error(), "invalid png signature");
        EXPECT_EQ(chart_png::extract_chart_data_from_png_bytes(bytes).error(), "invalid png signature");
    }
}

TEST(PngChunks, signature_with_less_than_one_chunk_behind_it_holds_no_chunks) {
    // Up to 11 bytes cannot frame a chunk; even a header that declares a
    // large length is never read.
    const std::string tail = chunk_header(0xFFFFFFFF, "prIv") + "abc";
    // A chunk needs at least 12 bytes: four of length, four of type, no data and four of CRC. From
    // 8 extra bytes on, the header is complete and declares 0xFFFFFFFF, and the outcome must still
    // be an empty list and not a length error.
    for (std::size_t extra = 0; extra <= 11; ++extra) {
        const std::string bytes = png_signature() + tail.substr(0, extra);
        const auto chunks = chart_png::parse_png_chunks(bytes);
        ASSERT_TRUE(chunks.ok()) << extra << ": " << chunks.error();
        EXPECT_TRUE(chunks->empty()) << extra;
        const auto chart = chart_png::extract_chart_data_from_png_bytes(bytes);
        ASSERT_TRUE(chart.ok()) << chart.error();
        EXPECT_FALSE(chart->has_value());
    }
}

TEST(PngChunks, every_chunk_in_file_order_with_crcs_order_and_end_chunk_ignored) {
    std::string bad_crc = png_chunk("tEXt", "Comment\0hi"sv);
    // Inverting all bits of the last CRC byte guarantees a wrong checksum whatever the right one
    // is.
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 0xff);
    const std::string bytes =
        png({png_chunk("zzZz", "first"), iend_chunk(), bad_crc, png_chunk("IHDR", "x"), png_chunk("\0\xff\n "sv, "")});
    const auto chunks = chart_png::parse_png_chunks(bytes);
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    // The expected list is simply the input order, with IEND second and IHDR fourth. Nothing is
    // dropped, moved or treated as the end, and a type may be any four bytes, not just letters.
    const std::vector<chart_png::PngChunk> expected = {
        {"zzZz", "first"}, {"IEND", ""}, {"tEXt", std::string("Comment\0hi", 10)}, {"IHDR", "x"},
        {std::string("\0\xff\n ", 4), ""},
    };
    EXPECT_EQ(*chunks, expected);
}

TEST(PngChunks, a_short_tail_is_ignored_and_a_twelve_byte_tail_is_one_more_chunk) {
    const std::string picture = hubtest::plain_png();
    // Lengths 1 to 11 stay below the 12-byte minimum. If the filler were read as a header, it
    // would declare 0xEEEEEEEE bytes and turn the success expected here into a length error.
    for (std::size_t tail = 1; tail <= 11; ++tail) {
        const auto chunks = chart_png::parse_png_chunks(picture + std::string(tail, '\xee'));
        ASSERT_TRUE(chunks.ok()) << tail << ": " << chunks.error();
        EXPECT_EQ(chunk_types(*chunks), (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << tail;
    }
    // Twelve zero bytes frame an empty chunk whose type is four zero bytes.
    const auto chunks = chart_png::parse_png_chunks(picture + std::string(12, '\0'));
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    ASSERT_EQ(chunks->size(), 4u);
    EXPECT_EQ(chunks->back(), (chart_png::PngChunk{std::string(4, '\0'), ""}));
}

TEST(PngChunks, a_declared_length_past_the_end_refuses_the_whole_picture) {
    // The intact chart chunk at the front would decode by itself, which lets the loop show that a
    // later framing error takes precedence over it.
    const std::string start = png_signature() + ihdr_chunk() + png_chunk("prIv", "{}");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The IDAT chunk with four data bytes is 16 long, and the first case keeps 15. In the wrapping
    // case 0xFFFFFFF4 + 12 is exactly 2^32, so a 32-bit sum gives 0 and would appear to fit. The
    // last case has 12 bytes, enough to be looked at as a chunk, but one data byte makes it need
    // 13.
    const Case cases[] = {
        {"one byte short", start + png_chunk("IDAT", "abcd").substr(0, 4 + 4 + 4 + 3)},
        {"crc missing", start + chunk_header(4, "IDAT") + "abcd"},
        {"data missing", start + chunk_header(100, "IDAT") + std::string(4, 'x')},
        {"largest length", start + chunk_header(0xFFFFFFFF, "IDAT") + std::string(20, 'x')},
        {"length with the sign bit", start + chunk_header(0x80000000, "IDAT") + std::string(20, 'x')},
        {"length that wraps a 32-bit sum", start + chunk_header(0xFFFFFFF4, "IDAT") + std::string(8, 'x')},
        {"first chunk", png_signature() + chunk_header(1, "prIv") + "{" + std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chunks = chart_png::parse_png_chunks(c.bytes);
        ASSERT_FALSE(chunks.ok()) << testing::PrintToString(*chunks);
        EXPECT_EQ(chunks.error(), "png chunk length exceeds file size");
        // Chart data in an earlier, complete chunk does not save the picture.
        EXPECT_EQ(chart_png::extract_chart_payload_bytes(c.bytes).error(), "png chunk length exceeds file size");
        EXPECT_EQ(chart_png::extract_chart_data_from_png_bytes(c.bytes).error(), "png chunk length exceeds file size");
    }
}

TEST(PngChunks, a_file_of_empty_chunks_is_walked_to_its_end) {
    std::string bytes = png_signature();
    // Each chunk is 12 bytes with a length of zero. A walk that advanced by the data length alone
    // would never move on; here it has to cover 120000 bytes before it reaches the chart chunk.
    for (int i = 0; i < 10000; ++i) bytes += chunk_header(0, "aaAa") + std::string(4, '\0');
    bytes += png_chunk("prIv", "[10000]");
    const auto chunks = chart_png::parse_png_chunks(bytes);
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    // The 10000 empty chunks and the chart chunk behind them.
    EXPECT_EQ(chunks->size(), 10001u);
    const auto chart = chart_png::extract_chart_data_from_png_bytes(bytes);
    ASSERT_TRUE(chart.ok()) << chart.error();
    EXPECT_EQ(chart->value(), Json::parse("[10000]"));
}

// ---- finding the chart chunk ------------------------------------------------

TEST(ChartPayload, only_a_chunk_typed_exactly_prIv_is_chart_data) {
    // Four of the names differ from prIv only in letter case, and the last has a lower-case L in
    // place of the capital I. Each carries "{}", which would decode if the chunk were taken for
    // chart data.
    for (const char* type : {"priv", "PRIV", "prIV", "PrIv", "prlv"}) {
        const std::string bytes = png({ihdr_chunk(), png_chunk(type, "{}"), idat_chunk(), iend_chunk()});
        const auto payload = chart_png::extract_chart_payload_bytes(bytes);
        ASSERT_TRUE(payload.ok()) << payload.error();
        // No chart chunk is a normal outcome: the call succeeds and the optional inside is empty.
        EXPECT_FALSE(payload->has_value()) << type;
        const auto chart = chart_png::extract_chart_data_from_png_bytes(bytes);
        ASSERT_TRUE(chart.ok()) << chart.error();
        EXPECT_FALSE(chart->has_value()) << type;
    }
}

TEST(ChartPayload, a_chart_chunk_after_the_end_chunk_is_found) {
    // The chart chunk comes behind IEND, so a search that stopped at the end marker would report a
    // picture without data.
    const std::string bytes = png({ihdr_chunk(), idat_chunk(), iend_chunk(), png_chunk("prIv", v1_payload("{\"a\":1}"))});
    const auto chart = chart_png::extract_chart_data_from_png_bytes(bytes);
    ASSERT_TRUE(chart.ok()) << chart.error();
    EXPECT_EQ(chart->value(), Json::parse("{\"a\":1}"));
}

TEST(ChartPayload, the_first_chart_chunk_decides_even_when_it_is_damaged) {
    // This second chunk decodes to n = 2. Seeing n = 1 in the first half, and an error in the
    // second, shows that it is consulted in neither.
    const std::string sound = png_chunk("prIv", v1_payload("{\"n\":2}"));
    const std::string bytes_sound_first =
        png({ihdr_chunk(), png_chunk("prIv", "{\"n\":1}"), sound, idat_chunk(), iend_chunk()});
    EXPECT_EQ(chart_png::extract_chart_data_from_png_bytes(bytes_sound_first)->value(), Json::parse("{\"n\":1}"));

    const std::string bytes_damaged_first =
        png({ihdr_chunk(), png_chunk("prIv", "\x01garbage"), sound, idat_chunk(), iend_chunk()});
    const auto chart = chart_png::extract_chart_data_from_png_bytes(bytes_damaged_first);
    ASSERT_FALSE(chart.ok());
    EXPECT_THAT(chart.error(), failure_starting("failed to inflate chart data: "));
    // Extraction hands out the bytes without decoding them, so the damage that fails the decoder
    // does not show at this level.
    EXPECT_EQ(chart_png::extract_chart_payload_bytes(bytes_damaged_first)->value(), "\x01garbage");
}

TEST(ChartPayload, an_empty_chart_chunk_is_found_and_fails_to_decode) {
    const std::string bytes = png({ihdr_chunk(), png_chunk("prIv", ""), idat_chunk(), iend_chunk()});
    const auto payload = chart_png::extract_chart_payload_bytes(bytes);
    ASSERT_TRUE(payload.ok()) << payload.error();
    // An empty chunk is present and must be told apart from an absent one: the optional holds an
    // empty string, and the error comes only with decoding.
    ASSERT_TRUE(payload->has_value());
    EXPECT_EQ(**payload, "");
    EXPECT_EQ(chart_png::extract_chart_data_from_png_bytes(bytes).error(), "empty chart data payload");
}

// ---- the codec ---------------------------------------------------------------

TEST(ChartDataCodec, decodes_each_form_or_names_its_failure) {
    const std::string stream = hubtest::zlib_compress("{\"a\":[1,2]}");
    struct Case {
        const char* what;
        std::string payload;
        const char* json;  // expected value, or null when an error is expected
        Matcher<const std::string&> error;
    };
    // The first byte selects the form: 0x01 announces a zlib stream, '{' or '[' is legacy JSON
    // text, and anything else is reported as an unknown version in two lower-case hex digits. A
    // leading blank is therefore version 0x20 and not skipped, though blanks inside a version 1
    // text are allowed. Cutting 5 bytes removes the four-byte zlib checksum and one byte of
    // compressed data; dropping the first 2 removes the zlib header.
    const Case cases[] = {
        {"version 1", '\x01' + stream, R"({"a":[1,2]})", Eq("")},
        {"version 1 with blanks around the text", v1_payload(" \n{\"a\":1}\t "), R"({"a":1})", Eq("")},
        {"version 1, bytes after the stream's end", '\x01' + stream + "junk", R"({"a":[1,2]})", Eq("")},
        {"legacy empty object", "{}", "{}", Eq("")},
        {"legacy array", "[1,\"two\",null]", R"([1,"two",null])", Eq("")},
        {"legacy with trailing blanks", "{\"a\":true}\r\n ", R"({"a":true})", Eq("")},
        {"empty", "", nullptr, Eq("empty chart data payload")},
        {"blank before the brace", " {}", nullptr, Eq("unknown chart data codec version: 0x20")},
        {"version 2", "\x02" + stream, nullptr, Eq("unknown chart data codec version: 0x02")},
        {"version 0", std::string(1, '\0') + "{}", nullptr, Eq("unknown chart data codec version: 0x00")},
        {"high byte in lower case", "\xAB{}", nullptr, Eq("unknown chart data codec version: 0xab")},
        {"a bare zlib stream", stream, nullptr, Eq("unknown chart data codec version: 0x78")},
        {"version byte alone", "\x01", nullptr, failure_starting("failed to inflate chart data: ")},
        {"not zlib", "\x01{\"a\":1}", nullptr, failure_starting("failed to inflate chart data: ")},
        {"stream cut short", '\x01' + stream.substr(0, stream.size() - 5), nullptr,
         failure_starting("failed to inflate chart data: ")},
        {"raw deflate without the zlib header", '\x01' + stream.substr(2), nullptr,
         failure_starting("failed to inflate chart data: ")},
        {"version 1, text after the value", v1_payload("{} {}"), nullptr,
         failure_starting("failed to parse chart data json: ")},
        {"version 1, empty text", v1_payload(""), nullptr, failure_starting("failed to parse chart data json: ")},
        {"version 1, broken UTF-8 in a string", v1_payload("{\"a\":\"\xff\"}"), nullptr,
         failure_starting("failed to parse chart data json: ")},
        {"legacy, text after the value", "{}x", nullptr, failure_starting("failed to parse legacy chart data json: ")},
        {"legacy, unclosed", "[1,", nullptr, failure_starting("failed to parse legacy chart data json: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = chart_png::decode_chart_data_codec_bytes(c.payload);
        EXPECT_THAT(got.ok() ? std::string() : got.error(), c.error);
        // Ties the outcome to the table: a null json expects failure, anything else success.
        // Without it, a result of the wrong kind could slip past the value comparison, which runs
        // only when both are present.
        EXPECT_EQ(got.ok(), c.json != nullptr);
        if (got.ok() && c.json) {
            EXPECT_EQ(*got, Json::parse(c.json));
        }
    }
}

TEST(ChartDataCodec, builds_the_same_value_as_the_library_parser_member_order_included) {
    // The texts cover the spots where a hand-built value could part from the library's: the
    // largest unsigned 64-bit number, negative zero, an empty key, empty containers at several
    // depths, and repeated keys at the top level and nested.
    const char* texts[] = {
        R"({"z":1,"a":-2,"m":18446744073709551615,"f":1.5e300,"n":null,"t":true,"s":"\u00e9\n"})",
        R"({"a":1,"b":{"x":[]},"a":{"again":[1,{"deep":[[{}]]}]}})",  // a duplicate keeps its place, takes the last value
        R"([[],{},[{"k":"v"},[0.25,-0,"x"]],{"":{"":""}}])",
        R"({"outer":{"b":1,"a":2,"b":3},"list":[{"q":1,"q":2}]})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Json expected = Json::parse(text);
        // The plain text is itself a legacy payload, which works because each text opens with '{'
        // or '['. Both forms must lead to the same value.
        for (const std::string& payload : {std::string(text), v1_payload(text)}) {
            const auto got = chart_png::decode_chart_data_codec_bytes(payload);
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(*got, expected);
            // Equal serialized text also pins down the member order, and with it the place a
            // repeated key keeps.
            EXPECT_EQ(got->dump(), expected.dump());
        }
    }
    // A version-1 text may hold a single scalar.
    EXPECT_EQ(chart_png::decode_chart_data_codec_bytes(v1_payload("\"just text\""))->get<std::string>(), "just text");
}

// ---- limits on hostile payloads ---------------------------------------------

TEST(ChartDataLimits, a_stream_that_inflates_past_64_MiB_is_refused) {
    // About 65 KB of payload in the picture, 64 MiB and one byte once inflated.
    const std::string bomb = hubtest::v1_payload_of_repeated(' ', kInflateCap + 1);
    // Confirms that the input really is small, so that the refusal comes from the inflated size
    // and not from the size of the picture.
    ASSERT_LT(bomb.size(), 200'000u);
    const auto chart = chart_png::extract_chart_data_from_png_bytes(chart_png(bomb));
    ASSERT_FALSE(chart.ok());
    // The filler is blanks, so if the limit let them through, the JSON parser would fail with its
    // own prefix. The exact message shows that inflation was stopped.
    EXPECT_EQ(chart.error(), "failed to inflate chart data: inflated size exceeds the 64 MiB limit");
}

TEST(ChartDataLimits, exactly_64_MiB_is_inflated_and_handed_to_the_parser) {
    // Not JSON, so the parser stops at once: the failure must be the
    // parser's, which shows the limit itself let the text through.
    const auto chart = chart_png::decode_chart_data_codec_bytes(hubtest::v1_payload_of_repeated('x', kInflateCap));
    ASSERT_FALSE(chart.ok());
    // With the test above this fixes the boundary: the limit itself is allowed and one byte more
    // is not.
    EXPECT_THAT(chart.error(), failure_starting("failed to parse chart data json: "));
}

// A depth of 3 gives "[[[]]]". The innermost array is empty and counts as a level.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ChartDataLimits, nesting_is_refused_beyond_512_levels_in_either_form) {
    const std::size_t limit = chart_png::ChartDataCodec::max_json_depth;
    // The number is fixed here because the messages below contain 512 and the object case counts
    // to 513; a changed limit should fail at this line first.
    ASSERT_EQ(limit, 512u);
    struct Case {
        const char* what;
        std::string payload;
        const char* error;  // null when the value must decode
    };
    // One object more than the limit, built by a lambda called on the spot so the string can stay
    // const. The innermost value is the number 1, which adds no level.
    const std::string deep_object = [] {
        std::string text;
        for (int i = 0; i < 513; ++i) text += "{\"k\":";
        return text + "1" + std::string(513, '}');
    }();
    // The million brackets are also unclosed, so the depth error has to be raised before the
    // missing ends are noticed. In the last case only one array is real: the 10000 brackets are
    // characters of a string, and the escaped quote in the middle must not end it, or the 5000
    // braces behind it would count as levels.
    const Case cases[] = {
        {"legacy at the limit", nested_arrays(limit), nullptr},
        {"version 1 at the limit", v1_payload(nested_arrays(limit)), nullptr},
        {"legacy one past", nested_arrays(limit + 1),
         "failed to parse legacy chart data json: nesting deeper than 512 levels"},
        {"version 1 one past", v1_payload(nested_arrays(limit + 1)),
         "failed to parse chart data json: nesting deeper than 512 levels"},
        {"objects one past", deep_object, "failed to parse legacy chart data json: nesting deeper than 512 levels"},
        // Far beyond any stack: opened and never closed.
        {"a million opening brackets", v1_payload(std::string(1'000'000, '[')),
         "failed to parse chart data json: nesting deeper than 512 levels"},
        // Brackets inside strings, escaped quotes included, are text.
        {"brackets in strings", "[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = chart_png::decode_chart_data_codec_bytes(c.payload);
        if (c.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), c.error);
        } else {
            EXPECT_TRUE(got.ok()) << got.error();
        }
    }
}

// ---- reading files ---------------------------------------------------------

TEST(ChartPngFiles, an_unreadable_path_gives_the_operating_systems_message) {
    hubtest::TempDir dir;
    EXPECT_EQ(chart_png::extract_chart_data_from_png_path(dir / "missing.png").error(),
              "failed to read png file: No such file or directory");
    // Only plain files are read: a folder, device or FIFO is refused unopened.
    EXPECT_EQ(chart_png::extract_chart_data_from_png_path(dir.path()).error(), "failed to read png file: not a regular file");
    // A relative name is refused for being relative, whatever the working directory contains, so
    // the message differs from that of a missing file.
    EXPECT_EQ(chart_png::extract_chart_data_from_png_path("chart.png").error(),
              "failed to read png file: the path is not absolute");
}

TEST(ChartPngFiles, an_empty_file_is_not_a_png) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "empty.png", "");
    // Reading zero bytes succeeds, so the refusal comes from the signature check and lacks the
    // "failed to read png file" prefix.
    EXPECT_EQ(chart_png::extract_chart_data_from_png_path(dir / "empty.png").error(), "invalid png signature");
}

// ---- a picture made by another program ---------------------------------------

// The member's bytes from a zip archive, for members stored without
// compression, which is how the deck below keeps its pictures.
std::string stored_zip_member(const std::string& zip, const std::string& name) {
    // Zip numbers have the low byte first: 34 12 reads as 0x1234. The casts to unsigned char keep
    // bytes from 0x80 up from being sign-extended, and at() throws on an offset outside the
    // archive instead of reading past it.
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip.at(at)) |
                                        static_cast<unsigned char>(zip.at(at + 1)) << 8);
    };
    // Two 16-bit halves, low one first, computed in size_t so that the shift by 16 has room.
    const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    // The end-of-central-directory record is at the back of the archive, so the search starts
    // there. An archive without one yields an empty string.
    const std::size_t end_record = zip.rfind(std::string("PK\x05\x06", 4));
    if (end_record == std::string::npos) return {};
    // Offset 16 of the end record gives the start of the central directory, and offset 10 the
    // number of its entries.
    std::size_t at = le32(end_record + 16);
    for (std::size_t entry = 0, entries = le16(end_record + 10); entry < entries; ++entry) {
        const std::size_t name_size = le16(at + 28);
        // The whole name must match, and method 0 means stored. A compressed member of that name
        // is passed over, because its bytes would not be the picture.
        if (zip.compare(at + 46, name_size, name) == 0 && le16(at + 10) == 0) {
            const std::size_t local = le32(at + 42);
            // The local header has 30 fixed bytes, then a name and an extra field. Their lengths
            // are read from the local header itself, since its extra field may differ from the one
            // in the central directory.
            const std::size_t data = local + 30 + le16(local + 26) + le16(local + 28);
            // The size comes from the central directory because a local header may leave it at
            // zero. For a stored member the compressed size is the real one.
            return zip.substr(data, le32(at + 20));
        }
        // An entry is 46 fixed bytes followed by name, extra field and comment; leaving out any of
        // the three would put the next read in the middle of an entry.
        at += 46 + name_size + le16(at + 30) + le16(at + 32);
    }
    return {};
}

TEST(ChartPngCorpus, an_ordinary_picture_from_a_real_deck_has_no_chart_data) {
    const fs::path deck = kCorpus / "pptx" / "poi-bug65673.pptx";
    HUB_NEED("corpus/pptx");
    const auto zip = core::read_file(deck);
    ASSERT_TRUE(zip.ok()) << zip.error();
    const std::string picture = stored_zip_member(*zip, "ppt/media/image1.png");
    // Guards the checks below: an empty string from the helper would otherwise surface as a
    // misleading signature error.
    ASSERT_EQ(picture.size(), 975u) << "ppt/media/image1.png not found stored in " << deck;

    const auto chunks = chart_png::parse_png_chunks(picture);
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    // The smallest usable picture has IHDR, IDAT and IEND. Further chunks are allowed, so only the
    // count's lower bound and the two ends are checked.
    ASSERT_GE(chunks->size(), 3u);
    EXPECT_EQ(chunks->front().type, "IHDR");
    EXPECT_EQ(chunks->back().type, "IEND");

    const auto chart = chart_png::extract_chart_data_from_png_bytes(picture);
    ASSERT_TRUE(chart.ok()) << chart.error();
    EXPECT_FALSE(chart->has_value());
}

}  // namespace
