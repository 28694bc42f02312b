/*
 * Turns DrawingML text elements into the text model. text_body reads a body's properties and list
 * style, then hands its p elements to paragraph, which uses ppr, rpr and hyperlink for the
 * properties and appends runs in document order. Colours, fills, outlines, effects and pictures
 * are left to the readers of dml.h. Imp travels along for its memory budget, slide ids and custom
 * show names; both lookups must be filled before links are read, or jumps cannot be resolved. When
 * the budget refuses a run or a paragraph, what was read before it is kept.
 */
#include "pptx/read/dml_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "geom/warp.h"
#include "pptx/read/context.h"
#include "pptx/read/dml.h"

namespace sheetloom_pptx::read::dml {

// Helpers of this file only; a named namespace so they cannot meet another
// reader's helpers of the same name in a unity build.
namespace text_detail {

namespace text = sheetloom_model::text;
using sheetloom_model::text::Action;
using sheetloom_model::text::Autofit;
using sheetloom_model::text::BodyProps;
using sheetloom_model::text::Bullet;
using sheetloom_model::text::Run;
using sheetloom_model::text::RunKind;
using sheetloom_model::text::Spacing;
using sheetloom_model::text::TabStop;

// The file's integer units and their divisors: 12700 EMU make a point (91440 becomes 7.2), 60000
// angle units a degree (5400000 becomes 90), 100000 a whole proportion (62500 becomes 0.625), and
// 100 hundredths one point (1800 becomes 18).
constexpr double kEmuPerPoint = 12700;
constexpr double kAnglePerDegree = 60000;
constexpr double kProportion = 100000;
constexpr double kHundredths = 100;
// Bound on either side for a warp adjust value, kept in the file's own units.
constexpr double kWarpAdjustLimit = 1'000'000'000;

// A whole number of EMU as points. It is not clamped, so negative values such as a hanging indent
// of -457200 come through, here as -36.
std::optional<double> length(const xml::El& el, std::string_view name) {
  if (auto v = el.i64(name)) return static_cast<double>(*v) / kEmuPerPoint;
  return std::nullopt;
}

// Divides first and clamps second, so lo and hi are in the unit of the result: a size of 50 with
// divisor 100 and lo 1.0 gives 1.0, not 0.5. A missing attribute stays unset and is not raised to
// lo.
std::optional<double> decimal(const xml::El& el, std::string_view name, double divisor, double lo, double hi) {
  if (auto v = el.f64(name)) return std::clamp(*v / divisor, lo, hi);
  return std::nullopt;
}

// Keeps an attribute that is present but empty as an empty string; typeface below treats that case
// as not given.
std::optional<std::string> text_attr(const xml::El& el, std::string_view name) {
  if (auto v = el.attr(name)) return std::string(*v);
  return std::nullopt;
}

// A fixed ASCII set, independent of the locale. std::isspace would be undefined for the negative
// char values that UTF-8 bytes can have.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A whole text as a finite decimal number ("+" allowed, hexadecimal not).
std::optional<double> parse_decimal(std::string_view s) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed by hand. The second
  // sign check is needed because "+-5" would otherwise be read as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so the end must be compared too: "12pt"
  // stops after 12, and "0x10" after the 0. It also accepts "inf" and "nan", which isfinite turns
  // away before they can reach a clamp.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An unsigned 8-bit decimal with an optional '+' (leading zeros allowed).
std::optional<unsigned> parse_u8(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after every digit, so value is at most 2559 here and cannot overflow
    // however long the text is. "007" gives 7, "256" gives nothing.
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

// ---- body properties ---------------------------------------------------------

// The adjust slot a warp guide sets: "adj" is the first, "adj1" .. "adj8"
// (with an optional '+' and leading zeros) the numbered ones.
std::optional<std::size_t> warp_guide_index(std::string_view name) {
  // Slots count from zero: "adj" and "adj1" both give 0, "adj3" gives 2, while "adj0", "adj9" and
  // "adjust" give nothing.
  if (!name.starts_with("adj")) return std::nullopt;
  name.remove_prefix(3);
  if (name.empty()) return 0;
  auto number = parse_u8(name);
  if (!number || *number < 1 || *number > 8) return std::nullopt;
  return *number - 1;
}

// The value of a guide formula "val N".
std::optional<double> warp_guide_value(std::string_view formula) {
  // Blanks around the formula and between "val" and the number are optional, so "val 50000" and
  // "val50000" both give 50000. Formulas that calculate, and a bare "val", give nothing.
  formula = trim(formula);
  if (!formula.starts_with("val")) return std::nullopt;
  return parse_decimal(trim(formula.substr(3)));
}

// Clears the warp and its adjust values first, so when a body holds several prstTxWarp elements
// the last one counts and no adjust value of an earlier one is left behind. "textNoShape" and an
// empty preset mean no warp.
void read_warp(const xml::El& el, BodyProps& body) {
  body.warp.reset();
  body.warp_adjust.clear();
  auto preset = el.attr("prst");
  if (!preset || preset->empty() || *preset == "textNoShape") return;
  body.warp = std::string(*preset);
  const xml::El* guides = el.child("avLst");
  if (!guides) return;
  auto defaults = sheetloom_geom::warp::adjust_defaults(*preset);
  std::size_t seen = 0;
  for (const xml::Node& node : guides->children) {
    const xml::El* gd = node.element();
    if (!gd || !gd->is("gd")) continue;
    // Every gd counts towards the ceiling, also those skipped below, so the limit bounds the work
    // done and not just the values stored.
    if (++seen > kMaxWarpGuides) break;
    auto index = warp_guide_index(gd->attr("name").value_or(""));
    auto value = warp_guide_value(gd->attr("fmla").value_or(""));
    if (!index || !value) continue;
    // Slots up to the named one are filled with the preset's defaults, or 0 where it has none,
    // because the list is positional. With only "adj3" given, slots 0 and 1 get their defaults and
    // slot 2 the value. A later guide for the same slot overwrites it, and the list cannot grow
    // past eight entries.
    auto& adjust = body.warp_adjust;
    while (adjust.size() <= *index) adjust.push_back(adjust.size() < defaults.size() ? defaults[adjust.size()] : 0.0);
    adjust[*index] = std::clamp(*value, -kWarpAdjustLimit, kWarpAdjustLimit);
  }
}

// A missing fontScale stays unset, while a missing lnSpcReduction becomes 0. For example, 62500
// gives a scale of 0.625 and 20000 a reduction of 0.2.
Autofit normal_autofit(const xml::El& el) {
  Autofit::Normal normal;
  normal.font_scale = decimal(el, "fontScale", kProportion, 0.01, 1.0);
  normal.line_spacing_reduction = decimal(el, "lnSpcReduction", kProportion, 0.0, 1.0).value_or(0.0);
  return normal;
}

// Attributes that are absent leave their member unset, so a caller can tell "not given" from an
// explicit value. Among several autofit children the last one wins.
BodyProps body_props(const xml::El& el) {
  BodyProps body;
  body.inset_left = length(el, "lIns");
  body.inset_top = length(el, "tIns");
  body.inset_right = length(el, "rIns");
  body.inset_bottom = length(el, "bIns");
  if (auto a = el.attr("anchor")) body.anchor = dml::anchor_from(*a);
  body.anchor_center = el.boolean("anchorCtr");
  body.rtl_columns = el.boolean("rtlCol");
  body.upright = el.boolean("upright");
  body.spacing_first_last = el.boolean("spcFirstLastPara");
  // Only "none" turns wrapping off; any other value that is present, even an unknown one, turns it
  // on.
  if (auto w = el.attr("wrap")) body.wrap = *w != "none";
  if (auto v = el.attr("vert")) body.direction = text::TextDir::from_xml(*v);
  if (auto r = el.f64("rot")) body.rotation = *r / kAnglePerDegree;
  // Clamped while still 64 bits wide: casting a negative count first would wrap it to a huge
  // unsigned one.
  if (auto n = el.i64("numCol")) body.columns = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 1, 16));
  body.column_spacing = length(el, "spcCol");
  el.for_each_child([&](const xml::El& child) {
    if (child.is("spAutoFit")) body.autofit = Autofit::Shape{};
    else if (child.is("noAutofit")) body.autofit = Autofit::No{};
    else if (child.is("normAutofit")) body.autofit = normal_autofit(child);
    else if (child.is("prstTxWarp")) read_warp(child, body);
  });
  return body;
}

// ---- paragraph properties -----------------------------------------------------

std::optional<Spacing> spacing(const xml::El& el) {
  // A percentage is preferred when both forms are present. A spcPct without a readable value means
  // 1.0, that is 100 %, whereas a spcPts without one means 0 points.
  if (const xml::El* pct = el.child("spcPct"))
    return Spacing::Percent{decimal(*pct, "val", kProportion, 0.0, 100.0).value_or(1.0)};
  // Unlike in decimal, the clamp comes before the division, so its limit of 1,000,000 hundredths
  // means 10,000 points; 1200 gives 12.
  if (const xml::El* pts = el.child("spcPts"))
    return Spacing::Points{std::clamp(pts->f64("val").value_or(0.0), 0.0, 1'000'000.0) / kHundredths};
  return std::nullopt;
}

Bullet auto_number(const xml::El& el) {
  Bullet::AutoNum number;
  if (auto scheme = el.attr("type")) number.scheme = std::string(*scheme);
  // Clamped before the narrowing cast, so zero and negative starts become 1. Without the attribute
  // the model's own initial value stands.
  if (auto start = el.i64("startAt")) number.start = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*start, 1, 32767));
  return number;
}

std::vector<TabStop> tab_stops(const xml::El& el) {
  std::vector<TabStop> stops;
  for (const xml::Node& node : el.children) {
    const xml::El* tab = node.element();
    if (!tab || !tab->is("tab")) continue;
    // Counts accepted tab elements only, so other children do not use up the ceiling. A tab
    // without a readable position is kept at 0.
    if (stops.size() == kMaxTabStops) break;
    TabStop stop;
    stop.position = length(*tab, "pos").value_or(0.0);
    if (auto align = tab->attr("algn")) stop.align = std::string(*align);
    stops.push_back(std::move(stop));
  }
  return stops;
}

// Applies one child of a paragraph property element to out. Each branch assigns, so a repeated
// element replaces the earlier one, and an unreadable repeat usually clears it. The bu* kinds
// buNone, buChar, buAutoNum and buBlip share one member, so the last of them decides the bullet.
void ppr_child(Imp& imp, const opc::Rels& rels, const xml::El& child, ParaRead& out) {
  ParaProps& p = out.props;
  std::string_view name = child.local();
  if (name == "lnSpc") p.line_spacing = spacing(child);
  else if (name == "spcBef") p.space_before = spacing(child);
  else if (name == "spcAft") p.space_after = spacing(child);
  else if (name == "buClr") p.bullet_color = color(child);
  else if (name == "buSzPct") p.bullet_size = decimal(child, "val", kProportion, 0.25, 4.0);
  else if (name == "buFont") p.bullet_font = text_attr(child, "typeface");
  else if (name == "buNone") p.bullet = Bullet::NoBullet{};
  else if (name == "buChar") p.bullet = Bullet::character(child.attr("char").value_or("\u2022"));
  else if (name == "buAutoNum") p.bullet = auto_number(child);
  else if (name == "buBlip") {
    const xml::El* blip = child.child("blip");
    // A picture bullet whose media cannot be resolved leaves the bullet as it was instead of
    // clearing it.
    if (auto media = blip ? media_ref(imp, rels, *blip) : std::nullopt) p.bullet = Bullet::Picture{*media};
  } else if (name == "tabLst") p.tab_stops = tab_stops(child);
  else if (name == "defRPr") out.default_run = rpr(imp, rels, child);
}

// ---- run properties -------------------------------------------------------------

bool is_fill_name(std::string_view name) {
  // Must name the same elements that fill_el reads: rpr_child tests this first, so a fill missing
  // here would be skipped without notice.
  return name == "noFill" || name == "solidFill" || name == "gradFill" || name == "blipFill" || name == "pattFill" ||
         name == "grpFill";
}

std::optional<std::string> typeface(const xml::El& el) {
  auto face = el.attr("typeface");
  if (!face || face->empty()) return std::nullopt;
  return std::string(*face);
}

// "noStrike" and unknown words give an explicit NoStrike. rpr calls this only when the attribute
// exists, so an absent attribute stays unset and distinct from "no strike"; caps_from works the
// same way.
text::Strike strike_from(std::string_view s) {
  if (s == "sngStrike") return text::Strike::Single;
  if (s == "dblStrike") return text::Strike::Double;
  return text::Strike::NoStrike;
}

text::Caps caps_from(std::string_view s) {
  if (s == "all") return text::Caps::All;
  if (s == "small") return text::Caps::Small;
  return text::Caps::NoCaps;
}

// Applies one child of a run property element to r. As in ppr_child, later elements of the same
// kind replace earlier ones.
void rpr_child(Imp& imp, const opc::Rels& rels, const xml::El& child, RunProps& r) {
  std::string_view name = child.local();
  if (name == "ln") r.outline = line(imp, rels, child);
  else if (is_fill_name(name)) r.fill = fill_el(imp, rels, child);
  else if (name == "effectLst") {
    // A run's effect list is whole: what it leaves unset is cleared too.
    auto e = effects(child);
    r.soft_edge = e.soft_edge;
    r.reflection = e.reflection;
    r.outer_shadow = e.outer_shadow;
    r.inner_shadow = e.inner_shadow;
    r.glow = e.glow;
  } else if (name == "highlight") r.highlight = color(child);
  else if (name == "uFill") {
    // The model holds a plain colour for the underline, so only a solid fill is used; any other
    // kind of uFill leaves the colour unset.
    const xml::El* solid = child.child("solidFill");
    r.underline_color = solid ? color(*solid) : std::nullopt;
  } else if (name == "latin") r.latin = typeface(child);
  else if (name == "ea") r.east_asian = typeface(child);
  else if (name == "cs") r.complex_script = typeface(child);
  else if (name == "sym") r.symbol = typeface(child);
  else if (name == "hlinkClick") r.click = hyperlink(imp, rels, child);
  else if (name == "hlinkMouseOver") r.hover = hyperlink(imp, rels, child);
}

// ---- paragraphs ---------------------------------------------------------------------

// What a run holding `text_bytes` of text adds to the model.
std::uint64_t run_bytes(std::size_t text_bytes) { return sizeof(Run) + text_bytes; }

// Text runs split at line feeds and vertical tabs, each cut a line break.
// The properties are copied for every run but the last, which takes them:
// most runs hold no cut, and the properties are the bulk of a run.
void add_text_runs(Imp& imp, std::string_view text, RunProps props, std::vector<Run>& runs) {
  // For "a\nb" this adds Text "a", a Break and Text "b", moving props into the last. For "a\n" the
  // Break is last and takes them. Empty text adds no run at all.
  std::size_t start = 0;
  auto add = [&](RunKind kind, std::string_view piece, bool last) {
    // Charged before the run is built. A refusal ends the whole split, leaving the pieces already
    // added in place.
    if (!imp.budget.take_bytes(run_bytes(piece.size()))) return false;
    runs.push_back(Run{last ? std::move(props) : props, std::move(kind), std::string(piece)});
    return true;
  };
  // Runs one step past the end so that the text after the last cut is added by the same code; the
  // bounds test guards text[i] on that step.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool cut = i < text.size() && (text[i] == '\n' || text[i] == '\v');
    if (!cut && i < text.size()) continue;
    // True on the final character and on the step past it. The text piece must also check !cut,
    // because a break that follows it still needs the properties; moving them earlier would leave
    // that break with emptied ones.
    bool at_end = i + 1 >= text.size();
    if (i > start && !add(RunKind::Text{}, text.substr(start, i - start), at_end && !cut)) return;
    if (cut && !add(RunKind::Break{}, {}, at_end)) return;
    start = i + 1;
  }
}

RunProps first_rpr(Imp& imp, const opc::Rels& rels, const xml::El& el) {
  const xml::El* props = el.child("rPr");
  return props ? rpr(imp, rels, *props) : RunProps{};
}

std::string first_t_text(const xml::El& el) {
  const xml::El* t = el.child("t");
  return t ? t->text() : std::string();
}

// Keeps a math zone twice: as markup, and as plain text joined from its t elements. The run gets
// empty properties, and the caller charges the budget since the sizes are known only afterwards.
Run math_run(const Part& part, const xml::El& el) {
  std::string plain;
  for (const xml::El* t : el.find_all("t")) plain += t->text();
  std::string markup;
  el.for_each_child([&](const xml::El& child) { markup += part.keep_inner(child); });
  return Run{RunProps{}, RunKind::Math{std::move(markup)}, std::move(plain)};
}

// ---- hyperlinks ---------------------------------------------------------------------

constexpr std::string_view kHlinkFile = "ppaction://hlinkfile";
constexpr std::string_view kShowJump = "ppaction://hlinkshowjump?jump=";
constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";
constexpr std::string_view kCustomShow = "ppaction://customshow?";
constexpr std::string_view kProgram = "ppaction://program";
constexpr std::string_view kMedia = "ppaction://media";

std::optional<Action> show_jump(std::string_view jump) {
  if (jump == "nextslide") return Action::NextSlide{};
  if (jump == "previousslide") return Action::PreviousSlide{};
  if (jump == "firstslide") return Action::FirstSlide{};
  if (jump == "lastslide") return Action::LastSlide{};
  if (jump == "endshow") return Action::EndShow{};
  if (jump == "lastslideviewed") return Action::LastSlideViewed{};
  return std::nullopt;
}

// Looks up the slide by the normalised path of the relationship's target part; a part that is not
// in slide_ids gives nothing.
std::optional<Action> slide_of(const Imp& imp, const opc::Rel& rel) {
  auto found = imp.slide_ids.find(opc::norm(rel.target_part));
  if (found == imp.slide_ids.end()) return std::nullopt;
  return Action::Slide{found->second};
}

std::optional<Action> file_link(const Imp& imp, const opc::Rel* rel) {
  if (!rel || rel->target.empty()) return std::nullopt;
  // External targets are used as written and must be tested first. An internal target becomes a
  // slide jump when it is a slide of the deck, otherwise a link to the part's path.
  if (rel->external) return Action::Link{rel->target};
  if (auto slide = slide_of(imp, *rel)) return slide;
  return Action::Link{rel->target_part};
}

// Reads parameters such as "id=3&return=false", in any order, the first of each name counting.
// That example gives the show named under "3" and no return. Without an id "0" is looked up, and
// an id with no known name is used as the name itself.
Action custom_show(const Imp& imp, std::string_view params) {
  std::optional<std::string_view> id;
  std::optional<std::string_view> back;
  while (true) {
    auto amp = params.find('&');
    // When no '&' is left, amp is npos and substr takes the whole rest, so the last parameter is
    // handled before the loop ends.
    std::string_view param = params.substr(0, amp);
    if (!id && param.starts_with("id=")) id = param.substr(3);
    if (!back && param.starts_with("return=")) back = param;
    if (amp == std::string_view::npos) break;
    params.remove_prefix(amp + 1);
  }
  std::string key(id.value_or("0"));
  Action::CustomShow show;
  // Returning is the default: only "return=0" and "return=false" switch it off. back still holds
  // the "return=" part, hence the full comparison.
  show.return_after = !back || (*back != "return=0" && *back != "return=false");
  auto named = imp.custom_show_names.find(key);
  show.name = named != imp.custom_show_names.end() ? named->second : key;
  return show;
}

std::optional<Action> action_of(const Imp& imp, std::string_view action, const opc::Rel* rel) {
  // With no action text the relationship alone decides, which is the case of an ordinary link.
  if (action.empty() || action.starts_with(kHlinkFile)) return file_link(imp, rel);
  if (action.starts_with(kShowJump)) return show_jump(action.substr(kShowJump.size()));
  if (action.starts_with(kSlideJump)) return rel ? slide_of(imp, *rel) : std::nullopt;
  if (action.starts_with(kCustomShow)) return custom_show(imp, action.substr(kCustomShow.size()));
  // A program action is kept even without a relationship, then with an empty path, unlike a slide
  // jump, which needs one.
  if (action.starts_with(kProgram)) return Action::Program{rel ? rel->target_part : std::string()};
  if (action.starts_with(kMedia)) return Action::Media{};
  return std::nullopt;
}

}  // namespace text_detail

TextBody text_body(Imp& imp, const Part& part, const xml::El& el) {
  using namespace text_detail;
  TextBody body;
  if (const xml::El* props = el.child("bodyPr")) body.body = body_props(*props);
  if (const xml::El* styles = el.child("lstStyle")) body.list_style = list_style(imp, part.rels, *styles);
  reserve_for_children(body.paragraphs, el, [](std::string_view name) { return name == "p"; });
  for (const xml::Node& node : el.children) {
    const xml::El* p = node.element();
    if (!p || !p->is("p")) continue;
    // The ceiling is tested first, so nothing is charged for a paragraph that it turns away.
    // Either limit ends the reading, and the paragraphs so far remain.
    if (body.paragraphs.size() == kMaxParagraphs || !imp.budget.take_bytes(sizeof(Paragraph))) break;
    body.paragraphs.push_back(paragraph(imp, part, *p));
  }
  give_back_unused(body.paragraphs);
  return body;
}

ListStyle list_style(Imp& imp, const opc::Rels& rels, const xml::El& el) {
  using namespace text_detail;
  // The level (1..9) an lvlNpPr child names, or 0.
  auto level_of = [](const xml::El& child) -> std::uint8_t {
    std::string_view name = child.local();
    // Seven characters is the shortest valid name, "lvl1pPr". Removing three at each end leaves
    // the digits, so "lvl1pPr" gives 1 and "lvl10pPr" gives 10, which the range check turns into
    // 0.
    if (!name.starts_with("lvl") || !name.ends_with("pPr") || name.size() < 7) return 0;
    auto level = parse_u8(name.substr(3, name.size() - 6));
    return level && *level >= 1 && *level <= 9 ? static_cast<std::uint8_t>(*level) : std::uint8_t{0};
  };
  // The slots are sized once for the highest level: a level style is large,
  // and growing the list level by level would move each one several times.
  std::uint8_t highest = 0;
  el.for_each_child([&](const xml::El& child) { highest = std::max(highest, level_of(child)); });
  ListStyle styles;
  styles.levels.reserve(highest);
  el.for_each_child([&](const xml::El& child) {
    const std::uint8_t level = level_of(child);
    if (level == 0) return;
    ParaRead read = ppr(imp, rels, child);
    // Levels count from 1 in the element names but from 0 in the model, so lvl1pPr goes to slot 0.
    // A level without a defRPr gets empty run properties.
    styles.set(level - 1, {std::move(read.props), std::move(read.default_run).value_or(RunProps{})});
  });
  return styles;
}

ParaRead ppr(Imp& imp, const opc::Rels& rels, const xml::El& el) {
  using namespace text_detail;
  ParaRead out;
  ParaProps& p = out.props;
  if (auto a = el.attr("algn")) p.align = text::Align::from_xml(*a);
  p.margin_left = length(el, "marL");
  p.margin_right = length(el, "marR");
  p.indent = length(el, "indent");
  p.default_tab = length(el, "defTabSz");
  p.rtl = el.boolean("rtl");
  p.ea_line_break = el.boolean("eaLnBrk");
  p.latin_line_break = el.boolean("latinLnBrk");
  p.hanging_punctuation = el.boolean("hangingPunct");
  p.font_align = text_attr(el, "fontAlgn");
  // Clamped to the nine outline levels before narrowing, so 300 becomes 8 and does not wrap to 44.
  // An absent attribute stays unset, and paragraph then uses 0.
  if (auto level = el.i64("lvl")) out.level = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*level, 0, 8));
  el.for_each_child([&](const xml::El& child) { ppr_child(imp, rels, child, out); });
  // The answer is ignored because the properties already exist and are kept either way; the call
  // only accounts for their memory.
  if (const std::size_t held = p.out_of_line_bytes()) (void)imp.budget.take_bytes(held);
  return out;
}

RunProps rpr(Imp& imp, const opc::Rels& rels, const xml::El& el) {
  using namespace text_detail;
  RunProps r;
  r.language = text_attr(el, "lang");
  r.underline = text_attr(el, "u");
  // Sizes, spacing and kerning are hundredths of a point, and baseline is a proportion: sz 1800
  // gives 18, baseline -25000 gives -0.25. Only spacing and baseline may be negative.
  r.size = decimal(el, "sz", kHundredths, 1.0, 4000.0);
  r.bold = el.boolean("b");
  r.italic = el.boolean("i");
  r.no_proofing = el.boolean("noProof");
  if (auto s = el.attr("strike")) r.strike = strike_from(*s);
  r.baseline = decimal(el, "baseline", kProportion, -10.0, 10.0);
  if (auto c = el.attr("cap")) r.caps = caps_from(*c);
  r.spacing = decimal(el, "spc", kHundredths, -4000.0, 4000.0);
  r.kerning = decimal(el, "kern", kHundredths, 0.0, 4000.0);
  el.for_each_child([&](const xml::El& child) { rpr_child(imp, rels, child, r); });
  // The record itself is charged with its run; what it holds out of line
  // is charged here, once it is known.
  if (const std::size_t held = r.out_of_line_bytes()) (void)imp.budget.take_bytes(held);
  return r;
}

Paragraph paragraph(Imp& imp, const Part& part, const xml::El& el) {
  using namespace text_detail;
  const opc::Rels& rels = part.rels;
  Paragraph p;
  // These names must match the branches below that append runs. An r may still append several
  // runs, since its text is split at line feeds.
  reserve_for_children(p.runs, el, [](std::string_view name) {
    return name == "r" || name == "br" || name == "fld" || name == "m";
  });
  el.for_each_child([&](const xml::El& child) {
    std::string_view name = child.local();
    if (name == "pPr") {
      ParaRead read = ppr(imp, rels, child);
      p.props = std::move(read.props);
      p.level = read.level.value_or(0);
      // Overwritten only when the pPr has a defRPr, so the paragraph's initial default run
      // otherwise stays.
      if (read.default_run) p.default_run = std::move(*read.default_run);
    } else if (name == "r") {
      add_text_runs(imp, first_t_text(child), first_rpr(imp, rels, child), p.runs);
    } else if (name == "br") {
      // A refused break is left out, but the children after it are still visited.
      if (imp.budget.take_bytes(run_bytes(0))) p.runs.push_back(Run{first_rpr(imp, rels, child), RunKind::Break{}, {}});
    } else if (name == "fld") {
      std::string text = first_t_text(child);
      RunKind::Field field{std::string(child.attr("type").value_or(""))};
      // The field's type is a string of its own, so its length is charged along with the text. The
      // return leaves only the lambda, and reading goes on with the next child.
      if (!imp.budget.take_bytes(run_bytes(text.size() + field.type.size()))) return;
      p.runs.push_back(Run{first_rpr(imp, rels, child), std::move(field), std::move(text)});
    } else if (name == "m") {
      Run math = math_run(part, child);
      // Taken before the push, which moves the run and its markup away.
      const std::size_t markup = math.kind.get_if<RunKind::Math>()->markup.size();
      if (imp.budget.take_bytes(run_bytes(math.text.size() + markup))) p.runs.push_back(std::move(math));
    } else if (name == "endParaRPr") {
      // Kept apart from the runs, as it describes the paragraph's end and carries no text.
      p.end_run = rpr(imp, rels, child);
    }
  });
  give_back_unused(p.runs);
  return p;
}

// Resolves the relationship first and lets action_of combine it with the action text. rel stays
// null without an r:id, which some actions, such as show jumps, do not need. No action means no
// hyperlink, so rpr_child leaves click or hover unset.
std::optional<Hyperlink> hyperlink(Imp& imp, const opc::Rels& rels, const xml::El& el) {
  using namespace text_detail;
  const opc::Rel* rel = nullptr;
  if (auto id = el.attr("r:id")) rel = rels.get(*id);
  auto action = action_of(imp, el.attr("action").value_or(""), rel);
  if (!action) return std::nullopt;
  Hyperlink link;
  link.action = std::move(*action);
  link.tooltip = std::string(el.attr("tooltip").value_or(""));
  // Comparing with true folds "not given" and "false" into false, since the link holds plain flags
  // here.
  link.highlight_click = el.boolean("highlightClick") == true;
  link.end_sounds = el.boolean("endSnd") == true;
  if (const xml::El* sound = el.child("snd")) link.sound = media_ref(imp, rels, *sound);
  return link;
}

// Exact, case-sensitive match. body_props stores the result directly, so an unknown word has the
// same effect as no anchor attribute.
std::optional<sheetloom_model::text::TextAnchor> anchor_from(std::string_view value) {
  using sheetloom_model::text::TextAnchor;
  if (value == "t") return TextAnchor::Top;
  if (value == "ctr") return TextAnchor::Center;
  if (value == "b") return TextAnchor::Bottom;
  if (value == "just") return TextAnchor::Justified;
  if (value == "dist") return TextAnchor::Distributed;
  return std::nullopt;
}

}  // namespace sheetloom_pptx::read::dml
