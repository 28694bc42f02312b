// The flat token list of a document's body and back (see the header).
#include "support/fake_google_docs_model.h"

#include <fmt/format.h>

#include <algorithm>

namespace hubtest::fake_google::docs {
namespace {

// Turns a document's content array into one flat token list and builds the array again from such a
// list. On the way in, tokens_of runs add_content, which recurses through tables, their cells and
// tables of contents and hands each paragraph to add_paragraph. On the way back, content_of drives
// a Builder, a recursive descent over the tokens that tracks a token position and a document index
// together. Old indexes are dropped on the way in, except to measure elements kept whole, so the
// rebuilt indexes depend on the tokens alone.
core::Json without(core::Json value, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return core::Json::object();
    for (const char* key : keys) value.erase(key);
    return value;
}

core::Json style_of(const core::Json& element) {
    const core::Json* style = core::json_member(&element, "textStyle");
    return style && style->is_object() ? *style : core::Json::object();
}

std::int64_t index_of(const core::Json& element, const char* key, std::int64_t fallback) {
    const core::Json* value = core::json_member(&element, key);
    return value && value->is_number_integer() ? value->get<std::int64_t>() : fallback;
}

// The paragraph's own members, everything but its elements, travel on its line feed token, because
// text_tokens attaches them to line feeds only. A paragraph without an elements array adds no
// tokens, and neither does a text run whose content is not a string.
void add_paragraph(Tokens& out, const core::Json& paragraph) {
    const core::Json members = without(paragraph, {"elements"});
    const core::Json* elements = core::json_member(&paragraph, "elements");
    if (!elements || !elements->is_array()) return;
    for (const auto& element : *elements) {
        if (const core::Json* run = core::json_member(&element, "textRun")) {
            const core::Json* content = core::json_member(run, "content");
            if (content && content->is_string()) {
                for (Token& token : text_tokens(content->get<std::string>(), style_of(*run), members)) {
                    out.push_back(std::move(token));
                }
            }
        } else if (const core::Json* object = core::json_member(&element, "inlineObjectElement")) {
            out.push_back(Token{
                Mark::object,
                std::string(core::json_member(object, "inlineObjectId") ? (*object)["inlineObjectId"].get<std::string>()
                                                                        : std::string()),
                1, style_of(*object), core::Json::object()});
        } else {
            // Page breaks, rules, footnote references and the like keep their
            // length and come back as they were.
            const auto units =
                std::max<std::int64_t>(1, index_of(element, "endIndex", 1) - index_of(element, "startIndex", 0));
            out.push_back(Token{Mark::other,
                                {},
                                static_cast<int>(units),
                                core::Json::object(),
                                without(element, {"startIndex", "endIndex"})});
        }
    }
}

// Declared ahead because add_table and add_content call each other for nested tables.
core::Status add_content(Tokens& out, const core::Json& content);

core::Status add_table(Tokens& out, const core::Json& table) {
    // Any old row and column counts stay in these members, but Builder::table overwrites them with
    // fresh ones.
    out.push_back(Token{Mark::table_start, {}, 1, core::Json::object(), without(table, {"tableRows"})});
    const core::Json* rows = core::json_member(&table, "tableRows");
    if (!rows || !rows->is_array() || rows->empty()) return core::fail("a table needs rows");
    for (const auto& row : *rows) {
        out.push_back(Token{
            Mark::row_start, {}, 1, core::Json::object(), without(row, {"startIndex", "endIndex", "tableCells"})});
        const core::Json* cells = core::json_member(&row, "tableCells");
        if (!cells || !cells->is_array() || cells->empty()) return core::fail("a table row needs cells");
        for (const auto& cell : *cells) {
            out.push_back(Token{
                Mark::cell_start, {}, 1, core::Json::object(), without(cell, {"startIndex", "endIndex", "content"})});
            const core::Json* content = core::json_member(&cell, "content");
            // A cell without content passes here as an empty list and adds nothing after its start
            // mark. Builder::content_in_cell is what refuses such a cell on the way back.
            TRY(add_content(out, content ? *content : core::Json::array()));
        }
    }
    out.push_back(Token{Mark::table_end, {}, 1, core::Json::object(), core::Json::object()});
    return {};
}

// Appends in document order and stops at the first failure, leaving what was already added in
// `out`. An empty list is accepted. An unknown element is an error, because skipping it would
// shift the index of everything after it.
core::Status add_content(Tokens& out, const core::Json& content) {
    if (!content.is_array()) return core::fail("content must be a list");
    for (const auto& element : content) {
        if (const core::Json* paragraph = core::json_member(&element, "paragraph")) {
            add_paragraph(out, *paragraph);
        } else if (const core::Json* table = core::json_member(&element, "table")) {
            TRY(add_table(out, *table));
        } else if (const core::Json* contents = core::json_member(&element, "tableOfContents")) {
            out.push_back(Token{Mark::contents_start, {}, 1, core::Json::object(), without(*contents, {"content"})});
            const core::Json* inner = core::json_member(contents, "content");
            TRY(add_content(out, inner ? *inner : core::Json::array()));
            out.push_back(Token{Mark::contents_end, {}, 1, core::Json::object(), core::Json::object()});
        } else if (const core::Json* section = core::json_member(&element, "sectionBreak")) {
            // The section's value is kept whole: its indexes sit on the element around it, so
            // there is nothing to strip.
            out.push_back(Token{Mark::section, {}, 1, core::Json::object(), *section});
        } else {
            return core::fail("unknown structural element {}", core::to_compact_json(element));
        }
    }
    return {};
}

// Google leaves a zero index out, as it leaves out every zero number.
core::Json indexed(std::int64_t start, std::int64_t end) {
    core::Json out = core::Json::object();
    if (start != 0) out["startIndex"] = start;
    out["endIndex"] = end;
    return out;
}

// Rebuilds content from tokens[at...] until a mark that closes it.
class Builder {
   public:
    // Keeps a reference to the list, so the tokens must outlive the builder and stay unchanged
    // while it runs.
    explicit Builder(const Tokens& tokens) : tokens_(tokens) {}

    // Reads blocks until the tokens run out or a mark turns up that starts no block: a row or cell
    // start, a table end or a contents end. Nested calls stop there and let the caller judge the
    // mark; at the top level the same mark is an error.
    core::Result<core::Json> blocks(bool nested) {
        core::Json out = core::Json::array();
        while (at_ < tokens_.size()) {
            const Mark mark = tokens_[at_].mark;
            // Google keeps a paragraph before every table, table of contents
            // and later section break.
            const bool opens = mark == Mark::section || mark == Mark::table_start || mark == Mark::contents_start;
            // The check looks at the token directly before, so a table straight after another
            // table's end, or as the first thing in a cell, is refused too. Only the very first
            // token is exempt, which lets a body open with a section break.
            if (opens && at_ > 0 && tokens_[at_ - 1].mark != Mark::newline) {
                return core::fail("a paragraph must come before a table, a table of contents or a section break");
            }
            if (in_paragraph(mark)) {
                out.push_back(TRY(paragraph()));
            } else if (mark == Mark::section) {
                core::Json element = indexed(index_, index_ + 1);
                element["sectionBreak"] = tokens_[at_].members;
                out.push_back(std::move(element));
                step();
            } else if (mark == Mark::table_start) {
                out.push_back(TRY(table()));
            } else if (mark == Mark::contents_start) {
                out.push_back(TRY(contents()));
            } else if (nested) {
                // The closing mark is left unconsumed, because table() and contents() test for it
                // and step over it themselves.
                break;
            } else {
                return core::fail("a closing mark without its start");
            }
        }
        return out;
    }

    std::size_t at() const { return at_; }

   private:
    const Token& current() const { return tokens_[at_]; }
    // Moves both counters at once, so index_ stays the sum of the units of all tokens passed. The
    // caller must have checked that a token is left.
    void step() { index_ += tokens_[at_++].units; }

    // Line feeds count as text here, so a paragraph's last run holds its line feed when the styles
    // are equal. Objects and other elements match nothing and so end a run.
    static bool same_run(const Token& a, const Token& b) {
        return (a.mark == Mark::text || a.mark == Mark::newline) && (b.mark == Mark::text || b.mark == Mark::newline) &&
               a.style == b.style;
    }

    // Consumes tokens through the first line feed and merges neighbours of equal style into one
    // run. From index 1, "ab" and its line feed in one style give a single run from 1 to 4; if
    // only "a" is bold, the runs go from 1 to 2 and from 2 to 4. Meeting a structural mark or the
    // end of the list first is an error.
    core::Result<core::Json> paragraph() {
        const std::int64_t start = index_;
        core::Json elements = core::Json::array();
        while (true) {
            if (at_ >= tokens_.size() || !in_paragraph(current().mark)) {
                return core::fail("a paragraph must end with a line feed");
            }
            const Token& first = current();
            const std::int64_t element_start = index_;
            core::Json element;
            if (first.mark == Mark::object) {
                element = indexed(element_start, element_start + 1);
                element["inlineObjectElement"] = {{"inlineObjectId", first.value}, {"textStyle", first.style}};
                step();
            } else if (first.mark == Mark::other) {
                element = indexed(element_start, element_start + first.units);
                for (const auto& [key, value] : first.members.items()) element[key] = value;
                step();
            } else {
                std::string content;
                const Token& style_source = first;
                while (at_ < tokens_.size() && same_run(style_source, current())) {
                    const bool end = current().mark == Mark::newline;
                    content += end ? std::string("\n") : current().value;
                    step();
                    // Stopping here keeps the next paragraph out of this run even when its text
                    // has the same style.
                    if (end) break;
                }
                element = indexed(element_start, index_);
                element["textRun"] = {{"content", content}, {"textStyle", style_source.style}};
            }
            elements.push_back(std::move(element));
            // Each branch above consumed at least one token, so at_ - 1 is valid and names the
            // last one used. If that was a line feed, the paragraph is complete and takes its
            // members from that token.
            if (tokens_[at_ - 1].mark == Mark::newline) {
                core::Json out = indexed(start, index_);
                core::Json paragraph = {{"elements", std::move(elements)}};
                for (const auto& [key, value] : tokens_[at_ - 1].members.items()) paragraph[key] = value;
                out["paragraph"] = std::move(paragraph);
                return out;
            }
        }
    }

    // Expects the cursor on a table start. Each level notes index_ before stepping over its own
    // mark, so its range includes that mark: a cell starting at 5 that holds "x" and a line feed
    // has its paragraph from 6 to 8 and itself ends at 8.
    core::Result<core::Json> table() {
        const std::int64_t start = index_;
        core::Json table = current().members;
        step();
        core::Json rows = core::Json::array();
        std::size_t columns = 0;
        while (at_ < tokens_.size() && current().mark == Mark::row_start) {
            const std::int64_t row_start = index_;
            core::Json row_members = current().members;
            step();
            core::Json cells = core::Json::array();
            while (at_ < tokens_.size() && current().mark == Mark::cell_start) {
                const std::int64_t cell_start = index_;
                core::Json cell_members = current().members;
                step();
                core::Json content = TRY(content_in_cell());
                core::Json cell = indexed(cell_start, index_);
                cell["content"] = std::move(content);
                for (const auto& [key, value] : cell_members.items()) cell[key] = value;
                cells.push_back(std::move(cell));
            }
            if (cells.empty()) return core::fail("a table row needs cells");
            // The widest row sets the column count: rows of 2 and 3 cells give 3 columns.
            columns = std::max(columns, cells.size());
            core::Json row = indexed(row_start, index_);
            row["tableCells"] = std::move(cells);
            for (const auto& [key, value] : row_members.items()) row[key] = value;
            rows.push_back(std::move(row));
        }
        // The row loop ends at any mark that is not a row start, so this catches a table without
        // rows, a list that stops early and a stray mark where the end should be.
        if (rows.empty() || at_ >= tokens_.size() || current().mark != Mark::table_end) {
            return core::fail("a table must hold rows of cells and end");
        }
        step();
        // Written after the old members were copied, so counts left over from before an edit are
        // replaced.
        table["rows"] = rows.size();
        table["columns"] = columns;
        table["tableRows"] = std::move(rows);
        core::Json out = indexed(start, index_);
        out["table"] = std::move(table);
        return out;
    }

    core::Result<core::Json> content_in_cell() {
        core::Json content = TRY(blocks(true));
        // An empty cell fails, and so does one whose last block is a table; the emptiness test
        // must come first because back() needs an element.
        if (content.empty() || !content.back().contains("paragraph")) {
            return core::fail("a table cell must end with a paragraph");
        }
        return content;
    }

    core::Result<core::Json> contents() {
        const std::int64_t start = index_;
        core::Json contents = current().members;
        step();
        // Unlike a cell, a table of contents may be empty here and need not end with a paragraph.
        core::Json content = TRY(blocks(true));
        if (at_ >= tokens_.size() || current().mark != Mark::contents_end) {
            return core::fail("a table of contents must end");
        }
        step();
        contents["content"] = std::move(content);
        core::Json out = indexed(start, index_);
        out["tableOfContents"] = std::move(contents);
        return out;
    }

    const Tokens& tokens_;
    // Counts tokens, while index_ counts UTF-16 units. The two drift apart: an emoji moves this by
    // 1 and index_ by 2.
    std::size_t at_ = 0;
    std::int64_t index_ = 0;
};

}  // namespace

// Decides between paragraph and structure for Builder: blocks() starts a paragraph on these marks,
// and paragraph() fails on any other.
bool in_paragraph(Mark mark) {
    return mark == Mark::text || mark == Mark::object || mark == Mark::other || mark == Mark::newline;
}

// For a list that content_of accepts, this equals the endIndex of the last element, as indexes
// start at 0.
std::int64_t units_of(const Tokens& tokens) {
    std::int64_t total = 0;
    for (const Token& token : tokens) total += token.units;
    return total;
}

// Every token gets the text style, but the paragraph members go on line feeds only, so text
// without one yields no paragraph end.
Tokens text_tokens(std::string_view text, const core::Json& style, const core::Json& paragraph) {
    Tokens out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence: 0xc3 means 2 bytes, 0xf0 means 4.
        // A stray continuation byte counts as 1, and a sequence cut off by the end of the text is
        // trimmed, so the loop moves forward on any input.
        const std::size_t size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        const std::string_view piece = text.substr(i, std::min(size, text.size() - i));
        i += piece.size();
        if (piece == "\n") {
            out.push_back(Token{Mark::newline, "\n", 1, style, paragraph});
        } else {
            // Four-byte sequences lie beyond U+FFFF and take a surrogate pair in UTF-16, hence 2
            // units; shorter ones take 1.
            out.push_back(Token{Mark::text, std::string(piece), size == 4 ? 2 : 1, style, core::Json::object()});
        }
    }
    return out;
}

// On failure the caller gets the error alone, and the partly filled list is dropped.
core::Result<Tokens> tokens_of(const core::Json& content) {
    Tokens out;
    TRY(add_content(out, content));
    return out;
}

// Fails rather than repair a broken structure, so an edit that removed the last line feed or half
// a table shows up here. An empty list fails too.
core::Result<core::Json> content_of(const Tokens& tokens) {
    Builder builder(tokens);
    core::Json content = TRY(builder.blocks(false));
    if (content.empty() || !content.back().contains("paragraph")) {
        return core::fail("the body must end with a paragraph");
    }
    return content;
}

}  // namespace hubtest::fake_google::docs
