// An opener and host tools that play scripted answers and record what they
// were asked.
#pragma once

#include "platform/file_opener.h"
#include "presence_probe/host_tools.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace guidetest {

struct FakeOpener final : platform::FileOpener {
    struct Opened {
        std::string target;
        std::optional<std::string> application;
        bool waited = true;
        bool operator==(const Opened&) const = default;
    };

    // The exit status per target waited for; a missing one: the opener could not start.
    std::map<std::string, int> statuses;
    std::optional<std::string> start_failure;
    std::vector<Opened> asked;

    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view> application) override {
        asked.push_back({std::string(target), application ? std::optional<std::string>(*application) : std::nullopt, true});
        const auto found = statuses.find(std::string(target));
        if (found == statuses.end()) return core::fail("No such file or directory");
        return found->second;
    }
    core::Status start(std::string_view target) override {
        asked.push_back({std::string(target), std::nullopt, false});
        if (start_failure) return core::fail(*start_failure);
        return {};
    }
};

struct ScriptTools final : presence_probe::HostTools {
    // osascript's exit status; none: it cannot be started.
    std::optional<int> osascript_status;
    std::vector<std::string> scripts;

    bool process_running(std::span<const std::string_view>) override { return false; }
    core::Result<presence_probe::ToolRun> plutil_json(const std::filesystem::path&) override { return core::fail("unused"); }
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override { return core::fail("unused"); }
    core::Result<presence_probe::ToolRun> osascript(std::string_view script) override {
        scripts.emplace_back(script);
        if (!osascript_status) return core::fail(std::string(presence_probe::kNotAvailableText));
        return presence_probe::ToolRun{.exit_status = *osascript_status, .standard_output = ""};
    }
};

}  // namespace guidetest
