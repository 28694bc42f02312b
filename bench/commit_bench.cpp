// A commit of edited charts into a 40-slide deck, beside the sum of its parts
// done directly in the same run.
//
// The charts are drawn by in-process stand-in windows (the chart page
// stand-in in a headless shell), as in the tests. A commit of N charts opens
// N renderer sessions from the file, renders each, puts every picture back,
// writes the deck (checking it is unchanged first), reads it back to verify
// and closes the sessions. Its parts, done directly: the same N session
// openings, renders and closes, one Package::read of the deck, one to_bytes
// and one write_atomic. What the commit adds beyond them (the placed check
// of each chart, the picture splices, the re-check and the read-back) is
// its overhead.
//
//   commit_bench [benchmark flags]
//
// After the runs a line per N gives the ratio of the commit to its parts
// and the overhead per chart.
#include "core/files.h"
#include "pptx_file/path_lock.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "stand_in_hub.h"
#include "support/env.h"
#include "test_decks.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace head = pptx_file_head;

constexpr std::size_t kSlides = 40;
constexpr std::size_t kMostCharts = 8;

[[noreturn]] void quit(const std::string& message) {
    std::fprintf(stderr, "commit_bench: %s\n", message.c_str());
    std::exit(2);
}

struct World {
    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    head_test::StandInHub hub;
    fs::path deck;
};

World* g_world = nullptr;

// Mean seconds per iteration, by chart count: the commit and its parts.
std::map<std::size_t, double> g_commit;
std::map<std::size_t, double> g_parts;

std::vector<pptx_file::FileChartRef> charts(std::size_t count) {
    const std::string id = pptx_preview::preview_id(g_world->deck);
    std::vector<pptx_file::FileChartRef> refs;
    for (std::size_t n = 1; n <= count; ++n) {
        // Charts sit on every fifth slide, spread through the deck.
        refs.push_back({id, head_test::kFirstSlideId + static_cast<std::uint32_t>((n - 1) * 5), head_test::kPictureId});
    }
    return refs;
}

template <typename T>
T must(runtime::AsResult<T> result, std::string_view what) {
    if (!result.ok()) quit(fmt::format("{}: {}", what, result.error()));
    return std::move(result).value();
}

void BM_Commit(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    head::CommitRequest request;
    request.file_path = g_world->deck.string();
    for (const auto& ref : charts(count)) request.chart_refs.push_back(ref.to_ref());
    head_test::StandInHub& hub = g_world->hub;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = must<chart_channel::Outcome<core::Json>>(hub.runtime.block_on(head::commit(hub.channel(), request)),
                                                              "commit");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!reply.ok()) quit(reply.error().message);
        for (const core::Json& report : (*reply)["charts"]) {
            if (report.value("verified", core::Json()) != true) quit("a chart was not verified: " + report.dump());
        }
    }
    g_commit[count] = seconds / static_cast<double>(state.iterations());
}

runtime::Task<chart_channel::Outcome<std::size_t>> open_render_close(chart_channel::Channel channel,
                                                                      std::vector<pptx_file::FileChartRef> refs) {
    std::size_t bytes = 0;
    for (const auto& ref : refs) {
        auto rendered = co_await head::render(channel, ref);
        if (!rendered.ok()) co_return rendered.take_error();
        bytes += rendered->bytes.size();
        co_await head::close(channel, ref);
    }
    co_return bytes;
}

void BM_Parts(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<pptx_file::FileChartRef> refs = charts(count);
    head_test::StandInHub& hub = g_world->hub;
    const fs::path copy = g_world->dir / "written.pptx";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto rendered = must<chart_channel::Outcome<std::size_t>>(
            hub.runtime.block_on(open_render_close(hub.channel(), refs)), "renders");
        if (!rendered.ok()) quit(rendered.error().message);
        auto bytes = core::read_file(g_world->deck);
        if (!bytes.ok()) quit(bytes.error());
        auto package = pptx_file::Package::read(*bytes);
        if (!package.ok()) quit(package.error());
        auto written = package->to_bytes();
        if (!written.ok()) quit(written.error());
        if (auto done = pptx_file::write_atomic(copy, *written); !done.ok()) quit(done.error());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_parts[count] = seconds / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) quit(fmt::format("unknown argument {}", argv[1]));
    auto world = std::make_unique<World>();
    g_world = world.get();
    std::vector<std::pair<std::size_t, head_test::PictureKind>> pictures;
    for (std::size_t n = 1; n <= kMostCharts; ++n) pictures.emplace_back((n - 1) * 5 + 1, head_test::PictureKind::chart_png);
    auto deck_bytes = head_test::test_deck(kSlides, pictures).to_bytes();
    if (!deck_bytes.ok()) quit(deck_bytes.error());
    g_world->deck = g_world->dir / "deck.pptx";
    if (auto written = pptx_file::write_atomic(g_world->deck, *deck_bytes); !written.ok()) quit(written.error());
    g_world->deck = fs::canonical(g_world->deck);
    // The parts' sessions name the deck by its id: make it known, as a listing would.
    (void)must<chart_channel::Outcome<head::Deck>>(
        g_world->hub.runtime.block_on(head::resolve(g_world->deck.string(), std::nullopt)), "resolve");

    for (const auto& [name, run] : {std::pair{"BM_Commit", &BM_Commit}, std::pair{"BM_Parts", &BM_Parts}}) {
        benchmark::RegisterBenchmark(name, run)
            ->Arg(1)
            ->Arg(static_cast<std::int64_t>(kMostCharts))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [count, commit] : g_commit) {
        const auto parts = g_parts.find(count);
        if (parts == g_parts.end() || parts->second <= 0) continue;
        std::printf("%zu chart(s): commit %.1f ms, parts %.1f ms: %.2fx, overhead %.2f ms a chart\n", count,
                    commit * 1e3, parts->second * 1e3, commit / parts->second,
                    (commit - parts->second) * 1e3 / static_cast<double>(count));
    }
    world.reset();
    return 0;
}
