// The editor relay's round trip, in process: POST "/mcp/file/editor" through
// the local API's handler, answered at once by the editor stand-in in the
// hub window through the front end's commands, on a project whose MCP
// conversation already holds 500 records of about 1 kB. Beside it, in the
// same run, the same conversation file's read, parse, one-record append,
// compact dump and write_atomic done directly: the log append every relayed
// call pays; and the relay's own append alone, to show where the rest goes.
// The ratio of the two medians is printed at the end (target: the
// round trip within 1.5x of the bare append).
//
// Then the native deck editor's round trip through `quenda --mcp` beside the
// Hub's own inspection route and slide_render::png (relay_native_editor.cpp),
// with PASS or FAIL per target; the exit status is 1 when one is missed.
//
//   relay_bench [--quenda PROGRAM] [--deck DECK.pptx] [--calls N] [--passes N] [benchmark flags]
//
// The program defaults to the tree's quenda, the deck to the shared corpus's
// 28-slide "HowWeRefactor" (HUB_SHARED_DIR names the shared folder).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app_config/permissions.h"
#include "browser_bridge/tokens.h"
#include "commands/dispatcher.h"
#include "core/files.h"
#include "core/json.h"
#include "editor_stand_in/editor_page.h"
#include "mcp_http/routes.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"
#include "relay_native_editor.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/fake_http_server.h"
#include "workspaces/conversations.h"
#include "workspaces/mcp_log.h"
#include "workspaces/state.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr int kRecords = 500;

// A log record as the relay writes one, about 1 kB.
Json record(int n) {
    return Json{{"at_ms", 1'700'000'000'000 + n},
                {"tool", "inspect_presentation"},
                {"file", "decks/quarterly.pptx"},
                {"args", std::string(600, 'a')},
                {"ok", true},
                {"result", std::string(300, 'r')},
                {"image", false},
                {"duration_ms", 12}};
}

struct World {
    fs::path root;
    std::unique_ptr<hubtest::FakeHttpServer> service;
    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();
    std::unique_ptr<platform::HeadlessShell> shell;
    std::unique_ptr<runtime::Runtime> runtime;
    std::unique_ptr<mcp_http::Handler> handler;
    std::string token;
    std::string deck;
    fs::path conversation;

    World() {
        std::string pattern = (fs::temp_directory_path() / "relay-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("PLOTWRIGHT_EVAL", "1", 1);
        ::setenv("PLOTWRIGHT_HOME", root.c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
        service = std::make_unique<hubtest::FakeHttpServer>();
        service->expect("GET", "/api/validate-token").repeatedly().reply(200, "{}");
        ::setenv("PLOTWRIGHT_URL", service->base_url().c_str(), 1);
        ::setenv("PLOTWRIGHT_SESSION_TOKEN", "session-token", 1);

        fs::create_directories(root / "project" / "decks");
        deck = (root / "project" / "decks" / "quarterly.pptx").string();
        check(pptx_file::write_atomic(deck, "the stand-in never opens it"), "the deck");
        add_project(root / "project");
        fill_log();

        platform::HeadlessShellOptions options;
        options.exit_when_last_window_closes = false;
        shell = std::make_unique<platform::HeadlessShell>(options);
        runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{.worker_threads = 2});
        states->manage(std::make_shared<popup::AppState>());
        states->manage(std::make_shared<session::SessionState>());
        const commands::AppHandle app{shell.get(), runtime.get(), states};
        auto permissions = app_config::resolve_capability(app_config::hub_capability());
        commands::install(*shell, app, std::make_shared<const app_config::PermissionTable>(std::move(permissions).value()));
        auto script = editor_stand_in::parse_script(Json{{"otherwise", {{"reply", {{"ok", true}, {"text", "1 slide"}}}}}});
        editor_stand_in::install_editor_page(*shell, std::make_shared<const editor_stand_in::Script>(script.value()));
        if (!shell->start()) fail("the shell did not start");
        handler = std::make_unique<mcp_http::Handler>(mcp_http::make_hub_handler(mcp_http::HttpState{app}));
        token = browser_bridge::ensure_mcp_token().value();
        // The first call opens the hub window and asks the service about the
        // session; neither is what is measured.
        mcp_http::HttpRequest first = editor_call();
        auto answered = runtime->block_on((*handler)(first));
        if (!answered.ok() || answered->status != 200) fail(answered.ok() ? answered->body : answered.error());
    }
    ~World() {
        shell->request_exit(0);
        static_cast<void>(shell->wait_for_exit(std::chrono::seconds(10)));
        handler.reset();
        runtime.reset();
        shell.reset();
        service.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    [[noreturn]] static void fail(const std::string& what) {
        std::fprintf(stderr, "relay bench: %s\n", what.c_str());
        std::abort();
    }
    template <typename R>
    static void check(const R& result, const char* what) {
        if (!result.ok()) fail(std::string(what) + ": " + result.error());
    }

    static void add_project(const fs::path& folder) {
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Index& index = workspaces::index_mut();
        index.workspaces.push_back({workspaces::new_id(), "project", folder, workspaces::now_ms(), {}, std::nullopt});
        check(workspaces::save_index(index), "the projects index");
    }

    // The project's MCP conversation, made by placing the deck, then filled.
    void fill_log() {
        auto place = workspaces::mcp_place(deck);
        check(place, "placing the deck");
        auto file = workspaces::conversation_path((*place)["conversation_id"].get<std::string>());
        check(file, "the conversation");
        conversation = *file;
        Json log = Json::array();
        for (int n = 0; n < kRecords; ++n) log.push_back(record(n));
        fs::create_directories(conversation.parent_path());
        check(pptx_file::write_atomic(conversation, core::to_portable_compact_json(Json{{"mcp_log", std::move(log)}})),
              "the log");
    }

    mcp_http::HttpRequest editor_call() const {
        mcp_http::HttpRequest request = mcp_http::HttpRequest::make("POST", "/mcp/file/editor");
        request.headers = {{"Host", "127.0.0.1:5847"}, {"X-Plotwright-Token", token}, {"Content-Type", "application/json"}};
        request.body = core::to_compact_json(
            Json{{"action", "call"}, {"file_path", deck}, {"tool", "inspect_presentation"}, {"args", {{"q", std::string(600, 'a')}}}});
        return request;
    }
};

World& world() {
    static World made;
    return made;
}

std::size_t log_size(const World& w) {
    auto text = core::read_file(w.conversation);
    if (!text.ok()) return 0;
    auto body = core::parse_json(*text);
    return body.ok() && (*body)["mcp_log"].is_array() ? (*body)["mcp_log"].size() : 0;
}

void BM_relay_round_trip(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        mcp_http::HttpRequest request = w.editor_call();
        auto answered = w.runtime->block_on((*w.handler)(request));
        if (!answered.ok() || answered->status != 200) {
            state.SkipWithError(answered.ok() ? answered->body.c_str() : answered.error().c_str());
            return;
        }
    }
    if (log_size(w) != kRecords) state.SkipWithError("the log does not hold 500 records");
}
BENCHMARK(BM_relay_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5);

void BM_direct_append(benchmark::State& state) {
    World& w = world();
    int n = kRecords;
    for (auto _ : state) {
        auto text = core::read_file(w.conversation);
        auto body = core::read_json(text.value());
        Json& log = (*body)["mcp_log"];
        log.push_back(record(n++));
        while (log.size() > kRecords) log.erase(log.begin());
        // Written in the conversation files' own compact form.
        if (!pptx_file::write_atomic(w.conversation, core::to_portable_compact_json(*body)).ok()) {
            state.SkipWithError("write_atomic failed");
            return;
        }
    }
}
BENCHMARK(BM_direct_append)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5);

// The relay's own log append (the conversation file, then the projects
// index), to tell the append from the rest of the round trip.
void BM_append_mcp_log(benchmark::State& state) {
    World& w = world();
    const std::string id = w.conversation.stem().string();
    int n = kRecords;
    for (auto _ : state) {
        if (!workspaces::append_mcp_log(id, record(n++)).ok()) {
            state.SkipWithError("append_mcp_log failed");
            return;
        }
    }
}
BENCHMARK(BM_append_mcp_log)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5);

// The console's report, keeping each benchmark's median for the ratio.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void print_ratio(const std::string& top, const std::string& bottom, double target) const {
        const auto a = medians_.find(top);
        const auto b = medians_.find(bottom);
        if (a == medians_.end() || b == medians_.end() || b->second <= 0) return;
        std::printf("relay round trip / direct append (medians): %.3f (target at most %.1f)\n", a->second / b->second,
                    target);
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

// Takes this bench's own flags out of argv, leaving Google Benchmark's.
relay_bench::NativeEditorOptions native_options(int& argc, char** argv) {
    const char* shared = std::getenv("HUB_SHARED_DIR");
    relay_bench::NativeEditorOptions options{
        RELAY_BENCH_QUENDA,
        std::string(shared ? shared : RELAY_BENCH_SHARED_DIR) +
            "/corpus/pptx/poi-ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
        50, 5};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (valued && std::strcmp(argv[i], "--quenda") == 0) {
            options.quenda = argv[++i];
        } else if (valued && std::strcmp(argv[i], "--deck") == 0) {
            options.deck = argv[++i];
        } else if (valued && std::strcmp(argv[i], "--calls") == 0) {
            options.calls = std::max(1, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--passes") == 0) {
            options.passes = std::max(1, std::atoi(argv[++i]));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

int main(int argc, char** argv) {
    const relay_bench::NativeEditorOptions native = native_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    world();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("BM_relay_round_trip", "BM_direct_append", 1.5);
    benchmark::Shutdown();
    return relay_bench::run_native_editor_round_trip(native) ? 0 : 1;
}
