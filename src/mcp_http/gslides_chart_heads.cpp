#include "mcp_http/gslides_chart_heads.h"

#include "chart_channel/chart_channel.h"
#include "gslides_head/commit.h"
#include "gslides_head/sessions.h"
#include "mcp_http/chart_routes.h"

namespace mcp_http {
namespace {

using gslides::GSlidesRef;

constexpr std::string_view kImageFrameNote = "rendered at the image's frame, as update_presentation would write it";

RouteResult<GSlidesRef> parsed_deck_ref(const std::string& reference) {
    auto ref = GSlidesRef::parse(reference);
    if (!ref.ok()) return RouteError{400, ref.error()};
    return std::move(ref).value();
}

}  // namespace

runtime::Task<RouteResult<std::string>> deck_chart_label(gslides_head::App app, std::string reference) {
    auto ref = parsed_deck_ref(reference);
    if (!ref.ok()) co_return ref.take_error();
    co_return co_await gslides_head::session_label(std::move(app), std::move(*ref));
}

runtime::Task<RouteResult<core::Json>> op_on_deck_chart(gslides_head::App app, std::string reference,
                                                        const OpBody& body) {
    auto ref = parsed_deck_ref(reference);
    if (!ref.ok()) co_return ref.take_error();
    const bool read_only = is_pptx_readonly_op(body.op);
    // Reading the chart needs no renderer when none is open: the picture has it.
    if (body.op == "get_chart_data" && !gslides_head::has_session(app, *ref)) {
        auto data = co_await gslides_head::chart_data(app, *ref);
        if (!data.ok()) co_return data.take_error();
        co_return core::Json{
            {"details", std::move(*data)}, {"ok", true}, {"status", "unchanged"}, {"surface", kGSlidesSurface}};
    }
    auto label = co_await gslides_head::session_label(app, *ref);
    if (!label.ok()) co_return label.take_error();
    const chart_channel::Channel channel = app.channel;
    auto result = co_await op_in_renderer(channel, std::move(*label), body.op, body.args);
    if (!result.ok()) co_return result.take_error();
    const bool skipped = chart_channel::op_skipped(result->details);
    if (!skipped && !read_only) gslides_head::mark_edited(*ref);
    co_return core::Json{{"details", result->details.value_or(core::Json())},
                         {"ok", true},
                         {"status", skipped || read_only ? "unchanged" : "unwritten"},
                         {"surface", kGSlidesSurface}};
}

runtime::Task<RouteResult<core::Json>> render_deck_chart_png(gslides_head::App app, std::string reference,
                                                             std::optional<std::string> file_path) {
    auto ref = parsed_deck_ref(reference);
    if (!ref.ok()) co_return ref.take_error();
    auto rendered = co_await gslides_head::render(std::move(app), std::move(*ref));
    if (!rendered.ok()) co_return rendered.take_error();
    auto target = co_await write_rendered_png(std::move(file_path), rendered->bytes);
    if (!target.ok()) co_return target.take_error();
    co_return core::Json{{"height", rendered->height},     {"note", kImageFrameNote},    {"ok", true},
                         {"png_path", std::move(*target)}, {"surface", kGSlidesSurface}, {"width", rendered->width}};
}

runtime::Task<RouteResult<core::Json>> save_deck_chart(gslides_head::App app, std::string reference) {
    gslides_head::CommitRequest request;
    request.chart_refs = {std::move(reference)};
    request.save = true;
    auto result = co_await gslides_head::commit(std::move(app), std::move(request));
    if (!result.ok()) co_return result.take_error();
    co_return core::Json{
        {"ok", true}, {"result", std::move(*result)}, {"status", "written"}, {"surface", kGSlidesSurface}};
}

runtime::Task<RouteResult<core::Json>> close_deck_chart(gslides_head::App app, std::string reference) {
    auto ref = parsed_deck_ref(reference);
    if (!ref.ok()) co_return ref.take_error();
    // An entry whose window is already gone is discarded too, as for local files.
    const bool discarded = gslides_head::find_session(*ref).has_value();
    co_await gslides_head::close(std::move(app), std::move(*ref));
    co_return core::Json{{"discarded_session", discarded}, {"ok", true}, {"surface", kGSlidesSurface}};
}

runtime::Task<RouteResult<core::Json>> wait_on_deck_chart(gslides_head::App app, std::string reference,
                                                          std::string as_received,
                                                          std::optional<std::uint64_t> timeout_ms) {
    const chart_channel::Channel channel = app.channel;
    auto label = co_await deck_chart_label(std::move(app), std::move(reference));
    if (!label.ok()) co_return label.take_error();
    co_return co_await renderer_ready(channel, std::move(*label), std::move(as_received), kGSlidesSurface, timeout_ms);
}

}  // namespace mcp_http
