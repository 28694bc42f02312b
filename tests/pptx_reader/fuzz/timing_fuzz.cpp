// Any XML through the timing and transition reader: the root and every
// timing and transition element below it, with the ids of every cNvPr in
// the input standing for shapes of the slide. What comes out must name
// catalogue rows and stay within the ceilings, whatever came in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "model/anim.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/shapes.h"
#include "pptx/read/timing.h"
#include "pptx/xml.h"

namespace {

using namespace sheetloom_pptx;
namespace anim = sheetloom_model::anim;

constexpr std::uint32_t kDay = 86'400'000;

void fail(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void check(const anim::Animation& a, const read::shapes::IdCtx& ids) {
  auto row = std::find_if(anim::ANIMATIONS.begin(), anim::ANIMATIONS.end(),
                          [&](const anim::EffectRow& r) { return r.id == a.effect; });
  if (row == anim::ANIMATIONS.end() || row->effect_class != a.effect_class) fail("an effect outside its class's rows");
  if (!a.option.empty() && std::find(row->options.begin(), row->options.end(), a.option) == row->options.end())
    fail("an option the effect does not offer");
  if (!a.preset || !a.preset_subtype) fail("an effect without its preset numbers");
  bool mapped = std::any_of(ids.map.begin(), ids.map.end(), [&](const auto& pair) { return pair.second == a.target; });
  if (!mapped) fail("a target that is no shape of the slide");
  if (a.by_paragraph && a.paragraph) fail("a paragraph build that keeps its paragraph");
  if (a.duration > kDay || a.delay > kDay) fail("a time over a day");
  if (a.repeat == 0 || (a.repeat > 10'000 && a.repeat != anim::kRepeatUntilStopped)) fail("a repeat out of range");
  if (!(a.bounce_end >= 0 && a.bounce_end <= 1)) fail("a bounce end out of range");
}

// A kept transition's kind is its element's local name, which a lenient
// parse may leave empty (`<p:>`); only catalogue kinds stand without XML.
void check(const anim::Transition& t) {
  if (!t.kept_xml && !anim::transition_by_id(t.kind)) fail("an unknown transition without its XML");
  if (t.duration > kDay || (t.advance_after && *t.advance_after > kDay)) fail("a time over a day");
}

void read_all(read::Imp& imp, const read::Part& part, const read::shapes::IdCtx& ids, const xml::El& el) {
  std::vector<anim::Animation> list = read::timing::animations(imp, part, ids, el);
  if (list.size() > read::timing::kMaxEffects) fail("more effects than the ceiling");
  for (const anim::Animation& a : list) check(a, ids);
  if (auto t = read::timing::transition(imp, part, el)) check(*t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = xml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  static const opc::Package package;
  read::Part part;
  part.name = "ppt/slides/slide1.xml";
  part.root_attrs = parsed.value().root.attrs;
  part.rels.items.push_back({"rId3", "audio", "t/audio", "../media/a.wav", "ppt/media/a.wav", false});
  part.rels.items.push_back({"rId4", "audio", "t/audio", "https://example.com/a.wav", "https://example.com/a.wav", true});
  read::Imp imp(package, 1000);

  const xml::El& root = parsed.value().root;
  read::shapes::IdCtx ids;
  for (const xml::El* nv : root.find_all("cNvPr"))
    if (auto id = nv->i64("id"); id && *id >= 0 && *id <= 0xFFFF'FFFFLL)
      ids.map.emplace(static_cast<std::uint32_t>(*id), static_cast<std::uint32_t>(*id) + 1000);

  read_all(imp, part, ids, root);
  for (const xml::El* el : root.find_all("timing")) read_all(imp, part, ids, *el);
  for (const xml::El* el : root.find_all("transition")) read_all(imp, part, ids, *el);
  return 0;
}
