// Reading what a connection to a loopback listener asks for, and answering
// it: shared by the listeners the browser comes back to after a sign-in.
#pragma once

#include "runtime/runtime.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// The first line of one read of at most `max_bytes`, as UTF-8 (bytes that
// are not become U+FFFD) and without its line ending. A connection that
// sends nothing within `read_limit` gives nothing; a failed read reads as an
// empty line. Cancelled from outside, it unwinds rather than answers.
runtime::Task<std::optional<std::string>> read_request_line(boost::asio::ip::tcp::socket& socket,
                                                            std::size_t max_bytes, runtime::Duration read_limit);

// The request target of a request line: its second word, words being
// separated by spaces, tabs, CR, VT and FF; nothing when it has fewer.
std::optional<std::string_view> request_target(std::string_view request_line);

// Writes the whole response, then ends the sending side.
runtime::Task<void> answer(boost::asio::ip::tcp::socket& socket, std::string response);

}  // namespace auth
