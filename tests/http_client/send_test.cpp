// send() against the scripted fake server on loopback.
#include "http_client/http_client.h"

#include "support/env.h"
#include "support/fake_http_server.h"
#include "support/stalling_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A proxy from the developer's environment would swallow loopback requests.
class Send : public testing::Test {
protected:
    Send() {
        // Both spellings are unset because environment names are case-sensitive, and libcurl reads
        // some proxy variables in lower case and others in either case.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            env_.unset(name);
        }
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    // Declared before server_, so it is built first and destroyed last. The unsetting itself runs
    // in the constructor body, when both members already exist.
    hubtest::ScopedEnv env_;
    hubtest::FakeHttpServer server_;
};

// Position of the first recorded header of that exact name, or -1.
long header_position(const hubtest::FakeHeaders& headers, std::string_view name) {
    // The comparison is case-sensitive on purpose: the tests use it to tell "Set-Cookie" from
    // "set-cookie" and to check that names keep their spelling.
    const auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    return it == headers.end() ? -1 : it - headers.begin();
}

long header_position(const http_client::Headers& headers, std::string_view name) {
    const auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.name == name; });
    return it == headers.end() ? -1 : it - headers.begin();
}

TEST_F(Send, methods_and_bodies_arrive_as_sent) {
    struct Case {
        std::string method;
        std::string body;
        std::string reply_body;
        std::string expected_body;  // what the caller gets back
        // nullopt means the header must be absent, which is different from a header that says "0".
        std::optional<std::string> content_length;
    };
    // The explicit length is needed because the text starts with a NUL; built from the literal
    // alone, the string would be empty. Five control or high bytes plus the six letters of
    // "binary" make 11.
    const std::string binary("\0\x01\xFF\r\nbinary", 11);
    const std::string large(2 * 1024 * 1024 + 1, 'x');  // large enough that curl would ask for 100 Continue
    // An empty body is announced as length 0 for POST, while GET, HEAD and an empty DELETE send no
    // length at all. {"name":"a"} is 12 characters. The HEAD row scripts a reply body, yet the
    // caller must get an empty one, since an answer to HEAD carries no content.
    const Case cases[] = {
        {"GET", "", "listing", "listing", std::nullopt},
        {"POST", R"({"name":"a"})", "created", "created", "12"},
        {"POST", "", "empty post", "empty post", "0"},
        {"PUT", binary, "stored", "stored", "11"},
        {"PATCH", large, "patched", "patched", std::to_string(large.size())},
        {"DELETE", "", "gone", "gone", std::nullopt},
        {"DELETE", "why", "gone", "gone", "3"},
        {"HEAD", "", "twelve bytes", "", std::nullopt},
        {"PROPFIND", "<x/>", "multi", "multi", "4"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The index keeps the targets distinct, so the two POST rows and the two DELETE rows
        // cannot match each other's expectation.
        const std::string target = "/case/" + std::to_string(i);
        server_.expect(c.method, target).body(c.body).reply(200, c.reply_body);

        auto response = http_client::send({.method = c.method, .url = server_.url(target), .body = c.body});
        ASSERT_TRUE(response.ok()) << c.method << ": " << response.error();
        EXPECT_EQ(response->status, 200) << c.method;
        EXPECT_EQ(response->body, c.expected_body) << c.method;

        // Requests go out one at a time, so the last recorded one belongs to this row.
        const auto arrived = server_.requests().back();
        EXPECT_EQ(arrived.method, c.method);
        EXPECT_EQ(arrived.body, c.body) << c.method;
        EXPECT_EQ(arrived.header("Content-Length"), c.content_length) << c.method;
        // libcurl adds "Expect: 100-continue" by itself to large HTTP/1.1 uploads and then waits
        // for the server's go-ahead. The PATCH row, at 2097153 bytes, is there to trigger that if
        // it is not suppressed.
        EXPECT_EQ(arrived.header("Expect"), std::nullopt) << c.method;
        // Never labelled as a form unless the caller says so.
        EXPECT_EQ(arrived.header("Content-Type"), std::nullopt) << c.method;
    }
    EXPECT_TRUE(server_.verify());
}

TEST_F(Send, request_headers_arrive_in_order_and_replace_the_defaults) {
    server_.expect("POST", "/h").reply(204);
    http_client::Request request{.method = "POST", .url = server_.url("/h"), .body = "{}"};
    // header() can be chained, and the order of the calls is the order expected on the wire.
    // Accept and Content-Type are ones libcurl may fill in itself, so they test replacement as
    // well as addition.
    request.header("X-First", "1")
        .header("Authorization", "Bearer abc")
        .header("X-Empty", "")
        .header("Accept", "application/json")
        .header("Content-Type", "application/json; charset=utf-8")
        .header("X-Last", "z");
    auto response = http_client::send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 204);

    const auto arrived = server_.requests().at(0);
    EXPECT_EQ(arrived.header("x-first"), "1");
    EXPECT_EQ(arrived.header("authorization"), "Bearer abc");
    // An empty value must still arrive as a header. libcurl treats "Name:" with nothing after it
    // as a request to remove that header, so the empty case needs separate handling.
    EXPECT_EQ(arrived.header("X-Empty"), "");
    EXPECT_EQ(arrived.header("Content-Type"), "application/json; charset=utf-8");
    const long accepts = std::count_if(arrived.headers.begin(), arrived.headers.end(),
                                       [](const auto& h) { return h.first == "Accept"; });
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(arrived.header("Accept"), "application/json");

    const std::vector<long> positions = {
        header_position(arrived.headers, "X-First"), header_position(arrived.headers, "Authorization"),
        header_position(arrived.headers, "X-Empty"), header_position(arrived.headers, "X-Last")};
    // A missing header yields -1, and a list such as {-1, 2, 3, 4} still counts as sorted, so
    // absence has to be ruled out before the order means anything.
    EXPECT_THAT(positions, Not(testing::Contains(-1)));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(Send, response_headers_keep_their_order_and_are_found_in_any_case) {
    server_.expect("GET", "/r").reply(hubtest::FakeReply{
        .status = 200,
        .headers = {{"X-Request-Id", "r-1"}, {"Set-Cookie", "a=1"}, {"Content-Type", "application/json"},
                    {"set-cookie", "b=2"}, {"X-Padded", "  spaced value  "}},
        .body = "{}",
    });
    // No method is given here, and the server expects GET: that is the default of a Request.
    auto response = http_client::send({.url = server_.url("/r")});
    ASSERT_TRUE(response.ok()) << response.error();

    EXPECT_EQ(response->header("x-request-id"), "r-1");
    EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json");
    // The blanks around the value are stripped while the one inside it stays.
    EXPECT_EQ(response->header("X-Padded"), "spaced value");
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    // Both spellings of the name contribute, in the order the lines arrived. A name that is not
    // there gives an empty list, not an error.
    EXPECT_EQ(response->header_values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(response->header_values("X-Missing"), std::vector<std::string>{});

    const auto& headers = response->headers;
    // These lookups are by exact spelling, so they also show that the stored names are not folded
    // to one case. If "Set-Cookie" had become "set-cookie", its position would be -1 and the
    // comparisons around it would fail.
    EXPECT_LT(header_position(headers, "X-Request-Id"), header_position(headers, "Set-Cookie"));
    EXPECT_LT(header_position(headers, "Set-Cookie"), header_position(headers, "Content-Type"));
    EXPECT_LT(header_position(headers, "Content-Type"), header_position(headers, "set-cookie"));
}

// Refusals are compared as whole messages. The ones about headers name the header but leave out
// its value, because a value may be a credential.
TEST_F(Send, refuses_malformed_requests_without_sending_or_quoting_values) {
    const std::string url = server_.url("/never");
    struct Case {
        http_client::Request request;
        std::string expected;
    };
    // Fields left out of a row keep their defaults, so a row breaks one rule at a time. The X-Key
    // value passes its length, 6 + 1 + 4 = 11, because otherwise the string would end at the NUL
    // and the row would hold a valid value.
    const Case cases[] = {
        {{.method = "GE T", .url = url}, "invalid HTTP method \"GE T\""},
        {{.method = "", .url = url}, "invalid HTTP method \"\""},
        {{.url = url, .headers = {{"X Bad", "v"}}}, "invalid request header name \"X Bad\""},
        {{.url = url, .headers = {{"", "v"}}}, "invalid request header name \"\""},
        {{.url = url, .headers = {{"Authorization", "Bearer s3cret\r\nX-Injected: 1"}}},
         "request header \"Authorization\" has a line break or NUL in its value"},
        {{.url = url, .headers = {{"X-Key", std::string("s3cret\0tail", 11)}}},
         "request header \"X-Key\" has a line break or NUL in its value"},
        {{.method = "HEAD", .url = url, .body = "x"}, "a HEAD request cannot carry a body"},
        {{.url = url, .timeout = 0ms}, "the request time-out must be positive"},
        {{.url = url, .connect_timeout = -5ms}, "the connect time-out must be positive"},
        {{.url = "ftp://127.0.0.1/file"}, "unsupported URL scheme \"ftp\": only http and https are allowed"},
        {{.url = "http://:8080/x"}, "invalid URL: No host part in the URL"},
        {{.url = "http://bad host/x"}, "invalid URL: Bad hostname"},
    };
    for (const auto& c : cases) {
        auto response = http_client::send(c.request);
        // Stops the test here on an unexpected success, since the next lines read error().
        ASSERT_FALSE(response.ok()) << c.expected;
        EXPECT_EQ(response.error(), c.expected);
        EXPECT_THAT(response.error(), Not(HasSubstr("s3cret")));
    }
    // Which of the two messages appears depends on how the URL parser reads the text, for instance
    // whether something before a colon is taken for a scheme, so either prefix is accepted.
    for (const std::string bad : {"", "not a url at all", "127.0.0.1:80/x"}) {
        auto response = http_client::send({.url = bad});
        ASSERT_FALSE(response.ok()) << bad;
        EXPECT_THAT(response.error(), testing::AnyOf(StartsWith("invalid URL: "), StartsWith("unsupported URL scheme")))
            << bad;
    }
    // The rows built on url point at this running server, so an empty record shows they were
    // turned down before a request went out.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Send, non_success_statuses_are_answers_that_check_status_turns_into_prefixed_errors) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> error;  // nothing: passes check_status
    };
    // The error text is the status, its reason phrase and, if the body is not empty, a colon and
    // the body. A line break in the body becomes a space, as in the 404 row, and an empty body
    // leaves no trailing colon, as in the 503 row. 304 counts as an error too, although it is not
    // a failure in HTTP terms.
    const Case cases[] = {
        {200, "fine", std::nullopt},
        {201, "", std::nullopt},
        {304, "", "304 Not Modified"},
        {401, R"({"error": "expired"})", R"(401 Unauthorized: {"error": "expired"})"},
        {404, "no such\nitem", "404 Not Found: no such item"},
        {429, "slow down", "429 Too Many Requests: slow down"},
        {503, "", "503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        const std::string target = "/status/" + std::to_string(c.status);
        // Two calls are expected because the same target is fetched once by send() and once by
        // send_checked().
        server_.expect("GET", target).times(2).reply(c.status, c.body);

        auto response = http_client::send({.url = server_.url(target)});
        ASSERT_TRUE(response.ok()) << c.status << ": " << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);

        auto checked = http_client::send_checked({.url = server_.url(target)});
        if (!c.error) {
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_EQ(checked->body, c.body);
            continue;
        }
        ASSERT_FALSE(checked.ok()) << c.status;
        EXPECT_EQ(checked.error(), *c.error);
        // The status can be recovered from the message alone: "404 Not Found: no such item" gives
        // 404. Changing how the message begins would affect callers that rely on this.
        EXPECT_EQ(http_client::status_of_error(checked.error()), c.status);
    }
    EXPECT_TRUE(server_.verify());
}

TEST_F(Send, a_late_answer_gives_a_time_out_naming_host_and_limit) {
    server_.expect("GET", "/slow").delay(5s).reply(200, "too late");
    // The limit is far below the 5 s delay, so a slow machine does not change the outcome. The
    // message gives it in seconds: 200 ms becomes 0.2 s.
    auto response = http_client::send({.url = server_.url("/slow"), .timeout = 200ms});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "request to " + host() + " timed out after 0.2 s");
    // No status was received, so none may be read out of the message, even though it contains
    // numbers.
    EXPECT_EQ(http_client::status_of_error(response.error()), std::nullopt);
    // Exactly one request arrived: the time ran out while waiting for the answer, and the request
    // was not repeated.
    EXPECT_EQ(server_.requests().size(), 1u);
}

// A bound socket that does not listen: connecting to it is refused, and no
// other program can take the port while the test holds it.
class ClosedPort {
public:
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port. getsockname() then writes the chosen number
        // back into address.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // ADD_FAILURE is used because the fatal ASSERT macros return from the function and do
            // not compile in a constructor. The object is still built, and the test goes on after
            // the failure is recorded.
            ADD_FAILURE() << "could not bind a loopback socket";
        }
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() {
        // A failed socket() leaves fd_ at -1, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

TEST_F(Send, a_refused_connection_names_the_host_and_the_reason) {
    ClosedPort closed;
    const std::string closed_host = "127.0.0.1:" + std::to_string(closed.port());
    auto response = http_client::send({.url = "http://" + closed_host + "/x", .timeout = 5s});
    ASSERT_FALSE(response.ok());
    EXPECT_THAT(response.error(), StartsWith("could not reach " + closed_host + ": "));
    // The reason after the prefix is worded by the system or libcurl, so the test asks only that
    // some text follows.
    EXPECT_GT(response.error().size(), ("could not reach " + closed_host + ": ").size());
    EXPECT_EQ(http_client::status_of_error(response.error()), std::nullopt);
}

TEST_F(Send, a_server_that_hangs_up_without_answering_is_a_failed_request) {
    server_.expect("GET", "/drop").hang_up();
    auto response = http_client::send({.url = server_.url("/drop")});
    ASSERT_FALSE(response.ok());
    // The wording differs from "could not reach": here the connection was made and the request was
    // lost afterwards.
    EXPECT_THAT(response.error(), StartsWith("request to " + host() + " failed: "));
    EXPECT_TRUE(server_.verify());
}

TEST_F(Send, answers_over_the_size_limit_are_refused) {
    struct Case {
        std::size_t body_bytes;
        std::size_t limit;
        bool chunked;  // no Content-Length up front: the limit must hold while reading
        bool accepted;
    };
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. A limit of 0 means
    // that only an empty body fits, not that there is no limit. The row with the largest size_t
    // catches arithmetic that wraps, since limit + 1 would be 0 and refuse the 10 bytes.
    const Case cases[] = {
        {1000, 1000, false, true},
        {1001, 1000, false, false},
        {1000, 1000, true, true},
        {1001, 1000, true, false},
        {0, 0, false, true},
        {1, 0, true, false},
        {3 * 1024 * 1024, 1024 * 1024, true, false},
        {3 * 1024 * 1024, 3 * 1024 * 1024, true, true},
        {10, std::numeric_limits<std::size_t>::max(), false, true},
    };
    for (const auto& c : cases) {
        // A new server per row lets all rows share the path "/big" without leftover expectations.
        hubtest::FakeHttpServer server;
        server.expect("GET", "/big").reply(hubtest::FakeReply{.body = std::string(c.body_bytes, 'b'), .chunked = c.chunked});
        auto response = http_client::send({.url = server.url("/big"), .max_response_bytes = c.limit});
        const std::string label = std::to_string(c.body_bytes) + " bytes, limit " + std::to_string(c.limit) +
                                  (c.chunked ? ", chunked" : "");
        if (c.accepted) {
            ASSERT_TRUE(response.ok()) << label << ": " << response.error();
            EXPECT_EQ(response->body.size(), c.body_bytes) << label;
        } else {
            ASSERT_FALSE(response.ok()) << label;
            // The message is the same whether the excess was announced by a length or found while
            // reading chunks.
            EXPECT_EQ(response.error(), "response from 127.0.0.1:" + std::to_string(server.port()) +
                                            " exceeds the limit of " + std::to_string(c.limit) + " bytes")
                << label;
        }
    }
}

TEST_F(Send, an_announced_length_over_the_limit_fails_before_the_body_is_awaited) {
    // The server promises a terabyte and sends four bytes: waiting for the
    // rest would end only at the time-out.
    server_.expect("GET", "/huge").reply(
        hubtest::FakeReply{.headers = {{"Content-Length", "1000000000000"}}, .body = "tiny"});
    // The generous time-out tells the two outcomes apart: waiting for the missing bytes would end
    // in a time-out message instead of the size message checked below.
    auto response = http_client::send({.url = server_.url("/huge"), .timeout = 20s, .max_response_bytes = 1000});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "response from " + host() + " exceeds the limit of 1000 bytes");
}

TEST_F(Send, redirects_are_returned_unless_following_is_asked_for) {
    struct Case {
        std::string method;
        int status;
        bool follow;
        std::string next_method;  // how the redirected request arrives, when followed
        std::string next_body;
    };
    // 303 turns the POST into a GET without a body, while 307 and 308 repeat the method and the
    // body. Rows that do not follow leave the last two fields empty because they are not used.
    const Case cases[] = {
        {"GET", 302, false, "", ""},
        {"POST", 307, false, "", ""},
        {"GET", 302, true, "GET", ""},
        {"POST", 303, true, "GET", ""},
        {"PUT", 307, true, "PUT", "data"},
        {"POST", 308, true, "POST", "data"},
    };
    for (const auto& c : cases) {
        const std::string label = c.method + " " + std::to_string(c.status) + (c.follow ? " followed" : "");
        hubtest::FakeHttpServer server;
        server.expect(c.method, "/old").reply(hubtest::FakeReply{
            .status = c.status, .headers = {{"Location", server.url("/new")}, {"X-Hop", "first"}}, .body = "moved"});
        // Registered only when following, because otherwise nothing is meant to ask for "/new".
        if (c.follow) server.expect(c.next_method, "/new").body(c.next_body).reply(200, "here");

        // Must match next_body in the 307 and 308 rows, where the same bytes are sent a second
        // time.
        const std::string body = c.method == "GET" ? "" : "data";
        auto response = http_client::send(
            {.method = c.method, .url = server.url("/old"), .body = body, .follow_redirects = c.follow});
        ASSERT_TRUE(response.ok()) << label << ": " << response.error();
        if (c.follow) {
            EXPECT_EQ(response->status, 200) << label;
            EXPECT_EQ(response->body, "here") << label;
            // Only the final answer's headers are reported.
            EXPECT_EQ(response->header("X-Hop"), std::nullopt) << label;
        } else {
            EXPECT_EQ(response->status, c.status) << label;
            EXPECT_EQ(response->body, "moved") << label;
            EXPECT_EQ(response->header("Location"), server.url("/new")) << label;
        }
        // The count catches a redirect that was followed without being asked for, which the status
        // alone might not explain.
        EXPECT_EQ(server.requests().size(), c.follow ? 2u : 1u) << label;
        EXPECT_TRUE(server.verify()) << label;
    }
}

TEST_F(Send, secrets_stay_out_of_errors_and_debug_lines) {
    // Turns on the "[http]" lines on stderr that this test captures. It goes through env_ like the
    // proxy names.
    env_.set("PLOTWRIGHT_MCP_DEBUG", "1");
    const std::string secret = "TOPSECRET";
    ClosedPort closed;
    server_.expect("GET", "/ok").reply(200, "fine");
    server_.expect("GET", "/denied").reply(401, "token rejected");
    server_.expect("GET", "/slow").delay(5s).reply(200);

    struct Case {
        std::string url;
        std::string logged;  // what the debug line shows of the request
        bool succeeds;
    };
    const auto on = [&](const std::string& host, const std::string& path) {
        return "http://user:" + secret + "@" + host + path + "?key=" + secret;
    };
    const std::string closed_host = "127.0.0.1:" + std::to_string(closed.port());
    // The 401 row is logged with "-> 401" because an answer did arrive, although send_checked()
    // reports it as an error. The time-out and the refused connection have no status and are
    // logged as "failed".
    const Case cases[] = {
        {on(host(), "/ok"), "GET http://" + host() + "/ok -> 200", true},
        {on(host(), "/denied"), "GET http://" + host() + "/denied -> 401", false},
        {on(host(), "/slow"), "GET http://" + host() + "/slow failed", false},
        {on(closed_host, "/x"), "GET http://" + closed_host + "/x failed", false},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        auto response = http_client::send_checked(
            {.url = c.url, .headers = {{"Authorization", "Bearer " + secret}, {"Cookie", "sid=" + secret}}, .timeout = 300ms});
        // The capture ends before the first ASSERT, which could leave the function. GoogleTest
        // allows one stderr capture at a time, so an open one would break the next.
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_THAT(logged, HasSubstr("[http] " + c.logged));
        EXPECT_THAT(logged, Not(HasSubstr(secret)));
        ASSERT_EQ(response.ok(), c.succeeds) << c.logged;
        if (!c.succeeds) {
            EXPECT_THAT(response.error(), Not(HasSubstr(secret)));
        }
    }
}

TEST_F(Send, requests_from_one_thread_reuse_the_open_connection) {
    server_.expect("GET", "/again").times(3).reply(200, "same");
    for (int i = 0; i < 3; ++i) {
        auto response = http_client::send({.url = server_.url("/again")});
        ASSERT_TRUE(response.ok()) << response.error();
    }
    const auto arrived = server_.requests();
    ASSERT_EQ(arrived.size(), 3u);
    // Connection ids are compared with each other, not with fixed numbers, so the test does not
    // depend on how the server numbers them.
    EXPECT_EQ(arrived[1].connection, arrived[0].connection);
    EXPECT_EQ(arrived[2].connection, arrived[0].connection);
}

TEST_F(Send, threads_can_send_at_the_same_time) {
    constexpr int kThreads = 8;
    constexpr int kEach = 5;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = std::to_string(t) + "-" + std::to_string(i);
            // All 40 expectations are in place before the first thread starts, so no request can
            // arrive ahead of its own.
            server_.expect("POST", "/work/" + name).body("from " + name).reply(200, "done " + name);
        }
    }
    // Sized in advance so that each thread appends to its own inner vector and the outer one never
    // changes while threads run. That is why no lock is needed.
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                auto response = http_client::send(
                    {.method = "POST", .url = server_.url("/work/" + name), .body = "from " + name});
                // A failure is stored as text instead of asserted here, since a fatal assertion
                // would leave only the lambda. It then shows up in the comparison after the joins.
                answers[t].push_back(response.ok() ? response->body : response.error());
            }
        });
    }
    // Joining must come before answers is read; it is what makes the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            // Thread and step are both part of the reply, so an answer delivered to the wrong
            // thread or out of turn is noticed.
            EXPECT_EQ(answers[t].at(i), "done " + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    EXPECT_TRUE(server_.verify());
}

}  // namespace

namespace {

TEST(SendAnswerBegun, tells_a_body_that_outran_the_limit_from_no_answer_at_all) {
    struct Case {
        const char* what;
        std::string answer_start;
        bool begun;
    };
    // The first row announces 100 bytes and delivers 4, so the body stays incomplete. The second
    // has headers but no body bytes, and that already counts as begun.
    const Case cases[] = {
        {"headers, then part of the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true},
        {"headers of an event stream left open", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", true},
        {"nothing at all", "", false},
    };
    for (const auto& c : cases) {
        hubtest::StallingServer server(c.answer_start);
        ASSERT_NE(server.port(), 0);
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the check in every row.
        bool begun = !c.begun;
        auto response = http_client::send_noting_answer_begun({.url = server.url("/stall"), .timeout = 300ms}, begun);
        ASSERT_FALSE(response.ok()) << c.what;
        // The error text is the same for all rows, so the flag is what lets a caller tell a
        // stalled answer from silence.
        EXPECT_EQ(response.error(), "request to 127.0.0.1:" + std::to_string(server.port()) + " timed out after 0.3 s")
            << c.what;
        EXPECT_EQ(begun, c.begun) << c.what;
    }
}

}  // namespace
