// The Docs request kinds the Hub sends, applied to a stored document as
// Google applies them: the body is taken apart into one token per index
// (fake_google_docs_model.h), edited, and written back with every index
// recomputed, so the next read shows the edit where Google would put it.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "support/fake_google_docs_model.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

using docs::Mark;
using docs::Token;
using docs::Tokens;

// Used both when the insertion point is not in a paragraph and when the edited tokens no longer
// make a body, so either failure reads the same to the sender.
constexpr const char* kInsideParagraph =
    "The insertion index must be inside the bounds of an existing paragraph. You can still create new paragraphs by "
    "inserting newlines.";
constexpr const char* kInvalidDeletion = "Invalid deletion range. Cannot delete the requested range.";
constexpr const char* kSegmentEnd = "The range cannot include the newline character at the end of the segment.";
constexpr const char* kEmptyRange = "The range should not be empty.";

// ------------------------------------------------------------------ the body as tokens

core::Result<Tokens> body_of(const core::Json& document) {
    // A document without a body member passes through the inner lookup as a null pointer and is
    // refused below together with one that has no content.
    const core::Json* content = core::json_member(core::json_member(&document, "body"), "content");
    if (!content) return core::fail("the document has no body.");
    auto tokens = docs::tokens_of(*content);
    if (!tokens) return core::fail("the stored document is malformed: {}", tokens.error());
    return tokens;
}

// Writes the tokens back as the body; `failure` is the refusal when they no
// longer make a document. Inline objects no element names any more go.
core::Status store_body(core::Json& document, const Tokens& tokens, std::string_view failure) {
    // The content is built before the document is touched, so a refusal leaves both the body and
    // the inline objects as they were.
    auto content = docs::content_of(tokens);
    if (!content) return core::fail("{}", failure);
    document["body"]["content"] = std::move(*content);
    const auto found = document.find("inlineObjects");
    core::Json* objects = found == document.end() ? nullptr : &*found;
    if (objects && objects->is_object()) {
        // A Mark::object token carries its object's id as its value. An object must therefore have
        // its token in place before this runs, or it is dropped here.
        std::set<std::string> named;
        for (const Token& token : tokens) {
            if (token.mark == Mark::object) named.insert(token.value);
        }
        for (auto it = objects->begin(); it != objects->end();) {
            // Erasing gives the next iterator, so the loop must not step forward again after it.
            it = named.contains(it.key()) ? std::next(it) : objects->erase(it);
        }
    }
    return {};
}

// The token that starts at a UTF-16 index (tokens.size() at the very end).
core::Result<std::size_t> position_at(const Tokens& tokens, std::int64_t index) {
    if (index < 0) return core::fail("Index {} must not be negative.", index);
    std::int64_t units = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Compared before this token's units are added, so units is the index at which the token
        // starts. For tokens of 1, 2 and 1 units, index 1 gives token 1, index 2 falls inside it
        // and is refused, index 3 gives token 2 and index 4 gives 3, the end.
        if (units == index) return i;
        units += tokens[i].units;
        if (units > index) return core::fail("The index {} splits a surrogate pair.", index);
    }
    if (units == index) return tokens.size();
    return core::fail("Index {} must be less than the end index of the referenced segment, {}.", index, units);
}

// Edits reach the body only: a header's, footer's or footnote's segment id
// is not one this fake keeps.
core::Status body_segment(const core::Json* where) {
    // No location at all and an empty segment id both mean the body.
    const std::string segment = where ? string_member(*where, "segmentId") : std::string();
    if (!segment.empty()) return core::fail("The segment ID {} was not found.", segment);
    return {};
}

std::int64_t integer_member(const core::Json* object, const char* key) {
    const core::Json* value = core::json_member(object, key);
    if (!value || !value->is_number()) return 0;  // a missing number is Google's zero
    // A float is cut to its whole part. The shape check has let only whole ones through by then,
    // so 5.0 becomes 5 and nothing is lost.
    return value->is_number_integer() ? value->get<std::int64_t>() : static_cast<std::int64_t>(value->get<double>());
}

// Whether tokens[position] lies inside a table of contents, whose text
// Google keeps to itself.
bool in_contents(const Tokens& tokens, std::size_t position) {
    // Counts only the tokens before the position, so the token that opens a table of contents is
    // not itself inside it. A deletion can therefore start there and take the whole table.
    int depth = 0;
    for (std::size_t i = 0; i < position && i < tokens.size(); ++i) {
        if (tokens[i].mark == Mark::contents_start) ++depth;
        if (tokens[i].mark == Mark::contents_end) --depth;
    }
    return depth > 0;
}

// Google strips control characters (other than tab, line feed and vertical
// tab) and private-use characters from text it inserts.
std::string inserted_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte counts
        // as one byte and is copied as it is.
        const std::size_t size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        // A sequence cut off by the end of the text gives a shorter piece, and the step below uses
        // the piece's real length.
        const std::string_view piece = text.substr(i, std::min(size, text.size() - i));
        i += piece.size();
        // A carriage return is among the characters dropped, so "a\r\nb" goes in as "a\nb" and
        // makes one new paragraph, not two.
        if (size == 1 && (lead < 0x20 && lead != '\t' && lead != '\n' && lead != 0x0b)) continue;
        if (lead == 0x7f) continue;
        // The length of the piece is tested as well, since a cut-off sequence has no third byte to
        // read.
        if (size == 3 && piece.size() == 3) {
            const unsigned code = ((lead & 0x0fu) << 12) | ((static_cast<unsigned char>(piece[1]) & 0x3fu) << 6) |
                                  (static_cast<unsigned char>(piece[2]) & 0x3fu);
            // The bytes EE 80 80 give 0xE000, the first code of the private-use range, and are
            // left out.
            if (code >= 0xe000 && code <= 0xf8ff) continue;
        }
        out += piece;
    }
    return out;
}

// The paragraph members of the paragraph that holds tokens[position].
core::Json paragraph_at(const Tokens& tokens, std::size_t position) {
    // A paragraph's members are kept on its line feed, so this looks forward for it. Meeting a
    // token that belongs to no paragraph first gives an empty object.
    for (std::size_t i = position; i < tokens.size(); ++i) {
        if (tokens[i].mark == Mark::newline) return tokens[i].members;
        if (!docs::in_paragraph(tokens[i].mark)) break;
    }
    return core::Json::object();
}

// New text takes the style of the text before it in its paragraph, else of
// the text it is put in front of.
core::Json style_at(const Tokens& tokens, std::size_t position) {
    // The line feed before the position ends the previous paragraph, so its style is not carried
    // over. At the start of a paragraph the token that stands there gives the style instead.
    if (position > 0 && docs::in_paragraph(tokens[position - 1].mark) && tokens[position - 1].mark != Mark::newline) {
        return tokens[position - 1].style;
    }
    return position < tokens.size() ? tokens[position].style : core::Json::object();
}

// Where an insertion goes: `location.index`, or the end of the body.
core::Result<std::size_t> insertion_point(const Tokens& tokens, const core::Json& parameters) {
    const core::Json* location = core::json_member(&parameters, "location");
    const core::Json* end = core::json_member(&parameters, "endOfSegmentLocation");
    // Both sides are equal when neither is given or both are, and either case is refused.
    if ((location != nullptr) == (end != nullptr)) {
        return core::fail("Exactly one of location and endOfSegmentLocation must be given.");
    }
    TRY(body_segment(location ? location : end));
    const std::int64_t total = docs::units_of(tokens);
    // The end of the body means just before its last line feed: with 10 units in all the index is
    // 9. An empty body gives -1, which position_at refuses.
    const std::int64_t index = location ? integer_member(location, "index") : total - 1;
    // An index equal to the total would put text after the last line feed. Refusing it also
    // guarantees that tokens[position] below exists.
    if (index >= total) {
        return core::fail("Index {} must be less than the end index of the referenced segment, {}.", index, total);
    }
    const std::size_t position = TRY(position_at(tokens, index));
    if (!docs::in_paragraph(tokens[position].mark)) return core::fail("{}", kInsideParagraph);
    if (in_contents(tokens, position)) return core::fail("The insertion index cannot be within a table of contents.");
    return position;
}

// Holds one range in two measures: first and last are positions in the token vector, start and end
// are UTF-16 indexes. They part after the first character of two units: behind a letter and an
// emoji, index 3 is token 2.
struct Span {
    std::size_t first = 0;  // tokens [first, last)
    std::size_t last = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// A `range` member as token positions; `allow_empty` for kinds that act on
// the paragraph a collapsed range sits in.
core::Result<Span> range_of(const Tokens& tokens, const core::Json& parameters, bool allow_empty = false) {
    const core::Json* range = core::json_member(&parameters, "range");
    if (!range || !range->is_object()) return core::fail("range is required.");
    TRY(body_segment(range));
    // A missing index reads as 0, so a range with only an endIndex starts at the very beginning of
    // the body.
    const std::int64_t start = integer_member(range, "startIndex");
    const std::int64_t end = integer_member(range, "endIndex");
    if (start > end) {
        return core::fail("The end index ({}) of the range must not be less than its start index ({}).", end, start);
    }
    if (start == end && !allow_empty) return core::fail("{}", kEmptyRange);
    const std::int64_t total = docs::units_of(tokens);
    // The end is exclusive and may equal the total, in which case last becomes tokens.size(). The
    // message names end - 1 because that is the last index the range would cover.
    if (end > total) {
        return core::fail("Index {} must be less than the end index of the referenced segment, {}.", end - 1, total);
    }
    // With both ends in order and within the total, position_at can still refuse a negative index
    // or one that splits a surrogate pair.
    return Span{TRY(position_at(tokens, start)), TRY(position_at(tokens, end)), start, end};
}

// Each paragraph the span touches, as [first token, its line feed].
std::vector<std::pair<std::size_t, std::size_t>> paragraphs_in(const Tokens& tokens, const Span& span) {
    // Only paragraphs closed by a line feed are returned, since callers read and write the
    // paragraph's members on that token.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t first = 0;
    bool open = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // A structural token, such as the start of a cell, ends the current run, so the next
        // paragraph begins after it.
        if (!docs::in_paragraph(tokens[i].mark)) {
            open = false;
            continue;
        }
        if (!open) first = i;
        open = true;
        if (tokens[i].mark != Mark::newline) continue;
        open = false;
        // Take paragraphs at tokens 0 to 3 and 4 to 6. The span [2, 4) touches only the first,
        // because 4 < 4 is false. A collapsed span at 4 touches only the second, because its
        // position must lie between the first token and the line feed.
        const bool touches =
            span.first == span.last ? (first <= span.first && span.first <= i) : (first < span.last && i >= span.first);
        if (touches) out.emplace_back(first, i);
    }
    return out;
}

// ------------------------------------------------------------------ field masks

// The styles a mask is checked against (with the member shapes below).
core::Json text_style_shape();
core::Json paragraph_style_shape();

// Copies the listed members (dotted paths) of `source` into `target`; a
// listed member that `source` leaves out is reset.
core::Status apply_fields(core::Json& target, const core::Json& source, const std::string& fields,
                          const core::Json& shape) {
    // Checked against the shape before anything is copied, so an unknown name in the mask leaves
    // the target unchanged.
    const auto list = TRY(masked_fields(fields, shape));
    // The star replaces the whole target, so members the source leaves out disappear, as they do
    // when listed by name.
    if (fields == "*") {
        target = source;
        return {};
    }
    for (const std::string& field : list) {
        // A dotted path becomes a JSON pointer: link.url turns into /link/url.
        std::string pointer = "/" + field;
        std::replace(pointer.begin(), pointer.end(), '.', '/');
        const core::Json::json_pointer path(pointer);
        // With the mask "bold,link" and a style holding only bold, bold is copied and link is
        // erased from the target. Members outside the mask stay as they are.
        if (source.contains(path)) {
            target[path] = source[path];
        } else if (target.contains(path)) {
            // The target is known to hold the path, so its parent exists and nothing is created on
            // the way. For a top-level field the parent is the target itself.
            target[path.parent_pointer()].erase(path.back());
        }
    }
    return {};
}

// ------------------------------------------------------------------ the kinds

core::Result<core::Json> insert_text(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const std::size_t position = TRY(insertion_point(tokens, parameters));
    const core::Json* text = core::json_member(&parameters, "text");
    if (!text || !text->is_string()) return core::fail("text is required.");
    // Style and paragraph members are read from the tokens before the insertion moves them. With
    // the members passed along, text that holds a line feed can split a paragraph and leave both
    // halves with its settings.
    Tokens added = docs::text_tokens(inserted_text(text->get<std::string>()), style_at(tokens, position),
                                     paragraph_at(tokens, position));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
    TRY(store_body(document, tokens, kInsideParagraph));
    return core::Json::object();
}

// A deletion may take whole tables and tables of contents, but never part of
// one's structure, a section break, or the body's last line feed.
core::Status check_deletion(const Tokens& tokens, const Span& span) {
    // The last token is the line feed that closes the body, so a range reaching the very end is
    // refused: with 10 tokens, last may be 9 at most.
    if (span.last >= tokens.size()) return core::fail("{}", kSegmentEnd);
    if (in_contents(tokens, span.first)) return core::fail("{}", kInvalidDeletion);
    // Depth counts the tables and tables of contents opened inside the range. It must never fall
    // below 0 and must end at 0, so each one is taken whole or not at all.
    int depth = 0;
    for (std::size_t i = span.first; i < span.last; ++i) {
        switch (tokens[i].mark) {
            case Mark::section:
                return core::fail("{}", kInvalidDeletion);
            case Mark::table_start:
            case Mark::contents_start:
                ++depth;
                break;
            case Mark::table_end:
            case Mark::contents_end:
                // An end without its start in the range means the deletion began inside that
                // table.
                if (--depth < 0) return core::fail("{}", kInvalidDeletion);
                break;
            case Mark::row_start:
            case Mark::cell_start:
                // A row or cell that starts at depth 0 belongs to a table opened before the range,
                // so the range runs from one cell into another. Inside a table taken whole the
                // depth is at least 1, and rows and cells may go.
                if (depth == 0) return core::fail("{}", kInvalidDeletion);
                break;
            default:
                break;
        }
    }
    // A table opened in the range but not closed in it would leave its tail behind.
    if (depth != 0) return core::fail("{}", kInvalidDeletion);
    return {};
}

core::Result<core::Json> delete_content_range(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const Span span = TRY(range_of(tokens, parameters));
    // This rules out cuts through a structure while the tokens are still whole; store_body then
    // refuses what remains if it cannot be written as a body.
    TRY(check_deletion(tokens, span));
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(span.first),
                 tokens.begin() + static_cast<std::ptrdiff_t>(span.last));
    TRY(store_body(document, tokens, kInvalidDeletion));
    return core::Json::object();
}

// Folds single-byte pieces only, so "A" matches "a" when case is ignored, while a character of
// several bytes matches only its exact self.
std::string folded(std::string_view piece, bool match_case) {
    std::string out(piece);
    if (!match_case && out.size() == 1) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

core::Result<core::Json> replace_all_text(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const core::Json* contains = core::json_member(&parameters, "containsText");
    const std::string wanted = contains ? string_member(*contains, "text") : std::string();
    // An empty needle would match at every position and move the loop forward by nothing.
    if (wanted.empty()) return core::fail("containsText.text must not be empty.");
    const core::Json* match_case_member = core::json_member(contains, "matchCase");
    const bool match_case = match_case_member && match_case_member->is_boolean() && match_case_member->get<bool>();
    const core::Json* replacement_member = core::json_member(&parameters, "replaceText");
    // Without replaceText the matches are simply taken out. The replacement is cleaned of the same
    // characters as text that is inserted.
    const std::string replacement = replacement_member && replacement_member->is_string()
                                        ? inserted_text(replacement_member->get<std::string>())
                                        : std::string();
    std::vector<std::string> needle;
    // The wanted text is cut into tokens the same way as the body, so the two can be compared one
    // for one. Only the values are kept; the style and members passed are empty.
    for (const Token& token : docs::text_tokens(wanted, {}, {})) needle.push_back(folded(token.value, match_case));

    // The result is built apart from the tokens being searched, so a replacement that contains the
    // wanted text is not matched again.
    Tokens out;
    std::int64_t occurrences = 0;
    int contents_depth = 0;
    for (std::size_t i = 0; i < tokens.size();) {
        const Mark mark = tokens[i].mark;
        if (mark == Mark::contents_start) ++contents_depth;
        if (mark == Mark::contents_end) --contents_depth;
        // Nothing inside a table of contents is a hit, and a needle longer than the tokens left
        // cannot be one.
        bool hit = contents_depth == 0 && i + needle.size() <= tokens.size();
        for (std::size_t k = 0; hit && k < needle.size(); ++k) {
            const Token& token = tokens[i + k];
            // Each matched token must be plain text, so a match cannot run across a line feed, a
            // picture or the edge of a cell.
            hit = token.mark == Mark::text && folded(token.value, match_case) == needle[k];
        }
        if (!hit) {
            out.push_back(tokens[i++]);
            continue;
        }
        // The replacement takes the style of the first matched character, even when the match runs
        // over several styles.
        Tokens added = docs::text_tokens(replacement, tokens[i].style, paragraph_at(tokens, i));
        out.insert(out.end(), added.begin(), added.end());
        // Steps over the whole match, so hits do not overlap: looking for "aa" in "aaa" gives one
        // hit and leaves the last "a".
        i += needle.size();
        ++occurrences;
    }
    TRY(store_body(document, out, "the replacement could not be applied."));
    // Google leaves a zero count out of its reply, as it leaves out every zero.
    core::Json reply = core::Json::object();
    if (occurrences > 0) reply["occurrencesChanged"] = occurrences;
    return core::Json{{"replaceAllText", std::move(reply)}};
}

core::Result<core::Json> update_text_style(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const Span span = TRY(range_of(tokens, parameters));
    const core::Json* style = core::json_member(&parameters, "textStyle");
    // A missing style counts as an empty one, so every field in the mask is then reset.
    const core::Json given = style && style->is_object() ? *style : core::Json::object();
    const std::string fields = string_member(parameters, "fields");
    for (std::size_t i = span.first; i < span.last; ++i) {
        // Line feeds are styled along with text and pictures; the tokens of tables and sections in
        // the range are passed over.
        if (tokens[i].mark == Mark::text || tokens[i].mark == Mark::object || tokens[i].mark == Mark::newline) {
            TRY(apply_fields(tokens[i].style, given, fields, text_style_shape()));
        }
    }
    TRY(store_body(document, tokens, "the style could not be applied."));
    return core::Json::object();
}

core::Result<core::Json> update_paragraph_style(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    // An empty range is allowed and stands for the paragraph it sits in, unlike in
    // updateTextStyle.
    const Span span = TRY(range_of(tokens, parameters, true));
    const core::Json* style = core::json_member(&parameters, "paragraphStyle");
    const core::Json given = style && style->is_object() ? *style : core::Json::object();
    const std::string fields = string_member(parameters, "fields");
    for (const auto& paragraph : paragraphs_in(tokens, span)) {
        // The style is written to the line feed's members, which stand for the whole paragraph, so
        // touching one character of it is enough.
        core::Json& members = tokens[paragraph.second].members;
        // The mask is applied to an object, so a paragraph that has no style yet gets an empty one
        // first.
        if (!members["paragraphStyle"].is_object()) members["paragraphStyle"] = core::Json::object();
        TRY(apply_fields(members["paragraphStyle"], given, fields, paragraph_style_shape()));
    }
    TRY(store_body(document, tokens, "the style could not be applied."));
    return core::Json::object();
}

// Describes the same nine levels for every preset; the NUMBERED_ prefix only decides between
// decimal numbers and a dot.
core::Json list_for(const std::string& preset) {
    const bool numbered = preset.starts_with("NUMBERED_");
    core::Json levels = core::Json::array();
    for (int level = 0; level < 9; ++level) {
        // Each level sits 36 points further in than the one above it, and its first line starts 18
        // points before the rest: level 0 has 18 and 36, level 2 has 90 and 108.
        core::Json nesting = {{"bulletAlignment", "START"},
                              {"indentFirstLine", {{"magnitude", 18 + 36 * level}, {"unit", "PT"}}},
                              {"indentStart", {{"magnitude", 36 + 36 * level}, {"unit", "PT"}}},
                              {"textStyle", {{"underline", false}}},
                              {"startNumber", 1}};
        if (numbered) {
            nesting["glyphType"] = "DECIMAL";
            // The glyph format names the level it belongs to, so level 0 gives %0. and level 1
            // gives %1. with the full stop kept.
            nesting["glyphFormat"] = fmt::format("%{}.", level);
        } else {
            nesting["glyphSymbol"] = "\u25cf";
            nesting["glyphFormat"] = fmt::format("%{}", level);
        }
        levels.push_back(std::move(nesting));
    }
    return core::Json{{"listProperties", {{"nestingLevels", std::move(levels)}}}};
}

// Google counts each paragraph's leading tabs as its nesting level and
// takes them out, which moves the text after them.
core::Result<core::Json> create_paragraph_bullets(State& state, core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const Span span = TRY(range_of(tokens, parameters, true));
    // Which presets exist is the enum table's to say (check_request_values).
    const std::string preset = string_member(parameters, "bulletPreset");
    if (preset.empty() || preset == "BULLET_GLYPH_PRESET_UNSPECIFIED") return core::fail("bulletPreset is required.");
    // Each request makes a list of its own, shared by all the paragraphs it touches. It does not
    // join a list that stands next to them.
    const std::string list_id = state.fresh("kix.list.");
    document["lists"][list_id] = list_for(preset);
    const auto paragraphs = paragraphs_in(tokens, span);
    // Tabs are only marked here and taken out after the loop, so the positions in paragraphs stay
    // valid while it runs.
    std::vector<bool> dropped(tokens.size(), false);
    for (const auto& [first, line_feed] : paragraphs) {
        int level = 0;
        // Stops at the first token that is not a tab: two leading tabs give level 2, while a tab
        // further on in the line stays. All text after the two tabs then sits two indexes lower.
        for (std::size_t i = first; i < line_feed && tokens[i].mark == Mark::text && tokens[i].value == "\t"; ++i) {
            dropped[i] = true;
            ++level;
        }
        core::Json bullet = {{"listId", list_id}};
        // Level 0 is left out of the bullet, as zeros are left out elsewhere.
        if (level > 0) bullet["nestingLevel"] = level;
        bullet["textStyle"] = core::Json::object();
        // Replaces any bullet the paragraph had, so it leaves its former list and takes its level
        // from the tabs alone.
        tokens[line_feed].members["bullet"] = std::move(bullet);
    }
    Tokens kept;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!dropped[i]) kept.push_back(std::move(tokens[i]));
    }
    TRY(store_body(document, kept, "the bullets could not be applied."));
    return core::Json::object();
}

core::Result<core::Json> delete_paragraph_bullets(core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    const Span span = TRY(range_of(tokens, parameters, true));
    // Only the paragraph's link to its list goes. The list's entry in the document and the
    // paragraph's own style stay, and a paragraph without a bullet is left as it was.
    for (const auto& paragraph : paragraphs_in(tokens, span)) tokens[paragraph.second].members.erase("bullet");
    TRY(store_body(document, tokens, "the bullets could not be removed."));
    return core::Json::object();
}

// ------------------------------------------------------------------ pictures

struct PixelSize {
    // Zero in either member means the size is not known, which placed_size tests for.
    double width = 0;
    double height = 0;
};

// A PNG's or GIF's pixel size from its header; other pictures get nothing.
PixelSize pixel_size(std::string_view bytes) {
    // The step through unsigned char keeps bytes from 0x80 up from turning negative.
    const auto byte = [&bytes](std::size_t i) { return static_cast<double>(static_cast<unsigned char>(bytes[i])); };
    // The length is tested first, as the last byte read is number 23. Width and height are four
    // bytes each, highest first: 0, 0, 1, 44 gives 256 + 44 = 300.
    if (bytes.size() >= 24 && bytes.starts_with("\x89PNG")) {
        return {byte(16) * 16777216 + byte(17) * 65536 + byte(18) * 256 + byte(19),
                byte(20) * 16777216 + byte(21) * 65536 + byte(22) * 256 + byte(23)};
    }
    // Here each dimension takes two bytes, lowest first: 64, 1 gives 64 + 256 = 320.
    if (bytes.size() >= 10 && bytes.starts_with("GIF8")) return {byte(6) + byte(7) * 256, byte(8) + byte(9) * 256};
    return {};
}

// Zero means the dimension was not given. It cannot be mistaken for a real value, because a
// dimension that is given must have a magnitude above 0. A missing unit is taken as points.
core::Result<double> points_of(const core::Json* dimension, const char* name) {
    if (!dimension) return 0.0;
    const std::string unit = string_member(*dimension, "unit");
    if (!unit.empty() && unit != "PT") return core::fail("objectSize.{}.unit must be PT.", name);
    const core::Json* magnitude = core::json_member(dimension, "magnitude");
    if (!magnitude || !magnitude->is_number() || magnitude->get<double>() <= 0) {
        return core::fail("objectSize.{}.magnitude must be positive.", name);
    }
    return magnitude->get<double>();
}

// Google's rule: no size gives the picture's own at 96 pixels an inch, one
// dimension keeps the picture's proportions, and both fit the picture
// inside them with its proportions kept.
core::Result<core::Json> placed_size(const core::Json& parameters, PixelSize pixels) {
    const core::Json* size = core::json_member(&parameters, "objectSize");
    const double width = TRY(points_of(core::json_member(size, "width"), "width"));
    const double height = TRY(points_of(core::json_member(size, "height"), "height"));
    // A picture of unknown size takes the dimensions asked for, and 96 pixels for each one
    // missing, so the divisions below never meet a zero. With nothing given, that comes to 72 by
    // 72 points.
    if (pixels.width <= 0 || pixels.height <= 0) pixels = {width > 0 ? width : 96, height > 0 ? height : 96};
    // At 96 pixels and 72 points to the inch, a pixel is 0.75 points, so 400 pixels become 300
    // points.
    double out_width = pixels.width * 0.75;
    double out_height = pixels.height * 0.75;
    if (width > 0 && height > 0) {
        // The smaller ratio is the dimension that limits the picture. For 400 by 200 pixels in a
        // box of 100 by 100, 0.25 is less than 0.5, so the width is 100 and the height 200 * 100 /
        // 400 = 50.
        if (width / pixels.width <= height / pixels.height) {
            out_width = width;
            out_height = pixels.height * width / pixels.width;
        } else {
            out_height = height;
            out_width = pixels.width * height / pixels.height;
        }
    } else if (width > 0) {
        out_width = width;
        out_height = pixels.height * width / pixels.width;
    } else if (height > 0) {
        out_height = height;
        out_width = pixels.width * height / pixels.height;
    }
    return core::Json{{"height", {{"magnitude", out_height}, {"unit", "PT"}}},
                      {"width", {{"magnitude", out_width}, {"unit", "PT"}}}};
}

core::Result<core::Json> insert_inline_image(State& state, core::Json& document, const core::Json& parameters) {
    Tokens tokens = TRY(body_of(document));
    // Settled before the picture is fetched, so a request with a bad location is refused without a
    // fetch.
    const std::size_t position = TRY(insertion_point(tokens, parameters));
    const std::string uri = string_member(parameters, "uri");
    // The copy Google serves is kept at a content address of its own, so a
    // download of the object's contentUri gives the bytes that were fetched.
    const std::string content = TRY(fetch_picture(state, uri));
    // The last part of the content address is the key the bytes are stored under. If nothing is
    // found there, the size stays zero and placed_size falls back to its defaults.
    const auto stored = state.content.find(content.substr(content.rfind('/') + 1));
    const PixelSize pixels = stored == state.content.end() ? PixelSize{} : pixel_size(stored->second.bytes);
    core::Json size = TRY(placed_size(parameters, pixels));

    const std::string id = state.fresh("kix.picture");
    const core::Json margin = {{"magnitude", 9}, {"unit", "PT"}};
    // The object is stored under the id its token will carry. The token goes in before store_body
    // runs, which would otherwise drop the object as one that no element names.
    document["inlineObjects"][id] = {{"objectId", id},
                                     {"inlineObjectProperties",
                                      {{"embeddedObject",
                                        {{"imageProperties", {{"contentUri", content}, {"sourceUri", uri}}},
                                         {"embeddedObjectBorder",
                                          {{"color", {{"color", {{"rgbColor", core::Json::object()}}}}},
                                           {"width", {{"unit", "PT"}}},
                                           {"dashStyle", "SOLID"},
                                           {"propertyState", "NOT_RENDERED"}}},
                                         {"size", std::move(size)},
                                         {"marginTop", margin},
                                         {"marginBottom", margin},
                                         {"marginRight", margin},
                                         {"marginLeft", margin}}}}}};
    // A picture takes up one index whatever its size, so the text after it moves by one.
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(position),
                  Token{Mark::object, id, 1, style_at(tokens, position), core::Json::object()});
    TRY(store_body(document, tokens, kInsideParagraph));
    // The id lets the sender find this picture in its next read of the document.
    return core::Json{{"insertInlineImage", {{"objectId", id}}}};
}

// ------------------------------------------------------------------ member shapes

core::Json location_shape() { return core::Json{{"index", "integer"}, {"segmentId", "string"}, {"tabId", "string"}}; }
// Has no index member, so an index sent with endOfSegmentLocation is refused as an unknown name.
core::Json segment_end_shape() { return core::Json{{"segmentId", "string"}, {"tabId", "string"}}; }
// These shapes speak check_leaf's vocabulary: a word for a single value, an object for its
// members, a list with one entry for what each item must be.
core::Json range_shape() {
    return core::Json{{"startIndex", "integer"}, {"endIndex", "integer"}, {"segmentId", "string"}, {"tabId", "string"}};
}
core::Json dimension_shape() { return core::Json{{"magnitude", "number"}, {"unit", "string"}}; }
core::Json color_shape() {
    return core::Json{{"color", {{"rgbColor", {{"red", "number"}, {"green", "number"}, {"blue", "number"}}}}}};
}
// Serves twice: check_members holds the style that was sent against it, and masked_fields looks up
// the mask's paths in it. A style member added here is therefore accepted in both places at once.
core::Json text_style_shape() {
    return core::Json{{"bold", "boolean"},
                      {"italic", "boolean"},
                      {"underline", "boolean"},
                      {"strikethrough", "boolean"},
                      {"smallCaps", "boolean"},
                      {"baselineOffset", "string"},
                      {"fontSize", dimension_shape()},
                      {"foregroundColor", color_shape()},
                      {"backgroundColor", color_shape()},
                      {"weightedFontFamily", {{"fontFamily", "string"}, {"weight", "integer"}}},
                      {"link", {{"url", "string"}, {"bookmarkId", "string"}, {"headingId", "string"}}}};
}
// A mask may name only these members or a path below one, such as spaceAbove.magnitude. A
// paragraph style field missing from this list is refused in the style and in the mask alike.
core::Json paragraph_style_shape() {
    return core::Json{{"namedStyleType", "string"},       {"alignment", "string"},
                      {"lineSpacing", "number"},          {"direction", "string"},
                      {"spacingMode", "string"},          {"spaceAbove", dimension_shape()},
                      {"spaceBelow", dimension_shape()},  {"indentFirstLine", dimension_shape()},
                      {"indentStart", dimension_shape()}, {"indentEnd", dimension_shape()},
                      {"keepLinesTogether", "boolean"},   {"keepWithNext", "boolean"},
                      {"avoidWidowAndOrphan", "boolean"}};
}

// Files the function and its shape under the same name, which apply_batch looks up in both maps.
// Adding a name again replaces both, so a kind is never checked against the shape of the one it
// replaced.
void add_docs_kind(State& state, const char* name, core::Json shape, FakeBatchKind kind) {
    state.docs_kinds[name] = std::move(kind);
    state.docs_shapes[name] = std::move(shape);
}

}  // namespace

void add_builtin_docs_kinds(State& state) {
    // Wraps the kinds that need fresh ids or fetched pictures, so they can be called with document
    // and parameters like the others. The state is held by reference inside a function that the
    // state itself stores, so it must stay where it is for as long as its kinds are used.
    const auto with_state = [&state](auto function) {
        return [&state, function](core::Json& document, const core::Json& parameters) {
            return function(state, document, parameters);
        };
    };
    add_docs_kind(state, "insertText",
                  {{"text", "string"}, {"location", location_shape()}, {"endOfSegmentLocation", segment_end_shape()}},
                  insert_text);
    add_docs_kind(state, "deleteContentRange", {{"range", range_shape()}}, delete_content_range);
    // The list around the word for tabIds means a list of strings; its single entry is the shape
    // for each item.
    add_docs_kind(state, "replaceAllText",
                  {{"containsText", {{"text", "string"}, {"matchCase", "boolean"}}},
                   {"replaceText", "string"},
                   {"tabsCriteria", {{"tabIds", core::Json::array({"string"})}}}},
                  replace_all_text);
    add_docs_kind(state, "updateTextStyle",
                  {{"range", range_shape()}, {"textStyle", text_style_shape()}, {"fields", "string"}},
                  update_text_style);
    add_docs_kind(state, "updateParagraphStyle",
                  {{"range", range_shape()}, {"paragraphStyle", paragraph_style_shape()}, {"fields", "string"}},
                  update_paragraph_style);
    add_docs_kind(state, "createParagraphBullets", {{"range", range_shape()}, {"bulletPreset", "string"}},
                  with_state(create_paragraph_bullets));
    add_docs_kind(state, "deleteParagraphBullets", {{"range", range_shape()}}, delete_paragraph_bullets);
    // Both ways to give a place are listed because the shape cannot say that just one is allowed;
    // insertion_point enforces that.
    add_docs_kind(state, "insertInlineImage",
                  {{"uri", "string"},
                   {"location", location_shape()},
                   {"endOfSegmentLocation", segment_end_shape()},
                   {"objectSize", {{"height", dimension_shape()}, {"width", dimension_shape()}}}},
                  with_state(insert_inline_image));
}

}  // namespace hubtest::fake_google
