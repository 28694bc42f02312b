// The document preview's HTML, made safe for a web view that holds native
// commands. Drive's export is parsed with libxml2's forgiving HTML parser and
// written out again by this file alone: only allowed elements and attributes
// survive, every text and attribute value is escaped, and nothing of the
// input's own markup reaches the output unparsed. What the parser read as
// one tree is written as markup that an HTML5 parser reads back as the same
// tree, so no parser difference can turn text into markup.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gdocs_head/preview.h"

namespace gdocs_head {
namespace {

// ---- what each element becomes

enum class Fate {
    keep,    // written with its allowed attributes and its children
    void_,   // written as a tag without children (br, hr, img, col)
    unwrap,  // not written, its children are
    drop,    // not written, nor anything inside it
    // An HTML void element that is not written. It holds nothing in HTML, but
    // libxml2 knows some of them (embed, source, track) as containers and
    // puts the content after them inside: that content is written.
    empty,
    // Written as its text alone. A browser reads a text area's content as
    // text, libxml2 as markup: no element inside it is written.
    text_only,
    style,   // a style sheet: written when its text is safe, else dropped
};

struct ElementRule {
    std::string_view name;
    Fate fate;
};

// Sorted by name for a binary search. Elements not listed are unwrapped:
// their tags go, their text stays.
constexpr auto kElementRules = std::to_array<ElementRule>({
    {"a", Fate::keep},
    {"applet", Fate::drop},
    {"audio", Fate::drop},
    {"b", Fate::keep},
    {"base", Fate::empty},
    {"blockquote", Fate::keep},
    {"body", Fate::unwrap},  // the document's own body is written apart
    {"br", Fate::void_},
    {"button", Fate::drop},
    {"canvas", Fate::drop},
    {"caption", Fate::keep},
    {"code", Fate::keep},
    {"col", Fate::void_},
    {"colgroup", Fate::keep},
    {"datalist", Fate::drop},
    {"dd", Fate::keep},
    {"dialog", Fate::drop},
    {"div", Fate::keep},
    {"dl", Fate::keep},
    {"dt", Fate::keep},
    {"em", Fate::keep},
    {"embed", Fate::empty},
    {"form", Fate::drop},
    {"frame", Fate::drop},
    {"frameset", Fate::drop},
    {"h1", Fate::keep},
    {"h2", Fate::keep},
    {"h3", Fate::keep},
    {"h4", Fate::keep},
    {"h5", Fate::keep},
    {"h6", Fate::keep},
    {"head", Fate::drop},  // only the document's own head is read, apart
    {"hr", Fate::void_},
    {"html", Fate::unwrap},
    {"i", Fate::keep},
    {"iframe", Fate::drop},
    {"img", Fate::void_},
    {"input", Fate::empty},
    {"isindex", Fate::empty},
    {"keygen", Fate::empty},
    {"li", Fate::keep},
    {"link", Fate::empty},
    {"math", Fate::drop},
    {"meta", Fate::empty},
    {"noembed", Fate::drop},
    {"noframes", Fate::drop},
    {"noscript", Fate::drop},
    {"object", Fate::drop},
    {"ol", Fate::keep},
    // A list's choices are text the reader sees.
    {"optgroup", Fate::unwrap},
    {"option", Fate::unwrap},
    {"p", Fate::keep},
    {"param", Fate::empty},
    {"plaintext", Fate::drop},
    {"portal", Fate::drop},
    {"pre", Fate::keep},
    {"s", Fate::keep},
    {"script", Fate::drop},
    {"select", Fate::unwrap},
    {"small", Fate::keep},
    {"source", Fate::empty},
    {"span", Fate::keep},
    {"strong", Fate::keep},
    {"style", Fate::style},
    {"sub", Fate::keep},
    {"sup", Fate::keep},
    {"svg", Fate::drop},
    {"table", Fate::keep},
    {"tbody", Fate::keep},
    {"td", Fate::keep},
    {"template", Fate::drop},
    {"textarea", Fate::text_only},
    {"tfoot", Fate::keep},
    {"th", Fate::keep},
    {"thead", Fate::keep},
    // The front end names the document itself; a title would be invisible.
    {"title", Fate::drop},
    {"tr", Fate::keep},
    {"track", Fate::empty},
    {"u", Fate::keep},
    {"ul", Fate::keep},
    {"video", Fate::drop},
    {"xmp", Fate::drop},
});

static_assert(std::is_sorted(kElementRules.begin(), kElementRules.end(),
                             [](const ElementRule& a, const ElementRule& b) { return a.name < b.name; }));

std::string_view name_of(const xmlNode* node) {
    return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view();
}

std::string_view attribute_name(const xmlAttr* attribute) {
    return attribute->name ? std::string_view(reinterpret_cast<const char*>(attribute->name)) : std::string_view();
}

Fate fate_of(std::string_view element) {
    const auto* it = std::lower_bound(kElementRules.begin(), kElementRules.end(), element,
                                      [](const ElementRule& rule, std::string_view name) { return rule.name < name; });
    return it != kElementRules.end() && it->name == element ? it->fate : Fate::unwrap;
}

// ---- texts

bool ascii_space_or_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        if (ascii_lower(text[i]) != lower_prefix[i]) return false;
    }
    return true;
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

// Appends text escaped for an element or a double-quoted attribute. NUL and
// bytes that are not UTF-8 become U+FFFD, so the answer is always valid
// UTF-8 text for the front end's JSON.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;  // start of the run not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::string_view replacement;
        std::size_t width = 1;
        switch (c) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                replacement = "&quot;";
                break;
            case '\'':
                replacement = "&#39;";
                break;
            case '\0':
                replacement = "\xEF\xBF\xBD";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x80) {
                    width = utf8_sequence(text, i);
                    if (width == 0) {
                        replacement = "\xEF\xBF\xBD";
                        width = 1;
                    }
                }
        }
        if (replacement.empty()) {
            i += width;
            continue;
        }
        out.append(text.data() + plain, i - plain);
        out += replacement;
        i += width;
        plain = i;
    }
    out.append(text.data() + plain, text.size() - plain);
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = utf8_sequence(text, i);
        if (width == 0) return false;
        i += width;
    }
    return true;
}

// The concatenated text of a list of nodes (an attribute's value, a style
// sheet's children).
std::string text_of(const xmlNode* first) {
    std::string text;
    for (const xmlNode* child = first; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    }
    return text;
}

// The parser has decoded the value's entities already.
std::string attribute_value(const xmlAttr* attribute) { return text_of(attribute->children); }

// ---- addresses

// An address as a browser reads its scheme: entities are already decoded by
// the parser; ASCII white space and control characters go.
std::string address_without_space(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (!ascii_space_or_control(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

bool embedded_picture(std::string_view address) {
    for (const std::string_view type : {"data:image/png", "data:image/jpeg", "data:image/gif"}) {
        if (starts_with_folded(address, type) && address.size() > type.size() &&
            (address[type.size()] == ';' || address[type.size()] == ','))
            return true;
    }
    return false;
}

bool link_allowed(std::string_view address) {
    return starts_with_folded(address, "https:") || starts_with_folded(address, "http:") ||
           starts_with_folded(address, "mailto:") || address.starts_with('#');
}

bool picture_allowed(std::string_view address) {
    return starts_with_folded(address, "https:") || embedded_picture(address);
}

// ---- style sheets and style attributes

// CSS as a browser's tokenizer would compare it: escapes decoded, comments,
// white space and control characters removed, ASCII lower-cased. Only for
// checking; the sheet is written as it came.
std::string css_for_checking(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    auto hex_value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = ascii_lower(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::size_t i = 0;
    while (i < css.size()) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (c == '\\' && i + 1 < css.size()) {
            std::size_t j = i + 1;
            std::uint32_t code = 0;
            int digits = 0;
            while (j < css.size() && digits < 6 && hex_value(css[j]) >= 0) {
                code = code * 16 + static_cast<std::uint32_t>(hex_value(css[j]));
                ++j;
                ++digits;
            }
            if (digits > 0) {
                // Only ASCII matters to the checks; anything else stands in as '?'.
                out += code > 0x20 && code < 0x7f ? ascii_lower(static_cast<char>(code)) : '?';
                if (j < css.size() && ascii_space_or_control(static_cast<unsigned char>(css[j]))) ++j;
                i = j;
                continue;
            }
            i += 1;  // "\x" is "x"; a backslash before a line break vanishes below
            continue;
        }
        if (!ascii_space_or_control(static_cast<unsigned char>(c))) out += ascii_lower(c);
        ++i;
    }
    return out;
}

// Whether every url( of the (checked) CSS names an https address or an
// embedded picture.
bool css_addresses_allowed(std::string_view css) {
    for (std::size_t at = css.find("url("); at != std::string_view::npos; at = css.find("url(", at + 4)) {
        std::string_view address = css.substr(at + 4);
        if (!address.empty() && (address.front() == '"' || address.front() == '\'')) address.remove_prefix(1);
        if (!picture_allowed(address)) return false;
    }
    return true;
}

// A style attribute or sheet is kept only when it can neither run script,
// fetch from where a picture may not come, nor close its own element.
bool css_allowed(std::string_view css) {
    if (css.find('<') != std::string_view::npos) return false;
    const std::string checked = css_for_checking(css);
    for (const std::string_view refused : {"<", "expression", "@import", "behavior", "javascript:", "-moz-binding",
                                           "image-set(", "image(", "vbscript:"}) {
        if (checked.find(refused) != std::string::npos) return false;
    }
    return css_addresses_allowed(checked);
}

// ---- attributes

enum class Attr { plain, link, picture, style, id, list_type };

struct AttributeRule {
    std::string_view name;
    Attr kind;
};

constexpr auto kAttributeRules = std::to_array<AttributeRule>({
    {"align", Attr::plain},
    {"alt", Attr::plain},
    {"class", Attr::plain},
    {"colspan", Attr::plain},
    {"dir", Attr::plain},
    {"height", Attr::plain},
    {"href", Attr::link},
    {"id", Attr::id},
    {"lang", Attr::plain},
    {"rowspan", Attr::plain},
    {"src", Attr::picture},
    {"start", Attr::plain},
    {"style", Attr::style},
    {"title", Attr::plain},
    {"type", Attr::list_type},
    {"valign", Attr::plain},
    {"width", Attr::plain},
});

static_assert(std::is_sorted(kAttributeRules.begin(), kAttributeRules.end(),
                             [](const AttributeRule& a, const AttributeRule& b) { return a.name < b.name; }));

const AttributeRule* attribute_rule(std::string_view name) {
    const auto* it =
        std::lower_bound(kAttributeRules.begin(), kAttributeRules.end(), name,
                         [](const AttributeRule& rule, std::string_view wanted) { return rule.name < wanted; });
    return it != kAttributeRules.end() && it->name == name ? it : nullptr;
}

// An id that cannot shadow a property of the page's document or window:
// ids made only of letters ("cookie", "location") are refused. Drive's own
// ids ("h.1fob9te", "ftnt1", "kix.x") always hold a digit or punctuation.
bool id_allowed(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    bool marked = false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool mark = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
        if (!letter && !mark) return false;
        marked = marked || mark;
    }
    return marked;
}

// A value that could end a comment, a CDATA section or a raw-text element if
// the front end ever wrote the markup out again.
bool breaks_out(std::string_view value) {
    return value.find("</") != std::string_view::npos || value.find("-->") != std::string_view::npos ||
           value.find("--!>") != std::string_view::npos || value.find("]>") != std::string_view::npos;
}

bool is_list(std::string_view element) { return element == "ol" || element == "ul" || element == "li"; }

// The attribute's value as written, or nothing when it is refused.
std::optional<std::string> allowed_value(std::string_view element, Attr kind, std::string value) {
    if (breaks_out(value)) return std::nullopt;
    switch (kind) {
        case Attr::plain:
            return value;
        case Attr::id:
            return id_allowed(value) ? std::optional(std::move(value)) : std::nullopt;
        case Attr::list_type:
            return is_list(element) ? std::optional(std::move(value)) : std::nullopt;
        case Attr::style:
            return css_allowed(value) ? std::optional(std::move(value)) : std::nullopt;
        case Attr::link: {
            if (element != "a") return std::nullopt;
            std::string address = address_without_space(value);
            return link_allowed(address) ? std::optional(std::move(address)) : std::nullopt;
        }
        case Attr::picture: {
            if (element != "img") return std::nullopt;
            std::string address = address_without_space(value);
            return picture_allowed(address) ? std::optional(std::move(address)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- the writer

class Writer {
   public:
    explicit Writer(std::size_t expected) { out_.reserve(expected + 64); }

    void open_tag(const xmlNode* element) {
        const std::string_view name = name_of(element);
        out_ += '<';
        out_ += name;
        std::array<bool, kAttributeRules.size()> written{};
        for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
            const AttributeRule* rule = attribute_rule(attribute_name(attribute));
            if (!rule) continue;
            // A browser reads the first of a repeated name, so a later one
            // never stands in for a refused first.
            bool& seen = written[static_cast<std::size_t>(rule - kAttributeRules.data())];
            if (std::exchange(seen, true)) continue;
            auto value = allowed_value(name, rule->kind, attribute_value(attribute));
            if (!value) continue;
            out_ += ' ';
            out_ += rule->name;
            out_ += "=\"";
            append_escaped(out_, *value);
            out_ += '"';
        }
        out_ += '>';
    }

    void close_tag(const xmlNode* element) {
        out_ += "</";
        out_ += name_of(element);
        out_ += '>';
    }

    // A style sheet's text is raw in HTML: it is written unescaped, and only
    // when it holds no '<' that could end its element early.
    void style_sheet(const xmlNode* element) {
        const std::string css = text_of(element->children);
        if (!valid_utf8(css) || !css_allowed(css)) return;
        open_tag(element);
        out_ += css;
        close_tag(element);
    }

    // The children of `parent`, each with everything inside it.
    void contents(const xmlNode* parent) {
        for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) subtree(child);
    }

    // A node and everything inside it, in document order, without recursion:
    // a hostile document may nest deeper than any stack.
    void subtree(const xmlNode* top) {
        const xmlNode* node = top;
        while (true) {
            const bool descend = enter(node);
            if (descend && node->children) {
                node = node->children;
                continue;
            }
            if (descend) leave(node);
            // Climb while there is no next sibling, closing what was opened.
            while (true) {
                if (node == top) return;
                if (node->next) {
                    node = node->next;
                    break;
                }
                node = node->parent;
                leave(node);
            }
        }
    }

    std::string& out() { return out_; }

   private:
    // Writes what comes before the node's children; true when they follow.
    bool enter(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) append_escaped(out_, reinterpret_cast<const char*>(node->content));
            return false;
        }
        // Comments, processing instructions, entity nodes and the rest are dropped.
        if (node->type != XML_ELEMENT_NODE) return false;
        switch (fate_of(name_of(node))) {
            case Fate::keep:
                open_tag(node);
                return true;
            case Fate::void_:
                open_tag(node);
                return false;
            case Fate::unwrap:
            case Fate::empty:
                return true;
            case Fate::style:
                style_sheet(node);
                return false;
            case Fate::text_only:
                append_text_content(node);
                return false;
            case Fate::drop:
                return false;
        }
        return false;
    }

    // libxml2 collects the text of every descendant without recursion.
    void append_text_content(const xmlNode* element) {
        xmlChar* content = xmlNodeGetContent(element);
        if (!content) return;
        append_escaped(out_, reinterpret_cast<const char*>(content));
        xmlFree(content);
    }

    void leave(const xmlNode* element) {
        if (fate_of(name_of(element)) == Fate::keep) close_tag(element);
    }

    std::string out_;
};

const xmlNode* first_element(const xmlNode* parent, std::string_view name) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && name_of(child) == name) return child;
    }
    return nullptr;
}

// The document element's allowed attributes, written on our own tag.
void open_structural(Writer& writer, const xmlNode* element, std::string_view fallback) {
    if (element) {
        writer.open_tag(element);
    } else {
        writer.out() += fallback;
    }
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

std::string sanitize_html(std::string_view html) {
    // libxml2 sets up its globals once before parsers on several threads use them.
    static const bool parser_ready = (xmlInitParser(), true);
    (void)parser_ready;
    // libxml2 reads at most INT_MAX bytes at once; an export that large is
    // shown as empty rather than cut.
    std::unique_ptr<xmlDoc, DocFree> doc;
    if (html.size() < static_cast<std::size_t>(INT32_MAX)) {
        doc.reset(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    }
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    const xmlNode* html_element = root && name_of(root) == "html" ? root : nullptr;
    const xmlNode* head = first_element(html_element, "head");
    const xmlNode* body = first_element(html_element, "body");

    Writer writer(html.size());
    writer.out() += "<!DOCTYPE html>";
    open_structural(writer, html_element, "<html>");
    writer.out() += "<head>";
    // Of the head only the style sheets are kept, so the preview looks as
    // Drive laid it out.
    for (const xmlNode* child = head ? head->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && name_of(child) == "style") writer.style_sheet(child);
    }
    writer.out() += "</head>";
    open_structural(writer, body, "<body>");
    // What the parser left beside the head and body (content after </body>)
    // belongs to the body as well.
    if (html_element) {
        for (const xmlNode* child = html_element->children; child; child = child->next) {
            if (child == body) {
                writer.contents(body);
            } else if (child != head) {
                writer.subtree(child);
            }
        }
    } else if (root) {
        writer.contents(root->parent);
    }
    writer.out() += "</body></html>";
    return std::move(writer.out());
}

}  // namespace gdocs_head
