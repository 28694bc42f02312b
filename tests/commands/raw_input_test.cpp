// Reading the editors' save from a raw body and its headers.
#include "commands/raw_input.h"

#include <gtest/gtest.h>

namespace {

using commands::percent_decode;
using commands::read_presentation_upload;
using Headers = std::map<std::string, std::string>;

// No body at all is reported first. With a body, the reference is required, and a copy path does
// not make up for it.
TEST(PresentationUpload, needs_bytes_and_the_opened_files_reference) {
    EXPECT_EQ(read_presentation_upload(std::nullopt).error(), "expected the presentation bytes as the request body");
    EXPECT_EQ(read_presentation_upload(platform::RawBody{"PK", {{"x-copy-path", "/tmp/a.pptx"}}}).error(),
              "missing x-preview-ref");
}

TEST(PresentationUpload, a_header_with_bytes_beyond_visible_ascii_or_nothing_after_decoding_is_missing) {
    const std::string deck("PK\x03\x04", 4);
    // A DEL, a letter outside ASCII, a line feed and an empty value: each makes a header count as
    // not sent.
    for (const std::string bad : {"0123\x7f", "caf\xC3\xA9", "01\n23", ""}) {
        EXPECT_EQ(read_presentation_upload(platform::RawBody{deck, {{"x-preview-ref", bad}}}).error(),
                  "missing x-preview-ref")
            << bad;
        // The same bad value in the optional header is no error: the upload is read and the copy
        // path is simply left out.
        auto upload = read_presentation_upload(platform::RawBody{deck, {{"x-preview-ref", "0123\t"}, {"x-copy-path", bad}}});
        ASSERT_TRUE(upload.ok()) << upload.error();
        EXPECT_EQ(upload->preview_id, "0123\t") << "a tab is as good as a visible byte";
        EXPECT_EQ(upload->copy_path, std::nullopt) << bad;
    }
    // Escapes of any byte are fine: only what is sent must be visible.
    auto upload = read_presentation_upload(platform::RawBody{deck, {{"x-preview-ref", "pptx-file:"}, {"x-copy-path", "%C3%A9.pptx"}}});
    ASSERT_TRUE(upload.ok()) << upload.error();
    // The header is not empty when checked for presence; only dropping the prefix empties it. So
    // the upload is accepted with an empty id instead of failing as missing.
    EXPECT_EQ(upload->preview_id, "") << "no entry has an empty id";
    EXPECT_EQ(upload->copy_path, "\xC3\xA9.pptx");
}

TEST(PresentationUpload, decodes_both_headers_and_drops_the_file_prefix_of_the_reference) {
    struct Case {
        Headers headers;
        std::string preview_id;
        std::optional<std::string> copy_path;
    };
    // Header names match in any letter case. Decoding comes before the prefix is dropped:
    // "pptx-file%3A0123456789" first becomes "pptx-file:0123456789" and then "0123456789". Other
    // prefixes, such as "gslides:", stay.
    const std::vector<Case> cases = {
        {{{"x-preview-ref", "0123456789"}}, "0123456789", std::nullopt},
        {{{"X-Preview-Ref", "pptx-file%3A0123456789"}}, "0123456789", std::nullopt},
        {{{"x-preview-ref", "pptx-file:abcdef0123"}, {"x-copy-path", "%2FUsers%2Fme%2FQ3%20deck%20(copy).pptx"}},
         "abcdef0123", "/Users/me/Q3 deck (copy).pptx"},
        // Only a leading prefix goes, and only once.
        {{{"x-preview-ref", "pptx-file:pptx-file:01"}}, "pptx-file:01", std::nullopt},
        {{{"x-preview-ref", "gslides:1AbC"}}, "gslides:1AbC", std::nullopt},
    };
    for (const auto& c : cases) {
        // The explicit length keeps the NUL at the end, so a body cut at its first NUL would show
        // up in the last check.
        auto upload = read_presentation_upload(platform::RawBody{std::string("PK\x03\x04\0", 5), c.headers});
        ASSERT_TRUE(upload.ok()) << upload.error();
        EXPECT_EQ(upload->preview_id, c.preview_id);
        EXPECT_EQ(upload->copy_path, c.copy_path);
        EXPECT_EQ(upload->bytes, std::string("PK\x03\x04\0", 5)) << "the body must arrive byte for byte";
    }
}

TEST(PercentDecode, turns_escapes_into_bytes_and_leaves_broken_ones_as_written) {
    // An escape needs two hex digits, in either case; anything less stays as it is, so "%zz%2"
    // comes back whole. "%FF" does decode, but to a lone byte that is not UTF-8, and comes out as
    // the three bytes of U+FFFD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},
        {"%E2%80%94", "\xE2\x80\x94"},
        {"%e2%80%94", "\xE2\x80\x94"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%2", "%zz%2"},
        {"%FF", "\xEF\xBF\xBD"},  // not UTF-8: replaced
        {"a+b", "a+b"},           // a "+" is a plus here, not a blank
    };
    for (const auto& [encoded, decoded] : cases) EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

}  // namespace
