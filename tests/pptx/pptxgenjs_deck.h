// A deck written at test time by a program nobody here wrote.
#pragma once

#include "core/json.h"
#include "pptx_file/package.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace runner_test {

// The deck tests/node/pptxgenjs_deck.mjs writes now into `scratch`, with what
// its script says it placed. Nothing, with the reason in `why_not`, when node
// or the package is missing; nothing, with the current test failed, when
// the script fails or its deck does not read.
std::optional<std::pair<pptx_file::Package, core::Json>> pptxgenjs_deck(const std::filesystem::path& scratch,
                                                                          std::string& why_not);

}  // namespace runner_test
