/*
 * Holds the catalogue of animation effects and slide transitions as two constant tables, with a
 * lookup for each. A row joins an id and a label to its numbers and to the list of choices it
 * offers; those lists stand first because the rows refer to them. Nothing changes after start-up,
 * and both lookups scan their table from the top, return a copy of the first matching row and give
 * an empty optional when there is none. Row order therefore matters wherever two rows share a key.
 */
#include "model/anim.h"

#include <algorithm>

namespace sheetloom_model::anim {

namespace {
// Rows that offer the same choices share one list.
constexpr std::array<std::string_view, 0> kNoOptions{};
// Used by fly and flyOut. The array sizes here are written by hand: one string too many fails to
// compile, but one too few leaves an empty choice at the end without any error.
constexpr std::array<std::string_view, 8> kFlyDirections{"b", "lb", "l", "lt", "t", "rt", "r", "rb"};
// Serves float and floatOut only; the transitions that move up or down use four-way or eight-way
// lists.
constexpr std::array<std::string_view, 2> kUpDown{"u", "d"};
// The split transition offers the same four words in exactly the reverse order, from its own list,
// so merging the two would reorder the choices of one of them.
constexpr std::array<std::string_view, 4> kSplitEffectWays{"horzIn", "horzOut", "vertIn", "vertOut"};
// Shared by wipe and peek and their exit twins. It keeps the order of kFlyDirections with the
// two-letter entries left out. The wipe transition does not use it; that has eight directions of
// its own.
constexpr std::array<std::string_view, 4> kFourSides{"b", "l", "t", "r"};
// Entrance only. The exit row shapeOut uses kShapeExitWays, which stops after the first two of
// these.
constexpr std::array<std::string_view, 8> kShapeEntranceWays{"circleIn",  "circleOut",  "boxIn",  "boxOut",
                                                             "diamondIn", "diamondOut", "plusIn", "plusOut"};
// The choices are strings like all the others, not numbers, and the steps are uneven: 4 is
// followed by 8. Wheel and wheelOut share them.
constexpr std::array<std::string_view, 5> kWheelSpokes{"1", "2", "3", "4", "8"};
// Used on both sides: by the random bars, swivel and blinds effects and by the checker and comb
// transitions. A change here reaches both tables.
constexpr std::array<std::string_view, 2> kHorzVert{"horz", "vert"};
// Shared by the zoom, box, circle and diamond entrances and by the exits of zoom, box and diamond.
// The zoom transition has a longer list, kZoomWays.
constexpr std::array<std::string_view, 2> kInOut{"in", "out"};
constexpr std::array<std::string_view, 2> kAcrossDown{"across", "down"};
// The strips effects use these four. kCoverDirections and kRippleOrigins repeat them in the same
// order after entries of their own.
constexpr std::array<std::string_view, 4> kFourDiagonals{"lu", "ru", "ld", "rd"};
// The clock transition spells these two words the same way but adds a third, so it has its own
// list, kClockWays.
constexpr std::array<std::string_view, 2> kSpinDirections{"clockwise", "counterClockwise"};
constexpr std::array<std::string_view, 3> kGrowShrinkAxes{"both", "horz", "vert"};
constexpr std::array<std::string_view, 2> kShapeExitWays{"circleIn", "circleOut"};
// Shared by the lines, arcs and turns paths. These are whole words, unlike the one-letter
// directions of the other lists, so the two spellings cannot stand in for each other.
constexpr std::array<std::string_view, 4> kPathDirections{"down", "up", "right", "left"};
// Choices of the single row "shapes". Stars, the heart and the other outlines are rows of their
// own, each with its own preset.
constexpr std::array<std::string_view, 9> kPathShapes{"circle",    "diamond", "hexagon",       "triangle", "square",
                                                      "trapezoid", "octagon", "parallelogram", "pentagon"};
constexpr std::array<std::string_view, 3> kMorphUnits{"objects", "words", "characters"};
// For the fade transition only; the fade and fadeOut effects offer no choices.
constexpr std::array<std::string_view, 2> kFadeWays{"smoothly", "throughBlack"};
// Shared by push and pan. It has the same four letters as kLeftRightUpDown but puts the vertical
// pair first.
constexpr std::array<std::string_view, 4> kPushSides{"u", "d", "l", "r"};
// The same eight directions as kCoverDirections, but with each left and right pair swapped: "r"
// before "l", "ru" before "lu", "rd" before "ld".
constexpr std::array<std::string_view, 8> kWipeDirections{"r", "l", "u", "d", "ru", "lu", "rd", "ld"};
constexpr std::array<std::string_view, 4> kSplitTransitionWays{"vertOut", "vertIn", "horzOut", "horzIn"};
constexpr std::array<std::string_view, 4> kRevealWays{"smoothlyLeft", "smoothlyRight", "blackLeft", "blackRight"};
constexpr std::array<std::string_view, 2> kCutWays{"", "throughBlack"};
// kHorzVert in the other order, for the randomBar, blinds, doors and window transitions. The
// effects of the same kind, random bars and blinds, use kHorzVert, so one list cannot replace the
// other without reordering choices.
constexpr std::array<std::string_view, 2> kVertHorz{"vert", "horz"};
// Here "in" and "out" stand beside the shapes as choices of their own, whereas the shape effects
// join the two, as in "circleIn".
constexpr std::array<std::string_view, 5> kShapeTransitionWays{"circle", "diamond", "plus", "in", "out"};
// Shared by cover and uncover: kLeftRightUpDown followed by kFourDiagonals.
constexpr std::array<std::string_view, 8> kCoverDirections{"l", "r", "u", "d", "lu", "ru", "ld", "rd"};
// The most widely shared transition list, used by eleven rows from fallOver to conveyor. A row
// that needs another choice should get its own list, since adding it here would offer it on all of
// them.
constexpr std::array<std::string_view, 2> kLeftRight{"l", "r"};
// Starts with the two entries of kLeftRight and adds a "single" form of each.
constexpr std::array<std::string_view, 4> kPageCurlWays{"l", "r", "singleL", "singleR"};
constexpr std::array<std::string_view, 3> kClockWays{"clockwise", "counterClockwise", "wedge"};
constexpr std::array<std::string_view, 5> kRippleOrigins{"center", "lu", "ru", "ld", "rd"};
// The first four match kLeftRightUpDown, and the "hex" forms repeat those directions in the same
// order.
constexpr std::array<std::string_view, 8> kGlitterWays{"l", "r", "u", "d", "hexL", "hexR", "hexU", "hexD"};
// Shared by vortex, cube, box, rotate and orbit. The box here is the transition; the box effects
// use kInOut.
constexpr std::array<std::string_view, 4> kLeftRightUpDown{"l", "r", "u", "d"};
constexpr std::array<std::string_view, 4> kShredWays{"stripsIn", "stripsOut", "particlesIn", "particlesOut"};
// kInOut with "rotate" added, for the zoom transition; the zoom effects offer only the first two.
constexpr std::array<std::string_view, 3> kZoomWays{"in", "out", "rotate"};
constexpr std::array<std::string_view, 4> kFlythroughWays{"in", "out", "inBounce", "outBounce"};
}  // namespace

// Ids are unique over the whole table, labels are not: "Fade" names both "fade" and "fadeOut".
// Preset numbers have meaning only within a class. An exit row carries the preset of its entrance
// twin, such as 31 for both "grow" and "shrinkTurn". Within a class one number repeats: entrance
// preset 6 belongs to "shape" and "circle", so their order decides which one a lookup by preset
// returns. The size is part of the type, so a new row means changing 107 here and wherever the
// table is declared.
const std::array<EffectRow, 107> ANIMATIONS = {{
    // Entrance
    {"appear", "Appear", 1, 0, EffectClass::Entrance, kNoOptions},
    {"fade", "Fade", 10, 500, EffectClass::Entrance, kNoOptions},
    {"fly", "Fly In", 2, 500, EffectClass::Entrance, kFlyDirections},
    {"float", "Float In", 42, 1000, EffectClass::Entrance, kUpDown},
    {"split", "Split", 16, 500, EffectClass::Entrance, kSplitEffectWays},
    {"wipe", "Wipe", 22, 500, EffectClass::Entrance, kFourSides},
    {"shape", "Shape", 6, 2000, EffectClass::Entrance, kShapeEntranceWays},
    {"wheel", "Wheel", 21, 2000, EffectClass::Entrance, kWheelSpokes},
    {"randomBars", "Random Bars", 14, 500, EffectClass::Entrance, kHorzVert},
    {"grow", "Grow & Turn", 31, 500, EffectClass::Entrance, kNoOptions},
    {"zoom", "Zoom", 53, 500, EffectClass::Entrance, kInOut},
    {"swivel", "Swivel", 45, 2000, EffectClass::Entrance, kHorzVert},
    {"bounce", "Bounce", 26, 2000, EffectClass::Entrance, kNoOptions},
    {"blinds", "Blinds", 3, 500, EffectClass::Entrance, kHorzVert},
    {"box", "Box", 4, 500, EffectClass::Entrance, kInOut},
    {"checkerboard", "Checkerboard", 5, 500, EffectClass::Entrance, kAcrossDown},
    {"circle", "Circle", 6, 500, EffectClass::Entrance, kInOut},
    {"diamond", "Diamond", 8, 500, EffectClass::Entrance, kInOut},
    {"dissolve", "Dissolve In", 9, 500, EffectClass::Entrance, kNoOptions},
    {"peek", "Peek In", 12, 500, EffectClass::Entrance, kFourSides},
    {"strips", "Strips", 18, 500, EffectClass::Entrance, kFourDiagonals},
    {"expand", "Expand", 55, 500, EffectClass::Entrance, kNoOptions},
    {"rise", "Rise Up", 37, 1000, EffectClass::Entrance, kNoOptions},
    {"spinner", "Spinner", 49, 1000, EffectClass::Entrance, kNoOptions},
    // Emphasis
    {"pulse", "Pulse", 26, 500, EffectClass::Emphasis, kNoOptions},
    {"colorPulse", "Color Pulse", 27, 500, EffectClass::Emphasis, kNoOptions},
    {"teeter", "Teeter", 32, 1000, EffectClass::Emphasis, kNoOptions},
    {"spin", "Spin", 8, 2000, EffectClass::Emphasis, kSpinDirections},
    {"growShrink", "Grow/Shrink", 6, 2000, EffectClass::Emphasis, kGrowShrinkAxes},
    {"desaturate", "Desaturate", 35, 500, EffectClass::Emphasis, kNoOptions},
    {"darken", "Darken", 25, 500, EffectClass::Emphasis, kNoOptions},
    {"lighten", "Lighten", 30, 500, EffectClass::Emphasis, kNoOptions},
    {"transparency", "Transparency", 9, 500, EffectClass::Emphasis, kNoOptions},
    {"objectColor", "Object Color", 19, 2000, EffectClass::Emphasis, kNoOptions},
    {"complementaryColor", "Complementary Color", 21, 500, EffectClass::Emphasis, kNoOptions},
    {"lineColor", "Line Color", 7, 2000, EffectClass::Emphasis, kNoOptions},
    {"fillColor", "Fill Color", 1, 2000, EffectClass::Emphasis, kNoOptions},
    {"fontColor", "Font Color", 3, 2000, EffectClass::Emphasis, kNoOptions},
    {"underline", "Underline", 18, 500, EffectClass::Emphasis, kNoOptions},
    {"boldFlash", "Bold Flash", 10, 500, EffectClass::Emphasis, kNoOptions},
    {"wave", "Wave", 34, 500, EffectClass::Emphasis, kNoOptions},
    // Exit
    {"disappear", "Disappear", 1, 0, EffectClass::Exit, kNoOptions},
    {"fadeOut", "Fade", 10, 500, EffectClass::Exit, kNoOptions},
    {"flyOut", "Fly Out", 2, 500, EffectClass::Exit, kFlyDirections},
    {"floatOut", "Float Out", 42, 1000, EffectClass::Exit, kUpDown},
    {"splitOut", "Split", 16, 500, EffectClass::Exit, kSplitEffectWays},
    {"wipeOut", "Wipe", 22, 500, EffectClass::Exit, kFourSides},
    {"shapeOut", "Shape", 6, 2000, EffectClass::Exit, kShapeExitWays},
    {"wheelOut", "Wheel", 21, 2000, EffectClass::Exit, kWheelSpokes},
    {"randomBarsOut", "Random Bars", 14, 500, EffectClass::Exit, kHorzVert},
    {"shrinkTurn", "Shrink & Turn", 31, 500, EffectClass::Exit, kNoOptions},
    {"zoomOut", "Zoom", 53, 500, EffectClass::Exit, kInOut},
    {"swivelOut", "Swivel", 45, 2000, EffectClass::Exit, kHorzVert},
    {"bounceOut", "Bounce", 26, 2000, EffectClass::Exit, kNoOptions},
    {"dissolveOut", "Dissolve Out", 9, 500, EffectClass::Exit, kNoOptions},
    {"blindsOut", "Blinds", 3, 500, EffectClass::Exit, kHorzVert},
    {"boxOut", "Box", 4, 500, EffectClass::Exit, kInOut},
    {"checkerboardOut", "Checkerboard", 5, 500, EffectClass::Exit, kAcrossDown},
    {"diamondOut", "Diamond", 8, 500, EffectClass::Exit, kInOut},
    {"peekOut", "Peek Out", 12, 500, EffectClass::Exit, kFourSides},
    {"stripsOut", "Strips", 18, 500, EffectClass::Exit, kFourDiagonals},
    {"sinkDown", "Sink Down", 37, 1000, EffectClass::Exit, kNoOptions},
    {"spinnerOut", "Spinner", 49, 1000, EffectClass::Exit, kNoOptions},
    {"contract", "Contract", 55, 500, EffectClass::Exit, kNoOptions},
    // Motion paths
    {"lines", "Lines", 64, 2000, EffectClass::MotionPath, kPathDirections},
    {"arcs", "Arcs", 37, 2000, EffectClass::MotionPath, kPathDirections},
    {"turns", "Turns", 43, 2000, EffectClass::MotionPath, kPathDirections},
    {"shapes", "Shapes", 1, 2000, EffectClass::MotionPath, kPathShapes},
    {"loops", "Loops", 61, 2000, EffectClass::MotionPath, kNoOptions},
    {"diagonalDownRight", "Diagonal Down Right", 49, 2000, EffectClass::MotionPath, kNoOptions},
    {"diagonalUpRight", "Diagonal Up Right", 56, 2000, EffectClass::MotionPath, kNoOptions},
    {"zigzag", "Zigzag", 38, 2000, EffectClass::MotionPath, kNoOptions},
    {"sineWave", "Sine Wave", 40, 2000, EffectClass::MotionPath, kNoOptions},
    {"pathWave", "Wave", 47, 2000, EffectClass::MotionPath, kNoOptions},
    {"decayingWave", "Decaying Wave", 60, 2000, EffectClass::MotionPath, kNoOptions},
    {"heartbeat", "Heartbeat", 45, 2000, EffectClass::MotionPath, kNoOptions},
    {"sCurve1", "S Curve 1", 59, 2000, EffectClass::MotionPath, kNoOptions},
    {"sCurve2", "S Curve 2", 39, 2000, EffectClass::MotionPath, kNoOptions},
    {"stairsDown", "Stairs Down", 62, 2000, EffectClass::MotionPath, kNoOptions},
    {"bounceRight", "Bounce Right", 54, 2000, EffectClass::MotionPath, kNoOptions},
    {"bounceLeft", "Bounce Left", 41, 2000, EffectClass::MotionPath, kNoOptions},
    {"spiralRight", "Spiral Right", 46, 2000, EffectClass::MotionPath, kNoOptions},
    {"spiralLeft", "Spiral Left", 55, 2000, EffectClass::MotionPath, kNoOptions},
    {"spring", "Spring", 53, 2000, EffectClass::MotionPath, kNoOptions},
    {"funnel", "Funnel", 52, 2000, EffectClass::MotionPath, kNoOptions},
    {"swoosh", "Swoosh", 30, 2000, EffectClass::MotionPath, kNoOptions},
    {"star4", "4 Point Star", 16, 2000, EffectClass::MotionPath, kNoOptions},
    {"star5", "5 Point Star", 5, 2000, EffectClass::MotionPath, kNoOptions},
    {"star6", "6 Point Star", 11, 2000, EffectClass::MotionPath, kNoOptions},
    {"star8", "8 Point Star", 17, 2000, EffectClass::MotionPath, kNoOptions},
    {"heart", "Heart", 9, 2000, EffectClass::MotionPath, kNoOptions},
    {"crescentMoon", "Crescent Moon", 6, 2000, EffectClass::MotionPath, kNoOptions},
    {"teardrop", "Teardrop", 18, 2000, EffectClass::MotionPath, kNoOptions},
    {"football", "Football", 12, 2000, EffectClass::MotionPath, kNoOptions},
    {"plusPath", "Plus", 32, 2000, EffectClass::MotionPath, kNoOptions},
    {"rightTriangle", "Right Triangle", 2, 2000, EffectClass::MotionPath, kNoOptions},
    {"curvedSquare", "Curved Square", 20, 2000, EffectClass::MotionPath, kNoOptions},
    {"figure8Horizontal", "Horizontal Figure 8", 26, 2000, EffectClass::MotionPath, kNoOptions},
    {"figure8Vertical", "Vertical Figure 8", 22, 2000, EffectClass::MotionPath, kNoOptions},
    {"loopDeLoop", "Loop de Loop", 24, 2000, EffectClass::MotionPath, kNoOptions},
    {"bean", "Bean", 31, 2000, EffectClass::MotionPath, kNoOptions},
    {"peanut", "Peanut", 27, 2000, EffectClass::MotionPath, kNoOptions},
    {"neutron", "Neutron", 29, 2000, EffectClass::MotionPath, kNoOptions},
    {"customPath", "Custom Path", 0, 2000, EffectClass::MotionPath, kNoOptions},
    // Media
    {"play", "Play", 1, 0, EffectClass::Media, kNoOptions},
    {"pause", "Pause", 2, 0, EffectClass::Media, kNoOptions},
    {"stop", "Stop", 3, 0, EffectClass::Media, kNoOptions},
}};

// The rows are grouped by their third value, and each id occurs once in this table. Some ids, such
// as "fade", "box" and "zoom", also occur in ANIMATIONS with different choices, so an id says
// nothing without knowing which table it belongs to. As above, the row count is part of the type
// and must change with the rows.
const std::array<TransitionRow, 49> TRANSITIONS = {{
    // Subtle
    {"none", "None", "Subtle", 0, kNoOptions},
    {"morph", "Morph", "Subtle", 2000, kMorphUnits},
    {"fade", "Fade", "Subtle", 700, kFadeWays},
    {"push", "Push", "Subtle", 1000, kPushSides},
    {"wipe", "Wipe", "Subtle", 1000, kWipeDirections},
    {"split", "Split", "Subtle", 1500, kSplitTransitionWays},
    {"reveal", "Reveal", "Subtle", 2000, kRevealWays},
    {"cut", "Cut", "Subtle", 0, kCutWays},
    {"randomBar", "Random Bars", "Subtle", 1000, kVertHorz},
    {"shape", "Shape", "Subtle", 2000, kShapeTransitionWays},
    {"uncover", "Uncover", "Subtle", 1000, kCoverDirections},
    {"cover", "Cover", "Subtle", 1000, kCoverDirections},
    {"flash", "Flash", "Subtle", 1000, kNoOptions},
    // Exciting
    {"fallOver", "Fall Over", "Exciting", 2000, kLeftRight},
    {"drape", "Drape", "Exciting", 2000, kLeftRight},
    {"curtains", "Curtains", "Exciting", 2000, kNoOptions},
    {"wind", "Wind", "Exciting", 2000, kLeftRight},
    {"prestige", "Prestige", "Exciting", 2000, kNoOptions},
    {"fracture", "Fracture", "Exciting", 2000, kNoOptions},
    {"crush", "Crush", "Exciting", 2000, kNoOptions},
    {"peelOff", "Peel Off", "Exciting", 1500, kLeftRight},
    {"pageCurlDouble", "Page Curl", "Exciting", 1500, kPageCurlWays},
    {"airplane", "Airplane", "Exciting", 2000, kLeftRight},
    {"origami", "Origami", "Exciting", 2000, kLeftRight},
    {"dissolve", "Dissolve", "Exciting", 1200, kNoOptions},
    {"checker", "Checkerboard", "Exciting", 1500, kHorzVert},
    {"blinds", "Blinds", "Exciting", 1600, kVertHorz},
    {"clock", "Clock", "Exciting", 2000, kClockWays},
    {"ripple", "Ripple", "Exciting", 1400, kRippleOrigins},
    {"honeycomb", "Honeycomb", "Exciting", 3000, kNoOptions},
    {"glitter", "Glitter", "Exciting", 2500, kGlitterWays},
    {"vortex", "Vortex", "Exciting", 3000, kLeftRightUpDown},
    {"shred", "Shred", "Exciting", 2000, kShredWays},
    {"switch", "Switch", "Exciting", 1250, kLeftRight},
    {"flip", "Flip", "Exciting", 1250, kLeftRight},
    {"gallery", "Gallery", "Exciting", 1500, kLeftRight},
    {"cube", "Cube", "Exciting", 1250, kLeftRightUpDown},
    {"doors", "Doors", "Exciting", 1400, kVertHorz},
    {"box", "Box", "Exciting", 1250, kLeftRightUpDown},
    {"comb", "Comb", "Exciting", 1000, kHorzVert},
    {"zoom", "Zoom", "Exciting", 1000, kZoomWays},
    {"random", "Random", "Exciting", 2000, kNoOptions},
    // Dynamic Content
    {"pan", "Pan", "Dynamic Content", 1000, kPushSides},
    {"ferris", "Ferris Wheel", "Dynamic Content", 2000, kLeftRight},
    {"conveyor", "Conveyor", "Dynamic Content", 2000, kLeftRight},
    {"rotate", "Rotate", "Dynamic Content", 2000, kLeftRightUpDown},
    {"window", "Window", "Dynamic Content", 1250, kVertHorz},
    {"orbit", "Orbit", "Dynamic Content", 2000, kLeftRightUpDown},
    {"flythrough", "Fly Through", "Dynamic Content", 1000, kFlythroughWays},
}};

// Finds a row by class and preset together, because the number alone is ambiguous: preset 1 is
// "appear", "fillColor", "disappear", "shapes" or "play", depending on the class. Entrance preset
// 6 gives "shape", which stands above "circle"; to get "circle" a caller has to go by id. Exit
// preset 7 matches no row and gives an empty optional.
std::optional<EffectRow> effect_by_preset(EffectClass effect_class, std::uint32_t preset) {
  // Declaring the result as a pointer relies on std::array iterators being plain pointers, as they
  // are in libstdc++; the same holds for the transition lookup.
  const auto* row = std::find_if(ANIMATIONS.begin(), ANIMATIONS.end(), [&](const EffectRow& r) {
    return r.effect_class == effect_class && r.preset == preset;
  });
  if (row == ANIMATIONS.end()) return std::nullopt;
  // The row is copied out, so the caller can change its copy without touching the table.
  return *row;
}

// The match is exact and case-sensitive, and goes by id, not label: "pageCurlDouble" is found,
// "Page Curl" is not. "none" is a row like the others, so asking for it returns that row, while an
// unknown id gives an empty optional; callers can tell the two apart.
std::optional<TransitionRow> transition_by_id(std::string_view id) {
  const auto* row =
      std::find_if(TRANSITIONS.begin(), TRANSITIONS.end(), [&](const TransitionRow& r) { return r.id == id; });
  if (row == TRANSITIONS.end()) return std::nullopt;
  return *row;
}

}  // namespace sheetloom_model::anim
