// Documents in Google's shape for tests, and their text read back.
#include "support/fake_google.h"
#include "support/fake_google_docs_model.h"

namespace hubtest {
namespace {

using fake_google::docs::Mark;
using fake_google::docs::Token;
using fake_google::docs::Tokens;

// Builds whole documents from a tree of blocks and reads text, lengths and batch updates back for
// tests to compare. docs_document walks the blocks, gathers tokens, inline objects and lists in
// one DocsBuild, and leaves all index arithmetic to content_of. docs_text goes the other way
// through tokens_of, while docs_end_index reads the JSON directly. docs_batches picks the update
// bodies out of the requests the fake recorded.
constexpr const char* kObjectCharacter = "\xef\xbf\xbc";  // U+FFFC
// This and the two below are private-use code points, which Unicode assigns no character. Each
// takes one UTF-16 unit, the same as the structural mark it replaces in docs_text.
constexpr const char* kMarkCharacter = "\xee\x80\x80";    // U+E000
constexpr const char* kContentsStart = "\xee\x80\x81";    // U+E001
constexpr const char* kContentsEnd = "\xee\x80\x82";      // U+E002

// Shared by the whole recursion, so nested cells add to the same token list and the picture
// numbers stay unique across the document.
struct DocsBuild {
    Tokens tokens;
    core::Json objects = core::Json::object();
    core::Json lists = core::Json::object();
    int pictures = 0;
};

void add_mark(DocsBuild& build, Mark mark, core::Json members = core::Json::object()) {
    build.tokens.push_back(Token{mark, {}, 1, core::Json::object(), std::move(members)});
}

// Declared ahead because add_block calls it for cells and tables of contents, and it calls
// add_block.
void add_blocks(DocsBuild& build, const std::vector<DocsBlock>& blocks);

// Lays down the picture first, then the text, then the closing line feed. Line feeds inside the
// text split it: "a\nb" gives two paragraphs with the same style and bullet, and a picture lands
// in the first.
void add_paragraph(DocsBuild& build, const DocsBlock& block) {
    core::Json members = {{"paragraphStyle", {{"namedStyleType", block.style}, {"direction", "LEFT_TO_RIGHT"}}}};
    if (block.bullet) {
        const std::string list_id = "kix.list.test";
        // All bullets share one list id, so a further bullet just writes the same entry again and
        // the items form a single list.
        build.lists[list_id] = {
            {"listProperties",
             {{"nestingLevels", core::Json::array({{{"glyphSymbol", "\u25cf"}, {"glyphFormat", "%0"}}})}}}};
        members["bullet"] = {{"listId", list_id}, {"textStyle", core::Json::object()}};
    }
    if (!block.picture_uri.empty()) {
        // The counter goes up before use, so the first picture is kix.test1. The same id keys the
        // object's entry and fills the token's value, which ties the two together in the finished
        // document.
        const std::string id = "kix.test" + std::to_string(++build.pictures);
        build.objects[id] = {{"objectId", id},
                             {"inlineObjectProperties",
                              {{"embeddedObject",
                                {{"imageProperties", {{"contentUri", block.picture_uri}}},
                                 {"size",
                                  {{"height", {{"magnitude", 180}, {"unit", "PT"}}},
                                   {"width", {{"magnitude", 320}, {"unit", "PT"}}}}}}}}}};
        build.tokens.push_back(Token{Mark::object, id, 1, core::Json::object(), core::Json::object()});
    }
    for (Token& token : fake_google::docs::text_tokens(block.text + "\n", core::Json::object(), members)) {
        build.tokens.push_back(std::move(token));
    }
}

void add_block(DocsBuild& build, const DocsBlock& block) {
    switch (block.kind) {
        case DocsBlock::Kind::paragraph:
            add_paragraph(build, block);
            break;
        case DocsBlock::Kind::section_break:
            add_mark(build, Mark::section, {{"sectionStyle", {{"sectionType", "NEXT_PAGE"}}}});
            break;
        case DocsBlock::Kind::contents:
            add_mark(build, Mark::contents_start);
            add_blocks(build, block.blocks);
            add_mark(build, Mark::contents_end);
            break;
        // No paragraph is added around the table. The caller's blocks must put one right before
        // it, and one must close the body or cell that holds it, or content_of refuses the result.
        case DocsBlock::Kind::table:
            // Row and column counts are left out because the rebuild fills them in.
            add_mark(build, Mark::table_start, {{"tableStyle", core::Json::object()}});
            for (const auto& row : block.rows) {
                add_mark(build, Mark::row_start, {{"tableRowStyle", {{"minRowHeight", {{"unit", "PT"}}}}}});
                for (const auto& cell : row) {
                    add_mark(build, Mark::cell_start, {{"tableCellStyle", {{"rowSpan", 1}, {"columnSpan", 1}}}});
                    add_blocks(build, cell);
                }
            }
            add_mark(build, Mark::table_end);
            break;
    }
}

void add_blocks(DocsBuild& build, const std::vector<DocsBlock>& blocks) {
    for (const DocsBlock& block : blocks) add_block(build, block);
}

core::Json page_dimension(double points) { return core::Json{{"magnitude", points}, {"unit", "PT"}}; }

}  // namespace

DocsBlock DocsBlock::paragraph(std::string text, std::string style) {
    DocsBlock block;
    block.text = std::move(text);
    block.style = std::move(style);
    return block;
}

DocsBlock DocsBlock::table(std::vector<std::vector<std::vector<DocsBlock>>> rows) {
    DocsBlock block;
    block.kind = Kind::table;
    block.rows = std::move(rows);
    return block;
}

DocsBlock DocsBlock::contents(std::vector<DocsBlock> blocks) {
    DocsBlock block;
    block.kind = Kind::contents;
    block.blocks = std::move(blocks);
    return block;
}

DocsBlock DocsBlock::section_break() {
    DocsBlock block;
    block.kind = Kind::section_break;
    return block;
}

core::Json docs_document(const std::string& id, const std::vector<DocsBlock>& blocks, const std::string& title) {
    DocsBuild build;
    // The opening section break takes index 0, so the first text starts at 1: a single block "Hi"
    // gives a paragraph from 1 to 4.
    add_mark(build, Mark::section, {{"sectionStyle", {{"sectionType", "CONTINUOUS"}}}});
    add_blocks(build, blocks);
    auto content = fake_google::docs::content_of(build.tokens);
    // Blocks always make a well-formed body, unless a table has no cells or
    // a cell no paragraph: a test's own mistake, shown as it is.
    if (!content) throw std::invalid_argument("docs_document: " + content.error());
    // The page is 612 by 792 points, or 8.5 by 11 inches at 72 points an inch, with one-inch
    // margins.
    core::Json document = {{"title", title},
                           {"body", {{"content", std::move(*content)}}},
                           {"documentStyle",
                            {{"pageSize", {{"height", page_dimension(792)}, {"width", page_dimension(612)}}},
                             {"marginTop", page_dimension(72)},
                             {"marginBottom", page_dimension(72)},
                             {"marginLeft", page_dimension(72)},
                             {"marginRight", page_dimension(72)}}}};
    // The objects and lists members appear only when a block used them, so plain documents lack
    // both keys.
    if (!build.objects.empty()) document["inlineObjects"] = std::move(build.objects);
    if (!build.lists.empty()) document["lists"] = std::move(build.lists);
    // Derived from the id alone, so building twice with one id gives the same revision whatever
    // the blocks hold.
    document["revisionId"] = "rev-" + id;
    document["documentId"] = id;
    return document;
}

// With marks on, each index after the first token yields one UTF-16 unit. For a body from
// docs_document, whose opening section break is left out, the character at index n therefore sits
// at UTF-16 offset n - 1.
std::string docs_text(const core::Json& document, bool marks) {
    const core::Json* content = core::json_member(core::json_member(&document, "body"), "content");
    auto tokens = fake_google::docs::tokens_of(content ? *content : core::Json::array());
    // Content that cannot be read as tokens gives the same empty string as a document with no
    // body.
    if (!tokens) return {};
    std::string out;
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        const Token& token = (*tokens)[i];
        switch (token.mark) {
            case Mark::text:
            case Mark::newline:
                out += token.mark == Mark::newline ? std::string("\n") : token.value;
                break;
            case Mark::object:
            case Mark::other:
                // One placeholder per unit, so an element 3 units long still fills 3 places and
                // later text keeps its offset.
                for (int unit = 0; unit < token.units; ++unit) out += kObjectCharacter;
                break;
            case Mark::contents_start:
            case Mark::contents_end:
                if (marks) out += token.mark == Mark::contents_start ? kContentsStart : kContentsEnd;
                break;
            default:
                // Covers section breaks and the table, row and cell marks. The first token is
                // skipped, so the text does not open with a placeholder for the body's first
                // section break.
                if (marks && i > 0) out += kMarkCharacter;
        }
    }
    return out;
}

// The end is exclusive, one past the final line feed. A missing body, empty content or an absent
// endIndex gives 0.
std::int64_t docs_end_index(const core::Json& document) {
    const core::Json* content = core::json_member(core::json_member(&document, "body"), "content");
    if (!content || !content->is_array() || content->empty()) return 0;
    const core::Json* end = core::json_member(&content->back(), "endIndex");
    return end && end->is_number_integer() ? end->get<std::int64_t>() : 0;
}

// Keeps the order of requests(). A body that is not a JSON object is left out, so the result can
// be shorter than the number of batch update calls.
std::vector<core::Json> FakeGoogle::docs_batches() const {
    std::vector<core::Json> out;
    for (const RecordedRequest& request : requests()) {
        const std::string path = request.path();
        if (request.method != "POST" || !path.starts_with("/v1/documents/") || !path.ends_with(":batchUpdate")) {
            continue;
        }
        if (auto body = core::read_json(request.body); body && body->is_object()) out.push_back(std::move(*body));
    }
    return out;
}

}  // namespace hubtest
