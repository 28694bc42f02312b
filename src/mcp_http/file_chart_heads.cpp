/*
 * Carries out chart operations on a chart held in a presentation file: finding its renderer's
 * label, running an op, rendering a picture, saving, closing and waiting. Apart from saving, each
 * path first turns the reference text into a FileChartRef and stops with a 400 if that fails. The
 * work itself is done by pptx_file_head and the renderer over the state's channel. An op that
 * changes the chart only marks its session as edited; the file is written when save_file_chart
 * commits it.
 */
#include "mcp_http/file_chart_heads.h"

#include "chart_channel/chart_channel.h"
#include "mcp_http/chart_routes.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"

namespace mcp_http {
namespace {

using pptx_file::FileChartRef;

constexpr std::string_view kFrameNote = "rendered at the picture's frame, as update_presentation would write it";

// A reference that does not parse is the caller's mistake, so it becomes a 400 carrying the
// parser's own text.
RouteResult<FileChartRef> parsed(const std::string& reference) {
    auto ref = FileChartRef::parse(reference);
    if (!ref.ok()) return RouteError{400, ref.error()};
    return std::move(ref).value();
}

}  // namespace

runtime::Task<RouteResult<std::string>> file_chart_label(const HttpState& http, std::string reference) {
    auto ref = parsed(reference);
    if (!ref.ok()) co_return ref.take_error();
    co_return co_await pptx_file_head::session_label(http.channel(), *ref);
}

// The body is held by reference and read again after a suspension, so the caller must keep it
// alive until the task has finished.
runtime::Task<RouteResult<core::Json>> op_on_file_chart(const HttpState& http, std::string reference, const OpBody& body) {
    auto ref = parsed(reference);
    if (!ref.ok()) co_return ref.take_error();
    const chart_channel::Channel channel = http.channel();
    const bool read_only = is_pptx_readonly_op(body.op);
    // Reading the chart needs no renderer when none is open: the file has it.
    if (body.op == "get_chart_data" && !pptx_file_head::has_session(channel, *ref)) {
        auto data = co_await pptx_file_head::chart_data(channel, *ref);
        if (!data.ok()) co_return data.take_error();
        co_return core::Json{
            {"details", std::move(*data)}, {"ok", true}, {"status", "unchanged"}, {"surface", kPptxFileSurface}};
    }
    // get_chart_data comes this far only when a session is open; it is then answered by the
    // renderer, like any other op, and not read from the file.
    auto label = co_await pptx_file_head::session_label(channel, *ref);
    if (!label.ok()) co_return label.take_error();
    auto result = co_await op_in_renderer(channel, std::move(*label), body.op, body.args);
    if (!result.ok()) co_return result.take_error();
    // An op that was skipped or only reads must not mark the session as edited. An edit that ran
    // gives "unwritten"; the same edit, if skipped, gives "unchanged" and leaves the mark alone.
    const bool skipped = chart_channel::op_skipped(result->details);
    if (!skipped && !read_only) pptx_file_head::mark_edited(*ref);
    co_return core::Json{{"details", result->details.value_or(core::Json())},
                         {"ok", true},
                         {"status", skipped || read_only ? "unchanged" : "unwritten"},
                         {"surface", kPptxFileSurface}};
}

runtime::Task<RouteResult<core::Json>> render_file_chart_png(const HttpState& http, std::string reference,
                                                             std::optional<std::string> file_path) {
    auto ref = parsed(reference);
    if (!ref.ok()) co_return ref.take_error();
    const chart_channel::Channel channel = http.channel();
    auto rendered = co_await pptx_file_head::render(channel, *ref);
    if (!rendered.ok()) co_return rendered.take_error();
    // The picture is written only after the render succeeded, so a failed render leaves no file
    // behind. The reply's png_path is the target this call returns, which matters when the caller
    // gave no file_path.
    auto target = co_await write_rendered_png(std::move(file_path), rendered->bytes);
    if (!target.ok()) co_return target.take_error();
    co_return core::Json{{"height", rendered->height},
                         {"note", kFrameNote},
                         {"ok", true},
                         {"png_path", std::move(*target)},
                         {"surface", kPptxFileSurface},
                         {"width", rendered->width}};
}

runtime::Task<RouteResult<core::Json>> save_file_chart(const HttpState& http, std::string reference) {
    pptx_file_head::CommitRequest request;
    // The reference goes in as text, without `parsed`, so a bad one is for commit to answer. It is
    // the only chart named, and neither a file nor slide edits are set.
    request.chart_refs = {std::move(reference)};
    request.keep_sessions = true;
    auto result = co_await pptx_file_head::commit(http.channel(), std::move(request));
    if (!result.ok()) co_return result.take_error();
    co_return core::Json{
        {"ok", true}, {"result", std::move(*result)}, {"status", "written"}, {"surface", kPptxFileSurface}};
}

runtime::Task<RouteResult<core::Json>> close_file_chart(const HttpState& http, std::string reference) {
    auto ref = parsed(reference);
    if (!ref.ok()) co_return ref.take_error();
    // The flag is passed on to the caller as discarded_session, and the reply is ok whether it is
    // true or false.
    const bool discarded = co_await pptx_file_head::close(http.channel(), *ref);
    co_return core::Json{{"discarded_session", discarded}, {"ok", true}, {"surface", kPptxFileSurface}};
}

runtime::Task<RouteResult<core::Json>> wait_on_file_chart(const HttpState& http, std::string reference,
                                                          std::string as_received, std::optional<std::uint64_t> timeout_ms) {
    // The label takes the reference's place for the renderer, while `as_received` carries the
    // caller's own wording separately. If no label can be had, the wait ends here with that error
    // and the timeout plays no part.
    auto label = co_await file_chart_label(http, std::move(reference));
    if (!label.ok()) co_return label.take_error();
    const chart_channel::Channel channel = http.channel();
    co_return co_await renderer_ready(channel, std::move(*label), std::move(as_received), kPptxFileSurface, timeout_ms);
}

}  // namespace mcp_http
