// The document editor's fonts for a .docx naming 24 families (Noto Sans,
// whose name begins some two hundred installed files, among them) over the
// installed font folders, beside fontconfig's `fc-list : family file`, which
// lists every installed font with its families from its cache, in the same
// run. Every call reads the document and the folders afresh, as the command
// does.
#include "document_fonts/document_fonts.h"
#include "pptx_file/package.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Times document_font_reply against spawning fc-list and draining its output. Both run under
// Google Benchmark on wall-clock time. The .docx they need is written to the temporary folder by
// the first call of document(), and main deletes it once the runs are over. environ is declared at
// global scope because posix_spawnp takes it to give the child this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 24> kFamilies = {
    "Calibri",      "Noto Sans",        "Liberation Serif", "Liberation Sans", "Carlito",         "DejaVu Sans",
    "Cambria",      "Times New Roman",  "Arial",            "Noto Serif",      "Liberation Mono", "DejaVu Serif",
    "Courier New",  "Noto Sans Arabic", "Georgia",          "Verdana",         "Noto Sans Mono",  "Segoe UI",
    "Aptos",        "Noto Sans Hebrew", "Consolas",         "DejaVu Sans Mono", "Helvetica",      "Symbol",
};

// Builds a package of two parts, a bare document and a font table with one w:font per family.
// Names go into the XML unescaped, so an entry of kFamilies must not hold &, < or a double quote.
fs::path write_document() {
    std::string table = R"(<?xml version="1.0" encoding="UTF-8"?><w:fonts xmlns:w="urn:w">)";
    for (const char* family : kFamilies) table += std::string("<w:font w:name=\"") + family + "\"/>";
    table += "</w:fonts>";
    pptx_file::Package document;
    document.set_part("word/document.xml", "<w:document/>");
    document.set_part("word/fontTable.xml", table);
    // The process id keeps two runs at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("document-fonts-bench-" + std::to_string(::getpid()) + ".docx");
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = *document.to_bytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The static is set once, so later calls return the same path without writing again.
const fs::path& document() {
    static const fs::path path = write_document();
    return path;
}

void BM_DocumentFonts(benchmark::State& state) {
    // Looked up once outside the loop, so only the reading of the folders is timed, not finding
    // them.
    const std::vector<fs::path> folders = document_fonts::font_folders();
    std::size_t files = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = document_fonts::document_font_reply(document(), folders);
        if (!reply.ok()) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        files = 0;
        // The reply starts with a four-byte little-endian count, read from the highest byte down:
        // 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 44 = 300. The cast stops a byte of 0x80 or
        // more from being sign-extended over the higher bits.
        for (int i = 3; i >= 0; --i) files = (files << 8) | static_cast<unsigned char>((*reply)[i]);
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DocumentFonts)->Unit(benchmark::kMillisecond)->UseRealTime();

// fc-list run to its end, its listing read through a pipe.
void BM_FcListFamilyFile(benchmark::State& state) {
    std::size_t listed = 0;
    for (auto _ : state) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end.
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        // argv takes pointers to non-const char, hence arrays and not literals.
        char program[] = "fc-list";
        char pattern[] = ":";
        char elements[] = "family";
        char file[] = "file";
        char* argv[] = {program, pattern, elements, file, nullptr};
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        if (spawned != 0) {
            ::close(pipe_ends[0]);
            state.SkipWithError("fc-list is missing (run scripts/install-deps.sh)");
            return;
        }
        std::array<char, 65536> buffer;
        // Reset so that the counter shows one listing and not the sum of the runs.
        listed = 0;
        // read gives 0 only when no write end is left open, which is why the parent closed its own
        // first. Draining comes before waitpid, since a child blocked on a full pipe would never
        // exit.
        for (ssize_t got; (got = ::read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
            listed += static_cast<std::size_t>(got);
        }
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    state.counters["listing_kB"] = static_cast<double>(listed) / 1e3;
}
BENCHMARK(BM_FcListFamilyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    fs::remove(document(), ignored);
    return 0;
}
