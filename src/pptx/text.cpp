/*
 * Turns the text part of an edit operation into DrawingML inside a text body. TextSpec::from
 * parses the JSON into paragraph entries, a base run style and body options; write() then puts the
 * body properties in place, copies formatting from the first old paragraph, removes the old
 * paragraphs and builds one new paragraph per entry. Formatting is layered: the copied templates
 * lie at the bottom, then the operation's style, then the paragraph's, then the run's. Paragraph
 * entries stay raw JSON until write(), so a malformed entry is reported there and not while
 * parsing.
 */
#include "pptx/text.h"

#include "pptx/element_walk.h"
#include "pptx/paragraph_info.h"
#include "pptx/xml.h"
#include "pptx/xml_followers.h"
#include "pptx_units/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>

namespace pptx::text {
namespace {

using detail::child_of;
using detail::remove_attr;
using detail::remove_children;
using xml::Element;
using xml::Node;
namespace followers = xml::followers;

// 1584 pt is the most a:spcPts holds (158400 hundredths); below 0 it is
// not spacing at all.
constexpr double kMaxSpacingPoints = 1584;
// In EMU, at 12700 to the point. It serves both as the width of the hanging indent and as the step
// from one bulleted level to the next.
constexpr std::int64_t kBulletIndent = 285750;  // 22.5 pt per level step
constexpr std::int64_t kLevelIndent = 457200;   // half an inch per level
// DrawingML list levels are stored from 0, so 8 is the ninth and last one.
constexpr std::int64_t kMaxLevel = 8;

// Pairs a word accepted in an operation with what goes into the XML. Both views must point at
// storage that outlives the tables, as string literals do.
struct Word {
    std::string_view given;
    std::string_view written;
};

// Here the written words are element names, since autofit is a child of bodyPr; in the tables
// below they are attribute values.
constexpr std::array<Word, 3> kAutofit{{{"none", "noAutofit"}, {"shrink", "normAutofit"}, {"resize", "spAutoFit"}}};
constexpr std::array<Word, 3> kAnchor{{{"top", "t"}, {"middle", "ctr"}, {"bottom", "b"}}};
constexpr std::array<Word, 5> kAlign{
    {{"left", "l"}, {"center", "ctr"}, {"centre", "ctr"}, {"right", "r"}, {"justify", "just"}}};

// Numbering styles by the words agents write for them.
constexpr std::array<Word, 10> kNumbering{{
    {"number", "arabicPeriod"},
    {"numbered", "arabicPeriod"},
    {"1.", "arabicPeriod"},
    {"1)", "arabicParenR"},
    {"a.", "alphaLcPeriod"},
    {"a)", "alphaLcParenR"},
    {"A.", "alphaUcPeriod"},
    {"A)", "alphaUcParenR"},
    {"i.", "romanLcPeriod"},
    {"I.", "romanUcPeriod"},
}};

// Used when an entry says just "bullet": true and names no character.
constexpr std::string_view kDefaultBullet = "\u2022";
constexpr std::string_view kBulletTypeface = "Arial";

// Exact, case-sensitive match, which the numbering table relies on to tell "a." from "A.". The
// result views the table and not the argument, so it stays valid after the JSON is gone.
std::optional<std::string_view> written_as(std::span<const Word> words, std::string_view given) {
    for (const Word& word : words) {
        if (word.given == given) return word.written;
    }
    return std::nullopt;
}

// The bullet a paragraph asks for: the element's local name and its one
// attribute (none for buNone).
struct Bullet {
    // The two names view string literals, while the value is owned because it may be copied from
    // the JSON. An empty key tells set_bullet to write no attribute.
    std::string_view local;
    std::string_view key;
    std::string value;
};

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): the three bytes E2 80 A2 of
// "•" count as 1.
std::size_t scalar_values(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Sorts the value into no bullet, automatic numbering or a literal character. The numbering table
// has to be consulted before the length test: "1." is two code points long and would otherwise
// become a literal bullet character.
core::Result<Bullet> bullet_from(const core::Json& value) {
    if (value.is_boolean()) {
        if (!value.get<bool>()) return Bullet{"buNone", {}, {}};
        return Bullet{"buChar", "char", std::string(kDefaultBullet)};
    }
    if (!value.is_string()) return core::fail("bullet must be true, false, a bullet character or a numbering style.");
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "none") return Bullet{"buNone", {}, {}};
    if (const auto scheme = written_as(kNumbering, text)) return Bullet{"buAutoNum", "type", std::string(*scheme)};
    const std::size_t length = scalar_values(text);
    // Two code points are let through, so a symbol followed by a variation selector still passes.
    // An empty string is refused, since buChar needs a character.
    if (length == 0 || length > 2) {
        return core::fail(
            "bullet \"{}\" must be true, a bullet character like \"\u2022\" or \"\u2013\", a numbering style "
            "(\"number\", \"1.\", \"1)\", \"a.\", \"a)\", \"A.\", \"i.\", \"I.\") or \"none\".",
            text);
    }
    return Bullet{"buChar", "char", text};
}

// What the first old paragraph lends every new one.
struct Templates {
    std::optional<Element> paragraph;  // a copy of its pPr
    std::optional<Element> run;        // a copy of its first run's rPr, else of its endParaRPr
};

// Takes copies and not pointers, because write() removes the paragraphs they come from before the
// new ones are built. Both members stay empty for a body without paragraphs.
Templates templates_of(const Element& body, const xml::Ns& ns) {
    Templates templates;
    const Element* first = body.child("p");
    if (first == nullptr) return templates;
    if (const Element* properties = first->child("pPr")) templates.paragraph = *properties;
    const Element* run_properties = child_of(first->child("r"), "rPr");
    // A paragraph without formatted runs can still carry formatting in its end mark, so that is
    // the fallback.
    if (run_properties == nullptr) run_properties = first->child("endParaRPr");
    if (run_properties != nullptr) {
        Element run = *run_properties;
        // The copy may come from endParaRPr, which is not valid inside a run, so it takes the
        // run's element name. The proofing marks described the old text and are dropped with it.
        run.name = ns.a("rPr");
        remove_attr(run, "dirty");
        remove_attr(run, "err");
        templates.run = std::move(run);
    }
    return templates;
}

// Makes sure bodyPr and lstStyle exist, then writes only the options the operation gave; an unset
// option leaves the attribute or child as it was.
void write_body_properties(Element& body, const TextSpec& spec, const xml::Ns& ns) {
    if (body.child("bodyPr") == nullptr) body.insert_ordered(Element(ns.a("bodyPr")), followers::body_properties);
    if (body.child("lstStyle") == nullptr) body.insert_ordered(Element(ns.a("lstStyle")), followers::list_style);
    Element& properties = body.get_or_add(ns.a("bodyPr"), followers::body_properties);
    if (spec.autofit) {
        // The schema allows one autofit choice, so whichever is there must go before the new one
        // is inserted.
        remove_children(properties, {"noAutofit", "normAutofit", "spAutoFit"});
        properties.insert_ordered(Element(ns.a(*spec.autofit)), followers::autofit);
    }
    if (spec.anchor) properties.set_attr("anchor", *spec.anchor);
    if (spec.wrap) properties.set_attr("wrap", *spec.wrap ? "square" : "none");
}

// Changes only the fields that are set, on top of what the template supplied. False is written out
// ("0", or "none" for underline) instead of removing the attribute, so that it also overrides
// formatting inherited from the layout or list style.
void apply_style(Element& properties, const RunStyle& style, const xml::Ns& ns) {
    if (style.bold) properties.set_attr("b", *style.bold ? "1" : "0");
    if (style.italic) properties.set_attr("i", *style.italic ? "1" : "0");
    if (style.underline) properties.set_attr("u", *style.underline ? "sng" : "none");
    if (style.size) properties.set_attr("sz", std::to_string(*style.size));
    if (style.color) {
        // Run properties hold a single fill, so any kind of old fill is cleared before the solid
        // one goes in.
        remove_children(properties, {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"});
        Element fill(ns.a("solidFill"));
        fill.children.emplace_back(Element(ns.a("srgbClr")).with_attr("val", *style.color));
        properties.insert_ordered(std::move(fill), followers::run_fill);
    }
    if (style.font) {
        properties.replace_or_insert(Element(ns.a("latin")).with_attr("typeface", *style.font), followers::latin_font);
    }
}

// One run per line of `text`, a line break between them.
void add_runs(Element& paragraph, std::string_view text, const RunStyle& style, const Templates& templates,
              const xml::Ns& ns) {
    // "a\nb" gives run, break, run. Empty segments still get a run with an empty a:t, so "" yields
    // one run and "a\n" ends in an empty one, which keeps the formatting on an otherwise blank
    // line. Newlines in the operation's "text" string do not arrive here, as lines_of has already
    // split them into paragraphs.
    std::size_t begin = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = text.find('\n', begin);
        const std::string_view segment = text.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (!first) paragraph.children.emplace_back(Element(ns.a("br")));
        // Each run starts from a fresh copy of the template, so styling one run cannot leak into
        // the next.
        Element properties = templates.run ? *templates.run : Element(ns.a("rPr")).with_attr("lang", "en-US");
        apply_style(properties, style, ns);
        properties.set_attr("dirty", "0");
        Element t(ns.a("t"));
        // The text is escaped before it enters the tree, so "<" or "&" in the input cannot turn
        // into markup.
        if (!segment.empty()) t.children.emplace_back(Node::Text{xml::escape(segment)});
        Element run(ns.a("r"));
        run.children.emplace_back(std::move(properties));
        run.children.emplace_back(std::move(t));
        paragraph.children.emplace_back(std::move(run));
        if (end == std::string_view::npos) return;
        begin = end + 1;
    }
}

// The list level of a paragraph object: a non-negative JSON integer, 0 for
// anything else.
core::Result<std::int64_t> level_of(const core::Json& entry, const std::string& name) {
    if (!entry.is_object()) return 0;
    const auto found = entry.find("level");
    if (found == entry.end()) return 0;
    // Compared as unsigned before the cast, because a value beyond the signed range would turn
    // negative and slip past the limit.
    if (found->is_number_unsigned()) {
        if (found->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxLevel))
            return core::fail("{}.level must be 0\u20138.", name);
        return static_cast<std::int64_t>(found->get<std::uint64_t>());
    }
    if (found->is_number_integer() && found->get<std::int64_t>() > kMaxLevel)
        return core::fail("{}.level must be 0\u20138.", name);
    // Negative integers fall through to 0 instead of failing: -1 gives level 0, 9 is an error, and
    // 2.0 also gives 0 because it is not a JSON integer.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::int64_t>();
    return 0;
}

// The paragraph's own "align" wins over the operation's; one that is not a string is ignored. With
// neither, the alignment copied from the template stays. The operation's word is checked here and
// not in TextSpec::from, so an unknown one fails during write().
core::Result<void> set_alignment(Element& properties, const core::Json& entry, const TextSpec& spec) {
    std::optional<std::string> align = spec.align;
    if (entry.is_object()) {
        const auto own = entry.find("align");
        if (own != entry.end() && own->is_string()) align = own->get<std::string>();
    }
    if (!align) return {};
    const auto written = written_as(kAlign, *align);
    if (!written) return core::fail("align \"{}\" must be left, center, right or justify.", *align);
    properties.set_attr("algn", *written);
    return {};
}

// Applies to paragraph objects only. A missing or non-numeric key leaves the spacing copied from
// the template in place.
core::Result<void> set_spacing(Element& properties, const core::Json& entry, const std::string& name,
                               const xml::Ns& ns) {
    if (!entry.is_object()) return {};
    struct Spacing {
        std::string_view key;
        std::string_view local;
        xml::Followers followers;
    };
    const std::array<Spacing, 2> spacings{{{"space_before", "spcBef", followers::space_before},
                                           {"space_after", "spcAft", followers::space_after}}};
    for (const Spacing& spacing : spacings) {
        const auto found = entry.find(spacing.key);
        if (found == entry.end() || !found->is_number()) continue;
        const double points = found->get<double>();
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // rejected too.
        if (!(points >= 0 && points <= kMaxSpacingPoints))
            return core::fail("{}.{} {} is outside 0\u20131584 pt", name, spacing.key, points);
        Element space(ns.a(spacing.local));
        // spcPts counts hundredths of a point: 12.5 pt is written as 1250. Rounding absorbs the
        // floating-point error of the product.
        space.children.emplace_back(
            Element(ns.a("spcPts")).with_attr("val", std::to_string(std::llround(points * 100))));
        properties.replace_or_insert(std::move(space), spacing.followers);
    }
    return {};
}

// Replaces the bullet that came with the template. A value of false or "none" writes an explicit
// buNone, which also switches off a bullet inherited from a list style. Bullet colour and size
// elements are not among those removed, so they carry over.
core::Result<void> set_bullet(Element& properties, const core::Json& value, std::int64_t level, bool placeholder,
                              const xml::Ns& ns) {
    const Bullet bullet = TRY(bullet_from(value));
    remove_children(properties, {"buNone", "buAutoNum", "buChar", "buBlip", "buFont", "buFontTx"});
    // The schema wants the bullet font ahead of the bullet itself. Numbering gets no font of its
    // own and follows the text.
    if (bullet.local == "buChar") {
        properties.insert_ordered(Element(ns.a("buFont")).with_attr("typeface", kBulletTypeface),
                                  followers::bullet_font);
    }
    Element element(ns.a(bullet.local));
    if (!bullet.key.empty()) element.set_attr(bullet.key, bullet.value);
    properties.insert_ordered(std::move(element), followers::bullet);
    // Placeholders take their indents from the layout, so only other boxes get explicit ones. The
    // negative indent hangs the bullet to the left of the text: level 1 gives marL 571500 and
    // indent -285750, so the bullet sits at 285750.
    if (!placeholder && bullet.local != "buNone") {
        properties.set_attr("marL", std::to_string(kBulletIndent * (level + 1)));
        properties.set_attr("indent", std::to_string(-kBulletIndent));
    }
    return {};
}

// Compares the serialised forms, which catches any attribute without listing them. It lets
// build_paragraph leave out a pPr that says nothing.
bool is_bare(const Element& properties, const xml::Ns& ns) {
    if (!properties.children.empty()) return false;
    std::string written, bare;
    properties.write(written);
    Element(ns.a("pPr")).write(bare);
    return written == bare;
}

// The runs of a paragraph entry: strings and run objects.
core::Result<std::vector<core::Json>> runs_of(const core::Json& entry, const std::string& name) {
    if (entry.is_string()) return std::vector<core::Json>{entry};
    if (!entry.is_object()) return core::fail("{} must be a string or a paragraph object.", name);
    const auto runs = entry.find("runs");
    if (runs != entry.end() && runs->is_array()) return runs->get<std::vector<core::Json>>();
    const auto text = entry.find("text");
    if (text != entry.end() && text->is_string()) return std::vector<core::Json>{*text};
    if (runs == entry.end() && text == entry.end()) return std::vector<core::Json>{};
    return core::fail("{} needs text (a string) or runs (an array).", name);
}

// Builds the paragraph properties from the template, then level, alignment, spacing and bullet,
// and after them the runs. `name` is the path used in messages, such as "paragraphs[2]", extended
// to "paragraphs[2].runs[0]" for a run.
core::Result<Element> build_paragraph(const core::Json& entry, const std::string& name, const TextSpec& spec,
                                      const Templates& templates, bool placeholder, const xml::Ns& ns) {
    const std::vector<core::Json> runs = TRY(runs_of(entry, name));
    const std::int64_t level = TRY(level_of(entry, name));

    Element properties = templates.paragraph ? *templates.paragraph : Element();
    properties.name = ns.a("pPr");
    // Level 0 is the default and is expressed by leaving the attribute out. Removing it also stops
    // the first old paragraph's level from passing to an entry that gives none.
    if (level == 0) {
        remove_attr(properties, "lvl");
    } else {
        properties.set_attr("lvl", std::to_string(level));
    }
    TRY(set_alignment(properties, entry, spec));
    TRY(set_spacing(properties, entry, name, ns));
    const auto bullet = entry.is_object() ? entry.find("bullet") : entry.end();
    if (entry.is_object() && bullet != entry.end()) {
        TRY(set_bullet(properties, *bullet, level, placeholder, ns));
    } else if (!placeholder && level > 0) {
        // An entry without a "bullet" key keeps the bullet elements of the template, but in a
        // plain box its margin still has to follow the level: level 2 gives 914400.
        properties.set_attr("marL", std::to_string(kLevelIndent * level));
    }

    Element paragraph(ns.a("p"));
    // The properties must be the first child of a:p, so they go in before any run.
    if (!is_bare(properties, ns)) paragraph.children.emplace_back(std::move(properties));
    // With 18 pt on the operation, bold on the paragraph and 24 pt on one run, that run comes out
    // bold at 24 pt and its siblings bold at 18 pt.
    const RunStyle style = entry.is_object() ? TRY(RunStyle::from(entry, name)).over(spec.style) : spec.style;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const core::Json& run = runs[i];
        const std::string run_name = fmt::format("{}.runs[{}]", name, i);
        if (run.is_string()) {
            add_runs(paragraph, run.get_ref<const std::string&>(), style, templates, ns);
        } else if (run.is_object()) {
            const RunStyle run_style = TRY(RunStyle::from(run, run_name)).over(style);
            const auto text = run.find("text");
            // A run object without a string "text" still yields an empty run. The view points into
            // `runs`, which lives until the function returns.
            const std::string_view run_text =
                text != run.end() && text->is_string() ? std::string_view(text->get_ref<const std::string&>()) : "";
            add_runs(paragraph, run_text, run_style, templates, ns);
        } else {
            return core::fail("{} must be a string or {{ text, bold, \u2026 }}.", run_name);
        }
    }
    return paragraph;
}

// The existing paragraphs as plain text, for an edit that only realigns them.
std::vector<core::Json> existing_paragraphs(const Element& body) {
    std::vector<core::Json> entries;
    for (const ParagraphInfo& paragraph : ParagraphInfo::read(body)) entries.emplace_back(paragraph.text);
    return entries;
}

// Keeps empty lines, including a trailing one: "a\n" gives "a" and "". An empty string gives one
// empty entry and not an empty list, which matters to write().
std::vector<core::Json> lines_of(std::string_view text) {
    std::vector<core::Json> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find('\n', begin);
        lines.emplace_back(std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin)));
        if (end == std::string_view::npos) return lines;
        begin = end + 1;
    }
}

// A word option of an operation: a string must be one of the words, any
// other kind is ignored.
core::Result<std::optional<std::string>> word_option(const core::Json& operation, std::string_view key,
                                                     std::span<const Word> words, std::string_view message) {
    // Returns the XML spelling, so write_body_properties can use it without another lookup.
    // `message` is a runtime format string and needs exactly one placeholder for the rejected
    // word.
    const auto found = operation.find(key);
    if (found == operation.end() || !found->is_string()) return std::optional<std::string>();
    const std::string& given = found->get_ref<const std::string&>();
    const auto written = written_as(words, given);
    if (!written) return core::fail(fmt::runtime(message), given);
    return std::optional<std::string>(std::string(*written));
}

}  // namespace

// Flags, colours and fonts of another JSON kind are ignored, whereas a size or colour string that
// cannot be converted is an error. `prefix` only names the object in the size message.
core::Result<RunStyle> RunStyle::from(const core::Json& value, std::string_view prefix) {
    RunStyle style;
    if (!value.is_object()) return style;
    const auto flag = [&](std::string_view key) -> std::optional<bool> {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_boolean()) return std::nullopt;
        return found->get<bool>();
    };
    style.bold = flag("bold");
    style.italic = flag("italic");
    style.underline = flag("underline");
    // "font_size" is an alias that is looked at only when "size" is absent.
    auto size = value.find("size");
    if (size == value.end()) size = value.find("font_size");
    if (size != value.end()) style.size = TRY(units::centipoints(*size, fmt::format("{}.size", prefix)));
    if (const auto color = value.find("color"); color != value.end() && color->is_string()) {
        style.color = TRY(units::hex_color(color->get_ref<const std::string&>()));
    }
    if (const auto font = value.find("font"); font != value.end() && font->is_string()) {
        style.font = font->get<std::string>();
    }
    return style;
}

// Tests whether each field is set, not what it holds, so an explicit bold of false beats a base
// that is bold.
RunStyle RunStyle::over(const RunStyle& base) const {
    return RunStyle{
        .size = size ? size : base.size,
        .color = color ? color : base.color,
        .font = font ? font : base.font,
        .bold = bold ? bold : base.bold,
        .italic = italic ? italic : base.italic,
        .underline = underline ? underline : base.underline,
    };
}

// "paragraphs" takes precedence over "text", and "text" may itself be an array of entries. The
// entries are copied unchecked; runs_of and level_of judge them later.
core::Result<TextSpec> TextSpec::from(const core::Json& operation) {
    TextSpec spec;
    if (!operation.is_object()) return spec;
    const auto paragraphs = operation.find("paragraphs");
    const auto text = operation.find("text");
    if (paragraphs != operation.end()) {
        if (!paragraphs->is_array()) return core::fail("paragraphs must be an array of strings or paragraph objects.");
        spec.paragraphs = paragraphs->get<std::vector<core::Json>>();
    } else if (text != operation.end()) {
        if (text->is_string()) {
            spec.paragraphs = lines_of(text->get_ref<const std::string&>());
        } else if (text->is_array()) {
            spec.paragraphs = text->get<std::vector<core::Json>>();
        } else {
            return core::fail("text must be a string (one paragraph per line).");
        }
    }
    // Top-level style keys become the base style beneath every paragraph and run.
    spec.style = TRY(RunStyle::from(operation, "text"));
    if (const auto align = operation.find("align"); align != operation.end() && align->is_string()) {
        spec.align = align->get<std::string>();
    }
    spec.autofit = TRY(word_option(operation, "autofit", kAutofit,
                                   "autofit \"{}\" must be shrink (text shrinks to fit), resize (the box grows) or none."));
    spec.anchor = TRY(word_option(operation, "vertical_align", kAnchor,
                                  "vertical_align \"{}\" must be top, middle or bottom."));
    if (const auto wrap = operation.find("wrap"); wrap != operation.end() && wrap->is_boolean()) {
        spec.wrap = wrap->get<bool>();
    }
    return spec;
}

// Expects `text_body` to be the element that holds bodyPr, lstStyle and the paragraphs.
// `placeholder` says that indents come from the layout, so none are written for bullets or levels.
core::Result<void> write(Element& text_body, const TextSpec& spec, bool placeholder, const xml::Ns& ns) {
    write_body_properties(text_body, spec, ns);
    // An empty "paragraphs" array counts as no new text and leaves the old paragraphs alone. To
    // blank a body, pass "text" as "", which lines_of turns into one empty paragraph.
    if (spec.paragraphs.empty() && !spec.align) {
        // A body must hold a paragraph; one made for this edit has none yet.
        if (text_body.child("p") == nullptr) text_body.insert_ordered(Element(ns.a("p")), followers::paragraph);
        return {};
    }

    // The templates and the existing text both have to be read before the old paragraphs are
    // removed just below.
    const Templates templates = templates_of(text_body, ns);
    const std::vector<core::Json> entries = spec.paragraphs.empty() ? existing_paragraphs(text_body) : spec.paragraphs;
    remove_children(text_body, {"p"});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Element paragraph =
            TRY(build_paragraph(entries[i], fmt::format("paragraphs[{}]", i), spec, templates, placeholder, ns));
        text_body.insert_ordered(std::move(paragraph), followers::paragraph);
    }
    // Reached without a paragraph when an edit gives only an alignment and the body had none to
    // rebuild; the schema requires at least one.
    if (text_body.child("p") == nullptr) text_body.insert_ordered(Element(ns.a("p")), followers::paragraph);
    return {};
}

// Looks only at the first level of the body's own list style, not at what a layout or master would
// supply. The attribute is in hundredths of a point, so 1800 returns 18.0; a gap anywhere along
// the path returns no value.
std::optional<double> list_style_size(const Element& text_body) {
    const Element* defaults = child_of(child_of(text_body.child("lstStyle"), "lvl1pPr"), "defRPr");
    if (defaults == nullptr) return std::nullopt;
    const auto size = defaults->attr_i64("sz");
    if (!size) return std::nullopt;
    return static_cast<double>(*size) / 100.0;
}

}  // namespace pptx::text
