// The PowerPoint step of a sharing synchronisation with 20 shared templates
// of 20 MB each, all in step with the in-process fake service, beside
// `openssl dgst -sha256` over the same 20 files in the same run. The step
// reads and hashes every stored file, finds it in step and records it; no
// file travels. The ratio of the two is printed at the end (target: the step
// within 1.3x of openssl). After each iteration, outside the timing, the step
// is checked to have sent no file and recorded every template.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pptx_file/package.h"
#include "pptx_template_sync/shared_sync.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "slide_templates/files.h"
#include "slide_templates/store.h"
#include "support/fake_google.h"

#include "time_ratio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTemplates = 20;
constexpr std::size_t kFileBytes = 20u * 1024 * 1024;

std::string template_id(int i) { return "tpl-" + std::to_string(i); }

// A deck of about 20 MB: the built-in deck with one large picture stored
// uncompressed, different for every template.
std::string big_deck(int seed) {
    auto package = pptx_file::Package::read(slide_templates::pptx_template_bytes("blank").value()).value();
    std::string picture(kFileBytes, '\0');
    std::mt19937_64 random(static_cast<std::uint64_t>(seed) + 1);
    for (std::size_t i = 0; i + 8 <= picture.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(picture.data() + i, &word, 8);
    }
    package.set_part("ppt/media/image-bench.png", std::move(picture));
    return package.to_bytes().value();
}

// The isolated home, the fake service, a signed-in Sharing with the step
// registered, and the 20 templates pulled once so that all are in step.
struct World {
    fs::path root;
    std::unique_ptr<hubtest::FakeGoogle> google;
    std::unique_ptr<runtime::Runtime> runtime;
    std::shared_ptr<sharing::Sharing> app;
    std::vector<fs::path> files;

    World() {
        std::string pattern = (fs::temp_directory_path() / "template-sync-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("PLOTWRIGHT_EVAL", "1", 1);
        ::setenv("PLOTWRIGHT_HOME", root.c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
        google = std::make_unique<hubtest::FakeGoogle>();
        ::setenv("PLOTWRIGHT_URL", google->base_url().c_str(), 1);
        ::setenv("PLOTWRIGHT_SESSION_TOKEN", "session-token", 1);
        runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{.worker_threads = 2});
        app =
            sharing::Sharing::create({.sessions = std::make_shared<session::SessionState>(), .runtime = runtime.get()});
        pptx_template_sync::install(*app);
        google->add_project(core::Json{{"id", "proj-1"}, {"name", "Design"}});
        for (int i = 0; i < kTemplates; ++i)
            google->add_shared_pptx("proj-1", template_id(i), "Deck " + std::to_string(i), big_deck(i));
        if (!runtime->block_on(sharing::sync_now(app)).value_or(false)) {
            std::fprintf(stderr, "the first synchronisation failed\n");
            std::abort();
        }
        for (int i = 0; i < kTemplates; ++i) files.push_back(slide_templates::stored_pptx(template_id(i)).value());
    }
    ~World() {
        app.reset();
        runtime.reset();
        google.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

World& world() {
    static World made;
    return made;
}

// What a good step leaves: nothing sent, every template recorded in step.
std::string step_fault(std::size_t transfers_before) {
    World& w = world();
    if (w.google->file_transfers().size() != transfers_before) return "a file travelled";
    const auto store = slide_templates::read_store();
    if (!store.ok()) return store.error();
    int recorded = 0;
    for (const auto& entry : store->powerpoint) recorded += entry.shared_file ? 1 : 0;
    return recorded == kTemplates ? std::string() : "templates recorded: " + std::to_string(recorded);
}

void BM_step7(benchmark::State& state) {
    World& w = world();
    const core::Json spaces = w.google->template_listing();
    const std::size_t transfers = w.google->file_transfers().size();
    for (auto _ : state) {
        if (!w.runtime->block_on(pptx_template_sync::sync(w.app, spaces)).ok()) {
            state.SkipWithError("the sync did not run");
            break;
        }
    }
    if (const std::string fault = step_fault(transfers); !fault.empty()) state.SkipWithError(fault.c_str());
    state.counters["MB"] = static_cast<double>(kTemplates * kFileBytes) / 1e6;
}
BENCHMARK(BM_step7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_openssl_sha256(benchmark::State& state) {
    World& w = world();
    std::string command = "openssl dgst -sha256";
    for (const auto& file : w.files) command += " '" + file.string() + "'";
    command += " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
    }
}
BENCHMARK(BM_openssl_sha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();
    bench::TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("BM_step7", "BM_openssl_sha256", "step 7 / openssl dgst -sha256", 1.3);
    benchmark::Shutdown();
    return 0;
}
