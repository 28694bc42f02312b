// Reads one hostile input the way the Hub does, for bench/hostile_inputs.sh
// to run under a memory limit and a clock:
//   hostile_inputs package FILE [READERS]   Package::read, READERS at once (1)
//   hostile_inputs picture FILE              the Slides commit's JPEG to PNG
//   hostile_inputs slide-picture FILE        a picture decoded as slides draw it
//   hostile_inputs inspect FILE [SLIDE]      the deck editor's inspection, of every
//                                            slide or of SLIDE alone (as opening does)
//   hostile_inputs charts FILE               the deck editor's chart listing
// Prints what became of each read; the exit code is 0 whether the input was
// read or refused with a message. Anything else (a signal, an exception)
// fails the run.
#include "core/json.h"
#include "gslides/compile.h"
#include "pptx/inspect.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "render/images.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int read_packages(const std::string& bytes, int readers) {
    std::vector<std::string> outcomes(static_cast<std::size_t>(readers));
    std::vector<std::thread> threads;
    for (std::string& outcome : outcomes) {
        threads.emplace_back([&bytes, &outcome] {
            auto package = pptx_file::Package::read(bytes);
            outcome = package.ok() ? fmt::format("read, {} parts", package->parts().size()) : "refused: " + package.error();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& outcome : outcomes) std::cout << outcome << '\n';
    return 0;
}

int convert_picture(const std::string& bytes) {
    auto png = gslides::compile::picture_png(bytes);
    std::cout << (png.ok() ? fmt::format("converted, {} bytes", png->size()) : "refused: " + png.error()) << '\n';
    return 0;
}

// At the largest size level a slide picture is drawn at.
int decode_slide_picture(const std::string& bytes) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto image = sheetloom_render::images::decode_at(span, 32'768);
    std::cout << (image ? fmt::format("decoded, {} x {}", image->width, image->height) : "drawn as missing") << '\n';
    return 0;
}

// The deck the editor reads, or nothing once the refusal is printed.
std::optional<pptx_file::Package> read_deck(const std::string& bytes) {
    auto package = pptx_file::Package::read(bytes);
    if (package.ok()) return std::move(*package);
    std::cout << "refused: " << package.error() << '\n';
    return std::nullopt;
}

int inspect_deck(const std::string& bytes, std::optional<std::uint64_t> slide) {
    const auto package = read_deck(bytes);
    if (!package) return 0;
    std::vector<std::uint64_t> wanted;
    if (slide) wanted.push_back(*slide);
    auto described = pptx::inspect::presentation(*package, "0000000000", wanted);
    if (!described.ok()) {
        std::cout << "refused: " << described.error() << '\n';
        return 0;
    }
    std::size_t shapes = 0;
    for (const core::Json& listed : (*described)["slides"]) {
        if (listed.contains("shapes")) shapes += listed["shapes"].size();
    }
    std::cout << fmt::format("inspected, {} slides, {} listed, {} shapes, {} bytes of JSON\n",
                             (*described)["slide_count"].get<std::size_t>(), (*described)["slides"].size(), shapes,
                             described->dump().size());
    return 0;
}

int list_charts(const std::string& bytes) {
    const auto package = read_deck(bytes);
    if (!package) return 0;
    auto charts = package->charts();
    std::cout << (charts.ok() ? fmt::format("listed, {} chart pictures", charts->size()) : "refused: " + charts.error())
              << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: hostile_inputs package FILE [READERS] | picture FILE | slide-picture FILE |\n"
                     "       inspect FILE [SLIDE] | charts FILE\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string bytes = slurp(argv[2]);
    if (mode == "package") return read_packages(bytes, argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    if (mode == "picture") return convert_picture(bytes);
    if (mode == "slide-picture") return decode_slide_picture(bytes);
    if (mode == "inspect") {
        return inspect_deck(bytes, argc > 3 ? std::optional<std::uint64_t>(std::strtoull(argv[3], nullptr, 10))
                                            : std::nullopt);
    }
    if (mode == "charts") return list_charts(bytes);
    std::cerr << "unknown mode " << mode << '\n';
    return 2;
}
