/*
 * Reads an XML part into a tree of elements, text and other markup, lets callers search and edit
 * it, and writes it back with the untouched pieces as they were read. Document::parse drives the
 * reader and hands each event to a TreeBuilder, which nests elements through a stack of open ones
 * and fills the prolog, root and epilog. Text and attribute values stay in escaped form in the
 * tree: set_attr escapes on the way in, attr and text decode on the way out, and write copies them
 * nearly verbatim. Lookups go by local name, so a part may use whatever prefixes it likes; Ns::of
 * settles which prefixes new elements get, declaring missing ones on the root.
 */
#include "pptx/xml.h"

#include "core/text.h"
#include "pptx_file/xml_reader.h"

#include <algorithm>
#include <charconv>

namespace pptx::xml {
namespace {

// Names and values from the input as text: bytes that are not UTF-8 become
// U+FFFD. Nearly every name is ASCII, which is copied as it stands.
std::string as_text(std::string_view bytes) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative, count as below
    // 0x80 and pass for ASCII.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(bytes) : core::to_utf8_lossy(bytes);
}

// Text and markup nodes never match. The prefix is ignored and the namespace is not compared, so
// "a:t" and "x:t" both match "t".
bool has_local_name(const Node& node, std::string_view local) {
    const Element* element = node.element();
    return element && local_name(element->name) == local;
}

// Whether a declared prefix can name elements: a name without a colon that
// does not begin with a digit, "-" or ".".
bool is_prefix(std::string_view prefix) {
    if (prefix.empty() || prefix.find(':') != std::string_view::npos) return false;
    const auto first = static_cast<unsigned char>(prefix.front());
    // A first byte of 0x80 or more begins a non-ASCII character and is accepted without decoding
    // it.
    return first >= 0x80 || first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

// Attribute values are looked at decoded; one that does not decode (an
// entity no DTD here defines) is taken as it stands.
std::string decoded_or_raw(const std::string& value) {
    auto decoded = pptx_file::decode_xml(value);
    return decoded.ok() ? std::move(decoded).value() : value;
}

// The stored value of the attribute with exactly this key, else of the
// first with its local name (namespace declarations aside). A prefixed name
// looks at prefixed attributes first: r:id on <sldId id="256" rel:id="rId7"/>
// is the relationship rId7, not the slide's own id.
const std::string* attribute_named(const std::vector<std::pair<std::string, std::string>>& attrs,
                                   std::string_view name) {
    for (const auto& [key, value] : attrs) {
        if (key == name) return &value;
    }
    const std::string_view local = local_name(name);
    auto first_with_local_name = [&](bool prefixed_only) -> const std::string* {
        for (const auto& [key, value] : attrs) {
            // Without the first test, a declaration such as xmlns:id would answer a lookup of
            // "id".
            if (key.starts_with("xmlns") || local_name(key) != local) continue;
            // The local names are equal here, so a longer key can only be one with a prefix.
            if (!prefixed_only || key.size() > local.size()) return &value;
        }
        return nullptr;
    };
    // True only when the name asked for has a prefix itself. If no prefixed attribute matches, the
    // search below still accepts a bare one.
    if (name.size() > local.size()) {
        if (const std::string* value = first_with_local_name(true)) return value;
    }
    return first_with_local_name(false);
}

void append_text(const Element& element, std::string& out) {
    for (const Node& child : element.children) {
        if (const Node::Text* text = child.text()) {
            // Decoding may have appended part of the text before it fails; cutting back to this
            // length keeps that part from appearing twice when the raw text is added instead.
            const std::size_t before = out.size();
            if (!pptx_file::append_decoded_xml(out, text->raw)) {
                out.resize(before);
                out += text->raw;
            }
        } else if (const Element* inner = child.element()) {
            append_text(*inner, out);
        }
    }
}

}  // namespace

// Works in a single pass over the characters, so the ampersands it writes are not escaped again.
// Characters XML forbids are dropped first, since no escape could make them legal. Text that is
// already escaped must not be passed in, or it would be escaped twice.
std::string escape(std::string_view plain) {
    const std::string allowed = pptx_file::strip_xml_forbidden(plain);
    std::string out;
    out.reserve(allowed.size());
    for (const char c : allowed) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The result is a view into the argument and lives no longer than it does. For "a:t" the colon is
// at 1, so the view starts at 2 and holds "t"; a name without a colon comes back whole.
std::string_view local_name(std::string_view qualified) {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// An empty prefix gives the bare local name, which fits the empty string ensure_prefix returns for
// a default namespace.
std::string qualified_name(std::string_view prefix, std::string_view local) {
    if (prefix.empty()) return std::string(local);
    std::string name;
    name.reserve(prefix.size() + 1 + local.size());
    name.append(prefix).append(1, ':').append(local);
    return name;
}

// Attributes keep their order and their raw, still escaped values, so write can put them back
// without escaping. The end_tag flag is left to the caller, as the tag alone is all this sees.
core::Result<Element> Element::from_start(const pptx_file::XmlTag& tag) {
    Element element(as_text(tag.name));
    pptx_file::XmlAttributes reader = tag.attributes();
    pptx_file::XmlAttribute attribute;
    for (;;) {
        auto more = reader.next(attribute);
        if (!more.ok()) return core::fail("bad attribute on <{}>: {}", element.name, more.error());
        if (!*more) break;
        element.attrs.emplace_back(as_text(attribute.name), as_text(attribute.raw_value));
    }
    return element;
}

void Element::write(std::string& out) const {
    out += '<';
    out += name;
    for (const auto& [key, value] : attrs) {
        out += ' ';
        out += key;
        out += "=\"";
        // A value read in single quotes may hold a double quote.
        std::size_t pos = 0;
        // Each turn copies the stretch up to the next double quote and then its escape. Nothing
        // else is touched, because stored values are already escaped and a second escape would
        // change them.
        for (std::size_t quote = value.find('"'); quote != std::string::npos; quote = value.find('"', pos)) {
            out.append(value, pos, quote - pos);
            out += "&quot;";
            pos = quote + 1;
        }
        out.append(value, pos);
        out += '"';
    }
    // An element read with separate start and end tags keeps that form even when empty; one
    // without children and without the flag gets the short form.
    if (children.empty() && !end_tag) {
        out += "/>";
        return;
    }
    out += '>';
    for (const Node& child : children) {
        if (const Element* element = child.element()) {
            element->write(out);
        } else if (const Node::Text* text = child.text()) {
            out += text->raw;
        } else {
            out += child.markup()->raw;
        }
    }
    out += "</";
    out += name;
    out += '>';
}

std::optional<std::string> Element::attr(std::string_view name) const {
    const std::string* value = attribute_named(attrs, name);
    if (!value) return std::nullopt;
    return decoded_or_raw(*value);
}

// Gives a number only when the whole value, blanks at the ends aside, is a decimal integer that
// fits 64 bits. " +12 " gives 12, while "12.5", an empty value and an overflowing one give none.
std::optional<std::int64_t> Element::attr_i64(std::string_view name) const {
    const std::optional<std::string> value = attr(name);
    if (!value) return std::nullopt;
    constexpr std::string_view blanks = " \t\n\r\f\v";
    std::string_view digits = *value;
    const std::size_t first = digits.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    // For " 42 " first is 1 and the last non-blank is at 2, so the length is 2 - 1 + 1 = 2.
    digits = digits.substr(first, digits.find_last_not_of(blanks) - first + 1);
    // from_chars takes a "-" but not a "+".
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        // With the plus removed, "+-5" would otherwise be read as -5.
        if (digits.empty() || digits.front() == '-') return std::nullopt;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The end check refuses trailing characters: on "12pt" from_chars succeeds but stops at the
    // "p".
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// Takes plain text. Unlike attr, it matches the whole key, so setting "r:id" leaves "id" and
// "rel:id" alone. An existing attribute keeps its position; a new one goes last.
void Element::set_attr(std::string_view key, std::string_view value) {
    std::string escaped = escape(value);
    for (auto& [existing, stored] : attrs) {
        if (existing == key) {
            stored = std::move(escaped);
            return;
        }
    }
    attrs.emplace_back(std::string(key), std::move(escaped));
}

// Meant for chaining on a temporary; the element is moved out, so the object it is called on must
// not be used afterwards.
Element Element::with_attr(std::string_view key, std::string_view value) && {
    set_attr(key, value);
    return std::move(*this);
}

std::string Element::text() const {
    std::string out;
    append_text(*this, out);
    return out;
}

const Element* Element::child(std::string_view local) const {
    for (const Node& node : children) {
        if (has_local_name(node, local)) return node.element();
    }
    return nullptr;
}

// An element found keeps its own prefix, whatever prefix was asked for; the qualified name is used
// only for a new one. The reference is good until the children change.
Element& Element::get_or_add(std::string_view qualified, Followers followers) {
    const std::string_view local = local_name(qualified);
    for (Node& node : children) {
        if (has_local_name(node, local)) return *node.element();
    }
    return insert_ordered(Element(std::string(qualified)), followers);
}

// Keeps the child order a schema demands: followers lists the local names that must come after the
// new element, which goes before the first of them. With children x, y, z and followers holding z,
// it lands between y and z; with no follower present it goes last.
Element& Element::insert_ordered(Element element, Followers followers) {
    auto follows = [&](const Node& node) {
        const Element* sibling = node.element();
        return sibling && std::find(followers.begin(), followers.end(), local_name(sibling->name)) != followers.end();
    };
    const auto at = std::find_if(children.begin(), children.end(), follows);
    // Inserting may move the other children in memory, so pointers and references to them taken
    // earlier are no longer usable.
    return *children.insert(at, Node(std::move(element)))->element();
}

// Only the first match is replaced, in its place and with all its attributes and children;
// followers matters only when there is none.
Element& Element::replace_or_insert(Element element, Followers followers) {
    const std::string_view local = local_name(element.name);
    for (Node& node : children) {
        if (has_local_name(node, local)) {
            *node.element() = std::move(element);
            return *node.element();
        }
    }
    return insert_ordered(std::move(element), followers);
}

// Appends in document order, each match before the matches inside it, and does not clear the list
// first. The element it is called on is not tested. The pointers last only while the tree is
// unchanged.
void Element::find_all(std::string_view local, std::vector<const Element*>& found) const {
    for (const Node& node : children) {
        const Element* element = node.element();
        if (!element) continue;
        if (local_name(element->name) == local) found.push_back(element);
        element->find_all(local, found);
    }
}

// Direct children win over deeper matches, even ones earlier in the document: if the first child
// contains a "t" and the second is a "t", the second is returned.
Element* Element::find_mut(std::string_view local) {
    for (Node& node : children) {
        if (has_local_name(node, local)) return node.element();
    }
    for (Node& node : children) {
        if (Element* element = node.element()) {
            if (Element* hit = element->find_mut(local)) return hit;
        }
    }
    return nullptr;
}

// Each step takes the first child of that name and does not go back to try a later sibling. An
// empty path gives the element itself.
Element* Element::path_mut(std::initializer_list<std::string_view> path) {
    Element* at = this;
    for (const std::string_view local : path) {
        at = const_cast<Element*>(std::as_const(*at).child(local));
        if (!at) return nullptr;
    }
    return at;
}

namespace {

// The elements open while a part is read, and where top-level text goes.
class TreeBuilder {
public:
    explicit TreeBuilder(Document& document) : document_(document) {}

    bool has_open() const { return !open_.empty(); }
    bool has_root() const { return has_root_; }

    // Open elements are held by value and join their parent only when closed, so adding children
    // never leaves a pointer to a parent dangling.
    void open(Element element) { open_.push_back(std::move(element)); }

    core::Status close() {
        if (open_.empty()) return core::fail("XML closes an element it never opened");
        Element element = std::move(open_.back());
        // Popping before place makes the parent the last open element, which is where place puts
        // the finished one.
        open_.pop_back();
        return place(std::move(element));
    }

    // Also used directly for empty tags, which are complete at once and never go on the stack.
    core::Status place(Element element) {
        if (!open_.empty()) {
            open_.back().children.emplace_back(std::move(element));
            return {};
        }
        if (has_root_) return core::fail("XML has more than one root element");
        document_.root = std::move(element);
        has_root_ = true;
        return {};
    }

    void add_text(std::string_view raw) {
        if (open_.empty()) return add_top_level(raw);
        std::vector<Node>& children = open_.back().children;
        if (!children.empty()) {
            if (Node::Text* text = children.back().text()) {
                // Text and references arrive as separate events; joining them lets a run such as
                // "a", an entity, "b" become one node that is decoded as a whole. Markup in
                // between starts a new node.
                text->raw += raw;
                return;
            }
        }
        children.emplace_back(Node::Text{std::string(raw)});
    }

    void add_markup(std::string_view raw) {
        if (open_.empty()) return add_top_level(raw);
        open_.back().children.emplace_back(Node::Markup{std::string(raw)});
    }

private:
    // What comes before the root goes to the prolog and what comes after to the epilog, in the
    // order read.
    void add_top_level(std::string_view raw) { (has_root_ ? document_.epilog : document_.prolog) += raw; }

    Document& document_;
    std::vector<Element> open_;
    bool has_root_ = false;
};

}  // namespace

core::Result<Document> Document::parse(std::string_view text) {
    Document document;
    TreeBuilder tree(document);
    pptx_file::XmlReader reader(text);
    for (;;) {
        // Taken before the read, so the message points to where the failing piece begins.
        const std::size_t before = reader.offset();
        auto event = reader.next();
        if (!event.ok()) return core::fail("XML error at byte {}: {}", before, event.error());
        switch (*event) {
        case pptx_file::XmlEvent::start_tag: {
            Element element = TRY(Element::from_start(reader.tag()));
            // Recorded so that an empty element with an end tag is written back the same way.
            element.end_tag = true;
            tree.open(std::move(element));
            break;
        }
        case pptx_file::XmlEvent::end_tag: TRY(tree.close()); break;
        case pptx_file::XmlEvent::empty_tag: TRY(tree.place(TRY(Element::from_start(reader.tag())))); break;
        case pptx_file::XmlEvent::text:
        case pptx_file::XmlEvent::reference: tree.add_text(reader.raw()); break;
        case pptx_file::XmlEvent::cdata:
        case pptx_file::XmlEvent::comment:
        case pptx_file::XmlEvent::declaration:
        case pptx_file::XmlEvent::processing_instruction:
        case pptx_file::XmlEvent::doctype: tree.add_markup(reader.raw()); break;
        case pptx_file::XmlEvent::end:
            if (tree.has_open()) return core::fail("XML ends before its elements are closed");
            if (!tree.has_root()) return core::fail("XML has no root element");
            return document;
        }
    }
}

// Returns a prefix bound to the namespace on the root, adding a declaration if none is usable. An
// empty result means it is the default namespace, so names go without a prefix. Only the root's
// declarations are looked at.
std::string Document::ensure_prefix(std::string_view namespace_uri, std::string_view preferred) {
    for (const auto& [key, value] : root.attrs) {
        const bool default_namespace = key == "xmlns";
        if (!default_namespace && !key.starts_with("xmlns:")) continue;
        // The stored value is still escaped, while the URI to compare is plain.
        if (decoded_or_raw(value) != namespace_uri) continue;
        if (default_namespace) return std::string();
        // A declared prefix that cannot begin a tag ("xmlns:2") would make
        // every element named with it unreadable: declare our own instead.
        if (is_prefix(std::string_view(key).substr(6))) return key.substr(6);
    }
    // The preferred prefix may be bound to another namespace already;
    // rebinding it would change what the part's own elements mean.
    const auto declared = [&](const std::string& prefix) {
        const std::string key = fmt::format("xmlns:{}", prefix);
        return std::any_of(root.attrs.begin(), root.attrs.end(), [&](const auto& attr) { return attr.first == key; });
    };
    std::string prefix(preferred);
    // Tries the preferred prefix, then numbered ones: with "p" and "p1" declared, the result is
    // "p2".
    for (int n = 1; declared(prefix); ++n) prefix = fmt::format("{}{}", preferred, n);
    root.set_attr(fmt::format("xmlns:{}", prefix), namespace_uri);
    return prefix;
}

void Document::write(std::string& out) const {
    out += prolog;
    root.write(out);
    out += epilog;
}

std::string Document::to_text() const {
    std::string out;
    out.reserve(4096);
    write(out);
    return out;
}

// May add declarations to the root, so the document can change even if nothing else is edited.
// Each call sees what the one before it declared.
Ns Ns::of(Document& document) {
    Ns ns;
    ns.p_prefix = document.ensure_prefix(presentationml_namespace, "p");
    ns.a_prefix = document.ensure_prefix(drawingml_namespace, "a");
    ns.r_prefix = document.ensure_prefix(relationships_namespace, "r");
    return ns;
}

}  // namespace pptx::xml
