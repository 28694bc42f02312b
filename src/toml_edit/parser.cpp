/*
 * Reads a TOML text from front to back into a Model, and records beside it the byte ranges of
 * sections, key/value lines and inline tables, which nodes point to by index. The main loop goes
 * line by line: a header switches section_, and the key/value lines after it go into that
 * section's table. Values are read by recursion and become loose nodes first, then get defined
 * under their keys. The first error ends the parse.
 */
#include "toml_edit/parser.h"

#include "core/text.h"
#include "toml_edit/scalars.h"

#include <fmt/format.h>

namespace toml_edit::detail {
namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : cursor_(text) {}

    core::Result<Parsed> run() {
        TRY(check_encoding());
        if (cursor_.looking_at("\xEF\xBB\xBF")) cursor_.advance(3);
        // Section 0 is the root table's and has no header line: it begins at 0, and its lines
        // start at 3 after a byte order mark, else at 0. check_depth relies on the root having a
        // section.
        parsed_.sections.push_back(Section{Model::kRoot, 0, cursor_.pos(), kNone});
        parsed_.model.node(Model::kRoot).section = 0;
        for (;;) {
            // Taken before the blanks are skipped, so a line's range includes its indentation.
            const std::size_t line_begin = cursor_.pos();
            cursor_.skip_blanks();
            if (cursor_.at_end()) break;
            const char c = cursor_.peek();
            if (c == '#' || c == '\n' || c == '\r') {
                TRY(cursor_.finish_line("a comment"));
            } else if (c == '[') {
                TRY(header(line_begin));
            } else {
                TRY(key_value(line_begin));
            }
        }
        TRY(check_depth());
        // Moves the result out, so a Parser is good for one run.
        return std::move(parsed_);
    }

private:
    core::Status check_encoding() const {
        const std::size_t bad = core::find_invalid_utf8(cursor_.text());
        if (bad != std::string_view::npos) return cursor_.error_at(bad, "invalid UTF-8");
        return {};
    }

    core::Status header(std::size_t line_begin) {
        const bool array = cursor_.looking_at("[[");
        cursor_.advance(array ? 2 : 1);
        cursor_.skip_blanks();
        const std::size_t keys_begin = cursor_.pos();
        const Keys keys = TRY(scan_keys(cursor_));
        cursor_.skip_blanks();
        const std::string_view closing = array ? "]]" : "]";
        if (!cursor_.looking_at(closing)) return cursor_.error(fmt::format("expected '{}' to close the header", closing));
        cursor_.advance(closing.size());
        // The line is finished before the model is touched, so the position stored below is past
        // the header. The cursor has left the keys by then, which is why the model's error is
        // placed at keys_begin.
        TRY(cursor_.finish_line("the header"));
        auto table = array ? parsed_.model.open_array_element(keys) : parsed_.model.open_table(keys);
        if (!table.ok()) return cursor_.error_at(keys_begin, table.error());
        section_ = parsed_.sections.size();
        parsed_.sections.push_back(Section{*table, line_begin, cursor_.pos(), kNone});
        parsed_.model.node(*table).section = section_;
        return {};
    }

    struct KeyValue {
        std::size_t key_begin, value_begin, value_end;
        std::size_t value;  // its node, defined in the table
    };

    // `keys = value`, defined in `table`; `depth` as for parse_value.
    core::Result<KeyValue> key_value_in(std::size_t table, std::size_t depth) {
        KeyValue read{cursor_.pos(), 0, 0, 0};
        const Keys keys = TRY(scan_keys(cursor_));
        cursor_.skip_blanks();
        if (cursor_.peek() != '=') return cursor_.error("expected '=' after the key");
        cursor_.advance();
        cursor_.skip_blanks();
        read.value_begin = cursor_.pos();
        read.value = TRY(parse_value(depth));
        read.value_end = cursor_.pos();
        // Defining comes after the value is read, so a duplicate key is reported only once its
        // value has parsed, and at the key instead of the cursor.
        const core::Status defined = parsed_.model.define(table, keys, read.value);
        if (!defined.ok()) return cursor_.error_at(read.key_begin, defined.error());
        return read;
    }

    core::Status key_value(std::size_t line_begin) {
        const KeyValue read = TRY(key_value_in(parsed_.sections[section_].table, 0));
        TRY(cursor_.finish_line("the value"));
        Section& section = parsed_.sections[section_];
        // The entry's index is the size before the push. Each line overwrites last_entry, which
        // stays kNone in a section without any.
        section.last_entry = parsed_.entries.size();
        parsed_.model.node(read.value).entry = section.last_entry;
        parsed_.entries.push_back(Entry{section_, line_begin, cursor_.pos(), read.value_begin, read.value_end});
        return {};
    }

    // `depth`: the arrays and inline tables around the value.
    core::Result<std::size_t> parse_value(std::size_t depth) {
        // Only arrays and inline tables add a level: in a = [[1]] the outer array is parsed at
        // depth 1 and the inner at 2.
        switch (cursor_.peek()) {
            case '"':
            case '\'': return parsed_.model.add_value(TRY(scan_string(cursor_)));
            case '[': return parse_array(depth + 1);
            case '{': return parse_inline_table(depth + 1);
            default: return parsed_.model.add_value(TRY(scan_scalar(cursor_)));
        }
    }

    core::Status check_nesting(std::size_t depth) const {
        // Checked before reading further in, which bounds the recursion; a depth of exactly
        // kMaxDepth passes.
        if (depth > kMaxDepth) return cursor_.error(fmt::format("nesting deeper than {} levels", kMaxDepth));
        return {};
    }

    core::Result<std::size_t> parse_array(std::size_t depth) {
        TRY(check_nesting(depth));
        cursor_.advance();
        const std::size_t array = parsed_.model.add_array();
        for (;;) {
            TRY(cursor_.skip_blank_space());
            // This test also allows a trailing comma: in [1, 2,] the loop comes back after the
            // last comma and finds the bracket.
            if (cursor_.peek() == ']') break;
            parsed_.model.add_element(array, TRY(parse_value(depth)));
            TRY(cursor_.skip_blank_space());
            if (cursor_.peek() == ']') break;
            if (cursor_.peek() != ',') return cursor_.error("expected ',' or ']' in the array");
            cursor_.advance();
        }
        cursor_.advance();
        return array;
    }

    core::Result<std::size_t> parse_inline_table(std::size_t depth) {
        TRY(check_nesting(depth));
        Model& model = parsed_.model;
        const std::size_t table = model.add_inline_table();
        // The record is addressed by index, as nested inline tables push to the same vector and
        // may move it. Members are numbered once their value is read, so nested ones come first:
        // in {a = {b = 1}} b is member 0 and a is member 1.
        const std::size_t record = parsed_.inline_tables.size();
        parsed_.inline_tables.push_back(InlineTable{cursor_.pos(), 0, {}});
        model.node(table).inline_table = record;
        cursor_.advance();
        cursor_.skip_blanks();
        while (cursor_.peek() != '}') {
            const KeyValue read = TRY(key_value_in(table, depth));
            const std::size_t member = parsed_.inline_members.size();
            parsed_.inline_members.push_back(InlineMember{record, read.key_begin, read.value_begin, read.value_end});
            parsed_.inline_tables[record].members.push_back(member);
            model.node(read.value).inline_member = member;
            cursor_.skip_blanks();
            if (cursor_.peek() == ',') {
                cursor_.advance();
                cursor_.skip_blanks();
                if (cursor_.peek() == '}') return cursor_.error("an inline table may not end with a comma");
            } else if (cursor_.peek() != '}') {
                return cursor_.error(cursor_.at_line_end() ? "an inline table must stay on one line"
                                                           : "expected ',' or '}' in the inline table");
            }
        }
        parsed_.inline_tables[record].close = cursor_.pos();
        cursor_.advance();
        return table;
    }

    // Tables named by headers and dotted keys add to the nesting that the
    // values themselves have, so the whole is measured once at the end.
    core::Status check_depth() const {
        const Model& model = parsed_.model;
        // Under [[a]] with b = [1], the array a is at depth 1, its element at 2, b at 3 and the 1
        // at 4, though parse_array counted one level.
        auto [index, depth] = model.deepest();
        if (depth <= kMaxDepth) return {};
        // Climbs from the deepest node to the nearest one with a recorded place, since array
        // elements and dotted tables may have none. The root's section ends the climb at the
        // latest.
        for (;; index = model.node(index).parent) {
            const Node& node = model.node(index);
            if (node.entry != kNone) return too_deep(parsed_.entries[node.entry].line_begin);
            if (node.inline_member != kNone) return too_deep(parsed_.inline_members[node.inline_member].key_begin);
            if (node.section != kNone) return too_deep(parsed_.sections[node.section].header_begin);
        }
    }

    core::Error too_deep(std::size_t offset) const {
        return cursor_.error_at(offset, fmt::format("nesting deeper than {} levels", kMaxDepth));
    }

    Cursor cursor_;
    Parsed parsed_;
    std::size_t section_ = 0;
};

}  // namespace

core::Result<Parsed> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace toml_edit::detail
