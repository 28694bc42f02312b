#include "toml_edit/edits.h"

#include "core/text.h"
#include "toml_edit/writer.h"

#include <algorithm>
#include <map>

namespace toml_edit::detail {
namespace {

std::size_t line_start(std::string_view text, std::size_t pos) {
    const std::size_t lf = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

std::string_view indentation_at(std::string_view text, std::size_t line_begin) {
    const std::size_t end = text.find_first_not_of(" \t", line_begin);
    return text.substr(line_begin, std::min(end, text.size()) - line_begin);
}

bool is_white(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Past the blank line starting at `pos`, or `pos` when it is not blank.
std::size_t past_blank_line(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    return is_white(text.substr(pos, end - pos)) ? end : pos;
}

std::size_t skip_blank_lines(std::string_view text, std::size_t pos) {
    for (std::size_t next = past_blank_line(text, pos); next != pos; next = past_blank_line(text, pos)) pos = next;
    return pos;
}

std::size_t skip_blank_lines_back(std::string_view text, std::size_t pos) {
    while (pos > 0) {
        const std::size_t previous = line_start(text, pos - 1);
        if (!is_white(text.substr(previous, pos - previous))) break;
        pos = previous;
    }
    return pos;
}

Keys concat(Keys keys, const Keys& more, std::size_t count) {
    keys.insert(keys.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(count));
    return keys;
}

}  // namespace

EditPlanner::EditPlanner(std::string_view text, const Parsed& parsed)
    : text_(text), parsed_(parsed), model_(parsed.model), line_break_(core::line_break_of(text)) {}

// Where a new line of the section goes: after its last key/value line, or
// its header. The first section has no header: new keys go before the
// first header, or at the end of a text that has none.
std::size_t EditPlanner::section_end(std::size_t section) const {
    const Section& found = parsed_.sections[section];
    if (found.last_entry != kNone) return parsed_.entries[found.last_entry].line_end;
    if (section > 0) return found.header_end;
    return parsed_.sections.size() > 1 ? parsed_.sections[1].header_begin : text_.size();
}

core::Result<std::vector<Splice>> EditPlanner::set(const Keys& path, const core::Json& value) const {
    for (const std::string& key : path) {
        if (!core::is_valid_utf8(key)) return core::fail("keys for TOML must be valid UTF-8");
    }
    const std::string text = TRY(render_value(value));
    std::size_t table = Model::kRoot;
    std::size_t depth = 0;
    for (; depth + 1 < path.size(); ++depth) {
        const std::size_t next = model_.find(table, path[depth]);
        if (next == kNone) break;
        if (!model_.is_table(next)) return core::fail("{} is not a table", render_keys(concat({}, path, depth + 1)));
        table = next;
    }
    const std::size_t existing = depth + 1 == path.size() ? model_.find(table, path.back()) : kNone;
    if (existing == kNone) return insert(table, Keys(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end()), text);

    const Node& node = model_.node(existing);
    if (node.array_of_tables) return core::fail("{} is an array of tables", render_keys(path));
    if (node.entry == kNone && node.inline_member == kNone) return core::fail("{} is a table", render_keys(path));
    if (model_.to_json(existing) == value) return std::vector<Splice>{};
    if (node.entry != kNone) {
        const Entry& entry = parsed_.entries[node.entry];
        return std::vector<Splice>{{entry.value_begin, entry.value_end, text}};
    }
    const InlineMember& member = parsed_.inline_members[node.inline_member];
    return std::vector<Splice>{{member.value_begin, member.value_end, text}};
}

// `keys` (one or more) are new below `table`; they go where that table is
// written, in the same form.
std::vector<Splice> EditPlanner::insert(std::size_t table, const Keys& keys, const std::string& value) const {
    const Node& node = model_.node(table);
    if (node.table_kind == TableKind::inline_table) return insert_inline(node.inline_table, keys, value);
    if (node.table_kind == TableKind::dotted) {
        // Written as dotted keys of another table: add one more beside them.
        const Keys owner = model_.keys_of(node.context);
        const Keys own = model_.keys_of(table);
        const Keys full = concat(Keys(own.begin() + static_cast<std::ptrdiff_t>(owner.size()), own.end()), keys, keys.size());
        const Node& context = model_.node(node.context);
        if (context.table_kind == TableKind::inline_table) return insert_inline(context.inline_table, full, value);
        // After the last of those lines; sub-tables that headers elsewhere
        // add to this table have lines of their own sections.
        std::size_t last = 0;
        for (const std::size_t entry : origins_under(table).entries) {
            if (parsed_.entries[entry].section == context.section) last = std::max(last, entry);
        }
        const Entry& after = parsed_.entries[last];
        return insert_lines(after.line_end,
                            {std::string(indentation_at(text_, after.line_begin)) + render_keys(full) + " = " + value},
                            false);
    }
    const std::string line = render_keys({keys.back()}) + " = " + value;
    if (keys.size() == 1 && node.table_kind != TableKind::implicit) {
        // Indented like the key/value line before it.
        const std::size_t last_entry = parsed_.sections[node.section].last_entry;
        const std::string indent(last_entry != kNone ? indentation_at(text_, parsed_.entries[last_entry].line_begin)
                                                     : std::string_view());
        return insert_lines(section_end(node.section), {indent + line}, false);
    }
    // A table of its own: a new section after the last one that belongs to
    // `table`.
    const std::vector<std::size_t> sections = origins_under(table).sections;
    const std::size_t last = *std::max_element(sections.begin(), sections.end());
    const Keys header = concat(model_.keys_of(table), keys, keys.size() - 1);
    return insert_lines(section_end(last), {"[" + render_keys(header) + "]", line}, true);
}

std::vector<Splice> EditPlanner::insert_inline(std::size_t record, const Keys& keys, const std::string& value) const {
    const InlineTable& table = parsed_.inline_tables[record];
    const std::string member = render_keys(keys) + " = " + value;
    if (table.members.empty()) return {{table.open + 1, table.close, " " + member + " "}};
    const std::size_t end = parsed_.inline_members[table.members.back()].value_end;
    return {{end, end, ", " + member}};
}

std::vector<Splice> EditPlanner::insert_lines(std::size_t pos, std::vector<std::string> lines, bool blank_before) const {
    std::string block;
    for (const std::string& line : lines) block.append(line).append(line_break_);
    // A blank line sets a new section apart, unless one is there already.
    const std::size_t start = line_start(text_, pos == 0 ? 0 : pos - 1);
    const bool document_start = pos <= parsed_.sections.front().header_end;  // past a byte-order mark at most
    if (blank_before && !document_start && !is_white(text_.substr(start, pos - start))) block = line_break_ + block;
    // A text that ends without a line break keeps ending without one.
    if (pos == text_.size() && !document_start && text_.back() != '\n') {
        block = line_break_ + block.substr(0, block.size() - line_break_.size());
    }
    return {{pos, pos, std::move(block)}};
}

EditPlanner::Origins EditPlanner::origins_under(std::size_t node) const {
    Origins origins;
    std::vector<std::size_t> pending{node};
    while (!pending.empty()) {
        const Node& at = model_.node(pending.back());
        pending.pop_back();
        if (at.entry != kNone) {
            origins.entries.push_back(at.entry);
        } else if (at.inline_member != kNone) {
            origins.inline_members.push_back(at.inline_member);
        } else {
            if (at.section != kNone) origins.sections.push_back(at.section);
            pending.insert(pending.end(), at.children.begin(), at.children.end());
        }
    }
    return origins;
}

std::vector<Splice> EditPlanner::remove(std::size_t node) const {
    const Origins origins = origins_under(node);
    struct Range {
        std::size_t begin, end;
        bool section;
    };
    std::vector<Range> ranges;
    for (const std::size_t section : origins.sections) {
        ranges.push_back({parsed_.sections[section].header_begin, section_end(section), true});
    }
    for (const std::size_t entry : origins.entries) {
        ranges.push_back({parsed_.entries[entry].line_begin, parsed_.entries[entry].line_end, false});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    // Lines inside a removed section go with it; sections apart only by
    // blank lines go as one.
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty()) {
            Range& last = merged.back();
            if (range.begin <= last.end ||
                (last.section && range.section && is_white(text_.substr(last.end, range.begin - last.end)))) {
                last.end = std::max(last.end, range.end);
                last.section = last.section || range.section;
                continue;
            }
        }
        merged.push_back(range);
    }
    std::vector<Splice> splices;
    const auto add = [&splices](std::size_t begin, std::size_t end) {
        // Reaching back may run into the range before.
        while (!splices.empty() && begin <= splices.back().end) {
            begin = std::min(begin, splices.back().begin);
            end = std::max(end, splices.back().end);
            splices.pop_back();
        }
        splices.push_back({begin, end, ""});
    };
    for (Range& range : merged) {
        // A section takes the blank lines after it, or before it when it
        // was the last, so that the gaps between the others stay single.
        if (range.section) {
            range.end = skip_blank_lines(text_, range.end);
            if (range.end == text_.size()) range.begin = skip_blank_lines_back(text_, range.begin);
        }
        add(range.begin, range.end);
    }
    // A text that ended without a line break still does: the line before
    // the removed end now ends the text, so it gives up its own.
    if (!splices.empty() && splices.back().end == text_.size() && !text_.ends_with('\n')) {
        const std::size_t begin = splices.back().begin;
        if (begin > 0 && text_[begin - 1] == '\n') add(begin - (begin >= 2 && text_[begin - 2] == '\r' ? 2 : 1), text_.size());
    }
    for (Splice& splice : remove_inline_members(origins.inline_members)) splices.push_back(std::move(splice));
    return splices;
}

// Rewrites the inside of each inline table that loses members from the
// members it keeps, with the spacing the table had.
std::vector<Splice> EditPlanner::remove_inline_members(const std::vector<std::size_t>& members) const {
    std::map<std::size_t, std::vector<std::size_t>> removed;  // inline table -> its removed members
    for (const std::size_t member : members) removed[parsed_.inline_members[member].table].push_back(member);
    std::vector<Splice> splices;
    for (const auto& [record, gone] : removed) {
        const InlineTable& table = parsed_.inline_tables[record];
        const auto slice = [&](std::size_t member) {
            const InlineMember& m = parsed_.inline_members[member];
            return text_.substr(m.key_begin, m.value_end - m.key_begin);
        };
        std::vector<std::size_t> kept;
        for (const std::size_t member : table.members) {
            if (std::find(gone.begin(), gone.end(), member) == gone.end()) kept.push_back(member);
        }
        if (kept.empty()) {
            splices.push_back({table.open + 1, table.close, ""});
            continue;
        }
        const InlineMember& first = parsed_.inline_members[table.members.front()];
        const InlineMember& last = parsed_.inline_members[table.members.back()];
        std::string separator = ", ";
        if (table.members.size() > 1) {
            const InlineMember& second = parsed_.inline_members[table.members[1]];
            separator = text_.substr(first.value_end, second.key_begin - first.value_end);
        }
        std::string inside(text_.substr(table.open + 1, first.key_begin - table.open - 1));
        for (std::size_t i = 0; i < kept.size(); ++i) inside.append(i > 0 ? separator : "").append(slice(kept[i]));
        inside.append(text_.substr(last.value_end, table.close - last.value_end));
        splices.push_back({table.open + 1, table.close, std::move(inside)});
    }
    return splices;
}

}  // namespace toml_edit::detail
