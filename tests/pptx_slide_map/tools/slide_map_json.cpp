// Prints the slide map of a .pptx as JSON, for checks written outside C++:
//     slide_map_json DECK.pptx [TITLE]
// Exit 0 with the map on standard output, 1 with the message on standard
// error when the deck cannot be mapped, 2 on a usage or file error.
#include "pptx_slide_map/slide_map.h"

#include "core/json.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: slide_map_json DECK.pptx [TITLE]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto map = pptx_slide_map::slide_map(bytes, argc == 3 ? argv[2] : "");
    if (!map.ok()) {
        std::fprintf(stderr, "%s\n", map.error().c_str());
        return 1;
    }
    std::printf("%s\n", core::to_pretty_json(*map).c_str());
    return 0;
}
