// Keeps the Docs batch updates a suite sent, for the check against Google's
// typings (tests/node/google_schemas.test.mjs): with GOOGLE_REQUESTS_DIR
// set, the bodies passed to keep_docs_batches() under a name end up in
// "<name>.docs_v1.BatchUpdateDocumentRequest[].json" and their requests, one
// list, in "<name>.docs_v1.Request[].json", rewritten as they grow. Without
// the variable nothing is written.
//
//     void TearDown() override { hubtest::keep_docs_batches("gdocs_head_commit", google.docs_batches()); }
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

inline void keep_docs_batches(const std::string& name, const std::vector<core::Json>& bodies) {
    const char* dir = std::getenv("GOOGLE_REQUESTS_DIR");
    if (!dir || !*dir || bodies.empty()) return;
    static std::mutex mutex;
    static std::map<std::string, std::pair<core::Json, core::Json>> kept;  // name -> (bodies, requests)
    std::lock_guard lock(mutex);
    auto& [all_bodies, all_requests] = kept[name];
    if (!all_bodies.is_array()) all_bodies = core::Json::array();
    if (!all_requests.is_array()) all_requests = core::Json::array();
    for (const core::Json& body : bodies) {
        all_bodies.push_back(body);
        if (const core::Json* requests = core::json_member(&body, "requests"); requests && requests->is_array()) {
            for (const core::Json& request : *requests) all_requests.push_back(request);
        }
    }
    const std::filesystem::path folder(dir);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".docs_v1.BatchUpdateDocumentRequest[].json")) << all_bodies.dump(2);
    std::ofstream(folder / (name + ".docs_v1.Request[].json")) << all_requests.dump(2);
}

}  // namespace hubtest
