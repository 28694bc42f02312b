/*
 * Runs pptxgenjs_deck.mjs under node, then pairs the deck it leaves in scratch with the JSON it
 * prints. A missing tool comes back as a reason in why_not without failing the test, while a
 * failing script or an unreadable deck is recorded as a test failure and leaves why_not as it was.
 */
#include "pptxgenjs_deck.h"

#include "runner_fixtures.h"
#include "support/env.h"

#include <gtest/gtest.h>

namespace runner_test {

std::optional<std::pair<pptx_file::Package, core::Json>> pptxgenjs_deck(const std::filesystem::path& scratch,
                                                                          std::string& why_not) {
    namespace fs = std::filesystem;
    const fs::path folder = HUB_NODE_TESTS_DIR;
    if (!fs::exists(folder / "node_modules" / "pptxgenjs")) {
        why_not = "the pptxgenjs package is missing (run scripts/install-deps.sh)";
        return std::nullopt;
    }
    const fs::path out = scratch / "pptxgenjs.pptx";
    const Ran made = run_program({"node", (folder / "pptxgenjs_deck.mjs").string(), out.string()},
                                 std::chrono::seconds(120));
    // run_program starts node through /usr/bin/env, which exits with 127 when it finds no such
    // program.
    if (made.exit_code == 127) {
        why_not = "node is not installed";
        return std::nullopt;
    }
    // An empty exit_code also compares unequal to 0, so a child that never started ends up here.
    if (made.exit_code != 0) {
        ADD_FAILURE() << "pptxgenjs_deck.mjs failed: " << made.err;
        return std::nullopt;
    }
    auto package = pptx_file::Package::read(hubtest::read_file(out));
    if (!package.ok()) {
        ADD_FAILURE() << "the pptxgenjs deck does not read: " << package.error();
        return std::nullopt;
    }
    return std::pair{std::move(package).value(), json(made.out)};
}

}  // namespace runner_test
