// Read-modify-writes of the templates store under its one lock: a store of
// 200 templates and 400 origins in a temporary application-data folder, and
// 800 changes, alternately a new Excel template record and a chart-defaults
// assignment, each one update_store cycle (read, parse, change, write through
// the atomic write). BM_threads makes them from 16 threads of 50 each,
// BM_one_thread the same 800 from one thread, in the same run; the ratio of
// the two is printed at the end (target: the threads within 1.2x of one
// thread). After each iteration, outside the timing, every change is looked
// for in the file.
//
// update_store also takes the lock shared with other Hubs on the home.
// BM_shared_lock_paired makes the same 800 from one thread, a pair of changes
// (an Excel template and an assignment) at a time, alternately through
// update_store and through the same reading, change and atomic write under
// the in-process lock alone, and times each side. The sides take turns in
// the order ABBA, so the store growing with every Excel template and a
// machine whose load changes over the run weigh on both alike; the ratio of
// the two totals is printed (target: the shared lock within 1.1x).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pptx_file/write_atomic.h"
#include "slide_templates/lookup.h"
#include "slide_templates/records.h"
#include "slide_templates/store.h"

#include "time_ratio.h"

namespace {

namespace fs = std::filesystem;
using namespace slide_templates;

constexpr int kThreads = 16;
constexpr int kChangesPerThread = 50;
constexpr int kSlides = 70;
constexpr int kPptx = 70;
constexpr int kDocs = 60;
constexpr int kTemplates = kSlides + kPptx + kDocs;
constexpr int kOrigins = 400;

// An isolated Hub home in a temporary folder for the whole process.
struct BenchHome {
    fs::path root;
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "template-store-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("PLOTWRIGHT_EVAL", "1", 1);
        ::setenv("PLOTWRIGHT_HOME", root.c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

BenchHome& bench_home() {
    static BenchHome home;
    return home;
}

std::string template_id(int i) { return "template-" + std::to_string(i); }

// The store every iteration starts from.
File starting_store() {
    File file;
    for (int i = 0; i < kTemplates; ++i) {
        const std::string id = template_id(i);
        if (i < kSlides) {
            SlideTemplate t{id,
                            "Slides " + std::to_string(i),
                            "https://docs.google.com/presentation/d/p" + id,
                            "p" + id,
                            std::nullopt,
                            {}};
            t.shared.space = TemplateSpace{"project", "project-1", "Marketing"};
            file.google_slides.push_back(std::move(t));
        } else if (i < kSlides + kPptx) {
            PptxTemplate t;
            t.id = id;
            t.name = "Deck " + std::to_string(i);
            t.file_name = id + ".pptx";
            t.slides = 12;
            t.colors = {"#4285F4", "#212121", "#78909C", "#FFAB40", "#0097A7", "#EEFF41"};
            file.powerpoint.push_back(std::move(t));
        } else {
            file.google_docs.push_back(DocTemplate{id,
                                                   "Doc " + std::to_string(i),
                                                   "https://docs.google.com/document/d/d" + id,
                                                   "d" + id,
                                                   std::nullopt,
                                                   {}});
        }
    }
    for (int i = 0; i < kOrigins; ++i) {
        file.origins.push_back(Origin{"pptx", "/home/someone/Documents/deck-" + std::to_string(i) + ".pptx",
                                      template_id(i % kTemplates), 0, std::string(64, 'a'),
                                      1700000000u + static_cast<std::uint64_t>(i)});
    }
    return file;
}

// Change `index` of thread `thread`: even ones add an Excel template, odd ones
// assign chart defaults to one of the thread's own templates.
core::Result<bool> apply_change(File& store, int thread, int index) {
    const std::string tag = std::to_string(thread) + "-" + std::to_string(index);
    if (index % 2 == 0) {
        TRY(insert_office(store, OfficeKind::excel, {"book-" + tag, "Book " + tag, "book-" + tag + ".xlsx"}));
    } else {
        const int owned = thread + kThreads * ((index / 2) % (kTemplates / kThreads));
        TRY(assign(store, template_id(owned), "cd-" + tag));
    }
    return true;
}

bool make_change(int thread, int index) {
    return update_store([&](File& store) { return apply_change(store, thread, index); }).ok();
}

// The same change without the lock other processes share: what update_store
// does, step by step, under the in-process lock only.
bool make_change_in_process_only(int thread, int index) {
    const std::lock_guard lock(store_mutex());
    const auto path = file_path();
    if (!path.ok()) return false;
    File store = load(*path);
    if (!apply_change(store, thread, index).ok()) return false;
    return pptx_file::write_atomic(*path, store_text(store)).ok();
}

void run_thread(int thread, bool* failed) {
    for (int i = 0; i < kChangesPerThread; ++i) {
        if (!make_change(thread, i)) *failed = true;
    }
}

// The chart defaults each template must hold once every change is made:
// the last one its thread gave it.
std::map<std::string, std::string> expected_assignments() {
    std::map<std::string, std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 1; i < kChangesPerThread; i += 2) {
            const int owned = t + kThreads * ((i / 2) % (kTemplates / kThreads));
            expected[template_id(owned)] = "cd-" + std::to_string(t) + "-" + std::to_string(i);
        }
    }
    return expected;
}

std::string missing_change() {
    const File file = load(*file_path());
    if (file.origins.size() != static_cast<std::size_t>(kOrigins)) return "origins were lost";
    if (file.excel.size() != static_cast<std::size_t>(kThreads * kChangesPerThread / 2)) {
        return "Excel templates: " + std::to_string(file.excel.size());
    }
    std::map<std::string, std::string> found;
    for (const auto& t : file.google_slides) found[t.id] = t.chart_defaults_id.value_or("");
    for (const auto& t : file.powerpoint) found[t.id] = t.chart_defaults_id.value_or("");
    for (const auto& t : file.google_docs) found[t.id] = t.chart_defaults_id.value_or("");
    if (found.size() != static_cast<std::size_t>(kTemplates)) return "templates were lost";
    for (const auto& [id, value] : expected_assignments()) {
        if (found[id] != value) return "chart defaults of " + id + ": " + found[id];
    }
    return "";
}

void fresh_store() {
    bench_home();
    auto path = file_path();
    const core::Status saved = path.ok() ? save(*path, starting_store()) : core::Status(path.take_error());
    if (!saved.ok()) {
        std::fprintf(stderr, "the starting store was not written: %s\n", saved.error().c_str());
        std::abort();
    }
}

void check_changes(benchmark::State& state, bool failed) {
    if (failed) {
        state.SkipWithError("a change failed");
        return;
    }
    if (const std::string missing = missing_change(); !missing.empty()) state.SkipWithError(missing.c_str());
}

void BM_threads(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_store();
        bool failed[kThreads] = {};
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(run_thread, t, &failed[t]);
        for (auto& thread : threads) thread.join();
        state.PauseTiming();
        bool any = false;
        for (bool f : failed) any = any || f;
        check_changes(state, any);
        state.ResumeTiming();
    }
    state.counters["changes"] = kThreads * kChangesPerThread;
}
BENCHMARK(BM_threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_one_thread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_store();
        bool failed = false;
        state.ResumeTiming();
        for (int t = 0; t < kThreads; ++t) run_thread(t, &failed);
        state.PauseTiming();
        check_changes(state, failed);
        state.ResumeTiming();
    }
    state.counters["changes"] = kThreads * kChangesPerThread;
}
BENCHMARK(BM_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Seconds spent in each side's changes over all iterations of
// BM_shared_lock_paired.
struct PairedTotals {
    double shared_lock = 0;
    double in_process_only = 0;
};

PairedTotals& paired_totals() {
    static PairedTotals totals;
    return totals;
}

// Pairs 0 and 3 of every four go through update_store, pairs 1 and 2 under
// the in-process lock alone.
bool through_shared_lock(int thread, int index) {
    const int pair = (thread * kChangesPerThread + index) / 2;
    return pair % 4 == 0 || pair % 4 == 3;
}

void BM_shared_lock_paired(benchmark::State& state) {
    static_assert(kThreads * kChangesPerThread % 8 == 0, "every side gets as many pairs in each place of ABBA");
    PairedTotals& totals = paired_totals();
    totals = {};
    for (auto _ : state) {
        state.PauseTiming();
        fresh_store();
        bool failed = false;
        state.ResumeTiming();
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kChangesPerThread; ++i) {
                const bool shared = through_shared_lock(t, i);
                const auto start = std::chrono::steady_clock::now();
                const bool made = shared ? make_change(t, i) : make_change_in_process_only(t, i);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                (shared ? totals.shared_lock : totals.in_process_only) += took.count();
                failed = failed || !made;
            }
        }
        state.PauseTiming();
        check_changes(state, failed);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["shared_lock_ms"] = totals.shared_lock * 1000 / iterations;
    state.counters["in_process_only_ms"] = totals.in_process_only * 1000 / iterations;
}
BENCHMARK(BM_shared_lock_paired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("BM_threads", "BM_one_thread", "threads / one thread", 1.2);
    if (const PairedTotals& totals = paired_totals(); totals.in_process_only > 0) {
        std::printf("shared lock / in-process lock only: %.3f (target at most 1.1)\n",
                    totals.shared_lock / totals.in_process_only);
    }
    benchmark::Shutdown();
    return 0;
}
