// Query building helpers.
#include "http_client/http_client.h"

#include <gtest/gtest.h>

namespace {

// Checks query building from the bottom up: encoding one string, joining encoded pairs, and
// attaching them to a URL. Values that need encoding appear at each level.
TEST(Url, encode_keeps_only_unreserved_characters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes are encoded one at a time with upper-case hex digits, so é gives two groups, and a
    // zero byte inside the string does not end it.
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a+b&c=d/e?f#g%h", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25h"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"name = 'x' and trashed=false", "name%20%3D%20%27x%27%20and%20trashed%3Dfalse"},
    };
    for (const auto& c : cases) EXPECT_EQ(http_client::url_encode(c.in), c.out) << c.in;
}

TEST(Url, query_string_keeps_the_order_of_the_pairs) {
    EXPECT_EQ(http_client::query_string({}), "");
    EXPECT_EQ(http_client::query_string({{"q", "a b"}}), "q=a%20b");
    EXPECT_EQ(http_client::query_string({{"z", "1"}, {"a", ""}, {"fields", "files(id,name)"}, {"z", "2"}}),
              "z=1&a=&fields=files%28id%2Cname%29&z=2");
}

TEST(Url, with_query_appends_to_what_the_url_already_has) {
    struct Case {
        std::string url;
        http_client::QueryPairs pairs;
        std::string expected;
    };
    // A question mark is added only when the URL has none. A URL already ending in ? or & gets no
    // second mark.
    const Case cases[] = {
        {"https://h/p", {{"a", "1"}}, "https://h/p?a=1"},
        {"https://h/p?x=0", {{"a", "1"}, {"b", "2 3"}}, "https://h/p?x=0&a=1&b=2%203"},
        {"https://h/p?", {{"a", "1"}}, "https://h/p?a=1"},
        {"https://h/p?x=0&", {{"a", "1"}}, "https://h/p?x=0&a=1"},
        {"https://h/p?x=0", {}, "https://h/p?x=0"},
    };
    for (const auto& c : cases) EXPECT_EQ(http_client::with_query(c.url, c.pairs), c.expected) << c.url;
}

}  // namespace
