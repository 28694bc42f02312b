/*
 * Checks how text that names a deck, or a picture inside one, is read into ids, and how other text
 * is refused. Tables of inputs run through gslides::presentation_id, which needs a deck id alone,
 * and gslides::GSlidesRef::parse, which needs deck, slide and image ids together. Refusals are
 * compared as whole strings, built from two templates whose "{}" gives way to the refused text. A
 * change of wording in the parsers therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "gslides/gslides.h"

namespace {

constexpr const char* kNotADeck =
    "\"{}\" is not a Google Slides presentation: pass its URL (https://docs.google.com/presentation/d/\u2026) or a "
    "gslides: ref.";

// The template must hold "{}": without it find gives npos and replace throws std::out_of_range.
// Only that one marker is replaced, so braces inside the quoted text stay as they are.
std::string not_a_deck(const std::string& text) {
    std::string message = kNotADeck;
    message.replace(message.find("{}"), 2, text);
    return message;
}

// Whitespace around the text is dropped, Unicode spaces included, and in a gslides: ref everything
// from the first "/" on is ignored. The bare id of 20 characters passes here, while its
// 19-character form is refused in the next test; after "/d/" ten characters are enough.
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

// Two messages are in play: text with the gslides: prefix "names no presentation", all other text,
// the empty one included, "is not a Google Slides presentation". The first quotes the text
// trimmed, so " gslides: " comes back as "gslides:".
TEST(PresentationId, refuses_what_names_no_deck) {
    const std::pair<std::string, std::string> cases[] = {
        {" gslides: ", "\"gslides:\" names no presentation."},
        {"gslides:/slide/image", "\"gslides:/slide/image\" names no presentation."},
        {"gslides:a b", "\"gslides:a b\" names no presentation."},
        {"gslides:d\u00e9ck", "\"gslides:d\u00e9ck\" names no presentation."},
        // Ids also name cache folders: "." and ".." would climb out of them.
        {"gslides:.", "\"gslides:.\" names no presentation."},
        {" gslides:../slide/image", "\"gslides:../slide/image\" names no presentation."},
        {"..", not_a_deck("..")},
        // Nine characters after "/d/" is no id, and the address is no bare id.
        {"https://docs.google.com/presentation/d/012345678/edit",
         not_a_deck("https://docs.google.com/presentation/d/012345678/edit")},
        {"https://docs.google.com/d/0123456789abcdef/presentation/",
         not_a_deck("https://docs.google.com/d/0123456789abcdef/presentation/")},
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

constexpr const char* kNotAChartRef =
    "\"{}\" is not a Google Slides chart ref: expected gslides:<presentation id>/<slide id>/<image id>, as "
    "list_charts returns.";

// The prefix is optional on the way in, but to_ref writes it each time, so the three spellings end
// in one canonical ref.
TEST(GSlidesRefParse, reads_the_three_ids_with_or_without_the_prefix) {
    const gslides::GSlidesRef expected{"1AbC-d_e.f:g", "p.slide_2", "g-img:3"};
    for (const std::string text : {"gslides:1AbC-d_e.f:g/p.slide_2/g-img:3", "1AbC-d_e.f:g/p.slide_2/g-img:3",
                                   " \u3000gslides:1AbC-d_e.f:g/p.slide_2/g-img:3\n"}) {
        const auto ref = gslides::GSlidesRef::parse(text);
        ASSERT_TRUE(ref.ok()) << text << ": " << ref.error();
        EXPECT_EQ(*ref, expected) << text;
        EXPECT_EQ(ref->to_ref(), "gslides:1AbC-d_e.f:g/p.slide_2/g-img:3");
    }
}

// Unlike presentation_id, the message here keeps the surrounding spaces: " deck/slide " is quoted
// with both of them.
TEST(GSlidesRefParse, refuses_anything_but_three_id_pieces_quoting_the_text_as_given) {
    const std::string cases[] = {
        " deck/slide ",        // two pieces
        "deck/slide/image/",   // a trailing "/" makes a fourth, empty piece
        "deck/slide/image/x",  // four pieces
        "deck//image",         // empty middle piece
        "gslides:",            // nothing after the prefix
        "deck/sl ide/image",   // a space inside a piece
        "deck/slide/im\u00e4ge",
        "gslides:gslides:deck/slide/image/",
        // "." and ".." are refused in every piece.
        "./slide/image",
        "deck/../image",
        "deck/slide/..",
    };
    for (const auto& text : cases) {
        const auto ref = gslides::GSlidesRef::parse(text);
        ASSERT_FALSE(ref.ok()) << text << " gave " << ref->to_ref();
        std::string message = kNotAChartRef;
        message.replace(message.find("{}"), 2, text);
        EXPECT_EQ(ref.error(), message);
    }
}

// Only a piece that is exactly "." or ".." is refused; dots at the start or end of a longer id are
// part of it.
TEST(GSlidesRefParse, keeps_dots_inside_longer_ids) {
    const auto ref = gslides::GSlidesRef::parse("...a/.b./c..");
    ASSERT_TRUE(ref.ok()) << ref.error();
    EXPECT_EQ(*ref, (gslides::GSlidesRef{"...a", ".b.", "c.."}));
}

}  // namespace
