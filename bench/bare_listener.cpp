// The reference for the Hub's start-up time: a process with nothing but
// Beast in it that binds a loopback port, announces it in a port file the
// way the Hub does (written beside, then renamed into place) and serves one
// fixed answer until it is stopped. bench/startup_timing.sh times both.
//
//   bare_listener PORT_FILE
#include "bare_beast.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace net = boost::asio;

net::awaitable<void> accept(net::ip::tcp::acceptor& acceptor) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
        if (error) co_return;
        net::co_spawn(acceptor.get_executor(), bare_beast::answer(std::move(socket), "{}"), net::detached);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_listener PORT_FILE\n");
        return 2;
    }
    net::io_context io;
    net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    const std::filesystem::path file = argv[1];
    const std::filesystem::path beside = file.string() + ".tmp";
    std::ofstream(beside) << acceptor.local_endpoint().port() << "\n";
    std::filesystem::rename(beside, file);
    net::co_spawn(io, accept(acceptor), net::detached);
    io.run();
}
