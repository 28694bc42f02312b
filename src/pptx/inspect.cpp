#include "pptx/inspect.h"

#include "core/json.h"
#include "pptx/opc.h"
#include "pptx/shape_list.h"
#include "pptx/shapes.h"
#include "pptx/slides.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file/package.h"
#include "slide_ops/frames.h"
#include "slide_ops/layout_warnings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace pptx::inspect {
namespace inspect_detail {

using pptx_file::ChartInfo;
using pptx_file::Package;
using pptx_file::Slide;

// What the inspection tells of one chart picture: its reference, where its
// data was found and, when there is data, what the chart shows.
core::Json chart_object(const ChartInfo& info, std::string_view file_id) {
    const pptx_file::Picture& picture = info.picture;
    core::Json chart = core::Json::object();
    chart["chart_ref"] = pptx_file::FileChartRef{std::string(file_id), picture.slide_id, picture.shape_id}.to_ref();
    if (info.chart_data) {
        if (auto data = pptx_file::chart_edit_data(*info.chart_data)) chart["data"] = std::move(*data);
    }
    chart["payload"] = pptx_file::payload_status(info);
    if (info.chart_data) {
        chart["summary"] = pptx_file::chart_overview(*info.chart_data);
        if (auto title = pptx_file::chart_title(*info.chart_data)) chart["title"] = std::move(*title);
    }
    return chart;
}

// The pictures that hold chart data or carry our marker tag; plain pictures
// are left to their own kind.
shapes::ChartMarks chart_table(const std::vector<ChartInfo>& charts, std::string_view file_id) {
    shapes::ChartMarks marks;
    for (const ChartInfo& info : charts) {
        if (!info.chart_data && !info.tagged) continue;
        marks.try_emplace({info.picture.slide_id, info.picture.shape_id}, chart_object(info, file_id));
    }
    return marks;
}

// The object's members in byte order of their keys: members added later
// (the layout warnings) take their place among the others.
core::Json by_key(core::Json object) {
    std::map<std::string, core::Json> members;
    for (auto& [key, value] : object.items()) members.emplace(key, std::move(value));
    core::Json sorted = core::Json::object();
    for (auto& [key, value] : members) sorted[key] = std::move(value);
    return sorted;
}

bool has_notes(const Package& package, std::string_view slide_part) {
    const auto rels = package.rels(slide_part);
    if (!rels.ok()) return false;
    return std::any_of(rels->begin(), rels->end(), [](const pptx_file::Rel& rel) {
        const std::size_t slash = rel.rel_type.rfind('/');
        const std::string_view short_type =
            slash == std::string::npos ? std::string_view(rel.rel_type) : std::string_view(rel.rel_type).substr(slash + 1);
        return !rel.external && short_type == "notesSlide";
    });
}

// What one inspection reads and lists at most. The answer goes to an agent
// whole, and a small file can name one slide thousands of times or hold
// slides of huge markup, so its size says nothing of the inspection's cost:
// slides past either limit are named with kNotListedText instead of their
// shapes. Real decks stay far below both.
struct Budget {
    std::uint64_t shapes = kMaxListedShapes;
    std::uint64_t markup_bytes = kMaxMarkupBytes;
    bool spent = false;

    // Takes `amount` from what is `left` of one limit: false, and nothing
    // taken then or later, once either limit would be passed.
    bool take(std::uint64_t& left, std::uint64_t amount) {
        spent = spent || amount > left;
        if (!spent) left -= amount;
        return !spent;
    }
};

core::Json not_listed(core::Json object) {
    object.erase("shapes");
    object.erase("has_notes");
    object["error"] = fmt::format(kNotListedText, kMaxListedShapes, kMaxMarkupBytes >> 20);
    return object;
}

core::Json slide_object(const Package& package, const Slide& slide, const std::vector<slides::Layout>& layouts,
                        const shapes::ChartMarks& marks, Budget& budget) {
    core::Json object = core::Json::object();
    core::Json layout_name = nullptr;
    if (const auto part = slides::layout_of(package, slide.part)) {
        const auto layout = std::find_if(layouts.begin(), layouts.end(),
                                         [&](const slides::Layout& candidate) { return candidate.part == *part; });
        if (layout != layouts.end()) layout_name = layout->name;
    }
    object["layout"] = std::move(layout_name);
    object["slide"] = slide.index;
    object["slide_id"] = slide.id;
    const pptx_file::PartBytes markup = package.part(slide.part);
    if (!budget.take(budget.markup_bytes, markup ? markup->size() : 0)) return not_listed(std::move(object));
    auto doc = shapes::SlideDoc::load(package, slide.part);
    if (!doc.ok()) {
        object["error"] = doc.error();
        return object;
    }
    core::Json listed = shapes::shape_list(package, *doc, slide.id, marks);
    if (!budget.take(budget.shapes, listed.size())) return not_listed(std::move(object));
    object["shapes"] = std::move(listed);
    if (has_notes(package, slide.part)) object["has_notes"] = true;
    return object;
}

core::Result<core::Json> deck_object(const Package& package, std::string_view file_id,
                                     std::span<const std::uint64_t> wanted) {
    const opc::SlideSize size = opc::slide_size(package);
    const std::vector<slides::Layout> layouts = slides::layouts(package);
    const shapes::ChartMarks marks = chart_table(TRY(package.charts()), file_id);
    const std::vector<Slide> deck = TRY(package.slides());

    core::Json slide_objects = core::Json::array();
    Budget budget;
    for (const Slide& slide : deck) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), slide.index) == wanted.end()) continue;
        slide_objects.push_back(slide_object(package, slide, layouts, marks, budget));
    }

    const core::Json pixels = slide_ops::frame_json(slide_ops::EmuFrame{0, 0, size.width, size.height});
    core::Json size_px = core::Json::object();
    size_px["height"] = pixels["height"];
    size_px["width"] = pixels["width"];
    slide_ops::attach_layout_warnings(slide_objects, size_px);
    for (core::Json& object : slide_objects) object = by_key(std::move(object));

    core::Json layout_list = core::Json::array();
    for (const slides::Layout& layout : layouts) layout_list.push_back(layout.to_json());

    core::Json result = core::Json::object();
    result["layouts"] = std::move(layout_list);
    result["slide_count"] = deck.size();
    result["slide_size_px"] = std::move(size_px);
    result["slides"] = std::move(slide_objects);
    return result;
}

}  // namespace inspect_detail

core::Result<core::Json> presentation(const pptx_file::Package& package, std::string_view file_id,
                                      std::span<const std::uint64_t> wanted) {
    // A fault of the JSON library or an allocation deep in a reader ends the
    // inspection with a message, like any unreadable part.
    try {
        return inspect_detail::deck_object(package, file_id, wanted);
    } catch (const std::exception& fault) {
        return core::fail("the inspection stopped on an internal error: {}", fault.what());
    }
}

}  // namespace pptx::inspect
