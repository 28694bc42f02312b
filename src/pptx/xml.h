// The editor's XML tree of one package part.
//
// A part read into a Document and written back gives its own text again:
// the prolog and epilog, text with its references, comments, CDATA,
// processing instructions and namespace prefixes are all kept as written.
// Only the blanks inside tags are normalised (one blank before each
// attribute, none before "=", "/>" or ">") and every attribute value is
// written in double quotes. So an edit changes what it touches and nothing
// else of a part the editor does not otherwise understand.
//
// Elements are found by local name, whatever prefix a part uses, and new
// children go before the first sibling that the schema puts after them (the
// follower lists in pptx/xml_followers.h).
#pragma once

#include "core/result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pptx_file {
struct XmlTag;
}

namespace pptx::xml {

// The local names of the elements that the schema places after a new child.
using Followers = std::span<const std::string_view>;

// The part of a qualified name after its last colon.
std::string_view local_name(std::string_view qualified);

// The prefix and the local name joined by a colon, or the bare local name
// for the empty prefix: how every element the editor makes is named.
std::string qualified_name(std::string_view prefix, std::string_view local);

// Plain text as it stands in a part, as character data or between the
// quotes of an attribute: the five special characters as references, and
// the characters XML 1.0 cannot hold dropped, so outside text can never make
// a part that no longer parses.
std::string escape(std::string_view plain);

class Node;

class Element {
public:
    // The qualified name as written.
    std::string name;
    // (qualified key as written, value as it stands between the quotes:
    // references not decoded); file order, duplicates kept.
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
    // Read with a start tag and a separate end tag (an element made by the
    // editor has none until it gets children).
    bool end_tag = false;

    Element();
    explicit Element(std::string name);
    Element(const Element&);
    Element(Element&&) noexcept;
    Element& operator=(const Element&);
    Element& operator=(Element&&) noexcept;
    ~Element();

    // The element of a start or empty-element tag, without children;
    // "bad attribute on <name>: ..." when an attribute cannot be read.
    static core::Result<Element> from_start(const pptx_file::XmlTag& tag);

    // Appends the element's markup.
    void write(std::string& out) const;

    // The decoded value of the attribute with exactly this key, else of the
    // first attribute with its local name (namespace declarations aside).
    // A value that does not decode comes back as stored.
    std::optional<std::string> attr(std::string_view name) const;
    // attr() as a decimal signed 64-bit integer, blanks around it allowed.
    std::optional<std::int64_t> attr_i64(std::string_view name) const;
    // Sets the attribute with exactly this key in place, or appends it. The
    // plain `value` is escaped, and characters XML cannot hold are dropped.
    void set_attr(std::string_view key, std::string_view value);
    Element with_attr(std::string_view key, std::string_view value) &&;

    // The decoded character data of all descendants, in document order.
    std::string text() const;

    const Element* child(std::string_view local) const;
    Element& get_or_add(std::string_view qualified, Followers followers);
    Element& insert_ordered(Element element, Followers followers);
    Element& replace_or_insert(Element element, Followers followers);

    // Every descendant with that local name, each before its own descendants.
    void find_all(std::string_view local, std::vector<const Element*>& found) const;
    // The first match among the children, else the first in each child's subtree in turn.
    Element* find_mut(std::string_view local);
    // The first child of the first name, its first child of the next, ...
    Element* path_mut(std::initializer_list<std::string_view> path);
};

class Node {
public:
    using Element = xml::Element;
    // Character data as written, references kept; adjacent runs are one Text.
    struct Text {
        std::string raw;
    };
    // Any other markup inside an element, verbatim: CDATA, a comment, a
    // processing instruction, a declaration.
    struct Markup {
        std::string raw;
    };

    Node(Element element) : value_(std::move(element)) {}
    Node(Text text) : value_(std::move(text)) {}
    Node(Markup markup) : value_(std::move(markup)) {}

    const Element* element() const { return std::get_if<Element>(&value_); }
    Element* element() { return std::get_if<Element>(&value_); }
    const Text* text() const { return std::get_if<Text>(&value_); }
    Text* text() { return std::get_if<Text>(&value_); }
    const Markup* markup() const { return std::get_if<Markup>(&value_); }

private:
    std::variant<Element, Text, Markup> value_;
};

inline Element::Element() = default;
inline Element::Element(std::string name) : name(std::move(name)) {}
inline Element::Element(const Element&) = default;
inline Element::Element(Element&&) noexcept = default;
inline Element& Element::operator=(const Element&) = default;
inline Element& Element::operator=(Element&&) noexcept = default;
inline Element::~Element() = default;

struct Document {
    // Everything before the root element, exactly as written.
    std::string prolog;
    Element root;
    // Everything after the root element, exactly as written.
    std::string epilog;

    // The tree of one part, or the first fault of its text.
    static core::Result<Document> parse(std::string_view text);

    // The prefix that the root declares for `namespace_uri` ("" for the
    // default namespace); when it declares none, the root gains
    // xmlns:<preferred> and that is the prefix.
    std::string ensure_prefix(std::string_view namespace_uri, std::string_view preferred);

    // Appends prolog, root and epilog.
    void write(std::string& out) const;
    // The whole document as text.
    std::string to_text() const;
};

inline constexpr std::string_view presentationml_namespace =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view drawingml_namespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view relationships_namespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The prefixes one part uses for PresentationML, DrawingML and
// relationships; empty means the root's default namespace.
struct Ns {
    std::string p_prefix;
    std::string a_prefix;
    std::string r_prefix;

    // Reads the root's declarations, declaring on the root those missing
    // under p, a and r: the document may change.
    static Ns of(Document& document);

    std::string p(std::string_view local) const { return qualified_name(p_prefix, local); }
    std::string a(std::string_view local) const { return qualified_name(a_prefix, local); }
    std::string r(std::string_view local) const { return qualified_name(r_prefix, local); }
};

}  // namespace pptx::xml
