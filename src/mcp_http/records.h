// The records the local HTTP API's requests arrive in, each read from the
// request by the rules of body_reader.h before its route runs.
#pragma once

#include "chart_channel/chart_channel.h"
#include "core/json.h"
#include "mcp_http/body_reader.h"
#include "mcp_http/http_message.h"
#include "mcp_http/route_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mcp_http {

// POST /mcp/op
struct OpBody {
    std::string window_label;
    std::string op;
    core::Json args;  // null when not given
    bool defer_place = false;
    static RouteResult<OpBody> read(const HttpRequest& request);
};

// POST /mcp/apply
struct ApplyBody {
    std::string window_label;
    std::optional<core::Json> chart_data;
    std::optional<core::Json> chart_patch;
    static RouteResult<ApplyBody> read(const HttpRequest& request);
};

// The size of a PNG export, when asked for.
using ExportDimensionsBody = chart_channel::ExportDimensions;

// POST /mcp/export_png
struct ExportBody {
    std::string window_label;
    std::optional<std::string> file_path;
    std::optional<std::uint32_t> scale_factor;
    std::optional<std::string> background_color;
    std::optional<ExportDimensionsBody> dimensions;
    static RouteResult<ExportBody> read(const HttpRequest& request);
};

// One step of a chart render's operation list (front-end command arguments).
struct ChartOp {
    std::string op;
    core::Json args;  // null when not given
};

// The "ops" argument: nothing when it is missing or null, else a list read
// element by element; the first element refused refuses the whole list.
core::Result<std::optional<std::vector<ChartOp>>> read_chart_ops(const core::Json* ops);

// POST /mcp/create and /mcp/create_async
struct CreateBody {
    std::optional<core::Json> chart_data;
    std::optional<core::Json> chart_data_camel;  // "chartData"
    std::optional<std::string> surface;
    std::optional<core::Json> semantic_create;
    std::optional<std::string> pptx_connection_id;
    std::optional<std::string> presentation_id;
    bool show = false;
    core::Json extra = core::Json::object();  // every other member
    static RouteResult<CreateBody> read(const HttpRequest& request);
};

// POST /mcp/edit and /mcp/edit_async
struct EditBody {
    std::string file_path;
    core::Json extra = core::Json::object();
    static RouteResult<EditBody> read(const HttpRequest& request);
};

// POST /mcp/save, /mcp/save_as, /mcp/close
struct WindowActionBody {
    std::string window_label;
    std::optional<std::string> file_path;
    static RouteResult<WindowActionBody> read(const HttpRequest& request);
};

// POST /mcp/place_chart
struct PlaceChartBody {
    std::string window_label;
    static RouteResult<PlaceChartBody> read(const HttpRequest& request);
};

// POST /mcp/export_svg
struct ExportSvgBody {
    std::string window_label;
    std::optional<std::string> file_path;
    static RouteResult<ExportSvgBody> read(const HttpRequest& request);
};

// POST /mcp/screenshot (refused in this build)
struct ScreenshotBody {
    std::optional<std::string> window_label;
    std::optional<std::string> file_path;
    static RouteResult<ScreenshotBody> read(const HttpRequest& request);
};

// POST /mcp/eval (refused in this build)
struct EvalBody {
    std::string window_label;
    std::string script;
    static RouteResult<EvalBody> read(const HttpRequest& request);
};

// POST /mcp/gslides/thumbnail
struct SlideThumbnailBody {
    std::string presentation_url;
    std::string slide_id;
    static RouteResult<SlideThumbnailBody> read(const HttpRequest& request);
};

// POST /mcp/gdocs/inspect
struct GDocsInspectBody {
    std::optional<std::string> preview_ref;
    std::optional<std::string> document_url;
    static RouteResult<GDocsInspectBody> read(const HttpRequest& request);
};

// POST /mcp/file/charts
struct FileTargetBody {
    std::optional<std::string> file_path;
    std::optional<std::string> preview_ref;
    std::optional<std::string> presentation_url;
    static RouteResult<FileTargetBody> read(const HttpRequest& request);
};

// POST /mcp/file/load
struct FileLoadBody {
    std::string chart_ref;
    core::Json chart_data;  // null when given as null; the route checks it
    static RouteResult<FileLoadBody> read(const HttpRequest& request);
};

// POST /mcp/file/commit
struct FileCommitBody {
    std::optional<std::string> file_path;
    std::optional<std::string> preview_ref;
    std::vector<std::string> chart_refs;
    std::vector<core::Json> slide_edits;
    bool dry_run = false;
    std::optional<std::string> presentation_url;
    static RouteResult<FileCommitBody> read(const HttpRequest& request);
};

// POST /mcp/file/inspect
struct FileInspectBody {
    std::optional<std::string> file_path;
    std::optional<std::string> preview_ref;
    std::optional<std::string> image_shape;
    std::optional<std::string> presentation_url;
    bool thumbnails = false;
    std::vector<std::uint64_t> slides;
    static RouteResult<FileInspectBody> read(const HttpRequest& request);
};

// POST /mcp/gdocs/commit
struct GDocsCommitBody {
    std::optional<std::string> document_url;
    std::optional<std::string> preview_ref;
    std::vector<core::Json> edits;
    bool dry_run = false;
    static RouteResult<GDocsCommitBody> read(const HttpRequest& request);
};

// POST /mcp/gslides/create
struct GSlidesCreateBody {
    std::optional<std::string> title;
    std::optional<std::string> template_name;  // "template"
    std::optional<std::string> file_path;
    bool overwrite = false;
    bool document = false;
    std::optional<std::string> folder;
    static RouteResult<GSlidesCreateBody> read(const HttpRequest& request);
};

// POST /mcp/presentation_preview
struct PresentationPreviewBody {
    std::optional<std::string> file_path;
    std::optional<std::string> presentation_url;
    std::optional<std::string> document_url;
    std::optional<std::uint32_t> slide;
    static RouteResult<PresentationPreviewBody> read(const HttpRequest& request);
};

// POST /mcp/file/editor
struct EditorCallBody {
    std::string action;
    std::string file_path;
    std::optional<std::string> tool;
    core::Json args;  // null when not given
    std::optional<std::string> template_name;  // "template"
    static RouteResult<EditorCallBody> read(const HttpRequest& request);
};

// POST /mcp/open_async
struct OpenBody {
    std::optional<std::string> file_path;
    static RouteResult<OpenBody> read(const HttpRequest& request);
};

// GET /mcp/wait_ready
struct WaitReadyQuery {
    std::string window_label;
    std::optional<std::uint64_t> timeout_ms;
    static RouteResult<WaitReadyQuery> read(const HttpRequest& request);
};

// GET /mcp/get
struct GetQuery {
    std::optional<std::string> window_label;
    std::optional<std::string> path;
    static RouteResult<GetQuery> read(const HttpRequest& request);
};

}  // namespace mcp_http
