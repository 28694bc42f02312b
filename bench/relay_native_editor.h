// The native deck editor's round trip through `quenda --mcp`, for
// relay_bench: see relay_native_editor.cpp.
#pragma once

#include <string>

namespace relay_bench {

struct NativeEditorOptions {
    std::string quenda;  // the program
    std::string deck;    // a .pptx of 1 to 30 slides, copied before use
    int calls = 50;      // inspections of each side after the warm-up
    int passes = 5;      // draws of the 30 slides on each side
};

// Runs both comparisons and prints their figures with PASS or FAIL; true
// when both targets are met. A call that fails aborts with its text.
bool run_native_editor_round_trip(const NativeEditorOptions& options);

}  // namespace relay_bench
