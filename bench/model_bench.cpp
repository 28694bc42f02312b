// The slide model as the text layout and the rasteriser use it.
//
// Resolving: resolve::para and resolve::run for every run of a slide with 20
// placeholders whose runs set nothing of their own size, colour or typeface,
// so each is found through the layout's placeholder, the master's text styles
// and the theme; beside HarfBuzz shaping each run's text in DejaVu Sans. The
// layout resolves every run before it shapes it, so resolving should cost no
// more than a tenth of the shaping.
//
// Copying: a 200-slide deck holding 100 MiB of media, copied whole. Slides,
// masters and media buffers are shared, so a copy must allocate well under
// 1 MiB: the bytes allocated inside the timed loop are counted and reported.
//
// HarfBuzz serves only here, never in the engine's libraries.
#include "model/defaults.h"
#include "model/resolve.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Every allocation of the program goes through here, so a loop can tell how
// much it allocated.
namespace model_bench {
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace model_bench

void* operator new(std::size_t n) {
  model_bench::allocated_bytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Named rather than anonymous: the benchmark sources share a unity build.
namespace model_bench {

namespace model = sheetloom_model;
namespace text = sheetloom_model::text;
namespace resolve = sheetloom_model::resolve;

constexpr std::size_t kPlaceholders = 20;
constexpr std::size_t kSlides = 200;
constexpr std::size_t kMediaItems = 200;
constexpr std::size_t kMediaBytes = std::size_t{100} << 20;

const model::Layout* layout_named(const model::Presentation& deck, std::string_view name) {
  for (const auto& master : deck.masters) {
    for (const model::Layout& layout : master->layouts) {
      if (layout.name == name) return &layout;
    }
  }
  return nullptr;
}

// A paragraph at an outline level of runs that set only what a writer
// typically sets by hand (bold, italic, language), never size, colour or
// typeface.
text::Paragraph paragraph(std::uint8_t level, std::vector<std::string_view> pieces) {
  text::Paragraph p;
  p.level = level;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    text::Run run;
    run.text = pieces[i];
    run.props.language = "en-US";
    if (i % 3 == 1) run.props.bold = true;
    if (i % 3 == 2) run.props.italic = true;
    p.runs.push_back(std::move(run));
  }
  return p;
}

// The default deck with one "Section Header" slide holding 20 placeholders:
// titles matching the layout's title by type, text boxes its body by idx,
// both inheriting on to the master's title and body styles and the theme's
// fonts and colours.
struct Deck {
  model::Presentation presentation;
  std::size_t runs = 0;
};

const Deck& deck() {
  static const Deck* d = [] {
    auto* out = new Deck;
    out->presentation = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
    const model::Layout* layout = layout_named(out->presentation, "Section Header");
    if (!layout) {
      std::fprintf(stderr, "the default master has no \"Section Header\" layout\n");
      std::abort();
    }
    model::Slide slide;
    slide.id = model::SlideId{300};
    slide.layout_id = layout->id;
    for (std::size_t i = 0; i < kPlaceholders; ++i) {
      model::Shape shape;
      shape.id = std::uint32_t(2 + i);
      shape.name = "Placeholder " + std::to_string(i + 1);
      text::TextBody body;
      if (i % 4 == 0) {
        shape.placeholder = model::Placeholder{.type = model::PhType::Title};
        body.paragraphs.push_back(paragraph(0, {"Quarterly ", "revenue ", "by region"}));
      } else {
        shape.placeholder = model::Placeholder{.type = model::PhType::Body, .index = 1};
        body.paragraphs.push_back(paragraph(0, {"Sales grew ", "twelve percent ", "over the year"}));
        body.paragraphs.push_back(paragraph(1, {"Europe and ", "Asia led ", "the growth"}));
        body.paragraphs.push_back(paragraph(2, {"New accounts ", "outnumbered ", "losses four to one"}));
      }
      shape.text = std::move(body);
      for (const text::Paragraph& p : shape.text->paragraphs) out->runs += p.runs.size();
      slide.shapes.push_back(std::move(shape));
    }
    out->presentation.slides.emplace_back(std::move(slide));
    return out;
  }();
  return *d;
}

void resolve_runs(benchmark::State& state) {
  const Deck& d = deck();
  const model::Slide& slide = *d.presentation.slides.front();
  for (auto _ : state) {
    // Once per slide, as the rasteriser does.
    const std::optional<resolve::Ctx> ctx = resolve::Ctx::for_slide(d.presentation, slide);
    for (const model::Shape& shape : slide.shapes) {
      // Once per shape, as the text layout does.
      const resolve::Parents parents = resolve::parents(*ctx, shape);
      for (const text::Paragraph& p : shape.text->paragraphs) {
        text::ParaProps para = resolve::para(*ctx, shape, parents, p);
        benchmark::DoNotOptimize(para);
        for (const text::Run& run : p.runs) {
          text::RunProps props = resolve::run(*ctx, shape, parents, p, run.props);
          benchmark::DoNotOptimize(props);
        }
      }
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(d.runs));
  state.SetLabel(std::to_string(d.runs) + " runs in " + std::to_string(kPlaceholders) + " placeholders");
}
BENCHMARK(resolve_runs);

hb_font_t* dejavu_sans() {
  static hb_font_t* font = []() -> hb_font_t* {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(DEJAVU_SANS_TTF);
    if (!blob) return nullptr;
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* f = hb_font_create(face);
    hb_font_set_scale(f, 24 * 64, 24 * 64);
    return f;
  }();
  return font;
}

void harfbuzz_shapes_runs(benchmark::State& state) {
  hb_font_t* font = dejavu_sans();
  if (!font) {
    state.SkipWithError("cannot read " DEJAVU_SANS_TTF " (fonts-dejavu-core)");
    return;
  }
  const Deck& d = deck();
  const model::Slide& slide = *d.presentation.slides.front();
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    for (const model::Shape& shape : slide.shapes) {
      for (const text::Paragraph& p : shape.text->paragraphs) {
        for (const text::Run& run : p.runs) {
          hb_buffer_clear_contents(buf);
          hb_buffer_add_utf8(buf, run.text.data(), int(run.text.size()), 0, int(run.text.size()));
          hb_buffer_guess_segment_properties(buf);
          hb_shape(font, buf, nullptr, 0);
          benchmark::DoNotOptimize(hb_buffer_get_length(buf));
        }
      }
    }
  }
  hb_buffer_destroy(buf);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(d.runs));
}
BENCHMARK(harfbuzz_shapes_runs);

// 200 slides on the default layouts in turn, with 100 MiB of pictures.
const model::Presentation& big_deck() {
  static const model::Presentation* p = [] {
    auto* out =
        new model::Presentation(model::defaults::blank_presentation(model::theme::default_theme(), true, 960, 540));
    const auto& layouts = out->masters.front()->layouts;
    std::vector<std::uint32_t> layout_ids;
    for (const model::Layout& layout : layouts) layout_ids.push_back(layout.id);
    while (out->slides.size() < kSlides) {
      std::optional<model::Slide> slide =
          model::defaults::new_slide(*out, layout_ids[out->slides.size() % layout_ids.size()]);
      if (!slide) break;
      out->slides.emplace_back(std::move(*slide));
    }
    for (std::size_t i = 0; i < kMediaItems; ++i) {
      std::vector<std::uint8_t> bytes(kMediaBytes / kMediaItems, std::uint8_t(i));
      out->media_items.push_back(model::MediaItem{.name = "image" + std::to_string(i + 1) + ".png",
                                                  .content_type = "image/png",
                                                  .bytes = model::SharedBytes(std::move(bytes)),
                                                  .id = model::MediaId{std::uint32_t(1000 + i)}});
    }
    return out;
  }();
  return *p;
}

void copy_presentation(benchmark::State& state) {
  const model::Presentation& original = big_deck();
  std::size_t media = 0;
  for (const model::MediaItem& item : original.media_items) media += item.bytes.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = allocated_bytes.load(std::memory_order_relaxed);
    model::Presentation copy = original;
    bytes = allocated_bytes.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["allocated_bytes"] = double(bytes);
  state.SetLabel(std::to_string(original.slides.size()) + " slides, " + std::to_string(media >> 20) +
                 " MiB of media");
}
BENCHMARK(copy_presentation);

}  // namespace model_bench

BENCHMARK_MAIN();
