// The presentation guard hands its routes a request that waits for a
// missing Google grant; every other route gets one that does not.
#include "gslides/grant_mode.h"

#include <gtest/gtest.h>

#include <optional>

#include "mcp_http/layers.h"
#include "runtime/runtime.h"

namespace {

using mcp_http::HttpRequest;
using mcp_http::HttpResponse;

// Stays empty until a route runs, which lets a test tell a request that was stopped from one that
// arrived with some grant mode.
struct SeenGrant {
    std::optional<gslides::client::GrantMode> grant;
};

// The captured reference lives in the handler object, not in the coroutine's frame. The handler
// and seen must therefore both outlive the task, and the tests keep them until block_on returns.
mcp_http::Handler recording_routes(SeenGrant& seen) {
    return [&seen](HttpRequest& request) -> runtime::Task<HttpResponse> {
        seen.grant = request.grant;
        co_return mcp_http::text_response(200, "ok");
    };
}

// The token must equal the one local_request sends, since authentication is switched on.
mcp_http::LayerOptions test_layers() {
    mcp_http::LayerOptions options;
    options.token = []() -> runtime::Task<core::Result<std::string>> { co_return std::string("tok"); };
    options.auth_required = [] { return true; };
    return options;
}

HttpRequest local_request(std::string target) {
    HttpRequest request = HttpRequest::make("POST", std::move(target));
    request.headers = {{"Host", "127.0.0.1:4100"}, {"x-plotwright-token", "tok"}};
    return request;
}

TEST(GrantMode, guarded_paths_wait_for_a_grant_and_other_paths_do_not) {
    runtime::Runtime runtime(runtime::RuntimeOptions{2, 4});
    // The last row guards the prefix match: /mcp/gslidesx begins like a guarded path but is
    // another segment, so it must not wait.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"/mcp/gslides/inspect", true}, {"/mcp/gdocs/commit", true},
        {"/mcp/file/read", true},       {"/mcp/presentation_preview", true},
        {"/mcp/create", false},         {"/mcp/op", false},
        {"/mcp/gslidesx", false},
    };
    for (const auto& [path, waits] : rows) {
        SCOPED_TRACE(path);
        SeenGrant seen;
        auto handler = mcp_http::with_protective_layers(recording_routes(seen), test_layers());
        HttpRequest request = local_request(path);
        auto answer = runtime.block_on(handler(request));
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 200);
        // A fatal check, because the lines below read through the optional.
        ASSERT_TRUE(seen.grant);
        EXPECT_EQ(seen.grant->wait, waits);
        EXPECT_FALSE(seen.grant->quiet);
    }
}

TEST(GrantMode, a_refused_guarded_request_reaches_no_route) {
    runtime::Runtime runtime(runtime::RuntimeOptions{2, 4});
    SeenGrant seen;
    auto handler = mcp_http::with_protective_layers(recording_routes(seen), test_layers());
    HttpRequest request = local_request("/mcp/gslides/inspect");
    // The only difference from the requests accepted above, so the 403 must come from the foreign
    // origin.
    request.headers.emplace_back("Origin", "https://pages.example.com");
    auto answer = runtime.block_on(handler(request));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->status, 403);
    EXPECT_FALSE(seen.grant);
}

}  // namespace
