// Reading a .pptx into a Package and writing it back as ZIP bytes, as the
// file head does with a deck on disk: the file's bytes are read, unpacked into
// parts and dropped, and the parts are packed again.
//
//   package_bench --deck=FILE [benchmark flags]       times read + to_bytes of FILE
//   package_bench --make-large-deck=OUT --base=FILE   writes FILE plus 250 MB of
//                                                      random media and 50 MB of slide XML
//
// bench/package_bench.sh runs both on the largest corpus deck and beside
// unzip and zip over the same parts, and reports the peak resident size.
#include "core/files.h"
#include "pptx_file/package.h"
#include "pptx_file/write_atomic.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMB = 1'000'000;
constexpr std::size_t kMediaParts = 25;   // 25 x 10 MB of random bytes
constexpr std::size_t kSlideParts = 50;   // 50 x 1 MB of slide XML

std::string g_deck;

[[noreturn]] void quit(const std::string& message) {
    std::fprintf(stderr, "package_bench: %s\n", message.c_str());
    std::exit(2);
}

// Bytes that no compressor shrinks, as photographs and video are.
std::string random_bytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min(sizeof word, size - at));
    }
    return bytes;
}

// A slide of about `size` bytes: text boxes with their positions and runs,
// each a little different, so it deflates about as real slides do.
std::string slide_xml(std::size_t size, std::size_t slide, std::mt19937_64& random) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>)";
    for (std::size_t shape = 2; xml.size() < size; ++shape) {
        const auto n = [&](std::uint64_t range) { return std::to_string(random() % range); };
        xml += R"(<p:sp><p:nvSpPr><p:cNvPr id=")" + std::to_string(shape) + R"(" name="TextBox )" +
               std::to_string(shape) + R"("/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=")" +
               n(12'000'000) + R"(" y=")" + n(6'800'000) + R"("/><a:ext cx=")" + n(4'000'000) + R"(" cy=")" +
               n(900'000) + R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)"
               R"(<p:txBody><a:bodyPr wrap="square"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" sz=")" +
               n(4000) + R"(" dirty="0"/><a:t>Slide )" + std::to_string(slide) + ": revenue in region " + n(90) +
               " rose by " + n(1000) + " thousand, margin " + n(100) + "." + n(10) +
               " per cent</a:t></a:r></a:p></p:txBody></p:sp>";
    }
    return xml + "</p:spTree></p:cSld></p:sld>";
}

void make_large_deck(const std::string& out, const std::string& base) {
    const auto bytes = core::read_file(base);
    if (!bytes.ok()) quit(bytes.error());
    auto package = pptx_file::Package::read(*bytes);
    if (!package.ok()) quit(base + ": " + package.error());
    std::mt19937_64 random(20261214);
    for (std::size_t i = 1; i <= kMediaParts; ++i) {
        package->set_part("ppt/media/bench" + std::to_string(i) + ".png", random_bytes(10 * kMB, random));
    }
    for (std::size_t i = 1; i <= kSlideParts; ++i) {
        package->set_part("ppt/slides/bench" + std::to_string(i) + ".xml", slide_xml(kMB, i, random));
    }
    const auto written = package->to_bytes();
    if (!written.ok()) quit(written.error());
    if (const auto saved = pptx_file::write_atomic(out, *written); !saved.ok()) quit(saved.error());
}

void BM_ReadAndWriteDeck(benchmark::State& state) {
    std::uint64_t unpacked = 0;
    std::uint64_t packed = 0;
    for (auto _ : state) {
        auto file = core::read_file(g_deck);
        if (!file.ok()) quit(file.error());
        packed = file->size();
        auto package = pptx_file::Package::read(*file);
        if (!package.ok()) quit(package.error());
        std::string().swap(*file);  // the file head lets go of the file's bytes once they are parts
        const auto written = package->to_bytes();
        if (!written.ok()) quit(written.error());
        benchmark::DoNotOptimize(written->data());
        unpacked = 0;
        for (const auto& part : package->parts()) unpacked += part.bytes->size();
    }
    state.counters["packed_MB"] = static_cast<double>(packed) / kMB;
    state.counters["unpacked_MB"] = static_cast<double>(unpacked) / kMB;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unpacked));
}
BENCHMARK(BM_ReadAndWriteDeck)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

std::string flag_value(std::string_view arg, std::string_view name) {
    return arg.starts_with(name) ? std::string(arg.substr(name.size())) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string make_out;
    std::string base;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--deck=")) g_deck = flag_value(arg, "--deck=");
        else if (arg.starts_with("--make-large-deck=")) make_out = flag_value(arg, "--make-large-deck=");
        else if (arg.starts_with("--base=")) base = flag_value(arg, "--base=");
        else quit("unknown argument " + std::string(arg));
    }
    if (!make_out.empty()) {
        if (base.empty()) quit("--make-large-deck needs --base=FILE");
        make_large_deck(make_out, base);
        return 0;
    }
    if (g_deck.empty()) quit("usage: package_bench --deck=FILE | --make-large-deck=OUT --base=FILE");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
