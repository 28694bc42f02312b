// Prints the recipes guide exactly as agents read it, for checks by programs
// that are not ours (a CommonMark parser); with --examples, the worked
// example of every recipe as the create_and_export_chart_png call that draws
// it, as one JSON array (for ajv).
#include "core/json.h"
#include "mcp/recipes.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    std::string text;
    if (argc > 1 && std::string_view(argv[1]) == "--examples") {
        core::Json examples = core::Json::array();
        for (const core::Json& record : mcp::recipes::index()) examples.push_back(mcp::recipes::example_arguments(record));
        text = core::to_compact_json(examples) + "\n";
    } else {
        text = mcp::recipes::guide();
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
