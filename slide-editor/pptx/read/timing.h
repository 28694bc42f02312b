// A slide's motion from its part: the `timing` element becomes the slide's
// animation sequence and the `transition` element its transition. Both are
// recognised only through the model's catalogues; an effect no row names
// keeps its preset numbers and takes its class's default effect, and a
// transition no rule names keeps its own element name and its XML. Nothing
// here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/anim.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
struct Part;
}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::read::shapes {
struct IdCtx;
}  // namespace sheetloom_pptx::read::shapes

namespace sheetloom_pptx::read::timing {

// How deep the time-node walks go, and how many effects one slide yields.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxEffects = 10'000;

// A time node that names a preset effect, with the shape whose click starts
// it when it sits in an interactive sequence (the file's id).
struct Effect {
  std::optional<std::uint32_t> trigger;
  const xml::El* ctn = nullptr;
};

// Appends the effects below `el` in document order; an effect's own subtree
// is not searched for more.
void collect(const xml::El& el, std::optional<std::uint32_t> trigger, std::vector<Effect>& out,
             int depth);

// The longest `dur` (over 1 ms) of a `cTn` below `el`, its own excluded.
std::optional<std::uint32_t> max_dur(const xml::El& el, int depth);

// The option a preset subtype selects for an effect identifier; empty when
// the pair is not listed.
std::string_view subtype_option(std::string_view effect, std::uint32_t subtype);

// The slide's effects in sequence order, targets and triggers translated
// through the ids the slide's shapes received; an effect whose target is
// not a shape of the slide is left out.
std::vector<sheetloom_model::anim::Animation> animations(Imp& imp, const Part& part,
                                                          const shapes::IdCtx& ids,
                                                          const xml::El& timing);

// Nothing for a transition that changes nothing: no effect, advancing on
// click only, no sound.
std::optional<sheetloom_model::anim::Transition> transition(Imp& imp, const Part& part,
                                                            const xml::El& transition);

}  // namespace sheetloom_pptx::read::timing

namespace sheetloom_pptx::maps {

struct TransitionKind {
  std::string kind;
  std::string option;
  bool operator==(const TransitionKind&) const = default;
};

// The catalogue kind and option of a transition's effect element; nothing
// when the element is not one the catalogue knows.
std::optional<TransitionKind> transition_from_xml(const xml::El& effect);

}  // namespace sheetloom_pptx::maps
