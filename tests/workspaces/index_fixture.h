// An isolated Hub home whose projects index starts unread, as at the start
// of a run, and helpers that look at the files the index writes.
#pragma once

#include "support/child_process.h"
#include "support/env.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace workspaces_test {

namespace fs = std::filesystem;

class IndexTest : public testing::Test {
protected:
    IndexTest() { workspaces::reset_for_testing(); }
    ~IndexTest() override { workspaces::reset_for_testing(); }

    fs::path index_file() const { return home.app_data() / workspaces::kIndexFile; }
    fs::path conversation_file(const std::string& id) const { return home.app_data() / "conversations" / (id + ".json"); }

    // A folder that exists, inside the test's own temporary folder.
    fs::path make_folder(const std::string& relative) const {
        const fs::path folder = fs::weakly_canonical(home.home() / relative);
        fs::create_directories(folder);
        return folder;
    }

    // Adds the folder as a project; its id.
    static std::string add_project(const fs::path& root, std::optional<std::string> name = std::nullopt) {
        auto added = workspaces::add_workspace({.name = std::move(name), .root = root.string()}, {});
        EXPECT_TRUE(added.ok() && *added) << (added.ok() ? "cancelled" : added.error());
        return added.ok() && *added ? (*added)->id : std::string();
    }

    // Forgets what the index holds in memory, as a new run would.
    static void restart() { workspaces::reset_for_testing(); }

    hubtest::IsolatedHome home;
};

// The file's JSON as Python writes it back with json.dumps and the given
// keyword arguments (for example "indent=2" or "separators=(',', ':')").
inline std::string python_rewrite(const fs::path& file, const std::string& dumps_arguments) {
    const std::string script = "import json, sys\n"
                               "v = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                               "sys.stdout.buffer.write(json.dumps(v, " +
                               dumps_arguments + ", ensure_ascii=False).encode('utf-8'))\n";
    const hubtest::Finished finished =
        hubtest::run_to_end({"/usr/bin/python3", "-c", script, file.string()}, std::chrono::seconds(30));
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    return finished.out;
}

}  // namespace workspaces_test
