// Latency of the local HTTP API under 32 agents at once: the liveness probe
// and a token-checked route of the Hub, beside a bare Beast server that
// answers the same bytes with nothing in between. Each client keeps one
// connection alive and sends its requests one after another; the counters
// are the median and the 99th percentile of the round trips, in
// microseconds.
#include "browser_bridge/tokens.h"
#include "commands/dispatcher.h"
#include "mcp_http/http_server.h"
#include "mcp_http/routes.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/env.h"

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr int kRequestsPerClient = 300;

// One client: a kept-alive connection, requests one after another.
std::vector<double> client_round_trips(std::uint16_t port, const std::string& request) {
    std::vector<double> micros;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return micros;
    std::string buffer;
    char chunk[4096];
    for (int i = 0; i < kRequestsPerClient; ++i) {
        const auto start = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        // Every answer here is small: its header ends the first read or two,
        // and its Content-Length says how much follows.
        buffer.clear();
        std::size_t wanted = std::string::npos;
        while (buffer.size() < wanted) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
            const auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const auto length = buffer.find("Content-Length: ");
            wanted = end + 4 + (length == std::string::npos ? 0 : std::stoul(buffer.substr(length + 16)));
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    return micros;
}

void measure(benchmark::State& state, std::uint16_t port, const std::string& request) {
    for (auto _ : state) {
        std::vector<std::vector<double>> per_client(kClients);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] { per_client[c] = client_round_trips(port, request); });
        }
        for (auto& client : clients) client.join();
        std::vector<double> all;
        for (auto& one : per_client) all.insert(all.end(), one.begin(), one.end());
        std::sort(all.begin(), all.end());
        if (all.empty()) {
            state.SkipWithError("no request got an answer");
            return;
        }
        state.counters["median_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["requests"] = static_cast<double>(all.size());
    }
}

// The Hub's routes behind their layers, served as the Hub serves them.
struct HubUnderTest {
    HubUnderTest() : shell(options()), runtime(runtime::RuntimeOptions{4, 16}) {
        states->manage(std::make_shared<popup::AppState>());
        states->manage(std::make_shared<session::SessionState>());
        shell.start();
        token = browser_bridge::ensure_mcp_token().value_or("");
        mcp_http::HttpState http{commands::AppHandle{&shell, &runtime, states}};
        auto listener = mcp_http::bind_loopback(runtime.executor(), 0);
        port = listener->port();
        http.app_state().bridge.http_port.store(port);
        auto serving = [](runtime::Runtime& on, mcp_http::Listener bound, mcp_http::Handler handler) -> runtime::Task<void> {
            static_cast<void>(co_await mcp_http::serve(on, std::move(bound), std::move(handler)));
        };
        runtime.spawn(serving(runtime, std::move(listener).value(), mcp_http::make_hub_handler(http)));
    }
    static platform::HeadlessShellOptions options() {
        platform::HeadlessShellOptions o;
        o.exit_when_last_window_closes = false;
        return o;
    }

    hubtest::IsolatedHome home;
    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
    std::string token;
    std::uint16_t port = 0;
};

HubUnderTest& hub() {
    static HubUnderTest instance;
    return instance;
}

// A server with nothing but Beast in it, on as many threads, answering every
// request with the bytes the Hub's liveness probe answers.
struct BareServer {
    BareServer() : io(4), acceptor(io, {net::ip::make_address("127.0.0.1"), 0}) {
        port = acceptor.local_endpoint().port();
        net::co_spawn(io, accept(), net::detached);
        for (int i = 0; i < 4; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~BareServer() {
        io.stop();
        for (auto& thread : threads) thread.join();
    }

    net::awaitable<void> accept() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
            if (error) co_return;
            net::co_spawn(net::make_strand(io), answer(std::move(socket)), net::detached);
        }
    }

    net::awaitable<void> answer(net::ip::tcp::socket socket) {
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            auto [read_error, read] = co_await http::async_read(socket, buffer, request, net::as_tuple(net::use_awaitable));
            if (read_error) co_return;
            http::response<http::string_body> response{http::status::ok, request.version()};
            response.set(http::field::content_type, "application/json");
            response.body() = "{\"port\":" + std::to_string(port) + "}";
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            auto [write_error, written] = co_await http::async_write(socket, response, net::as_tuple(net::use_awaitable));
            if (write_error) co_return;
        }
    }

    net::io_context io;
    net::ip::tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::vector<std::thread> threads;
};

std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

void BM_BareBeast(benchmark::State& state) {
    static BareServer server;
    measure(state, server.port, get("/mcp/port"));
}
BENCHMARK(BM_BareBeast)->Iterations(1)->UseRealTime();

void BM_HubLivenessProbe(benchmark::State& state) { measure(state, hub().port, get("/mcp/port")); }
BENCHMARK(BM_HubLivenessProbe)->Iterations(1)->UseRealTime();

// Reads the token file for every request, as the token layer does.
void BM_HubTokenCheckedRoute(benchmark::State& state) {
    measure(state, hub().port, get("/mcp/get?window_label=chart-none", "X-Plotwright-Token: " + hub().token + "\r\n"));
}
BENCHMARK(BM_HubTokenCheckedRoute)->Iterations(1)->UseRealTime();

}  // namespace
