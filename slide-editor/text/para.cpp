/*
 * Turns one paragraph of a text body into cells, one per character, that carry style, face, level,
 * advance and glyphs, and works out its bullet and reference size as well. Run properties become
 * styles and run text is joined into one UTF-8 string with byte offsets. The characters then go
 * through direction, script, grapheme and face choice, and neighbouring cells that agree are
 * shaped together. Later steps rewrite advances in place, so ligature division, spacing and
 * upright squaring depend on their order. Cells, styles, faces and glyphs refer to one another by
 * index. Face answers are remembered per thread until the font database's generation changes.
 */
#include "text/para.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "fonts/fallback.h"
#include "fonts/script.h"
#include "fonts/shape.h"
#include "fonts/unicode.h"
#include "model/theme.h"
#include "text/autonum.h"
#include "text/bidi.h"
#include "text/symbol.h"

namespace sheetloom_text {

namespace para_detail {

namespace fonts = sheetloom_fonts;
namespace unicode = sheetloom_fonts::unicode;
namespace fallback = sheetloom_fonts::fallback;
namespace script = sheetloom_fonts::script;
namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;
namespace mtext = sheetloom_model::text;

using sheetloom_model::Rgba;

// Stands in where a run has no size or a non-finite one, before scaling.
constexpr double kDefaultSize = 18;
// Bounds for a size after scaling: 18 at scale 0.01 would be 0.18 and is raised to 0.5.
constexpr double kMinSize = 0.5;
constexpr double kMaxSize = 4000;
constexpr double kDefaultOutlineWidth = 0.75;
// Automatic numbers stop here instead of wrapping; the same value as lines::Counters::kOverflow.
constexpr std::uint32_t kMaxNumber = std::numeric_limits<std::uint32_t>::max();
// Cell and glyph indices and byte offsets are 32-bit; a paragraph never
// gets near this, but hostile text must not wrap them.
constexpr std::size_t kMaxChars = std::numeric_limits<std::uint32_t>::max() / 8;

// Guards arithmetic against NaN and infinity from the document: a single NaN advance would spread
// to every position summed after it.
double finite_or(double value, double otherwise) { return std::isfinite(value) ? value : otherwise; }

// Without a master the default theme is built on first use and kept for the life of the process,
// so the returned reference stays valid in that case too. With a master it lives as long as the
// master does.
const model::Theme& theme_of(const resolve::Ctx& ctx) {
  if (ctx.master != nullptr) return ctx.master->theme;
  static const model::Theme fallback_theme = model::theme::default_theme();
  return fallback_theme;
}

// A typeface reference through the theme; none when it comes out blank.
std::optional<std::string> theme_typeface(const model::Theme& theme, std::string_view name) {
  // `kept` is a view into `face`, so the result has to be copied into a string of its own before
  // returning.
  const std::string face = theme.font(name);
  const std::string_view kept = unicode::ascii_trim(face);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// The name matters beyond display: it is part of the key under which faces are looked up and
// remembered.
std::string_view style_name_of(bool bold, bool italic) {
  if (bold && italic) return "Bold Italic";
  if (bold) return "Bold";
  if (italic) return "Italic";
  return "Regular";
}

using FaceCache = FaceLookups;

// Resolves the stop colours while the context is at hand. `stop_colors` runs parallel to
// `gradient.stops`, index for index.
TextGradient gradient_paint(const resolve::Ctx& ctx, const model::style::Gradient& gradient) {
  TextGradient out;
  out.gradient = gradient;
  out.stop_colors.reserve(gradient.stops.size());
  for (const model::style::GradientStop& stop : gradient.stops) out.stop_colors.push_back(ctx.color(stop.color));
  return out;
}

// Picks at most one effect. An outer shadow wins over a glow, while an inner shadow is passed over
// and leaves room for the glow. Lengths are multiplied by the font scale so that the effect
// shrinks with the text.
TextEffect effect_of(const resolve::Ctx& ctx, const mtext::RunProps& props, double scale) {
  if (props.outer_shadow && !props.outer_shadow->inner) {
    const model::style::Shadow& s = *props.outer_shadow;
    const double distance = finite_or(s.distance, 0);
    // Degrees to radians, with y growing downwards: distance 4 at direction 90 and scale 0.5 gives
    // dx of about 0 and dy 2.
    const double direction = finite_or(s.direction, 0) * std::numbers::pi / 180.0;
    TextShadow shadow;
    shadow.blur = scale * std::max(finite_or(s.blur, 0), 0.0);
    shadow.dx = scale * distance * std::cos(direction);
    shadow.dy = scale * distance * std::sin(direction);
    shadow.color = ctx.color(s.color);
    return shadow;
  }
  // The finite test comes before the radius is used, so a NaN or infinite radius counts as 0 and
  // gives no glow.
  if (props.glow && finite_or(props.glow->radius, 0) > 0) {
    return TextGlow{ctx.color(props.glow->color), props.glow->radius * scale};
  }
  return std::monostate{};
}

// Resolves a run's properties into a style with face, size, paint and font references. Face, size,
// text colour and major flag are settled early because later fields are derived from them.
Style make_style_cached(const resolve::Ctx& ctx, const mtext::RunProps& props, std::optional<Rgba> color_override,
                        double scale, FaceCache& faces) {
  scale = finite_or(scale, 1);
  const model::Theme& theme = theme_of(ctx);
  Style style;
  const bool bold = props.bold.value_or(false);
  const bool italic = props.italic.value_or(false);
  style.style_name = std::string(style_name_of(bold, italic));
  // FaceLookups::document_face falls back to the last-resort face when the database has none; the
  // weight and italic tests below dereference the result without checking it.
  style.face = faces.document_face(resolve::font_family(ctx, props), style.style_name);

  style.size = std::clamp(scale * finite_or(props.size.value_or(kDefaultSize), kDefaultSize), kMinSize, kMaxSize);
  if (!std::isfinite(style.size)) style.size = kDefaultSize;
  // A requested bold is imitated when the face found is too light: weight 400 is thickened, weight
  // 700 is left as it is. Italic works likewise from the face's own flag.
  style.synthetic_bold = bold && style.face->weight < 550;
  style.synthetic_italic = italic && !style.face->italic;

  // Fill and the text colour it gives.
  Rgba text = resolve::text_color(ctx, props);
  // The text colour starts from the resolved one and is replaced for two kinds of fill. No fill
  // sets the factor to 0, and a gradient lends its first stop's colour, or black when it has no
  // stops.
  if (props.fill) {
    if (props.fill->is<model::style::Fill::NoFill>()) {
      style.fill_factor = 0;
      text = Rgba{};
    } else if (const auto* gradient = props.fill->get_if<model::style::Fill::Gradient>()) {
      style.paint.gradient = gradient_paint(ctx, *gradient);
      text = style.paint.gradient->stop_colors.empty() ? Rgba::opaque(0, 0, 0) : style.paint.gradient->stop_colors.front();
    }
  }
  // The override replaces the colour but not the fill factor or the gradient, so unfilled text
  // stays unfilled under an override.
  style.color = color_override.value_or(text);

  if (props.outline && props.outline->fill) {
    // Outlines with another kind of fill are ignored. A missing or non-finite width becomes 0.75
    // and a negative one 0.
    if (const auto* solid = props.outline->fill->get_if<model::style::Fill::Solid>()) {
      TextOutline outline;
      outline.color = ctx.color(solid->color);
      outline.width = props.outline->width ? std::max(finite_or(*props.outline->width, kDefaultOutlineWidth), 0.0)
                                           : kDefaultOutlineWidth;
      style.paint.outline = outline;
    }
  }
  style.paint.effect = effect_of(ctx, props, scale);

  style.underline = underline_of(props.underline);
  // Falls back to `style.color`, so it has to come after the override has been applied; otherwise
  // the underline would keep the run's old colour.
  style.underline_color = props.underline_color ? ctx.color(*props.underline_color) : style.color;
  style.strike = props.strike.value_or(Strike::NoStrike);
  if (props.highlight) style.highlight = ctx.color(*props.highlight);
  style.caps = props.caps.value_or(Caps::NoCaps);
  style.baseline = finite_or(props.baseline.value_or(0), 0);
  style.spacing = scale * finite_or(props.spacing.value_or(0), 0);
  const double threshold = finite_or(props.kerning.value_or(0), 0);
  // Both sides carry the scale, so shrinking text to fit does not switch kerning off: size 18 with
  // threshold 12 at scale 0.5 compares 9 with 6. The small addend lets a size equal to the
  // threshold pass despite rounding. A threshold of 0 or less means no kerning.
  style.kerning = threshold > 0 && style.size + 1e-6 >= scale * threshold;
  if (props.language && !props.language->empty()) style.language = props.language;
  style.link = props.click.has_value();

  // Tells which theme font set the run belongs to. It decides the default east-Asian and
  // complex-script references below and, in FacePicker, which set supplies the per-script
  // typeface.
  style.major = props.latin && props.latin->starts_with("+mj");
  style.east_asian = theme_typeface(
      theme, props.east_asian ? std::string_view(*props.east_asian) : (style.major ? "+mj-ea" : "+mn-ea"));
  style.complex_script = theme_typeface(
      theme, props.complex_script ? std::string_view(*props.complex_script) : (style.major ? "+mj-cs" : "+mn-cs"));
  // Stays empty when the run names no symbol font or the name comes out blank;
  // FacePicker::symbol_face then declines at once.
  if (props.symbol) style.symbol = theme_typeface(theme, *props.symbol);
  return style;
}

// ------------------------------------------------------------ paragraph text

struct ParaText {
  // `chars` and `style_of` grow together and match `ParaShaped::offsets` entry for entry until the
  // closing offset is added.
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> style_of;  // per character
};

// Adds a run's text to the paragraph, keeping text, offsets, characters and styles in step.
// Characters past kMaxChars are dropped: 536,870,911 characters of at most 4 bytes make
// 2,147,483,644 bytes, which still fits a 32-bit offset.
void append_text(ParaShaped& out, ParaText& pt, std::string_view text, std::uint32_t style) {
  for (std::size_t pos = 0; pos < text.size() && pt.chars.size() < kMaxChars;) {
    // A stretch of ASCII is one character a byte: copied at once.
    std::size_t ascii = 0;
    // Bounded by both the bytes left and the characters still allowed, so the bulk copy cannot
    // overrun the limit the loop condition checks.
    const std::size_t room = std::min(text.size() - pos, kMaxChars - pt.chars.size());
    while (ascii < room && static_cast<unsigned char>(text[pos + ascii]) < 0x80) ++ascii;
    if (ascii > 1) {
      // Taken before the append, since offsets count from the start of the paragraph's text: two
      // letters added after 5 bytes get offsets 5 and 6.
      const auto base = static_cast<std::uint32_t>(out.text.size());
      const std::size_t at = pt.chars.size();
      out.text.append(text.data() + pos, ascii);
      out.offsets.resize(out.offsets.size() + ascii);
      pt.chars.resize(at + ascii);
      pt.style_of.resize(at + ascii, style);
      // The pointers are taken after the resizes, which may move the buffers.
      std::uint32_t* offsets = out.offsets.data() + (out.offsets.size() - ascii);
      char32_t* chars = pt.chars.data() + at;
      for (std::size_t i = 0; i < ascii; ++i) {
        offsets[i] = base + static_cast<std::uint32_t>(i);
        chars[i] = static_cast<unsigned char>(text[pos + i]);
      }
      pos += ascii;
      continue;
    }
    out.offsets.push_back(static_cast<std::uint32_t>(out.text.size()));
    const auto byte = static_cast<unsigned char>(text[pos]);
    unicode::Decoded d{byte, 1};
    if (byte < 0x80) {
      out.text.push_back(static_cast<char>(byte));
    } else {
      // The decoded character is encoded again instead of copying the source bytes, so the stored
      // text can differ in length from the input. Offsets therefore refer to `out.text`, while
      // `pos` moves by the length consumed from the source.
      d = unicode::decode(text, pos);
      unicode::append_utf8(out.text, d.ch);
    }
    pos += d.len;
    pt.chars.push_back(d.ch);
    pt.style_of.push_back(style);
  }
}

// The text a run contributes to its paragraph.
std::string_view run_text(const mtext::Run& run, const Fields& fields, const Style& style, std::string& scratch) {
  if (run.kind.is<mtext::RunKind::Break>()) return "\v";
  if (const auto* field = run.kind.get_if<mtext::RunKind::Field>()) {
    std::optional<std::string_view> language;
    if (style.language) language = *style.language;
    if (std::optional<std::string> text = fields.field_in(field->type, language)) {
      scratch = std::move(*text);
      return scratch;
    }
  }
  return run.text;
}

// ------------------------------------------------------------ character classes

// What the font library says of one character, remembered for the
// alphabetic blocks below U+0800 that nearly all slide text is made of:
// asking the library's range tables for every character of every
// paragraph costs more than shaping it.
struct CharClass {
  std::optional<script::Tag> tag;
  // Characters with the neutral slot have no say in the script; resolve_scripts gives them their
  // neighbour's.
  std::uint8_t slot = script::kNeutral;
  bool emoji = false;  // the character alone is shown as an emoji
};

constexpr char32_t kClassTableSize = 0x800;

CharClass classify(char32_t c) {
  const char32_t one[] = {c};
  return {script::script_of(c), script::slot_of(c), fallback::is_emoji_cluster(one)};
}

// Built on first use and shared by all threads; the language guarantees that the initialisation of
// a function-local static runs once.
const std::vector<CharClass>& class_table() {
  static const std::vector<CharClass> table = [] {
    std::vector<CharClass> t(kClassTableSize);
    for (char32_t c = 0; c < kClassTableSize; ++c) t[c] = classify(c);
    return t;
  }();
  return table;
}

// The table, reached once per paragraph instead of once per character.
class Classes {
 public:
  Classes() : table_(class_table().data()) {}
  CharClass operator()(char32_t c) const { return c < kClassTableSize ? table_[c] : classify(c); }
  bool has_own_script(char32_t c) const {
    return c < kClassTableSize ? table_[c].tag.has_value() : script::script_of(c).has_value();
  }
  // The table answers for a lone character alone. A longer cluster can be an emoji as a whole even
  // if its first character is not, so it goes to the full test.
  bool is_emoji(std::span<const char32_t> cluster) const {
    if (cluster.size() == 1 && cluster.front() < kClassTableSize) return table_[cluster.front()].emoji;
    return fallback::is_emoji_cluster(cluster);
  }

 private:
  const CharClass* table_;
};

}  // namespace para_detail

// Gives neutral characters the script of the text around them. Leading neutrals take the first
// real script and later ones the script before them: slots neutral, A, neutral, B, neutral come
// out as A, A, A, B, B. Text with nothing but neutrals gets default entries. Slot and tag are
// carried together, so they stay a matching pair.
std::vector<sheetloom_fonts::script::ScriptInfo> resolve_scripts(std::span<const char32_t> chars) {
  using namespace para_detail;
  const std::vector<CharClass>& table = class_table();
  std::vector<script::ScriptInfo> out(chars.size());
  std::size_t first = chars.size();
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c < kClassTableSize) {
      out[i] = {table[c].tag, table[c].slot};
    } else {
      out[i] = {script::script_of(c), script::slot_of(c)};
    }
    // Still equal to the size until a non-neutral character turns up, which doubles as the "none
    // found" mark below.
    if (first == chars.size() && out[i].slot != script::kNeutral) first = i;
  }
  if (first == chars.size()) {
    std::fill(out.begin(), out.end(), script::ScriptInfo{});
    return out;
  }
  const script::ScriptInfo lead = out[first];
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first), lead);
  script::ScriptInfo previous = lead;
  // Starts at `first`, which is not neutral, so `previous` holds a real script throughout.
  for (std::size_t i = first; i < out.size(); ++i) {
    if (out[i].slot == script::kNeutral) {
      out[i] = previous;
    } else {
      previous = out[i];
    }
  }
  return out;
}

namespace para_detail {


// One flag per character, set where a grapheme cluster begins. Between
// two ASCII characters there is always a boundary but inside CR LF, so
// plain ASCII text needs no break iterator.
std::vector<bool> grapheme_starts(std::string_view text, std::span<const char32_t> chars) {
  // An empty paragraph passes this test as well and gets an empty result.
  if (std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x80; })) {
    std::vector<bool> starts(chars.size(), true);
    for (std::size_t i = 1; i < chars.size(); ++i) {
      if (chars[i - 1] == U'\r' && chars[i] == U'\n') starts[i] = false;
    }
    return starts;
  }
  std::vector<bool> starts = unicode::grapheme_starts(text);
  // If the library counted a different number of characters, its flags could not be matched to
  // cells, so each character is then its own grapheme.
  if (starts.size() != chars.size()) starts.assign(chars.size(), true);
  if (!starts.empty()) starts[0] = true;
  return starts;
}

// Bidi levels. Text that is left to right, untagged with a right-to-left
// language and holds nothing from U+0590 on has no character of a
// right-to-left class, no Arabic digit and no directional formatting
// character, so every level is 0 and the algorithm need not run.
std::vector<std::uint8_t> bidi_levels(std::span<const char32_t> chars, bool rtl, const std::vector<bool>& hints) {
  // One right-to-left language hint is enough to require the full algorithm, even when the
  // characters themselves are all below the limit.
  if (!rtl && std::none_of(hints.begin(), hints.end(), [](bool h) { return h; }) &&
      std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x0590; })) {
    return std::vector<std::uint8_t>(chars.size(), 0);
  }
  return bidi::levels_lang(chars, rtl, hints);
}

// ------------------------------------------------------------ face choice

bool in_range(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Characters that stand upright in east-Asian vertical text.
bool is_upright_east_asian(char32_t c) {
  // Whole ranges, tested on a grapheme's first character only; combining marks after it follow its
  // decision.
  static constexpr std::array<std::pair<char32_t, char32_t>, 15> kRanges = {{
      {0x1100, 0x11FF}, {0x2460, 0x24FF}, {0x2E80, 0x2FFF}, {0x3000, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF}, {0xFE10, 0xFE1F},
      {0xFE30, 0xFE6F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFF},
  }};
  return std::any_of(kRanges.begin(), kRanges.end(), [c](const auto& r) { return in_range(c, r.first, r.second); });
}

bool is_space_like(char32_t c) { return (c >= 9 && c <= 13) || c == 32 || unicode::is_white_space(c); }

// Two missing tags count as equal, while a missing and a present one differ.
bool same_tag(const std::optional<script::Tag>& a, const std::optional<script::Tag>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  const script::Tag& x = *a;
  const script::Tag& y = *b;
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

// The candidate faces of one (style, slot, script) for the rest of the
// paragraph.
struct Candidates {
  std::uint32_t style = 0;
  std::uint8_t slot = 0;
  std::optional<script::Tag> tag;
  std::vector<FacePtr> faces;
  // For a lone ASCII character: the index of the first face that draws it,
  // once known (-1 before).
  std::array<std::int8_t, 128> ascii{};
};

// Chooses a face for each grapheme from an ordered candidate list, built once per style, slot and
// script. It keeps references to the styles and the theme, so the style list must not grow while a
// picker is in use.
class FacePicker {
 public:
  FacePicker(FaceLookups& lookups, const model::Theme& theme, const std::vector<Style>& styles)
      : db_(lookups.db()), lookups_(lookups), theme_(theme), styles_(styles) {}

  // The face for a grapheme; the reference stays valid until the next call.
  const FacePtr& pick(std::span<const char32_t> cluster, std::uint32_t style_index, const script::ScriptInfo& info) {
    // Candidate faces are tried in order and the first that covers the whole cluster wins. Emoji
    // skip that loop and go to the database's cascade, as do clusters no candidate covers. If the
    // cascade finds nothing, the style's face is used, and then the last-resort face.
    const Style& style = styles_[style_index];
    Candidates& candidates = candidates_for(style_index, info);
    const bool ascii = cluster.size() == 1 && cluster.front() < 0x80;
    if (ascii && candidates.ascii[cluster.front()] >= 0) {
      return candidates.faces[static_cast<std::size_t>(candidates.ascii[cluster.front()])];
    }
    // The cascade takes the first requested face that draws a plain
    // cluster; answering that here keeps the common case lock-free.
    if (!classes_.is_emoji(cluster)) {
      for (std::size_t i = 0; i < candidates.faces.size(); ++i) {
        if (fallback::covers_cluster(*candidates.faces[i], cluster)) {
          if (ascii && i < 127) candidates.ascii[cluster.front()] = static_cast<std::int8_t>(i);
          return candidates.faces[i];
        }
      }
    }
    // Kept in a member because the function returns a reference; the next cascade overwrites it.
    found_ = db_.cascade(cluster, candidates.faces, style.style_name);
    if (!found_) found_ = style.face;
    if (!found_) found_ = fonts::last_resort_face();
    return found_;
  }

  // Returns null when the run has no symbol font, the font is not installed, or it does not cover
  // the cluster; shape_para then goes on with the ordinary choice.
  FacePtr symbol_face(std::span<const char32_t> cluster, const Style& style) {
    if (!style.symbol || !db_.has_family(*style.symbol)) return nullptr;
    FacePtr face = db_.face(*style.symbol, style.style_name);
    if (face && fallback::covers_cluster(*face, cluster)) return face;
    return nullptr;
  }

 private:
  // Finds or builds the candidate list. The last list is tried first, since consecutive graphemes
  // tend to share style and script.
  Candidates& candidates_for(std::uint32_t style_index, const script::ScriptInfo& info) {
    if (last_ != nullptr && last_->style == style_index && last_->slot == info.slot && same_tag(last_->tag, info.tag)) {
      return *last_;
    }
    // Sized for every style at once, so that indexing by a style's number works whichever style is
    // asked for first.
    if (by_style_.size() < styles_.size()) by_style_.resize(styles_.size());
    std::vector<Candidates>& lists = by_style_[style_index];
    for (Candidates& c : lists) {
      if (c.slot == info.slot && same_tag(c.tag, info.tag)) {
        last_ = &c;
        return c;
      }
    }
    const Style& style = styles_[style_index];
    Candidates made{style_index, info.slot, info.tag, {}, {}};
    // The order sets the priority: the run's east-Asian or complex-script typeface, then the
    // theme's typeface for the script, then the run's own face. A face already in the list is not
    // added twice, so it keeps its earlier place.
    if (info.slot == script::kEastAsian && style.east_asian) {
      chain(style.style_name, made.faces, *style.east_asian);
    } else if (info.slot == script::kComplex && style.complex_script) {
      chain(style.style_name, made.faces, *style.complex_script);
    }
    if (info.tag) {
      const model::FontSet& set = style.major ? theme_.fonts.major : theme_.fonts.minor;
      const std::string_view tag(info.tag->data(), info.tag->size());
      if (std::optional<std::string> typeface = set.script(tag)) chain(style.style_name, made.faces, *typeface);
    }
    if (style.face && std::none_of(made.faces.begin(), made.faces.end(),
                                   [&](const FacePtr& f) { return f.get() == style.face.get(); })) {
      made.faces.push_back(style.face);
    }
    // Zero is a valid index, so the entries have to be -1 to mean "not looked up yet".
    made.ascii.fill(-1);
    lists.push_back(std::move(made));
    last_ = &lists.back();
    return lists.back();
  }

  // face_chain, with the database asked once per family and style.
  void chain(std::string_view style_name, std::vector<FacePtr>& faces, std::string_view family) {
    const FacePtr face = lookups_.chained_face(family, style_name);
    if (face && std::none_of(faces.begin(), faces.end(), [&](const FacePtr& f) { return f.get() == face.get(); })) {
      faces.push_back(face);
    }
  }

  fonts::FontDb& db_;
  FaceLookups& lookups_;
  const model::Theme& theme_;
  const std::vector<Style>& styles_;
  std::vector<std::vector<Candidates>> by_style_;  // per style index
  // The list asked for last. Growing a style's lists happens only in the
  // call that points this at the new entry, and moving the outer vector
  // keeps the inner buffers, so it never dangles.
  Candidates* last_ = nullptr;
  FacePtr found_;
  Classes classes_;
};

// Returns the index of a face in the paragraph, adding it when new. Searches from the back, where
// recently added faces are, and compares identity, not names.
std::uint32_t face_index(ParaShaped& out, const FacePtr& face) {
  for (std::size_t i = out.faces.size(); i-- > 0;) {
    if (out.faces[i].get() == face.get()) return static_cast<std::uint32_t>(i);
  }
  out.faces.push_back(face);
  return static_cast<std::uint32_t>(out.faces.size() - 1);
}

// ------------------------------------------------------------ shaping

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return unicode::is_lowercase(c);
}

// True for text holding a zero-width joiner, keycap mark, emoji variation selector, tag character
// or pictograph. Such sequences are commonly drawn through ligature features, so switching those
// off could split one picture into several.
bool keeps_ligatures(std::span<const char32_t> chars) {
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return c == 0x200D || c == 0x20E3 || c == 0xFE0F || in_range(c, 0x2600, 0x27BF) || in_range(c, 0x1F000, 0x1FAFF) ||
           in_range(c, 0xE0020, 0xE007F);
  });
}

bool is_simple_script(const std::optional<script::Tag>& tag) {
  if (!tag) return false;
  const std::string_view t(tag->data(), tag->size());
  return t == "Latn" || t == "Grek" || t == "Cyrl";
}

// Lists only what is to be turned off; the shaper's own defaults stand for the rest. The four
// lists are static, so the returned reference does not expire.
const std::vector<fonts::Feature>& features_for(bool kerning, bool no_ligatures) {
  static const std::vector<fonts::Feature> kNone;
  static const std::vector<fonts::Feature> kNoKern = {*fonts::feature("-kern")};
  static const std::vector<fonts::Feature> kNoLiga = {*fonts::feature("-liga"), *fonts::feature("-clig")};
  static const std::vector<fonts::Feature> kNoKernLiga = {*fonts::feature("-kern"), *fonts::feature("-liga"),
                                                          *fonts::feature("-clig")};
  if (kerning) return no_ligatures ? kNoLiga : kNone;
  return no_ligatures ? kNoKernLiga : kNoKern;
}

class Shaper {
 public:
  // `pen_` gets one entry per cell here, so the cells must already have their final count when the
  // shaper is made.
  Shaper(ParaShaped& out, const ParaText& pt, const std::vector<script::ScriptInfo>& scripts)
      : out_(out), pt_(pt), scripts_(scripts), pen_(out.cells.size(), 0.0) {}

  // Cuts the cells into the longest stretches that can be shaped in one go. Each stretch is
  // compared with its first cell, not with its neighbour.
  void run() {
    const std::size_t n = out_.cells.size();
    for (std::size_t a = 0; a < n;) {
      std::size_t b = a + 1;
      while (b < n && same_range(a, b)) ++b;
      shape(a, b);
      a = b;
    }
  }

  // The advance each cluster got from shaping, on its first cell.
  const std::vector<double>& pen() const { return pen_; }

 private:
  // Level, face, upright flag and script must agree. Different styles may still be shaped together
  // if they agree on caps, language and kerning, so that a colour or size change does not break
  // joining letters; the size is applied afterwards from each cluster's own style.
  bool same_range(std::size_t a, std::size_t b) const {
    const Cell& x = out_.cells[a];
    const Cell& y = out_.cells[b];
    if (x.level != y.level || x.face != y.face || x.upright != y.upright) return false;
    if (!same_tag(scripts_[a].tag, scripts_[b].tag)) return false;
    const Style& sx = out_.styles[x.style];
    const Style& sy = out_.styles[y.style];
    if (x.style == y.style) return true;
    return (sx.caps != Caps::NoCaps) == (sy.caps != Caps::NoCaps) && sx.language == sy.language &&
           sx.kerning == sy.kerning;
  }

  void shape(std::size_t a, std::size_t b) {
    const Cell& first = out_.cells[a];
    const Style& style = out_.styles[first.style];
    const fonts::FontFace& face = *out_.faces[first.face];
    const std::optional<script::Tag>& tag = scripts_[a].tag;
    // The ligature test looks at the whole range, so one joiner or pictograph keeps ligatures for
    // all the text shaped with it.
    const bool no_ligatures =
        is_simple_script(tag) && !keeps_ligatures(std::span<const char32_t>(pt_.chars).subspan(a, b - a));

    fonts::ShapeOptions options;
    options.language = style.language;
    options.script = tag;
    // Odd bidi levels run right to left.
    options.rtl = (first.level & 1) != 0;
    options.features = features_for(style.kerning, no_ligatures);
    // `offsets` has one entry more than there are cells, so `offsets[b]` is valid even when the
    // range ends with the paragraph.
    const std::vector<fonts::ShapedGlyph> glyphs =
        fonts::shape_range(face, out_.text, out_.offsets[a], out_.offsets[b], options, style.caps != Caps::NoCaps);

    // The cell each glyph belongs to; a stable sort keeps the shaper's
    // (visual) order of glyphs within one cluster.
    order_.clear();
    std::size_t hint = a;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      hint = cell_at(glyphs[g].cluster, a, b, hint);
      order_.emplace_back(hint, g);
    }
    // Compares the cell alone. Including the glyph index, or using an unstable sort, would be a
    // different rule: marks and bases in a cluster have to keep the order the shaper gave them.
    const auto by_cell = [](const auto& l, const auto& r) { return l.first < r.first; };
    if (!std::is_sorted(order_.begin(), order_.end(), by_cell)) {
      std::stable_sort(order_.begin(), order_.end(), by_cell);
    }

    // Keeps the division below away from zero when a face reports no usable em size.
    const double upem = std::max(finite_or(face.units_per_em, 1000), 1e-9);
    std::size_t cluster = a;  // cells before the first cluster start stand alone
    std::size_t next = 0;
    std::size_t at = out_.glyph_store.size();
    // Grown once for the whole range, so `store` stays valid through the loop.
    out_.glyph_store.resize(at + order_.size());
    PlacedGlyph* store = out_.glyph_store.data();
    // Walks cells and sorted glyphs side by side. A cell that owns glyphs becomes a cluster head
    // and takes their full advance; the cells after it point back to it until the next head.
    for (std::size_t c = a; c < b; ++c) {
      if (next < order_.size() && order_[next].first == c) {
        cluster = c;
        Cell& head = out_.cells[c];
        const Style& cs = out_.styles[head.style];
        double k = cs.size;
        // Font units to layout units, with the reductions multiplying: size 20, a small-caps
        // lower-case letter and a raised baseline give 20 × 0.8 × 0.66 = 10.56, divided by the
        // units per em. divide_ligatures repeats this calculation and has to stay in step with it.
        if (cs.caps == Caps::Small && is_lower(head.ch)) k *= 0.8;
        if (cs.baseline != 0) k *= 0.66;
        k /= upem;
        head.glyph_first = static_cast<std::uint32_t>(at);
        double pen = 0;
        for (; next < order_.size() && order_[next].first == c; ++next) {
          const fonts::ShapedGlyph& g = glyphs[order_[next].second];
          // Glyph x is relative to the cluster's left edge. The sign of y is turned because font
          // coordinates grow upwards and layout coordinates downwards.
          store[at++] = {pen + g.x_offset * k, g.glyph, -g.y_offset * k};
          pen += g.x_advance * k;
        }
        head.glyph_count = static_cast<std::uint32_t>(at - head.glyph_first);
        head.advance = pen;
        // A copy of the advance that later steps leave alone; square_upright centres by it after
        // `advance` has been divided and spaced.
        pen_[c] = pen;
      }
      out_.cells[c].cluster_start = static_cast<std::uint32_t>(cluster);
    }
  }

  // The cell whose character starts at byte `cluster`, within [a, b);
  // glyphs mostly come in text order, so the cell after `hint` is tried
  // first.
  std::size_t cell_at(std::uint32_t cluster, std::size_t a, std::size_t b, std::size_t hint) const {
    for (std::size_t c = hint; c < b && c < hint + 2; ++c) {
      if (out_.offsets[c] == cluster) return c;
    }
    const auto begin = out_.offsets.begin() + static_cast<std::ptrdiff_t>(a);
    const auto end = out_.offsets.begin() + static_cast<std::ptrdiff_t>(b);
    // Finds the last cell that starts at or before the byte. With offsets 0, 1, 3 and 4, byte 2
    // belongs to the cell at offset 1. A byte before the range is given to its first cell. This
    // also serves right-to-left text, where glyphs come in falling order and the hint misses.
    auto it = std::upper_bound(begin, end, cluster);
    if (it == begin) return a;
    return static_cast<std::size_t>(it - out_.offsets.begin()) - 1;
  }

  ParaShaped& out_;
  const ParaText& pt_;
  const std::vector<script::ScriptInfo>& scripts_;
  std::vector<double> pen_;
  // Reused from paragraph to paragraph on this thread.
  std::vector<std::pair<std::size_t, std::size_t>>& order_ = order_scratch();

  static std::vector<std::pair<std::size_t, std::size_t>>& order_scratch() {
    thread_local std::vector<std::pair<std::size_t, std::size_t>> order;
    return order;
  }
};

// The end (exclusive) of the glyph cluster that starts at cell `c`.
std::size_t cluster_end(const ParaShaped& out, std::size_t c) {
  std::size_t e = c + 1;
  while (e < out.cells.size() && out.cells[e].cluster_start == c) ++e;
  return e;
}

// Shares a ligature's advance among the graphemes it draws.
void divide_ligatures(ParaShaped& out) {
  std::vector<std::size_t> starts;
  for (std::size_t c = 0; c < out.cells.size();) {
    const std::size_t e = cluster_end(out, c);
    Cell& head = out.cells[c];
    starts.clear();
    for (std::size_t i = c; i < e; ++i) {
      if (out.cells[i].grapheme_start) starts.push_back(i);
    }
    const std::size_t n = starts.size();
    if (n >= 2 && head.glyph_count > 0) {
      // Read before the loop below, which overwrites the head's own advance with its share.
      const double w = head.advance;
      const fonts::FontFace& face = *out.faces[head.face];
      const Style& style = out.styles[head.style];
      double k = style.size;
      if (style.caps == Caps::Small && is_lower(head.ch)) k *= 0.8;
      if (style.baseline != 0) k *= 0.66;
      k /= std::max(finite_or(face.units_per_em, 1000), 1e-9);
      // Boundaries between graphemes from the left edge of the cluster.
      std::vector<double> bounds;
      for (const PlacedGlyph& g : out.glyphs(c)) {
        const std::vector<std::int32_t> carets = fallback::ligature_carets(face, g.id);
        // n graphemes need n - 1 inner boundaries, so the first glyph with at least that many
        // carets is used. If none has them, the width is split evenly.
        if (carets.size() + 1 >= n) {
          bounds.push_back(0);
          // Carets are in font units. With width 20, size 20, 1000 units per em and a caret at
          // 450, the boundary is 9 and the shares are 9 and 11. Clamping to the previous boundary
          // and the width keeps the boundaries rising, so no share is negative.
          for (std::size_t j = 0; j + 1 < n; ++j) bounds.push_back(std::clamp(g.x + carets[j] * k, bounds.back(), std::max(w, 0.0)));
          bounds.push_back(std::max(w, bounds.back()));
          break;
        }
      }
      const bool rtl = (head.level & 1) != 0;
      for (std::size_t j = 0; j < n; ++j) {
        // Boundaries run from the left, but in right-to-left text the first grapheme is the
        // rightmost: with two graphemes, the first takes the part numbered 1.
        const std::size_t from_left = rtl ? n - 1 - j : j;
        double share = 0;
        if (!bounds.empty()) {
          share = bounds[from_left + 1] - bounds[from_left];
        } else {
          // The even split as a difference of two boundaries: width 30 over three graphemes gives
          // 10, 10 and 10.
          share = (static_cast<double>(from_left) + 1) * w / static_cast<double>(n) -
                  static_cast<double>(from_left) * w / static_cast<double>(n);
        }
        out.cells[starts[j]].advance = std::max(share, 0.0);
      }
      // Cells inside a grapheme carry no width, so the cluster's advance lies on the grapheme
      // starts alone.
      for (std::size_t i = c; i < e; ++i) {
        if (!out.cells[i].grapheme_start) out.cells[i].advance = 0;
      }
    }
    c = e;
  }
}

// Letter spacing goes on grapheme starts, so a ligature of two letters is widened twice: shares of
// 9 and 11 with spacing 2 become 11 and 13. Graphemes without glyphs are skipped, except a plain
// space.
void add_spacing(ParaShaped& out) {
  for (Cell& cell : out.cells) {
    // Combining marks and other cells within a grapheme must not add spacing of their own.
    if (!cell.grapheme_start) continue;
    const double spacing = out.styles[cell.style].spacing;
    if (spacing == 0) continue;
    if (out.cells[cell.cluster_start].glyph_count > 0 || cell.ch == U' ') cell.advance += spacing;
  }
}

// Every upright cluster takes one em of its size and is centred in it.
void square_upright(ParaShaped& out, const std::vector<double>& pen) {
  for (std::size_t c = 0; c < out.cells.size();) {
    const std::size_t e = cluster_end(out, c);
    Cell& head = out.cells[c];
    if (head.upright && head.glyph_count > 0) {
      const double size = head.style < out.styles.size() ? out.styles[head.style].size : kDefaultSize;
      // Half the space left over in the em: size 20 and a shaped width of 12 move the glyphs by 4.
      // The shift is negative for a glyph wider than the em, which then sticks out equally on both
      // sides.
      const double shift = (size - pen[c]) / 2;
      for (std::uint32_t g = 0; g < head.glyph_count; ++g) out.glyph_store[head.glyph_first + g].x += shift;
      // Replaces the advance outright, letter spacing included; the cluster's other cells give up
      // their shares so that it measures exactly one em.
      head.advance = size;
      for (std::size_t i = c + 1; i < e; ++i) out.cells[i].advance = 0;
    }
    c = e;
  }
}

// ------------------------------------------------------------ bullet

std::optional<ParaBullet> make_bullet(const resolve::Ctx& ctx, const mtext::ParaProps& props,
                                      const mtext::RunProps& reference, std::optional<Rgba> color_override,
                                      double scale, bool numbered, std::uint32_t number, FaceCache& faces) {
  if (!props.bullet) return std::nullopt;
  const auto* character = props.bullet->get_if<mtext::Bullet::Char>();
  const auto* auto_number = props.bullet->get_if<mtext::Bullet::AutoNum>();
  if (character == nullptr && auto_number == nullptr) return std::nullopt;

  mtext::RunProps run = reference;
  if (props.bullet_font && !unicode::ascii_trim(*props.bullet_font).empty()) run.latin = props.bullet_font;
  if (props.bullet_color) run.fill = model::style::Fill::solid(*props.bullet_color);
  if (props.bullet_size) {
    // A fraction of the text's size, with 1 for a missing value: 0.75 of 24 gives 18. The font
    // scale is not applied here because make_style_cached multiplies by it.
    const double percent = finite_or(*props.bullet_size, 1);
    run.size = finite_or(run.size.value_or(kDefaultSize), kDefaultSize) * percent;
  }
  ParaBullet bullet;
  bullet.style = make_style_cached(ctx, run, color_override, scale, faces);
  fonts::FontDb& db = faces.db();

  if (character != nullptr) {
    const std::string font = resolve::font_family(ctx, run);
    // An installed symbol font draws its own bullet; only a missing one is
    // replaced by the standard character that stands for it.
    if (std::optional<char32_t> own = symbol_font_char(*bullet.style.face, character->text, font)) {
      bullet.text = unicode::to_utf8(*own);
      return bullet;
    }
    // `font` is the requested family name, which the mapping needs even if another face was found
    // in its place. A bullet with no mapping falls back to U+2022, the round bullet.
    std::string mapped = map_symbol_bullet(character->text, font);
    if (mapped.empty()) mapped = unicode::to_utf8(0x2022);
    FacePtr face = bullet_face(db, bullet.style.face, bullet.style.style_name, mapped);
    if (!face) face = bullet.style.face;
    // Asked again because bullet_face may have returned another face than the one tried above, and
    // the character has to suit the face that will draw it.
    if (std::optional<char32_t> own = symbol_font_char(*face, character->text, font)) {
      bullet.text = unicode::to_utf8(*own);
    } else {
      bullet.text = std::move(mapped);
    }
    // The last check looks at the first character only. The face is exchanged just when Inter can
    // be had; otherwise the uncovered one stays.
    if (!bullet.text.empty() && !face->covers(unicode::decode(bullet.text, 0).ch)) {
      if (FacePtr inter = db.face("Inter", "Regular")) face = std::move(inter);
    }
    bullet.style.face = std::move(face);
    return bullet;
  }

  // The sum is done in 64 bits so that it cannot wrap before the cap is applied. Start 5 and
  // number 3 give 7; a start of 0 counts as 1, and a paragraph that is not numbered shows the
  // start itself.
  const std::uint64_t start = auto_number->start == 0 ? 1 : auto_number->start;
  const std::uint64_t nth = numbered ? number : 1;
  const std::uint64_t n = start + nth - 1;
  const auto value = n > kMaxNumber ? kMaxNumber : static_cast<std::uint32_t>(n);
  bullet.text = autonum(auto_number->scheme, value);
  FacePtr face = bullet_face(db, bullet.style.face, bullet.style.style_name, bullet.text);
  if (face) bullet.style.face = std::move(face);
  return bullet;
}

}  // namespace para_detail

// ------------------------------------------------------------ public

FaceLookups::FaceLookups() : db_(sheetloom_fonts::FontDb::global()) {}

namespace para_detail {

// Belongs to one database at one generation. The two maps are separate because the same family and
// style can give different answers: `faces` has a fallback filled in, `chained` may hold null.
struct FaceMemo {
  const fonts::FontDb* db = nullptr;
  std::uint64_t generation = ~std::uint64_t{0};
  std::unordered_map<std::string, FacePtr> faces;
  std::unordered_map<std::string, FacePtr> chained;
  std::string key;  // the look-up key, built in place
};

// This thread's remembered faces, emptied when the database has changed.
FaceMemo& face_memo(const fonts::FontDb& db, std::string_view family, std::string_view style) {
  thread_local FaceMemo memo;
  const std::uint64_t generation = db.generation();
  if (memo.db != &db || memo.generation != generation) {
    memo.faces.clear();
    memo.chained.clear();
    memo.db = &db;
    memo.generation = generation;
  }
  memo.key.assign(family);
  // The separator keeps pairs apart that would otherwise join to the same key, such as "AB" with
  // "C" and "A" with "BC".
  memo.key.push_back('\0');
  memo.key.append(style);
  return memo;
}

}  // namespace para_detail

// The face a document asks for, with the last-resort face in place of a missing one; the
// replacement is remembered as well.
FacePtr FaceLookups::document_face(std::string_view family, std::string_view style) {
  using namespace para_detail;
  FaceMemo& memo = face_memo(db_, family, style);
  if (const auto it = memo.faces.find(memo.key); it != memo.faces.end()) return it->second;
  FacePtr face = db_.document_face(family, style);
  if (!face) face = sheetloom_fonts::last_resort_face();
  // An answer given while the database changed is not kept.
  if (db_.generation() == memo.generation) memo.faces.emplace(memo.key, face);
  return face;
}

// Runs face_chain on an empty list, so its duplicate test has nothing to compare with;
// FacePicker::chain does that against the real list. Null for a family that is not installed, and
// that answer is remembered too, sparing repeated searches.
FacePtr FaceLookups::chained_face(std::string_view family, std::string_view style) {
  using namespace para_detail;
  FaceMemo& memo = face_memo(db_, family, style);
  if (const auto it = memo.chained.find(memo.key); it != memo.chained.end()) return it->second;
  std::vector<FacePtr> one;
  face_chain(db_, style, one, family);
  FacePtr face = one.empty() ? nullptr : one.front();
  if (db_.generation() == memo.generation) memo.chained.emplace(memo.key, face);
  return face;
}


// Maps the document's underline name to a kind and a dash pattern. Unset and "none" give the
// default style, and a name that is not in the table is drawn as a single line.
UnderlineStyle underline_of(const std::optional<std::string>& u) {
  using namespace para_detail;
  if (!u || *u == "none") return {};
  struct Row {
    std::string_view name;
    UnderlineKind kind;
    std::uint8_t pattern;
  };
  // Some names share a row's result: "wavyDbl" is drawn like "dbl", and "words" like "sng".
  static constexpr std::array<Row, 17> kRows = {{
      {"dbl", UnderlineKind::Double, 0},
      {"wavyDbl", UnderlineKind::Double, 0},
      {"heavy", UnderlineKind::Heavy, 0},
      {"dotted", UnderlineKind::Dashed, 0},
      {"dottedHeavy", UnderlineKind::DashedHeavy, 0},
      {"dash", UnderlineKind::Dashed, 1},
      {"dashHeavy", UnderlineKind::DashedHeavy, 1},
      {"dashLong", UnderlineKind::Dashed, 2},
      {"dashLongHeavy", UnderlineKind::DashedHeavy, 2},
      {"dotDash", UnderlineKind::Dashed, 3},
      {"dotDashHeavy", UnderlineKind::DashedHeavy, 3},
      {"dotDotDash", UnderlineKind::Dashed, 4},
      {"dotDotDashHeavy", UnderlineKind::DashedHeavy, 4},
      {"wavy", UnderlineKind::Wave, 0},
      {"wavyHeavy", UnderlineKind::WaveHeavy, 0},
      {"sng", UnderlineKind::Single, 0},
      {"words", UnderlineKind::Single, 0},
  }};
  for (const Row& row : kRows) {
    if (row.name == *u) return {row.kind, row.pattern};
  }
  return {UnderlineKind::Single, 0};
}

// For a single style outside a paragraph. shape_para passes its own FaceLookups to
// make_style_cached instead.
Style make_style(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::text::RunProps& props, std::optional<Rgba> color_override,
                 double scale) {
  using namespace para_detail;
  FaceCache faces;
  return make_style_cached(ctx, props, color_override, scale, faces);
}

// Appends the family's face if it is installed and not in the list yet, compared by identity.
// Order is kept, so earlier calls have priority.
void face_chain(sheetloom_fonts::FontDb& db, std::string_view style_name, std::vector<FacePtr>& candidates,
                std::string_view family) {
  using namespace para_detail;
  if (family.empty() || !db.has_family(family)) return;
  FacePtr face = db.face(family, style_name);
  if (!face) return;
  if (std::any_of(candidates.begin(), candidates.end(), [&](const FacePtr& f) { return f.get() == face.get(); })) {
    return;
  }
  candidates.push_back(std::move(face));
}

// Resolves the shape's parents and hands over. A caller with several paragraphs of one shape can
// resolve them once and use the other overload.
ParaShaped shape_para(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape,
                      std::span<const sheetloom_model::text::Paragraph> paragraphs, std::size_t index, const LayoutOptions& options,
                      bool numbered, std::uint32_t number, std::uint8_t upright, double scale) {
  using namespace para_detail;
  return shape_para(ctx, shape, resolve::parents(ctx, shape), paragraphs, index, options, numbered, number, upright,
                    scale);
}

ParaShaped shape_para(const sheetloom_model::resolve::Ctx& ctx, const sheetloom_model::Shape& shape, const sheetloom_model::resolve::Parents& parents,
                      std::span<const sheetloom_model::text::Paragraph> paragraphs, std::size_t index, const LayoutOptions& options,
                      bool numbered, std::uint32_t number, std::uint8_t upright, double scale,
                      FaceLookups* lookups) {
  using namespace para_detail;
  std::optional<FaceLookups> own;
  // Without a caller's look-ups a local one is made; `own` keeps it alive until the function
  // returns.
  FaceLookups& face_cache = lookups != nullptr ? *lookups : own.emplace();
  ParaShaped out;
  // An index past the end yields no cells, just the face and size of default run properties.
  if (index >= paragraphs.size()) {
    Style reference = make_style_cached(ctx, mtext::RunProps{}, options.color_override, scale, face_cache);
    out.end_face = reference.face;
    out.end_size = reference.size;
    return out;
  }
  const mtext::Paragraph& paragraph = paragraphs[index];
  const NoFields no_fields;
  const Fields& fields = options.fields != nullptr ? *options.fields : no_fields;

  // 1-2. Properties, styles and the paragraph text.
  out.props = resolve::para(ctx, shape, parents, paragraph);
  out.rtl = out.props.rtl.value_or(false);
  // Levels are held to 0..8, the nine that lines::Counters has room for.
  out.level = std::min<std::uint8_t>(paragraph.level, 8);
  // The characters and their styles, in buffers kept by this thread.
  thread_local ParaText pt_buffers;
  ParaText& pt = pt_buffers;
  pt.chars.clear();
  pt.style_of.clear();
  std::string scratch;
  out.styles.reserve(paragraph.runs.size());
  std::size_t bytes = 0;
  // One byte is added per run because a break contributes a character without having text. Fields
  // may turn out longer; this is a reservation, not a limit.
  for (const mtext::Run& run : paragraph.runs) bytes += run.text.size() + 1;
  bytes = std::min(bytes, kMaxChars);
  out.text.reserve(bytes);
  out.offsets.reserve(bytes + 1);
  pt.chars.reserve(bytes);
  pt.style_of.reserve(bytes);
  // The reference run: the first run, or the paragraph mark without runs.
  mtext::RunProps reference;
  for (const mtext::Run& run : paragraph.runs) {
    // Styles are added in run order, one for each run even if it is empty, so a run's index is
    // also its style's index.
    mtext::RunProps props = resolve::run(ctx, shape, parents, paragraph, run.props);
    out.styles.push_back(make_style_cached(ctx, props, options.color_override, scale, face_cache));
    const auto style = static_cast<std::uint32_t>(out.styles.size() - 1);
    append_text(out, pt, run_text(run, fields, out.styles.back(), scratch), style);
    // Moved from last, after the style has been made from it. The bullet takes its formatting from
    // these properties.
    if (style == 0) reference = std::move(props);
  }
  // The closing offset: cell i covers the bytes from `offsets[i]` to `offsets[i + 1]`, the last
  // cell included.
  out.offsets.push_back(static_cast<std::uint32_t>(out.text.size()));
  const std::size_t n = pt.chars.size();

  if (paragraph.runs.empty()) reference = resolve::run(ctx, shape, parents, paragraph, paragraph.end_run);
  if (out.styles.empty()) {
    const Style end = make_style_cached(ctx, reference, options.color_override, scale, face_cache);
    out.end_face = end.face;
    out.end_size = end.size;
  } else {
    out.end_face = out.styles.front().face;
    out.end_size = out.styles.front().size;
  }
  // Done before the empty-text return below, so a paragraph without characters still gets its
  // bullet, face and size.
  out.bullet = make_bullet(ctx, out.props, reference, options.color_override, scale, numbered, number, face_cache);
  if (out.bullet && out.bullet->style.face) {
    out.bullet->measured = measure_str(*out.bullet->style.face, out.bullet->text, out.bullet->style.size);
  }
  // The steps below index the first character and may rely on there being one.
  if (n == 0) return out;

  // 3. Direction and script.
  std::vector<bool> rtl_lang(out.styles.size());
  // Worked out per style and then spread over the characters, so the language test runs once for
  // each run.
  for (std::size_t s = 0; s < out.styles.size(); ++s) {
    rtl_lang[s] = out.styles[s].language && bidi::is_rtl_lang(*out.styles[s].language);
  }
  std::vector<bool> hints(n);
  for (std::size_t i = 0; i < n; ++i) hints[i] = rtl_lang[pt.style_of[i]];
  const std::vector<std::uint8_t> levels = bidi_levels(pt.chars, out.rtl, hints);
  const std::vector<script::ScriptInfo> scripts = resolve_scripts(pt.chars);

  // 4. Grapheme clusters.
  std::vector<bool> starts = grapheme_starts(out.text, pt.chars);
  starts[0] = true;

  // 5-6. A face per grapheme, and the cells.
  out.cells.resize(n);
  // Refers to `out.styles`, which must not change from here on.
  FacePicker picker(face_cache, theme_of(ctx), out.styles);
  const Classes classes;
  constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t previous = kNoFace;  // face index of the grapheme before
  // Whether the face before keeps a lone ASCII character (-1 not known yet),
  // by face index.
  std::array<std::int8_t, 128> unknown_ascii;
  // Zero would read as "does not keep the character", so rows are created from this template
  // rather than zeroed.
  unknown_ascii.fill(-1);
  std::vector<std::array<std::int8_t, 128>> keeps_ascii;
  struct AsciiPick {
    std::uint32_t face = kNoFace;
    std::uint8_t slot = 0;
    std::optional<script::Tag> tag;
  };
  std::vector<std::array<AsciiPick, 128>> ascii_picks;  // by style
  // Goes grapheme by grapheme. A face comes from the symbol font, from the grapheme before, or
  // from the picker, in that order, and applies to the whole grapheme.
  for (std::size_t g = 0; g < n;) {
    std::size_t e = g + 1;
    while (e < n && !starts[e]) ++e;
    const std::span<const char32_t> cluster(pt.chars.data() + g, e - g);
    const std::uint32_t style_index = pt.style_of[g];
    const Style& style = out.styles[style_index];
    std::uint32_t fi = kNoFace;
    // The private-use range through which symbol fonts address their glyphs. The run's symbol font
    // is asked first because an ordinary face would have no meaningful glyph there.
    if (in_range(cluster.front(), 0xF000, 0xF0FF)) {
      if (FacePtr symbol = picker.symbol_face(cluster, style)) fi = face_index(out, symbol);
    }
    // Neutral characters such as spaces stay in the previous face when it covers them, so a word
    // set in a fallback face is not cut into several shaping ranges. The style must be the same; a
    // known `previous` implies g > 0, so `g - 1` is valid.
    if (fi == kNoFace && previous != kNoFace && pt.style_of[g - 1] == style_index) {
      // The answer for a lone ASCII character depends on the face and the
      // character only: it is remembered per face.
      std::int8_t* known = nullptr;
      if (cluster.size() == 1 && cluster.front() < 0x80) {
        if (keeps_ascii.size() <= previous) keeps_ascii.resize(previous + 1, unknown_ascii);
        known = &keeps_ascii[previous][cluster.front()];
      }
      bool keep = false;
      if (known != nullptr && *known >= 0) {
        keep = *known != 0;
      } else {
        const fonts::FontFace& before = *out.faces[previous];
        // U+FE0E asks for text presentation, so a cluster holding it gets a fresh choice. Colour
        // faces are not continued either, or text after an emoji would be drawn from the emoji
        // font.
        const bool neutral = std::all_of(cluster.begin(), cluster.end(),
                                         [&](char32_t c) { return !classes.has_own_script(c) && c != 0xFE0E; });
        keep = neutral && !before.is_color() && !classes.is_emoji(cluster) && fallback::covers_cluster(before, cluster);
        if (known != nullptr) *known = keep ? 1 : 0;
      }
      if (keep) fi = previous;
    }
    if (fi == kNoFace) {
      // The pick for a lone ASCII character depends on its style, script
      // and slot only: remembered per style.
      AsciiPick* known = nullptr;
      if (cluster.size() == 1 && cluster.front() < 0x80) {
        if (ascii_picks.size() <= style_index) ascii_picks.resize(style_index + 1);
        known = &ascii_picks[style_index][cluster.front()];
        // Script and slot are compared because a neutral character takes them from its
        // surroundings: the same full stop can need another face after a different script. A
        // mismatch replaces the entry.
        if (known->face != kNoFace && known->slot == scripts[g].slot && same_tag(known->tag, scripts[g].tag)) {
          fi = known->face;
        }
      }
      if (fi == kNoFace) {
        fi = face_index(out, picker.pick(cluster, style_index, scripts[g]));
        if (known != nullptr) *known = AsciiPick{fi, scripts[g].slot, scripts[g].tag};
      }
    }
    // Mode 1 stands east-Asian characters upright, and mode 2 everything except white space. The
    // flag splits shaping ranges, and square_upright reads it in mode 2.
    bool stands = false;
    if (upright == 1) stands = is_upright_east_asian(cluster.front());
    if (upright == 2) stands = !is_space_like(cluster.front());
    for (std::size_t i = g; i < e; ++i) {
      Cell& cell = out.cells[i];
      cell.style = pt.style_of[i];
      cell.face = fi;
      cell.ch = pt.chars[i];
      cell.grapheme_start = i == g;
      cell.level = i < levels.size() ? levels[i] : (out.rtl ? 1 : 0);
      // A cell starts as its own cluster; Shaper::shape overwrites this with the real cluster
      // heads.
      cell.cluster_start = static_cast<std::uint32_t>(i);
      cell.upright = stands;
    }
    previous = fi;
    g = e;
  }

  // 8-10. Shaping and glyph placement.
  out.glyph_store.reserve(n + n / 4 + 8);
  Shaper shaper(out, pt, scripts);
  shaper.run();
  // 11-13.
  if (std::any_of(out.cells.begin(), out.cells.end(), [&](const Cell& c) {
        return c.grapheme_start && c.cluster_start != static_cast<std::uint32_t>(&c - out.cells.data());
      })) {
    divide_ligatures(out);
  }
  // Has to follow the division, which assigns shares and would overwrite spacing already added.
  add_spacing(out);
  // Comes last because it sets the final width; the shaped widths from `pen` are used, as the
  // advances have changed by now.
  if (upright == 2) square_upright(out, shaper.pen());
  return out;
}

// Shapes a short string by itself with default options. Positions are summed in font units and
// scaled once: advances of 500 and 600 at size 20 with 1000 units per em put the second glyph at
// 10 and give a width of 22, offsets aside.
Measured measure_str(const sheetloom_fonts::FontFace& face, std::string_view text, double size) {
  using namespace para_detail;
  Measured out;
  const double k = finite_or(size, 0) / std::max(finite_or(face.units_per_em, 1000), 1e-9);
  const std::vector<fonts::ShapedGlyph> glyphs = fonts::shape(face, text, {});
  out.glyphs.reserve(glyphs.size());
  double pen = 0;
  for (const fonts::ShapedGlyph& g : glyphs) {
    out.glyphs.emplace_back(g.glyph, (pen + g.x_offset) * k);
    pen += g.x_advance;
  }
  out.width = pen * k;
  return out;
}

// Returns the stored measurement, or else fills `scratch` and returns that, so the caller's
// `scratch` must outlive the reference. A bullet without a face measures as empty.
const Measured& bullet_measured(const ParaBullet& bullet, Measured& scratch) {
  if (bullet.measured) return *bullet.measured;
  scratch = bullet.style.face ? measure_str(*bullet.style.face, bullet.text, bullet.style.size) : Measured{};
  return scratch;
}

}  // namespace sheetloom_text
