// A scanner for the inline scripts of an HTML page, following the parts of
// the HTML tokenizer that decide where a script's text begins and ends:
// comments, start tags with quoted attribute values, and raw-text elements
// whose content runs to their own end tag. The hash of a script must be taken
// over exactly the bytes the web view will execute, so "close enough" is not
// enough here: a "<script>" shown in a comment or inside a <textarea> is no
// script, and a ">" inside a quoted attribute does not end the tag.
#include "asset_pack/pack.h"

#include <array>
#include <optional>

namespace asset_pack {
namespace {

// Elements whose content is text up to their own end tag, never markup.
constexpr std::array<std::string_view, 8> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lower(std::string_view text, std::string_view lowercase_name) {
    if (text.size() != lowercase_name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lowercase_name[i]) return false;
    }
    return true;
}

// The position just after the ">" that ends a start tag whose name ends at
// `at`, or nothing when the document ends first.
std::optional<std::size_t> end_of_start_tag(std::string_view html, std::size_t at) {
    while (at < html.size()) {
        const char c = html[at];
        if (c == '>') return at + 1;
        if (is_space(c) || c == '/') {
            ++at;
            continue;
        }
        // An attribute name (a leading "=" belongs to the name), then maybe a value.
        ++at;
        while (at < html.size() && !is_space(html[at]) && html[at] != '/' && html[at] != '>' && html[at] != '=') ++at;
        while (at < html.size() && is_space(html[at])) ++at;
        if (at >= html.size() || html[at] != '=') continue;
        ++at;
        while (at < html.size() && is_space(html[at])) ++at;
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
            const std::size_t close = html.find(html[at], at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            at = close + 1;
        } else {
            while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
        }
    }
    return std::nullopt;
}

// Where the end tag of a raw-text element begins: "</" + its name in any
// letter case, followed by a blank, "/" or ">". The end of the document
// when there is none.
std::size_t end_tag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (after > html.size() || !equals_lower(html.substr(at + 2, name.size()), name)) continue;
        if (after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>') return at;
    }
    return html.size();
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at).starts_with("<!--")) {
            const std::size_t close = html.find("-->", at + 4);
            if (close == std::string_view::npos) break;
            at = close + 3;
            continue;
        }
        if (at + 1 >= html.size() || !is_ascii_alpha(html[at + 1])) {
            ++at;
            continue;
        }

        std::size_t name_end = at + 1;
        while (name_end < html.size() && is_ascii_alnum(html[name_end])) ++name_end;
        const std::string_view name = html.substr(at + 1, name_end - at - 1);
        const auto content_begin = end_of_start_tag(html, name_end);
        if (!content_begin) break;

        at = *content_begin;
        for (const std::string_view raw : kRawTextElements) {
            if (!equals_lower(name, raw)) continue;
            const std::size_t content_end = end_tag(html, *content_begin, raw);
            if (raw == "script" && content_end > *content_begin) {
                scripts.push_back(html.substr(*content_begin, content_end - *content_begin));
            }
            at = content_end;
            break;
        }
    }
    return scripts;
}

}  // namespace asset_pack
