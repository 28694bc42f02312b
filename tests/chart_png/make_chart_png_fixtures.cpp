// Writes the chart-picture fixtures into the folder given as the argument:
//
//     ninja -C build/test make_chart_png_fixtures
//     build/test/tests/chart_png/make_chart_png_fixtures tests/chart_png/fixtures
//
// The output is deterministic, so rerunning it leaves the committed files
// unchanged unless the builder changed. The tests read the committed files.
#include "chart_png/png_builder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_chart_png_fixtures <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    using hubtest::chart_png;

    const std::string chart = chart_png(hubtest::v1_payload(hubtest::kSampleChart));
    // Damage the Adler-32 at the stream's end: the inflater has produced
    // every byte of the text by then and must still refuse it.
    std::string damaged_stream = hubtest::v1_payload(hubtest::kSampleChart);
    damaged_stream.back() = static_cast<char>(damaged_stream.back() ^ 0x5a);
    // Cut inside the image data, after the chart chunk is complete.
    const std::string truncated = chart.substr(0, chart.size() - hubtest::iend_chunk().size() - 20);

    const std::vector<std::pair<std::string, std::string>> files = {
        {"chart-v1.png", chart},
        {"chart-legacy-object.png", chart_png(hubtest::kSampleLegacyObject)},
        {"chart-legacy-array.png", chart_png(hubtest::kSampleLegacyArray)},
        {"plain.png", hubtest::plain_png()},
        {"bad-zlib.png", chart_png(damaged_stream)},
        {"truncated.png", truncated},
    };
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good()) {
            std::cerr << "could not write " << (folder / name) << "\n";
            return 1;
        }
        std::cout << name << ": " << bytes.size() << " bytes\n";
    }
    return 0;
}
