/*
 * Pins the contents of the effect and transition tables, the two lookups over them and the
 * starting values of the records that refer to them. Expected rows are written out by hand and
 * compared by position, so an inserted, moved or renumbered row shows up as a difference. Loops
 * over the whole tables check that groups sit together, that identifiers do not repeat and that a
 * single pair of rows clashes on class and preset. effect_by_preset takes a class and a number,
 * transition_by_id takes a name, and both answer with an empty optional when nothing matches. The
 * last tests tie the default Animation and Transition back to table rows.
 */
#include "model/anim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace sheetloom_model::anim {
namespace {

using Options = std::vector<std::string_view>;

// A span has no equality operator, so the options are copied into a vector, which compares length,
// order and text. The views in the copy still point at the table's own characters.
Options options_of(std::span<const std::string_view> options) { return {options.begin(), options.end()}; }

// Walks the list through the groups (key, size) in order: each group's rows
// sit together, and the groups fill the list exactly.
template <typename Row, std::size_t N, typename Key>
void expect_grouped(const std::array<Row, N>& rows, const std::vector<std::pair<Key, std::size_t>>& groups,
                    Key Row::*key) {
  // This index runs on across the groups instead of restarting, so each group must begin where the
  // one before ended. With sizes 24, 17 and 23, the third group is checked at rows 24 + 17 = 41 to
  // 63.
  std::size_t row = 0;
  for (const auto& [group, size] : groups) {
    for (std::size_t i = 0; i < size; ++i, ++row) {
      // Sizes that add up to more than the table holds would index past the array. A fatal
      // assertion returns from this helper before that read, which is also why the helper returns
      // void.
      ASSERT_LT(row, rows.size());
      EXPECT_EQ(rows[row].*key, group) << rows[row].id;
    }
  }
  // Rows left over after the last group would go unread by the loop, so the index must have
  // arrived exactly at the end of the table.
  EXPECT_EQ(row, rows.size());
}

// The sizes add up to 107, the number of rows the full effect list below spells out. Adding an
// effect means changing both the size of its class here and that list.
TEST(Catalogues, hold_each_effect_class_contiguously_in_its_order_and_size) {
  expect_grouped(ANIMATIONS,
                 {{EffectClass::Entrance, 24},
                  {EffectClass::Emphasis, 17},
                  {EffectClass::Exit, 23},
                  {EffectClass::MotionPath, 40},
                  {EffectClass::Media, 3}},
                 &EffectRow::effect_class);
}

// The sizes add up to 49. A category is plain text in each row, so a misspelt one breaks its group
// here just as a misplaced row would.
TEST(Catalogues, hold_the_transition_categories_contiguously_in_their_order_and_size) {
  expect_grouped(TRANSITIONS, {{std::string_view("Subtle"), 13}, {"Exciting", 29}, {"Dynamic Content", 7}},
                 &TransitionRow::category);
}

TEST(Catalogues, name_every_row_by_an_identifier_no_other_row_of_its_list_has) {
  // insert reports false in its second member when the identifier is already there. Each list gets
  // a set of its own, because names such as "fade", "wipe" and "zoom" are in both lists and only
  // have to be unique within one.
  std::set<std::string_view> effects;
  for (const EffectRow& row : ANIMATIONS) EXPECT_TRUE(effects.insert(row.id).second) << row.id << " twice";
  std::set<std::string_view> transitions;
  for (const TransitionRow& row : TRANSITIONS) EXPECT_TRUE(transitions.insert(row.id).second) << row.id << " twice";
}

// The preset numbers are what files carry and the durations what a new
// effect or transition starts with, so every row is held to them, in order.
TEST(Catalogues, list_every_effect_in_order_with_its_preset_and_duration) {
  // Carries just the columns this test compares. The class is checked by the grouping test, and
  // display names and options are sampled by later tests.
  struct Expected {
    std::string_view id;
    std::uint32_t preset;
    std::uint32_t duration;
  };
  // Order counts, because row i here is compared with row i of the table. Preset numbers repeat
  // across classes: 26 is "bounce", "pulse" and "figure8Horizontal" in turn, so a number means
  // nothing without its class.
  const std::vector<Expected> expected{{"appear", 1, 0},
                                       {"fade", 10, 500},
                                       {"fly", 2, 500},
                                       {"float", 42, 1000},
                                       {"split", 16, 500},
                                       {"wipe", 22, 500},
                                       {"shape", 6, 2000},
                                       {"wheel", 21, 2000},
                                       {"randomBars", 14, 500},
                                       {"grow", 31, 500},
                                       {"zoom", 53, 500},
                                       {"swivel", 45, 2000},
                                       {"bounce", 26, 2000},
                                       {"blinds", 3, 500},
                                       {"box", 4, 500},
                                       {"checkerboard", 5, 500},
                                       {"circle", 6, 500},
                                       {"diamond", 8, 500},
                                       {"dissolve", 9, 500},
                                       {"peek", 12, 500},
                                       {"strips", 18, 500},
                                       {"expand", 55, 500},
                                       {"rise", 37, 1000},
                                       {"spinner", 49, 1000},
                                       {"pulse", 26, 500},
                                       {"colorPulse", 27, 500},
                                       {"teeter", 32, 1000},
                                       {"spin", 8, 2000},
                                       {"growShrink", 6, 2000},
                                       {"desaturate", 35, 500},
                                       {"darken", 25, 500},
                                       {"lighten", 30, 500},
                                       {"transparency", 9, 500},
                                       {"objectColor", 19, 2000},
                                       {"complementaryColor", 21, 500},
                                       {"lineColor", 7, 2000},
                                       {"fillColor", 1, 2000},
                                       {"fontColor", 3, 2000},
                                       {"underline", 18, 500},
                                       {"boldFlash", 10, 500},
                                       {"wave", 34, 500},
                                       {"disappear", 1, 0},
                                       {"fadeOut", 10, 500},
                                       {"flyOut", 2, 500},
                                       {"floatOut", 42, 1000},
                                       {"splitOut", 16, 500},
                                       {"wipeOut", 22, 500},
                                       {"shapeOut", 6, 2000},
                                       {"wheelOut", 21, 2000},
                                       {"randomBarsOut", 14, 500},
                                       {"shrinkTurn", 31, 500},
                                       {"zoomOut", 53, 500},
                                       {"swivelOut", 45, 2000},
                                       {"bounceOut", 26, 2000},
                                       {"dissolveOut", 9, 500},
                                       {"blindsOut", 3, 500},
                                       {"boxOut", 4, 500},
                                       {"checkerboardOut", 5, 500},
                                       {"diamondOut", 8, 500},
                                       {"peekOut", 12, 500},
                                       {"stripsOut", 18, 500},
                                       {"sinkDown", 37, 1000},
                                       {"spinnerOut", 49, 1000},
                                       {"contract", 55, 500},
                                       {"lines", 64, 2000},
                                       {"arcs", 37, 2000},
                                       {"turns", 43, 2000},
                                       {"shapes", 1, 2000},
                                       {"loops", 61, 2000},
                                       {"diagonalDownRight", 49, 2000},
                                       {"diagonalUpRight", 56, 2000},
                                       {"zigzag", 38, 2000},
                                       {"sineWave", 40, 2000},
                                       {"pathWave", 47, 2000},
                                       {"decayingWave", 60, 2000},
                                       {"heartbeat", 45, 2000},
                                       {"sCurve1", 59, 2000},
                                       {"sCurve2", 39, 2000},
                                       {"stairsDown", 62, 2000},
                                       {"bounceRight", 54, 2000},
                                       {"bounceLeft", 41, 2000},
                                       {"spiralRight", 46, 2000},
                                       {"spiralLeft", 55, 2000},
                                       {"spring", 53, 2000},
                                       {"funnel", 52, 2000},
                                       {"swoosh", 30, 2000},
                                       {"star4", 16, 2000},
                                       {"star5", 5, 2000},
                                       {"star6", 11, 2000},
                                       {"star8", 17, 2000},
                                       {"heart", 9, 2000},
                                       {"crescentMoon", 6, 2000},
                                       {"teardrop", 18, 2000},
                                       {"football", 12, 2000},
                                       {"plusPath", 32, 2000},
                                       {"rightTriangle", 2, 2000},
                                       {"curvedSquare", 20, 2000},
                                       {"figure8Horizontal", 26, 2000},
                                       {"figure8Vertical", 22, 2000},
                                       {"loopDeLoop", 24, 2000},
                                       {"bean", 31, 2000},
                                       {"peanut", 27, 2000},
                                       {"neutron", 29, 2000},
                                       {"customPath", 0, 2000},
                                       {"play", 1, 0},
                                       {"pause", 2, 0},
                                       {"stop", 3, 0}};
  // The loop indexes both lists by one counter, so equal lengths come first. A shorter table would
  // be read past its end, and extra rows in a longer one would never be looked at.
  ASSERT_EQ(ANIMATIONS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The message gives the row number here, since the identifier itself may be what differs. The
    // next two checks name the expected identifier, which makes a wrong number easy to find.
    EXPECT_EQ(ANIMATIONS[i].id, expected[i].id) << "row " << i;
    EXPECT_EQ(ANIMATIONS[i].preset, expected[i].preset) << expected[i].id;
    EXPECT_EQ(ANIMATIONS[i].duration, expected[i].duration) << expected[i].id;
  }
}

TEST(Catalogues, list_every_transition_in_order_with_its_duration) {
  // Transitions are found by name and have no preset number in these checks, so a pair is enough.
  // Only "none" and "cut" have a duration of 0.
  const std::vector<std::pair<std::string_view, std::uint32_t>> expected{
      {"none", 0},        {"morph", 2000},          {"fade", 700},      {"push", 1000},      {"wipe", 1000},
      {"split", 1500},    {"reveal", 2000},         {"cut", 0},         {"randomBar", 1000}, {"shape", 2000},
      {"uncover", 1000},  {"cover", 1000},          {"flash", 1000},    {"fallOver", 2000},  {"drape", 2000},
      {"curtains", 2000}, {"wind", 2000},           {"prestige", 2000}, {"fracture", 2000},  {"crush", 2000},
      {"peelOff", 1500},  {"pageCurlDouble", 1500}, {"airplane", 2000}, {"origami", 2000},   {"dissolve", 1200},
      {"checker", 1500},  {"blinds", 1600},         {"clock", 2000},    {"ripple", 1400},    {"honeycomb", 3000},
      {"glitter", 2500},  {"vortex", 3000},         {"shred", 2000},    {"switch", 1250},    {"flip", 1250},
      {"gallery", 1500},  {"cube", 1250},           {"doors", 1400},    {"box", 1250},       {"comb", 1000},
      {"zoom", 1000},     {"random", 2000},         {"pan", 1000},      {"ferris", 2000},    {"conveyor", 2000},
      {"rotate", 2000},   {"window", 1250},         {"orbit", 2000},    {"flythrough", 1000}};
  // As with the effects, this guards the indexing below and catches rows added at the end.
  ASSERT_EQ(TRANSITIONS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(TRANSITIONS[i].id, expected[i].first) << "row " << i;
    EXPECT_EQ(TRANSITIONS[i].duration, expected[i].second) << expected[i].first;
  }
}

// Samples rows whose display name cannot be derived from the identifier by changing case or
// splitting words. "fadeOut" is shown as plain "Fade" and "pathWave" as plain "Wave", so a display
// name does not tell which row is meant.
TEST(Catalogues, name_effects_for_people_apart_from_their_identifiers) {
  const std::vector<std::pair<std::string_view, std::string_view>> names{
      {"appear", "Appear"},
      {"fly", "Fly In"},
      {"grow", "Grow & Turn"},
      {"dissolve", "Dissolve In"},
      {"growShrink", "Grow/Shrink"},
      {"complementaryColor", "Complementary Color"},
      {"fadeOut", "Fade"},
      {"shrinkTurn", "Shrink & Turn"},
      {"sinkDown", "Sink Down"},
      {"pathWave", "Wave"},
      {"star4", "4 Point Star"},
      {"figure8Horizontal", "Horizontal Figure 8"},
      {"loopDeLoop", "Loop de Loop"},
      {"customPath", "Custom Path"},
      {"stop", "Stop"},
  };
  for (const auto& [id, name] : names) {
    // Searches the table directly by identifier. effect_by_preset would need the class and number
    // of each row, and would bring that lookup's own behaviour into a test about names.
    const auto* row =
        std::find_if(ANIMATIONS.begin(), ANIMATIONS.end(), [&](const EffectRow& r) { return r.id == id; });
    // find_if returns end() when nothing matches, and reading through that is undefined, so a
    // missing row ends the test here and names the identifier.
    ASSERT_NE(row, ANIMATIONS.end()) << id;
    EXPECT_EQ(row->display_name, name) << id;
  }
}

TEST(Catalogues, offer_each_rows_options_in_their_order) {
  // An empty list means that the row offers no choice at all, as for "appear" and "customPath". An
  // effect and its exit twin may differ: "shape" has eight options, "shapeOut" only two.
  const std::vector<std::pair<std::string_view, Options>> effects{
      {"appear", {}},
      {"fly", {"b", "lb", "l", "lt", "t", "rt", "r", "rb"}},
      {"shape", {"circleIn", "circleOut", "boxIn", "boxOut", "diamondIn", "diamondOut", "plusIn", "plusOut"}},
      {"shapeOut", {"circleIn", "circleOut"}},
      {"wheel", {"1", "2", "3", "4", "8"}},
      {"growShrink", {"both", "horz", "vert"}},
      {"spin", {"clockwise", "counterClockwise"}},
      {"checkerboardOut", {"across", "down"}},
      {"strips", {"lu", "ru", "ld", "rd"}},
      {"shapes",
       {"circle", "diamond", "hexagon", "triangle", "square", "trapezoid", "octagon", "parallelogram", "pentagon"}},
      {"customPath", {}},
  };
  for (const auto& [id, options] : effects) {
    const auto* row =
        std::find_if(ANIMATIONS.begin(), ANIMATIONS.end(), [&](const EffectRow& r) { return r.id == id; });
    ASSERT_NE(row, ANIMATIONS.end()) << id;
    // Both sides are vectors of views here, so a reordered option fails just as a missing one
    // does. The first option of "fly", for example, has to be "b".
    EXPECT_EQ(options_of(row->options), options) << id;
  }
  // "cut" offers two options, the first of them an empty string, which is not the same as the
  // empty list of "none". Comparing whole vectors keeps the two apart.
  const std::vector<std::pair<std::string_view, Options>> transitions{
      {"none", {}},
      {"cut", {"", "throughBlack"}},
      {"wipe", {"r", "l", "u", "d", "ru", "lu", "rd", "ld"}},
      {"split", {"vertOut", "vertIn", "horzOut", "horzIn"}},
      {"shape", {"circle", "diamond", "plus", "in", "out"}},
      {"pageCurlDouble", {"l", "r", "singleL", "singleR"}},
      {"glitter", {"l", "r", "u", "d", "hexL", "hexR", "hexU", "hexD"}},
      {"curtains", {}},
      {"flythrough", {"in", "out", "inBounce", "outBounce"}},
  };
  // Unlike the effects above, these rows are fetched through transition_by_id, which hands back an
  // optional row. It has to hold a value before its options are read.
  for (const auto& [id, options] : transitions) {
    const std::optional<TransitionRow> row = transition_by_id(id);
    ASSERT_TRUE(row) << id;
    EXPECT_EQ(options_of(row->options), options) << id;
  }
}

// Options are keys a file's value is matched against: a row that offered one
// twice, or an empty one anywhere but first in "cut", could never be told
// apart.
TEST(Catalogues, offer_no_option_twice_and_no_empty_option_but_the_first_of_cut) {
  // One checker serves both tables, since it needs only a row's identifier and its options. The
  // set is made anew on each call, so two rows may offer the same value, as "fly" and "wipe" both
  // offer "l".
  const auto check = [](std::string_view id, std::span<const std::string_view> options) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < options.size(); ++i) {
      EXPECT_TRUE(seen.insert(options[i]).second) << id << " offers " << options[i] << " twice";
      // Both the identifier and the position are part of the exemption, so an empty option in
      // second place of "cut" still fails. This only permits the empty option; that "cut" really
      // has it is checked by the test on option order.
      if (!(id == "cut" && i == 0)) {
        EXPECT_FALSE(options[i].empty()) << id << " option " << i;
      }
    }
  };
  for (const EffectRow& row : ANIMATIONS) check(row.id, row.options);
  for (const TransitionRow& row : TRANSITIONS) check(row.id, row.options);
}

TEST(EffectByPreset, takes_the_first_row_of_the_class_with_that_number) {
  // An empty id states that the lookup must find nothing, so hits and misses share one table and
  // one loop.
  struct Case {
    EffectClass effect_class;
    std::uint32_t preset;
    std::optional<std::string_view> id;
  };
  // Number 6 is tried in four classes and gives four different rows, and number 1 in three. A
  // lookup that ignored the class would return the same row for each of them.
  const std::vector<Case> cases{
      {EffectClass::Entrance, 6, "shape"},  // listed before "circle", which has 6 too
      {EffectClass::Emphasis, 6, "growShrink"},
      {EffectClass::Exit, 6, "shapeOut"},
      {EffectClass::MotionPath, 6, "crescentMoon"},
      {EffectClass::Entrance, 10, "fade"},
      {EffectClass::Exit, 10, "fadeOut"},
      {EffectClass::Emphasis, 1, "fillColor"},
      {EffectClass::MotionPath, 1, "shapes"},
      {EffectClass::Media, 1, "play"},
      {EffectClass::Media, 3, "stop"},
      {EffectClass::MotionPath, 0, "customPath"},
      {EffectClass::MotionPath, 47, "pathWave"},
      // Numbers a class does not use, though another class does.
      {EffectClass::Entrance, 47, std::nullopt},
      {EffectClass::Exit, 47, std::nullopt},
      {EffectClass::Emphasis, 2, std::nullopt},
      {EffectClass::Media, 4, std::nullopt},
      {EffectClass::Entrance, 0, std::nullopt},
      {EffectClass::Entrance, 99, std::nullopt},
      {EffectClass::Entrance, UINT32_MAX, std::nullopt},
      // A class number no file should carry finds nothing rather than a row.
      {static_cast<EffectClass>(5), 1, std::nullopt},
      {static_cast<EffectClass>(255), 6, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<EffectRow> row = effect_by_preset(c.effect_class, c.preset);
    // The row is reduced to an optional identifier so that a single comparison covers three
    // failures: a wrong row, a missing row and a row where none was wanted.
    const std::optional<std::string_view> id = row ? std::optional(row->id) : std::nullopt;
    // The class is cast to int for the message, which keeps values outside the named classes, such
    // as 255, readable.
    EXPECT_EQ(id, c.id) << "class " << int(c.effect_class) << " preset " << c.preset;
    if (row) {
      // The identifier alone does not show that the returned row carries the data asked for, so
      // its class and number are compared with the arguments as well.
      EXPECT_EQ(row->effect_class, c.effect_class);
      EXPECT_EQ(row->preset, c.preset);
    }
  }
}

// Entrance 6 is the only number two rows of one class share, so every other
// row is what its own class and number find.
TEST(EffectByPreset, finds_every_row_by_its_own_number_but_circle_which_shape_comes_before) {
  // Looks up each row by its own key, which checks the lookup against the whole table without a
  // second list. "bounce" and "pulse" both have 26 but differ in class, so each still finds
  // itself.
  for (const EffectRow& row : ANIMATIONS) {
    const std::optional<EffectRow> found = effect_by_preset(row.effect_class, row.preset);
    ASSERT_TRUE(found) << row.id;
    // "circle" is an entrance with number 6, and so is "shape" ten rows earlier; the first match
    // wins. A new row that repeats a class and number would fail here under its own name.
    EXPECT_EQ(found->id, row.id == "circle" ? "shape" : row.id);
  }
}

TEST(TransitionById, finds_the_row_of_exactly_that_identifier) {
  // Holds the columns of a transition row except its options. The display name is kept beside the
  // identifier because the two can differ: "randomBar" is shown as "Random Bars" and "checker" as
  // "Checkerboard".
  struct Case {
    std::string_view id;
    std::string_view display_name;
    std::string_view category;
    std::uint32_t duration;
  };
  const std::vector<Case> cases{
      {"none", "None", "Subtle", 0},
      {"fade", "Fade", "Subtle", 700},
      {"cut", "Cut", "Subtle", 0},
      {"randomBar", "Random Bars", "Subtle", 1000},
      {"flash", "Flash", "Subtle", 1000},
      {"fallOver", "Fall Over", "Exciting", 2000},
      {"pageCurlDouble", "Page Curl", "Exciting", 1500},
      {"checker", "Checkerboard", "Exciting", 1500},
      {"honeycomb", "Honeycomb", "Exciting", 3000},
      {"switch", "Switch", "Exciting", 1250},
      {"random", "Random", "Exciting", 2000},
      {"pan", "Pan", "Dynamic Content", 1000},
      {"ferris", "Ferris Wheel", "Dynamic Content", 2000},
      {"flythrough", "Fly Through", "Dynamic Content", 1000},
  };
  for (const Case& c : cases) {
    const std::optional<TransitionRow> row = transition_by_id(c.id);
    // Stops before the optional is read when the lookup finds nothing, and names the identifier
    // that failed.
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->id, c.id);
    EXPECT_EQ(row->display_name, c.display_name) << c.id;
    EXPECT_EQ(row->category, c.category) << c.id;
    EXPECT_EQ(row->duration, c.duration) << c.id;
  }
}

TEST(TransitionById, finds_nothing_for_a_name_that_is_not_an_identifier) {
  // The last entry is given its length, 4, so that the zero byte after "cut" is part of the name.
  // A comparison that stopped at the first zero byte would take it for "cut"; the lookup has to
  // compare the full length.
  const std::vector<std::string_view> names{
      "",                // no transition element at all is "none", never a lookup of nothing
      "Fade",            // case matters
      "FADE",            //
      "fade ",           // no trimming
      "Page Curl",       // a display name, not an identifier
      "Random Bars",     //
      "pageCurlSingle",  // a file's preset, read as pageCurlDouble before any lookup
      "pull",            // a file's element, read as uncover before any lookup
      "fadeOut",         // an effect, not a transition
      std::string_view("cut\0", 4),
  };
  for (std::string_view name : names) EXPECT_FALSE(transition_by_id(name)) << "'" << name << "'";
}

// The same display name on two rows, and the same identifier in both lists,
// are not the same thing: each list is keyed by its own identifiers.
TEST(Catalogues, key_rows_by_identifier_not_by_display_name) {
  // Number 10 exists in both classes, so the class alone decides which of the two fades comes
  // back.
  const auto fade = effect_by_preset(EffectClass::Entrance, 10);
  const auto fade_out = effect_by_preset(EffectClass::Exit, 10);
  ASSERT_TRUE(fade && fade_out);
  // Both rows are shown under one name, while the identifiers differ in the next line. Code that
  // stored or searched by display name could not tell the entrance from the exit.
  EXPECT_EQ(fade->display_name, fade_out->display_name);
  EXPECT_NE(fade->id, fade_out->id);
  EXPECT_EQ(fade->duration, 500u);
  // "fade" is also a transition, with a duration of its own: 700 against 500 for the effect. An
  // identifier is therefore only meaningful together with the list it comes from.
  EXPECT_EQ(transition_by_id("fade")->duration, 700u);
}

TEST(Animation, defaults_to_an_entrance_fade_played_once_on_click) {
  // Nothing is set after construction, so the checks below read the field defaults that code
  // building an Animation starts from.
  const Animation a;
  EXPECT_EQ(a.effect, "fade");
  EXPECT_EQ(a.option, "");
  EXPECT_EQ(a.effect_class, EffectClass::Entrance);
  // The preset stays empty although the default effect is a row with number 10. The name and the
  // number are separate fields, and filling in one does not imply the other.
  EXPECT_EQ(a.preset, std::nullopt);
  EXPECT_EQ(a.preset_subtype, std::nullopt);
  EXPECT_EQ(a.target, 0u);
  EXPECT_EQ(a.paragraph, std::nullopt);
  EXPECT_FALSE(a.by_paragraph);
  EXPECT_EQ(a.trigger, std::nullopt);
  EXPECT_EQ(a.start, Start::OnClick);
  EXPECT_EQ(a.delay, 0u);
  EXPECT_EQ(a.duration, 500u);
  EXPECT_EQ(a.repeat, 1u);
  EXPECT_FALSE(a.auto_reverse);
  EXPECT_FALSE(a.remove_when_done);
  EXPECT_EQ(a.accelerate, 0.0);
  EXPECT_EQ(a.decelerate, 0.0);
  EXPECT_EQ(a.bounce_end, 0.0);
  EXPECT_EQ(a.amount, std::nullopt);
  EXPECT_EQ(a.motion_path, std::nullopt);
  EXPECT_EQ(a.color, std::nullopt);
  // The marker for endless repetition is the largest 32-bit value, so it shares the repeat field
  // with ordinary counts, and that one value cannot be used as a count.
  EXPECT_EQ(kRepeatUntilStopped, 4294967295u);
  // The default names a real row, and its duration is that row's.
  const auto row = effect_by_preset(EffectClass::Entrance, 10);
  // Checks the record against the table, so changing the duration of the "fade" row without
  // changing the default of Animation fails here.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, a.effect);
  EXPECT_EQ(row->duration, a.duration);
}

TEST(Transition, defaults_to_none_for_a_second_advancing_on_click) {
  // As with Animation, these are the values of an untouched record. Its kind has to be a real
  // identifier, which the lookup near the end of the test confirms.
  const Transition t;
  EXPECT_EQ(t.kind, "none");
  EXPECT_EQ(t.option, "");
  EXPECT_EQ(t.kept_xml, std::nullopt);
  EXPECT_EQ(t.advance_after, std::nullopt);
  EXPECT_EQ(t.sound, std::nullopt);
  EXPECT_EQ(t.duration, 1000u);
  EXPECT_TRUE(t.advance_on_click);
  EXPECT_FALSE(t.loop_sound);
  EXPECT_FALSE(t.stop_sound);
  // The record's duration is its own, not the "none" row's 0.
  ASSERT_TRUE(transition_by_id(t.kind));
  // Code that switches a slide from "none" to another transition cannot read a suitable duration
  // off the "none" row: it holds 0 here, while the record holds 1000.
  EXPECT_EQ(transition_by_id(t.kind)->duration, 0u);
}

TEST(Animation, copies_compare_equal_until_a_field_changes) {
  Animation a;
  a.effect = "fly";
  a.option = "l";
  a.motion_path = "M 0 0 L 0.25 0.1 E";
  // The copy is taken after three fields are set, so the first comparison covers text and an
  // optional string, not just defaults.
  Animation b = a;
  EXPECT_EQ(a, b);
  // Changes the string inside the optional in place. That makes the records unequal, and the check
  // on a two lines below shows that the copy has its own string and does not share it.
  b.motion_path->push_back(' ');
  EXPECT_NE(a, b);
  EXPECT_EQ(*a.motion_path, "M 0 0 L 0.25 0.1 E");
  Animation c = a;
  // Sets a field that was empty in both records. An empty optional and a filled one differ, so
  // equality has to take the colour into account as well.
  c.color = style::ColorRef::scheme(sheetloom_color::SchemeSlot::Accent1);
  EXPECT_NE(a, c);

  Transition t;
  t.kept_xml = "<p:transition/>";
  Transition u = t;
  EXPECT_EQ(t, u);
  // The opposite direction for a transition: emptying an optional that was filled also makes the
  // records unequal, so kept_xml takes part in the comparison.
  u.kept_xml.reset();
  EXPECT_NE(t, u);
}

}  // namespace
}  // namespace sheetloom_model::anim
