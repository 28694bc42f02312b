// The loopback listener that the browser comes back to. Private to the auth
// module: it is the one place that needs Boost.Asio's types.
#pragma once

#include "auth/auth.h"
#include "runtime/runtime.h"

#include <boost/asio/ip/tcp.hpp>

namespace auth {

// What a usable redirect brought: the code, or the service's error.
struct Redirect {
    std::optional<std::string> code;
    std::optional<std::string> error;
};

// Serves the listener, one connection at a time, until a redirect carries
// "code" or "error". Requests without them (the browser asking for an icon)
// get an empty page and the wait goes on; a redirect whose state differs from
// `expected_state` ends it with "state mismatch". A redirect with a code is
// answered with a redirect to the service's success page, one with an error
// with a failure page. Each connection has `read_limit` to send its request.
// Never ends by itself otherwise: the caller bounds it.
runtime::Task<core::Result<Redirect>> wait_for_callback(boost::asio::ip::tcp::acceptor& listener,
                                                        std::string expected_state, std::string base_url,
                                                        runtime::Duration read_limit);

}  // namespace auth
