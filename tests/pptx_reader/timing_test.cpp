/*
 * Checks how the timing and transition readers turn slide XML into animation and transition
 * values. The hand-written cases wrap small XML fragments, run them through `animations` or
 * `transition` with a fixed shape id map, and compare the resulting fields, while a few call
 * `subtype_option` and `max_dur` directly. They pin down fallbacks, clamping, merging of paragraph
 * builds, triggers, walk limits, kept XML and sound import. The closing corpus test reads real
 * decks and compares its effects line by line with the listing of a Python script run as a child
 * process, so the line format here and in that script must stay the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "model/anim.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/shapes.h"
#include "pptx/read/timing.h"
#include "pptx/xml.h"
#include "ctx_zip.h"
#include "support/peers.h"

namespace sheetloom_pptx::read::timing {
namespace {

namespace anim = sheetloom_model::anim;
using anim::EffectClass;
using anim::Start;

// A failed parse is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. The caller then gets an empty element and its own checks still run. On success the root
// is moved out of the document, which is discarded.
xml::El parse_el(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  if (!doc.ok()) return {};
  return std::move(doc).value().root;
}

// A slide whose shapes 2, 3 and 4 received the ids 102, 103 and 104.
struct Slide {
  // Members are initialised in the order they are declared, so the package has to stay above the
  // importer that is constructed from it.
  opc::Package package;
  Imp imp{package};
  Part part;
  shapes::IdCtx ids;
  Slide() {
    // The offset of 100 keeps file ids and mapped ids apart: file shape 3 must come out as 103, so
    // a reader that passed the raw id through would fail. Any other file id, such as 8 or 9, has
    // no mapping.
    for (std::uint32_t file_id : {2u, 3u, 4u}) ids.map[file_id] = file_id + 100;
  }
  // Runs the reader on a whole timing element. The importer, part and ids persist between calls on
  // the same Slide, which is why most tests build a new one for each case.
  std::vector<anim::Animation> read(std::string_view timing) {
    return animations(imp, part, ids, parse_el(timing));
  }
  std::optional<anim::Transition> read_transition(std::string_view xml) {
    return transition(imp, part, parse_el(xml));
  }
};

// One effect node inside the nesting files write, with `attrs` on its cTn
// and `inner` as its content.
std::string one_effect(std::string_view attrs, std::string_view inner, std::string_view builds = "") {
  // Nodes 1 to 4 carry no preset attributes, so node 5 is the one that should yield an effect.
  // Tests expecting exactly one result therefore also check that the wrappers yield none. `builds`
  // goes after the tnLst, as a sibling, where a bldLst belongs. The adjacent raw literals join
  // into one before the first plus applies.
  return std::string(R"(<p:timing xmlns:p="p" xmlns:a="a"><p:tnLst><p:par><p:cTn id="1" dur="indefinite" nodeType="tmRoot">)"
                     R"(<p:childTnLst><p:seq><p:cTn id="2" nodeType="mainSeq"><p:childTnLst><p:par><p:cTn id="3">)"
                     R"(<p:childTnLst><p:par><p:cTn id="4"><p:childTnLst><p:par><p:cTn id="5" )") +
         std::string(attrs) + ">" + std::string(inner) +
         "</p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn>"
         "</p:seq></p:childTnLst></p:cTn></p:par></p:tnLst>" +
         std::string(builds) + "</p:timing>";
}

// Builds the child list that gives an effect its shape. The set behaviour has a 1 ms node, which
// the duration tests rely on being ignored. With `extra` empty the spTgt closes itself; otherwise
// `extra` becomes its content, which is how a paragraph range gets in.
std::string target(std::string_view spid, std::string_view extra = "") {
  return "<p:childTnLst><p:set><p:cBhvr><p:cTn id=\"9\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" + std::string(spid) +
         "\"" + (extra.empty() ? "/>" : ">" + std::string(extra) + "</p:spTgt>") +
         "</p:tgtEl></p:cBhvr></p:set></p:childTnLst>";
}

// A preset missing from the catalogue falls back by class but keeps its number: entrance 99 gives
// "fade" with preset 99, emphasis 77 "pulse", exit 77 "fadeOut", media 9 "play". A subtype the
// effect doesn't know, such as 5 for "fly", leaves the option empty while the number is still
// stored.
TEST(Animations, EffectsComeFromTheCatalogueByClassPresetAndSubtype) {
  struct Case {
    const char* attrs;
    EffectClass effect_class;
    const char* effect;
    const char* option;
    std::uint32_t preset;
    std::uint32_t subtype;
  } cases[] = {
      {R"(presetClass="entr" presetID="2" presetSubtype="8")", EffectClass::Entrance, "fly", "l", 2, 8},
      {R"(presetClass="entr" presetID="47" presetSubtype="0")", EffectClass::Entrance, "float", "d", 47, 0},
      {R"(presetClass="entr" presetID="42" presetSubtype="0")", EffectClass::Entrance, "float", "u", 42, 0},
      {R"(presetClass="exit" presetID="47" presetSubtype="4")", EffectClass::Exit, "floatOut", "d", 47, 4},
      {R"(presetClass="entr" presetID="99" presetSubtype="8")", EffectClass::Entrance, "fade", "", 99, 8},
      {R"(presetClass="entr" presetID="6" presetSubtype="32")", EffectClass::Entrance, "shape", "circleOut", 6, 32},
      {R"(presetClass="entr" presetID="16" presetSubtype="37")", EffectClass::Entrance, "split", "vertOut", 16, 37},
      {R"(presetClass="entr" presetID="2" presetSubtype="5")", EffectClass::Entrance, "fly", "", 2, 5},
      {R"(presetClass="path" presetID="0")", EffectClass::MotionPath, "customPath", "", 0, 0},
      {R"(presetClass="path" presetID="64" presetSubtype="8")", EffectClass::MotionPath, "lines", "left", 64, 8},
      {R"(presetClass="path" presetID="47")", EffectClass::MotionPath, "pathWave", "", 47, 0},
      {R"(presetClass="emph" presetID="6")", EffectClass::Emphasis, "growShrink", "", 6, 0},
      {R"(presetClass="emph" presetID="77")", EffectClass::Emphasis, "pulse", "", 77, 0},
      {R"(presetClass="exit" presetID="77")", EffectClass::Exit, "fadeOut", "", 77, 0},
      {R"(presetClass="exit" presetID="2" presetSubtype="12")", EffectClass::Exit, "flyOut", "lb", 2, 12},
      {R"(presetClass="mediacall" presetID="2")", EffectClass::Media, "pause", "", 2, 0},
      {R"(presetClass="mediacall" presetID="9")", EffectClass::Media, "play", "", 9, 0},
      // An unknown class enters; unparsable numbers count as absent and
      // huge ones are clamped.
      {R"(presetClass="odd" presetID="x" presetSubtype="1e12")", EffectClass::Entrance, "fade", "", 0, 4294967295u},
      {R"(presetClass="entr" presetID=" 2 " presetSubtype="-3")", EffectClass::Entrance, "fly", "", 2, 0},
  };
  for (const Case& c : cases) {
    Slide slide;
    auto got = slide.read(one_effect(c.attrs, target("3")));
    // A wrong count ends the test here, because the checks below index the first element.
    ASSERT_EQ(got.size(), 1u) << c.attrs;
    EXPECT_EQ(got[0].effect_class, c.effect_class) << c.attrs;
    EXPECT_EQ(got[0].effect, c.effect) << c.attrs;
    EXPECT_EQ(got[0].option, c.option) << c.attrs;
    EXPECT_EQ(got[0].preset, c.preset) << c.attrs;
    EXPECT_EQ(got[0].preset_subtype, c.subtype) << c.attrs;
    EXPECT_EQ(got[0].target, 103u) << c.attrs;
  }
}

// The same subtype number means different things for different effects, so the lookup needs both:
// 5 is "down" for "checkerboard" but nothing for "wheel", and 32 is "circleOut" for "shape" and
// "shapeOut" alike. Pairs without an entry give an empty string.
TEST(Animations, SubtypeTableTakesTheFirstMatchingPair) {
  struct Case {
    const char* effect;
    std::uint32_t subtype;
    const char* option;
  } cases[] = {
      {"shape", 16, "circleIn"}, {"shape", 32, "circleOut"}, {"shapeOut", 32, "circleOut"},
      {"wheel", 8, "8"},         {"wheel", 5, ""},           {"checkerboard", 5, "down"},
      {"stripsOut", 12, "ld"},   {"turns", 2, "right"},      {"fade", 4, ""},
      {"float", 0, "u"},         {"peekOut", 9, ""},         {"blindsOut", 10, "horz"},
  };
  for (const Case& c : cases) EXPECT_EQ(subtype_option(c.effect, c.subtype), c.option) << c.effect << c.subtype;
}

TEST(Animations, TimingFieldsFollowTheEffectNode) {
  Slide slide;
  // The effect gets two childTnLst siblings, one from `target` and one written here. The
  // candidates for the duration are 1 ms, 1500, an indefinite par and the 2500 nested inside that
  // par. The expected 2500 shows that the search covers both lists and goes on below a node whose
  // own duration is indefinite.
  std::string inner = R"(<p:stCondLst><p:cond delay="250"/></p:stCondLst>)" + target("4") +
                      R"(<p:childTnLst><p:anim><p:cBhvr><p:cTn id="10" dur="1500"/></p:cBhvr></p:anim>)"
                      R"(<p:par><p:cTn id="11" dur="indefinite"><p:childTnLst>)"
                      R"(<p:set><p:cBhvr><p:cTn id="12" dur="2500"/></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par>)"
                      R"(</p:childTnLst>)";
  auto got = slide.read(one_effect(
      R"(presetClass="entr" presetID="10" nodeType="afterEffect" dur="9000" autoRev="1" fill="remove" )"
      R"(accel="25000" decel="150000" bounceEnd="250000" repeatCount="2500" grpId="1")",
      inner));
  ASSERT_EQ(got.size(), 1u);
  const anim::Animation& a = got[0];
  EXPECT_EQ(a.start, Start::AfterPrevious);
  EXPECT_EQ(a.duration, 2500u);  // its own dur is not looked at
  EXPECT_EQ(a.delay, 250u);
  // repeatCount is in thousandths, so 2500 means 2.5 runs, which is rounded to 3.
  EXPECT_EQ(a.repeat, 3u);
  EXPECT_TRUE(a.auto_reverse);
  EXPECT_TRUE(a.remove_when_done);
  // These fractions are in hundred-thousandths: 25000 gives 0.25. The upper limit differs by
  // field: decel 150000 passes through as 1.5, while bounceEnd 250000 is held at 1.0.
  EXPECT_DOUBLE_EQ(a.accelerate, 0.25);
  EXPECT_DOUBLE_EQ(a.decelerate, 1.5);
  EXPECT_DOUBLE_EQ(a.bounce_end, 1.0);
  EXPECT_EQ(a.target, 104u);
  EXPECT_FALSE(a.trigger);
}

// Bad input gives a usable default instead of dropping the effect. A missing nodeType means with
// previous. A repeat of 200 thousandths is raised to 1, text counts as 1, and 1e30 is held at
// 10,000. Delays that are indefinite, not numeric or negative become 0, and 1e12 is held at
// 86,400,000 ms, which is 24 hours.
TEST(Animations, StartsRepeatsAndDelaysReadLeniently) {
  struct Case {
    const char* attrs;
    const char* delay;
    Start start;
    std::uint32_t repeat;
    std::uint32_t delay_ms;
  } cases[] = {
      {R"(presetClass="entr" nodeType="clickEffect")", "0", Start::OnClick, 1, 0},
      {R"(presetClass="entr" nodeType="withEffect" repeatCount="indefinite")", "indefinite", Start::WithPrevious,
       anim::kRepeatUntilStopped, 0},
      {R"(presetClass="entr" repeatCount="200")", "x", Start::WithPrevious, 1, 0},
      {R"(presetClass="entr" repeatCount="1e30")", "1e12", Start::WithPrevious, 10'000, 86'400'000},
      {R"(presetClass="entr" repeatCount="nope")", "-5", Start::WithPrevious, 1, 0},
  };
  for (const Case& c : cases) {
    Slide slide;
    std::string inner = std::string(R"(<p:stCondLst><p:cond delay=")") + c.delay + R"("/></p:stCondLst>)" + target("2");
    auto got = slide.read(one_effect(c.attrs, inner));
    ASSERT_EQ(got.size(), 1u) << c.attrs;
    EXPECT_EQ(got[0].start, c.start) << c.attrs;
    EXPECT_EQ(got[0].repeat, c.repeat) << c.attrs;
    EXPECT_EQ(got[0].delay, c.delay_ms) << c.attrs;
    EXPECT_EQ(got[0].duration, 0u) << c.attrs;  // only the target's 1 ms node, which does not count
  }
}

// Rotation is in 60000ths of a degree, so -21600000 gives -360 and 5400000 gives 90. A negative
// angle sets "counterClockwise" for preset 8 but leaves the option of preset 32 empty. Scale is in
// hundred-thousandths and is taken from `by`, not from `to`. A colour element that can't be read
// leaves the colour unset without losing the effect, and a motion path is kept as written.
TEST(Animations, RotationScaleColourAndPathAreRead) {
  struct Case {
    const char* attrs;
    const char* behaviour;
    std::optional<double> amount;
    const char* option;
    bool has_color;
    std::optional<std::string> path;
  } cases[] = {
      {R"(presetClass="emph" presetID="8")", R"(<p:animRot by="-21600000"/>)", -360.0, "counterClockwise", false, {}},
      {R"(presetClass="emph" presetID="8")", R"(<p:animRot by="5400000"/>)", 90.0, "", false, {}},
      {R"(presetClass="emph" presetID="32")", R"(<p:animRot by="-60000"/>)", -1.0, "", false, {}},
      {R"(presetClass="emph" presetID="6")", R"(<p:animScale><p:by x="150000" y="150000"/></p:animScale>)", 1.5, "", false, {}},
      {R"(presetClass="emph" presetID="6")", R"(<p:animScale><p:to x="150000"/></p:animScale>)", {}, "", false, {}},
      {R"(presetClass="emph" presetID="19")", R"(<p:animClr><p:to><a:srgbClr val="FF0000"/></p:to></p:animClr>)", {}, "", true, {}},
      {R"(presetClass="emph" presetID="19")", R"(<p:animClr><p:to><a:bogus/></p:to></p:animClr>)", {}, "", false, {}},
      {R"(presetClass="path" presetID="64" presetSubtype="4")", R"(<p:animMotion path="M 0 0 L 0.1 0.2 E"/>)", {}, "down", false,
       "M 0 0 L 0.1 0.2 E"},
  };
  for (const Case& c : cases) {
    Slide slide;
    // The behaviour sits in a second childTnLst after the one holding the target, so the reader
    // must not stop at the first list.
    std::string inner = target("2") + "<p:childTnLst>" + c.behaviour + "</p:childTnLst>";
    auto got = slide.read(one_effect(c.attrs, inner));
    ASSERT_EQ(got.size(), 1u) << c.behaviour;
    // Both sides are optionals, so an empty expectation also fails if the reader reports any
    // amount, even 0.
    EXPECT_EQ(got[0].amount, c.amount) << c.behaviour;
    EXPECT_EQ(got[0].option, c.option) << c.behaviour;
    EXPECT_EQ(got[0].color.has_value(), c.has_color) << c.behaviour;
    EXPECT_EQ(got[0].motion_path, c.path) << c.behaviour;
  }
}

// An effect is dropped when its shape can't be resolved: no target at all, no spid, a spid outside
// the map (9), or one that isn't a non-negative whole number. "2.5" must not be cut down to shape
// 2, which does exist.
TEST(Animations, EffectsWithoutAMappedTargetAreLeftOut) {
  for (const char* inner : {"", R"(<p:spTgt/>)", R"(<p:spTgt spid="9"/>)", R"(<p:spTgt spid="2.5"/>)",
                            R"(<p:spTgt spid="-2"/>)", R"(<p:spTgt spid="x"/>)"}) {
    Slide slide;
    EXPECT_TRUE(slide.read(one_effect(R"(presetClass="entr")", inner)).empty()) << inner;
  }
  // A timing element with no tnLst yields an empty list, even when a bldLst is present.
  Slide slide;
  EXPECT_TRUE(slide.read(R"(<p:timing><p:bldLst/></p:timing>)").empty());
}

// Paragraph effects of shape `spid`, group `grp`, in one main sequence.
std::string paragraph_effect(std::string_view spid, std::string_view grp, int paragraph) {
  // The range starts and ends at the same index, so each effect covers exactly one paragraph. The
  // shape and group ids are what a bldP entry is matched against.
  return "<p:par><p:cTn presetClass=\"entr\" presetID=\"10\" grpId=\"" + std::string(grp) + "\">" +
         target(spid, "<p:txEl><p:pRg st=\"" + std::to_string(paragraph) + "\" end=\"" + std::to_string(paragraph) +
                          "\"/></p:txEl>") +
         "</p:cTn></p:par>";
}

// Neighbouring effects of one shape and group merge into a single animation when a bldP with build
// "p" names that pair; the result has `by_paragraph` set and no paragraph index. Effects that
// don't merge keep their index. Merging works on adjacent runs only: with shape 3 between
// paragraphs 1 and 2 of shape 2, four effects become three animations, 102, 103 and 102 again. Two
// groups on one shape likewise stay two animations.
TEST(Animations, ParagraphBuildsBecomeOneAnimation) {
  struct Effect {
    const char* spid;
    const char* grp;
    int paragraph;
  };
  struct Want {
    std::uint32_t target;
    bool by_paragraph;
    std::optional<std::uint32_t> paragraph;
  };
  struct Case {
    const char* name;
    std::vector<Effect> effects;
    const char* builds;
    std::vector<Want> want;
  } cases[] = {
      {"three paragraphs, one build",
       {{"2", "0", 0}, {"2", "0", 1}, {"2", "0", 2}},
       R"(<p:bldP spid="2" grpId="0" build="p"/>)",
       {{102, true, {}}}},
      {"another shape between",
       {{"2", "0", 0}, {"2", "0", 1}, {"3", "0", 0}, {"2", "0", 2}},
       R"(<p:bldP spid="2" grpId="0" build="p"/>)",
       {{102, true, {}}, {103, false, 0}, {102, true, {}}}},
      {"a build of another group keeps the paragraphs",
       {{"2", "0", 0}, {"2", "0", 1}},
       R"(<p:bldP spid="2" grpId="1" build="p"/>)",
       {{102, false, 0}, {102, false, 1}}},
      {"group ids default to 0 on both sides",
       {{"2", "0", 0}, {"2", "0", 1}},
       R"(<p:bldP spid="2" build="p"/>)",
       {{102, true, {}}}},
      {"a whole build is no paragraph build",
       {{"2", "0", 0}, {"2", "0", 1}},
       R"(<p:bldP spid="2" grpId="0" build="whole"/><p:bldP grpId="0" build="p"/>)",
       {{102, false, 0}, {102, false, 1}}},
      {"two groups of one shape",
       {{"2", "0", 0}, {"2", "0", 1}, {"2", "1", 0}, {"2", "1", 1}},
       R"(<p:bldP spid="2" grpId="0" build="p"/><p:bldP spid="2" grpId="1" build="p"/>)",
       {{102, true, {}}, {102, true, {}}}},
  };
  for (const Case& c : cases) {
    std::string seq;
    for (const Effect& e : c.effects) seq += paragraph_effect(e.spid, e.grp, e.paragraph);
    std::string timing = R"(<p:timing xmlns:p="p"><p:tnLst><p:par><p:cTn><p:childTnLst>)" + seq +
                         "</p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst>" + c.builds + "</p:bldLst></p:timing>";
    Slide slide;
    auto got = slide.read(timing);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].target, c.want[i].target) << c.name << " #" << i;
      EXPECT_EQ(got[i].by_paragraph, c.want[i].by_paragraph) << c.name << " #" << i;
      EXPECT_EQ(got[i].paragraph, c.want[i].paragraph) << c.name << " #" << i;
    }
  }
}

TEST(Animations, InteractiveSequencesGiveTheirTrigger) {
  // Builds one click-triggered sequence with a single effect. `trigger_target` goes inside the
  // start condition of the sequence node, and an empty string leaves that condition without any
  // target.
  auto interactive = [](std::string_view trigger_target, std::string_view effect_target) {
    return R"(<p:seq><p:cTn nodeType="interactiveSeq"><p:stCondLst><p:cond evt="onClick">)" +
           std::string(trigger_target) + R"(</p:cond></p:stCondLst><p:childTnLst><p:par><p:cTn presetClass="entr" presetID="1">)" +
           target(effect_target) + "</p:cTn></p:par></p:childTnLst></p:cTn></p:seq>";
  };
  // Four sequences in a row, and the results are expected in document order. The main sequence
  // comes last on purpose: its effect must not inherit a trigger from the interactive sequences
  // before it.
  std::string timing = R"(<p:timing><p:tnLst><p:par><p:cTn><p:childTnLst>)" +
                       interactive(R"(<p:tgtEl><p:spTgt spid="4"/></p:tgtEl>)", "2") +
                       interactive(R"(<p:tgtEl><p:spTgt spid="8"/></p:tgtEl>)", "3") +
                       interactive("", "4") +
                       R"(<p:seq><p:cTn nodeType="mainSeq"><p:childTnLst><p:par><p:cTn presetClass="exit" presetID="1">)" +
                       target("2") + "</p:cTn></p:par></p:childTnLst></p:cTn></p:seq>" +
                       "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
  Slide slide;
  auto got = slide.read(timing);
  // An unresolved trigger costs only the trigger. The effects on shapes 3 and 4 are still
  // returned, unlike effects whose own target can't be resolved.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].trigger, 104u);
  EXPECT_EQ(got[0].effect, "appear");
  EXPECT_EQ(got[1].trigger, std::nullopt);  // shape 8 is not on the slide
  EXPECT_EQ(got[2].trigger, std::nullopt);  // no trigger path
  EXPECT_EQ(got[3].trigger, std::nullopt);
  EXPECT_EQ(got[3].effect, "disappear");
}

// Nests `levels` par elements around one effect.
std::string nested(int levels) {
  // The cTn holds its spTgt directly, without the usual behaviour and tgtEl around it, so the par
  // elements are the only nesting that counts towards the limit.
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<p:par>";
    close += "</p:par>";
  }
  return open + R"(<p:cTn presetClass="entr" presetID="1"><p:spTgt spid="2"/></p:cTn>)" + close;
}

TEST(Animations, WalksStopAtTheirDepthAndCount) {
  Slide slide;
  // collect starts on tnLst at depth 0: the par at level 64 is walked, one
  // below it is not.
  EXPECT_EQ(slide.read("<p:timing><p:tnLst>" + nested(64) + "</p:tnLst></p:timing>").size(), 1u);
  // One more level than the passing case above, which pins the boundary exactly: 64 pars yield the
  // effect and 65 yield nothing.
  EXPECT_EQ(slide.read("<p:timing><p:tnLst>" + nested(65) + "</p:tnLst></p:timing>").size(), 0u);

  std::string many = "<p:timing><p:tnLst><p:par>";
  // Writes 10,050 sibling effects, more than the walk may return. The check needs this number to
  // stay above `kMaxEffects`; raising that constant past it means raising the loop bound too.
  for (int i = 0; i < 10'050; ++i) many += R"(<p:cTn presetClass="entr"><p:spTgt spid="2"/></p:cTn>)";
  many += "</p:par></p:tnLst></p:timing>";
  EXPECT_EQ(slide.read(many).size(), kMaxEffects);

  // Durations below the walk's depth are not seen.
  std::string deep_dur = "<p:cTn dur=\"700\"/>";
  // Wraps the duration in 70 pars, deeper than the walk goes, so the call reports no duration
  // rather than 700. The shallow tree with the same value shows that depth is what makes the
  // difference.
  for (int i = 0; i < 70; ++i) deep_dur = "<p:par>" + deep_dur + "</p:par>";
  xml::El shallow = parse_el("<r><p:par><p:cTn dur=\"700\"/><p:cTn dur=\"1\"/></p:par></r>");
  EXPECT_EQ(max_dur(shallow, 0), 700u);
  EXPECT_EQ(max_dur(parse_el("<r>" + deep_dur + "</r>"), 0), std::nullopt);
  // With no usable value the result is empty, not 0. The starting element's own dur of 9 isn't
  // looked at, a 1 ms node doesn't count, and "indefinite" isn't a number.
  EXPECT_EQ(max_dur(parse_el(R"(<r dur="9"><p:cTn dur="1"/><p:cTn dur="indefinite"/></r>)"), 0), std::nullopt);
}

// Shared by two tests that fill `xml` differently: the first gives just the effect element and
// wraps it in a transition, the second gives the whole transition element because it varies the
// attributes.
struct TransitionCase {
  const char* xml;
  const char* kind;
  const char* option;
  std::uint32_t duration;
};

// A missing attribute gives the effect's default option, such as "l" for cover and "r" for flip.
// Some options are joined from two attributes: split with orient "vert" and dir "in" gives
// "vertIn", and reveal with thruBlk and dir "r" gives "blackRight". For prism the two flags choose
// the kind itself: neither gives "cube", isInverted "box", isContent "rotate", both "orbit". With
// neither a speed nor a duration given, each case lasts 500 ms.
TEST(Transitions, EffectElementsMapToCatalogueKinds) {
  TransitionCase cases[] = {
      {R"(<p:cut/>)", "cut", "", 500},
      {R"(<p:cut thruBlk="1"/>)", "cut", "throughBlack", 500},
      {R"(<p:fade/>)", "fade", "smoothly", 500},
      {R"(<p:fade thruBlk="true"/>)", "fade", "throughBlack", 500},
      {R"(<p:push dir="u"/>)", "push", "u", 500},
      {R"(<p:cover/>)", "cover", "l", 500},
      {R"(<p:pull dir="rd"/>)", "uncover", "rd", 500},
      {R"(<p:flip/>)", "flip", "r", 500},
      {R"(<p:blinds dir="vert"/>)", "blinds", "vert", 500},
      {R"(<p:randomBar/>)", "randomBar", "horz", 500},
      {R"(<p:ripple/>)", "ripple", "center", 500},
      {R"(<p:strips dir="ru"/>)", "wipe", "ru", 500},
      {R"(<p:diamond/>)", "shape", "diamond", 500},
      {R"(<p:zoom dir="in"/>)", "shape", "in", 500},
      {R"(<p:zoom/>)", "shape", "out", 500},
      {R"(<p:warp dir="in"/>)", "zoom", "in", 500},
      {R"(<p:newsflash/>)", "zoom", "rotate", 500},
      {R"(<p:wheel spokes="4"/>)", "clock", "clockwise", 500},
      {R"(<p:wheelReverse/>)", "clock", "counterClockwise", 500},
      {R"(<p:wedge/>)", "clock", "wedge", 500},
      {R"(<p:split orient="vert" dir="in"/>)", "split", "vertIn", 500},
      {R"(<p:split/>)", "split", "horzOut", 500},
      {R"(<p:reveal thruBlk="1" dir="r"/>)", "reveal", "blackRight", 500},
      {R"(<p:reveal/>)", "reveal", "smoothlyLeft", 500},
      {R"(<p:shred pattern="crush" dir="out"/>)", "shred", "particlesOut", 500},
      {R"(<p:shred/>)", "shred", "stripsIn", 500},
      {R"(<p:glitter pattern="hexagon" dir="u"/>)", "glitter", "hexU", 500},
      {R"(<p:glitter pattern="diamond" dir="d"/>)", "glitter", "d", 500},
      {R"(<p:prism/>)", "cube", "l", 500},
      {R"(<p:prism isInverted="1"/>)", "box", "l", 500},
      {R"(<p:prism isContent="1" dir="u"/>)", "rotate", "u", 500},
      {R"(<p:prism isContent="1" isInverted="1"/>)", "orbit", "l", 500},
      {R"(<p:morph option="byChar"/>)", "morph", "characters", 500},
      {R"(<p:morph/>)", "morph", "objects", 500},
      {R"(<p:flythrough dir="out" hasBounce="1"/>)", "flythrough", "outBounce", 500},
      {R"(<p:honeycomb/>)", "honeycomb", "", 500},
      {R"(<p:prstTrans prst="curtains" invX="1"/>)", "curtains", "", 500},
      {R"(<p:prstTrans/>)", "fallOver", "l", 500},
      {R"(<p:prstTrans prst="wind"/>)", "wind", "r", 500},
      {R"(<p:prstTrans prst="airplane" invX="1"/>)", "airplane", "l", 500},
      {R"(<p:prstTrans prst="peelOff" invX="1"/>)", "peelOff", "r", 500},
      {R"(<p:prstTrans prst="pageCurlSingle" invX="1"/>)", "pageCurlDouble", "singleR", 500},
      {R"(<p:prstTrans prst="pageCurlSingle"/>)", "pageCurlDouble", "singleL", 500},
  };
  for (const TransitionCase& c : cases) {
    Slide slide;
    auto got = slide.read_transition(std::string(R"(<p:transition xmlns:p="p">)") + c.xml + "</p:transition>");
    ASSERT_TRUE(got) << c.xml;
    EXPECT_EQ(got->kind, c.kind) << c.xml;
    EXPECT_EQ(got->option, c.option) << c.xml;
    EXPECT_EQ(got->duration, c.duration) << c.xml;
    // Kept XML is reserved for effects the catalogue can't express, so a known kind must not carry
    // it.
    EXPECT_FALSE(got->kept_xml) << c.xml;
  }
}

// A readable dur wins over spd: 1234 beats "slow", while "x" falls back to the 750 ms of "med".
// The attribute counts with or without the p14 prefix. "slow" depends on the kind, 3000 for
// honeycomb but 1000 for fade and for an effect not in the catalogue. An unknown speed gives 500,
// and 1e12 is held at 86,400,000.
TEST(Transitions, DurationsComeFromDurOrSpeed) {
  TransitionCase cases[] = {
      {R"(<p:transition spd="slow"><p:fade/></p:transition>)", "fade", "smoothly", 1000},
      {R"(<p:transition spd="slow"><p:honeycomb/></p:transition>)", "honeycomb", "", 3000},
      {R"(<p:transition spd="slow"><p:cut/></p:transition>)", "cut", "", 1000},
      {R"(<p:transition spd="slow"><p:sparkle/></p:transition>)", "sparkle", "", 1000},
      {R"(<p:transition spd="med"><p:fade/></p:transition>)", "fade", "smoothly", 750},
      {R"(<p:transition spd="fast"><p:fade/></p:transition>)", "fade", "smoothly", 500},
      {R"(<p:transition spd="quick"><p:fade/></p:transition>)", "fade", "smoothly", 500},
      {R"(<p:transition spd="slow" p14:dur="1234"><p:fade/></p:transition>)", "fade", "smoothly", 1234},
      {R"(<p:transition spd="med" dur="x"><p:fade/></p:transition>)", "fade", "smoothly", 750},
      {R"(<p:transition dur="1e12"><p:fade/></p:transition>)", "fade", "smoothly", 86'400'000},
      {R"(<p:transition spd="slow" advClick="0"/>)", "none", "", 1000},
  };
  for (const TransitionCase& c : cases) {
    Slide slide;
    auto got = slide.read_transition(c.xml);
    ASSERT_TRUE(got) << c.xml;
    EXPECT_EQ(got->kind, c.kind) << c.xml;
    EXPECT_EQ(got->option, c.option) << c.xml;
    EXPECT_EQ(got->duration, c.duration) << c.xml;
  }
}

// Without an effect, a transition is reported only if it changes how the slide advances. A speed,
// an extLst, or advance values that equal the default or can't be read give no result. A negative
// advTm does count and becomes 0, which is different from having no timed advance.
TEST(Transitions, AdvancingAloneIsATransitionAndNothingIsNone) {
  struct Case {
    const char* xml;
    bool present;
    bool on_click;
    std::optional<std::uint32_t> after;
  } cases[] = {
      {R"(<p:transition/>)", false, true, {}},
      {R"(<p:transition spd="slow"><p:extLst/></p:transition>)", false, true, {}},
      {R"(<p:transition advClick="1" advTm="indefinite"/>)", false, true, {}},
      {R"(<p:transition advTm="3000"/>)", true, true, 3000},
      {R"(<p:transition advTm="-4"/>)", true, true, 0},
      {R"(<p:transition advClick="false"/>)", true, false, {}},
      {R"(<p:transition advClick="maybe" advTm="nope"/>)", false, true, {}},
  };
  for (const Case& c : cases) {
    Slide slide;
    auto got = slide.read_transition(c.xml);
    ASSERT_EQ(got.has_value(), c.present) << c.xml;
    // An absent result was already matched against the expectation above, so there is nothing to
    // dereference.
    if (!got) continue;
    EXPECT_EQ(got->kind, "none") << c.xml;
    EXPECT_EQ(got->advance_on_click, c.on_click) << c.xml;
    EXPECT_EQ(got->advance_after, c.after) << c.xml;
    EXPECT_EQ(got->duration, 500u) << c.xml;
  }
}

TEST(Transitions, UnknownEffectsKeepTheirNameAndXml) {
  Slide slide;
  // The fragment uses prefixes it doesn't declare, so the kept XML has to take their declarations
  // from the part's root. Three are offered, but the expected text gains only p and p15, because
  // nothing in the fragment uses a.
  slide.part.root_attrs = {{"xmlns:p", "urn:p"}, {"xmlns:p15", "urn:p15"}, {"xmlns:a", "urn:a"}};
  auto got = slide.read_transition(
      R"(<p:transition spd="med"><p:sndAc><p:endSnd/></p:sndAc><p15:prstTrans2 prst="x"/><p:fade/></p:transition>)");
  ASSERT_TRUE(got);
  // The kind is the local name of the first effect element. The sound action before it is not
  // taken for an effect, and the fade after it doesn't win although the catalogue knows it.
  EXPECT_EQ(got->kind, "prstTrans2");
  EXPECT_EQ(got->option, "");
  EXPECT_TRUE(got->stop_sound);
  ASSERT_TRUE(got->kept_xml);
  EXPECT_EQ(*got->kept_xml,
            R"(<p:transition spd="med" xmlns:p="urn:p" xmlns:p15="urn:p15"><p:sndAc><p:endSnd/></p:sndAc>)"
            R"(<p15:prstTrans2 prst="x"/><p:fade/></p:transition>)");
  // A preset the catalogue lacks is unknown too.
  auto preset = slide.read_transition(R"(<p:transition><p:prstTrans prst="vanish"/></p:transition>)");
  ASSERT_TRUE(preset);
  // The kind is the element's name, not the preset value "vanish"; that value survives in the kept
  // XML.
  EXPECT_EQ(preset->kind, "prstTrans");
  EXPECT_TRUE(preset->kept_xml);
}

TEST(Transitions, SoundsBecomeMediaItems) {
  // A minimal package built in memory, with one audio part for the relationship below to point at.
  std::vector<std::uint8_t> bytes = ctx_zip::zip({
      {"[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"ppt/media/audio1.wav", "RIFF"},
  });
  opc::Package package = opc::Package::open(bytes).value();
  Imp imp{package, 10};
  Part part;
  // Makes "rIdS" resolve to the audio part. "rIdGone" is left without an entry to cover a
  // reference that leads nowhere.
  part.rels.items.push_back({"rIdS", "audio", "http://t/audio", "../media/audio1.wav", "ppt/media/audio1.wav", false});
  struct Case {
    const char* sound;
    bool has_sound;
    bool loop;
    bool stop;
  } cases[] = {
      {R"(<p:sndAc><p:stSnd loop="1"><p:snd r:embed="rIdS" name="a.wav"/></p:stSnd></p:sndAc>)", true, true, false},
      {R"(<p:sndAc><p:stSnd loop="on"><p:snd r:embed="rIdS"/></p:stSnd><p:endSnd/></p:sndAc>)", true, false, true},
      {R"(<p:sndAc><p:stSnd loop="true"><p:snd r:embed="rIdGone"/></p:stSnd></p:sndAc>)", false, true, false},
      {R"(<p:sndAc><p:endSnd/></p:sndAc><p:sndAc><p:stSnd><p:snd r:embed="rIdS"/></p:stSnd></p:sndAc>)", false, false, true},
  };
  // The importer and part are shared by all cases here, unlike in the other tests, so media added
  // by one case is still there for the next.
  for (const Case& c : cases) {
    auto got = transition(imp, part, parse_el(std::string(R"(<p:transition xmlns:p="p" xmlns:r="r">)") + c.sound + "</p:transition>"));
    // A missing result is accepted only if the case expects neither a sound nor a stop. That
    // applies to "rIdGone": the test leaves open whether a loop flag without a sound is enough for
    // a transition.
    ASSERT_TRUE(got || !(c.has_sound || c.stop)) << c.sound;
    if (!got) continue;
    EXPECT_EQ(got->kind, "none") << c.sound;
    EXPECT_EQ(got->sound.has_value(), c.has_sound) << c.sound;
    // "1" and "true" turn looping on, but "on" does not. The flag is read even when the sound
    // itself can't be found.
    EXPECT_EQ(got->loop_sound, c.loop) << c.sound;
    EXPECT_EQ(got->stop_sound, c.stop) << c.sound;
    if (got->sound) {
      // Two cases use the same audio part, yet the shared importer must still hold one item, so a
      // repeated sound is reused rather than added again.
      ASSERT_EQ(imp.media.size(), 1u);
      EXPECT_EQ(*got->sound, imp.media[0].id);
    }
  }
}

// What tools/slide_effects.py lists for the corpus: "deck part" -> effect lines.
std::map<std::string, std::vector<std::string>> peer_effects(const std::filesystem::path& dir) {
  const std::string command = "python3 '" PPTX_READER_TEST_DIR "/tools/slide_effects.py' '" + dir.string() + "'";
  std::string listing;
  // If the process can't be started the listing stays empty, and the slide counts compared at the
  // end of the corpus test no longer match.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[65536];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) listing.append(chunk, n);
    // The exit status is checked so that a script that stops halfway is reported as such, not just
    // as differing effects.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string>* current = nullptr;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A line starting with "S " opens a slide and the lines after it are its effects, up to the
    // next such line. Lines before the first slide are dropped.
    if (line.starts_with("S ")) {
      std::istringstream fields(line.substr(2));
      std::string deck, part;
      // Fields are split at white space, so this relies on deck names without spaces.
      fields >> deck >> part;
      // Indexing creates the entry even if no effect follows, so the map's size equals the number
      // of slides listed. The pointer stays valid as more slides are added, because std::map
      // doesn't move its elements. The part name is normalised to match the package's own keys.
      current = &out[deck + " " + opc::norm(part)];
    } else if (current) {
      current->push_back(line);
    }
  }
  return out;
}

// The result is compared as text with the script's output, so field order, spacing and the numeric
// values of both enums are part of the format. A missing preset or subtype is written as 0. A
// missing paragraph is written as "-", since 0 is a real index: a merged build ends in "- 1", a
// lone first paragraph in "0 0".
std::string effect_line(const anim::Animation& a) {
  std::ostringstream line;
  line << "E " << a.target << ' ' << int(a.effect_class) << ' ' << a.preset.value_or(0) << ' '
       << a.preset_subtype.value_or(0) << ' ' << int(a.start) << ' ';
  if (a.paragraph)
    line << *a.paragraph;
  else
    line << '-';
  line << ' ' << int(a.by_paragraph);
  return line.str();
}

// Every slide of every corpus deck, each file shape id standing for itself:
// the effects equal an independent reading with Python's xml.etree, and
// what comes out names catalogue rows.
TEST(TimingCorpus, EverySlideReadsAsAnIndependentReadingDoes) {
  std::filesystem::path dir = std::filesystem::path(PPTX_READER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx");
  std::map<std::string, std::vector<std::string>> peer = peer_effects(dir);
  // The whole name has to match, which leaves out layouts, masters and the relationship parts
  // stored below the slides folder.
  const std::regex slide_name("ppt/slides/slide[0-9]+\\.xml");
  std::size_t slides = 0, effects = 0, transitions = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto package = opc::Package::open(bytes);
    // Decks that don't open are passed over without a failure. Their slides aren't counted either,
    // so the total at the end agrees only if the script lists none for them.
    if (!package.ok()) continue;
    for (std::string_view key : package.value().keys()) {
      std::string name(key);
      if (!std::regex_match(name, slide_name)) continue;
      std::optional<xml::Doc> doc = load(package.value(), name);
      if (!doc) continue;
      // Built in the same "deck part" form as the keys from `peer_effects`; a change to one has to
      // be made in both.
      std::string where = entry.path().filename().string() + " " + name;
      ++slides;
      Imp imp{package.value()};
      Part part(package.value(), name, *doc);
      shapes::IdCtx ids;
      // Ids outside the unsigned 32-bit range are left unmapped. Casting them would wrap, so that
      // 4294967298 would pass for shape 2.
      for (const xml::El* nv : doc->root.find_all("cNvPr"))
        if (auto id = nv->i64("id"); id && *id >= 0 && *id <= 0xFFFFFFFFLL) ids.map[std::uint32_t(*id)] = std::uint32_t(*id);
      // Stays empty for a slide without timing, which still has to equal the script's empty list.
      std::vector<std::string> lines;
      if (const xml::El* timing = doc->root.child("timing")) {
        for (const anim::Animation& a : animations(imp, part, ids, *timing)) {
          ++effects;
          lines.push_back(effect_line(a));
          auto row = std::find_if(anim::ANIMATIONS.begin(), anim::ANIMATIONS.end(),
                                  [&](const anim::EffectRow& r) { return r.id == a.effect; });
          // Must stop the test on failure, because the row is dereferenced right after.
          ASSERT_NE(row, anim::ANIMATIONS.end()) << a.effect;
          EXPECT_EQ(row->effect_class, a.effect_class) << a.effect;
          EXPECT_TRUE(a.option.empty() || std::find(row->options.begin(), row->options.end(), a.option) != row->options.end())
              << where << " " << a.effect << " " << a.option;
        }
      }
      auto listed = peer.find(where);
      // A slide the script didn't list isn't compared here; the count after the loops is what
      // catches it.
      if (listed != peer.end()) { EXPECT_EQ(lines, listed->second) << where; }
      if (const xml::El* element = doc->root.child("transition")) {
        if (auto t = transition(imp, part, *element)) {
          ++transitions;
          // Exactly one of two things must hold: the catalogue lists the kind, or the original XML
          // was kept.
          EXPECT_EQ(anim::transition_by_id(t->kind).has_value(), !t->kept_xml) << where;
        }
      }
    }
  }
  EXPECT_EQ(slides, peer.size());
  // Without these two checks a corpus that yields no effects or transitions would pass, with
  // nothing compared.
  EXPECT_GT(effects, 0u);
  EXPECT_GT(transitions, 0u);
  std::printf("corpus: %zu slides, %zu effects, %zu transitions\n", slides, effects, transitions);
}

}  // namespace
}  // namespace sheetloom_pptx::read::timing
