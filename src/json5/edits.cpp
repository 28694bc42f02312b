/*
 * Turns a change to one object member into splices, given as offsets into the text the nodes were
 * read from. The layout decides the form: objects that span lines get pretty-printed values,
 * others get everything on one line. Nothing is applied here. Once the caller has made the
 * splices, the nodes and offsets no longer fit the text, so the next edit needs a new planner.
 */
#include "json5/edits.h"

#include "core/json.h"
#include "core/text.h"


namespace json5::detail {
namespace {

std::string one_line_member(std::string_view key, const core::Json& value) {
    return render_key(key) + ": " + render_one_line(value);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Keeps a view of the text and a reference to the nodes, so both must outlive the planner. text_
// and nodes_ must stay declared before style_, because find_indent_unit reads them while style_ is
// being initialized.
EditPlanner::EditPlanner(std::string_view text, const std::vector<Node>& nodes)
    : text_(text), nodes_(nodes), style_{find_indent_unit(), std::string(core::line_break_of(text))} {}

// The file's indentation step: how much deeper the first member that starts
// its own line stands than the line its object opens on.
std::string EditPlanner::find_indent_unit() const {
    for (const Node& node : nodes_) {
        if (node.members.empty() || !starts_line(text_, node.members.front().key_begin)) continue;
        const std::string_view outer = indentation_at(text_, node.begin);
        const std::string_view inner = indentation_at(text_, node.members.front().key_begin);
        // With one tab before the object's line and two before its member, the step is one tab.
        // Objects whose member does not extend the outer indentation are passed over.
        if (inner.size() > outer.size() && inner.starts_with(outer)) return std::string(inner.substr(outer.size()));
    }
    return "  ";
}

bool EditPlanner::spans_lines(const Node& node) const { return has_line_break(text_, node.begin, node.end); }

std::string EditPlanner::pretty_member(std::string_view key, const core::Json& value, std::string_view indent) const {
    return render_key(key) + ": " + render_pretty(value, indent, style_);
}

std::vector<Splice> EditPlanner::replace_value(std::size_t object, const Member& member,
                                               const core::Json& value) const {
    const Node& old = nodes_[member.value];
    // The value's first line follows its key, so only its later lines need the indentation of the
    // key's line.
    std::string text = spans_lines(nodes_[object])
                           ? render_pretty(value, indentation_at(text_, member.key_begin), style_)
                           : render_one_line(value);
    return {{old.begin, old.end, std::move(text)}};
}

std::vector<Splice> EditPlanner::insert_member(std::size_t object, std::string_view key,
                                               const core::Json& value) const {
    const Node& node = nodes_[object];
    if (node.members.empty()) return insert_first_member(object, key, value);
    const Member& last = node.members.back();
    const std::size_t value_end = nodes_[last.value].end;
    const bool trailing_comma = last.comma != kNone;
    if (!spans_lines(node)) {
        // The trailing comma is kept as a habit of the object: {"a": 1,} becomes {"a": 1, "b":
        // 2,}.
        if (trailing_comma) return {{last.comma + 1, last.comma + 1, " " + one_line_member(key, value) + ","}};
        return {{value_end, value_end, ", " + one_line_member(key, value)}};
    }
    const std::string indent = starts_line(text_, last.key_begin)
                                   ? std::string(indentation_at(text_, last.key_begin))
                                   : std::string(indentation_at(text_, node.begin)) + style_.indent_unit;
    // After the last member's line, comments on it included.
    const std::size_t at = skip_same_line_trivia(text_, trailing_comma ? last.comma + 1 : value_end);
    std::vector<Splice> splices;
    // The comma goes right after the value, ahead of any comment: "a": 1 // note becomes "a": 1,
    // // note. It must be listed first, as both splices share one offset when nothing follows the
    // value on its line.
    if (!trailing_comma) splices.push_back({value_end, value_end, ","});
    splices.push_back({at, at, style_.line_break + indent + pretty_member(key, value, indent) + (trailing_comma ? "," : "")});
    return splices;
}

std::vector<Splice> EditPlanner::insert_first_member(std::size_t object, std::string_view key,
                                                     const core::Json& value) const {
    const Node& node = nodes_[object];
    const std::size_t close = node.end - 1;
    // Comments inside the empty object stay; the member goes after them.
    std::size_t keep = close;
    while (keep > node.begin + 1 && is_ascii_space(text_[keep - 1])) --keep;
    const std::string before = keep > node.begin + 1 ? " " : "";
    // "{}" in a file laid out over lines is an empty object written short,
    // not a one-line style to keep.
    const bool lines = spans_lines(node) || node.parent == kNone || spans_lines(nodes_[node.parent]);
    if (!lines) return {{keep, close, before + one_line_member(key, value)}};
    const std::string outer(indentation_at(text_, node.begin));
    const std::string inner = outer + style_.indent_unit;
    return {{keep, close,
             style_.line_break + inner + pretty_member(key, value, inner) + style_.line_break + outer}};
}

std::vector<Splice> EditPlanner::remove_member(std::size_t object, std::size_t index) const {
    const Node& node = nodes_[object];
    const Member& member = node.members[index];
    std::size_t begin = member.key_begin;
    std::size_t end = member.comma != kNone ? member.comma + 1 : nodes_[member.value].end;
    const std::size_t tail = skip_same_line_trivia(text_, end);
    // The line goes as a whole only if this member and its trivia are alone on it; a closing brace
    // or another member after it rules that out.
    const bool own_line = starts_line(text_, begin) && past_line_break(text_, tail) != tail;
    if (own_line) {
        begin = line_start(text_, begin);
        end = past_line_break(text_, tail);
    } else if (member.comma != kNone) {
        // Removing a from {"a": 1, "b": 2} takes the blank after the comma too, leaving {"b": 2}.
        end = skip_blanks(text_, end);
    }
    // A comment left elsewhere in the object fails this test, so it is not swept away with the
    // white space.
    if (node.members.size() == 1 && is_white(text_, node.begin + 1, begin) && is_white(text_, end, node.end - 1)) {
        return {{node.begin + 1, node.end - 1, ""}};
    }
    std::vector<Splice> splices;
    // Only the last member can lack a comma; the one before it loses its
    // own, so that a strict JSON reader still takes the text.
    if (member.comma == kNone && index > 0) {
        const std::size_t comma = node.members[index - 1].comma;
        // For a member on its own line only the comma's byte goes, so a comment behind that comma
        // survives. Otherwise the gap goes too: removing b from {"a": 1, "b": 2} leaves {"a": 1}.
        splices.push_back({comma, own_line ? comma + 1 : begin, ""});
    }
    splices.push_back({begin, end, ""});
    return splices;
}

}  // namespace json5::detail
