// Keeps the Slides requests a test table produced, for the typings check:
// with GOOGLE_REQUESTS_DIR set, every request passed to keep() under a name
// ends up in "<name>.slides_v1.Request[].json" in that folder, one JSON array
// a name, rewritten as it grows. Without the variable nothing is written.
// Whole batch bodies go in under the type "BatchUpdatePresentationRequest[]".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"

namespace hubtest {

inline void keep_requests(const std::string& name, const std::vector<core::Json>& requests,
                          const std::string& type = "Request[]") {
    const char* dir = std::getenv("GOOGLE_REQUESTS_DIR");
    if (!dir || !*dir) return;
    static std::mutex mutex;
    static std::map<std::string, core::Json> kept;
    std::lock_guard lock(mutex);
    core::Json& all = kept[name];
    if (!all.is_array()) all = core::Json::array();
    for (const auto& request : requests) all.push_back(request);
    std::filesystem::create_directories(dir);
    std::ofstream(std::filesystem::path(dir) / (name + ".slides_v1." + type + ".json")) << all.dump(2);
}

}  // namespace hubtest
