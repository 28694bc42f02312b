// The text layout of a body of ten bulleted paragraphs of 60 words each
// (Liberation Sans 18 pt, a 400 pt wide box, a tab in every paragraph)
// beside a bare hb_shape of the same ten paragraphs with the same font in
// the same run: what breaking, aligning, numbering and run building cost on
// top of shaping. The layout should keep at least a third of raw shaping's
// glyph throughput. Beside them, the shrink search of the same body with
// normAutofit in a box it overflows (14 layouts a search).
//
//   bench/text_layout_bench [--benchmark_min_time=2]
//
// The last line printed is the throughput ratio of the two, from the
// separate runs and from a run that takes them in turn.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fonts/fontdb.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "model/theme.h"
#include "text/layout.h"

namespace {

namespace m = sheetloom_model;

constexpr int kParagraphs = 10;
constexpr int kWordsPerParagraph = 60;

// Sixty words of ordinary English prose a paragraph, each paragraph
// starting from a different word of the pool and carrying a tab after its
// first word.
std::vector<std::string> paragraph_texts() {
  static const char* const kPool[] = {
      "the",    "layout", "breaks", "every",  "paragraph", "into",    "lines",   "that",  "fit",     "their",
      "box",    "and",    "places", "each",   "glyph",     "where",   "a",       "reader", "expects", "it",
      "while",  "bullets", "hang",  "in",     "front",     "of",      "wrapped", "text",  "with",    "quiet",
      "margin", "so",     "slides", "look",   "just",      "as",      "people",  "wrote", "them",    "before"};
  constexpr int kPoolSize = sizeof(kPool) / sizeof(kPool[0]);
  std::vector<std::string> out;
  for (int p = 0; p < kParagraphs; ++p) {
    std::string text;
    for (int w = 0; w < kWordsPerParagraph; ++w) {
      if (w) text += w == 1 ? "\t" : " ";
      text += kPool[(p * 7 + w * 3) % kPoolSize];
    }
    text += '.';
    out.push_back(std::move(text));
  }
  return out;
}

// One master with the default theme, one layout, one slide holding a text
// box whose body is the ten paragraphs.
struct Deck {
  m::Presentation presentation;
  m::Slide slide;
  m::Shape shape;

  explicit Deck(std::optional<m::text::Autofit> autofit) {
    m::Master master;
    master.id = 1;
    master.theme = m::theme::default_theme();
    m::Layout layout;
    layout.id = 2;
    master.layouts = {layout};
    presentation.masters = {m::Shared(std::move(master))};
    slide.layout_id = 2;

    m::text::TextBody body;
    body.body.autofit = autofit;
    body.body.wrap = true;
    body.body.anchor = m::text::TextAnchor::Top;
    for (const std::string& text : paragraph_texts()) {
      m::text::Paragraph p = m::text::Paragraph::with_text(text);
      p.props.bullet = m::text::Bullet::character("\u2022");
      p.props.margin_left = 18;
      p.props.indent = -18;
      for (auto& run : p.runs) {
        run.props.latin = "Liberation Sans";
        run.props.size = 18;
      }
      p.end_run.latin = "Liberation Sans";
      p.end_run.size = 18;
      body.paragraphs.push_back(std::move(p));
    }
    shape.id = 3;
    shape.name = "Bench text";
    shape.text = std::move(body);
  }

  m::resolve::Ctx ctx() const { return *m::resolve::Ctx::for_slide(presentation, slide); }
};

std::size_t glyph_count(const sheetloom_text::TextLayout& layout) {
  std::size_t n = 0;
  for (const auto& run : layout.runs) n += run.glyphs.size();
  return n;
}

void BM_layout(benchmark::State& state) {
  const Deck deck(std::nullopt);
  const auto ctx = deck.ctx();
  const sheetloom_text::NoFields fields;
  sheetloom_text::LayoutOptions options;
  options.box = {0, 0, 400, 4000};
  options.fields = &fields;
  std::size_t glyphs = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto laid = sheetloom_text::layout(ctx, deck.shape, *deck.shape.text, options);
    glyphs += glyph_count(laid);
    lines = laid.lines.size();
    benchmark::DoNotOptimize(laid.height);
  }
  state.counters["layouts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  state.counters["lines"] = static_cast<double>(lines);
}

// Bare HarfBuzz: one reused buffer, the paragraphs shaped one after the
// other with the face's own font at its units per em, default features.
class RawShaper {
 public:
  RawShaper() : face_(sheetloom_fonts::FontDb::global().document_face("Liberation Sans", "Regular")) {
    if (face_ && face_->font_ref() && face_->family == "Liberation Sans") {
      font_.reset(hb_font_create(face_->font_ref()));
      buffer_.reset(hb_buffer_create());
    }
  }
  bool ready() const { return font_ != nullptr; }
  // Shapes every paragraph once; the glyphs made.
  std::size_t shape_all() {
    std::size_t glyphs = 0;
    for (const std::string& text : texts_) {
      hb_buffer_clear_contents(buffer_.get());
      hb_buffer_add_utf8(buffer_.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
      hb_buffer_guess_segment_properties(buffer_.get());
      hb_shape(font_.get(), buffer_.get(), nullptr, 0);
      glyphs += hb_buffer_get_length(buffer_.get());
    }
    return glyphs;
  }

 private:
  sheetloom_fonts::FacePtr face_;
  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font_{nullptr, hb_font_destroy};
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer_{nullptr, hb_buffer_destroy};
  std::vector<std::string> texts_ = paragraph_texts();
};

void BM_raw_hb_shape(benchmark::State& state) {
  RawShaper shaper;
  if (!shaper.ready()) return state.SkipWithError("Liberation Sans is missing");
  std::size_t glyphs = 0;
  for (auto _ : state) {
    glyphs += shaper.shape_all();
    benchmark::ClobberMemory();
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// The two in turn within every iteration, each timed on its own, so that a
// machine whose load drifts during the run slows both alike: the ratio of
// their glyph rates is the figure to read.
void BM_layout_beside_raw_shaping(benchmark::State& state) {
  RawShaper shaper;
  if (!shaper.ready()) return state.SkipWithError("Liberation Sans is missing");
  const Deck deck(std::nullopt);
  const auto ctx = deck.ctx();
  const sheetloom_text::NoFields fields;
  sheetloom_text::LayoutOptions options;
  options.box = {0, 0, 400, 4000};
  options.fields = &fields;
  using Clock = std::chrono::steady_clock;
  Clock::duration layout_time{};
  Clock::duration shape_time{};
  std::size_t layout_glyphs = 0;
  std::size_t shape_glyphs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto laid = sheetloom_text::layout(ctx, deck.shape, *deck.shape.text, options);
    const auto t1 = Clock::now();
    shape_glyphs += shaper.shape_all();
    const auto t2 = Clock::now();
    layout_glyphs += glyph_count(laid);
    layout_time += t1 - t0;
    shape_time += t2 - t1;
  }
  const double layout_rate = static_cast<double>(layout_glyphs) / std::chrono::duration<double>(layout_time).count();
  const double shape_rate = static_cast<double>(shape_glyphs) / std::chrono::duration<double>(shape_time).count();
  state.counters["layout glyphs/s"] = layout_rate;
  state.counters["hb glyphs/s"] = shape_rate;
  state.counters["ratio"] = layout_rate / shape_rate;
}

// normAutofit at 100 % in a box the text overflows: the first layout, the
// smallest scale, then twelve halvings.
void BM_shrink_search(benchmark::State& state) {
  m::text::Autofit::Normal normal;
  normal.font_scale = 1.0;
  const Deck deck(m::text::Autofit{normal});
  const auto ctx = deck.ctx();
  const sheetloom_text::NoFields fields;
  sheetloom_text::LayoutOptions options;
  options.box = {0, 0, 400, 300};
  options.fields = &fields;
  double scale = 0;
  for (auto _ : state) {
    const auto laid = sheetloom_text::layout(ctx, deck.shape, *deck.shape.text, options);
    scale = laid.scale;
    benchmark::DoNotOptimize(laid.height);
  }
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["scale"] = scale;
}

BENCHMARK(BM_layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_raw_hb_shape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_layout_beside_raw_shaping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_shrink_search)->Unit(benchmark::kMillisecond);

// The console report, and the glyph rates of the layout and of raw
// shaping kept for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) interleaved = ratio->second.value;
      const auto rate = run.counters.find("glyphs/s");
      if (rate == run.counters.end()) continue;
      if (name.starts_with("BM_layout")) layout_rate = rate->second.value;
      if (name.starts_with("BM_raw_hb_shape")) shape_rate = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double layout_rate = 0;
  double shape_rate = 0;
  double interleaved = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.layout_rate > 0 && reporter.shape_rate > 0)
    std::printf("layout glyph throughput / raw hb_shape glyph throughput: %.3f apart, %.3f in turn "
                "(target at least 0.333)\n",
                reporter.layout_rate / reporter.shape_rate, reporter.interleaved);
  return 0;
}
