// Any bytes through the whole import, then every shape of every slide,
// layout and master through the style resolution a renderer would ask for.
// Beyond not crashing, a deck that imports must hold together: masters with
// layouts, every slide on a layout that exists, and one id space in which
// no id the import gave out equals another or a shape's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/presentation.h"
#include "model/resolve.h"
#include "pptx/read/import.h"
#include "support/pptx_fuzz_mutator.h"

namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;

void fail(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Every question a renderer asks of one shape; the answers only have to
// come back.
void resolve_shape(const resolve::Ctx& ctx, const model::Shape& shape) {
  const resolve::Parents parents = resolve::parents(ctx, shape);
  (void)resolve::xfrm(ctx, shape);
  (void)resolve::fill(ctx, shape);
  (void)resolve::line(ctx, shape);
  (void)resolve::effects(ctx, shape);
  (void)resolve::body(ctx, shape);
  if (!shape.text) return;
  for (const model::text::Paragraph& paragraph : shape.text->paragraphs) {
    (void)resolve::level_style(ctx, shape, parents, paragraph.level);
    (void)resolve::para(ctx, shape, parents, paragraph);
    for (const model::text::Run& run : paragraph.runs) {
      const model::text::RunProps props = resolve::run(ctx, shape, parents, paragraph, run.props);
      (void)resolve::text_color(ctx, props);
      (void)resolve::font_family(ctx, props);
    }
  }
}

struct Ids {
  std::unordered_set<std::uint32_t> given;   // slides, masters, layouts, media
  std::unordered_set<std::uint32_t> shapes;  // over every tree
  std::uint32_t largest = 0;

  void give(std::uint32_t id) {
    if (!given.insert(id).second) fail("two records share an id");
    largest = std::max(largest, id);
  }
  // Shape ids repeat across trees but never within one.
  void tree(const std::vector<model::Shape>& top) {
    std::unordered_set<std::uint32_t> own;
    model::walk(top, [&](const model::Shape& shape, unsigned) {
      if (!own.insert(shape.id).second) fail("two shapes of one tree share an id");
      shapes.insert(shape.id);
      largest = std::max(largest, shape.id);
    });
  }
};

void walk_master(const model::Presentation& deck, const model::Master& master, Ids& ids) {
  ids.give(master.id);
  ids.tree(master.shapes);
  const resolve::Ctx master_ctx = resolve::Ctx::for_master(deck, master);
  model::walk(master.shapes, [&](const model::Shape& shape, unsigned) { resolve_shape(master_ctx, shape); });
  (void)resolve::background(master_ctx, nullptr);
  for (const model::Layout& layout : master.layouts) {
    ids.give(layout.id);
    ids.tree(layout.shapes);
    const resolve::Ctx ctx = resolve::Ctx::for_layout(deck, master, layout);
    model::walk(layout.shapes, [&](const model::Shape& shape, unsigned) { resolve_shape(ctx, shape); });
    (void)resolve::background(ctx, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto imported = sheetloom_pptx::read::import_checked(std::span<const std::uint8_t>(data, size));
  if (!imported.ok()) return 0;
  const model::Presentation& deck = imported.value().presentation;
  if (deck.masters.empty()) fail("a deck without a master");

  Ids ids;
  std::unordered_set<std::uint32_t> layouts;
  for (const auto& master : deck.masters) {
    if (master->layouts.empty()) fail("a master without a layout");
    for (const model::Layout& layout : master->layouts) layouts.insert(layout.id);
    walk_master(deck, *master, ids);
  }
  for (const auto* side : {&deck.notes_master, &deck.handout_master}) {
    if (!*side) continue;
    ids.give((**side)->id);
    ids.tree((**side)->shapes);
  }
  for (const model::MediaItem& item : deck.media_items) ids.give(static_cast<std::uint32_t>(item.id));

  for (const auto& slide : deck.slides) {
    if (!layouts.contains(slide->layout_id)) fail("a slide on a layout no master has");
    ids.give(static_cast<std::uint32_t>(slide->id));
    ids.tree(slide->shapes);
    const std::optional<resolve::Ctx> ctx = resolve::Ctx::for_slide(deck, *slide);
    if (!ctx) fail("a slide without a resolution context");
    model::walk(slide->shapes, [&](const model::Shape& shape, unsigned) { resolve_shape(*ctx, shape); });
    (void)resolve::background(*ctx, &*slide);
  }

  for (std::uint32_t id : ids.given)
    if (ids.shapes.contains(id)) fail("a record's id equals a shape's");
  if (ids.largest > deck.id_counter) fail("an id past the counter");
  return 0;
}

// Archives changed the way hostile decks are (tests/support/pptx_fuzz_mutator.h):
// parts listed again, deep groups, paragraph floods, bombs and bad names.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return pptx_fuzz::mutate(data, size, max_size, seed);
}
