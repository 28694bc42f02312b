// The editors' save of a large presentation beside what copying and checking
// its bytes costs with standard tools, in one run.
//
// The deck is made at start in a temporary folder: a corpus deck whose four
// pictures carry charts, plus 200 MB of stored media (the size of decks with
// video or many photos). The save is the whole presentation save the
// command runs: the day's backup (written atomically), the chart-data rule
// (the existing deck's charts, the new deck unpacked and checked) and the
// atomic write of the new bytes, which keep every chart. Each run makes a
// backup, as the first save of a day does. The reference is `cp` of the deck
// plus `unzip -tq` of the old and the new bytes: one copy and two checked
// reads, the least a backed-up, checked save can do.
//
//   save_bench [--deck=FILE] [benchmark flags]
//
// After the runs a line gives the ratio of the mean times, and the peak
// resident size of one save in a fresh process (the program run again with
// --rss, its high-water mark taken from the kernel when it ends) beside the
// deck's size.
#include "chart_png/chart_png.h"
#include "core/files.h"
#include "crypto/crypto.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "slide_save/slide_save.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMediaParts = 20;
constexpr std::size_t kMediaPartBytes = 10'000'000;  // 20 x 10 MB = 200 MB

[[noreturn]] void quit(const std::string& message) {
    std::fprintf(stderr, "save_bench: %s\n", message.c_str());
    std::exit(2);
}

template <typename T>
T or_quit(core::Result<T> result, std::string_view what) {
    if (!result.ok()) quit(fmt::format("{}: {}", what, result.error()));
    return std::move(result).value();
}

// ---------------------------------------------------------------- chart pictures

void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type);
    chunk.append(data);
    const std::string crc_input = std::string(type) + std::string(data);
    put_be32(chunk, static_cast<std::uint32_t>(
                        ::crc32(0, reinterpret_cast<const Bytef*>(crc_input.data()), static_cast<uInt>(crc_input.size()))));
    return chunk;
}

std::string deflated(std::string_view bytes) {
    uLongf size = ::compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (::compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                   static_cast<uLong>(bytes.size())) != Z_OK) {
        quit("zlib refused to compress");
    }
    out.resize(size);
    return out;
}

// A 1x1 chart PNG carrying the chart's data, as chart windows write them.
std::string chart_png(std::string_view title) {
    const std::string payload = "\x01" + deflated(fmt::format(
                                             R"({{"chartType":"bar","title":"{}","seriesData":[["","Q1","Q2"],["Nord",3,4]]}})", title));
    std::string header;
    put_be32(header, 1);
    put_be32(header, 1);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("prIv", payload) +
           png_chunk("IDAT", deflated(std::string(5, '\0'))) + png_chunk("IEND", "");
}

// A chart on every picture of the deck, titled after `edition`.
void place_charts(pptx_file::Package& deck, std::string_view edition) {
    for (const pptx_file::Slide& slide : or_quit(deck.slides(), "slides")) {
        const auto pictures = or_quit(pptx_file::parse_pictures(or_quit(deck.part_str(slide.part), slide.part)), slide.part);
        for (const pptx_file::RawPic& pic : pictures) {
            const std::string png = chart_png(fmt::format("{} {}", edition, pic.shape_id));
            const auto payload = or_quit(chart_png::extract_chart_payload_bytes(png), "payload");
            const auto placed = deck.replace_chart(slide.part, pic.shape_id, png, crypto::base64_encode(*payload), "bench");
            if (!placed.ok()) quit(fmt::format("{}: {}", slide.part, placed.error()));
        }
    }
}

// ---------------------------------------------------------------- the decks

struct Decks {
    fs::path folder;
    fs::path deck;      // the file the editor saves over
    fs::path new_deck;  // the editor's bytes, for unzip
    std::string new_bytes;
    std::uint64_t size = 0;
};

Decks* decks = nullptr;

void write_file(const fs::path& path, std::string_view bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        quit("could not write " + path.string());
    }
}
std::vector<double> save_seconds;
std::vector<double> reference_seconds;

Decks make_decks(const fs::path& corpus_deck) {
    pptx_file::Package deck = or_quit(pptx_file::Package::read(or_quit(core::read_file(corpus_deck), "deck")), "deck");
    place_charts(deck, "Umsatz");
    for (std::size_t i = 1; i <= kMediaParts; ++i) {
        deck.set_part(fmt::format("ppt/media/bench{}.mp4", i), std::string(kMediaPartBytes, static_cast<char>('a' + i)));
    }
    Decks made;
    made.folder = fs::temp_directory_path() / fmt::format("save_bench-{}", ::getpid());
    fs::create_directories(made.folder);
    made.deck = made.folder / "Deck.pptx";
    made.new_deck = made.folder / "edited.pptx";
    const std::string old_bytes = or_quit(deck.to_bytes(), "old deck");
    place_charts(deck, "Umsatz 2026");
    made.new_bytes = or_quit(deck.to_bytes(), "new deck");
    made.size = old_bytes.size();
    write_file(made.deck, old_bytes);
    write_file(made.new_deck, made.new_bytes);
    return made;
}

core::SystemTime day(int n) { return std::chrono::system_clock::now() + std::chrono::hours(24 * n); }

void save_once(const Decks& d, int day_number) {
    const auto saved = slide_save::save_with_backup(d.deck, std::nullopt, d.folder / "backups", d.new_bytes, day(day_number));
    if (!saved.ok()) quit(saved.error());
}

// ---------------------------------------------------------------- the benchmarks

void BM_save(benchmark::State& state) {
    int day_number = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        save_once(*decks, ++day_number);
        save_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        fs::remove_all(decks->folder / "backups");
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(decks->size) / 1e6;
}

void BM_cp_and_unzip(benchmark::State& state) {
    const std::string command = fmt::format("cp '{}' '{}' && unzip -tq '{}' >/dev/null && unzip -tq '{}' >/dev/null",
                                            decks->deck.string(), (decks->folder / "copy.pptx").string(),
                                            decks->deck.string(), decks->new_deck.string());
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) quit("cp or unzip failed: " + command);
        reference_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        fs::remove(decks->folder / "copy.pptx");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_save)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_cp_and_unzip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// One save in a process of its own: the editor's bytes in memory, as the
// command holds them, and the save. Its peak resident size is its parent's
// to read.
int rss_mode(const fs::path& folder) {
    Decks d;
    d.folder = folder;
    d.deck = folder / "Deck.pptx";
    d.new_bytes = or_quit(core::read_file(folder / "edited.pptx"), "edited deck");
    save_once(d, 1000);
    return 0;
}

// The peak resident size of `--rss folder` run in a child, in bytes.
std::uint64_t child_peak_rss(const fs::path& folder) {
    const pid_t child = ::fork();
    if (child < 0) quit("fork failed");
    if (child == 0) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--rss", folder.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        quit("the --rss run failed");
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--rss") return rss_mode(argv[2]);

    fs::path corpus_deck = fs::path(HUB_CORPUS_DIR) / "pptx" / "pypptx-shp-picture.pptx";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--deck=")) {
            corpus_deck = arg.substr(7);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    Decks made = make_decks(corpus_deck);
    decks = &made;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double save = mean(save_seconds);
    const double reference = mean(reference_seconds);
    const std::uint64_t peak = child_peak_rss(made.folder);
    std::printf("deck %.1f MB: save %.0f ms, cp + unzip -tq x2 %.0f ms (%.2fx); peak RSS of one save %.1f MB (%.2fx the deck)\n",
                static_cast<double>(made.size) / 1e6, save * 1e3, reference * 1e3, reference > 0 ? save / reference : 0.0,
                static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(made.size));
    fs::remove_all(made.folder);
    return 0;
}
