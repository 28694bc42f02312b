// The PowerPoint file head's commands, called the way a page calls them.
#include "commands/pptx_file_commands.h"

#include "chart_png/png_builder.h"
#include "crypto/crypto.h"
#include "dispatch_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace commands_test;

// Decoding needs no registered state, so a page is all the set-up there is. decode() returns the
// whole response, leaving each test to look at either the chart or the error.
class SlideChartDecode : public DispatchTest {
protected:
    InvokeResponse decode(std::string payload) { return page->invoke("slide_chart_decode", {{"payload", payload}}); }

    std::shared_ptr<platform::RecordingDriver> page = open("hub");
};

TEST_F(SlideChartDecode, answers_the_chart_that_a_payload_tag_carries) {
    // The line break after the base64 text must not count as part of it.
    const auto v1 = decode(crypto::base64_encode(hubtest::v1_payload(hubtest::kSampleChart)) + "\r\n");
    ASSERT_TRUE(v1.ok()) << *v1.error;
    EXPECT_EQ(v1.json, Json::parse(hubtest::kSampleChart));
    // The older form keeps its array and the order of its members.
    const auto legacy = decode(crypto::base64_encode(hubtest::kSampleLegacyArray));
    ASSERT_TRUE(legacy.ok()) << *legacy.error;
    // Compared as text, so members in another order than the sample's fail the test.
    EXPECT_EQ(core::to_compact_json(*legacy.json), hubtest::kSampleLegacyArray);
}

TEST_F(SlideChartDecode, rejects_a_payload_it_cannot_decode_with_the_decoders_message) {
    // Eleven characters cannot be whole groups of four, so the length is what gets reported. The
    // next payload is sound base64, but its first byte, 0x07, names no known version.
    EXPECT_EQ(decode("not base64!").error, "payload is not base64: invalid base64 length");
    EXPECT_EQ(decode(crypto::base64_encode("\x07zz")).error, "unknown chart data codec version: 0x07");
    EXPECT_EQ(decode("").error, "empty chart data payload");
}

}  // namespace
