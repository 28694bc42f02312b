// The local HTTP API beside a bare Beast server, in one run, with one client.
//
// Both servers live in this process on four threads each. The client opens
// 1 or 64 kept-alive connections, one thread each, and every connection sends
// its requests one after another. Each measurement sends the same request
// bytes to the bare server and to the Hub, one after the other, and the
// rounds repeat that so that a noisy moment of the machine falls on both
// sides alike. Reported per side: the median and the 99th percentile of the
// round trips (microseconds) and the requests per second; then the Hub's
// figure over the bare server's. Each figure is the median over the rounds.
//
//   bench_http [--rounds N]        (5 by default)
//
// Run it pinned, in a Release build:
//   taskset -c 2-7 build/bench/bench/bench_http
// The exit status is 0 when the targets printed beside the ratios are met.
#include "bare_beast.h"
#include "browser_bridge/tokens.h"
#include "commands/dispatcher.h"
#include "mcp_http/http_server.h"
#include "mcp_http/routes.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/env.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kServerThreads = 4;
// Requests per measurement, spread over the connections.
constexpr int kRequestsPerMeasurement = 12'800;

struct Figures {
    double p50_us = 0;
    double p99_us = 0;
    double per_second = 0;
};

// One connection's round trips, in microseconds, and the first status seen.
struct ClientRun {
    std::vector<double> micros;
    int status = 0;
};

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `count` requests one after another on `fd` and reads each answer
// whole. Every answer here is small: its header ends the first read or two,
// and its Content-Length says how much follows.
ClientRun round_trips(int fd, const std::string& request, int count) {
    ClientRun run;
    run.micros.reserve(static_cast<std::size_t>(count));
    std::string buffer;
    char chunk[4096];
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        buffer.clear();
        std::size_t wanted = std::string::npos;
        while (buffer.size() < wanted) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return run;
            buffer.append(chunk, static_cast<std::size_t>(got));
            const auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const auto length = buffer.find("Content-Length: ");
            wanted = end + 4 + (length == std::string::npos ? 0 : std::stoul(buffer.substr(length + 16)));
        }
        if (run.status == 0 && buffer.size() > 12) run.status = std::atoi(buffer.c_str() + 9);
        run.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return run;
}

double percentile(const std::vector<double>& sorted, int percent) {
    return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<std::size_t>(percent) / 100)];
}

// One measurement: `connections` clients, connected before the clock starts,
// released together. Fails (exits) when a client got no answer or one the
// layers refused, since the figures would then not be of the route.
Figures measure(std::uint16_t port, const std::string& request, int connections) {
    const int per_client = kRequestsPerMeasurement / connections;
    std::vector<int> sockets;
    for (int c = 0; c < connections; ++c) {
        const int fd = connect_loopback(port);
        if (fd < 0) {
            std::fprintf(stderr, "could not connect to port %u\n", port);
            std::exit(2);
        }
        sockets.push_back(fd);
    }
    std::vector<ClientRun> runs(static_cast<std::size_t>(connections));
    std::latch go(connections + 1);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            go.arrive_and_wait();
            runs[static_cast<std::size_t>(c)] = round_trips(sockets[static_cast<std::size_t>(c)], request, per_client);
        });
    }
    go.arrive_and_wait();
    const auto start = Clock::now();
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const int fd : sockets) ::close(fd);

    std::vector<double> all;
    for (const auto& run : runs) {
        if (run.status == 0 || run.status == 401 || run.status == 403 || run.micros.size() != static_cast<std::size_t>(per_client)) {
            std::fprintf(stderr, "a client got %zu of %d answers (status %d)\n", run.micros.size(), per_client, run.status);
            std::exit(2);
        }
        all.insert(all.end(), run.micros.begin(), run.micros.end());
    }
    std::sort(all.begin(), all.end());
    return Figures{percentile(all, 50), percentile(all, 99), static_cast<double>(all.size()) / seconds};
}

// The Hub's routes behind their layers, served as the Hub serves them.
struct HubUnderTest {
    HubUnderTest() : shell(options()), runtime(runtime::RuntimeOptions{kServerThreads, 16}) {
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

// A server with nothing but Beast in it, on as many threads, answering every
// request with the bytes the Hub's liveness probe answers.
struct BareServer {
    BareServer() : io(kServerThreads), acceptor(io, {net::ip::make_address("127.0.0.1"), 0}) {
        port = acceptor.local_endpoint().port();
        net::co_spawn(io, accept(), net::detached);
        for (int i = 0; i < kServerThreads; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~BareServer() {
        io.stop();
        for (auto& thread : threads) thread.join();
    }

    net::awaitable<void> accept() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
            if (error) co_return;
            net::co_spawn(net::make_strand(io), bare_beast::answer(std::move(socket), "{\"port\":" + std::to_string(port) + "}"),
                          net::detached);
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Route {
    std::string_view name;
    std::string request;
    // Targets: the Hub's p50 and p99 over the bare server's at most this
    // (0: none), its requests per second at 64 connections at least this.
    double latency_ratio;
    double throughput_ratio;
};

struct Row {
    const Route* route;
    int connections;
    std::vector<Figures> bare, hub;
};

bool report(const std::vector<Row>& rows) {
    bool all_met = true;
    fmt::print("{:>5} {:14} {:>9} {:>9} {:>6} {:>9} {:>9} {:>6} {:>9} {:>9} {:>6}  {}\n", "conns", "route", "bare p50",
               "hub p50", "ratio", "bare p99", "hub p99", "ratio", "bare r/s", "hub r/s", "ratio", "targets");
    for (const Row& row : rows) {
        auto pick = [](const std::vector<Figures>& runs, double Figures::*field) {
            std::vector<double> values;
            for (const auto& figures : runs) values.push_back(figures.*field);
            return median(std::move(values));
        };
        const double bare50 = pick(row.bare, &Figures::p50_us), hub50 = pick(row.hub, &Figures::p50_us);
        const double bare99 = pick(row.bare, &Figures::p99_us), hub99 = pick(row.hub, &Figures::p99_us);
        const double bare_rate = pick(row.bare, &Figures::per_second), hub_rate = pick(row.hub, &Figures::per_second);
        std::string targets;
        auto check = [&](bool met, std::string text) {
            all_met = all_met && met;
            targets += fmt::format("{}{} {}", targets.empty() ? "" : ", ", text, met ? "PASS" : "FAIL");
        };
        if (row.route->latency_ratio > 0) {
            check(hub50 <= row.route->latency_ratio * bare50 && hub99 <= row.route->latency_ratio * bare99,
                  fmt::format("p50/p99 <= {}x", row.route->latency_ratio));
        }
        if (row.connections == 64) {
            check(hub_rate >= row.route->throughput_ratio * bare_rate, fmt::format("r/s >= {}x", row.route->throughput_ratio));
        }
        fmt::print("{:>5} {:14} {:>9.1f} {:>9.1f} {:>6.2f} {:>9.1f} {:>9.1f} {:>6.2f} {:>9.0f} {:>9.0f} {:>6.2f}  {}\n",
                   row.connections, row.route->name, bare50, hub50, hub50 / bare50, bare99, hub99, hub99 / bare99,
                   bare_rate, hub_rate, hub_rate / bare_rate, targets);
    }
    return all_met;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    HubUnderTest hub;
    BareServer bare;
    // The token layer trusts the token it holds only once the token file has
    // stood still for two seconds (a running Hub's file has); until then it
    // reads the file for every request.
    std::this_thread::sleep_for(std::chrono::milliseconds(2'100));

    const Route routes[] = {
        {"liveness", get("/mcp/port"), 0, 0.85},
        {"token-checked", get("/mcp/get?window_label=chart-none", "X-Plotwright-Token: " + hub.token + "\r\n"), 1.5, 0.7},
    };
    std::vector<Row> rows;
    for (const int connections : {1, 64}) {
        for (const Route& route : routes) rows.push_back(Row{&route, connections, {}, {}});
    }
    // A first pass warms both servers, their threads and the client's.
    for (Row& row : rows) {
        measure(bare.port, row.route->request, row.connections);
        measure(hub.port, row.route->request, row.connections);
    }
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            // Who goes first alternates, so neither side always meets a
            // machine just woken or just tired.
            if (round % 2 == 0) {
                row.bare.push_back(measure(bare.port, row.route->request, row.connections));
                row.hub.push_back(measure(hub.port, row.route->request, row.connections));
            } else {
                row.hub.push_back(measure(hub.port, row.route->request, row.connections));
                row.bare.push_back(measure(bare.port, row.route->request, row.connections));
            }
        }
    }
    fmt::print("{} rounds of {} requests per side and row; {} server threads each; times in microseconds\n", rounds,
               kRequestsPerMeasurement, kServerThreads);
    return report(rows) ? 0 : 1;
}
