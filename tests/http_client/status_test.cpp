// The texts made from non-2xx answers, and reading their status back.
#include "http_client/http_client.h"

#include "core/text.h"

#include <gtest/gtest.h>

namespace {

// Checks three steps in turning a failed HTTP answer into text: cutting the body to a short
// excerpt, putting it after the status and reason, and getting the status back out of the finished
// text. The check_status test goes both ways, since it hands the error it receives to
// status_of_error and expects the number it started with. Texts are compared exactly, so a change
// of spacing or punctuation fails here.
const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kEAcute = "\xC3\xA9";

std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(StatusText, begins_with_the_status_and_its_reason) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // A body of nothing but blanks folds to nothing, and then the colon goes too. 599 has no
    // reason phrase, so the colon follows the number directly. The stray byte FF becomes the three
    // bytes of U+FFFD.
    const Case cases[] = {
        {404, "no such item", "404 Not Found: no such item"},
        {500, "", "500 Internal Server Error"},
        {503, " \r\n\t ", "503 Service Unavailable"},
        {302, "", "302 Found"},
        {599, "odd", "599: odd"},
        {400, "{\n  \"error\": \"bad\"\n}\n", "400 Bad Request: { \"error\": \"bad\" }"},
        {403, "a\xFF" "b", "403 Forbidden: a\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http_client::status_error_text({.status = c.status, .body = c.body}), c.expected) << c.status;
    }
}

TEST(StatusText, check_status_passes_only_2xx) {
    for (const int status : {200, 201, 204, 299}) {
        auto checked = http_client::check_status({.status = status, .headers = {{"ETag", "v1"}}, .body = "kept"});
        ASSERT_TRUE(checked.ok()) << status;
        EXPECT_EQ(checked->body, "kept");
        // The header was set as ETag and is asked for as etag, so the lookup must ignore case.
        EXPECT_EQ(checked->header("etag"), "v1");
    }
    // 199 and 300 sit on either side of the accepted range. Redirects count as errors too.
    for (const int status : {101, 199, 300, 308, 400, 451, 500, 504}) {
        auto checked = http_client::check_status({.status = status, .body = "why"});
        ASSERT_FALSE(checked.ok()) << status;
        EXPECT_EQ(http_client::status_of_error(checked.error()), status);
    }
}

TEST(StatusText, body_excerpt_cuts_long_bodies_on_a_character_boundary) {
    struct Case {
        std::string body;
        std::size_t max_bytes;
        std::string expected;
    };
    // The limit counts body bytes and leaves out the ellipsis, so 1000 letters give 300 plus 3
    // bytes. In the é row 1 + 2 * 149 is 299, and byte 300 would be half a character. A limit of 0
    // gives no ellipsis either.
    const Case cases[] = {
        {std::string(1000, 'a'), 300, std::string(300, 'a') + kEllipsis},
        {std::string(300, 'a'), 300, std::string(300, 'a')},
        // 1 + 2 * 150 bytes: the 300-byte cut would split the last é.
        {"x" + repeat(kEAcute, 150), 300, "x" + repeat(kEAcute, 149) + kEllipsis},
        {repeat(kEAcute, 150), 300, repeat(kEAcute, 150)},
        // Folding the blanks brings it under the limit: nothing is cut.
        {"a" + std::string(400, ' ') + "b", 300, "a b"},
        {"abcdef", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string excerpt = http_client::body_excerpt(c.body, c.max_bytes);
        EXPECT_EQ(excerpt, c.expected) << c.body.substr(0, 20);
        EXPECT_TRUE(core::is_valid_utf8(excerpt));
    }
    // A large binary body still gives a short, valid text.
    std::string binary(1 << 20, '\0');
    // 131 is odd, so every run of 256 bytes holds each byte value once, including many that are
    // not valid UTF-8.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 256);
    const std::string excerpt = http_client::body_excerpt(binary);
    // The default limit applies here. It must hold after bad bytes have grown into three-byte
    // replacements, not before.
    EXPECT_LE(excerpt.size(), 300 + kEllipsis.size());
    EXPECT_TRUE(excerpt.ends_with(kEllipsis));
    EXPECT_TRUE(core::is_valid_utf8(excerpt));
}

TEST(StatusText, status_of_error_reads_only_a_leading_three_digit_status) {
    struct Case {
        std::string text;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"404 Not Found: x", 404},
        {"500", 500},
        {"599: odd", 599},
        {"100 Continue", 100},
        {"could not reach api.example.com: refused", std::nullopt},
        {"request to 127.0.0.1:8080 timed out after 1 s", std::nullopt},
        {"4040 x", std::nullopt},
        {"40 x", std::nullopt},
        {"600 x", std::nullopt},
        {"099 x", std::nullopt},
        {" 404", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(http_client::status_of_error(c.text), c.status) << c.text;
}

}  // namespace
