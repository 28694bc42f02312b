// Chart pictures: references, tag payloads, tags and text edits.
#include "pptx_file/chart_pictures.h"

#include "chart_png/png_builder.h"
#include "crypto/crypto.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using pptx_file::FileChartRef;
using pptx_file::Tag;
using pptx_file::TextEdit;

// ---------------------------------------------------------------- references

TEST(FileChartRef, reads_a_reference_with_or_without_its_prefix) {
    // The prefix is optional and blanks around the whole reference are dropped, so the first three
    // texts give the same ref. A slide id may carry a plus sign, and 4294967295, the largest
    // unsigned 32-bit value, is still read as a shape id.
    const struct {
        const char* text;
        FileChartRef ref;
    } cases[] = {
        {"pptx-file:a1b2c3d4e5/256/4", {"a1b2c3d4e5", 256, 4}},
        {"a1b2c3d4e5/256/4", {"a1b2c3d4e5", 256, 4}},
        {" \tpptx-file:a1b2c3d4e5/256/4\n", {"a1b2c3d4e5", 256, 4}},
        {"pptx-file:f/+1/4294967295", {"f", 1, 4294967295u}},
        {"PPTX-FILE:f/1/2", {"PPTX-FILE:f", 1, 2}},  // the prefix is matched in its own case only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ref = FileChartRef::parse(c.text);
        // A refused text has to end the test here, because the next line dereferences the result.
        ASSERT_TRUE(ref.ok()) << ref.error();
        EXPECT_EQ(*ref, c.ref);
    }
}

TEST(FileChartRef, refuses_what_names_no_chart_picture_with_the_text_as_received) {
    // This message answers a wrong number of pieces: a1/1 has two and a1/1/2/3 has four. With
    // three pieces the message names the piece that is wrong instead.
    const std::string expected_form =
        " is not a presentation chart ref. Expected pptx-file:<file>/<slide id>/<shape id>, as returned by "
        "list_charts with file_path.";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"pptx-file:/256/4", "pptx-file:/256/4: the file id is empty."},
        {"pptx-file:a1/x/4", "pptx-file:a1/x/4: slide id must be a number."},
        {"pptx-file:a1/1/y", "pptx-file:a1/1/y: shape id must be a number."},
        {"pptx-file:a1/1/2/3", "pptx-file:a1/1/2/3" + expected_form},
        {"a1/1", "a1/1" + expected_form},
        {" a1/ 1/2", " a1/ 1/2: slide id must be a number."},  // pieces are not trimmed
        {"a1/4294967296/2", "a1/4294967296/2: slide id must be a number."},
        {"/x/2", "/x/2: slide id must be a number."},  // numbers are checked before the file id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ref = FileChartRef::parse(c.text);
        ASSERT_FALSE(ref.ok());
        // Each message opens with the text as given, so the leading blank of " a1/ 1/2" is still
        // in it, although a valid reference is read without its outer blanks.
        EXPECT_EQ(ref.error(), c.error);
    }
}

TEST(FileChartRef, writes_what_it_reads) {
    const FileChartRef ref{"a1b2", 256, 4};
    EXPECT_EQ(ref.to_ref(), "pptx-file:a1b2/256/4");
    EXPECT_EQ(FileChartRef::parse(ref.to_ref()).value(), ref);
}

// ---------------------------------------------------------------- tag payloads

TEST(DecodeTagPayload, reads_both_codec_forms_around_blanks) {
    const std::string v1 = crypto::base64_encode(hubtest::v1_payload(hubtest::kSampleChart));
    // U+2003 is a blank outside ASCII and takes three bytes in UTF-8. Trimming that knew the ASCII
    // blanks alone would leave it in front, and the base64 reader would then refuse the text.
    for (const std::string& text : {v1, v1 + "\n", "\u2003 " + v1 + "\r\n"}) {
        const auto chart = pptx_file::decode_tag_payload(text);
        ASSERT_TRUE(chart.ok()) << chart.error();
        EXPECT_EQ(*chart, Json::parse(hubtest::kSampleChart));
    }
    // The legacy form is the bare JSON object in base64, with no version byte before it. Comparing
    // text below requires the sample to be compact and to hold its members in the order they are
    // written out.
    const auto legacy = pptx_file::decode_tag_payload(crypto::base64_encode(hubtest::kSampleLegacyObject));
    ASSERT_TRUE(legacy.ok()) << legacy.error();
    EXPECT_EQ(core::to_compact_json(*legacy), hubtest::kSampleLegacyObject);
}

TEST(DecodeTagPayload, passes_on_what_the_base64_and_codec_readers_refuse) {
    // The first decoded byte picks the reader: 0x01 leads to inflating, an opening brace to legacy
    // JSON, and 0x02 to neither. Empty text is valid base64 for no bytes, so it is refused one
    // step later, as an empty payload.
    const struct {
        std::string text;
        const char* error_start;
    } cases[] = {
        {"abc", "payload is not base64: "},
        {"ab c", "payload is not base64: "},  // blanks only count at the ends
        {"", "empty chart data payload"},
        {crypto::base64_encode("\x02{}"), "unknown chart data codec version: 0x02"},
        {crypto::base64_encode("\x01not zlib"), "failed to inflate chart data: "},
        {crypto::base64_encode("{oops"), "failed to parse legacy chart data json: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chart = pptx_file::decode_tag_payload(c.text);
        ASSERT_FALSE(chart.ok());
        EXPECT_TRUE(chart.error().starts_with(c.error_start)) << chart.error();
    }
}

// ---------------------------------------------------------------- tags

TEST(MergeTags, replaces_values_by_name_in_place_and_appends_the_new_ones) {
    // Names match without regard to case. The first match takes the new value but keeps its own
    // spelling and place, a second match stays as it is, and names without a match go to the end
    // in the order given.
    const std::vector<Tag> tags{{"OTHER", "x"}, {"plotwrightpayload", "old"}, {"PLOTWRIGHTPAYLOAD", "second"}};
    const std::vector<Tag> merged = pptx_file::merge_tags(
        tags, {{"PLOTWRIGHT", "1"}, {"PLOTWRIGHTPAYLOAD", "new"}, {"PLOTWRIGHTID", "id-1"}});
    const std::vector<Tag> expected{
        {"OTHER", "x"}, {"plotwrightpayload", "new"}, {"PLOTWRIGHTPAYLOAD", "second"}, {"PLOTWRIGHT", "1"},
        {"PLOTWRIGHTID", "id-1"}};
    EXPECT_EQ(merged, expected);
}

// ---------------------------------------------------------------- text edits

TEST(ApplyEdits, makes_every_edit_against_the_original_offsets) {
    const std::string text = "<a><b/><c/></a>";
    // Offsets are half-open and count in the original text: <b/> is 3 to 7, <c/> is 7 to 11, and
    // </a> starts at 11. The list is out of order on purpose, and edits may touch at 7 and 11.
    // Were the first edit's growth carried into later offsets, the wrong bytes would be replaced.
    const std::vector<TextEdit> edits{
        {3, 7, "<B x=\"1\"/>"},  // replace <b/>
        {11, 11, "<d/>"},        // insert before </a>
        {7, 11, ""},             // remove <c/>
    };
    EXPECT_EQ(pptx_file::apply_edits(text, edits), "<a><B x=\"1\"/><d/></a>");
    EXPECT_EQ(pptx_file::apply_edits(text, {}), text);
}

}  // namespace
