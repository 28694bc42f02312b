// Writing to a Google Slides deck: charts edited in chart sessions are
// rendered and replace their pictures, slide edits are compiled into Slides
// requests, new pictures and charts are uploaded, and everything goes in one
// batch update guarded by the revision the edits were compiled against.
// A dry run renders previews and sends nothing.
#pragma once

#include "gslides/compile.h"
#include "gslides_head/head.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gslides_head {

// Where a dry run says a picture would come from. Nothing fetches it: the
// domain is reserved as invalid. The Docs commit's dry runs use it too.
inline constexpr std::string_view kDryRunPictureUrl = "https://dry-run.invalid/plotwright-chart.png";

struct CommitRequest {
    std::optional<std::string> presentation_url;  // address, "gslides:" reference or bare id
    std::vector<std::string> chart_refs;          // sessions to write back
    std::vector<Json> slide_edits;
    bool dry_run = false;
    // The chart-save route: written sessions stay open, clean.
    bool save = false;
};

runtime::Task<Outcome<Json>> commit(App app, CommitRequest request);

// {"edit", "notes"?, "op"?, "ops", "slide_id"?, "status"} of a compiled edit.
Json edit_result(const gslides::compile::CompiledEdit& plan, std::string_view status);

}  // namespace gslides_head
