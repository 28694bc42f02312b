// Reading the address of a slide picture: "/<revision>/<index>.png" and the
// width in "w=<pixels>".
#include "slide_render/slide_render.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using slide_render::parse_request;
using slide_render::PictureRequest;

// An empty expected value marks a path that must be refused.
struct PathCase {
    const char* path;
    std::optional<PictureRequest> expected;
};

TEST(PictureRequests, paths_are_read_as_revision_and_slide_index) {
    // No query is passed, so the accepted rows all carry the default width of 960. The limit on
    // the index is its value, not its number of digits: a long run of zeros before the largest
    // 64-bit number still reads, while one more than that number is refused.
    const PathCase cases[] = {
        {"/0123abcd0123abcd/2.png", PictureRequest{"0123abcd0123abcd", 2, 960}},
        {"///0123abcd0123abcd/2.png", PictureRequest{"0123abcd0123abcd", 2, 960}},  // leading slashes
        {"0123abcd0123abcd/2.png", PictureRequest{"0123abcd0123abcd", 2, 960}},
        {"/ABCDEF/0.png", PictureRequest{"ABCDEF", 0, 960}},  // upper case reads; no deck has it
        {"/f/+7.png", PictureRequest{"f", 7, 960}},
        {"/f/007.png", PictureRequest{"f", 7, 960}},
        {"/f/18446744073709551615.png", PictureRequest{"f", 18446744073709551615ull, 960}},
        {"/f/00000000000000000000000000000018446744073709551615.png",
         PictureRequest{"f", 18446744073709551615ull, 960}},
        {"/0123abcd0123abcd/2.png/", std::nullopt},  // trailing slash
        {"/0123abcd0123abcd/2.png/3.png", std::nullopt},  // third segment
        {"/a//2.png", std::nullopt},
        {"/0123abcd/2", std::nullopt},  // no ".png"
        {"/0123abcd/2.PNG", std::nullopt},
        {"/0123abcg/2.png", std::nullopt},  // a letter beyond f
        {"/0123abcd/.png", std::nullopt},   // nothing before ".png"
        {"/0123abcd/+.png", std::nullopt},  // a sign without digits
        {"/0123abcd/++1.png", std::nullopt},
        {"/0123abcd/-1.png", std::nullopt},
        {"/0123abcd/1 .png", std::nullopt},
        {"/0123abcd/0x1.png", std::nullopt},
        {"/f/18446744073709551616.png", std::nullopt},  // one past 64 bits
        {"/f/99999999999999999999.png", std::nullopt},
        {"//2.png", std::nullopt},  // no revision once the slashes are gone
        {"/2.png", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        // Optionals compare equal when both are empty or both hold equal requests, so this one
        // check covers accepted and refused paths alike.
        EXPECT_EQ(parse_request(c.path, std::nullopt), c.expected) << c.path;
    }
}

// An unset query stands for an address without "?", an empty one for an address that ends in "?".
// The string owns the text that the view in the loop points to.
struct WidthCase {
    std::optional<std::string> query;
    std::uint32_t width;
};

TEST(PictureRequests, the_first_width_piece_decides_and_nonsense_is_the_default) {
    // Pieces are parted by "&" and the name must match exactly, so "ww=5" and "W=640" are passed
    // over. In "&&w=12&" the empty pieces are skipped and 12 is read. A width that can't be read
    // falls back to 960 and does not refuse the address, unlike a bad index in the path.
    const WidthCase cases[] = {
        {std::nullopt, 960},
        {"", 960},
        {"w=800", 800},
        {"w=0", 0},  // clamped later, when drawn
        {"w=100000", 100000},
        {"w=+640", 640},
        {"w=4294967295", 4294967295u},
        {"w=4294967296", 960},  // past 32 bits
        {"w=abc", 960},
        {"w=", 960},
        {"w=-5", 960},
        {"w=300&w=500", 300},
        {"w=abc&w=500", 960},  // the first "w=" piece decides, even unreadable
        {"x=1&w=320", 320},
        {"ww=5&w=7", 7},
        {"W=640", 960},
        {"a=1&b=2", 960},
        {"&&w=12&", 12},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> query;
        if (c.query) query = *c.query;
        // The path is a good one in every round, so the outcome depends on the query alone.
        const auto parsed = parse_request("/ab/1.png", query);
        ASSERT_TRUE(parsed) << c.query.value_or("(none)");
        EXPECT_EQ(parsed->width, c.width) << c.query.value_or("(none)");
    }
}

TEST(PictureRequests, an_address_gives_its_path_and_query_whatever_the_host) {
    struct Case {
        const char* url;
        const char* path;
        std::optional<std::string_view> query;
    };
    // The query starts after the first "?", and a later one belongs to it, as in "w=1?x". A host
    // without a slash behind it gives an empty path, which is no error at this stage:
    // parse_request refuses it. Text without a scheme is taken as a path from its first character.
    const Case cases[] = {
        {"pwslide://localhost/0a/2.png?w=640", "/0a/2.png", "w=640"},
        {"pwslide://any.host.at.all/0a/2.png", "/0a/2.png", std::nullopt},
        {"http://pwslide.localhost/0a/2.png?", "/0a/2.png", ""},
        {"pwslide:/0a/2.png?w=1?x", "/0a/2.png", "w=1?x"},
        {"pwslide://localhost", "", std::nullopt},
        {"pwslide://localhost?w=3", "", "w=3"},
        {"/0a/2.png?w=9", "/0a/2.png", "w=9"},
    };
    for (const auto& c : cases) {
        const auto parts = slide_render::split_url(c.url);
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.query, c.query) << c.url;
    }
}

}  // namespace
