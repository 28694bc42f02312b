// Writes the fixtures of the inspection timing (bench/gslides_inspect_timing.sh)
// for the fake_google executable: the synthetic 200-slide deck with one chart
// picture on every fourth slide (50 in all, served by the fake at
// /content/chart-N.png) and its other pictures removed, so that every
// picture the Hub fetches is one of the 50.
//
//     gslides_inspect_fixture DIR    # prints the deck's id
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "chart_png/png_builder.h"
#include "gslides_synthetic_deck.h"

namespace {

namespace fs = std::filesystem;
using gslides_bench::Json;

constexpr const char* kDeckId = "1hubInspectTimingDeck200s50charts";
constexpr int kChartEvery = 4;

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) gslides_bench::quit("could not write " + path.string());
}

std::string chart_of_slide(int slide) {
    const Json chart = {
        {"chartType", "bar"},
        {"title", {{"text", fmt::format("Revenue by quarter, slide {}", slide)}}},
        {"categories", Json::array({"Q1", "Q2", "Q3", "Q4"})},
        {"seriesData", Json::array({Json{{"name", "North"}, {"values", Json::array({12.5, 14, 15.25, 18 + slide})}}})},
        {"canvas", {{"width", 640}, {"height", 400}}}};
    return hubtest::chart_png(hubtest::v1_payload(chart.dump()));
}

// Keeps the first picture of every fourth slide, now a chart on the fake;
// drops every other picture.
void place_charts(Json& reply) {
    int slide = 0;
    for (Json& page : reply["slides"]) {
        Json kept = Json::array();
        bool placed = false;
        for (Json& element : page["pageElements"]) {
            if (!element.contains("image")) {
                kept.push_back(std::move(element));
                continue;
            }
            if (slide % kChartEvery != 0 || placed) continue;
            element["image"]["contentUrl"] = fmt::format("{{origin}}/content/chart-{}.png", slide / kChartEvery);
            element["image"].erase("sourceUrl");
            kept.push_back(std::move(element));
            placed = true;
        }
        page["pageElements"] = std::move(kept);
        ++slide;
    }
    for (Json& master : reply["masters"]) {
        for (Json& element : master["pageElements"]) {
            if (element.contains("image")) element["image"]["contentUrl"] = "{origin}/content/logo.png";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) gslides_bench::quit("usage: gslides_inspect_fixture DIR");
    const fs::path folder = argv[1];
    fs::create_directories(folder / "content");
    Json reply = Json::parse(gslides_bench::make_reply());
    reply["presentationId"] = kDeckId;
    place_charts(reply);
    write_bytes(folder / "deck.slides_v1.Presentation.json", reply.dump());
    for (int chart = 0; chart * kChartEvery < gslides_bench::kSlides; ++chart) {
        write_bytes(folder / "content" / fmt::format("chart-{}.png", chart), chart_of_slide(chart * kChartEvery));
    }
    write_bytes(folder / "content" / "logo.png", hubtest::plain_png());
    std::printf("%s\n", kDeckId);
    return 0;
}
