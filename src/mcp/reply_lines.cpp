#include "mcp/reply_lines.h"

#include "core/json.h"
#include "core/text.h"
#include "mcp/json_text.h"
#include "mcp/tool_args.h"

namespace mcp::reply_lines {

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::string join(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string_view trim(std::string_view text) {
    if (core::is_valid_utf8(text)) return core::trim_unicode_whitespace(text);
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

namespace {

constexpr std::string_view kBreak = " / ";

// The length of the line break that begins at `at`, or 0.
// Python's str.splitlines breaks at VT, FF and the separators U+001C to
// U+001E as well, and agents' hosts read replies with it.
std::size_t break_at(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || (c >= '\x1C' && c <= '\x1E')) return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\xC2') return at + 1 < text.size() && text[at + 1] == '\x85' ? 2 : 0;
    if (c == '\xE2') {
        return at + 2 < text.size() && text[at + 1] == '\x80' && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9') ? 3
                                                                                                              : 0;
    }
    return 0;
}

bool may_break(char c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= '\x1C' && c <= '\x1E') || c == '\xC2' ||
           c == '\xE2';
}

// JSON text keeps the control characters escaped already; the three
// breaks beyond ASCII come out raw.
std::string escape_json_breaks(std::string text) {
    if (text.find('\xC2') == std::string::npos && text.find('\xE2') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 0 : break_at(text, at);
        if (length == 0) {
            out += text[at++];
            continue;
        }
        out += length == 2 ? "\\u0085" : (text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        at += length;
    }
    return out;
}

}  // namespace

void append_one_line(std::string& out, std::string_view text) {
    std::size_t done = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!may_break(text[at])) {
            ++at;
            continue;
        }
        const std::size_t length = break_at(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        out.append(text.substr(done, at - done));
        out += kBreak;
        at += length;
        done = at;
    }
    out.append(text.substr(done));
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_one_line(out, text);
    return out;
}

std::string json_line(const core::Json& value) {
    return escape_json_breaks(value.dump(-1, ' ', false, core::Json::error_handler_t::replace));
}

std::string plain_line(const core::Json& value) {
    if (value.is_string()) return one_line(value.get_ref<const std::string&>());
    return escape_json_breaks(tools::value_to_plain(value));
}

std::string pretty_json_lines(const core::Json& value) { return escape_json_breaks(to_sorted_pretty_json(value)); }

}  // namespace mcp::reply_lines
