/*
 * Splits XML text into events by moving one byte position forward, and holds separate helpers that
 * decode references and drop characters XML forbids. XmlReader::next marks where an event begins,
 * and the first bytes there choose a routine that moves the position on only after finding the end
 * of the construct. A table of byte classes settles what is a name or a blank for tags, attributes
 * and references alike. Tag names and attribute text stay views into the input; attributes are
 * split only when a caller walks them with XmlAttributes, and their values stay escaped until they
 * are decoded.
 */
#include "pptx_file/xml_reader.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pptx_file {
namespace {

// Each value is a single bit, so one table entry can hold several classes: a letter is both
// name_start and name_char, a digit only name_char.
enum CharClass : std::uint8_t {
    name_start = 1,  // may begin a name
    name_char = 2,   // may stand inside a name
    blank = 4,       // white space as XML counts it
};

// Bytes from 0x80 up belong to non-ASCII names; the reader does not judge
// which code points XML allows there.
constexpr std::array<std::uint8_t, 256> make_classes() {
    // Starts all zero, so a byte that no test below accepts, such as "<" or "=", has no class and
    // ends a name as well as a run of blanks.
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        std::uint8_t bits = 0;
        // The colon counts as a name byte, so a prefixed name such as "a:b" is read as one name.
        if (letter || c == '_' || c == ':' || c >= 0x80) bits |= name_start | name_char;
        if (digit || c == '-' || c == '.') bits |= name_char;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= blank;
        classes[static_cast<std::size_t>(c)] = bits;
    }
    return classes;
}
constexpr std::array<std::uint8_t, 256> classes = make_classes();

// The cast matters where char is signed: byte 0xC3 would be -61 there and index outside the table.
bool is(char c, CharClass kind) { return (classes[static_cast<unsigned char>(c)] & kind) != 0; }

// The end of the name that begins at `pos` (== pos when none begins there).
std::size_t name_end(std::string_view text, std::size_t pos) {
    // A position equal to the text's size is allowed; read_end_tag passes one when the input stops
    // right after "</".
    if (pos >= text.size() || !is(text[pos], name_start)) return pos;
    ++pos;
    while (pos < text.size() && is(text[pos], name_char)) ++pos;
    return pos;
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is(text[pos], blank)) ++pos;
    return pos;
}

// What a markup construct looks like in a message: its first bytes.
std::string excerpt(std::string_view text, std::size_t pos) {
    // Counted in bytes, and "..." follows only when more than 16 remain. `pos` must not lie past
    // the end, or substr throws.
    constexpr std::size_t shown = 16;
    std::string_view part = text.substr(pos, shown);
    return core::to_utf8_lossy(part) + (text.size() - pos > shown ? "..." : "");
}

}  // namespace

namespace {

// The end of the token at `pos`: the next blank outside quotes.
std::size_t token_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && !is(text[pos], blank)) {
        // A quoted stretch belongs to the token with its blanks: in ="x y" b="1" the token is ="x
        // y", so reading resumes before b.
        if (text[pos] == '"' || text[pos] == '\'') {
            const std::size_t close = text.find(text[pos], pos + 1);
            if (close == std::string_view::npos) return text.size();
            pos = close;
        }
        ++pos;
    }
    return pos;
}

}  // namespace

core::Result<bool> XmlAttributes::next(XmlAttribute& out) {
    const std::size_t before = pos_;
    pos_ = skip_blanks(text_, pos_);
    if (pos_ >= text_.size()) return false;
    // In a="1"b="2" the second name begins exactly where the first value ended, so nothing was
    // skipped and it is refused below. The first attribute passes because attribute_text still
    // holds the blank behind the tag name.
    const bool separated = pos_ > before;
    // A fault skips the bad token, so the attributes after it stay readable.
    auto skip_fault = [this](std::string message) -> core::Result<bool> {
        // Callers simply call again after a failure, so each failure has to leave pos_ further on
        // than the call found it; otherwise their loops would never end.
        pos_ = token_end(text_, pos_);
        return core::fail(std::move(message));
    };

    const std::size_t name_begin = pos_;
    const std::size_t name_stop = name_end(text_, pos_);
    if (name_stop == name_begin) {
        const std::string_view token = text_.substr(pos_, token_end(text_, pos_) - pos_);
        return skip_fault(fmt::format("unexpected \"{}\"", excerpt(token, 0)));
    }
    const std::string_view name = text_.substr(name_begin, name_stop - name_begin);
    if (!separated) return skip_fault(fmt::format("no blank before attribute {}", core::to_utf8_lossy(name)));

    // Blanks may stand on both sides of the "=", so a = "1" reads like a="1".
    pos_ = skip_blanks(text_, name_stop);
    if (pos_ >= text_.size() || text_[pos_] != '=') {
        // What follows a lone name may well be the next attribute.
        pos_ = name_stop;
        return core::fail("attribute {} has no value", core::to_utf8_lossy(name));
    }
    pos_ = skip_blanks(text_, pos_ + 1);
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
        return skip_fault(fmt::format("the value of {} is not in quotes", core::to_utf8_lossy(name)));
    const char quote = text_[pos_];
    // Only the same kind of quote closes the value, so "it's" is read whole.
    const std::size_t close = text_.find(quote, pos_ + 1);
    if (close == std::string_view::npos) {
        // Without a closing quote there is no telling where the next attribute begins, so the rest
        // is given up and the next call returns false.
        pos_ = text_.size();
        return core::fail("the value of {} has no closing quote", core::to_utf8_lossy(name));
    }
    const std::string_view value = text_.substr(pos_ + 1, close - pos_ - 1);
    // Moves on before the "<" test, so a value refused for holding one is passed over whole and
    // the next call starts behind it.
    pos_ = close + 1;
    if (value.find('<') != std::string_view::npos)
        return core::fail("the value of {} holds a \"<\"", core::to_utf8_lossy(name));
    out = XmlAttribute{name, value, quote};
    return true;
}

// Room for 64 open elements up front; deeper nesting only makes the vector grow, the limit being
// max_depth.
XmlReader::XmlReader(std::string_view text) : input_(text) { open_.reserve(64); }

core::Result<XmlEvent> XmlReader::next() {
    // The stored message doubles as the failed state, so a failure with an empty message would not
    // stick.
    if (!fault_.empty()) return core::fail(fault_);
    start_ = pos_;
    auto event = read_event();
    if (!event.ok()) {
        fault_ = event.error();
        // Puts the position back to where the faulty construct begins, so offset() points at it
        // and raw() is empty after a failure.
        pos_ = start_;
    }
    return event;
}

core::Result<XmlEvent> XmlReader::read_event() {
    // Nothing moves here, so further calls return end again, with event_start() and offset() both
    // at the input's size.
    if (pos_ >= input_.size()) return XmlEvent::end;
    const char c = input_[pos_];
    if (c == '<') return read_markup();
    if (c == '&') return read_reference();
    // Character data runs to the next "<" or "&", whichever comes first.
    const char* begin = input_.data() + pos_;
    const std::size_t left = input_.size() - pos_;
    const void* lt = std::memchr(begin, '<', left);
    // The search for "&" is limited to the bytes before the next "<". In ab&c<d the "<" gives a
    // span of 4, the "&" is found at 2, and the event is "ab".
    const std::size_t span = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - begin) : left;
    const void* amp = std::memchr(begin, '&', span);
    pos_ += amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - begin) : span;
    return XmlEvent::text;
}

core::Result<XmlEvent> XmlReader::read_markup() {
    if (pos_ + 1 >= input_.size()) return core::fail("the input ends after \"<\"");
    switch (input_[pos_ + 1]) {
    case '/': return read_end_tag();
    case '?': return read_question_mark();
    case '!': return read_bang();
    default: return read_start_tag();
    }
}

// Finds where the tag ends and whether it closes itself, without checking its attributes; a
// malformed one shows only when XmlAttributes reads it. tag_ is set before the depth check, but
// pos_ and open_ change only once the tag is accepted.
core::Result<XmlEvent> XmlReader::read_start_tag() {
    const std::size_t name_begin = pos_ + 1;
    const std::size_t name_stop = name_end(input_, name_begin);
    if (name_stop == name_begin) return core::fail("\"<\" is not followed by a tag name");
    // The name must be followed by a blank, "/" or ">", so a tag like <a="1"> fails here instead
    // of passing "=" on as attribute text.
    if (name_stop < input_.size() && !is(input_[name_stop], blank) && input_[name_stop] != '/' &&
        input_[name_stop] != '>')
        return core::fail("a tag name holds \"{}\"", core::to_utf8_lossy(input_.substr(name_stop, 1)));

    // The tag ends at the first ">" outside a quoted value.
    std::size_t pos = name_stop;
    // Each round jumps to the next quote or ">". A quote skips to its partner, so the ">" in <a
    // b="x>y"> does not end the tag.
    for (;;) {
        pos = input_.find_first_of("\"'>", pos);
        if (pos == std::string_view::npos)
            return core::fail("the tag <{}> is not closed", core::to_utf8_lossy(input_.substr(name_begin, name_stop - name_begin)));
        if (input_[pos] == '>') break;
        const std::size_t close = input_.find(input_[pos], pos + 1);
        if (close == std::string_view::npos)
            return core::fail("an attribute value of <{}> is not closed", core::to_utf8_lossy(input_.substr(name_begin, name_stop - name_begin)));
        pos = close + 1;
    }

    // For <a b="1"/> the byte before ">" is "/", which is cut from the attribute text. In <a
    // b="x/"> that byte is the quote, so the tag stays open.
    const bool empty = pos > name_stop && input_[pos - 1] == '/';
    const std::size_t attributes_end = empty ? pos - 1 : pos;
    tag_ = XmlTag{input_.substr(name_begin, name_stop - name_begin),
                  input_.substr(name_stop, attributes_end - name_stop)};
    // Tested before the kind of tag matters: with 1,000 elements open an empty-element tag is
    // refused too, although it would not be pushed.
    if (open_.size() >= max_depth)
        return core::fail("elements nest more than {} deep", max_depth);
    pos_ = pos + 1;
    if (empty) return XmlEvent::empty_tag;
    // Stores a view of the name as written, prefix included, for read_end_tag to compare byte for
    // byte.
    open_.push_back(tag_.name);
    return XmlEvent::start_tag;
}

core::Result<XmlEvent> XmlReader::read_end_tag() {
    const std::size_t name_begin = pos_ + 2;
    const std::size_t name_stop = name_end(input_, name_begin);
    if (name_stop == name_begin) return core::fail("\"</\" is not followed by a tag name");
    const std::string_view name = input_.substr(name_begin, name_stop - name_begin);
    const std::size_t close = skip_blanks(input_, name_stop);
    if (close >= input_.size() || input_[close] != '>')
        return core::fail("the end tag </{}> is not closed", core::to_utf8_lossy(name));
    // Only the innermost open element may be closed, so <a><b></a> fails at </a>. With nothing
    // open the tag passes through and the depth stays 0.
    if (!open_.empty()) {
        if (open_.back() != name)
            return core::fail("the end tag </{}> does not match <{}>", core::to_utf8_lossy(name),
                              core::to_utf8_lossy(open_.back()));
        open_.pop_back();
    }
    tag_ = XmlTag{name, {}};
    pos_ = close + 1;
    return XmlEvent::end_tag;
}

core::Result<XmlEvent> XmlReader::read_question_mark() {
    const std::size_t target_begin = pos_ + 2;
    const std::size_t target_end = name_end(input_, target_begin);
    if (target_end == target_begin) return core::fail("\"<?\" is not followed by a name");
    const std::string_view target = input_.substr(target_begin, target_end - target_begin);
    // The match is exact and takes no account of position: <?xml-x ...?> is a processing
    // instruction, and <?xml ...?> is a declaration wherever it stands.
    const bool declaration = target == "xml";
    return read_until("?>", declaration ? XmlEvent::declaration : XmlEvent::processing_instruction,
                      declaration ? "the XML declaration" : "a processing instruction");
}

core::Result<XmlEvent> XmlReader::read_bang() {
    const std::string_view rest = input_.substr(pos_);
    if (rest.starts_with("<!--")) return read_until("-->", XmlEvent::comment, "a comment");
    if (rest.starts_with("<![CDATA[")) return read_until("]]>", XmlEvent::cdata, "a CDATA section");
    if (rest.starts_with("<!DOCTYPE")) return read_doctype();
    return core::fail("unknown markup \"{}\"", excerpt(input_, pos_));
}

core::Result<XmlEvent> XmlReader::read_until(std::string_view terminator, XmlEvent event, const char* what) {
    // The terminator may not overlap the opening ("<!-->" is no comment).
    const std::size_t opening = event == XmlEvent::cdata ? 9 : event == XmlEvent::comment ? 4 : 2;
    const std::size_t close = input_.find(terminator, pos_ + opening);
    if (close == std::string_view::npos) return core::fail("{} is not closed", what);
    pos_ = close + terminator.size();
    return event;
}

// A document type declaration runs to the ">" that is outside quotes,
// outside its internal subset "[...]" and outside comments and processing
// instructions inside that subset. Nothing in it is interpreted.
core::Result<XmlEvent> XmlReader::read_doctype() {
    // Starts behind the 9 bytes of "<!DOCTYPE". Every unclosed quote, comment or instruction
    // leaves the loop for the one failure at the end.
    std::size_t pos = pos_ + 9;
    bool in_subset = false;
    while (pos < input_.size()) {
        const char c = input_[pos];
        if (c == '"' || c == '\'') {
            const std::size_t close = input_.find(c, pos + 1);
            if (close == std::string_view::npos) break;
            pos = close + 1;
        } else if (in_subset && input_.substr(pos).starts_with("<!--")) {
            // Skipped as a whole, since an apostrophe in a comment such as "it's" would otherwise
            // be taken for an opening quote and hide the end of the declaration.
            const std::size_t close = input_.find("-->", pos + 4);
            if (close == std::string_view::npos) break;
            pos = close + 3;
        } else if (in_subset && input_.substr(pos).starts_with("<?")) {
            const std::size_t close = input_.find("?>", pos + 2);
            if (close == std::string_view::npos) break;
            pos = close + 2;
        } else if (c == '[' && !in_subset) {
            in_subset = true;
            ++pos;
        } else if (c == ']' && in_subset) {
            in_subset = false;
            ++pos;
        } else if (c == '>' && !in_subset) {
            pos_ = pos + 1;
            return XmlEvent::doctype;
        } else {
            ++pos;
        }
    }
    return core::fail("the document type declaration is not closed");
}

// Checks the form only: &foo; and &#0; are both delivered as references, and it is
// decode_reference that refuses them when the text is decoded.
core::Result<XmlEvent> XmlReader::read_reference() {
    std::size_t pos = pos_ + 1;
    if (pos < input_.size() && input_[pos] == '#') {
        ++pos;
        // Only a small "x" marks hexadecimal; &#X41; is read as decimal and fails for want of
        // digits.
        const bool hex = pos < input_.size() && input_[pos] == 'x';
        if (hex) ++pos;
        const std::size_t digits = pos;
        while (pos < input_.size() && (hex ? core::hex_digit_value(input_[pos]) >= 0 : (input_[pos] >= '0' && input_[pos] <= '9')))
            ++pos;
        if (pos == digits) return core::fail("a character reference has no digits");
    } else {
        const std::size_t stop = name_end(input_, pos);
        if (stop == pos) return core::fail("\"&\" does not begin a reference");
        pos = stop;
    }
    if (pos >= input_.size() || input_[pos] != ';')
        return core::fail("the reference \"{}\" has no \";\"", excerpt(input_.substr(0, pos), pos_));
    pos_ = pos + 1;
    return XmlEvent::reference;
}

namespace {

// The characters XML 1.0 allows. The gap from 0xD800 to 0xDFFF keeps out surrogates, which are no
// characters of their own.
bool xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes the reference at text[pos] == '&'; the position after its ";", or
// npos when it is no reference XML defines.
std::size_t decode_reference(std::string& out, std::string_view text, std::size_t pos) {
    // On success one character is appended; on failure `out` is left as it was. For &#x41; the
    // digits "41" give 4, then 4 * 16 + 1 = 65, which is "A".
    const std::size_t semicolon = text.find(';', pos + 1);
    if (semicolon == std::string_view::npos) return std::string_view::npos;
    const std::string_view body = text.substr(pos + 1, semicolon - pos - 1);
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : entities) {
        if (body == name) {
            out.push_back(c);
            return semicolon + 1;
        }
    }
    if (body.size() < 2 || body[0] != '#') return std::string_view::npos;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::string_view::npos;
    std::uint32_t value = 0;
    for (const char d : digits) {
        const int digit = hex ? core::hex_digit_value(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
        if (digit < 0) return std::string_view::npos;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        // Tested after each digit, so the value is at most 0x10FFFF before the next multiplication
        // and cannot wrap in 32 bits, however many digits follow.
        if (value > 0x10FFFF) return std::string_view::npos;
    }
    if (!xml_char(value)) return std::string_view::npos;
    core::append_utf8(out, value);
    return semicolon + 1;
}

// Appends the decoded text; npos when all of it decoded, else the offset of
// the "&" that does not begin a reference XML defines.
std::size_t decode_into(std::string& out, std::string_view raw) {
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(pos));
            return std::string_view::npos;
        }
        out.append(raw.substr(pos, amp - pos));
        // Goes on behind the ";" in `raw` and never rereads what was appended, so &amp;lt; becomes
        // the text &lt; and not "<". Here npos means failure, while as this function's own result
        // it means success.
        pos = decode_reference(out, raw, amp);
        if (pos == std::string_view::npos) return amp;
    }
    return std::string_view::npos;
}

}  // namespace

bool append_decoded_xml(std::string& out, std::string_view raw) {
    return decode_into(out, raw) == std::string_view::npos;
}

core::Result<std::string> decode_xml(std::string_view raw) {
    std::string out;
    // Enough for the whole result, as a reference is always longer than the UTF-8 bytes it stands
    // for.
    out.reserve(raw.size());
    const std::size_t fault = decode_into(out, raw);
    if (fault != std::string_view::npos) {
        const std::size_t semicolon = raw.find(';', fault);
        // Shows the reference through its ";" but at most 24 bytes, since that ";" may be far
        // away; without one only the "&" is shown. For &foo; it is 4 + 1 - 0 = 5 bytes.
        const std::size_t shown = semicolon == std::string_view::npos ? 1 : std::min<std::size_t>(semicolon + 1 - fault, 24);
        return core::fail("\"{}\" is no reference XML defines", core::to_utf8_lossy(raw.substr(fault, shown)));
    }
    return out;
}

std::string strip_xml_forbidden(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') out.push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        const core::Utf8Char c = core::decode_utf8(text, pos);
        // A length of 0 marks bytes that do not decode. Only one byte is passed over, so a valid
        // character right behind it is still found.
        if (c.length == 0) {
            core::append_utf8(out, U'\uFFFD');
            ++pos;
            continue;
        }
        // These two are dropped without a replacement, unlike bytes that do not decode.
        if (c.value != 0xFFFE && c.value != 0xFFFF) out.append(text.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

}  // namespace pptx_file
