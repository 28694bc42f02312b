// Reading a Slides presentation reply into the deck model, beside parsing the
// same bytes into JSON and hashing them with sha256sum, in one run.
//
// The reply is made at start (gslides_synthetic_deck.h). deck() starts from
// the parsed value, as the Slides head holds it; the parse is core::Json::parse of the whole text, the least
// any reader of the reply pays; sha256sum is spawned on the reply's file.
//
//   gslides_deck_bench [benchmark flags]
//   gslides_deck_bench --peak=parse|deck FILE   (one reading, for its peak RSS)
//
// After the runs a line gives the mean times, the ratio of deck() to the
// parse, and the peak resident size of a process that parses the file
// against one that parses it and reads the deck (each run again with
// --peak, its high-water mark taken from the kernel when it ends).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gslides/model.h"
#include "gslides_synthetic_deck.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using core::Json;
using Clock = std::chrono::steady_clock;
using gslides_bench::child_peak_rss;
using gslides_bench::kSlides;
using gslides_bench::make_reply;
using gslides_bench::mean;
using gslides_bench::quit;
using gslides_bench::read_all;

// ---------------------------------------------------------------- the runs

struct Reply {
    fs::path folder;
    fs::path file;
    std::string text;
    Json parsed;
};
Reply* reply = nullptr;

std::vector<double> parse_seconds, deck_seconds, sha_seconds;

void BM_parse(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        Json parsed = Json::parse(reply->text);
        benchmark::DoNotOptimize(parsed);
        parse_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply->text.size()));
}

void BM_deck(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        auto deck = gslides::model::deck(reply->parsed);
        benchmark::DoNotOptimize(deck);
        deck_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply->text.size()));
}

void BM_sha256sum(benchmark::State& state) {
    const std::string file = reply->file.string();
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char* args[] = {const_cast<char*>("sha256sum"), const_cast<char*>(file.c_str()), nullptr};
        const int spawned = posix_spawnp(&child, "sha256sum", &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            quit("sha256sum failed");
        }
        sha_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply->text.size()));
}

BENCHMARK(BM_parse)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_deck)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_sha256sum)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One reading in a process of its own, for its parent to take the peak of.
int peak_mode(std::string_view what, const fs::path& file) {
    const std::string text = read_all(file);
    const Json parsed = Json::parse(text);
    if (what == "deck") {
        const auto deck = gslides::model::deck(parsed);
        if (deck.slides.size() != static_cast<std::size_t>(kSlides)) quit("the deck lost slides");
    } else if (what != "parse") {
        quit("--peak takes parse or deck");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]).starts_with("--peak=")) {
        return peak_mode(std::string_view(argv[1]).substr(7), argv[2]);
    }
    benchmark::Initialize(&argc, argv);

    Reply made;
    char folder_template[] = "/tmp/gslides-deck-bench-XXXXXX";
    if (!::mkdtemp(folder_template)) quit("cannot make a temporary folder");
    made.folder = folder_template;
    made.file = made.folder / "presentation.json";
    made.text = make_reply();
    {
        std::ofstream out(made.file, std::ios::binary);
        out << made.text;
        if (!out) quit("cannot write the reply");
    }
    made.parsed = Json::parse(made.text);
    reply = &made;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double parse = mean(parse_seconds);
    const double deck = mean(deck_seconds);
    const double sha = mean(sha_seconds);
    const std::uint64_t parse_peak = child_peak_rss("parse", made.file);
    const std::uint64_t deck_peak = child_peak_rss("deck", made.file);
    const double size = static_cast<double>(made.text.size());
    std::printf(
        "reply %.1f MB, %d slides: deck() %.1f ms, parse %.1f ms (deck/parse %.2fx), sha256sum %.1f ms; "
        "peak RSS parse %.1f MB, parse + deck() %.1f MB (+%.1f MB, %.2fx the reply)\n",
        size / 1e6, kSlides, deck * 1e3, parse * 1e3, parse > 0 ? deck / parse : 0.0, sha * 1e3,
        static_cast<double>(parse_peak) / 1e6, static_cast<double>(deck_peak) / 1e6,
        (static_cast<double>(deck_peak) - static_cast<double>(parse_peak)) / 1e6,
        (static_cast<double>(deck_peak) - static_cast<double>(parse_peak)) / size);
    fs::remove_all(made.folder);
    return 0;
}
