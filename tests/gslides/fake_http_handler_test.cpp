// The handler mode of the fake HTTP server, which the fake of Google stands on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "http_client/http_client.h"
#include "support/fake_http_server.h"

namespace {

using hubtest::FakeHttpServer;
using hubtest::FakeReply;
using hubtest::RecordedRequest;

// A failed send is recorded with EXPECT, which doesn't stop the test, so the caller gets a default
// Response and its own checks run on that instead of on a missing value.
http_client::Response send_or_fail(const FakeHttpServer& server, std::string method, std::string target,
                                   std::string body = {}) {
    auto response =
        http_client::send({.method = std::move(method), .url = server.url(target), .body = std::move(body)});
    EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error());
    return response.ok() ? *response : http_client::Response{};
}

TEST(FakeHttpHandler, answers_every_request_from_its_handler_and_records_them) {
    std::atomic<int> calls{0};
    FakeHttpServer server([&calls](const RecordedRequest& request) {
        FakeReply reply;
        reply.status = request.method == "POST" ? 201 : 200;
        // The increment comes before the conversion, so numbering starts at 1 and the POST, sent
        // second, carries X-Call 2.
        reply.headers = {{"X-Call", std::to_string(++calls)}};
        reply.body = request.method + " " + request.path() + " " + request.body;
        return reply;
    });

    const auto first = send_or_fail(server, "GET", "/a/b?x=1");
    const auto second = send_or_fail(server, "POST", "/items", "payload");
    const auto third = send_or_fail(server, "DELETE", "/never/scripted");

    EXPECT_EQ(first.status, 200);
    // The trailing space is the separator before an empty request body, and the query is gone
    // because the handler echoes path().
    EXPECT_EQ(first.body, "GET /a/b ");
    EXPECT_EQ(second.status, 201);
    EXPECT_EQ(second.body, "POST /items payload");
    EXPECT_EQ(second.header("X-Call"), "2");
    EXPECT_EQ(third.body, "DELETE /never/scripted ");
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    // Unlike path(), the recorded target keeps its query string.
    EXPECT_EQ(log[0].target, "/a/b?x=1");
    EXPECT_EQ(log[1].body, "payload");
    EXPECT_TRUE(server.unexpected_requests().empty());
    EXPECT_TRUE(server.unmet_expectations().empty());
    EXPECT_TRUE(server.verify());
}

TEST(FakeHttpHandler, a_handled_reply_keeps_its_delay_and_hang_up) {
    FakeHttpServer server([](const RecordedRequest& request) {
        FakeReply reply;
        reply.body = "late";
        if (request.path() == "/slow") reply.delay = std::chrono::milliseconds(300);
        if (request.path() == "/drop") reply.hang_up = true;
        return reply;
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send_or_fail(server, "GET", "/slow").body, "late");
    // The clock starts before the request is sent, so the elapsed time covers the whole delay.
    // Only a lower bound is checked, so a slow machine can't fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // Calls send directly because an error is the expected result here, and send_or_fail would
    // record it as a test failure.
    const auto dropped = http_client::send({.url = server.url("/drop")});
    EXPECT_FALSE(dropped.ok());
    // The client may try a dropped request once more on a new connection.
    EXPECT_EQ(server.requests().back().path(), "/drop");
}

TEST(FakeHttpHandler, verify_reports_misuse_of_a_handler_server) {
    struct Case {
        const char* name;
        bool script_an_expectation;
        const char* path;
        // Matched as a substring of the verdict's message, so other text may surround it.
        const char* report;
    };
    const Case cases[] = {
        {"handler throws", false, "/boom", "handler threw on GET /boom: no such fixture"},
        {"expectation scripted", true, "/fine", "expectation scripted on a handler-mode server: GET /fine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so one case's misuse can't show up in the other's
        // verdict. The explicit return type is needed because `return {}` gives the lambda nothing
        // to deduce from.
        FakeHttpServer server([](const RecordedRequest& request) -> FakeReply {
            if (request.path() == "/boom") throw std::runtime_error("no such fixture");
            return {};
        });
        // The scripted 204 differs from the handler's 200, so the status shows which of the two
        // answered.
        if (c.script_an_expectation) server.expect("GET", "/fine").reply(204);

        const auto response = send_or_fail(server, "GET", c.path);
        if (!c.script_an_expectation) {
            // The exception still reaches the client as a complete HTTP response, so send_or_fail
            // passes and the status and body can be checked.
            EXPECT_EQ(response.status, 500);
            EXPECT_EQ(response.body, "fake handler failed: no such fixture");
        } else {
            EXPECT_EQ(response.status, 200) << "the handler answers, not the expectation";
        }
        // Asked for after the request, since the handler can't throw until it has been called.
        const auto verdict = server.verify();
        EXPECT_FALSE(verdict);
        EXPECT_NE(std::string(verdict.message()).find(c.report), std::string::npos) << verdict.message();
    }
}

}  // namespace
