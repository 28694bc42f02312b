/*
 * Checks how user text is read as a Google Docs document id or as a reference to one picture in a
 * document. gdocs::document_id takes a gdocs: reference, a document address or a bare id and gives
 * the id, while GDocsRef::parse wants exactly two id pieces, with or without the prefix. Refusals
 * are compared by their whole message, which two helpers fill in from a template.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gdocs/gdocs.h"

namespace {

// Replaces the first "{}" and needs one to be there: without it, find gives npos and replace
// throws.
std::string with_text(std::string message, const std::string& text) {
    message.replace(message.find("{}"), 2, text);
    return message;
}

std::string not_a_doc(const std::string& text) {
    return with_text(
        "\"{}\" is not a Google Doc: pass its URL (https://docs.google.com/document/d/\u2026) or a gdocs: ref.", text);
}

// White space around the text is dropped, the Unicode line separator and no-break space included.
// A reference may go on to name an image, and what follows the slash is ignored.
TEST(DocumentId, reads_references_addresses_and_bare_ids) {
    const std::pair<std::string, std::string> cases[] = {
        {" gdocs:abc\t", "abc"},
        {"gdocs:1Doc-id_x.y:z/kix.image1", "1Doc-id_x.y:z"},
        {"https://docs.google.com/document/d/1AbCdEfGhIjK_lm-no/edit?tab=t.0", "1AbCdEfGhIjK_lm-no"},
        {"\u2028abcdefghij0123456789\u00a0", "abcdefghij0123456789"},
    };
    for (const auto& [text, id] : cases) {
        const auto read = gdocs::document_id(text);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(*read, id) << text;
    }
}

// The messages quote the text after trimming, so two spaces are reported as "". The pieces "." and
// ".." count as no name. The bare id in the last row has 19 characters, one fewer than the
// shortest accepted above.
TEST(DocumentId, refuses_what_names_no_document) {
    const std::pair<std::string, std::string> cases[] = {
        {"  ", not_a_doc("")},
        {"gdocs:", "\"gdocs:\" names no document."},
        {"gdocs:/kix.1", "\"gdocs:/kix.1\" names no document."},
        {" gdocs:.. ", "\"gdocs:..\" names no document."},
        {"gdocs:./kix.1", "\"gdocs:./kix.1\" names no document."},
        // A Slides reference or address is no document.
        {"gslides:abc", not_a_doc("gslides:abc")},
        {"https://docs.google.com/presentation/d/1AbCdEfGhIjK_lm-no/edit",
         not_a_doc("https://docs.google.com/presentation/d/1AbCdEfGhIjK_lm-no/edit")},
        {"https://docs.google.com/document/d/short/edit", not_a_doc("https://docs.google.com/document/d/short/edit")},
        {"abcdefghij012345678", not_a_doc("abcdefghij012345678")},
    };
    for (const auto& [text, message] : cases) {
        const auto read = gdocs::document_id(text);
        ASSERT_FALSE(read.ok()) << text << " gave " << *read;
        EXPECT_EQ(read.error(), message);
    }
}

TEST(GDocsRefParse, reads_two_ids_with_or_without_the_prefix) {
    // The image id may itself hold a colon; only the leading "gdocs:" is taken off.
    for (const std::string text : {"gdocs:1Doc-id/kix.abc:1", "1Doc-id/kix.abc:1", "\tgdocs:1Doc-id/kix.abc:1 "}) {
        const auto ref = gdocs::GDocsRef::parse(text);
        ASSERT_TRUE(ref.ok()) << text << ": " << ref.error();
        EXPECT_EQ(*ref, (gdocs::GDocsRef{"1Doc-id", "kix.abc:1"})) << text;
    }
}

// Unlike document_id, this quotes the text untrimmed: " doc/ " keeps both its spaces in the
// message. One piece, three pieces, an empty piece and the pieces "." or ".." are refused alike.
TEST(GDocsRefParse, refuses_anything_but_two_id_pieces_quoting_the_text_as_given) {
    const std::string message =
        "\"{}\" is not a Google Docs chart ref: expected gdocs:<document id>/<image id>, as inspect_presentation "
        "returns.";
    for (const std::string text :
         {"gdocs:doc/slide/image", "doc", " doc/ ", "doc/image/", "/image", "../image", "doc/."}) {
        const auto ref = gdocs::GDocsRef::parse(text);
        ASSERT_FALSE(ref.ok()) << text;
        EXPECT_EQ(ref.error(), with_text(message, text));
    }
}

}  // namespace
