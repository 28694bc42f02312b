// A scripted HTTP/1.1 server on loopback, for tests of everything that talks
// to a web service.
//
// The server listens on 127.0.0.1 on a port the system picks and answers on a
// thread of its own from the moment it is constructed until it is destroyed.
// A test scripts the requests it expects, each with a canned reply, lets the
// code under test run against base_url(), then checks what arrived:
//
//     hubtest::FakeHttpServer server;
//     server.expect("POST", "/oauth/token")
//         .body_where([](const std::string& b) { return b.find("grant_type=") != b.npos; }, "a token grant")
//         .reply(200, R"({"access_token":"t1","expires_in":3600})")
//         .reply_header("Content-Type", "application/json");
//     server.expect("GET", "/v1/me").header("Authorization", "Bearer t1").reply(200, R"({"id":7})");
//
//     run_the_code_under_test(server.base_url());
//
//     EXPECT_TRUE(server.verify());   // nothing unexpected arrived, nothing expected is missing
//     EXPECT_EQ(server.requests()[1].header("Accept"), "application/json");
//
// Matching a request to an expectation:
//   * method: exact, case-sensitive ("GET").
//   * target: an expected target WITHOUT "?" is compared with the request's
//     path only, whatever query follows it; one WITH "?" must equal the whole
//     request target, query included, byte for byte (percent-encoding as
//     sent). Read single query values back with RecordedRequest::query_value().
//   * header(name, value): some header of that name (any letter case) has
//     exactly that value. Several header() calls must all hold.
//   * body(text): the body is exactly that; body_where(test): the test,
//     which runs on the server's thread, returns true.
//
// Order (chosen when the server is made):
//   * Order::by_match (the default): a request takes the first expectation, in
//     the order they were declared, that matches it and has uses left. Two
//     expectations for the same request script successive answers (a 503,
//     then a 200).
//   * Order::in_sequence: requests must arrive in the order declared. An
//     expectation is current until it has been used its number of times;
//     one that has had its minimum may be skipped by a request matching a
//     later one, and can then not be used again.
// Each expectation is used exactly once unless times(n) or repeatedly()
// (at least once, no upper bound) says otherwise; times(0) scripts a request
// that must not arrive. A request that fits nothing leaves the sequence
// where it was.
//
// A request that matches no expectation is answered 500 with a text body
// "unexpected request: METHOD TARGET (...)", recorded with unexpected = true,
// and makes verify() fail. Expectations that were used fewer times than
// required are listed by unmet_expectations() and also make verify() fail.
//
// Replies: status, headers sent exactly in the scripted order and spelling,
// body, an optional delay before answering (other connections are served
// meanwhile), chunked transfer encoding instead of Content-Length, or
// hang_up() to close the connection without answering. Content-Length is
// added unless the script gives one (a wrong one fakes a lying server);
// answers to HEAD announce the body's length without sending it.
// Connections are kept alive as HTTP/1.1 asks; every recorded request says
// which connection (1, 2, ... in order of acceptance) carried it.
//
// Handler mode, for stateful fakes: a server made with a FakeHandler answers
// every request with what the handler returns, delay and hang-up included.
// Requests are recorded as usual and are never "unexpected". The handler runs
// on the server's thread, one request at a time, outside the server's own
// lock, so it may keep state behind a lock of its own that tests also take.
// A handler that throws gets its request answered 500 with the error's text.
// verify() then reports only misuse: a handler that threw, or expectations
// scripted on a server whose handler answers everything.
//
// Everything may be called from any thread. The destructor stops the server
// and joins its thread, dropping open connections and pending delayed replies.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hubtest {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeReply {
    int status = 200;
    FakeHeaders headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};
    bool chunked = false;
    // Close the connection (after the delay) instead of answering.
    bool hang_up = false;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    FakeHeaders headers;
    std::string body;
    int connection = 0;
    bool unexpected = false;

    // The target without its query.
    std::string path() const;
    // The first value of a query parameter, percent-decoded ("+" read as a
    // blank); nothing when the parameter is absent.
    std::optional<std::string> query_value(std::string_view name) const;
    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

class FakeHttpServer {
public:
    enum class Order { by_match, in_sequence };
    class Expectation;

    explicit FakeHttpServer(Order order = Order::by_match);
    // Handler mode: `handler` answers every request.
    explicit FakeHttpServer(FakeHandler handler);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:PORT", no trailing slash.
    std::string base_url() const;
    // base_url() + target.
    std::string url(std::string_view target) const;
    std::uint16_t port() const;

    // Adds an expectation; it answers 200 with an empty body until told
    // otherwise. Chain the returned handle to refine it.
    Expectation expect(std::string method, std::string target);

    // Every request that arrived, expected or not, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> unexpected_requests() const;
    // One line per expectation used fewer times than required, e.g.
    // "GET /v1/me [header Authorization: Bearer t1]: arrived 0 of 1 times".
    std::vector<std::string> unmet_expectations() const;
    // Success when no unexpected request arrived and every expectation was
    // met; otherwise a failure that lists both. In handler mode: success
    // unless the handler threw or expectations were scripted.
    testing::AssertionResult verify() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    // For code under test that sends from another thread.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A handle to one expectation of a server; every call takes effect at once,
// also while requests are arriving. Valid as long as the server is.
class FakeHttpServer::Expectation {
public:
    Expectation& header(std::string name, std::string value);
    Expectation& body(std::string exact);
    Expectation& body_where(std::function<bool(const std::string&)> test, std::string description = "matching body");
    Expectation& times(int count);
    Expectation& repeatedly();

    // Replaces the whole reply.
    Expectation& reply(FakeReply reply);
    // Sets status and body, keeping the reply's other settings.
    Expectation& reply(int status, std::string body = {});
    Expectation& reply_header(std::string name, std::string value);
    Expectation& delay(std::chrono::milliseconds delay);
    Expectation& chunked();
    Expectation& hang_up();

private:
    friend class FakeHttpServer;
    Expectation(Impl* server, std::size_t index) : server_(server), index_(index) {}
    template <typename Edit>
    Expectation& edit(Edit&& change);

    Impl* server_;
    std::size_t index_;
};

}  // namespace hubtest
