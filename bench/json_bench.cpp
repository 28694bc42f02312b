// Reading JSON from outside: ordinary documents, one object with many keys,
// which must stay linear in its size, and a reply carrying a picture as one
// long base64 string (what the adapter reads for every rendered slide).
#include "core/json.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string wide_object(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void read_wide_object(benchmark::State& state) {
    const std::string text = wide_object(state.range(0));
    for (auto _ : state) {
        auto parsed = core::read_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(read_wide_object)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

void read_chart_like_document(benchmark::State& state) {
    core::Json doc = {{"chartType", "bar"}, {"canvas", {{"width", 800}, {"height", 450}}}};
    core::Json rows = core::Json::array();
    for (int i = 0; i < 500; ++i) rows.push_back({{"label", "row " + std::to_string(i)}, {"values", {i, i * 2, i * 3}}});
    doc["data"] = rows;
    const std::string text = core::to_compact_json(doc);
    for (auto _ : state) {
        auto parsed = core::read_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_chart_like_document);

// A tool reply holding a picture of `bytes` base64 characters, then a short
// text with escapes and non-ASCII characters.
std::string picture_reply(std::int64_t bytes) {
    std::string data;
    data.reserve(static_cast<std::size_t>(bytes));
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::int64_t i = 0; i < bytes; ++i) data += kAlphabet[static_cast<std::size_t>(i * 7919) % kAlphabet.size()];
    core::Json reply = {{"content", {{{"type", "image"}, {"mimeType", "image/png"}, {"data", data}}}},
                        {"note", "Slide 3 \u2014 \"Results\"\nrendered at 960\u00a0px \u00e9t\u00e9"},
                        {"isError", false}};
    return core::to_compact_json(reply);
}

void read_picture_reply(benchmark::State& state) {
    const std::string text = picture_reply(state.range(0));
    for (auto _ : state) {
        auto parsed = core::read_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_picture_reply)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The same reply written back, as the adapter forwards it.
void write_picture_reply(benchmark::State& state) {
    const core::Json value = core::Json::parse(picture_reply(state.range(0)));
    for (auto _ : state) {
        auto text = core::to_sorted_json(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * core::to_compact_json(value).size()));
}
BENCHMARK(write_picture_reply)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
