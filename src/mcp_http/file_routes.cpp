// The presentation routes on local files: listing a deck's charts, loading
// chart data into a chart's session, committing, inspecting, the overview of
// the open sessions, and showing a file in the presentation view. A body
// that names a Google Slides deck goes to the Slides head
// (gslides_file_routes.h), a Google Docs document to the Docs head
// (gdocs_routes.h).
#include "core/text.h"
#include "gslides_head/create.h"
#include "mcp/chart_ref.h"
#include "gslides_head/inspect.h"
#include "mcp_http/chart_routes.h"
#include "mcp_http/file_routes.h"
#include "mcp_http/gdocs_routes.h"
#include "mcp_http/gslides_file_routes.h"
#include "mcp_http/presentation_view.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "mcp_http/slides_head_context.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/view.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "workspaces/mcp_log.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>

namespace mcp_http {
namespace {

namespace fs = std::filesystem;
using mcp::chart_ref::ChartHead;

// Absent, empty and whitespace-only texts all count as not given, so a body with "  " as its
// address falls through to the next way of naming a target.
bool is_blank(const std::optional<std::string>& text) {
    return !text || core::trim_unicode_whitespace(core::to_utf8_lossy(*text)).empty();
}

// Whitespace before the prefix does not hide a deck. Only the test works on the trimmed copy;
// callers pass the text on as it was received.
bool names_google_deck(const std::optional<std::string>& text) {
    return text && core::trim_unicode_whitespace(core::to_utf8_lossy(*text)).starts_with(mcp::chart_ref::kGSlidesPrefix);
}

HttpResponse json_or_failure(RouteResult<core::Json> result) {
    if (!result.ok()) return to_response(result.error());
    return json_response(*result);
}

}  // namespace

runtime::Task<HttpResponse> route_file_charts(const HttpState& http, HttpRequest& request) {
    auto body = FileTargetBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    // The address wins over preview_ref when both are given. With a blank address, preview_ref
    // leads to the Slides head only if it carries the Slides prefix; otherwise the local file head
    // gets it.
    const bool url_given = !is_blank(body->presentation_url);
    if (url_given || names_google_deck(body->preview_ref)) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        // Dereferencing preview_ref is sound here: without an address, this branch is entered only
        // when names_google_deck found a text in it.
        std::string deck_text = url_given ? *body->presentation_url : *body->preview_ref;
        auto listed = co_await gslides_head::list(std::move(*app), std::move(deck_text));
        co_return json_or_failure(std::move(listed));
    }
    auto listed = co_await pptx_file_head::list(body->file_path, body->preview_ref);
    co_return json_or_failure(std::move(listed));
}

runtime::Task<HttpResponse> route_file_load(const HttpState& http, HttpRequest& request) {
    auto body = FileLoadBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    // Sign-in is checked after the body has read, so a malformed body gets its own error first,
    // and before a session or deck is touched.
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    const auto reference = mcp::chart_ref::parse_chart_ref(body->chart_ref);
    // Only a Slides reference branches off. Whatever other head the parser reports must then parse
    // as a file chart reference, or the answer is a 400.
    if (reference.head == ChartHead::gslides) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        auto loaded = co_await load_deck_chart(std::move(*app), reference.id, std::move(body->chart_data));
        co_return json_or_failure(std::move(loaded));
    }
    auto ref = pptx_file::FileChartRef::parse(body->chart_ref);
    if (!ref.ok()) co_return text_response(400, ref.error());
    // Checked before the swap begins, so chart data of the wrong kind leaves an open session as it
    // was.
    if (!body->chart_data.is_object()) {
        co_return to_response(pptx_file_head::bad_request("chart_data must be a chartData object."));
    }
    const chart_channel::Channel channel = http.channel();
    // The whole swap is one opening: no other opening, load or commit
    // interleaves with it.
    runtime::AsyncMutex::Guard opening = co_await pptx_file_head::head().open_lock.lock();
    // The guard above lives until the coroutine ends, so it also covers read_chart and
    // open_session. The former session is closed first and is not brought back if a later step
    // fails.
    co_await pptx_file_head::close(channel, *ref);
    // The file supplies the chart's info and path, while the chart data to open with comes from
    // the body.
    auto chart = co_await pptx_file_head::read_chart(*ref);
    if (!chart.ok()) co_return to_response(chart.error());
    // The loaded chart is not in the file yet: the session holds unwritten changes.
    auto label = co_await pptx_file_head::open_session(channel, *ref, std::move(chart->info), body->chart_data,
                                                       chart->path, true);
    if (!label.ok()) co_return to_response(label.error());
    co_return json_response(core::Json{{"chart_ref", ref->to_ref()}, {"renderer", *label}, {"status", "loaded"}});
}

runtime::Task<HttpResponse> route_file_commit(const HttpState& http, HttpRequest& request) {
    auto body = FileCommitBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // A deck named by the target, else, with no preview_ref, by the first chart.
    const bool deck_named = google_deck_text(body->presentation_url, body->preview_ref, body->file_path).has_value();
    // Only the first chart is looked at, and a preview_ref rules this test out. Without one, a
    // list that starts with a Slides reference goes to the Slides head even if file charts follow,
    // and one that starts with a file chart goes to the file head. The emptiness check must stay
    // ahead of `front()`.
    const bool deck_chart =
        !body->preview_ref && !body->chart_refs.empty() && names_google_deck(body->chart_refs.front());
    if (deck_named || deck_chart) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        auto committed = co_await commit_to_deck(std::move(*app), std::move(*body));
        co_return json_or_failure(std::move(committed));
    }
    // The chart references and slide edits are moved out of the body here and must not be read
    // from it afterwards. `dry_run` is copied, so the test below can still use it.
    pptx_file_head::CommitRequest commit{body->file_path, body->preview_ref, std::move(body->chart_refs),
                                         std::move(body->slide_edits), body->dry_run, false};
    auto result = co_await pptx_file_head::commit(http.channel(), std::move(commit));
    if (!result.ok()) co_return to_response(result.error());
    const core::Json* written = core::json_member(&*result, "written");
    const core::Json* file_path = core::json_member(&*result, "file_path");
    // The editor is told only of a real write: not a dry run, `written` exactly true, and a path
    // given as text. In other cases the result goes out without "shown".
    if (!body->dry_run && written && *written == true && file_path && file_path->is_string()) {
        auto revealing = reveal_written_file(http, *result);
        auto revealed = co_await std::move(revealing);
        // Two layers are unpacked: the optional is empty when there was no path to show, and the
        // result inside holds an error or a flag. The file is already written by now, so a failed
        // reveal is only noted as "no (...)" and the commit still answers as a success.
        if (revealed) {
            if (!revealed->ok()) {
                (*result)["shown"] = fmt::format("no ({})", revealed->error());
            } else {
                (*result)["shown"] = **revealed ? "workspace" : "workspace, already open";
            }
        }
    }
    co_return json_response(*result);
}

runtime::Task<HttpResponse> route_file_inspect(const HttpState& http, HttpRequest& request) {
    auto body = FileInspectBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    // Any of the three fields can name a deck, judged by the same helper the commit route uses, so
    // both routes agree on which bodies go to Slides.
    if (google_deck_text(body->presentation_url, body->preview_ref, body->file_path)) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        auto described = co_await inspect_deck(std::move(*app), std::move(*body));
        co_return json_or_failure(std::move(described));
    }
    auto described = co_await pptx_file_head::inspect(body->file_path, body->preview_ref, body->slides);
    co_return json_or_failure(std::move(described));
}

runtime::Task<HttpResponse> route_presentation_preview(const HttpState& http, HttpRequest& request) {
    auto body = PresentationPreviewBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // The first target that is not blank wins, in the order document, presentation, file. A body
    // with both document_url and file_path shows the document and ignores the file.
    if (!is_blank(body->document_url)) {
        auto head = slides_head_app(http, request);
        if (!head.ok()) co_return to_response(head.error());
        // Both the Google side and the view must be available before anything is fetched or shown;
        // the first one missing decides the error.
        auto view = presentation_view(http);
        if (!view.ok()) co_return to_response(view.error());
        auto showing = show_document(*head, *view, *body->document_url);
        auto shown = co_await std::move(showing);
        co_return json_or_failure(std::move(shown));
    }
    if (!is_blank(body->presentation_url)) {
        auto head = slides_head_app(http, request);
        if (!head.ok()) co_return to_response(head.error());
        auto view = presentation_view(http);
        if (!view.ok()) co_return to_response(view.error());
        // The slide to show first is for local files only.
        auto showing = gslides_head::open_preview(std::nullopt, *head, *view, *body->presentation_url);
        auto shown = co_await std::move(showing);
        co_return json_or_failure(std::move(shown));
    }
    // Both addresses are blank by now, so a local path is the last way left to name something to
    // show.
    if (is_blank(body->file_path)) co_return text_response(400, "file_path or presentation_url is required.");
    const fs::path path(*body->file_path);
    // Refused on the path alone, before the view is asked for, so a Markdown file gets this text
    // even when there is no view.
    if (pptx_preview::is_markdown(path)) co_return text_response(400, std::string(workspaces::kMarkdownRefusedText));
    auto view = presentation_view(http);
    if (!view.ok()) co_return to_response(view.error());
    const pptx_preview::App& app = *view;
    const std::optional<std::uint32_t> slide = body->slide;
    // An agent's preview shows the file without taking the user's focus.
    auto open = [&app, &path, slide] { return pptx_preview::open_presentation_preview_inner(app, path, slide, false); };
    // Opening runs as blocking work, away from the coroutine. The lambda refers to `app` and
    // `path` in this coroutine's frame, which stays alive because the result is awaited here.
    auto opened = co_await runtime::run_blocking(open);
    if (!opened.ok()) co_return text_response(400, opened.error());
    co_return json_response(core::Json{{"file_path", opened->file_path},
                                       {"preview_ref", opened->preview_ref},
                                       {"reused", opened->reused},
                                       {"slides", core::json_or_null(opened->slides)}});
}

runtime::Task<HttpResponse> route_file_sessions(const HttpState& http, HttpRequest& request) {
    // The request's body is not read. The file head's overview is the base object, and the Slides
    // sessions are added to it under a key of their own.
    core::Json sessions = pptx_file_head::overview();
    // A Hub without Google access has no Slides sessions to list.
    auto app = slides_head_app(http, request);
    // The key is present either way: when the Slides app cannot be had, its error is dropped and
    // the two lists are empty, so the file sessions are still reported.
    sessions["google_slides"] = app.ok() ? gslides_head::overview(*app)
                                         : core::Json{{"open_in_chrome", core::Json::array()},
                                                      {"sessions", core::Json::array()}};
    co_return json_response(sessions);
}

}  // namespace mcp_http
