// The chart routes' work on a chart picture in a Google Slides deck
// ("gslides:" + presentation / slide / image): it is driven in the hidden
// renderer window of its chart session, which the first request opens from
// the picture, and written back by a commit.
//
// `reference` is the text after the "gslides:" prefix; one that does not
// parse is 400 with the parser's text. Other failures are the Slides head's
// (status, text). `app` is the head's context in the request's grant mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "gslides_head/head.h"
#include "mcp_http/records.h"
#include "mcp_http/route_result.h"
#include "runtime/forward.h"

namespace mcp_http {

inline constexpr std::string_view kGSlidesSurface = "gslides";

// The label of the chart's renderer, opening its session when none is open.
runtime::Task<RouteResult<std::string>> deck_chart_label(gslides_head::App app, std::string reference);

// "/mcp/op": a chart-data read without a session is answered from the
// picture; an op that changes the chart marks the session as holding
// unwritten changes.
runtime::Task<RouteResult<core::Json>> op_on_deck_chart(gslides_head::App app, std::string reference,
                                                        const OpBody& body);

// "/mcp/export_png" without export options: the chart rendered at its
// image's frame, as a commit writes it, into `file_path` (already checked)
// or the exports folder.
runtime::Task<RouteResult<core::Json>> render_deck_chart_png(gslides_head::App app, std::string reference,
                                                             std::optional<std::string> file_path);

// "/mcp/save": commits the chart into its deck and keeps its session, clean.
runtime::Task<RouteResult<core::Json>> save_deck_chart(gslides_head::App app, std::string reference);

// "/mcp/close": discards the chart's session and its renderer; the deck is untouched.
runtime::Task<RouteResult<core::Json>> close_deck_chart(gslides_head::App app, std::string reference);

// "/mcp/wait_ready": the readiness of the chart's renderer. `as_received` is
// the whole reference as the agent sent it.
runtime::Task<RouteResult<core::Json>> wait_on_deck_chart(gslides_head::App app, std::string reference,
                                                          std::string as_received,
                                                          std::optional<std::uint64_t> timeout_ms);

}  // namespace mcp_http
