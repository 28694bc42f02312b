// Reading and editing settings files of about a megabyte: a JSONC file and a
// TOML file with thousands of server entries and comments, and one object
// or table with very many keys, which must stay linear in its size.
#include "core/json.h"
#include "json5/document.h"
#include "json5/json5.h"
#include "toml_edit/document.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The entry the edits insert. Each inner pair starts with a string, so the braces make an object,
// and the inner braces around "--mcp" make an array of one.
const core::Json kEntry = {{"args", {"--mcp"}}, {"command", "/usr/local/bin/quenda"}, {"type", "stdio"}};

// About `bytes` of JSONC: server entries with comments and trailing commas.
std::string jsonc_settings(std::size_t bytes) {
    std::string text = "// MCP servers\n{\n  \"mcpServers\": {\n";
    // The size is tested between entries, so an entry is never cut short and the text runs past
    // `bytes` by less than one entry plus the closing lines.
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        // Takes the reader through syntax plain JSON lacks: both comment styles, a hexadecimal
        // number, a number with no leading digit, and trailing commas.
        text += "    /* server " + n + " */\n    \"server-" + n + "\": {\n      \"command\": \"/opt/bin/server-" + n +
                "\", // the binary\n      \"args\": [\"--port\", \"" + n + "\", 0x1F, .5,],\n    },\n";
    }
    return text + "  },\n  \"theme\": 'dark',\n}\n";
}

// About `bytes` of TOML: one section per server, comments and inline tables.
std::string toml_settings(std::size_t bytes) {
    // model stands before the first section header, since a key after a header belongs to that
    // table.
    std::string text = "# Codex settings\nmodel = \"gpt-5-codex\"\n";
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        // The number makes each header unique; TOML forbids defining a table twice.
        text += "\n# server " + n + "\n[mcp_servers.server-" + n + "]\ncommand = \"/opt/bin/server-" + n +
                "\"\nargs = [\"--port\", \"" + n + "\"]  # fixed port\nenv = { LEVEL = \"info\", ID = " + n + " }\n";
    }
    return text;
}

// Call it after the loop, when the iteration count is final.
void count_bytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void json5_parse_settings(benchmark::State& state) {
    const std::string text = jsonc_settings(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(json5::parse(text));
    count_bytes(state, text);
}
BENCHMARK(json5_parse_settings)->Unit(benchmark::kMillisecond);

void json5_load_and_connect(benchmark::State& state) {
    const std::string text = jsonc_settings(1 << 20);
    for (auto _ : state) {
        // Loaded afresh in each iteration, so set adds a new key every time: the generated names
        // are all server-N, never quenda. If the load fails, set is not tried.
        auto doc = json5::Document::load(text);
        if (!doc.ok() || !doc->set({"mcpServers", "quenda"}, kEntry).ok()) state.SkipWithError("edit failed");
        benchmark::DoNotOptimize(doc);
    }
    count_bytes(state, text);
}
BENCHMARK(json5_load_and_connect)->Unit(benchmark::kMillisecond);

void json5_disconnect(benchmark::State& state) {
    // One document serves the whole run and its load is not timed. The remove undoes the set, so
    // each iteration starts without the entry.
    auto doc = json5::Document::load(jsonc_settings(1 << 20));
    for (auto _ : state) {
        if (!doc->set({"mcpServers", "quenda"}, kEntry).ok() || !doc->remove({"mcpServers", "quenda"}).ok()) {
            state.SkipWithError("edit failed");
        }
    }
}
BENCHMARK(json5_disconnect)->Unit(benchmark::kMillisecond);

void toml_load_settings(benchmark::State& state) {
    const std::string text = toml_settings(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(toml_edit::Document::load(text));
    count_bytes(state, text);
}
BENCHMARK(toml_load_settings)->Unit(benchmark::kMillisecond);

void toml_value_as_json(benchmark::State& state) {
    const auto doc = toml_edit::Document::load(toml_settings(1 << 20));
    for (auto _ : state) benchmark::DoNotOptimize(doc->value());
}
BENCHMARK(toml_value_as_json)->Unit(benchmark::kMillisecond);

void toml_connect_and_disconnect(benchmark::State& state) {
    auto doc = toml_edit::Document::load(toml_settings(1 << 20));
    for (auto _ : state) {
        // The two sets fill a table that is not in the generated text, and the remove takes it out
        // whole, ready for the next iteration. A failed step skips those after it.
        const bool done = doc->set({"mcp_servers", "quenda", "command"}, "/usr/local/bin/quenda").ok() &&
                          doc->set({"mcp_servers", "quenda", "args"}, core::Json::array({"--mcp"})).ok() &&
                          doc->remove({"mcp_servers", "quenda"}).ok();
        if (!done) state.SkipWithError("edit failed");
    }
}
BENCHMARK(toml_connect_and_disconnect)->Unit(benchmark::kMillisecond);

// One object, or one table, with `keys` members.
void json5_wide_object(benchmark::State& state) {
    // For two keys the text is {k0: 0,k1: 1,} with bare names and a trailing comma, both allowed
    // in JSON5.
    std::string text = "{";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + ",";
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(json5::parse(text));
    state.SetComplexityN(state.range(0));
}
// Runs with 1024, 4096, 16384, 65536 and 262144 keys. Complexity() fits a growth curve to the
// times against the N given by SetComplexityN, so growth worse than linear shows in the report.
BENCHMARK(json5_wide_object)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

void toml_wide_table(benchmark::State& state) {
    std::string text = "[t]\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    for (auto _ : state) {
        // Both the load and the conversion to a value count towards the fitted time.
        auto doc = toml_edit::Document::load(text);
        benchmark::DoNotOptimize(doc->value());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(toml_wide_table)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace
