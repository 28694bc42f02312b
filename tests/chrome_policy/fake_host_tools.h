// Host tools that play recorded answers and count what they were asked.
#pragma once

#include "presence_probe/host_tools.h"
#include "support/env.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace chrometest {

struct FakeHostTools final : presence_probe::HostTools {
    std::set<std::string> running;
    // plutil's answer per file; a file without one cannot be converted.
    std::map<std::filesystem::path, presence_probe::ToolRun> plutil_answers;
    std::optional<presence_probe::ToolRun> profiles_answer;

    std::vector<std::filesystem::path> plutil_asked;
    int profiles_asked = 0;

    bool process_running(std::span<const std::string_view> names) override {
        for (const auto name : names) {
            if (running.contains(std::string(name))) return true;
        }
        return false;
    }
    core::Result<presence_probe::ToolRun> plutil_json(const std::filesystem::path& file) override {
        plutil_asked.push_back(file);
        const auto found = plutil_answers.find(file);
        if (found == plutil_answers.end()) return core::fail("plutil: no such file");
        return found->second;
    }
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override {
        ++profiles_asked;
        if (!profiles_answer) return core::fail(std::string(presence_probe::kNotAvailableText));
        return *profiles_answer;
    }
    core::Result<presence_probe::ToolRun> osascript(std::string_view) override {
        return core::fail(std::string(presence_probe::kNotAvailableText));
    }
};

// The recorded tool output or settings file `name` from the fixtures folder.
inline std::string fixture(const std::string& name) {
    return hubtest::read_file(std::string(HUB_CHROME_POLICY_FIXTURES) + "/" + name);
}

}  // namespace chrometest
