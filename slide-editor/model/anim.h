// A slide's motion: the effects of its animation sequence and its
// transition, and the two fixed catalogues that name every effect and
// transition the engine knows. The records carry catalogue identifiers
// rather than display names, because display names repeat ("Fade" is both
// an entrance and an exit) while identifiers never do.
#pragma once

#include "model/ids.h"
#include "model/style.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sheetloom_model::anim {

// The numbers are the classes' own; a file's preset number means something
// only within its class.
enum class EffectClass : std::uint8_t {
  Entrance = 0,
  Emphasis = 1,
  Exit = 2,
  MotionPath = 3,
  Media = 4,
};

enum class Start : std::uint8_t {
  OnClick = 0,
  WithPrevious = 1,
  AfterPrevious = 2,
};

// A repeat count of this many plays means "until stopped".
inline constexpr std::uint32_t kRepeatUntilStopped = std::numeric_limits<std::uint32_t>::max();

// One effect of a slide's animation sequence. Times are whole milliseconds.
struct Animation {
  std::string effect = "fade";  // an ANIMATIONS identifier
  std::string option;           // one of that row's options, or empty
  EffectClass effect_class = EffectClass::Entrance;
  std::optional<std::uint32_t> preset;          // the file's number, kept even when no row matched
  std::optional<std::uint32_t> preset_subtype;  // likewise
  std::uint32_t target = 0;                     // id of the animated shape
  // First paragraph when only part of the shape's text is animated.
  std::optional<std::uint32_t> paragraph;
  bool by_paragraph = false;
  // Shape whose click starts the effect (an interactive sequence).
  std::optional<std::uint32_t> trigger;
  Start start = Start::OnClick;
  std::uint32_t delay = 0;
  std::uint32_t duration = 500;
  std::uint32_t repeat = 1;  // kRepeatUntilStopped plays until stopped
  bool auto_reverse = false;
  bool remove_when_done = false;
  double accelerate = 0;  // fractions of the duration
  double decelerate = 0;
  double bounce_end = 0;  // 0 to 1
  // Degrees for a rotating effect, a horizontal factor for a scaling one.
  std::optional<double> amount;
  // A motion path in the file's own path notation, kept verbatim.
  std::optional<std::string> motion_path;
  // The target colour of a colour-changing effect.
  std::optional<style::ColorRef> color;

  bool operator==(const Animation&) const = default;
};

// A slide's transition. A kind outside TRANSITIONS is the file's own element
// name, with the element kept whole so that nothing about it is lost.
struct Transition {
  std::string kind = "none";
  std::string option;
  std::optional<std::string> kept_xml;
  std::optional<std::uint32_t> advance_after;  // ms; the slide advances by itself
  std::optional<MediaId> sound;                // played with the transition
  std::uint32_t duration = 1000;               // ms
  bool advance_on_click = true;
  bool loop_sound = false;
  bool stop_sound = false;

  bool operator==(const Transition&) const = default;
};

struct EffectRow {
  std::string_view id;
  std::string_view display_name;
  std::uint32_t preset;    // the number files use within the row's class
  std::uint32_t duration;  // default, ms
  EffectClass effect_class;
  std::span<const std::string_view> options;
};

struct TransitionRow {
  std::string_view id;
  std::string_view display_name;
  std::string_view category;  // "Subtle", "Exciting" or "Dynamic Content"
  std::uint32_t duration;     // default, ms
  // Possibly empty; "cut" offers the empty option first.
  std::span<const std::string_view> options;
};

// The catalogues in their fixed order; the effects of one class are
// contiguous, and the order decides which row a shared preset number finds.
extern const std::array<EffectRow, 107> ANIMATIONS;
extern const std::array<TransitionRow, 49> TRANSITIONS;

// The first row of this class with this preset number (entrance preset 6 is
// "shape", never "circle"); none when no row has it.
std::optional<EffectRow> effect_by_preset(EffectClass effect_class, std::uint32_t preset);
// The row of exactly this identifier (case matters); none for any other.
std::optional<TransitionRow> transition_by_id(std::string_view id);

}  // namespace sheetloom_model::anim
