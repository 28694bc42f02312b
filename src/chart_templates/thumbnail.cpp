// The SVG thumbnails of chart defaults come from the front end and from the
// service, and the front end shows them inline; so a thumbnail is kept only
// when an XML parser that loads nothing (no DTD, no entities, no network)
// reads it as one svg element tree that can neither run code nor reach
// outside itself.
#include "chart_templates/sanitize.h"
#include "core/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace chart_templates {
namespace {

constexpr std::size_t kMinThumbnailBytes = 4;
constexpr std::size_t kMaxThumbnailBytes = 200'000;

// Elements that run code or embed other documents.
constexpr std::array<std::string_view, 5> kActiveElements{"script", "foreignobject", "iframe", "object", "embed"};
// Elements that can set an attribute later, after any check of the text.
constexpr std::array<std::string_view, 5> kAnimationElements{"set", "animate", "animatemotion", "animatetransform",
                                                             "animatecolor"};

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct XmlTextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::string_view name_of(const xmlChar* name) {
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

bool is_one_of(std::string_view name, const auto& names) {
    const std::string lower = core::ascii_lower(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

bool starts_with_on(std::string_view name) { return name.size() >= 2 && core::iequals_ascii(name.substr(0, 2), "on"); }

std::string content_of(const xmlNode* node) {
    std::unique_ptr<xmlChar, XmlTextFree> text(xmlNodeGetContent(node));
    return text ? std::string(name_of(text.get())) : std::string();
}

bool is_css_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Every url(...) in the text points into this picture ("#id"). A backslash
// (a CSS escape could spell "url" or hide a scheme) and @import refuse the
// text outright.
bool references_stay_inside(std::string_view text) {
    if (text.find('\\') != std::string_view::npos) return false;
    const std::string lower = core::ascii_lower(text);
    if (lower.find("@import") != std::string::npos) return false;
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
        std::size_t target = at + 4;
        while (target < lower.size() && is_css_blank(lower[target])) ++target;
        if (target < lower.size() && (lower[target] == '"' || lower[target] == '\'')) ++target;
        if (target >= lower.size() || lower[target] != '#') return false;
    }
    return true;
}

bool attribute_is_safe(const xmlAttr* attribute) {
    const std::string_view name = name_of(attribute->name);
    // Event handlers, and a base that would send "#id" links elsewhere.
    if (starts_with_on(name) || core::iequals_ascii(name, "base")) return false;
    const std::string value = content_of(reinterpret_cast<const xmlNode*>(attribute));
    if (core::iequals_ascii(name, "href") && !core::trim_unicode_whitespace(value).starts_with('#')) return false;
    return references_stay_inside(value);
}

// An animation that would turn an attribute into a link or a handler.
bool animates_a_link_or_handler(const xmlNode* element) {
    if (!is_one_of(name_of(element->name), kAnimationElements)) return false;
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (!core::iequals_ascii(name_of(attribute->name), "attributename")) continue;
        const std::string value = content_of(reinterpret_cast<const xmlNode*>(attribute));
        std::string_view target = core::trim_unicode_whitespace(value);
        if (const std::size_t colon = target.rfind(':'); colon != std::string_view::npos)
            target.remove_prefix(colon + 1);
        if (core::iequals_ascii(target, "href") || starts_with_on(target)) return true;
    }
    return false;
}

bool element_is_safe(const xmlNode* element) {
    if (is_one_of(name_of(element->name), kActiveElements) || animates_a_link_or_handler(element)) return false;
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (!attribute_is_safe(attribute)) return false;
    }
    if (core::iequals_ascii(name_of(element->name), "style") && !references_stay_inside(content_of(element))) {
        return false;
    }
    return true;
}

bool node_is_safe(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return element_is_safe(node);
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            return true;
        // Entities, declarations, processing instructions (a style sheet
        // link among them) and anything else have no place in a picture.
        default:
            return false;
    }
}

// Walks the whole document, root and its siblings, without recursion.
bool tree_is_safe(const xmlDoc* doc) {
    const xmlNode* node = doc->children;
    while (node) {
        if (!node_is_safe(node)) return false;
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == reinterpret_cast<const xmlNode*>(doc)) node = nullptr;
        }
        if (node) node = node->next;
    }
    return true;
}

bool is_safe_svg(std::string_view text) {
    // libxml2 sets up its globals once before parsers on several threads use them.
    static const bool parser_ready = (xmlInitParser(), true);
    (void)parser_ready;
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: entities
    // stay unexpanded and no DTD is read; nothing is fetched either.
    const std::unique_ptr<xmlDoc, XmlDocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || doc->intSubset || doc->extSubset) return false;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || name_of(root->name) != "svg") return false;
    return tree_is_safe(doc.get());
}

}  // namespace

std::string clean_thumbnail(std::string_view text) {
    if (!core::is_valid_utf8(text)) return {};
    text = core::trim_unicode_whitespace(text);
    if (text.size() < kMinThumbnailBytes || text.size() > kMaxThumbnailBytes) return {};
    if (!text.starts_with("<svg") || core::ascii_lower(text).find("<script") != std::string::npos) return {};
    if (!is_safe_svg(text)) return {};
    return std::string(text);
}

}  // namespace chart_templates
