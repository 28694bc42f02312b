// Compiling 100 mixed slide edits against the synthetic 200-slide deck,
// beside parsing that deck's reply into JSON, in one run.
//
// The edits, made at start, cycle through ten kinds: five-paragraph text,
// moving a picture, new text boxes, new charts, adding, duplicating, moving
// and deleting slides, and two edits of a slide that only read it. Each
// compile starts from a copy of the deck read once, as the commit compiles
// against a copy of the deck it read; the copy is timed with it.
//
//   gslides_compile_bench [benchmark flags]
//   gslides_compile_bench --peak=deck|compile FILE   (one run, for its peak RSS)
//
// After the runs a line gives the mean times and their ratio, what became
// of the edits, and the peak resident size of a process that parses the
// reply and reads the deck against one that also compiles the edits on a
// copy, next to what reading the deck added to the parse (one deck's worth).
// The resident sizes include the reading of the reply, which can hide a
// smaller later phase, so the program also counts its allocations: the
// bytes the deck holds, and the most a copy of it and its compile hold at
// once.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "gslides/compile.h"
#include "gslides/model.h"
#include "gslides_synthetic_deck.h"

// Every allocation of the program counted: the bytes alive now and the most
// alive since the last reset, for what one phase holds at its worst.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(block);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void uncounted(void* block) {
    if (!block) return;
    live_bytes -= malloc_usable_size(block);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace {

namespace fs = std::filesystem;
using core::Json;
using Clock = std::chrono::steady_clock;
namespace compile = gslides::compile;
using gslides_bench::child_peak_rss;
using gslides_bench::mean;
using gslides_bench::quit;
using gslides_bench::read_all;

constexpr int kEdits = 100;

// ---------------------------------------------------------------- the edits

// The synthetic deck names its slide n "g2c{n}_slide" and its elements
// after it; slides are addressed by number, so edits after an add or a
// delete still land.
std::string element_of(int n, const char* suffix) { return fmt::format("g2c{}_slide_{}", n, suffix); }
std::string slide_of(int n) { return fmt::format("g2c{}_slide", n); }

Json five_paragraphs(int n) {
    Json paragraphs = Json::array();
    for (int p = 0; p < 5; ++p) {
        paragraphs.push_back(
            {{"text", fmt::format("Finding {} of slide {}: margins held — région 多言語 👍🏽", p + 1, n)},
             {"bullet", p > 0},
             {"level", p % 2}});
    }
    return paragraphs;
}

Json chart_data(int n) {
    Json values = Json::array();
    for (int i = 0; i < 12; ++i) values.push_back((n * 7 + i * 13) % 50);
    return {{"type", "bar"},
            {"title", fmt::format("Revenue {}", n)},
            {"data", {{"labels", Json::array({"Q1", "Q2", "Q3", "Q4"})}, {"values", values}}}};
}

Json edit(int i) {
    // A slide of the synthetic deck, spread over it and each named by one
    // edit only (37 and the slide count share no factor), by its id: the
    // slide adds, copies, moves and deletes before it change the numbers.
    const int n = (i * 37) % gslides_bench::kSlides;
    const int slide = n + 1;
    const std::string id = slide_of(n);
    switch (i % 10) {
        case 0:
            return {
                {"slide_id", id},
                {"ops",
                 Json::array(
                     {{{"op", "set_text"}, {"shape", element_of(n, "body")}, {"paragraphs", five_paragraphs(n)}}})}};
        case 1:
            return {{"slide_id", id},
                    {"ops", Json::array({{{"op", "move"},
                                          {"shape", element_of(n, "pic1")},
                                          {"x", 40},
                                          {"y", 300},
                                          {"width", 240},
                                          {"height", 160}}})}};
        case 2:
            return {{"slide_id", id},
                    {"ops", Json::array({{{"op", "add_text_box"},
                                          {"x", 60},
                                          {"y", 420},
                                          {"width", 400},
                                          {"height", 60},
                                          {"text", "Source: quarterly filings"}}})}};
        case 3:
            return {{"slide_id", id}, {"ops", Json::array({{{"op", "insert_chart"}, {"chart_data", chart_data(n)}}})}};
        case 4:
            return {{"op", "add_slide"}, {"position", slide}};
        case 5:
            return {{"op", "duplicate_slide"}, {"slide_id", id}};
        case 6:
            return {{"op", "move_slide"}, {"slide_id", id}, {"position", (slide * 3) % gslides_bench::kSlides + 1}};
        case 7:
            return {{"op", "delete_slide"}, {"slide_id", id}};
        case 8:
            return {{"op", "add_slide"}, {"layout", "Layout 3"}};
        default:
            return {
                {"slide_id", id},
                {"ops", Json::array({{{"op", "set_text"}, {"shape", element_of(n, "title")}, {"text", "Results"}}})}};
    }
}

Json make_edits() {
    Json edits = Json::array();
    for (int i = 0; i < kEdits; ++i) edits.push_back(edit(i));
    return edits;
}

// ---------------------------------------------------------------- the runs

struct Inputs {
    fs::path folder;
    fs::path file;
    std::string text;
    gslides::model::Deck deck;
    Json edits;
};
Inputs* inputs = nullptr;

std::vector<double> parse_seconds, compile_seconds;
std::size_t deck_bytes = 0;     // what the deck read from the reply holds
std::size_t compile_bytes = 0;  // the most a copy and its compile held at once
std::size_t compiled_edits = 0;
std::string first_failure;

void BM_parse(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        Json parsed = Json::parse(inputs->text);
        benchmark::DoNotOptimize(parsed);
        parse_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_compile(benchmark::State& state) {
    {
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        gslides::model::Deck copy = inputs->deck;
        auto plans = compile::compile(copy, inputs->edits);
        benchmark::DoNotOptimize(plans);
        compile_bytes = peak_bytes.load() - before;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        gslides::model::Deck copy = inputs->deck;
        auto plans = compile::compile(copy, inputs->edits);
        benchmark::DoNotOptimize(plans);
        compile_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        compiled_edits = 0;
        first_failure.clear();
        for (const auto& plan : plans) {
            if (std::holds_alternative<compile::Compiled>(plan)) {
                ++compiled_edits;
            } else if (first_failure.empty()) {
                first_failure = std::get<compile::Failed>(plan).message;
            }
        }
    }
}

BENCHMARK(BM_parse)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_compile)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One reading, and with "compile" one compile on a copy, in a process of
// its own for its parent to take the peak of.
int peak_mode(std::string_view what, const fs::path& file) {
    const std::string text = read_all(file);
    const Json parsed = Json::parse(text);
    const auto deck = gslides::model::deck(parsed);
    if (what == "compile") {
        auto copy = deck;
        const auto plans = compile::compile(copy, make_edits());
        if (plans.size() != static_cast<std::size_t>(kEdits)) quit("edits went missing");
    } else if (what != "deck") {
        quit("--peak takes deck or compile");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--peak=parse") {
        const Json parsed = Json::parse(read_all(argv[2]));
        return parsed.is_object() ? 0 : 1;
    }
    if (argc == 3 && std::string_view(argv[1]).starts_with("--peak=")) {
        return peak_mode(std::string_view(argv[1]).substr(7), argv[2]);
    }
    benchmark::Initialize(&argc, argv);

    Inputs made;
    char folder_template[] = "/tmp/gslides-compile-bench-XXXXXX";
    if (!::mkdtemp(folder_template)) quit("cannot make a temporary folder");
    made.folder = folder_template;
    made.file = made.folder / "presentation.json";
    made.text = gslides_bench::make_reply();
    {
        std::ofstream out(made.file, std::ios::binary);
        out << made.text;
        if (!out) quit("cannot write the reply");
    }
    {
        const Json parsed = Json::parse(made.text);
        const std::size_t before = live_bytes.load();
        made.deck = gslides::model::deck(parsed);
        deck_bytes = live_bytes.load() - before;
    }
    made.edits = make_edits();
    inputs = &made;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double parse = mean(parse_seconds);
    const double compiled = mean(compile_seconds);
    const std::uint64_t parse_peak = child_peak_rss("parse", made.file);
    const std::uint64_t deck_peak = child_peak_rss("deck", made.file);
    const std::uint64_t compile_peak = child_peak_rss("compile", made.file);
    const auto megabytes = [](double bytes) { return bytes / 1e6; };
    const double one_deck = static_cast<double>(deck_peak) - static_cast<double>(parse_peak);
    const double extra = static_cast<double>(compile_peak) - static_cast<double>(deck_peak);
    std::printf(
        "reply %.1f MB, %d slides: compile of %d edits %.1f ms, parse %.1f ms (compile/parse %.2fx); "
        "%zu edits compiled%s%s; peak RSS parse + deck() %.1f MB, + compile %.1f MB (+%.1f MB; one deck %.1f MB, "
        "extra/deck %.2fx); allocated: the deck holds %.1f MB, a copy and its compile at most %.1f MB (%.2fx)\n",
        megabytes(static_cast<double>(made.text.size())), gslides_bench::kSlides, kEdits, compiled * 1e3, parse * 1e3,
        parse > 0 ? compiled / parse : 0.0, compiled_edits,
        first_failure.empty() ? "" : ", first failure: ", first_failure.c_str(),
        megabytes(static_cast<double>(deck_peak)), megabytes(static_cast<double>(compile_peak)), megabytes(extra),
        megabytes(one_deck), one_deck > 0 ? extra / one_deck : 0.0, megabytes(static_cast<double>(deck_bytes)),
        megabytes(static_cast<double>(compile_bytes)),
        deck_bytes > 0 ? static_cast<double>(compile_bytes) / static_cast<double>(deck_bytes) : 0.0);
    fs::remove_all(made.folder);
    return 0;
}
