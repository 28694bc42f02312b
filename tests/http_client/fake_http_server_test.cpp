// The scripted fake server, driven by a bare Beast client so that its faults
// are not confused with those of the HTTP client it is meant to test.
#include "support/fake_http_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using hubtest::FakeHttpServer;
using testing::HasSubstr;

// The longest that a read() waits. It costs time only when the server stays silent, since the wait
// ends as soon as the read completes.
constexpr auto kPatience = 10s;

// When error is set, status keeps its default of 0 and the other fields stay empty, because read()
// fills them only after a complete message. The tests for dropped connections rely on this.
struct Answer {
    boost::system::error_code error;
    int status = 0;
    hubtest::FakeHeaders headers;
    std::string body;
    bool chunked = false;
};

// One connection to the server; each exchange writes one request and reads
// one answer on it.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : socket_(io_) {
        // The overload without an error code throws, so a failed connection ends the test here and
        // does not surface later as an odd answer.
        socket_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    }

    Answer exchange(const std::string& method, const std::string& target, const hubtest::FakeHeaders& headers = {},
                    const std::string& body = {}) {
        http::request<http::string_body> request;
        request.method_string(method);
        request.target(target);
        // 11 means HTTP/1.1, where connections stay open by default. That is what lets one client
        // make several exchanges.
        request.version(11);
        request.set(http::field::host, "127.0.0.1");
        // insert() keeps repeated names as separate fields where set() would replace the earlier
        // one. The case with two Accept headers needs both to arrive.
        for (const auto& [name, value] : headers) request.insert(name, value);
        request.body() = body;
        // Adds the Content-Length, such as 7 for "payload". A POST gets one even when its body is
        // empty, while a GET without a body is sent without the header.
        if (!body.empty() || method == "POST") request.prepare_payload();
        Answer answer;
        http::write(socket_, request, answer.error);
        if (answer.error) return answer;
        // The parser cannot tell from the answer that the request was a HEAD, so that has to be
        // passed along.
        return read(method == "HEAD");
    }

    // Can also be called without a request, which is how a test sees whether the server has closed
    // the connection.
    Answer read(bool head = false) {
        Answer answer;
        http::response_parser<http::string_body> parser;
        // An answer to HEAD announces a length but carries no body. Without the skip the parser
        // would wait for bytes that never come.
        parser.skip(head);
        bool done = false;
        // The read is asynchronous so that run_for() can limit it. The handler and the parser use
        // locals of this function by reference, so it must not return before the handler has run.
        http::async_read(socket_, buffer_, parser, [&](boost::system::error_code ec, std::size_t) {
            answer.error = ec;
            done = true;
        });
        // Once an io_context has run out of work it counts as stopped, and run_for() would return
        // at once. Without the restart the second read on a client would look like a timeout.
        io_.restart();
        io_.run_for(kPatience);
        if (!done) {
            // A server that neither answers nor hangs up fails the test
            // instead of stalling it.
            socket_.close();
            // Closing the socket cancels the read, but its handler still has to run while answer
            // and done exist, so the context runs until it has.
            io_.restart();
            io_.run();
            // Set after run(), because the cancelled handler has just stored its own error in the
            // same field.
            answer.error = net::error::timed_out;
            return answer;
        }
        if (answer.error) return answer;
        const auto& response = parser.get();
        answer.status = static_cast<int>(response.result_int());
        // Beast iterates the fields in the order they were received, and name_string() keeps the
        // spelling that was sent. The tests compare both.
        for (const auto& field : response) {
            answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        answer.body = response.body();
        answer.chunked = response.chunked();
        return answer;
    }

private:
    // Declared before socket_, which is built from it in the constructor and must be destroyed
    // before it.
    net::io_context io_;
    tcp::socket socket_;
    // Kept between reads, since one read may take in bytes past the end of its message, and those
    // belong to the next answer.
    boost::beast::flat_buffer buffer_;
};

TEST(FakeHttpServer, answers_each_request_from_the_expectation_it_matches_and_logs_it) {
    FakeHttpServer server;
    server.expect("GET", "/a").reply(200, "A").reply_header("X-Which", "a").reply_header("X-Second", "2");
    server.expect("POST", "/b").reply(201, "B");

    RawClient client(server.port());
    // Sent in the reverse of the declared order, which the default mode must accept: each request
    // finds its expectation by matching.
    const Answer b = client.exchange("POST", "/b?x=1", {{"X-Client", "raw"}}, "payload");
    const Answer a = client.exchange("GET", "/a");
    ASSERT_FALSE(b.error) << b.error.message();
    ASSERT_FALSE(a.error) << a.error.message();
    EXPECT_EQ(b.status, 201);
    EXPECT_EQ(b.body, "B");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "A");
    // The scripted headers come first and in the order they were added. Whatever the server adds
    // after those two is not compared.
    const hubtest::FakeHeaders ours(a.headers.begin(), a.headers.begin() + 2);
    EXPECT_EQ(ours, (hubtest::FakeHeaders{{"X-Which", "a"}, {"X-Second", "2"}}));

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/b?x=1");
    EXPECT_EQ(log[0].path(), "/b");
    EXPECT_EQ(log[0].body, "payload");
    // The header was sent as "X-Client", so the lookup has to ignore case.
    EXPECT_EQ(log[0].header("x-client"), "raw");
    EXPECT_EQ(log[0].header("Content-Length"), "7");
    EXPECT_FALSE(log[0].unexpected);
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].body, "");
    EXPECT_TRUE(server.verify());
}

TEST(FakeHttpServer, expectations_match_on_method_target_headers_and_body) {
    using Setup = std::function<void(FakeHttpServer&)>;
    // Each case sets up a server built for it in the loop below, so no expectation or logged
    // request carries over to the next.
    struct Case {
        std::string name;
        Setup setup;
        std::string method;
        std::string target;
        hubtest::FakeHeaders headers;
        std::string body;
        bool matched;
    };
    const auto contains_grant = [](const std::string& body) { return body.find("grant_type=") != std::string::npos; };
    const Case cases[] = {
        {"path ignores the query", [](auto& s) { s.expect("GET", "/files"); }, "GET", "/files?q=1&r=2", {}, "", true},
        {"path must be whole", [](auto& s) { s.expect("GET", "/files"); }, "GET", "/files/x", {}, "", false},
        {"query must be exact", [](auto& s) { s.expect("GET", "/files?q=1"); }, "GET", "/files?q=1", {}, "", true},
        {"other query", [](auto& s) { s.expect("GET", "/files?q=1"); }, "GET", "/files?q=2", {}, "", false},
        {"missing query", [](auto& s) { s.expect("GET", "/files?q=1"); }, "GET", "/files", {}, "", false},
        {"method differs", [](auto& s) { s.expect("GET", "/m"); }, "POST", "/m", {}, "x", false},
        {"method is case-sensitive", [](auto& s) { s.expect("GET", "/m"); }, "get", "/m", {}, "", false},
        {"header name in any case", [](auto& s) { s.expect("GET", "/h").header("Authorization", "Bearer t"); },
         "GET", "/h", {{"authorization", "Bearer t"}}, "", true},
        {"header value exact", [](auto& s) { s.expect("GET", "/h").header("Authorization", "Bearer t"); },
         "GET", "/h", {{"Authorization", "bearer t"}}, "", false},
        {"header missing", [](auto& s) { s.expect("GET", "/h").header("Authorization", "Bearer t"); },
         "GET", "/h", {}, "", false},
        {"one of repeated headers",
         [](auto& s) { s.expect("GET", "/h").header("Accept", "text/plain").header("X-A", "1"); }, "GET", "/h",
         {{"Accept", "application/json"}, {"X-A", "1"}, {"Accept", "text/plain"}}, "", true},
        {"body exact", [](auto& s) { s.expect("POST", "/b").body("a=1"); }, "POST", "/b", {}, "a=1", true},
        {"body differs", [](auto& s) { s.expect("POST", "/b").body("a=1"); }, "POST", "/b", {}, "a=12", false},
        {"body test holds", [&](auto& s) { s.expect("POST", "/t").body_where(contains_grant, "a grant"); },
         "POST", "/t", {}, "grant_type=code&code=x", true},
        {"body test fails", [&](auto& s) { s.expect("POST", "/t").body_where(contains_grant, "a grant"); },
         "POST", "/t", {}, "code=x", false},
        {"throwing body test", [](auto& s) {
             // A body test that throws counts as no match: the client still gets its 500 and the
             // server goes on.
             s.expect("POST", "/t").body_where([](const std::string&) -> bool { throw std::runtime_error("no"); });
         }, "POST", "/t", {}, "x", false},
    };
    for (const auto& c : cases) {
        FakeHttpServer server;
        c.setup(server);
        RawClient client(server.port());
        const Answer answer = client.exchange(c.method, c.target, c.headers, c.body);
        ASSERT_FALSE(answer.error) << c.name << ": " << answer.error.message();
        EXPECT_EQ(answer.status, c.matched ? 200 : 500) << c.name;
        EXPECT_EQ(server.unexpected_requests().size(), c.matched ? 0u : 1u) << c.name;
        // An unmatched case fails verify() on two counts, the unexpected request and the
        // expectation that was left unused.
        EXPECT_EQ(static_cast<bool>(server.verify()), c.matched) << c.name;
    }
}

TEST(FakeHttpServer, by_match_uses_each_expectation_its_number_of_times) {
    FakeHttpServer server;
    // Two expectations match the same request and are used in the order they were declared. The
    // first gives 503 twice, the second 200 once, and the fourth poll finds both used up and gets
    // 500.
    server.expect("GET", "/poll").times(2).reply(503, "busy");
    server.expect("GET", "/poll").reply(200, "done");
    server.expect("GET", "/other").repeatedly().reply(200, "again");

    RawClient client(server.port());
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(client.exchange("GET", "/poll").status);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 500}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.exchange("GET", "/other").body, "again");

    const auto unexpected = server.unexpected_requests();
    ASSERT_EQ(unexpected.size(), 1u);
    EXPECT_EQ(unexpected[0].target, "/poll");
    EXPECT_TRUE(server.unmet_expectations().empty());
}

TEST(FakeHttpServer, in_sequence_requests_must_come_in_the_declared_order) {
    FakeHttpServer server(FakeHttpServer::Order::in_sequence);
    server.expect("POST", "/login").reply(200, "token");
    server.expect("GET", "/poll").repeatedly().reply(202, "pending");
    server.expect("GET", "/result").reply(200, "result");

    RawClient client(server.port());
    // The refused request neither uses up the /result expectation nor moves the sequence on, so
    // the same request succeeds below when its turn comes.
    const Answer early = client.exchange("GET", "/result");
    EXPECT_EQ(early.status, 500);
    EXPECT_THAT(early.body, HasSubstr("expected next: POST /login"));

    EXPECT_EQ(client.exchange("POST", "/login").body, "token");
    EXPECT_EQ(client.exchange("GET", "/poll").body, "pending");
    EXPECT_EQ(client.exchange("GET", "/poll").body, "pending");
    // A repeated step has no fixed end. After at least one poll, a request that matches the
    // following step closes it and moves the sequence on.
    EXPECT_EQ(client.exchange("GET", "/result").body, "result");
    // Past the polling step, polling again is out of order.
    EXPECT_EQ(client.exchange("GET", "/poll").status, 500);
    EXPECT_EQ(client.exchange("POST", "/login").status, 500);

    const auto unexpected = server.unexpected_requests();
    ASSERT_EQ(unexpected.size(), 3u);
    EXPECT_EQ(unexpected[0].target, "/result");
    EXPECT_EQ(unexpected[1].target, "/poll");
    EXPECT_EQ(unexpected[2].target, "/login");
    EXPECT_TRUE(server.unmet_expectations().empty());
}

TEST(FakeHttpServer, in_sequence_a_required_step_cannot_be_skipped) {
    FakeHttpServer server(FakeHttpServer::Order::in_sequence);
    // No reply is scripted, so a match is answered with the default 200. One arrival out of two
    // does not finish the step, so /second is refused until the second /first has come.
    server.expect("GET", "/first").times(2);
    server.expect("GET", "/second");

    RawClient client(server.port());
    EXPECT_EQ(client.exchange("GET", "/first").status, 200);
    EXPECT_EQ(client.exchange("GET", "/second").status, 500);
    EXPECT_EQ(client.exchange("GET", "/first").status, 200);
    EXPECT_EQ(client.exchange("GET", "/second").status, 200);
    EXPECT_EQ(server.unexpected_requests().size(), 1u);
}

TEST(FakeHttpServer, unexpected_requests_get_a_500_that_says_so_and_fail_verify) {
    FakeHttpServer server;
    server.expect("GET", "/known");

    RawClient client(server.port());
    const Answer answer = client.exchange("DELETE", "/nope?x=1");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "unexpected request: DELETE /nope?x=1 (no expectation matches it)");
    EXPECT_EQ(client.exchange("GET", "/known").status, 200);
    // The expectation for /known was used once just above. The reason given differs from that for
    // /nope, so a request too many can be told from one that was never expected.
    EXPECT_THAT(client.exchange("GET", "/known").body, HasSubstr("every expectation it matches is used up"));

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].unexpected);
    EXPECT_FALSE(log[1].unexpected);
    EXPECT_TRUE(log[2].unexpected);

    const auto verdict = server.verify();
    EXPECT_FALSE(verdict);
    // The list gives each method and target, query included, without the reasons sent to the
    // client. As /known was met, there is no section on unmet expectations.
    EXPECT_STREQ(verdict.message(), "unexpected requests:\n  DELETE /nope?x=1\n  GET /known");
}

TEST(FakeHttpServer, reports_expectations_that_were_not_met) {
    FakeHttpServer server;
    server.expect("GET", "/twice").times(2);
    server.expect("GET", "/polled").repeatedly();
    server.expect("POST", "/d").header("X-Key", "k").body("z");
    // A body test is a function and cannot be printed, so its description "any JSON" stands for it
    // in the report.
    server.expect("POST", "/e").body_where([](const std::string&) { return true; }, "any JSON");
    server.expect("GET", "/once");

    RawClient client(server.port());
    client.exchange("GET", "/twice");
    client.exchange("GET", "/once");

    // The lines follow the order of declaration, and "/once" is absent because it was met. A fixed
    // count reads "1 of 2", while a repeated expectation reads "at least 1".
    const std::vector<std::string> expected = {
        "GET /twice: arrived 1 of 2 times",
        "GET /polled: arrived 0 times, expected at least 1",
        "POST /d [header X-Key: k] [body \"z\"]: arrived 0 of 1 times",
        "POST /e [body: any JSON]: arrived 0 of 1 times",
    };
    EXPECT_EQ(server.unmet_expectations(), expected);
    EXPECT_TRUE(server.unexpected_requests().empty());

    // Sent only now, after the check that nothing was unexpected, so that verify() has both kinds
    // of trouble to report, with unexpected requests first.
    client.exchange("GET", "/stray");
    const auto verdict = server.verify();
    EXPECT_FALSE(verdict);
    std::string message = "unexpected requests:\n  GET /stray\nunmet expectations:";
    for (const auto& line : expected) message += "\n  " + line;
    EXPECT_EQ(std::string(verdict.message()), message);
}

TEST(FakeHttpServer, keeps_connections_alive_for_several_requests) {
    FakeHttpServer server;
    server.expect("GET", "/k").repeatedly().reply(200, "kept");
    server.expect("GET", "/bye").reply(200, "closing");

    RawClient first(server.port());
    for (int i = 0; i < 3; ++i) {
        const Answer answer = first.exchange("GET", "/k");
        ASSERT_FALSE(answer.error) << answer.error.message();
        EXPECT_EQ(answer.body, "kept");
    }
    // Opened while the first client is still connected, so the calls below alternate between two
    // live connections.
    RawClient second(server.port());
    EXPECT_EQ(second.exchange("GET", "/k").body, "kept");
    EXPECT_EQ(first.exchange("GET", "/k").body, "kept");

    // A client that asks to close gets its answer, then the end of the stream.
    const Answer last = second.exchange("GET", "/bye", {{"Connection", "close"}});
    EXPECT_EQ(last.body, "closing");
    // Reads without sending anything. end_of_stream means that the server closed the connection
    // before any byte of another message, not in the middle of one.
    EXPECT_EQ(second.read().error, http::error::end_of_stream);

    std::vector<int> connections;
    for (const auto& request : server.requests()) connections.push_back(request.connection);
    // Connections are numbered from 1 as they arrive. Three requests on the first, one on the
    // second, then one more on each give 1, 1, 1, 2, 1, 2.
    EXPECT_EQ(connections, (std::vector<int>{1, 1, 1, 2, 1, 2}));
}

TEST(FakeHttpServer, replies_can_be_chunked_delayed_or_hung_up) {
    FakeHttpServer server;
    server.expect("GET", "/chunked").reply(200, std::string(10000, 'c')).chunked();
    server.expect("HEAD", "/head").reply(200, "twelve bytes");
    server.expect("GET", "/late").delay(150ms).reply(200, "late");
    server.expect("GET", "/drop").hang_up();

    RawClient client(server.port());
    const Answer chunked = client.exchange("GET", "/chunked");
    EXPECT_TRUE(chunked.chunked);
    EXPECT_EQ(chunked.body, std::string(10000, 'c'));

    const Answer head = client.exchange("HEAD", "/head");
    ASSERT_FALSE(head.error) << head.error.message();
    EXPECT_EQ(head.body, "");
    // The length is that of "twelve bytes", the body a GET would have received, although none is
    // sent.
    EXPECT_THAT(head.headers, testing::Contains(std::pair<std::string, std::string>("Content-Length", "12")));

    // Only a lower bound: an answer can be late, never early.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.exchange("GET", "/late").body, "late");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

    // This comes last because the connection is of no use afterwards. A hang-up still counts as a
    // met expectation, so verify() succeeds.
    const Answer dropped = client.exchange("GET", "/drop");
    EXPECT_TRUE(dropped.error);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(server.verify());
}

TEST(FakeHttpServer, a_pending_delayed_reply_holds_up_neither_other_connections_nor_the_stop) {
    // Held by pointer so that the test can destroy the server halfway through, while a reply is
    // still pending.
    auto server = std::make_unique<FakeHttpServer>();
    server->expect("GET", "/slow").delay(1h).reply(200, "slow");
    server->expect("GET", "/fast").reply(200, "fast");

    Answer slow_answer;
    // The port is copied into the lambda, so the thread never touches the server object, which is
    // destroyed while the thread may still be running. slow_answer is shared by reference and is
    // read only after the join.
    std::thread slow_sender([&slow_answer, port = server->port()] {
        RawClient slow(port);
        slow_answer = slow.exchange("GET", "/slow");
    });
    // Makes sure that the slow request has reached the server. Otherwise the fast exchange and the
    // stop might happen with no reply pending, and the test would prove nothing.
    EXPECT_TRUE(server->wait_for_requests(1, 10s));
    RawClient fast(server->port());
    EXPECT_EQ(fast.exchange("GET", "/fast").body, "fast");

    // Stopping drops the waiting connection instead of sitting out the hour.
    server.reset();
    // Joined after the stop, because the stop is what frees the sender. In the other order the
    // join would last until the client's own ten seconds ran out.
    slow_sender.join();
    EXPECT_TRUE(slow_answer.error);
    EXPECT_EQ(slow_answer.status, 0);
}

TEST(FakeHttpServer, wait_for_requests_sees_requests_from_other_threads) {
    FakeHttpServer server;
    server.expect("GET", "/bg").reply(200, "bg");
    std::thread sender([&] {
        RawClient client(server.port());
        client.exchange("GET", "/bg");
    });
    EXPECT_TRUE(server.wait_for_requests(1, 10s));
    sender.join();
    // The sender has finished, so a second request cannot come and the wait must end with false
    // after its 50 ms.
    EXPECT_FALSE(server.wait_for_requests(2, 50ms));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FakeHttpServer, recorded_requests_decode_their_query) {
    FakeHttpServer server;
    server.expect("GET", "/s");
    RawClient client(server.port());
    // Each part covers one rule: "%20" and "+" both become spaces, "%ZZ" is no valid escape and
    // stays as it is, and of the two values for q the first is returned. "enc%3Dname" is split at
    // the real "=" before decoding, so the name becomes "enc=name".
    client.exchange("GET", "/s?q=a%20b+c&empty=&flag&bad=%ZZ&q=second&enc%3Dname=v");

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.path(), "/s");
    EXPECT_EQ(request.query_value("q"), "a b c");
    EXPECT_EQ(request.query_value("empty"), "");
    EXPECT_EQ(request.query_value("flag"), "");
    EXPECT_EQ(request.query_value("bad"), "%ZZ");
    EXPECT_EQ(request.query_value("enc=name"), "v");
    // An absent name gives nullopt, whereas "empty=" and the bare "flag" give an empty string, so
    // a caller can tell the two situations apart.
    EXPECT_EQ(request.query_value("missing"), std::nullopt);
}

}  // namespace
