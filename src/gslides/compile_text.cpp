// Text requests: one shape's whole text replaced by an op's paragraphs,
// styled run by run and paragraph by paragraph, with bullets applied or
// removed, and the element's paragraphs in the model replaced to match.
// Every index counts UTF-16 code units, as the Slides API does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "gslides/compile.h"
#include "pptx_units/units.h"

namespace gslides::compile {

using core::Json;

namespace {

constexpr std::string_view kLineBreak = "\v";  // a line break inside a paragraph
constexpr std::string_view kDiscPreset = "BULLET_DISC_CIRCLE_SQUARE";
constexpr std::string_view kDigitPreset = "NUMBERED_DIGIT_ALPHA_ROMAN";

// What a paragraph's `bullet` asks for: nothing, a removal or a preset.
struct BulletChoice {
    // The default, keep, stands for a paragraph without a bullet key. The preset text is filled
    // only for Kind::preset, and the note only when a substitute preset was chosen.
    enum class Kind { keep, remove, preset } kind = Kind::keep;
    std::string preset;
    std::optional<std::string> note;
};

// Words are compared whole and case-sensitively, so "A." and "a." are different entries.
struct PresetWord {
    std::string_view word;
    std::string_view preset;
};

// Bullet characters and numbering words Google has a preset for.
constexpr std::array kPresetWords = {
    PresetWord{"\u2022", kDiscPreset},
    PresetWord{"\u25CF", kDiscPreset},
    PresetWord{"\u25C6", "BULLET_DIAMOND_CIRCLE_SQUARE"},
    PresetWord{"\u2666", "BULLET_DIAMOND_CIRCLE_SQUARE"},
    PresetWord{"\u2756", "BULLET_DIAMOND_CIRCLE_SQUARE"},
    PresetWord{">", "BULLET_ARROW_DIAMOND_DISC"},
    PresetWord{"\u27A2", "BULLET_ARROW_DIAMOND_DISC"},
    PresetWord{"\u27A4", "BULLET_ARROW_DIAMOND_DISC"},
    PresetWord{"\u2192", "BULLET_ARROW_DIAMOND_DISC"},
    PresetWord{"\u25BA", "BULLET_ARROW_DIAMOND_DISC"},
    PresetWord{"\u2605", "BULLET_STAR_CIRCLE_SQUARE"},
    PresetWord{"\u2606", "BULLET_STAR_CIRCLE_SQUARE"},
    PresetWord{"\u2713", "BULLET_CHECKBOX"},
    PresetWord{"\u2714", "BULLET_CHECKBOX"},
    PresetWord{"\u2610", "BULLET_CHECKBOX"},
    PresetWord{"\u2751", "BULLET_CHECKBOX"},
    PresetWord{"number", kDigitPreset},
    PresetWord{"numbered", kDigitPreset},
    PresetWord{"1.", kDigitPreset},
    PresetWord{"1)", "NUMBERED_DIGIT_ALPHA_ROMAN_PARENS"},
    PresetWord{"A.", "NUMBERED_UPPERALPHA_ALPHA_ROMAN"},
    PresetWord{"I.", "NUMBERED_UPPERROMAN_UPPERALPHA_DIGIT"},
};

// Numbering styles Google lacks, given its plain numbering instead.
constexpr std::array<std::string_view, 4> kNearNumberings = {"a.", "a)", "A)", "i."};

// Unicode scalar values in the text; a byte that starts no well-formed
// sequence counts as one.
std::size_t scalar_count(std::string_view text) {
    // A length of zero is raised to one so the loop moves on past a malformed byte instead of
    // standing still. The three bytes of a round bullet count as 1, and "->" counts as 2.
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += std::max<std::size_t>(core::decode_utf8(text, pos).length, 1);
    }
    return count;
}

std::string nearest_note(std::string_view value) {
    return fmt::format("Google Slides has no \"{}\" bullet preset; used the nearest one.", value);
}

// Goes from the most exact reading to the loosest: booleans, "none", words with a preset,
// numberings with a near preset, then any other one or two characters. What is left fails.
core::Result<BulletChoice> bullet_choice(const Json& value) {
    using Kind = BulletChoice::Kind;
    if (value.is_boolean()) {
        // A plain true means the disc preset without a note, while false asks for existing bullets
        // to be removed, which is different from leaving the key out.
        return value.get<bool>() ? BulletChoice{Kind::preset, std::string(kDiscPreset), {}}
                                 : BulletChoice{Kind::remove, {}, {}};
    }
    if (!value.is_string()) return core::fail("bullet must be true, false, a bullet character or a numbering style.");
    const auto& text = value.get_ref<const std::string&>();
    if (text == "none") return BulletChoice{Kind::remove, {}, {}};
    for (const auto& entry : kPresetWords) {
        if (entry.word == text) return BulletChoice{Kind::preset, std::string(entry.preset), {}};
    }
    // Has to run before the length test below: "a." is two characters long and would otherwise get
    // a disc instead of digits.
    for (const auto word : kNearNumberings) {
        if (word == text) return BulletChoice{Kind::preset, std::string(kDigitPreset), nearest_note(text)};
    }
    const std::size_t characters = scalar_count(text);
    // An en dash or "->" lands here and becomes a disc with a note. An empty string counts 0 and a
    // word such as "dash" counts 4, so both fail.
    if (characters == 1 || characters == 2) {
        return BulletChoice{Kind::preset, std::string(kDiscPreset), nearest_note(text)};
    }
    return core::fail(
        "bullet \"{}\" must be true, a bullet character like \"\u2022\" or \"\u2013\", a numbering style (\"number\", "
        "\"1.\", \"1)\", \"a.\", \"a)\", \"A.\", \"i.\", \"I.\") or \"none\".",
        text);
}

// A range of the full text a request applies to, in UTF-16 code units.
struct Span {
    // The range is half open, and for a paragraph it leaves out the line feed that follows: in
    // "ab\ncd" the two paragraphs are 0 to 2 and 3 to 5.
    std::size_t start = 0;
    std::size_t end = 0;
};

// The fields string is the update mask for the style and must name what the style sets.
struct StyleEntry {
    Json style;
    Span span;
    std::string fields;
};

// One entry is made for each paragraph, including those that keep their bullets; merged_bullets
// drops these later.
struct BulletEntry {
    BulletChoice::Kind kind = BulletChoice::Kind::keep;
    std::string preset;
    Span span;
};

// The objects a run's style is looked up in, nearest first; null entries
// (a string run, a string paragraph) are skipped.
using StyleChain = std::array<const Json*, 4>;

void add_field(std::string& fields, std::string_view field) {
    if (!fields.empty()) fields += ',';
    fields += field;
}

// The first boolean of the chain under `key`; null and absent pass on, any
// other value stops the search with nothing.
std::optional<bool> chain_flag(const StyleChain& chain, std::string_view key) {
    // A run with bold null under a paragraph with bold true gives true. A run with bold "yes"
    // gives nothing, and the paragraph is not asked.
    for (const Json* layer : chain) {
        const Json* value = core::json_member(layer, key);
        if (!value || value->is_null()) continue;
        if (value->is_boolean()) return value->get<bool>();
        return std::nullopt;
    }
    return std::nullopt;
}

// The same for strings.
const std::string* chain_text(const StyleChain& chain, std::string_view key) {
    for (const Json* layer : chain) {
        const Json* value = core::json_member(layer, key);
        if (!value || value->is_null()) continue;
        // The pointer leads into the layer's own JSON, so the chain's objects must outlive its
        // use.
        if (value->is_string()) return &value->get_ref<const std::string&>();
        return nullptr;
    }
    return nullptr;
}

// `size`, else `font_size`, of the first object that holds either (not null).
const Json* chain_size(const StyleChain& chain) {
    // Layers are the outer loop, so a run's font_size wins over its paragraph's size. Unlike the
    // flag and text lookups this returns a value of any type but null and leaves judging it to
    // centipoints.
    for (const Json* layer : chain) {
        for (const std::string_view key : {"size", "font_size"}) {
            const Json* value = core::json_member(layer, key);
            if (value && !value->is_null()) return value;
        }
    }
    return nullptr;
}

// A run's text style and the comma-joined names of what it sets.
// `run_label` names the run in a size message; it is only built when needed.
core::Result<std::pair<Json, std::string>> run_style(const StyleChain& chain, std::string_view paragraph_label,
                                                     std::size_t run) {
    Json style = Json::object();
    std::string fields;
    const auto bold = chain_flag(chain, "bold");
    const auto italic = chain_flag(chain, "italic");
    const auto underline = chain_flag(chain, "underline");
    std::optional<double> points;
    if (const Json* size = chain_size(chain)) {
        // A size that centipoints rejects fails the whole op, and the label tells the user which
        // run it came from, for example paragraphs[0].runs[1].size.
        const auto centipoints =
            TRY(pptx::units::centipoints(*size, fmt::format("{}.runs[{}].size", paragraph_label, run)));
        // The cast comes before the division so fractions survive: 1250 becomes 12.5, where
        // integer division would give 12.
        points = static_cast<double>(centipoints) / 100;
    }
    std::optional<Json> color;
    if (const std::string* text = chain_text(chain, "color")) color = TRY(rgb(*text));
    const std::string* font = chain_text(chain, "font");

    // Members in byte order of their keys; fields in the order Google is told.
    if (bold) style["bold"] = *bold;
    // Each member set here needs its name added to the mask below, since Google applies only the
    // fields the mask lists.
    if (font) style["fontFamily"] = *font;
    if (points) style["fontSize"] = {{"magnitude", *points}, {"unit", "PT"}};
    if (color) style["foregroundColor"] = {{"opaqueColor", std::move(*color)}};
    if (italic) style["italic"] = *italic;
    if (underline) style["underline"] = *underline;
    if (bold) add_field(fields, "bold");
    if (italic) add_field(fields, "italic");
    if (underline) add_field(fields, "underline");
    if (points) add_field(fields, "fontSize");
    if (color) add_field(fields, "foregroundColor");
    if (font) add_field(fields, "fontFamily");
    // The mask is empty exactly when no property was set, so the caller tests it to decide whether
    // a request is needed.
    return std::pair{std::move(style), std::move(fields)};
}

// Length in UTF-16 code units of the text appended, counted as it grows so
// the whole text is never measured again.
class FullText {
   public:
    // Callers read length() between appends to get the start and end of a run or paragraph, so all
    // text, tabs and line feeds included, must pass through here to keep those offsets right.
    void append(std::string_view piece) {
        text_ += piece;
        length_ += units(piece);
    }
    const std::string& text() const { return text_; }
    std::size_t length() const { return length_; }

   private:
    std::string text_;
    std::size_t length_ = 0;
};

// A paragraph's runs: the items of `runs`, or its `text` as one run.
core::Result<std::vector<const Json*>> runs_of(const Json& paragraph, std::string_view paragraph_label) {
    // The result holds pointers into the paragraph, not copies, so the paragraph must stay alive
    // and unchanged while they are used.
    if (paragraph.is_string()) return std::vector<const Json*>{&paragraph};
    if (!paragraph.is_object()) return core::fail("{} must be a string or a paragraph object.", paragraph_label);
    const Json* runs = core::json_member(&paragraph, "runs");
    const Json* text = core::json_member(&paragraph, "text");
    // An array of runs wins over text when both are present.
    if (runs && runs->is_array()) {
        std::vector<const Json*> out;
        out.reserve(runs->size());
        for (const Json& run : *runs) out.push_back(&run);
        return out;
    }
    if (text && text->is_string()) return std::vector<const Json*>{text};
    // A paragraph object with neither key has no runs but still counts as an empty paragraph, so
    // it keeps its place among the others.
    if (!runs && !text) return std::vector<const Json*>{};
    return core::fail("{} needs text (a string) or runs (an array).", paragraph_label);
}

core::Result<std::uint64_t> level_of(const Json& paragraph, std::string_view paragraph_label) {
    const Json* level = core::json_member(&paragraph, "level");
    std::uint64_t value = 0;
    // The JSON library keeps unsigned and signed integers apart, so a level built in code from a
    // plain int needs the second branch. Without a level the value stays 0.
    if (level && level->is_number_unsigned()) {
        value = level->get<std::uint64_t>();
    } else if (level && level->is_number_integer() && level->get<std::int64_t>() >= 0) {
        value = static_cast<std::uint64_t>(level->get<std::int64_t>());
    }
    if (value > 8) return core::fail("{}.level must be 0\u20138.", paragraph_label);
    return value;
}

// The first present of `size` and `font_size`, when it is a number.
std::optional<double> declared_size(const Json* object) {
    // A null size gives way to font_size, but a size of another type, such as a string, ends the
    // lookup with nothing. The result goes into the model only, not into a request.
    const Json* value = core::json_member(object, "size");
    if (!value || value->is_null()) value = core::json_member(object, "font_size");
    if (value && value->is_number()) return value->get<double>();
    return std::nullopt;
}

Json fixed_range(const Span& span, std::size_t total) {
    // An empty paragraph has no characters to address, so its range is widened by one unit to take
    // in its line feed. For "ab", "" and "c" the text is "ab\n\nc", and the middle span 3 to 3 is
    // sent as 3 to 4. The cap at the total keeps the end inside the text; callers skip paragraphs
    // that start at the total, where the range would stay empty.
    const std::size_t end = span.start == span.end ? std::min(span.end + 1, total) : span.end;
    return {{"endIndex", end}, {"startIndex", span.start}, {"type", "FIXED_RANGE"}};
}

Json all_range() { return {{"type", "ALL"}}; }

// Everything the paragraphs make before any request goes out, so a failure
// leaves the requests, the notes and the element as they were.
struct TextPlan {
    // The spans in the lists below are offsets into this text, so they hold only for the text as
    // inserted, before bullets change its tabs.
    FullText text;
    std::vector<StyleEntry> runs;
    std::vector<StyleEntry> paragraph_styles;
    std::vector<BulletEntry> bullets;
    // Holds one entry per paragraph of the op and becomes the element's new list, whereas the two
    // style lists hold only entries that set something.
    std::vector<model::Paragraph> paragraphs;
    std::vector<std::string> notes;
};

// Keeps the order of first appearance; five paragraphs with the same unsupported bullet give one
// note.
void add_note(std::vector<std::string>& notes, std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

// Adds one paragraph to the plan. Calls must come in index order, because each takes its start
// from the length of the text so far.
core::Status plan_paragraph(const Json& paragraph, std::size_t index, const Json& args, const Json& brand_layer,
                            TextPlan& plan) {
    const std::string paragraph_label = fmt::format("paragraphs[{}]", index);
    const auto runs = TRY(runs_of(paragraph, paragraph_label));
    const std::uint64_t level = TRY(level_of(paragraph, paragraph_label));
    // The line feed goes before each paragraph but the first, so the text does not end with an
    // extra one and the start taken next lies past it.
    if (index > 0) plan.text.append("\n");
    const std::size_t start = plan.text.length();

    const Json* bullet = core::json_member(&paragraph, "bullet");
    BulletChoice choice;
    // Without a bullet key the choice stays at keep, and no bullet request is made for the
    // paragraph.
    if (bullet) choice = TRY(bullet_choice(*bullet));
    if (choice.note) add_note(plan.notes, std::move(*choice.note));
    const bool preset = choice.kind == BulletChoice::Kind::preset;
    // Google reads a bullet's nesting level from leading tabs, so level 2 puts two tabs before the
    // text. They lie inside the paragraph's span but outside the run spans and the model's text.
    if (preset) plan.text.append(std::string(level, '\t'));

    // Null for a plain string paragraph, which has no settings of its own and is skipped in the
    // style lookups.
    const Json* paragraph_object = paragraph.is_object() ? &paragraph : nullptr;
    std::string paragraph_text;
    for (std::size_t j = 0; j < runs.size(); ++j) {
        const Json& run = *runs[j];
        const Json* run_object = run.is_object() ? &run : nullptr;
        if (!run.is_string() && !run_object) {
            return core::fail("{}.runs[{}] must be a string or {{ text, bold, \u2026 }}.", paragraph_label, j);
        }
        const Json* text_value = run_object ? core::json_member(run_object, "text") : &run;
        // A run object without a string text counts as empty; it adds nothing to the text.
        const std::string raw = text_value && text_value->is_string() ? text_value->get<std::string>() : "";
        // A raw line feed would start a new paragraph in Slides and break the count of paragraphs,
        // so it becomes a vertical tab. Both are one unit, so offsets do not depend on the
        // exchange.
        const std::string text = core::replace_all(raw, "\n", kLineBreak);
        const std::size_t run_start = plan.text.length();
        plan.text.append(text);
        paragraph_text += text;
        // The lookup order is run, paragraph, op, then brand. It runs for an empty run too, so a
        // bad size or colour there still fails.
        auto [style, fields] = TRY(run_style({run_object, paragraph_object, &args, &brand_layer}, paragraph_label, j));
        // An empty run would give an empty range, so its style is dropped. With one leading tab at
        // the start of the text, the run "Hi" gets the span 1 to 3.
        if (!fields.empty() && !text.empty()) {
            plan.runs.push_back({std::move(style), {run_start, plan.text.length()}, std::move(fields)});
        }
    }
    const Span span{start, plan.text.length()};

    Json style = Json::object();
    std::string fields;
    const Json* align = core::json_member(paragraph_object, "align");
    // The op's align fills in when the paragraph has no align of its own or one that is not a
    // string.
    if (!align || !align->is_string()) align = core::json_member(&args, "align");
    if (align && align->is_string()) {
        style["alignment"] = TRY(alignment(align->get_ref<const std::string&>()));
        add_field(fields, "alignment");
    }
    // An explicit indent stands in for nesting only when there is no bullet key; even bullet false
    // turns it off. Each level is 36 points, so level 2 indents by 72.
    const bool indent = level > 0 && !bullet;
    if (indent) style["indentStart"] = {{"magnitude", 36.0 * static_cast<double>(level)}, {"unit", "PT"}};
    // Spacing is read from the paragraph alone, with no fallback to the op. Zero is a number and
    // is sent, which lets a paragraph clear its spacing.
    for (const auto& [key, field] : {std::pair{"space_before", "spaceAbove"}, std::pair{"space_after", "spaceBelow"}}) {
        const Json* space = core::json_member(paragraph_object, key);
        if (!space || !space->is_number()) continue;
        style[field] = {{"magnitude", space->get<double>()}, {"unit", "PT"}};
        add_field(fields, field);
    }
    // Named after the spacing fields in the mask, although the style object has it before them.
    if (indent) add_field(fields, "indentStart");
    if (!fields.empty()) plan.paragraph_styles.push_back({std::move(style), span, std::move(fields)});

    plan.bullets.push_back({choice.kind, choice.preset, span});
    // The model records the size given on the paragraph, else on the op; sizes set on runs or by
    // the brand are not looked at.
    auto size = declared_size(paragraph_object);
    if (!size) size = declared_size(&args);
    // The model gets line breaks back as line feeds and no nesting tabs, with the level stored as
    // a number. Its bullet is recorded as the round character whichever preset was asked for.
    plan.paragraphs.push_back({core::replace_all(paragraph_text, kLineBreak, "\n"), level,
                               preset ? std::optional<std::string>("\u2022") : std::nullopt, size});
    return {};
}

// Consecutive paragraphs with the same bullet instruction share one request.
std::vector<BulletEntry> merged_bullets(const std::vector<BulletEntry>& entries) {
    std::vector<BulletEntry> ranges;
    for (const auto& entry : entries) {
        if (entry.kind == BulletChoice::Kind::keep) continue;
        if (!ranges.empty()) {
            BulletEntry& last = ranges.back();
            // An end plus 1 equal to the next start means only one line feed lies between the two.
            // Disc paragraphs at 0 to 1 and 2 to 3 merge into 0 to 3, while a paragraph that keeps
            // its bullet leaves a gap and starts a new range.
            if (last.kind == entry.kind && last.preset == entry.preset && last.span.end + 1 == entry.span.start) {
                last.span.end = entry.span.end;
                continue;
            }
        }
        ranges.push_back(entry);
    }
    return ranges;
}

void emit_requests(const model::Element& element, const TextPlan& plan, std::vector<Json>& requests) {
    const std::string& id = element.object_id;
    const std::size_t total = plan.text.length();
    // Must be the first request here: the text goes in at index 0 of an emptied shape, and the
    // ranges below count from there. Text and paragraph styles follow while the offsets still
    // hold, and bullets come last because creating them takes the leading tabs away.
    requests.push_back({{"insertText", {{"insertionIndex", 0}, {"objectId", id}, {"text", plan.text.text()}}}});
    for (const auto& entry : plan.runs) {
        requests.push_back({{"updateTextStyle",
                             {{"fields", entry.fields},
                              {"objectId", id},
                              {"style", entry.style},
                              {"textRange", fixed_range(entry.span, total)}}}});
    }
    for (const auto& entry : plan.paragraph_styles) {
        // Only a last, empty paragraph can start at the total: "a" and "" give "a\n" with total 2
        // and a span of 2 to 2. There is no character left to address, so its style is skipped.
        if (entry.span.start >= total) continue;
        requests.push_back({{"updateParagraphStyle",
                             {{"fields", entry.fields},
                              {"objectId", id},
                              {"style", entry.style},
                              {"textRange", fixed_range(entry.span, total)}}}});
    }
    // Last to first, so no range's paragraphs shift under a later request
    // when Google adds or takes away the tabs that carry nesting levels.
    const auto ranges = merged_bullets(plan.bullets);
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        // The same limit as for paragraph styles: a range that starts at the end of the text
        // covers nothing.
        if (range->span.start >= total) continue;
        if (range->kind == BulletChoice::Kind::preset) {
            requests.push_back({{"createParagraphBullets",
                                 {{"bulletPreset", range->preset},
                                  {"objectId", id},
                                  {"textRange", fixed_range(range->span, total)}}}});
        } else {
            requests.push_back(
                {{"deleteParagraphBullets", {{"objectId", id}, {"textRange", fixed_range(range->span, total)}}}});
        }
    }
}

// The op's paragraphs, or its text split at line feeds.
core::Result<std::vector<Json>> collect_paragraphs(const Json& args) {
    // When both keys are present, paragraphs wins and text is not looked at.
    if (const Json* paragraphs = core::json_member(&args, "paragraphs")) {
        if (!paragraphs->is_array()) return core::fail("paragraphs must be an array of strings or paragraph objects.");
        return std::vector<Json>(paragraphs->begin(), paragraphs->end());
    }
    if (const Json* text = core::json_member(&args, "text")) {
        if (!text->is_string()) return core::fail("text must be a string (one paragraph per line).");
        std::vector<Json> lines;
        std::string_view rest = text->get_ref<const std::string&>();
        for (;;) {
            const auto line_feed = rest.find('\n');
            // When no line feed is left, the npos length takes the whole rest, so n line feeds
            // always give n + 1 paragraphs: "a\n\nb" gives "a", "" and "b". An empty text gives
            // one empty paragraph, which is how an op clears a shape.
            lines.emplace_back(std::string(rest.substr(0, line_feed)));
            if (line_feed == std::string_view::npos) break;
            rest.remove_prefix(line_feed + 1);
        }
        return lines;
    }
    // An op with neither key gives no paragraphs, which write_text takes as leaving the existing
    // text in place.
    return std::vector<Json>{};
}

}  // namespace

std::size_t units(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto character = core::decode_utf8(text, pos);
        // A malformed byte counts as one unit and is stepped over singly, which also keeps the
        // loop from stalling.
        if (character.length == 0) {
            ++count;
            ++pos;
            continue;
        }
        // Characters from U+10000 up need a surrogate pair in UTF-16, so a letter followed by an
        // emoji of that range is 3 units though it is 5 bytes in UTF-8.
        count += character.value < 0x10000 ? 1 : 2;
        pos += character.length;
    }
    return count;
}

// Words are matched exactly in lower case; the result is the API's name, used both for single
// paragraphs and for a whole shape.
core::Result<std::string> alignment(std::string_view word) {
    if (word == "left") return std::string("START");
    if (word == "right") return std::string("END");
    if (word == "center" || word == "centre") return std::string("CENTER");
    if (word == "justify") return std::string("JUSTIFIED");
    return core::fail("align \"{}\" must be left, center, right or justify.", word);
}

// Applies the frame settings, then either restyles the text that is there or replaces it, and
// returns how many paragraphs the element has or was given.
core::Result<std::size_t> write_text(model::Element& element, const Json& args,
                                     const std::optional<brand::TextBrand>& brand, std::vector<Json>& requests,
                                     std::vector<std::string>& notes) {
    TRY(frame_style(element, args, requests, notes));
    const auto paragraphs = TRY(collect_paragraphs(args));
    // Without a brand this is an empty object, so the last layer of each style lookup finds
    // nothing.
    const Json brand_layer = brand ? brand->layer() : Json::object();

    if (paragraphs.empty()) {
        // With no new text, the op's align applies to all of the existing text, and the model's
        // paragraphs stay as they are.
        if (const Json* align = core::json_member(&args, "align"); align && align->is_string()) {
            const std::string value = TRY(alignment(align->get_ref<const std::string&>()));
            requests.push_back({{"updateParagraphStyle",
                                 {{"fields", "alignment"},
                                  {"objectId", element.object_id},
                                  {"style", {{"alignment", value}}},
                                  {"textRange", all_range()}}}});
        }
        return element.paragraphs.size();
    }

    TextPlan plan;
    // Planning stops at the first bad paragraph, before the old text is deleted or the model's
    // paragraphs change.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) TRY(plan_paragraph(paragraphs[i], i, args, brand_layer, plan));

    for (auto& note : plan.notes) add_note(notes, std::move(note));
    // The delete is sent only when the model shows text, because Slides rejects deleting from an
    // empty shape. It has to precede the insert, or the new text would go too.
    if (!element.paragraphs.empty()) {
        requests.push_back({{"deleteText", {{"objectId", element.object_id}, {"textRange", all_range()}}}});
    }
    // Reached by a single empty paragraph without nesting tabs; two empty ones already make a line
    // feed of length 1. The old text is then deleted and nothing is inserted.
    if (plan.text.length() == 0) {
        element.paragraphs.clear();
        return paragraphs.size();
    }
    emit_requests(element, plan, requests);
    element.paragraphs = std::move(plan.paragraphs);
    // Reached only when new text was inserted, so clearing or realigning does not mention the
    // brand. Going through add_note keeps the message single when several ops share one list of
    // notes.
    if (brand && !brand->empty()) {
        add_note(notes, fmt::format("new text took the deck's brand ({}); an op's own font, color or bold wins.",
                                    brand->describe()));
    }
    return paragraphs.size();
}

}  // namespace gslides::compile
