// Prints the recipes guide exactly as agents read it, for checks by programs
// that are not ours (a CommonMark parser).
#include "mcp/recipes.h"

#include <cstdio>

int main() {
    const std::string& guide = mcp::recipes::guide();
    return std::fwrite(guide.data(), 1, guide.size(), stdout) == guide.size() ? 0 : 1;
}
