// The bare Beast server the HTTP benchmarks compare the Hub with: one
// connection's loop, reading each request and answering it with a fixed JSON
// body, with nothing else in between.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>

namespace bare_beast {

inline boost::asio::awaitable<void> answer(boost::asio::ip::tcp::socket socket, std::string body) {
    namespace http = boost::beast::http;
    constexpr auto as_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        auto [read_error, read] = co_await http::async_read(socket, buffer, request, as_tuple);
        if (read_error) co_return;
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, "application/json");
        response.body() = body;
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        auto [write_error, written] = co_await http::async_write(socket, response, as_tuple);
        if (write_error) co_return;
    }
}

}  // namespace bare_beast
