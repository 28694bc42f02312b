/*
 * Reads colours and a typeface out of a presentation theme, either from the XML inside a .pptx
 * package or from the JSON of a Slides presentation. The package side follows relationships to the
 * theme part, then walks its tags once, counting depth to know which element it is inside. The
 * JSON side steps down through optional members, so a missing or mistyped level yields nothing.
 * Colour searches on both sides keep one slot per requested name and drop the empty slots at the
 * end, so a result can be shorter than the list of names.
 */
#include "slide_templates/theme.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/package.h"
#include "pptx_file/xml_reader.h"

namespace slide_templates {

// The order is part of the contract: accents are picked by position, and colour results come back
// in this order whatever the order in the theme.
const std::vector<std::string_view> kThemeColorNames = {
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
const std::vector<std::string_view> kSlidesColorTypes = {
    "DARK1",   "LIGHT1",  "DARK2",   "LIGHT2",  "ACCENT1",   "ACCENT2",
    "ACCENT3", "ACCENT4", "ACCENT5", "ACCENT6", "HYPERLINK", "FOLLOWED_HYPERLINK",
};

namespace {

// Index 4 is "accent1", and 4 + 6 = 10 is one past "accent6"; both numbers must change together
// with kThemeColorNames.
constexpr std::size_t kFirstAccent = 4;
constexpr std::size_t kAccentCount = 6;
// Counted in UTF-8 bytes after trimming, not in characters: 41 two-byte letters make 82 bytes and
// are refused.
constexpr std::size_t kMaxTypefaceBytes = 80;

// Cuts at the first colon, so "a:accent1" gives "accent1" and the prefix a file chose for the
// namespace does not matter.
std::string_view theme_local_name(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The empty view means "no match", so a matching relationship with an empty target is passed over
// as well. The view points into `rel` and lasts only as long as it does.
std::string_view ends_with_type(const pptx_file::Rel& rel, std::string_view suffix) {
    return !rel.external && rel.rel_type.ends_with(suffix) ? std::string_view(rel.target) : std::string_view();
}

// The first internal relationship of `part` whose type ends in `suffix`.
std::optional<std::string> first_rel_target(const pptx_file::Package& package, std::string_view part,
                                            std::string_view suffix) {
    auto rels = package.rels(part);
    if (!rels.ok()) return std::nullopt;
    for (const pptx_file::Rel& rel : *rels) {
        if (!ends_with_type(rel, suffix).empty()) return rel.target;
    }
    return std::nullopt;
}

std::optional<std::string> readable_text(const pptx_file::Package& package, std::string_view part) {
    auto text = package.part_str(part);
    if (!text.ok()) return std::nullopt;
    return std::string(*text);
}

// The unescaped value of the attribute written exactly as `name`; a
// prefixed attribute does not answer for its local name.
std::optional<std::string> xml_attr(const pptx_file::XmlTag& tag, std::string_view name) {
    pptx_file::XmlAttributes attributes = tag.attributes();
    pptx_file::XmlAttribute attribute;
    for (;;) {
        auto more = attributes.next(attribute);
        if (!more.ok()) continue;  // passes over what it cannot read
        if (!*more) return std::nullopt;
        if (attribute.name != name) continue;
        auto value = pptx_file::decode_xml(attribute.raw_value);
        // Unlike an attribute that cannot be read, which is skipped, a matching one that cannot be
        // decoded ends the search with nothing.
        if (!value.ok()) return std::nullopt;
        return std::move(*value);
    }
}

bool is_six_hex_digits(std::string_view text) {
    if (text.size() != 6) return false;
    for (char c : text) {
        if (core::hex_digit_value(c) < 0) return false;
    }
    return true;
}

std::string_view trim_xml_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The colour one colour element states, as "#RRGGBB".
std::optional<std::string> color_hex(const pptx_file::XmlTag& tag, std::string_view local) {
    std::optional<std::string> value;
    if (local == "sysClr") {
        // A system colour carries its last computed RGB in `lastClr`, while `val` is normally a
        // name such as "windowText", which fails the hex check below and gives nothing.
        value = xml_attr(tag, "lastClr");
        if (!value) value = xml_attr(tag, "val");
    } else if (local == "srgbClr") {
        value = xml_attr(tag, "val");
    }
    if (!value) return std::nullopt;
    // For example " #1f497d " is trimmed, loses its "#" and comes back as "#1F497D".
    std::string_view digits = trim_xml_space(*value);
    while (digits.starts_with('#')) digits.remove_prefix(1);
    if (!is_six_hex_digits(digits)) return std::nullopt;
    return "#" + core::ascii_upper(digits);
}

// The tag's local name, its bytes read as UTF-8 with bad bytes replaced.
std::string tag_local_name(const pptx_file::XmlTag& tag) { return core::to_utf8_lossy(theme_local_name(tag.name)); }

// One step of the font walk: a "latin" element under the current role
// fills that role's slot when it is still empty.
void remember_latin(std::string_view local, const pptx_file::XmlTag& tag, std::optional<std::string>& slot) {
    if (local != "latin" || slot) return;
    auto typeface = xml_attr(tag, "typeface");
    // A refused typeface leaves the slot empty, so a later "latin" element under the same role can
    // still fill it.
    if (typeface) slot = clean_typeface(*typeface);
}

// Walks the theme once, with `depth` counting the open elements from the font element inwards. A
// minorFont start tag sets the body role and depth 1, an empty latin tag inside leaves depth
// alone, and the minorFont end tag brings it to 0 and ends the role. The body font is preferred
// and the title font is the fallback.
std::optional<std::string> theme_font_of(std::string_view theme) {
    enum class Role { none, body, title };
    Role role = Role::none;
    std::size_t depth = 0;
    std::optional<std::string> body;
    std::optional<std::string> title;
    pptx_file::XmlReader reader(theme);
    for (;;) {
        auto event = reader.next();
        // Malformed XML discards even a font already found, so a half-read theme gives no answer.
        if (!event.ok()) return std::nullopt;
        if (*event == pptx_file::XmlEvent::end) break;
        const bool start = *event == pptx_file::XmlEvent::start_tag;
        const bool empty = *event == pptx_file::XmlEvent::empty_tag;
        const bool end = *event == pptx_file::XmlEvent::end_tag;
        if (!start && !empty && !end) continue;
        const std::string local = tag_local_name(reader.tag());
        if (role == Role::none) {
            // An empty tag has no children and no end tag; letting it open a role would leave the
            // role open over the elements that follow.
            if (!start) continue;
            if (local == "minorFont") role = Role::body, depth = 1;
            if (local == "majorFont") role = Role::title, depth = 1;
            continue;
        }
        std::optional<std::string>& slot = role == Role::body ? body : title;
        if (start || empty) {
            remember_latin(local, reader.tag(), slot);
            if (start) ++depth;
        } else if (--depth < 1) {
            role = Role::none;
        }
    }
    if (body) return body;
    return title;
}

std::vector<std::string> named_colors_in(const pptx_file::Package& package,
                                         const std::vector<std::string_view>& names) {
    auto theme = theme_xml(package);
    if (!theme) return {};
    return named_colors(*theme, names);
}

std::vector<std::string_view> accent_names() {
    return {kThemeColorNames.begin() + kFirstAccent, kThemeColorNames.begin() + kFirstAccent + kAccentCount};
}

// ------------------------------------------------------------------ Slides JSON

// The member `key` of an object, or null when the value is no object or
// has no such member.
const core::Json* member(const core::Json& value, std::string_view key) {
    // The pointer leads into `value`, so the JSON must outlive each use of it.
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

const core::Json* at_path(const core::Json& value, std::initializer_list<std::string_view> keys) {
    const core::Json* current = &value;
    for (std::string_view key : keys) {
        current = member(*current, key);
        if (!current) return nullptr;
    }
    return current;
}

// A missing or non-string member reads as the empty string, which matches none of the colour type
// names.
std::string string_member(const core::Json& value, std::string_view key) {
    const core::Json* found = member(value, key);
    return found && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing or non-numeric component counts as 0 and the rest is clamped to 0..1 before scaling:
// 0.5 gives 127.5, rounded to 128, which prints as 80 in hex.
int color_component(const core::Json& rgb, std::string_view key) {
    const core::Json* found = member(rgb, key);
    double value = found && found->is_number() ? found->get<double>() : 0.0;
    if (!(value >= 0.0)) value = 0.0;  // NaN too
    if (value > 1.0) value = 1.0;
    const double scaled = std::round(value * 255.0);  // half away from zero
    return scaled > 255.0 ? 255 : static_cast<int>(scaled);
}

// Tests only that a key is present; its value may be of the wrong type, and color_component then
// reads it as 0.
bool has_rgb_key(const core::Json& value) {
    return member(value, "red") || member(value, "green") || member(value, "blue");
}

// The colour of one colour-scheme entry. An "rgbColor" object without any
// component is how the API writes black, so it gives #000000.
std::optional<std::string> slides_entry_color(const core::Json& entry) {
    const core::Json* color = member(entry, "color");
    if (!color) return std::nullopt;
    const core::Json* used = nullptr;
    // Three layouts are accepted, in this order: "rgbColor" under the colour, "rgbColor" under
    // "opaqueColor", and the components written directly in the colour. An "rgbColor" that is not
    // an object falls back to the third.
    if (const core::Json* rgb = member(*color, "rgbColor")) {
        used = rgb->is_object() ? rgb : color;
    } else if (const core::Json* opaque = at_path(*color, {"opaqueColor", "rgbColor"}); opaque && opaque->is_object()) {
        used = opaque;
    } else {
        used = color;
    }
    // Only the direct layout must show a component. Without this test a colour holding just a
    // theme reference would come out as black.
    if (used == color && !has_rgb_key(*color)) return std::nullopt;
    if (!used->is_object()) return std::nullopt;
    // With red 1, green 0.5 and no blue, the text is "#FF8000".
    return fmt::format("#{:02X}{:02X}{:02X}", color_component(*used, "red"), color_component(*used, "green"),
                       color_component(*used, "blue"));
}

std::optional<std::string> style_typeface(const core::Json& style) {
    const core::Json* family = member(style, "fontFamily");
    // A "fontFamily" string settles the matter even when clean_typeface refuses it; the weighted
    // family is read only when there is no such string.
    if (family && family->is_string()) return clean_typeface(family->get<std::string>());
    const core::Json* weighted = at_path(style, {"weightedFontFamily", "fontFamily"});
    if (weighted && weighted->is_string()) return clean_typeface(weighted->get<std::string>());
    return std::nullopt;
}

// The first usable typeface of a shape's text, or nothing.
std::optional<std::string> shape_first_typeface(const core::Json& shape) {
    const core::Json* elements = at_path(shape, {"text", "textElements"});
    if (!elements || !elements->is_array()) return std::nullopt;
    for (const core::Json& element : *elements) {
        const core::Json* style = at_path(element, {"textRun", "style"});
        // Elements that are not text runs, such as paragraph markers, have no style at this path
        // and are passed over.
        if (!style) continue;
        if (auto typeface = style_typeface(*style)) return typeface;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> clean_typeface(std::string_view text) {
    // Checked before trimming and decoding, since both work on the text as UTF-8.
    if (!core::is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    // A leading "+" marks a reference to a theme font, such as "+mn-lt", rather than the name of a
    // typeface.
    if (trimmed.empty() || trimmed.size() > kMaxTypefaceBytes || trimmed.front() == '+') return std::nullopt;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const core::Utf8Char c = core::decode_utf8(trimmed, pos);
        // A zero length would leave `pos` where it is and the loop would never end.
        if (c.length == 0) return std::nullopt;
        // Refuses the control characters (0 to 31 and 127 to 159) and the angle brackets anywhere
        // in the name; one such character rejects the whole text.
        if (c.value < 32 || (c.value >= 127 && c.value <= 159) || c.value == '<' || c.value == '>') return std::nullopt;
        pos += c.length;
    }
    return std::string(trimmed);
}

std::optional<std::string> theme_xml(const pptx_file::Package& package) {
    constexpr std::string_view kPresentation = "ppt/presentation.xml";
    auto rels = package.rels(kPresentation);
    if (!rels.ok()) return std::nullopt;
    // Only the first master counts, even when it leads nowhere.
    for (const pptx_file::Rel& rel : *rels) {
        std::string_view master = ends_with_type(rel, "/slideMaster");
        if (master.empty()) continue;
        if (auto theme_part = first_rel_target(package, master, "/theme")) {
            if (auto text = readable_text(package, *theme_part)) return text;
        }
        break;
    }
    // Reached when there is no master, or when the first master has no theme part or one whose
    // text cannot be read.
    if (auto theme_part = first_rel_target(package, kPresentation, "/theme"))
        return readable_text(package, *theme_part);
    return std::nullopt;
}

std::vector<std::string> named_colors(std::string_view theme_text, const std::vector<std::string_view>& names) {
    // Slot i belongs to names[i], which is how the result follows the order of `names` and not
    // that of the document.
    std::vector<std::optional<std::string>> slots(names.size());
    std::optional<std::size_t> inside;
    std::size_t depth = 0;
    pptx_file::XmlReader reader(theme_text);
    for (;;) {
        auto event = reader.next();
        // Malformed XML gives an empty list, even when some slots are already filled.
        if (!event.ok()) return {};
        if (*event == pptx_file::XmlEvent::end) break;
        if (*event == pptx_file::XmlEvent::end_tag) {
            // Depth is 1 at the named element itself, so reaching 0 means its own end tag was
            // read. End tags outside a named element do not count.
            if (inside && --depth == 0) inside.reset();
            continue;
        }
        const bool start = *event == pptx_file::XmlEvent::start_tag;
        if (!start && *event != pptx_file::XmlEvent::empty_tag) continue;
        const std::string local = tag_local_name(reader.tag());
        if (!inside) {
            // An empty named element holds no colour and sends no end tag, so it must not be
            // entered.
            if (!start) continue;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == local) {
                    inside = i;
                    depth = 1;
                    break;
                }
            }
            continue;
        }
        // Tags at any depth inside the element are tried, and the first one stating a valid colour
        // fills the slot. A tag that is no colour element gives nothing and leaves it open; a
        // second element of the same name cannot replace a filled slot.
        if (!slots[*inside]) slots[*inside] = color_hex(reader.tag(), local);
        if (start) ++depth;
    }
    std::vector<std::string> colors;
    for (auto& slot : slots) {
        // Empty slots close up: if accent3 is missing from six accents, five colours come back and
        // accent4 stands at index 2.
        if (slot) colors.push_back(std::move(*slot));
    }
    return colors;
}

std::vector<std::string> theme_scheme(std::string_view pptx_bytes) {
    auto package = pptx_file::Package::read(pptx_bytes);
    // Bytes that are no readable package answer the same empty list as a theme without colours, so
    // callers cannot tell the two apart.
    if (!package.ok()) return {};
    return named_colors_in(*package, kThemeColorNames);
}

std::vector<std::string> theme_accents(std::string_view pptx_bytes) {
    auto package = pptx_file::Package::read(pptx_bytes);
    if (!package.ok()) return {};
    return named_colors_in(*package, accent_names());
}

std::optional<std::string> theme_font(std::string_view pptx_bytes) {
    auto package = pptx_file::Package::read(pptx_bytes);
    if (!package.ok()) return std::nullopt;
    auto theme = theme_xml(*package);
    if (!theme) return std::nullopt;
    return theme_font_of(*theme);
}

std::vector<std::string> slides_named_colors(const core::Json& presentation,
                                             const std::vector<std::string_view>& types) {
    const core::Json* masters = member(presentation, "masters");
    if (!masters || !masters->is_array()) return {};
    for (const core::Json& master : *masters) {
        const core::Json* entries = at_path(master, {"pageProperties", "colorScheme", "colors"});
        if (!entries || !entries->is_array()) continue;
        // The slots are fresh for each master, so colours of two masters are never mixed in one
        // result.
        std::vector<std::optional<std::string>> slots(types.size());
        for (const core::Json& entry : *entries) {
            const std::string type = string_member(entry, "type");
            for (std::size_t i = 0; i < types.size(); ++i) {
                // The search goes on after a match, so a type listed twice in `types` fills both
                // slots. Among repeated entries of one type, the first usable one wins.
                if (types[i] == type && !slots[i]) slots[i] = slides_entry_color(entry);
            }
        }
        std::vector<std::string> colors;
        for (auto& slot : slots) {
            if (slot) colors.push_back(std::move(*slot));
        }
        // A master with no usable colour is skipped, and the first one giving at least one colour
        // supplies the whole answer.
        if (!colors.empty()) return colors;
    }
    return {};
}

std::optional<std::string> slides_theme_font(const core::Json& presentation) {
    const core::Json* masters = member(presentation, "masters");
    if (!masters || !masters->is_array()) return std::nullopt;
    std::optional<std::string> body;
    std::optional<std::string> title;
    std::optional<std::string> first;
    for (const core::Json& master : *masters) {
        const core::Json* elements = member(master, "pageElements");
        if (!elements || !elements->is_array()) continue;
        for (const core::Json& element : *elements) {
            const core::Json* shape = member(element, "shape");
            if (!shape) continue;
            auto typeface = shape_first_typeface(*shape);
            if (!typeface) continue;
            // Kept whatever the placeholder type, even for a shape that is no placeholder, as the
            // last resort below.
            if (!first) first = typeface;
            const core::Json* type = at_path(*shape, {"placeholder", "type"});
            const std::string kind = type && type->is_string() ? type->get<std::string>() : std::string();
            if ((kind == "CENTERED_TITLE" || kind == "TITLE") && !title) title = typeface;
            if (kind == "BODY" && !body) body = typeface;
        }
    }
    // Chosen only after all masters are read, so a body font in the second master goes before a
    // title font in the first.
    if (body) return body;
    if (title) return title;
    return first;
}

}  // namespace slide_templates
