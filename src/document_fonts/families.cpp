#include "document_fonts/families.h"

#include "core/text.h"
#include "pptx_file/xml_reader.h"
#include "pptx_file/zip_entries.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace document_fonts {
namespace family_reading {

constexpr std::string_view kFontTablePart = "word/fontTable.xml";
constexpr std::string_view kThemePart = "word/theme/theme1.xml";
constexpr std::string_view kStylesPart = "word/styles.xml";
constexpr std::string_view kFontTableMarker = "w:name=\"";
constexpr std::string_view kThemeMarker = "typeface=\"";
constexpr std::string_view kStylesMarker = "w:ascii=\"";
// The theme's major and minor fonts; its per-script list of fallbacks
// (`a:font script=...`) names some sixty fonts for scripts a document seldom
// holds, and the font table already names those it uses.
constexpr std::array<std::string_view, 3> kThemeFontElements = {"latin", "ea", "cs"};
constexpr std::array<std::string_view, 2> kOdtParts = {"styles.xml", "content.xml"};
constexpr std::string_view kOdtMarker = "svg:font-family=\"";
constexpr std::string_view kRtfFontTable = "\\fonttbl";

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return core::ascii_lower(extension);
}

// Calls `take(tag_start, value)` for every value that follows the marker up
// to the next double quote, left to right; `tag_start` is where the element
// holding the value begins (npos when no "<" comes before it). The text is
// walked once, however many values it holds.
template <typename Take>
void for_each_value(std::string_view text, std::string_view marker, Take take) {
    if (marker.empty()) return;
    std::size_t pos = 0;
    std::size_t tag_start = std::string_view::npos;
    while (true) {
        const std::size_t found = text.find(marker, pos);
        if (found == std::string_view::npos) return;
        if (const std::size_t open = text.substr(pos, found - pos).rfind('<'); open != std::string_view::npos) {
            tag_start = pos + open;
        }
        const std::size_t start = found + marker.size();
        const std::size_t end = text.find('"', start);
        if (end == std::string_view::npos) return;
        take(tag_start, text.substr(start, end - start));
        pos = end + 1;
    }
}

// The local name of the element whose tag starts at `tag_start`.
std::string_view element_name(std::string_view text, std::size_t tag_start) {
    if (tag_start == std::string_view::npos) return {};
    std::string_view name = text.substr(tag_start + 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/>"));
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

// The value as XML means it. A value with a stray "&" is no XML an office
// program writes; it keeps the one decoding every such program relies on.
std::string decoded_value(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    auto decoded = pptx_file::decode_xml(raw);
    if (decoded) return std::move(decoded).value();
    return core::replace_all(raw, "&amp;", "&");
}

// A name as push_unique keeps it: trimmed of white space, then of
// apostrophes, then of white space.
std::string_view cleaned_name(std::string_view text) {
    std::string_view name = core::trim_unicode_whitespace(text);
    while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
    return core::trim_unicode_whitespace(name);
}

bool holds(const FamilyList& families, std::string_view name) {
    return std::any_of(families.begin(), families.end(),
                       [&](const std::string& held) { return core::iequals_ascii(held, name); });
}

// The family list of a document as the readers fill it. A theme's font slot
// ("+mn-lt") would be dropped at the end, and nothing after the first
// kMaxFamilies names would be kept, so neither is held on the way: a part
// naming a million fonts costs one pass, not a comparison of each with all.
class Collector {
public:
    void add(std::string_view text) {
        if (families_.size() >= kMaxFamilies) return;
        const std::string_view name = cleaned_name(text);
        if (name.empty() || name.front() == '+' || holds(families_, name)) return;
        families_.emplace_back(name);
    }
    void add_values(std::string_view text, std::string_view marker) {
        for_each_value(text, marker, [&](std::size_t, std::string_view value) { add(decoded_value(value)); });
    }
    FamilyList take() { return std::move(families_); }

private:
    FamilyList families_;
};

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The valid UTF-8 text split at white space, empty words left out.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const core::Utf8Char c = core::decode_utf8(text, pos);
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        if (c.length != 0 && is_white_space(c.value)) {
            if (pos > start) words.push_back(text.substr(start, pos - start));
            start = pos + length;
        }
        pos += length;
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

// The window of the font table: from the marker, at most kRtfWindowBytes of
// the text as UTF-8 (bad bytes replaced), cut back to a whole character.
std::string rtf_font_table(std::string_view bytes) {
    // The marker is ASCII, which never belongs to a replaced sequence, so its
    // first place in the bytes is its first place in the replaced text too.
    const std::size_t marker = bytes.find(kRtfFontTable);
    if (marker == std::string_view::npos) return {};
    // Replacing never shortens the text, so this many bytes fill the window.
    std::string window = core::to_utf8_lossy(bytes.substr(marker, kRtfWindowBytes));
    if (window.size() > kRtfWindowBytes) {
        std::size_t cut = kRtfWindowBytes;
        while (cut > 0 && (static_cast<unsigned char>(window[cut]) & 0xC0) == 0x80) --cut;
        window.resize(cut);
    }
    return window;
}

void read_rtf(std::string_view bytes, Collector& families) {
    const std::string table = rtf_font_table(bytes);
    if (table.empty()) return;
    std::string_view rest = table;
    for (std::size_t piece_count = 0; piece_count < kMaxRtfPieces; ++piece_count) {
        const std::size_t semicolon = rest.find(';');
        std::string_view piece = rest.substr(0, semicolon);
        // Group braces and the control words before them belong to the
        // table's markup; the name is the plain text of the last group.
        if (const std::size_t brace = piece.find_last_of("{}"); brace != std::string_view::npos) {
            piece = piece.substr(brace + 1);
        }
        std::string name;
        for (const std::string_view word : words_of(piece)) {
            if (word.front() == '\\') continue;
            if (!name.empty()) name += ' ';
            name.append(word);
        }
        families.add(name);
        if (semicolon == std::string_view::npos) break;
        rest = rest.substr(semicolon + 1);
    }
}

// Each part read for its own kind of record: the font table's fonts, the
// theme's fonts and the styles' run fonts. (The styles' `w:name` values are
// the names of latent styles, "heading 1" and a hundred more, not fonts.)
void read_docx(std::string_view archive, Collector& families) {
    if (const auto table = zip_part(archive, kFontTablePart)) families.add_values(*table, kFontTableMarker);
    if (const auto theme = zip_part(archive, kThemePart)) {
        const std::string_view text = *theme;
        for_each_value(text, kThemeMarker, [&](std::size_t tag_start, std::string_view value) {
            const std::string_view element = element_name(text, tag_start);
            if (std::find(kThemeFontElements.begin(), kThemeFontElements.end(), element) != kThemeFontElements.end()) {
                families.add(decoded_value(value));
            }
        });
    }
    if (const auto styles = zip_part(archive, kStylesPart)) families.add_values(*styles, kStylesMarker);
}

void read_odt(std::string_view archive, Collector& families) {
    for (const std::string_view part : kOdtParts) {
        if (const auto text = zip_part(archive, part)) families.add_values(*text, kOdtMarker);
    }
}

bool is_letter_or_digit(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) != 0 ||
           u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace family_reading

FamilyList document_families(const std::filesystem::path& path, std::string_view bytes) {
    using namespace family_reading;
    Collector families;
    const std::string extension = lower_extension(path);
    if (extension == "docx") {
        read_docx(bytes, families);
    } else if (extension == "odt") {
        read_odt(bytes, families);
    } else if (extension == "rtf") {
        read_rtf(bytes, families);
    }
    return families.take();
}

void attribute_values(std::string_view text, std::string_view marker, FamilyList& families) {
    family_reading::for_each_value(text, marker, [&](std::size_t, std::string_view value) {
        push_unique(families, family_reading::decoded_value(value));
    });
}

void push_unique(FamilyList& families, std::string_view text) {
    const std::string_view name = family_reading::cleaned_name(text);
    if (!name.empty() && !family_reading::holds(families, name)) families.emplace_back(name);
}

std::string squash(std::string_view text) {
    const std::string valid = core::to_utf8_lossy(text);
    std::string kept;
    kept.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const core::Utf8Char c = core::decode_utf8(valid, pos);
        if (c.length == 0) {
            ++pos;
            continue;
        }
        if (family_reading::is_letter_or_digit(c.value)) kept.append(valid, pos, c.length);
        pos += c.length;
    }
    return core::lower_unicode(kept);
}

std::optional<std::string> zip_part(std::string_view archive, std::string_view part) {
    auto entries = pptx_file::ZipEntries::open(archive);
    if (!entries) return std::nullopt;
    auto read = entries->read(part, kMaxPartBytes);
    if (!read || !*read) return std::nullopt;
    std::string text = std::move(**read);
    // A part cut at the limit may end inside a character; the rest is text.
    if (text.size() == kMaxPartBytes) {
        std::size_t start = text.size();
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
            --start;
        }
        if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xC0) {
            const std::size_t lead = start - 1;
            if (core::decode_utf8(text, lead).length == 0) text.resize(lead);
        }
    }
    if (!core::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace document_fonts
