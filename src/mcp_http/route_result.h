// RouteResult<T>: a value, or the (status, text) failure a route answers.
//
// Route bodies and the services they call (readiness waits, window requests,
// body readers) pass failures up with their HTTP status attached, so the
// route answers them unchanged. It is the chart windows' channel's Outcome,
// so the channel's and the file heads' failures need no translation.
#pragma once

#include "chart_channel/outcome.h"
#include "mcp_http/http_message.h"

namespace mcp_http {

template <typename T>
using RouteResult = chart_channel::Outcome<T>;
using chart_channel::Done;
using RouteStatus = RouteResult<Done>;

}  // namespace mcp_http

// As TRY, for RouteResult: passes the (status, text) failure up.
#define ROUTE_TRY(expression)                                   \
    ({                                                          \
        auto _route_result = (expression);                      \
        if (!_route_result.ok()) return _route_result.take_error(); \
        std::move(_route_result).value();                       \
    })
