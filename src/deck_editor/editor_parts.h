// What the deck editor's tools share: the reply objects, the readers of a
// tool's arguments (each with the message an agent gets), the chart listing,
// and the run of edits that ends in one verified commit.
#pragma once

#include "chart_channel/chart_channel.h"
#include "core/json.h"
#include "core/result.h"
#include "pptx_file/chart_pictures.h"
#include "runtime/forward.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deck_editor {

using core::Json;

inline constexpr std::string_view kIndexOutsideText = "slide index {} is outside the deck's {} slides (index counts from 0).";
inline constexpr std::string_view kBatchToolsText =
    "batch takes set_text, add_slide, insert_chart and update_chart; call {} on its own.";

// {"ok": true, "text"} and {"ok": false, "error"}.
Json success(std::string text);
Json failure(std::string error);

// `slides`: slide numbers from 1; none means every slide.
core::Result<std::vector<std::uint64_t>> slide_numbers(const Json& args);
// `index` counted from 0, else `fallback`; without either it is required.
core::Result<std::uint64_t> slide_index(const Json& args, std::optional<std::uint64_t> fallback);
// `width` in 16..4000 px, 960 when not given.
core::Result<std::uint32_t> picture_width(const Json& args);
// `chart_ref` naming a chart picture of the deck at `path`.
core::Result<pptx_file::FileChartRef> chart_ref_in(const Json& args, const std::string& path);

bool is_edit_tool(std::string_view tool);

// The chart listing's lines from the file head's listing, with each chart's
// values where `values` (chart reference -> values) has them.
std::string chart_listing(const Json& listed, const Json& values);

using ChartFromSpec = std::function<runtime::Task<core::Result<Json>>(Json)>;

// One or more edits on one deck, written by one commit that leaves the file
// as it was unless every edit and every chart render succeeds.
class EditRun {
public:
    EditRun(chart_channel::Channel channel, ChartFromSpec chart_from_spec, std::string path, std::uint64_t current_slide);

    // Adds one edit tool's call; `place` numbers it in messages (from 1).
    runtime::Task<core::Status> plan(std::string_view tool, const Json& args, std::size_t place);
    runtime::Task<core::Status> plan_batch(const Json& args);
    // Commits what was planned; the reply names what was written.
    runtime::Task<Json> commit();
    // Ends a run that could not be planned: closes the chart sessions it
    // opened, and answers the message.
    runtime::Task<Json> give_up(std::string message);

private:
    Json slide_target(const Json& args) const;
    runtime::Task<core::Status> plan_chart_update(const Json& args);
    runtime::Task<void> close_sessions();

    chart_channel::Channel channel_;
    ChartFromSpec chart_from_spec_;
    std::string path_;
    std::uint64_t current_slide_ = 0;
    // What each planned edit is, for the reply: "set_text", ...
    std::vector<std::string> edit_tools_;
    std::vector<Json> slide_edits_;
    std::vector<std::string> chart_refs_;
};

}  // namespace deck_editor
