/*
 * Turns a request's JSON body or query into a typed struct. A constant spec names each record's
 * members, their kinds and whether they must be given; read hands the request and spec to the
 * shared reader, passes a failure straight up, and builds the struct from the returned values.
 * Values are fetched by their position in the spec and the structs are filled in declaration
 * order, so spec rows, index numbers and struct members must change together: two fields of the
 * same type that trade places still compile. read_chart_ops applies such a spec to JSON already in
 * hand.
 */
#include "mcp_http/records.h"

namespace mcp_http {
namespace {

using K = FieldKind;
using P = Presence;

// Narrows a number from a slot whose spec row is K::u32. The cast checks nothing itself, so a
// wider number would wrap: 4294967296 would come out as 0. An empty slot stays empty.
std::optional<std::uint32_t> u32_of(const std::optional<core::Json>& value) {
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

// The same narrowing for a member of a nested record, which is held as one JSON object and so is
// looked up by key, not by index. Missing and null both give nothing: width 800 with height null
// yields 800 and no height.
std::optional<std::uint32_t> u32_member(const core::Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

// The row order fixes the indexes OpBody::read uses: window_label 0, op 1, args 2, defer_place 3.
// A row added anywhere but at the end shifts the later ones.
const RecordSpec kOp{"OpBody",
                     {{"window_label", K::text, P::required},
                      {"op", K::text, P::required},
                      {"args", K::any, P::optional},
                      {"defer_place", K::boolean, P::default_false}}};

const RecordSpec kApply{"ApplyBody",
                        {{"window_label", K::text, P::required},
                         {"chart_data", K::any, P::optional},
                         {"chart_patch", K::any, P::optional}}};

// kExport points at this spec from its dimensions row, so it has to be declared above it.
const RecordSpec kDimensions{"ExportDimensionsBody", {{"width", K::u32, P::optional}, {"height", K::u32, P::optional}}};

const RecordSpec kExport{"ExportBody",
                         {{"window_label", K::text, P::required},
                          {"file_path", K::text, P::optional},
                          {"scale_factor", K::u32, P::optional},
                          {"background_color", K::text, P::optional},
                          {"dimensions", K::record, P::optional, {}, &kDimensions}}};

const RecordSpec kChartOp{"ChartOp", {{"op", K::text, P::required}, {"args", K::any, P::optional}}};

// chart_data and chartData are two rows filling two struct members, and read makes no choice
// between them. The two id rows instead carry their camel-case name inside the row and fill one
// member each.
const RecordSpec kCreate{"CreateBody",
                         {{"chart_data", K::any, P::optional},
                          {"chartData", K::any, P::optional},
                          {"surface", K::text, P::optional},
                          {"semanticCreate", K::any, P::optional},
                          {"pptx_connection_id", K::text, P::optional, "pptxConnectionId"},
                          {"presentation_id", K::text, P::optional, "presentationId"},
                          // null counts as absent: agents' tools send it for "not given"
                          {"show", K::boolean, P::optional}},
                         true};

// The trailing true goes with EditBody::read taking values.rest, the members that no row names.
// kCreate sets it for the same reason.
const RecordSpec kEdit{"EditBody", {{"file_path", K::text, P::required}}, true};

const RecordSpec kWindowAction{"WindowActionBody",
                               {{"window_label", K::text, P::required}, {"file_path", K::text, P::optional}}};

const RecordSpec kPlaceChart{"PlaceChartBody", {{"window_label", K::text, P::required}}};

const RecordSpec kExportSvg{"ExportSvgBody",
                            {{"window_label", K::text, P::required}, {"file_path", K::text, P::optional}}};

const RecordSpec kScreenshot{"ScreenshotBody",
                             {{"window_label", K::text, P::optional}, {"file_path", K::text, P::optional}}};

const RecordSpec kEval{"EvalBody", {{"window_label", K::text, P::required}, {"script", K::text, P::required}}};

const RecordSpec kSlideThumbnail{"SlideThumbnailBody",
                                 {{"presentation_url", K::text, P::required}, {"slide_id", K::text, P::required}}};

const RecordSpec kGDocsInspect{"GDocsInspectBody",
                               {{"preview_ref", K::text, P::optional}, {"document_url", K::text, P::optional}}};

const RecordSpec kOpen{"OpenBody", {{"file_path", K::text, P::optional}}, false, 1};

const RecordSpec kFileTarget{"FileTargetBody",
                             {{"file_path", K::text, P::optional},
                              {"preview_ref", K::text, P::optional},
                              {"presentation_url", K::text, P::optional}}};

const RecordSpec kFileLoad{"FileLoadBody", {{"chart_ref", K::text, P::required}, {"chart_data", K::any, P::required}}};

const RecordSpec kFileCommit{"FileCommitBody",
                             {{"file_path", K::text, P::optional},
                              {"preview_ref", K::text, P::optional},
                              {"chart_refs", K::text_list, P::default_empty},
                              {"slide_edits", K::any_list, P::default_empty},
                              {"dry_run", K::boolean, P::default_false},
                              {"presentation_url", K::text, P::optional}}};

const RecordSpec kFileInspect{"FileInspectBody",
                              {{"file_path", K::text, P::optional},
                               {"preview_ref", K::text, P::optional},
                               {"image_shape", K::text, P::optional},
                               {"presentation_url", K::text, P::optional},
                               {"thumbnails", K::boolean, P::default_false},
                               {"slides", K::u64_list, P::default_empty}}};

// document_url is row 0 and preview_ref row 1, the reverse of kGDocsInspect. Both are optional
// text, so indexes copied from the other reader would compile and swap the two.
const RecordSpec kGDocsCommit{"GDocsCommitBody",
                              {{"document_url", K::text, P::optional},
                               {"preview_ref", K::text, P::optional},
                               {"edits", K::any_list, P::default_empty},
                               {"dry_run", K::boolean, P::default_false}}};

const RecordSpec kGSlidesCreate{"GSlidesCreateBody",
                                {{"title", K::text, P::optional},
                                 {"template", K::text, P::optional},
                                 {"file_path", K::text, P::optional},
                                 {"overwrite", K::boolean, P::default_false},
                                 {"document", K::boolean, P::default_false},
                                 {"folder", K::text, P::optional}}};

// The positional form gives all four members, the last one too.
const RecordSpec kPresentationPreview{"PresentationPreviewBody",
                                      {{"file_path", K::text, P::optional},
                                       {"presentation_url", K::text, P::optional},
                                       {"document_url", K::text, P::optional},
                                       {"slide", K::u32, P::optional}},
                                      false,
                                      4};

const RecordSpec kEditorCall{"EditorCallBody",
                             {{"action", K::text, P::required},
                              {"file_path", K::text, P::required},
                              {"tool", K::text, P::optional},
                              {"args", K::any, P::optional},
                              {"template", K::text, P::optional}}};

// Copies a K::text_list slot into strings. An empty slot gives an empty vector, so users of the
// body can loop without a check. The conversion relies on the reader having accepted each element
// as text.
std::vector<std::string> texts_of(const std::optional<core::Json>& list) {
    std::vector<std::string> texts;
    if (list) {
        for (const auto& text : *list) texts.push_back(text.get<std::string>());
    }
    return texts;
}

// As texts_of, but the elements stay JSON because a K::any_list row says nothing about their
// shape. Checking a single edit is left to whoever uses the body.
std::vector<core::Json> values_of(const std::optional<core::Json>& list) {
    if (!list) return {};
    return std::vector<core::Json>(list->begin(), list->end());
}

const RecordSpec kWaitReady{"WaitReadyQuery", {{"window_label", K::text, P::required}, {"timeout_ms", K::u64, P::optional}}};

const RecordSpec kGet{"GetQuery", {{"window_label", K::text, P::optional}, {"path", K::text, P::optional}}};

}  // namespace

// All three rows are optional and read compares none of them, so deciding what to do with no
// target, or with several, is left to the caller.
RouteResult<FileTargetBody> FileTargetBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kFileTarget));
    return FileTargetBody{values.text(0), values.text(1), values.text(2)};
}

// chart_ref can be dereferenced because its row is required. chart_data is required too, but takes
// a fallback: an empty slot becomes a null Json instead of a dereference of nothing.
RouteResult<FileLoadBody> FileLoadBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kFileLoad));
    return FileLoadBody{*values.text(0), values[1].value_or(core::Json())};
}

RouteResult<FileCommitBody> FileCommitBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kFileCommit));
    return FileCommitBody{values.text(0), values.text(1), texts_of(values[2]),
                          values_of(values[3]), values.flag(4), values.text(5)};
}

RouteResult<FileInspectBody> FileInspectBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kFileInspect));
    // Keeps the order and the duplicates of the request: 3, 1, 3 stays 3, 1, 3. An empty slot
    // leaves the vector empty.
    std::vector<std::uint64_t> slides;
    if (values[5]) {
        for (const auto& slide : *values[5]) slides.push_back(slide.get<std::uint64_t>());
    }
    return FileInspectBody{values.text(0), values.text(1), values.text(2), values.text(3), values.flag(4), std::move(slides)};
}

RouteResult<GDocsCommitBody> GDocsCommitBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kGDocsCommit));
    return GDocsCommitBody{values.text(0), values.text(1), values_of(values[2]), values.flag(3)};
}

RouteResult<GSlidesCreateBody> GSlidesCreateBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kGSlidesCreate));
    return GSlidesCreateBody{values.text(0), values.text(1), values.text(2), values.flag(3), values.flag(4), values.text(5)};
}

RouteResult<PresentationPreviewBody> PresentationPreviewBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kPresentationPreview));
    return PresentationPreviewBody{values.text(0), values.text(1), values.text(2), u32_of(values[3])};
}

// action and file_path are dereferenced because their rows are required. tool and template stay
// optional, and an empty args slot turns into a null Json.
RouteResult<EditorCallBody> EditorCallBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kEditorCall));
    return EditorCallBody{*values.text(0), *values.text(1), values.text(2), values[3].value_or(core::Json()),
                          values.text(4)};
}

RouteResult<OpBody> OpBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kOp));
    return OpBody{*values.text(0), *values.text(1), values[2].value_or(core::Json()), values.flag(3)};
}

RouteResult<ApplyBody> ApplyBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kApply));
    return ApplyBody{*values.text(0), values[1], values[2]};
}

RouteResult<ExportBody> ExportBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kExport));
    ExportBody body{*values.text(0), values.text(1), u32_of(values[2]), values.text(3), std::nullopt};
    // An object with neither size still sets dimensions, with both members empty; only an empty
    // slot leaves dimensions itself unset. The members are fetched by key because values indexes
    // the outer record alone.
    if (values[4]) body.dimensions = ExportDimensionsBody{u32_member(*values[4], "width"), u32_member(*values[4], "height")};
    return body;
}

// Returns a core::Result and not a RouteResult, so a failure here carries no HTTP status. A single
// operation object is not wrapped into a list: anything but an array, null or a missing argument
// is refused.
core::Result<std::optional<std::vector<ChartOp>>> read_chart_ops(const core::Json* ops) {
    // Success without a list. An empty array takes the path below instead and gives a list with no
    // steps, so callers can tell the two apart.
    if (!ops || ops->is_null()) return std::optional<std::vector<ChartOp>>();
    if (!ops->is_array()) {
        return core::fail("invalid type: {}, expected a sequence", describe_value(*ops));
    }
    std::vector<ChartOp> list;
    for (const auto& element : *ops) {
        auto values = TRY(read_record_value(element, kChartOp));
        list.push_back(ChartOp{*values.text(0), values[1].value_or(core::Json())});
    }
    return std::optional<std::vector<ChartOp>>(std::move(list));
}

// values is not const here, unlike in the readers that keep no extra members: std::move on a const
// object would silently copy rest. The spec lists show as optional while the struct holds a plain
// bool, so a caller cannot tell a missing show from false.
RouteResult<CreateBody> CreateBody::read(const HttpRequest& request) {
    auto values = ROUTE_TRY(read_json_body(request, kCreate));
    return CreateBody{values[0], values[1], values.text(2), values[3], values.text(4), values.text(5), values.flag(6),
                      std::move(values.rest)};
}

RouteResult<EditBody> EditBody::read(const HttpRequest& request) {
    auto values = ROUTE_TRY(read_json_body(request, kEdit));
    return EditBody{*values.text(0), std::move(values.rest)};
}

RouteResult<WindowActionBody> WindowActionBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kWindowAction));
    return WindowActionBody{*values.text(0), values.text(1)};
}

RouteResult<PlaceChartBody> PlaceChartBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kPlaceChart));
    return PlaceChartBody{*values.text(0)};
}

RouteResult<ExportSvgBody> ExportSvgBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kExportSvg));
    return ExportSvgBody{*values.text(0), values.text(1)};
}

RouteResult<ScreenshotBody> ScreenshotBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kScreenshot));
    return ScreenshotBody{values.text(0), values.text(1)};
}

RouteResult<EvalBody> EvalBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kEval));
    return EvalBody{*values.text(0), *values.text(1)};
}

RouteResult<SlideThumbnailBody> SlideThumbnailBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kSlideThumbnail));
    return SlideThumbnailBody{*values.text(0), *values.text(1)};
}

RouteResult<GDocsInspectBody> GDocsInspectBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kGDocsInspect));
    return GDocsInspectBody{values.text(0), values.text(1)};
}

RouteResult<OpenBody> OpenBody::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_json_body(request, kOpen));
    return OpenBody{values.text(0)};
}

RouteResult<WaitReadyQuery> WaitReadyQuery::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_query(request, kWaitReady));
    std::optional<std::uint64_t> timeout;
    // Kept at 64 bits, as its K::u64 row allows. Passing it through u32_of would cut large values:
    // 4294967297 would become 1.
    if (values[1]) timeout = values[1]->get<std::uint64_t>();
    return WaitReadyQuery{*values.text(0), timeout};
}

RouteResult<GetQuery> GetQuery::read(const HttpRequest& request) {
    const auto values = ROUTE_TRY(read_query(request, kGet));
    return GetQuery{values.text(0), values.text(1)};
}

}  // namespace mcp_http
