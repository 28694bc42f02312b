#include "gslides/gslides.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kNotADeck =
    "\"{}\" is not a Google Slides presentation: pass its URL (https://docs.google.com/presentation/d/\u2026) or a "
    "gslides: ref.";

std::string not_a_deck(const std::string& text) {
    std::string message = kNotADeck;
    message.replace(message.find("{}"), 2, text);
    return message;
}

TEST(PresentationId, reads_references_addresses_and_bare_ids) {
    const std::pair<std::string, std::string> cases[] = {
        {"  gslides:abc \t", "abc"},
        {"gslides:1AbC-d_e.f:g/slide7/image3", "1AbC-d_e.f:g"},
        {"https://docs.google.com/presentation/d/1AbCdEfGhIjK_lm-no/edit#slide=id.p", "1AbCdEfGhIjK_lm-no"},
        {"https://docs.google.com/presentation/u/0/d/0123456789", "0123456789"},
        {"\u00a0abcdefghij0123456789\u2003", "abcdefghij0123456789"},
        {"abc.def:ghi-jkl_mnopq", "abc.def:ghi-jkl_mnopq"},
    };
    for (const auto& [text, id] : cases) {
        const auto read = gslides::presentation_id(text);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(*read, id) << text;
    }
}

TEST(PresentationId, refuses_what_names_no_deck) {
    const std::pair<std::string, std::string> cases[] = {
        {" gslides: ", "\"gslides:\" names no presentation."},
        {"gslides:/slide/image", "\"gslides:/slide/image\" names no presentation."},
        {"gslides:a b", "\"gslides:a b\" names no presentation."},
        {"gslides:d\u00e9ck", "\"gslides:d\u00e9ck\" names no presentation."},
        // Nine characters after "/d/" is no id, and the address is no bare id.
        {"https://docs.google.com/presentation/d/012345678/edit",
         not_a_deck("https://docs.google.com/presentation/d/012345678/edit")},
        {"https://docs.google.com/d/0123456789abcdef/presentation/", not_a_deck("https://docs.google.com/d/0123456789abcdef/presentation/")},
        {"abcdefghij012345678", not_a_deck("abcdefghij012345678")},
        {"abcdefghij 0123456789", not_a_deck("abcdefghij 0123456789")},
        {"", not_a_deck("")},
    };
    for (const auto& [text, message] : cases) {
        const auto read = gslides::presentation_id(text);
        ASSERT_FALSE(read.ok()) << text << " gave " << *read;
        EXPECT_EQ(read.error(), message);
    }
}

}  // namespace
