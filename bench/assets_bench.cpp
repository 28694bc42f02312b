// Serving front-end files: a cold request decodes the brotli stream, a cached
// one hands out the buffer decoded before.
#include "asset_pack/pack.h"
#include "assets/page_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Only the cache size differs from the defaults that the cached benchmarks use, so the gap between
// a cold and a cached figure comes from the cache.
assets::PageServerOptions cache_off() {
    assets::PageServerOptions options;
    options.cache_bytes = 0;
    return options;
}

// A packed front end with one script of the given size, shaped like bundled
// JavaScript so that it compresses about as well as the real bundles.
struct SyntheticFrontEnd {
    // The order matters: the files are written first, then the folder is packed, then the table is
    // built from the packed index and blob.
    explicit SyntheticFrontEnd(std::size_t script_bytes) {
        // mkdtemp replaces the X's in the string it is given, so the pattern must be writable and
        // afterwards holds the real path.
        std::string pattern = (fs::temp_directory_path() / "assets-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
        std::string script;
        // Whole lines are added until the size is reached or passed, and the resize below cuts the
        // script to exactly script_bytes. The counter makes each function name unique, while the
        // multiplier repeats every 97 lines.
        for (std::size_t i = 0; script.size() < script_bytes; ++i) {
            script += "export function chart" + std::to_string(i) + "(data) { return data.map((v) => v * " +
                      std::to_string(i % 97) + ").filter(Boolean); }\n";
        }
        script.resize(script_bytes);
        // The unnamed stream is closed at the end of its statement, so the contents are on file
        // before pack_folder reads them.
        std::ofstream(folder / "index.html") << "<!doctype html><script src=/app.js></script><script>boot()</script>";
        std::ofstream(folder / "app.js") << script;
        packed = asset_pack::pack_folder(folder).value();
        table = assets::AssetTable::from_bytes(packed.index, packed.blob).value();
    }
    ~SyntheticFrontEnd() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    asset_pack::Packed packed;
    std::optional<assets::AssetTable> table;
};

void serve_loop(benchmark::State& state, const assets::PageServer& server, const char* url) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = server.serve(url);
        bytes += response.body_view().size();
        benchmark::DoNotOptimize(response);
    }
    // The total over all iterations, counted from the response bodies, so throughput is in bytes
    // served and not in compressed bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ServeEmbeddedPage_Cold(benchmark::State& state) {
    const assets::PageServer server(assets::embedded_table().value(), cache_off());
    serve_loop(state, server, "hubwindow://localhost/index.html");
}
BENCHMARK(BM_ServeEmbeddedPage_Cold);

void BM_ServeEmbeddedPage_Cached(benchmark::State& state) {
    const assets::PageServer server(assets::embedded_table().value());
    // Fills the cache before timing starts; otherwise the first timed pass would include the
    // decoding.
    server.serve("hubwindow://localhost/index.html");
    serve_loop(state, server, "hubwindow://localhost/index.html");
}
BENCHMARK(BM_ServeEmbeddedPage_Cached);

void BM_ServeScript_Cold(benchmark::State& state) {
    const SyntheticFrontEnd front_end(static_cast<std::size_t>(state.range(0)));
    // Declared after front_end and so destroyed before it.
    const assets::PageServer server(*front_end.table, cache_off());
    serve_loop(state, server, "hubwindow://localhost/app.js");
}
// The sizes are 65,536 and 4,194,304 bytes, read back through state.range(0) as the script's
// length.
BENCHMARK(BM_ServeScript_Cold)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_ServeScript_Cached(benchmark::State& state) {
    const SyntheticFrontEnd front_end(static_cast<std::size_t>(state.range(0)));
    const assets::PageServer server(*front_end.table);
    server.serve("hubwindow://localhost/app.js");
    serve_loop(state, server, "hubwindow://localhost/app.js");
}
BENCHMARK(BM_ServeScript_Cached)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
