/*
 * Answers simple questions about XML without building a tree: it walks the tags through XmlReader,
 * collects or looks up their decoded attributes, and prepares text for insertion. scan_tags drives
 * the reader and hands start and empty-element tags to a callback, which elements uses to gather
 * the attributes of matching tags. Lookups on a single tag pass over attributes that cannot be
 * read. insert_before_close works by plain text search instead of the reader.
 */
#include "pptx_file/xml_scan.h"

#include "core/text.h"

namespace pptx_file {
namespace {

// The value of the first attribute whose name passes `matches`, decoded.
// Attributes the reader cannot make out are passed over; the first match
// decides, even when its value does not decode.
template <typename Matches>
std::optional<std::string> first_attribute(const XmlTag& tag, Matches matches) {
    XmlAttributes attributes = tag.attributes();
    XmlAttribute attribute;
    for (;;) {
        auto more = attributes.next(attribute);
        // Calling again is enough, as a failed next has already moved past the bad bytes.
        if (!more.ok()) continue;
        if (!*more) return std::nullopt;
        if (!matches(attribute.name)) continue;
        auto value = decode_xml(attribute.raw_value);
        if (!value.ok()) return std::nullopt;
        return std::move(value).value();
    }
}

Attributes readable_attributes(const XmlTag& tag) {
    Attributes out;
    XmlAttributes attributes = tag.attributes();
    XmlAttribute attribute;
    for (;;) {
        auto more = attributes.next(attribute);
        if (!more.ok()) continue;
        if (!*more) return out;
        std::string value;
        // The string is new for each attribute because a failed decode may leave part of the value
        // in it; such an attribute is left out entirely.
        if (!append_decoded_xml(value, attribute.raw_value)) continue;
        out.emplace_back(core::to_utf8_lossy(attribute.name), std::move(value));
    }
}

}  // namespace

std::string_view local_name(std::string_view qualified) {
    // Cuts at the first colon: "a:b" gives "b", and a name without a colon comes back whole.
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

core::Result<void> scan_tags(std::string_view xml, const std::function<void(const XmlTag&)>& on_tag) {
    XmlReader reader(xml);
    for (;;) {
        // Has to be read before next: after the last end tag the depth is 0, just as it is after a
        // stray one, and only the depth before tells them apart.
        const std::size_t open_before = reader.depth();
        const XmlEvent event = TRY(reader.next());
        switch (event) {
            case XmlEvent::end: return {};
            case XmlEvent::start_tag:
            // The tag is the reader's own and is overwritten by later tags, so the callback must
            // copy what it keeps. It may already have run for earlier tags when the scan fails
            // further on.
            case XmlEvent::empty_tag: on_tag(reader.tag()); break;
            case XmlEvent::end_tag:
                if (open_before == 0) {
                    return core::fail("the end tag </{}> has no start tag", core::to_utf8_lossy(reader.tag().name));
                }
                break;
            default: break;
        }
    }
}

core::Result<std::vector<Attributes>> elements(std::string_view xml, std::string_view name) {
    std::vector<Attributes> found;
    auto scanned = scan_tags(xml, [&](const XmlTag& tag) {
        // Prefixes are ignored on the tag's side only, so `name` must be given without one: "b"
        // finds <a:b> and <b>, "a:b" finds neither.
        if (local_name(tag.name) == name) found.push_back(readable_attributes(tag));
    });
    if (!scanned.ok()) return core::fail("XML: {}", scanned.error());
    return found;
}

std::optional<std::string> attr(const XmlTag& tag, std::string_view name) {
    return first_attribute(tag, [&](std::string_view candidate) { return candidate == name; });
}

std::optional<std::string> attr_suffix(const XmlTag& tag, std::string_view suffix) {
    // A plain suffix test: ":id" finds "r:id" but not "id", while "id" finds both and also "guid".
    return first_attribute(tag, [&](std::string_view candidate) { return candidate.ends_with(suffix); });
}

const std::string* find_attribute(const Attributes& attributes, std::string_view key) {
    for (const auto& [name, value] : attributes) {
        // The first of several equal names wins. The pointer leads into `attributes` and lasts
        // only while that is alive and unchanged.
        if (name == key) return &value;
    }
    return nullptr;
}

core::Result<std::string> insert_before_close(std::string_view xml, std::string_view name, std::string_view snippet) {
    const std::string closing = fmt::format("</{}>", name);
    // Takes the last closing tag, so `name` must carry its prefix as written. The snippet goes in
    // unescaped, right before that tag.
    if (const std::size_t at = xml.rfind(closing); at != std::string_view::npos) {
        return fmt::format("{}{}{}", xml.substr(0, at), snippet, xml.substr(at));
    }
    const std::size_t open = xml.find(fmt::format("<{}", name));
    if (open == std::string_view::npos) return core::fail("no <{}> element", name);
    const std::size_t empty_end = xml.find("/>", open);
    if (empty_end == std::string_view::npos) return core::fail("malformed <{}>", name);
    // Opens up an empty element: with the name r and the snippet <x/>, <r a="1"/> becomes <r
    // a="1"><x/></r>. The + 2 drops the old "/>".
    return fmt::format("{}>{}{}{}", xml.substr(0, empty_end), snippet, closing, xml.substr(empty_end + 2));
}

std::string escape_attr(std::string_view text) {
    const std::string clean = strip_xml_forbidden(text);
    std::string out;
    out.reserve(clean.size());
    // Goes byte by byte over the input, so text that is already escaped is escaped again: &amp;
    // becomes &amp;amp;. The apostrophe stays as it is, so the result belongs between double
    // quotes.
    for (const char c : clean) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace pptx_file
