// Serving on a socket: every request is answered, slow and broken peers are
// cut off, and TLS serves the same handler.
#include "browser_bridge/socket.h"
#include "http_client/http_client.h"
#include "mcp_http/addin_listener.h"
#include "mcp_http/http_server.h"
#include "runtime/runtime.h"
#include "socket_client.h"
#include "support/env.h"
#include "support/eventually.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mcp_http;
using namespace mcp_http_test;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Echoes the method, the target and the body's size, so a test can tell from the answer which
// request was read and whether its body arrived whole: "POST /b 3" for a body of three bytes.
Handler echo_handler() {
    return [](HttpRequest& request) -> runtime::Task<HttpResponse> {
        // The exception leaves the coroutine, and the server has to turn it into a 500 answer
        // instead of dropping the connection.
        if (request.path == "/throw") throw std::runtime_error("the handler broke");
        co_return text_response(200, request.method + " " + request.target + " " + std::to_string(request.body.size()));
    };
}

// A bridge peer's route as the server sees it: the text "hello" admits the
// peer, and every message is answered with its size.
HttpResponse bridge_upgrade() {
    // The 426 is what a plain request would get. The attached upgrade function takes over when the
    // request is a WebSocket upgrade, and the peer then sees 101 instead.
    HttpResponse response = text_response(426, "this path takes a WebSocket upgrade");
    // The socket is a by-value parameter, so the coroutine's frame shares ownership of it for as
    // long as the conversation lasts.
    response.upgrade = [](std::shared_ptr<browser_bridge::BridgeSocket> socket) -> runtime::Task<void> {
        for (;;) {
            const browser_bridge::SocketFrame frame = co_await socket->read();
            if (frame.kind == browser_bridge::SocketFrame::Kind::ended) co_return;
            // Admission comes before the reply. A peer that has read the "5" answering its "hello"
            // therefore knows that it is already admitted, and bridge_peer() depends on that.
            if (frame.data == "hello") socket->admit();
            const bool written = co_await socket->write_text(std::to_string(frame.data.size()));
            // A failed write ends the conversation, since the peer can no longer be answered.
            if (!written) co_return;
        }
    };
    return response;
}

// Answers "answered {path}"; "/auth" stands for a request that showed the
// token, "/ws" for a bridge socket.
Handler peer_handler() {
    return [](HttpRequest& request) -> runtime::Task<HttpResponse> {
        if (request.path == "/ws") co_return bridge_upgrade();
        // Marks the connection before the answer goes out, so a test that has read the answer can
        // rely on the mark being in place.
        if (request.path == "/auth") request.mark_authenticated();
        co_return text_response(200, "answered " + request.path);
    };
}

// Each test gets its own runtime and starts a server on it with the limits it needs. Sockets
// opened by a test body are local to it and close before the fixture destroys the runtime.
class Server : public testing::Test {
protected:
    Server() : runtime(runtime::RuntimeOptions{2, 4}) {}

    // Despite the name, it serves TLS when a configuration is passed. The handler must answer in
    // the form the test's helpers wait for: answered() and bridge_peer() need peer_handler() or
    // something like it.
    std::uint16_t serve_plain(ServeOptions options = {}, std::shared_ptr<TlsConfig> tls = nullptr,
                              Handler handler = echo_handler()) {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        auto listener = bind_loopback(runtime.executor(), 0);
        EXPECT_TRUE(listener.ok()) << listener.error();
        // Read now, because the listener is moved into the serving task below.
        const std::uint16_t port = listener->port();
        // The lambda captures nothing and takes what it needs as parameters, which are stored in
        // the coroutine's frame. Captures would live in this local object and dangle once
        // serve_plain() returns while the task still runs. Only the runtime is passed by
        // reference, as it belongs to the fixture.
        auto serving = [](runtime::Runtime& on, Listener bound, Handler answering, ServeOptions with,
                          std::shared_ptr<TlsConfig> secure) -> runtime::Task<void> {
            static_cast<void>(co_await serve(on, std::move(bound), std::move(answering), std::move(secure), with));
        };
        runtime.spawn(serving(runtime, std::move(listener).value(), std::move(handler), options, std::move(tls)));
        return port;
    }

    // A connection that sent one request to `path` and has its answer.
    std::unique_ptr<RawConnection> answered(std::uint16_t port, const std::string& path) {
        // HTTP/1.1 without "Connection: close" leaves the connection open after the answer.
        // Waiting for the answer also fixes the order in which the server saw its connections,
        // which the shedding tests need.
        auto connection = std::make_unique<RawConnection>(port);
        EXPECT_TRUE(connection->send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_THAT(connection->read_until("answered " + path, 3s), HasSubstr("answered " + path));
        return connection;
    }

    // A connection upgraded on "/ws", after its hello when `greeted`.
    std::unique_ptr<RawConnection> bridge_peer(std::uint16_t port, bool greeted) {
        auto connection = std::make_unique<RawConnection>(port);
        EXPECT_TRUE(connection->send(websocket_upgrade_request("/ws")));
        EXPECT_THAT(connection->read_until("\r\n\r\n", 3s), HasSubstr(" 101 "));
        // The "5" is the size of "hello". Waiting for it ensures that the server has admitted the
        // peer before the test goes on; without the greeting, only the 101 is awaited.
        if (greeted) {
            EXPECT_TRUE(connection->send(client_text_frame("hello")));
            EXPECT_THAT(connection->read_until("5", 3s), HasSubstr("5"));
        }
        return connection;
    }

    // Reads until the server closes or the limit runs out. A request that leaves the connection
    // open makes the call wait for the full limit.
    std::string exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit = 3s) {
        RawConnection connection(port);
        EXPECT_TRUE(connection.connected());
        EXPECT_TRUE(connection.send(request));
        return connection.read_all(limit);
    }

    runtime::Runtime runtime;
};

// Both requests go out in one write, followed by the end of the sending side. The server must keep
// what it read beyond the first request, and must not take the end of input as a reason to drop
// the second answer.
TEST_F(Server, answers_keeps_alive_and_answers_a_peer_that_stopped_sending) {
    const auto port = serve_plain();
    RawConnection connection(port);
    ASSERT_TRUE(connection.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"));
    connection.finish_sending();
    const std::string answers = connection.read_all(3s);
    EXPECT_THAT(answers, HasSubstr("GET /a 0"));
    EXPECT_THAT(answers, HasSubstr("POST /b 3"));
}

TEST_F(Server, refuses_broken_and_oversized_requests_with_an_answer) {
    ServeOptions options;
    // The limits are lowered so that short requests can exceed them: a body of 1025 bytes is one
    // over, and a header of 4096 is well past 2048.
    options.max_body_bytes = 1024;
    options.max_header_bytes = 2048;
    const auto port = serve_plain(options);
    struct Case { std::string request; int status; };
    // The first case sends no body, so its refusal rests on the declared length alone. The chunked
    // one declares no total; its single chunk of hexadecimal 401, or 1025 bytes, must be caught
    // while reading. The last asks for the connection to close, so that exchange() need not wait
    // out its limit.
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n", 413},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n" + std::string(1025, 'x') + "\r\n0\r\n\r\n", 413},
        {"GET /a HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4096, 'y') + "\r\n\r\n", 431},
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"GET /throw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 500},
    };
    for (const auto& c : cases) {
        const std::string answer = exchange(port, c.request);
        EXPECT_EQ(status_of(answer), c.status) << answer;
    }
}

TEST_F(Server, a_large_body_that_asks_first_is_let_in) {
    const auto port = serve_plain();
    const std::string body(200 * 1024, 'z');
    RawConnection connection(port);
    ASSERT_TRUE(connection.send("POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n"));
    // The connection stays open, so this waits half a second and returns what came meanwhile. The
    // body has not been sent yet, so the 100 can only be an answer to the headers.
    const std::string go_on = connection.read_all(500ms);
    EXPECT_EQ(status_of(go_on), 100);
    ASSERT_TRUE(connection.send(body));
    // 200 * 1024 is 204800, so the echo proves that the whole body was read after the go-ahead.
    EXPECT_THAT(connection.read_all(2s), HasSubstr("POST /upload 204800"));
}

TEST_F(Server, slow_and_silent_peers_are_cut_off) {
    ServeOptions options;
    // Idle time covers a connection that sends nothing, read time a request that has begun and
    // stalls. Both are short, so the server acts long before the three-second limit of the reads
    // below.
    options.idle_timeout = 200ms;
    options.read_timeout = 200ms;
    const auto port = serve_plain(options);
    // Half a request, then nothing: 408.
    const std::string stalled = exchange(port, "GET /a HTTP/1.1\r\nHo", 3s);
    EXPECT_EQ(status_of(stalled), 408) << stalled;
    // A body that never comes: 408.
    const std::string no_body = exchange(port, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab", 3s);
    EXPECT_EQ(status_of(no_body), 408) << no_body;
    // A connection that never says anything is simply closed.
    RawConnection idle(port);
    const auto start = std::chrono::steady_clock::now();
    // No request was begun, so there is nothing to answer, and the connection must close without a
    // single byte.
    EXPECT_EQ(idle.read_all(3s), "");
    // The read would give up by itself after three seconds. Finishing in under two shows that the
    // server closed the connection.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(Server, strangers_beyond_the_limit_are_shed_oldest_first) {
    ServeOptions options;
    // The limit equals the number of strangers opened below, so they just fit and each newcomer
    // pushes out exactly one.
    options.max_unauthenticated = 4;
    const auto port = serve_plain(options, nullptr, peer_handler());
    // Those who showed who they are never count.
    const auto token_shown = answered(port, "/auth");
    const auto greeted = bridge_peer(port, true);
    // Four strangers, oldest first: a bridge socket without a hello, then
    // three kept-alive connections whose requests showed no token.
    std::vector<std::unique_ptr<RawConnection>> strangers;
    strangers.push_back(bridge_peer(port, false));
    for (int i = 0; i < 3; ++i) strangers.push_back(answered(port, "/idle"));

    std::vector<std::unique_ptr<RawConnection>> newcomers;
    // The first newcomer makes five strangers against a limit of four, so stranger 0 goes; the
    // second pushes out stranger 1, and so on. After four rounds only the newcomers count, and
    // they fill the limit exactly.
    for (std::size_t i = 0; i < strangers.size(); ++i) {
        newcomers.push_back(answered(port, "/new"));
        EXPECT_TRUE(strangers[i]->closed_within(3s)) << "stranger " << i << " is the oldest now";
        // Checks that one newcomer costs one connection and that the next in line is untouched.
        // The last stranger has no successor to look at.
        if (i + 1 < strangers.size()) { EXPECT_FALSE(strangers[i + 1]->closed_within(100ms)) << "stranger " << i + 1; }
    }
    for (const auto& newcomer : newcomers) EXPECT_FALSE(newcomer->closed_within(50ms));
    // These two are older than every stranger, so they would have been shed first had they been
    // counted.
    ASSERT_TRUE(token_shown->send("GET /again HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_THAT(token_shown->read_until("answered /again", 3s), HasSubstr("answered /again"));
    ASSERT_TRUE(greeted->send(client_text_frame("still here")));
    // "still here" has ten characters, hence the 10.
    EXPECT_THAT(greeted->read_until("10", 3s), HasSubstr("10"));
}

TEST_F(Server, a_request_past_the_token_check_is_not_shed_while_its_route_works) {
    ServeOptions options;
    options.max_unauthenticated = 2;
    // The test thread and the runtime's threads share these flags, so they are atomic. Shared
    // pointers keep them alive for a handler that may still be running when the test's own locals
    // are gone.
    auto marked = std::make_shared<std::atomic<bool>>(false);
    auto released = std::make_shared<std::atomic<bool>>(false);
    Handler handler = [marked, released](HttpRequest& request) -> runtime::Task<HttpResponse> {
        if (request.path == "/wait") {
            // Marked first, flagged second: when the test sees the flag, the connection already
            // counts as authenticated.
            request.mark_authenticated();
            marked->store(true);
            while (!released->load()) co_await runtime::sleep(10ms);
        }
        co_return text_response(200, "answered " + request.path);
    };
    const auto port = serve_plain(options, nullptr, std::move(handler));
    RawConnection waiting(port);
    ASSERT_TRUE(waiting.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Without this wait the strangers could arrive before the mark, and the waiting connection
    // could rightly be shed as the oldest.
    ASSERT_TRUE(hubtest::eventually([&] { return marked->load(); }));
    std::vector<std::unique_ptr<RawConnection>> strangers;
    // Four strangers against a limit of two force shedding while the older /wait request is still
    // unanswered.
    for (int i = 0; i < 4; ++i) strangers.push_back(answered(port, "/new"));
    EXPECT_TRUE(strangers.front()->closed_within(3s)) << "the limit holds";
    // Released only after shedding has been seen, so the answer below proves that the waiting
    // connection lived through it.
    released->store(true);
    EXPECT_THAT(waiting.read_until("answered /wait", 3s), HasSubstr("answered /wait"));
}

TEST_F(Server, a_bridge_socket_without_a_hello_in_time_is_closed) {
    ServeOptions options;
    options.hello_timeout = 300ms;
    const auto port = serve_plain(options, nullptr, peer_handler());
    const auto silent = bridge_peer(port, false);
    // Taken after the 101 has been read, when the server's clock may already be running. The check
    // below therefore asks for 200 ms and not the full 300.
    const auto upgraded = std::chrono::steady_clock::now();
    const auto greeted = bridge_peer(port, true);
    EXPECT_TRUE(silent->closed_within(3s));
    EXPECT_GE(std::chrono::steady_clock::now() - upgraded, 200ms);
    // Waiting another 500 ms takes the greeted peer well past the 300 ms limit, so the hello must
    // have stopped its timer.
    EXPECT_FALSE(greeted->closed_within(500ms)) << "a peer that said hello stays";
    ASSERT_TRUE(greeted->send(client_text_frame("still here")));
    EXPECT_THAT(greeted->read_until("10", 3s), HasSubstr("10"));
}

TEST_F(Server, before_its_hello_a_bridge_socket_takes_only_a_hellos_size) {
    const auto port = serve_plain({}, nullptr, peer_handler());
    struct Case {
        const char* what;
        bool greeted;
        std::size_t size;
        bool taken;
    };
    // The limit before the hello lies between 60 and 100 KiB. The last case sends 4 MiB, which
    // shows that the hello lifts it.
    const Case cases[] = {
        {"a message a hello fits in", false, 60 * 1024, true},
        {"a message larger than any hello", false, 100 * 1024, false},
        {"a large message after the hello", true, 4 * 1024 * 1024, true},
    };
    for (const auto& c : cases) {
        const auto peer = bridge_peer(port, c.greeted);
        // A refused message may be cut off while it is still being sent.
        static_cast<void>(peer->send(client_text_frame(std::string(c.size, 'x'))));
        const std::string size = std::to_string(c.size);
        if (c.taken) {
            // The reply is the size in digits, 61440 for the first case, so it proves that the
            // message arrived complete.
            EXPECT_THAT(peer->read_until(size, 5s), HasSubstr(size)) << c.what;
        } else {
            EXPECT_TRUE(peer->closed_within(3s)) << c.what;
        }
    }
}

// The server's own ends of the connections it accepted on `port`: sockets
// of this process bound to that port that have a peer (the listener has none).
std::vector<int> accepted_sockets(std::uint16_t port) {
    // The descriptors are borrowed from the server. Callers may inspect them but must not close
    // them.
    std::vector<int> found;
    // Linux lists this process's open descriptors here, each entry named by its number. The
    // listing covers files and pipes too, which getsockname() below rejects.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
        // The test's own client sockets have this port as their peer and a different local one, so
        // they are left out. The port is stored in network byte order, hence ntohs().
        if (ntohs(local.sin_port) != port) continue;
        sockaddr_in peer{};
        // getsockname() wrote the length it used into size, so it is set again before the next
        // call.
        size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
        found.push_back(fd);
    }
    return found;
}

TEST_F(Server, sends_answers_without_waiting_for_acknowledgements) {
    const auto port = serve_plain({}, nullptr, peer_handler());
    // Held in a variable to keep the connection open: the server's end must still exist when the
    // descriptors are listed.
    const auto connection = answered(port, "/a");
    const std::vector<int> sockets = accepted_sockets(port);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(sockets.empty());
    for (const int fd : sockets) {
        int no_delay = 0;
        socklen_t size = sizeof no_delay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
        EXPECT_EQ(no_delay, 1) << "descriptor " << fd;
    }
}

TEST_F(Server, an_answer_of_several_megabytes_arrives_whole) {
    // Every byte value, in a run that does not repeat at any power of two.
    std::string picture(6 * 1024 * 1024 + 7, '\0');
    // At positions 0, 256 and 65536 the product is a multiple of 256, but the quotient adds 0, 1
    // and 5, so the bytes differ. A block that is lost, repeated or swapped therefore shows up in
    // the comparison.
    for (std::size_t at = 0; at < picture.size(); ++at) picture[at] = static_cast<char>((at * 131 + at / 251) & 0xff);
    Handler large = [picture](HttpRequest&) -> runtime::Task<HttpResponse> {
        co_return bytes_response(picture, "image/png");
    };
    const auto port = serve_plain({}, nullptr, std::move(large));
    // The second round checks that sending once leaves the handler's picture intact for the next
    // request.
    for (int round = 0; round < 2; ++round) {
        http_client::Request request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/picture";
        // Set to the exact size, so the client accepts the whole picture and nothing beyond it.
        request.max_response_bytes = picture.size();
        auto answer = http_client::send(request);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 200);
        ASSERT_EQ(answer->body.size(), picture.size()) << "round " << round;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both pictures, megabytes each,
        // on a mismatch.
        EXPECT_TRUE(answer->body == picture) << "round " << round;
    }
}

TEST(AddinListener, makes_a_private_certificate_that_a_client_trusts_for_localhost) {
    hubtest::TempDir dir;
    const auto pair = make_localhost_certificate(dir / "pptx-bridge");
    ASSERT_TRUE(pair.ok()) << pair.error();
    struct stat key_stat {};
    ASSERT_EQ(::stat(pair->key.c_str(), &key_stat), 0);
    // The mask drops the file type bits and keeps the permissions: only the owner may read or
    // write the key, and only the owner may enter its folder.
    EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
    struct stat folder_stat {};
    ASSERT_EQ(::stat((dir / "pptx-bridge").c_str(), &folder_stat), 0);
    EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);

    auto tls = load_tls_config(pair->certificate, pair->key);
    ASSERT_TRUE(tls.ok()) << tls.error();
    runtime::Runtime runtime(runtime::RuntimeOptions{2, 4});
    auto listener = bind_loopback(runtime.executor(), 0);
    ASSERT_TRUE(listener.ok());
    const auto port = listener->port();
    // As in serve_plain(), the lambda has no captures and the coroutine owns its parameters, so
    // the task does not depend on this local object.
    auto serving = [](runtime::Runtime& on, Listener bound, std::shared_ptr<TlsConfig> secure) -> runtime::Task<void> {
        static_cast<void>(co_await serve(on, std::move(bound), echo_handler(), std::move(secure)));
    };
    runtime.spawn(serving(runtime, std::move(listener).value(), std::move(tls).value()));

    namespace net = boost::asio;
    namespace ssl = net::ssl;
    net::io_context io;
    ssl::context client(ssl::context::tls_client);
    // A new context trusts no authority, so this one certificate is all the client accepts. The
    // handshake can succeed only if the server presents one that verifies against it.
    client.load_verify_file(pair->certificate.string());
    client.set_verify_mode(ssl::verify_peer);
    ssl::stream<net::ip::tcp::socket> stream(io, client);
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.lowest_layer().connect({net::ip::make_address("127.0.0.1"), port});
    // Throws when verification fails, which fails the test before any request is sent.
    stream.handshake(ssl::stream_base::client);
    net::write(stream, net::buffer(std::string("GET /secure HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")));
    std::string answer;
    boost::system::error_code error;
    char buffer[1024];
    // Goes on while bytes arrive or no error is set, and appends bytes even if an error comes with
    // them. It ends at the first empty read with an error, which is why the request asks for the
    // connection to close.
    for (std::size_t got; (got = stream.read_some(net::buffer(buffer), error)) > 0 || !error;) answer.append(buffer, got);
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_THAT(answer, HasSubstr("GET /secure 0"));
}

TEST(AddinListener, ports_and_certificates_come_from_the_environment_first) {
    hubtest::IsolatedHome home;
    // No value means that the variable is unset, which is a different case from one set to the
    // empty string.
    struct Case { std::optional<const char*> value; std::vector<std::uint16_t> ports; };
    const std::vector<std::uint16_t> defaults{5848, 5849, 5850, 5851, 5852};
    // A leading plus is accepted and so is 0. 70000 does not fit in 16 bits, and a leading space,
    // a minus, a lone plus and an empty value are not numbers by these rules; those fall back to
    // the five defaults.
    const Case cases[] = {
        {"6001", {6001}}, {"+6001", {6001}}, {"0", {0}}, {"70000", defaults}, {" 6001", defaults},
        {"-1", defaults}, {"+", defaults}, {"", defaults}, {std::nullopt, defaults},
    };
    for (const auto& c : cases) {
        c.value ? home.env().set("PLOTWRIGHT_PPTX_TLS_PORT", *c.value) : home.env().unset("PLOTWRIGHT_PPTX_TLS_PORT");
        EXPECT_EQ(candidate_pptx_ports(), c.ports) << c.value.value_or("<unset>");
    }

    // Neither file exists. When both variables are set, the paths are returned as given, without
    // looking at the disk.
    home.env().set("PLOTWRIGHT_PPTX_TLS_CERT", "/nowhere/c.pem").set("PLOTWRIGHT_PPTX_TLS_KEY", "/nowhere/k.pem");
    EXPECT_EQ(*choose_certificate_pair(), (CertificatePair{"/nowhere/c.pem", "/nowhere/k.pem"}));
    // One of the two alone counts for nothing: the Hub makes and keeps its own.
    home.env().unset("PLOTWRIGHT_PPTX_TLS_KEY");
    const auto made = choose_certificate_pair();
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->certificate, home.app_data() / "pptx-bridge" / "localhost.crt");
    // The time is noted so that the second call can be shown not to have written the file again;
    // equal paths alone would not reveal that.
    const auto made_at = std::filesystem::last_write_time(made->certificate);
    EXPECT_EQ(*choose_certificate_pair(), *made);  // kept, not made again
    EXPECT_EQ(std::filesystem::last_write_time(made->certificate), made_at);

    // A pair half present in "pptx-bridge" gives way to the development pair.
    std::filesystem::remove(made->key);
    // HOME must be set here, because a path cannot be built from a null pointer.
    const std::filesystem::path dev = std::filesystem::path(std::getenv("HOME")) / ".office-addin-dev-certs";
    // One letter in each file is enough, since choosing a pair depends on the files being present
    // and not on what they contain.
    hubtest::write_file(dev / "localhost.crt", "c");
    hubtest::write_file(dev / "localhost.key", "k");
    EXPECT_EQ(choose_certificate_pair()->certificate, dev / "localhost.crt");
}

}  // namespace
