/*
 * Turns a slide's timing tree and its transition element into the model's animation list and
 * transition. For animations, one walk gathers the effect nodes with the shape that triggers them,
 * and each node is then read in a fixed order, because its effect name must be known before its
 * option and motion are. File shape ids are translated through the slide's id map, and
 * neighbouring paragraph effects of one declared build fold into a single entry. For transitions,
 * the maps half at the end picks a catalogue kind and option, and the reader adds duration,
 * advance and sound.
 */
#include "pptx/read/timing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <span>
#include <utility>

#include "pptx/read/context.h"
#include "pptx/read/dml.h"
#include "pptx/read/shapes.h"

namespace sheetloom_pptx::read::timing {

namespace anim = sheetloom_model::anim;
using anim::EffectClass;

namespace {

// A day: no real effect or slide runs longer, and the model keeps whole
// milliseconds in 32 bits.
constexpr double kMaxTime = 86'400'000;
// The largest 32-bit unsigned value, which a double holds exactly, so comparisons against it lose
// nothing.
constexpr double kMaxU32 = 4294967295.0;

// Rounds to the nearest whole number and clamps before the cast, because converting a double
// outside the target's range is undefined. So -3 gives 0, 2.5 gives 3 and 5e9 gives 4294967295.
std::uint32_t clamp_u32(double value, double high = kMaxU32) {
  return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, high));
}

// Numbers out of range are pulled to the nearest end here rather than refused, unlike in
// shape_id_attr.
std::optional<std::uint32_t> u32_attr(const xml::El& el, std::string_view name) {
  std::optional<double> value = el.f64(name);
  if (!value) return std::nullopt;
  return clamp_u32(*value);
}

// Milliseconds; "indefinite" is no time at all.
std::optional<std::uint32_t> time_attr(const xml::El& el, std::string_view name) {
  std::optional<std::string_view> raw = el.attr(name);
  if (!raw || xml::trim_space(*raw) == "indefinite") return std::nullopt;
  std::optional<double> value = xml::parse_decimal(xml::trim_space(*raw));
  if (!value) return std::nullopt;
  // A negative time becomes 0 and one above a day becomes a day, so 100000000 is stored as
  // 86400000.
  return clamp_u32(*value, kMaxTime);
}

// A shape id as files write it; a fraction or a value outside 32 bits names
// no shape.
std::optional<std::uint32_t> shape_id_attr(const xml::El& el, std::string_view name) {
  std::optional<double> value = el.f64(name);
  // Refused rather than rounded or clamped, since the changed number could match some other shape:
  // 7.5 would turn into 8.
  if (!value || *value < 0 || *value > kMaxU32 || std::floor(*value) != *value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The fallback stands in only for a missing attribute; one that is present but empty stays empty.
std::string text_attr(const xml::El& el, std::string_view name, std::string_view fallback) {
  return std::string(el.attr(name).value_or(fallback));
}

// ---- preset subtypes ----

struct SubtypePair {
  std::uint32_t subtype;
  std::string_view option;
};

// Corner numbers are the sums of their two edges: 9 is l (8) plus t (1), and 6 is r (2) plus b
// (4).
constexpr SubtypePair kEightWays[] = {{4, "b"}, {12, "lb"}, {8, "l"}, {9, "lt"},
                                      {1, "t"}, {3, "rt"},  {2, "r"}, {6, "rb"}};
constexpr SubtypePair kFourWays[] = {{4, "b"}, {8, "l"}, {1, "t"}, {2, "r"}};
// The same corner numbers as in kEightWays but spelt with u and d, so 9 is "lu" here and "lt"
// there.
constexpr SubtypePair kDiagonals[] = {{9, "lu"}, {3, "ru"}, {12, "ld"}, {6, "rd"}};
constexpr SubtypePair kSplits[] = {{21, "horzIn"}, {42, "horzOut"}, {26, "vertIn"}, {37, "vertOut"}};
constexpr SubtypePair kInOut[] = {{16, "in"}, {32, "out"}};
constexpr SubtypePair kBars[] = {{10, "horz"}, {5, "vert"}};
constexpr SubtypePair kChecks[] = {{10, "across"}, {5, "down"}};
constexpr SubtypePair kSpokes[] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {8, "8"}};
// A node without presetSubtype reads as 0, so a float that names no subtype gets "u".
constexpr SubtypePair kFloats[] = {{0, "u"}, {4, "d"}};
// Files give one subtype to several shapes, so only the first of each
// number is ever reached.
constexpr SubtypePair kShapes[] = {{16, "circleIn"},  {32, "circleOut"},  {16, "boxIn"},
                                   {32, "boxOut"},    {16, "diamondIn"},  {32, "diamondOut"},
                                   {16, "plusIn"},    {32, "plusOut"}};
constexpr SubtypePair kShapesOut[] = {{16, "circleIn"}, {32, "circleOut"}};
constexpr SubtypePair kPaths[] = {{4, "down"}, {1, "up"}, {2, "right"}, {8, "left"}};

struct SubtypeRow {
  std::string_view effect;
  // A view, not a copy, so the arrays must live as long as the table; as namespace-scope constants
  // they do.
  std::span<const SubtypePair> pairs;
};

// Searched by effect name, so row order does not matter while each name appears once. The size is
// spelt out: a new row needs it raised or the array will not compile, while too large a size
// leaves rows with an empty name.
constexpr std::array<SubtypeRow, 34> SUBTYPE_OPTIONS = {{
    {"fly", kEightWays},
    {"flyOut", kEightWays},
    {"peek", kFourWays},
    {"wipe", kFourWays},
    {"wipeOut", kFourWays},
    {"strips", kDiagonals},
    {"split", kSplits},
    {"splitOut", kSplits},
    {"zoom", kInOut},
    {"zoomOut", kInOut},
    {"box", kInOut},
    {"circle", kInOut},
    {"diamond", kInOut},
    {"randomBars", kBars},
    {"randomBarsOut", kBars},
    {"blinds", kBars},
    {"swivel", kBars},
    {"swivelOut", kBars},
    {"blindsOut", kBars},
    {"boxOut", kInOut},
    {"checkerboardOut", kChecks},
    {"diamondOut", kInOut},
    {"peekOut", kFourWays},
    {"stripsOut", kDiagonals},
    {"checkerboard", kChecks},
    {"wheel", kSpokes},
    {"wheelOut", kSpokes},
    {"float", kFloats},
    {"floatOut", kFloats},
    {"shape", kShapes},
    {"shapeOut", kShapesOut},
    {"lines", kPaths},
    {"arcs", kPaths},
    {"turns", kPaths},
}};

// ---- effects ----

EffectClass class_of(const xml::El& ctn) {
  std::string_view value = ctn.attr("presetClass").value_or("");
  if (value == "emph") return EffectClass::Emphasis;
  if (value == "exit") return EffectClass::Exit;
  if (value == "path") return EffectClass::MotionPath;
  if (value == "mediacall") return EffectClass::Media;
  // Entrance is the fallback, so a value not matched above is read as an entrance effect.
  return EffectClass::Entrance;
}

std::string_view class_default(EffectClass effect_class) {
  switch (effect_class) {
    case EffectClass::Emphasis: return "pulse";
    case EffectClass::Exit: return "fadeOut";
    case EffectClass::MotionPath: return "customPath";
    case EffectClass::Media: return "play";
    // Leaves the switch for the shared return, which also answers for a value outside the cases.
    case EffectClass::Entrance: break;
  }
  return "fade";
}

// The catalogue's first row of the class and preset. "customPath" is the
// motion-path class's own default, so a file's preset 0 must not be read
// as a deliberate choice of it.
std::string_view effect_id(EffectClass effect_class, std::uint32_t preset) {
  // The first matching row wins, and a number without a row falls back to the class's default: an
  // unlisted exit preset becomes "fadeOut".
  for (const anim::EffectRow& row : anim::ANIMATIONS)
    if (row.effect_class == effect_class && row.preset == preset && row.id != "customPath") return row.id;
  return class_default(effect_class);
}

// The "float" effects share preset 47 for the downward float files write.
constexpr std::uint32_t kFloatDownPreset = 47;

// Needs effect_class, preset and preset_subtype filled in first, as both numbers are dereferenced.
// The name is settled before the option because the option table is keyed by it: "fly" with
// subtype 9 gives "lt".
void set_effect(anim::Animation& a) {
  a.effect = std::string(effect_id(a.effect_class, *a.preset));
  bool enters_or_leaves = a.effect_class == EffectClass::Entrance || a.effect_class == EffectClass::Exit;
  if (enters_or_leaves && *a.preset == kFloatDownPreset) {
    // Preset 47 fixes the direction by itself, so the subtype is not consulted.
    a.effect = a.effect_class == EffectClass::Entrance ? "float" : "floatOut";
    a.option = "d";
    return;
  }
  a.option = std::string(subtype_option(a.effect, *a.preset_subtype));
}

anim::Start start_of(const xml::El& ctn) {
  std::string_view node_type = ctn.attr("nodeType").value_or("");
  if (node_type == "clickEffect") return anim::Start::OnClick;
  if (node_type == "afterEffect") return anim::Start::AfterPrevious;
  // Anything else, a missing nodeType included, starts with the previous effect.
  return anim::Start::WithPrevious;
}

std::uint32_t delay_of(const xml::El& ctn) {
  const xml::El* cond = ctn.path({"stCondLst", "cond"});
  if (!cond) return 0;
  // A missing or "indefinite" delay ends as 0, the same as having no start condition.
  return time_attr(*cond, "delay").value_or(0);
}

// The attribute counts thousandths: 3000 gives 3, 2500 rounds up to 3, and 400 rounds to 0 and is
// lifted to 1. Missing or unparsable text plays once, and finite counts stop at 10000.
std::uint32_t repeat_of(const xml::El& ctn) {
  std::optional<std::string_view> raw = ctn.attr("repeatCount");
  if (!raw) return 1;
  if (xml::trim_space(*raw) == "indefinite") return anim::kRepeatUntilStopped;
  std::optional<double> count = xml::parse_decimal(xml::trim_space(*raw));
  if (!count) return 1;
  // Thousandths of a play; a partial play still plays once.
  return std::max<std::uint32_t>(clamp_u32(*count / 1000, 10'000.0), 1);
}

void read_motion(anim::Animation& a, const xml::El& ctn) {
  if (const xml::El* motion = ctn.find("animMotion"))
    if (auto path = motion->attr("path")) a.motion_path = std::string(*path);

  // Rotation and scaling share the amount field, so a scale is looked for only when there is no
  // rotation.
  if (const xml::El* rot = ctn.find("animRot")) {
    // There are 60000 units to a degree, so 5400000 becomes 90.
    if (auto by = rot->f64("by")) a.amount = *by / 60'000;
    // The sign overrides the option taken from the subtype, so set_effect must have run before
    // this.
    if (a.effect == "spin" && a.amount && *a.amount < 0) a.option = "counterClockwise";
  } else if (const xml::El* scale = ctn.find("animScale")) {
    // Only the x factor is kept; 150000 becomes 1.5.
    if (const xml::El* by = scale->child("by"))
      if (auto x = by->f64("x")) a.amount = *x / 100'000;
  }

  if (const xml::El* clr = ctn.find("animClr"))
    if (const xml::El* to = clr->child("to")) a.color = dml::color(*to);
}

void read_pacing(anim::Animation& a, const xml::El& ctn) {
  a.start = start_of(ctn);
  // The length comes from the time nodes below the effect, not from its own dur; when none is over
  // 1 ms it is 0.
  a.duration = max_dur(ctn, 0).value_or(0);
  a.delay = delay_of(ctn);
  a.repeat = repeat_of(ctn);
  a.auto_reverse = ctn.boolean("autoRev").value_or(false);
  a.remove_when_done = ctn.attr("fill") == std::optional<std::string_view>("remove");
  // Stored as a fraction, so 50000 becomes 0.5.
  a.accelerate = ctn.f64("accel").value_or(0) / 100'000;
  a.decelerate = ctn.f64("decel").value_or(0) / 100'000;
  a.bounce_end = std::clamp(ctn.f64("bounceEnd").value_or(0) / 100'000, 0.0, 1.0);
}

// A paragraph build as the build list declares it: the file's shape id and
// the effect group it builds.
struct Build {
  std::uint32_t shape = 0;
  std::string group;
  bool operator==(const Build&) const = default;
};

// Only bldP entries whose build is "p" are returned, so paragraph effects of shapes built in
// another way keep their paragraph numbers in animations().
std::vector<Build> paragraph_builds(const xml::El& timing) {
  std::vector<Build> builds;
  const xml::El* list = timing.child("bldLst");
  if (!list) return builds;
  list->for_each_child([&](const xml::El& el) {
    if (!el.is("bldP") || el.attr("build") != std::optional<std::string_view>("p")) return;
    // A missing grpId becomes "0" both here and in animations(), so the two still match when only
    // one of them spells it out.
    if (auto shape = shape_id_attr(el, "spid")) builds.push_back({*shape, text_attr(el, "grpId", "0")});
  });
  return builds;
}

}  // namespace

std::string_view subtype_option(std::string_view effect, std::uint32_t subtype) {
  for (const SubtypeRow& row : SUBTYPE_OPTIONS) {
    if (row.effect != effect) continue;
    // The first pair wins: "shape" with 16 gives "circleIn", though "boxIn" has the same number.
    for (const SubtypePair& pair : row.pairs)
      if (pair.subtype == subtype) return pair.option;
    return {};
  }
  return {};
}

// Walks depth first and hands the trigger down by value, so a trigger found in one sequence
// reaches that sequence's descendants and not its siblings. The outermost call passes no trigger
// and depth 0.
void collect(const xml::El& el, std::optional<std::uint32_t> trigger, std::vector<Effect>& out, int depth) {
  if (depth > kMaxDepth || out.size() > kMaxEffects) return;
  for (const xml::Node& node : el.children) {
    const xml::El* child = node.element();
    if (!child) continue;
    // Checked per effect as well as per call, so one element with a
    // million effect children still yields no more than the ceiling.
    if (out.size() >= kMaxEffects) return;
    if (child->is("cTn") && child->attr("presetClass")) {
      // Stores a pointer into the XML tree, which must therefore outlive the collected list.
      out.push_back({trigger, child});
      continue;
    }
    std::optional<std::uint32_t> below = trigger;
    if (child->is("seq")) {
      const xml::El* ctn = child->child("cTn");
      if (ctn && ctn->attr("nodeType") == std::optional<std::string_view>("interactiveSeq")) {
        const xml::El* target = ctn->path({"stCondLst", "cond", "tgtEl", "spTgt"});
        // An interactive sequence replaces the inherited trigger even when its own shape cannot be
        // read; its effects then have no trigger.
        below = target ? shape_id_attr(*target, "spid") : std::nullopt;
      }
    }
    collect(*child, below, out, depth + 1);
  }
}

// Takes the maximum over all nested levels, not the sum: nodes of 500 and 2000 give 2000. Levels
// past kMaxDepth add nothing.
std::optional<std::uint32_t> max_dur(const xml::El& el, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  std::optional<std::uint32_t> longest;
  auto offer = [&](std::optional<std::uint32_t> candidate) {
    if (candidate && (!longest || *candidate > *longest)) longest = candidate;
  };
  el.for_each_child([&](const xml::El& child) {
    if (child.is("cTn")) {
      std::optional<std::uint32_t> dur = time_attr(child, "dur");
      // Durations of 0 and 1 ms are passed over, so a subtree holding only those gives nothing
      // rather than a tiny length.
      if (dur && *dur > 1) offer(dur);
    }
    // Goes below every child, cTn or not, since time nodes can sit under other elements.
    offer(max_dur(child, depth + 1));
  });
  return longest;
}

std::vector<anim::Animation> animations(Imp& /*imp*/, const Part& /*part*/, const shapes::IdCtx& ids,
                                        const xml::El& timing) {
  auto model_id_of = [&ids](std::uint32_t file_id) -> std::optional<std::uint32_t> {
    auto found = ids.map.find(file_id);
    if (found == ids.map.end()) return std::nullopt;
    return found->second;
  };
  std::vector<anim::Animation> out;
  const xml::El* tn_list = timing.child("tnLst");
  if (!tn_list) return out;
  std::vector<Effect> effects;
  collect(*tn_list, std::nullopt, effects, 0);
  std::vector<Build> builds = paragraph_builds(timing);
  // The build each appended animation came from, for joining paragraphs.
  std::vector<Build> sources;

  for (const Effect& effect : effects) {
    const xml::El& ctn = *effect.ctn;
    const xml::El* target = ctn.find("spTgt");
    std::optional<std::uint32_t> file_id = target ? shape_id_attr(*target, "spid") : std::nullopt;
    std::optional<std::uint32_t> model_id = file_id ? model_id_of(*file_id) : std::nullopt;
    // Skipping here stores nothing, so it does not break a run of paragraph effects. Past this
    // point target is known to be non-null, which the paragraph lookup relies on.
    if (!model_id) continue;

    anim::Animation a;
    a.effect_class = class_of(ctn);
    a.preset = u32_attr(ctn, "presetID").value_or(0);
    a.preset_subtype = u32_attr(ctn, "presetSubtype").value_or(0);
    a.target = *model_id;
    if (const xml::El* range = target->path({"txEl", "pRg"})) a.paragraph = u32_attr(*range, "st");
    // The class and both numbers must be set before this call, and read_motion below needs the
    // effect name it chooses.
    set_effect(a);
    read_pacing(a, ctn);
    // A trigger shape missing from the id map leaves the trigger empty, but the animation is kept.
    if (effect.trigger) a.trigger = model_id_of(*effect.trigger);
    read_motion(a, ctn);

    // Uses the file's shape id, not the model's, because the build list is written in file ids.
    Build source{*file_id, text_attr(ctn, "grpId", "0")};
    // Three paragraph effects in a row for one built shape and group give one animation, with the
    // pacing of the first. An animation from another source in between ends the run, and the next
    // paragraph effect starts a new entry.
    if (a.paragraph && std::find(builds.begin(), builds.end(), source) != builds.end()) {
      // A paragraph build lists every paragraph as its own effect; the
      // model holds the build once.
      if (!out.empty() && sources.back() == source && out.back().by_paragraph) continue;
      a.by_paragraph = true;
      a.paragraph.reset();
    }
    out.push_back(std::move(a));
    // Must grow together with out, because the test above reads sources.back() whenever out is not
    // empty.
    sources.push_back(std::move(source));
  }
  return out;
}

// ---- transitions ----

namespace {

// A missing flag counts as false. The maps half below uses this helper too.
bool is_true(const xml::El& el, std::string_view name) { return el.boolean(name).value_or(false); }

// Needs the kind because "slow" takes the catalogue's own length when that is over a second: a row
// of 1500 gives 1500, a row of 700 gives 1000. A missing speed, or one not named here, gives 500.
std::uint32_t spd_duration(std::string_view spd, std::string_view kind) {
  if (spd == "slow") {
    std::optional<anim::TransitionRow> row = anim::transition_by_id(kind);
    return row ? std::max<std::uint32_t>(row->duration, 1000) : 1000;
  }
  if (spd == "med") return 750;
  return 500;
}

}  // namespace

std::optional<anim::Transition> transition(Imp& imp, const Part& part, const xml::El& transition) {
  anim::Transition t;
  const xml::El* effect = nullptr;
  // The first element that is neither an extension list nor a sound action is taken as the effect;
  // later ones are ignored.
  for (const xml::Node& node : transition.children) {
    const xml::El* child = node.element();
    if (child && !child->is("extLst") && !child->is("sndAc")) {
      effect = child;
      break;
    }
  }
  t.advance_on_click = transition.boolean("advClick").value_or(true);
  t.advance_after = time_attr(transition, "advTm");

  if (!effect) {
    t.kind = "none";
  } else if (std::optional<maps::TransitionKind> known = maps::transition_from_xml(*effect)) {
    t.kind = std::move(known->kind);
    t.option = std::move(known->option);
  } else {
    t.kind = std::string(effect->local());
    t.kept_xml = part.keep_inner(transition);
  }

  // An explicit dur wins over spd. The kind must be settled by now, since spd_duration looks it
  // up.
  if (std::optional<std::uint32_t> dur = time_attr(transition, "dur"))
    t.duration = *dur;
  else
    t.duration = spd_duration(transition.attr("spd").value_or(""), t.kind);

  if (const xml::El* sound_action = transition.child("sndAc")) {
    if (const xml::El* start = sound_action->child("stSnd")) {
      if (const xml::El* snd = start->child("snd")) t.sound = dml::media_ref(imp, part.rels, *snd);
      std::string_view loop = xml::trim_space(start->attr("loop").value_or(""));
      t.loop_sound = loop == "true" || loop == "1";
    }
    t.stop_sound = sound_action->child("endSnd") != nullptr;
  }

  // Duration is left out of the test, so a transition that sets only a speed is dropped, while one
  // that only stops a sound is kept.
  bool changes_nothing = t.kind == "none" && t.advance_on_click && !t.advance_after && !t.sound && !t.stop_sound;
  if (changes_nothing) return std::nullopt;
  return t;
}

}  // namespace sheetloom_pptx::read::timing

namespace sheetloom_pptx::maps {

namespace {

using read::timing::is_true;

std::string dir_or(const xml::El& el, std::string_view fallback) {
  return std::string(el.attr("dir").value_or(fallback));
}

bool dir_is(const xml::El& el, std::string_view value) {
  return el.attr("dir") == std::optional<std::string_view>(value);
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<TransitionKind> preset_transition(const xml::El& el) {
  std::string prst(el.attr("prst").value_or("fallOver"));
  bool inverted = is_true(el, "invX");
  // Handled before the catalogue check because the kind is renamed: a single curl is an option of
  // "pageCurlDouble".
  if (prst == "pageCurlSingle") return TransitionKind{"pageCurlDouble", inverted ? "singleR" : "singleL"};
  // Without a row there is no answer, and transition() then keeps the element's XML.
  if (!sheetloom_model::anim::transition_by_id(prst)) return std::nullopt;
  // These three move rightwards unless inverted; every other preset the
  // other way round.
  bool rightwards = one_of(prst, {"airplane", "origami", "wind"}) ? !inverted : inverted;
  // So "fallOver" gives "l" and, inverted, "r", while "airplane" gives "r" and, inverted, "l".
  return TransitionKind{std::move(prst), rightwards ? "r" : "l"};
}

std::string prism_kind(const xml::El& el) {
  bool inverted = is_true(el, "isInverted");
  bool content = is_true(el, "isContent");
  // The pair has to be tested before either flag alone, or "orbit" could never be reached.
  if (inverted && content) return "orbit";
  if (inverted) return "box";
  if (content) return "rotate";
  return "cube";
}

// Matches on the local name, so the namespace prefix plays no part. Rules that read an attribute
// bring their own default for a missing one.
std::optional<TransitionKind> element_transition(const xml::El& el) {
  std::string name(el.local());
  if (name == "cut") return TransitionKind{"cut", is_true(el, "thruBlk") ? "throughBlack" : ""};
  if (name == "fade") return TransitionKind{"fade", is_true(el, "thruBlk") ? "throughBlack" : "smoothly"};
  if (one_of(name, {"push", "cover", "pan", "wipe", "gallery", "conveyor", "vortex", "ferris"}))
    return TransitionKind{name, dir_or(el, "l")};
  if (name == "pull") return TransitionKind{"uncover", dir_or(el, "l")};
  if (one_of(name, {"flip", "switch"})) return TransitionKind{name, dir_or(el, "r")};
  if (one_of(name, {"comb", "blinds", "doors", "window", "checker", "randomBar"}))
    return TransitionKind{name, dir_or(el, "horz")};
  if (name == "ripple") return TransitionKind{"ripple", dir_or(el, "center")};
  if (name == "strips") return TransitionKind{"wipe", dir_or(el, "lu")};
  if (one_of(name, {"circle", "diamond", "plus"})) return TransitionKind{"shape", name};
  // Element names and catalogue kinds cross over here: zoom becomes "shape", and warp in the next
  // rule becomes "zoom".
  if (name == "zoom") return TransitionKind{"shape", dir_is(el, "in") ? "in" : "out"};
  if (name == "warp") return TransitionKind{"zoom", dir_is(el, "in") ? "in" : "out"};
  if (name == "newsflash") return TransitionKind{"zoom", "rotate"};
  if (name == "wheel") return TransitionKind{"clock", "clockwise"};
  if (name == "wheelReverse") return TransitionKind{"clock", "counterClockwise"};
  if (name == "wedge") return TransitionKind{"clock", "wedge"};
  if (name == "split") {
    std::string orient(el.attr("orient").value_or("horz"));
    // An orient of "vert" with dir "in" gives "vertIn"; with neither attribute the option is
    // "horzOut".
    return TransitionKind{"split", orient + (dir_is(el, "in") ? "In" : "Out")};
  }
  if (name == "reveal") {
    std::string option = is_true(el, "thruBlk") ? "black" : "smoothly";
    return TransitionKind{"reveal", option + (dir_is(el, "r") ? "Right" : "Left")};
  }
  if (name == "shred") {
    std::string_view pattern = el.attr("pattern").value_or("");
    std::string option = pattern == "crush" || pattern == "rectangle" ? "particles" : "strips";
    // A "rectangle" pattern with dir "out" gives "particlesOut"; with neither attribute the option
    // is "stripsIn".
    return TransitionKind{"shred", option + (dir_is(el, "out") ? "Out" : "In")};
  }
  if (name == "glitter") {
    bool hexagon = el.attr("pattern") == std::optional<std::string_view>("hexagon");
    // The hexagon pattern is folded into the option: dir "r" gives "hexR", against a plain "r" for
    // other patterns.
    return TransitionKind{"glitter", hexagon ? "hex" + upper(dir_or(el, "l")) : dir_or(el, "l")};
  }
  if (name == "prism") return TransitionKind{prism_kind(el), dir_or(el, "l")};
  if (name == "morph") {
    std::string_view option = el.attr("option").value_or("");
    return TransitionKind{"morph", option == "byWord" ? "words" : option == "byChar" ? "characters" : "objects"};
  }
  if (name == "flythrough") {
    std::string option = dir_is(el, "out") ? "out" : "in";
    return TransitionKind{"flythrough", option + (is_true(el, "hasBounce") ? "Bounce" : "")};
  }
  if (one_of(name, {"dissolve", "random", "honeycomb", "flash"})) return TransitionKind{name, ""};
  if (name == "prstTrans") return preset_transition(el);
  return std::nullopt;
}

}  // namespace

std::optional<TransitionKind> transition_from_xml(const xml::El& effect) {
  std::optional<TransitionKind> found = element_transition(effect);
  if (!found) return std::nullopt;
  std::optional<sheetloom_model::anim::TransitionRow> row = sheetloom_model::anim::transition_by_id(found->kind);
  // The rules above may fill in a default direction for a kind whose row offers no options, and
  // clearing it leaves one form for such a kind. A kind without a row keeps its option.
  if (row && row->options.empty()) found->option.clear();
  return found;
}

}  // namespace sheetloom_pptx::maps
