// The XML pull reader every .pptx part goes through.
//
// It is ours rather than a library's because the package code needs what
// the usual parsers hide or refuse: the byte offset where each event begins
// and ends (edits are text splices into the part), tag names and attribute
// values exactly as written (still escaped), duplicate attribute names, and
// references to entities no DTD here defines, which are kept as text. A
// DOCTYPE is delivered verbatim and never expanded, so a part cannot make
// the reader grow text without bound; elements nest at most 1,000 deep, so
// the recursive walks over a parsed tree stay within the stack.
//
//     pptx_file::XmlReader reader(text);
//     for (;;) {
//         auto event = TRY(reader.next());
//         if (event == pptx_file::XmlEvent::end) break;
//         if (event == pptx_file::XmlEvent::start_tag) use(reader.tag(), reader.event_start());
//     }
#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {

enum class XmlEvent : std::uint8_t {
    start_tag,               // <name ...>
    end_tag,                 // </name>
    empty_tag,               // <name .../>
    text,                    // character data up to the next "<" or "&"
    reference,               // &name; &#NN; &#xNN;
    cdata,                   // <![CDATA[...]]>
    comment,                 // <!--...-->
    declaration,             // <?xml ...?>
    processing_instruction,  // <?target ...?>
    doctype,                 // <!DOCTYPE ...>, internal subset included
    end,                     // the input is used up
};

// One attribute as written: its qualified name and the text between its
// quotes, references not decoded.
struct XmlAttribute {
    std::string_view name;
    std::string_view raw_value;
    char quote = '"';
};

// Reads the attributes of one tag in order, without checking names for
// duplicates.
class XmlAttributes {
public:
    explicit XmlAttributes(std::string_view text) : text_(text) {}

    // true with the next attribute in `out`, false after the last one, or a
    // description of a malformed attribute; the call after a failure goes on
    // behind the bad bytes, so a caller may pass over what it cannot read.
    core::Result<bool> next(XmlAttribute& out);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A start, empty-element or end tag. `attribute_text` is everything between
// the name and the closing ">" or "/>" (empty for an end tag).
struct XmlTag {
    std::string_view name;
    std::string_view attribute_text;

    XmlAttributes attributes() const { return XmlAttributes(attribute_text); }
};

class XmlReader {
public:
    static constexpr std::size_t max_depth = 1000;

    // The reader borrows `text`, which must outlive it and every view it hands out.
    explicit XmlReader(std::string_view text);

    // The next event, or a description of the fault that stopped the reader
    // (every later call gives the same fault). End tags are checked against
    // their start tags; an end tag with no element open is delivered as it
    // is, for the caller to judge. `end` comes once the input is used up,
    // whether or not elements are still open (see depth()).
    core::Result<XmlEvent> next();

    // Byte offsets of the last event: where it began and just after it.
    std::size_t event_start() const { return start_; }
    std::size_t offset() const { return pos_; }
    // The last event's text exactly as in the input.
    std::string_view raw() const { return input_.substr(start_, pos_ - start_); }

    // The last start, empty-element or end tag.
    const XmlTag& tag() const { return tag_; }

    // Elements open after the last event.
    std::size_t depth() const { return open_.size(); }

private:
    core::Result<XmlEvent> read_event();
    core::Result<XmlEvent> read_markup();
    core::Result<XmlEvent> read_start_tag();
    core::Result<XmlEvent> read_end_tag();
    core::Result<XmlEvent> read_question_mark();
    core::Result<XmlEvent> read_bang();
    core::Result<XmlEvent> read_doctype();
    core::Result<XmlEvent> read_reference();
    core::Result<XmlEvent> read_until(std::string_view terminator, XmlEvent event, const char* what);

    std::string_view input_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    XmlTag tag_;
    std::vector<std::string_view> open_;
    std::string fault_;
};

// The text with the five predefined entities and decimal and hexadecimal
// character references decoded; fails on any other entity, on an "&" that
// starts no reference and on a reference to a character XML cannot hold.
core::Result<std::string> decode_xml(std::string_view raw);

// decode_xml appending to `out`; false (with `out` partly written) where
// decode_xml fails.
bool append_decoded_xml(std::string& out, std::string_view raw);

// The text without the characters an XML 1.0 document cannot hold: C0
// controls other than tab, line feed and carriage return, and U+FFFE and
// U+FFFF; bytes that are not UTF-8 become U+FFFD. Everything the Hub writes
// into a part from outside text passes through it first, so no agent text
// can make a part that no longer parses.
std::string strip_xml_forbidden(std::string_view text);

}  // namespace pptx_file
