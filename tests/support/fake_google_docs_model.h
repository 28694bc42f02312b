// A document's body as the fake's Docs request kinds edit it: one token per
// index, as Google counts them. Text is cut into code points (one UTF-16
// unit, or two for a surrogate pair), a paragraph ends with its line feed,
// which carries the paragraph's own members (style, bullet), and every
// structural mark (section break, a table's, row's and cell's start, a
// table's end, a table of contents' start and end) takes one index of its
// own. Edits work on the flat list; rebuilding the body's JSON from it
// checks that the structure still holds and recomputes every index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace hubtest::fake_google::docs {

enum class Mark {
    text,     // one code point; `value` holds it as UTF-8
    object,   // an inline object; `value` holds its id
    other,    // any other paragraph element (page break, rule, ...); `members` holds it
    newline,  // a paragraph's end; `members` holds the paragraph's members
    section,
    table_start,
    row_start,
    cell_start,
    table_end,
    contents_start,
    contents_end,
};

struct Token {
    Mark mark = Mark::text;
    std::string value;
    int units = 1;
    core::Json style = core::Json::object();  // the text style of text, objects and line feeds
    core::Json members = core::Json::object();
};

using Tokens = std::vector<Token>;

// The body's content (an array of structural elements) as tokens.
core::Result<Tokens> tokens_of(const core::Json& content);
// The content array again, with indexes counted from 0.
core::Result<core::Json> content_of(const Tokens& tokens);

// Text cut into tokens of the given text style; line feeds become paragraph
// ends with the given paragraph members.
Tokens text_tokens(std::string_view text, const core::Json& style, const core::Json& paragraph);

bool in_paragraph(Mark mark);
std::int64_t units_of(const Tokens& tokens);

}  // namespace hubtest::fake_google::docs
