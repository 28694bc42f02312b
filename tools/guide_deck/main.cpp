// guide_deck OUT.pptx: writes the install-guide deck.
#include "guide_deck/deck.h"
#include "pptx_file/write_atomic.h"

#include <cstdio>

// Builds the whole deck in memory first, so a failed build never reaches the output path; exits 2
// for a wrong argument count, 1 for either failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_deck OUT.pptx\n");
        return 2;
    }
    auto deck = guide_deck::install_guide_deck();
    if (!deck.ok()) {
        std::fprintf(stderr, "guide_deck: %s\n", deck.error().c_str());
        return 1;
    }
    // The path is passed on as typed, with no check for a .pptx ending.
    if (auto written = pptx_file::write_atomic(argv[1], *deck); !written.ok()) {
        std::fprintf(stderr, "guide_deck: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
