// Prints the Google Slides editor profile as JSON, for the Node test that
// compiles its tools' parameter schemas with ajv.
#include "core/json.h"
#include "mcp/schemas.h"

#include <cstdio>

int main() {
    const std::string text = core::to_pretty_json(mcp::tools::gslides_editor_profile());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
