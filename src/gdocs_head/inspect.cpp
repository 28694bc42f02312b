// What agents read of a document: its paragraphs and pictures by index, the
// chart pictures with their summaries. Objects are assembled with their
// members in byte order of their keys, so they are inserted in that order.
#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "gdocs_head/head.h"
#include "pptx_file/chart_summaries.h"

namespace gdocs_head {
namespace {

constexpr std::string_view kChartKind = "plotwright_chart";
constexpr std::string_view kPictureKind = "picture";

// Whole points, written as a floating number (468.0).
double whole_points(double points) { return std::round(points); }

// `bullet` and `in_table` are written only when true, so a reader must take their absence as
// false.
Json paragraph_json(const Paragraph& paragraph) {
    Json out = Json::object();
    if (paragraph.bullet) out["bullet"] = true;
    out["end_index"] = paragraph.end_index;
    if (paragraph.in_table) out["in_table"] = true;
    out["start_index"] = paragraph.start_index;
    out["style"] = paragraph.style;
    out["text"] = paragraph.text;
    return out;
}

}  // namespace

Json image_json(const Doc& doc, const Image& image, const ChartDataMap& charts) {
    // Presence in the map alone decides between chart and picture, since pictures without chart
    // data are never entered there. The pointer borrows from `charts` and is used only within this
    // call.
    const auto chart = charts.find(image.object_id);
    const Json* chart_data = chart == charts.end() ? nullptr : &chart->second;

    std::optional<std::string> title;
    if (!image.title.empty()) title = image.title;
    Json out = Json::object();
    if (chart_data) {
        // The chart's own title wins over the picture's title; the latter remains when the chart
        // has none. When neither exists, `title` is left out of the answer.
        if (auto chart_title = pptx_file::chart_title(*chart_data)) title = std::move(*chart_title);
        // Document D1 with object kix.7 gives "gdocs:D1/kix.7": the document's preview reference
        // followed by the object id.
        out["chart_ref"] = fmt::format("{}{}/{}", kRefPrefix, doc.id, image.object_id);
        if (auto data = pptx_file::chart_edit_data(*chart_data)) out["data"] = std::move(*data);
    } else if (!image.description.empty()) {
        // Only plain pictures report their description; a chart is described by its data and
        // summary.
        out["description"] = image.description;
    }
    out["index"] = image.start_index;
    out["kind"] = chart_data ? kChartKind : kPictureKind;
    out["object_id"] = image.object_id;
    Json size = Json::object();
    // Rounded for the answer only: 467.6 is shown as 468.0, while the `Image` keeps its exact
    // size.
    size["height"] = whole_points(image.height_pt);
    size["width"] = whole_points(image.width_pt);
    out["size_pt"] = std::move(size);
    if (chart_data) out["summary"] = pptx_file::chart_overview(*chart_data);
    if (title) out["title"] = std::move(*title);
    return out;
}

Json inspect_json(const App& app, const Doc& doc, const ChartDataMap& charts) {
    Json paragraphs = Json::array();
    // Json has no reserve of its own, so the underlying array is reached to allocate once for all
    // the entries.
    paragraphs.get_ref<Json::array_t&>().reserve(doc.paragraphs.size());
    for (const Paragraph& paragraph : doc.paragraphs) paragraphs.push_back(paragraph_json(paragraph));
    Json images = Json::array();
    images.get_ref<Json::array_t&>().reserve(doc.images.size());
    for (const Image& image : doc.images) images.push_back(image_json(doc, image, charts));

    Json out = Json::object();
    out["content_width_pt"] = whole_points(doc.content_width_pt);
    out["document_url"] = document_url(app, doc.id);
    out["end_index"] = doc.end_index;
    out["images"] = std::move(images);
    out["paragraphs"] = std::move(paragraphs);
    out["preview_ref"] = preview_ref(doc.id);
    // Written as null when the read gave no revision, so the member is present in every answer,
    // unlike the optional members of paragraphs and images.
    out["revision_id"] = core::json_or_null(doc.revision_id);
    out["title"] = doc.title;
    return out;
}

}  // namespace gdocs_head
