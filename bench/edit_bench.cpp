// Slide edits on a deck in memory, as the file commit runs them: 20 edits,
// each adding a text box to one slide, writing its text and moving it, on a
// corpus deck and on the same deck with 256 MB of stored media added. The
// runner copies the package before every edit; the copy shares the part
// buffers, so the media must cost neither time nor memory.
//
//   edit_bench [--deck=FILE] [benchmark flags]
//
// Counters: "edit" is the time per edit; "peak_above_read_MiB" is the most
// the resident size rose during one run of the 20 edits above what it was
// with the deck read, over every run of the program (the kernel's high-water
// mark, reset before each run of the edits).
// After the runs a line gives the ratio of the two decks' times per edit.
#include "core/files.h"
#include "core/json.h"
#include "pptx/edit.h"
#include "pptx_file/package.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kEdits = 20;
constexpr std::size_t kMediaParts = 32;
constexpr std::size_t kMediaPartBytes = 8'000'000;  // 32 x 8 MB = 256 MB

[[noreturn]] void quit(const std::string& message) {
    std::fprintf(stderr, "edit_bench: %s\n", message.c_str());
    std::exit(2);
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in kibibytes.
long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Starts the high-water mark of the resident size afresh at the current size.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

pptx_file::Package read_deck(const std::string& bytes, const std::string& what) {
    auto package = pptx_file::Package::read(bytes);
    if (!package.ok()) quit(what + ": " + package.error());
    return std::move(package).value();
}

// The deck's bytes with the media added. Pictures are stored, not deflated,
// so what their bytes hold makes no difference to reading or copying them.
std::string with_media(const pptx_file::Package& deck) {
    pptx_file::Package large = deck;
    for (std::size_t i = 1; i <= kMediaParts; ++i) {
        large.set_part(fmt::format("ppt/media/bench{}.png", i), std::string(kMediaPartBytes, static_cast<char>(i)));
    }
    auto bytes = large.to_bytes();
    if (!bytes.ok()) quit(bytes.error());
    return std::move(bytes).value();
}

// One edit per slide, slides taken in turn.
std::vector<core::Json> edits_for(std::size_t slide_count) {
    std::vector<core::Json> edits;
    for (std::size_t i = 0; i < kEdits; ++i) {
        const std::size_t slide = i % slide_count + 1;
        edits.push_back(core::Json::parse(fmt::format(
            R"({{"slide":{},"ops":[
                {{"op":"add_text_box","name":"Bench note","text":"Added by the benchmark",
                  "x":"5%","y":"80%","width":"40%","height":"8%"}},
                {{"op":"set_text","shape":"Bench note","text":["First line of the note","Second line, bold"],
                  "bold":true,"size":14}},
                {{"op":"move","shape":"Bench note","x":"50%","y":"85%"}}]}})",
            slide)));
    }
    return edits;
}

struct Deck {
    pptx_file::Package package;
    std::vector<core::Json> edits;
    double seconds_per_edit = 0;  // the last run's mean, for the closing ratio
    long peak_above_read_kib = 0;  // over every run, the first included
};

Deck g_small;
Deck g_large;

void BM_TwentyEdits(benchmark::State& state, Deck* deck) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pptx_file::Package package = deck->package;
        const long read = status_kib("VmRSS");
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();

        const pptx::edit::EditOutcome outcome = pptx::edit::apply(package, deck->edits);

        state.PauseTiming();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        deck->peak_above_read_kib = std::max(deck->peak_above_read_kib, status_kib("VmHWM") - read);
        if (outcome.failed != 0) {
            for (const core::Json& report : outcome.reports) std::fprintf(stderr, "%s\n", report.dump().c_str());
            quit("an edit failed");
        }
        state.ResumeTiming();
    }
    deck->seconds_per_edit = seconds / static_cast<double>(state.iterations() * kEdits);
    state.counters["edit"] = benchmark::Counter(static_cast<double>(state.iterations() * kEdits),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_above_read_MiB"] = static_cast<double>(deck->peak_above_read_kib) / 1024;
    state.counters["deck_MB"] = [&] {
        double bytes = 0;
        for (const auto& part : deck->package.parts()) bytes += static_cast<double>(part.bytes->size());
        return bytes / 1e6;
    }();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string deck_path = std::string(HUB_CORPUS_DIR) + "/pptx/poi-60810.pptx";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--deck=")) deck_path = std::string(arg.substr(7));
        else quit("unknown argument " + std::string(arg));
    }
    const auto file = core::read_file(deck_path);
    if (!file.ok()) quit(file.error());
    g_small.package = read_deck(*file, deck_path);
    const auto slides = g_small.package.slides();
    if (!slides.ok() || slides->empty()) quit(deck_path + " has no slides to edit");
    g_small.edits = edits_for(slides->size());
    {
        const std::string large = with_media(g_small.package);
        g_large.package = read_deck(large, "the deck with media");
    }
    g_large.edits = g_small.edits;
    std::fprintf(stderr, "edit_bench: %s, %zu slides; resident after reading both decks: %ld MiB\n",
                 deck_path.c_str(), slides->size(), status_kib("VmRSS") / 1024);

    benchmark::RegisterBenchmark("BM_TwentyEdits/corpus_deck", BM_TwentyEdits, &g_small)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_TwentyEdits/with_256MB_media", BM_TwentyEdits, &g_large)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_small.seconds_per_edit > 0 && g_large.seconds_per_edit > 0) {
        std::printf("time per edit: %.3f ms on the deck, %.3f ms with the media: %.2fx\n",
                    g_small.seconds_per_edit * 1e3, g_large.seconds_per_edit * 1e3,
                    g_large.seconds_per_edit / g_small.seconds_per_edit);
    }
    return 0;
}
