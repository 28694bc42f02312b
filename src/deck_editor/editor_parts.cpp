/*
 * Reads the editor tools' arguments and gathers edits to one deck until a single commit hands them
 * over. EditRun::plan only collects slide edits as JSON, whereas a chart change runs at once in a
 * chart session whose reference is kept. After planning, a run ends with commit, or with give_up
 * when planning failed, because give_up closes the sessions opened so far. The helpers at the top
 * turn the commit's report into reply lines or into the first reason it failed.
 */
#include "deck_editor/editor_parts.h"

#include "deck_editor/deck_editor.h"
#include "mcp/inspection_lines.h"
#include "mcp/listing_lines.h"
#include "mcp/reply_lines.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

namespace deck_editor {
namespace {

constexpr std::string_view kEditTools[] = {"set_text", "add_slide", "insert_chart", "update_chart"};
// Members of insert_chart's arguments that are not the op's own.
constexpr std::string_view kTargetKeys[] = {"slide", "slide_id"};
// What update_chart hands the chart's renderer as its "edit".
constexpr std::string_view kChartEditKeys[] = {"categories", "series", "title", "type"};

// Signed integers from 0 pass as well as unsigned ones, so a caller can read the value as uint64
// without a negative wrapping round. A fraction, or a number held as floating point such as 3.0,
// is refused.
bool whole_number(const Json& value) { return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0); }

// A missing member gives an empty string, so the line being built keeps its label with nothing
// after it.
std::string plain(const Json& object, std::string_view key) {
    const Json* value = core::json_member(&object, key);
    return value ? mcp::reply_lines::plain_line(*value) : std::string();
}

// "edit 2 (insert_chart): ..." for the first edit the runner refused, else
// "chart {ref}: ..." for the first chart that was not put onto its picture.
std::optional<std::string> first_failure(const Json& committed, const std::vector<std::string>& tools) {
    const Json* edits = core::json_member(&committed, "slide_edits");
    if (edits && edits->is_array()) {
        for (std::size_t at = 0; at < edits->size(); ++at) {
            const Json& report = (*edits)[at];
            // Only an explicit "failed" counts here; an edit report without a status is passed
            // over.
            if (report.value("status", "") != "failed") continue;
            // The report at index 1 reads "edit 2". The "?" covers a report that has more entries
            // than there were planned tools.
            return fmt::format("edit {} ({}): {}", at + 1, at < tools.size() ? tools[at] : std::string("?"),
                               plain(report, "error"));
        }
    }
    const Json* charts = core::json_member(&committed, "charts");
    if (charts && charts->is_array()) {
        for (const Json& report : *charts) {
            // Stricter than for edits: a chart report with any status but "written", or with none,
            // is taken as the failure.
            if (report.value("status", "") == "written") continue;
            return fmt::format("chart {}: {}", plain(report, "chart_ref"), plain(report, "error"));
        }
    }
    return std::nullopt;
}

// Builds the reply in a fixed order: file and changed slides, edits, charts, note, then the slides
// as they are afterwards. A section that is missing or of the wrong type is left out rather than
// failing, as the file is already written by then.
std::vector<std::string> written_lines(const Json& committed, const std::vector<std::string>& tools) {
    std::vector<std::string> lines{"status: written", "file_path: " + plain(committed, "file_path"),
                                   "slides_changed: " + mcp::reply_lines::json_line(committed.value("slides_changed", Json::array()))};
    const Json* edits = core::json_member(&committed, "slide_edits");
    if (edits && edits->is_array()) {
        for (std::size_t at = 0; at < edits->size(); ++at) {
            std::vector<std::string> ops;
            if (const Json* done = core::json_member(&(*edits)[at], "ops"); done && done->is_array()) {
                for (const Json& op : *done) ops.push_back(mcp::reply_lines::plain_line(op));
            }
            lines.push_back(fmt::format("edit {} ({}): {}", at + 1, at < tools.size() ? tools[at] : std::string("?"),
                                        fmt::join(ops, "; ")));
        }
    }
    if (const Json* charts = core::json_member(&committed, "charts"); charts && charts->is_array()) {
        for (const Json& report : *charts) {
            lines.push_back(fmt::format("chart {}: {}{}, verified {}", plain(report, "chart_ref"), plain(report, "status"),
                                        report.value("inserted", false) ? " (inserted)" : "", plain(report, "verified")));
        }
    }
    if (const Json* note = core::json_member(&committed, "note"); note && note->is_string()) {
        lines.push_back("note: " + mcp::reply_lines::one_line(note->get<std::string>()));
    }
    if (const Json* after = core::json_member(&committed, "slides_after"); after && after->is_array()) {
        for (const Json& slide : *after) {
            for (std::string& line : mcp::tools::slide_lines(slide)) lines.push_back(std::move(line));
        }
    }
    return lines;
}

}  // namespace

Json success(std::string text) { return Json{{"ok", true}, {"text", std::move(text)}}; }

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

// One bad entry refuses the whole list, so [2, 0] fails instead of giving slide 2. Order and
// duplicates are kept, and numbers past the deck's end are not caught here.
core::Result<std::vector<std::uint64_t>> slide_numbers(const Json& args) {
    std::vector<std::uint64_t> numbers;
    const Json* slides = core::json_member(&args, "slides");
    if (!slides || slides->is_null()) return numbers;
    constexpr std::string_view kMessage = "slides must be a list of slide numbers from 1.";
    if (!slides->is_array()) return core::fail(std::string(kMessage));
    for (const Json& number : *slides) {
        if (!whole_number(number) || number.get<std::uint64_t>() == 0) return core::fail(std::string(kMessage));
        numbers.push_back(number.get<std::uint64_t>());
    }
    return numbers;
}

// An explicit null counts as not given, but a value of the wrong kind is an error even when there
// is a fallback. The index is not compared with the deck's slide count here.
core::Result<std::uint64_t> slide_index(const Json& args, std::optional<std::uint64_t> fallback) {
    const Json* index = core::json_member(&args, "index");
    if (!index || index->is_null()) {
        if (fallback) return *fallback;
        return core::fail("index is required: the slide counted from 0.");
    }
    if (!whole_number(*index)) return core::fail("index must be a whole number counted from 0.");
    return index->get<std::uint64_t>();
}

core::Result<std::uint32_t> picture_width(const Json& args) {
    const Json* width = core::json_member(&args, "width");
    if (!width || width->is_null()) return kDefaultPictureWidth;
    // The limits are checked at 64 bits, before the narrowing below: 4294967312 would become 16 as
    // a uint32 and pass as the smallest width.
    if (!whole_number(*width) || width->get<std::uint64_t>() < kMinPictureWidth ||
        width->get<std::uint64_t>() > kMaxPictureWidth) {
        return core::fail("width must be a whole number of px from {} to {}.", kMinPictureWidth, kMaxPictureWidth);
    }
    return width->get<std::uint32_t>();
}

core::Result<pptx_file::FileChartRef> chart_ref_in(const Json& args, const std::string& path) {
    const Json* text = core::json_member(&args, "chart_ref");
    if (!text || !text->is_string()) return core::fail("chart_ref is required: a chart_ref from list_charts.");
    auto ref = TRY(pptx_file::FileChartRef::parse(text->get<std::string>()));
    // A reference can parse well and still belong to another file, so its file id must equal the
    // one derived from this path before it is used.
    const std::string deck_id = pptx_preview::preview_id(path);
    if (ref.file_id != deck_id) {
        return core::fail("{} names a chart of another deck; list_charts gives this deck's charts.", text->get<std::string>());
    }
    return ref;
}

bool is_edit_tool(std::string_view tool) {
    return std::find(std::begin(kEditTools), std::end(kEditTools), tool) != std::end(kEditTools);
}

std::string chart_listing(const Json& listed, const Json& values) {
    std::vector<std::string> blocks;
    blocks.push_back(fmt::format("file_path: {}\nslides: {}\ncharts: {} editable of {} pictures", plain(listed, "file_path"),
                                 plain(listed, "slides"), plain(listed, "charts"), plain(listed, "pictures")));
    if (const Json* items = core::json_member(&listed, "items"); items && items->is_array()) {
        for (const Json& item : *items) {
            std::string block = mcp::tools::format_file_chart(item);
            // Values are looked up by the item's own chart_ref; a chart without an entry keeps its
            // block and just lacks the values line.
            const Json* found = core::json_member(&values, item.value("chart_ref", ""));
            if (found) block += "\nvalues: " + mcp::reply_lines::json_line(*found);
            blocks.push_back(std::move(block));
        }
    }
    // The heading is always the first block, so a size of 1 means no chart was listed.
    if (blocks.size() == 1) blocks.emplace_back("no chart pictures in this deck yet: insert_chart adds one.");
    return fmt::format("{}", fmt::join(blocks, "\n\n"));
}

EditRun::EditRun(chart_channel::Channel channel, ChartFromSpec chart_from_spec, std::string path,
                 std::uint64_t current_slide)
    : channel_(std::move(channel)),
      chart_from_spec_(std::move(chart_from_spec)),
      path_(std::move(path)),
      current_slide_(current_slide) {}

// slide_id wins when both keys are given, and null counts as not given. With neither, the current
// slide is used: it is counted from 0 and "slide" from 1, so 2 becomes slide 3.
Json EditRun::slide_target(const Json& args) const {
    Json edit = Json::object();
    const Json* id = core::json_member(&args, "slide_id");
    const Json* number = core::json_member(&args, "slide");
    if (id && !id->is_null()) {
        edit["slide_id"] = *id;
    } else if (number && !number->is_null()) {
        edit["slide"] = *number;
    } else {
        edit["slide"] = current_slide_ + 1;
    }
    return edit;
}

// Place 0 marks a call on its own, whose errors start with the tool's name; place 2 gives "call 2
// (set_text)". Nothing is added to the lists until every step that can refuse has passed.
runtime::Task<core::Status> EditRun::plan(std::string_view tool, const Json& args, std::size_t place) {
    if (!args.is_object()) co_return core::fail("args must be an object.");
    const std::string where = place == 0 ? std::string(tool) : fmt::format("call {} ({})", place, tool);
    // A chart update adds no slide edit, so call and edit numbers can differ: after an
    // update_chart, a set_text is call 2 of the batch but edit 1 in the reply.
    if (tool == "update_chart") {
        auto planned = co_await plan_chart_update(args);
        if (!planned.ok()) co_return core::fail("{}: {}", where, planned.error());
        co_return core::Status{};
    }
    Json edit = Json::object();
    // The arguments are themselves the edit here, with no target slide or ops list. "op" is set
    // after the copy, so it overrides an argument of that name.
    if (tool == "add_slide") {
        edit = args;
        edit["op"] = "add_slide";
    } else {
        Json op = args;
        // The target belongs on the edit around the op, so it is taken out of this copy;
        // slide_target reads it from the untouched args.
        for (std::string_view key : kTargetKeys) op.erase(std::string(key));
        op["op"] = std::string(tool);
        // Ready chart_data takes precedence; "chart" is converted only when chart_data is absent.
        if (tool == "insert_chart" && !op.contains("chart_data") && op.contains("chart")) {
            if (!chart_from_spec_) co_return core::fail("{}: charts from plain arguments are not available here; pass chart_data.", where);
            auto data = co_await chart_from_spec_(op["chart"]);
            if (!data.ok()) co_return core::fail("{}: chart: {}", where, data.error());
            op["chart_data"] = std::move(*data);
        }
        // Dropped in every case, so a "chart" passed beside chart_data does not end up in the op.
        op.erase("chart");
        edit = slide_target(args);
        // A set_text for slide 3 becomes {"slide": 3, "ops": [{..., "op": "set_text"}]}.
        edit["ops"] = Json::array({std::move(op)});
    }
    // Both lists must grow together: the reply helpers name the edit at an index by the tool at
    // the same index.
    edit_tools_.emplace_back(tool);
    slide_edits_.push_back(std::move(edit));
    co_return core::Status{};
}

runtime::Task<core::Status> EditRun::plan_batch(const Json& args) {
    const Json* calls = core::json_member(&args, "calls");
    if (!calls || !calls->is_array() || calls->empty()) {
        co_return core::fail("batch needs calls: a list of {tool, args}.");
    }
    // Calls are planned strictly one after another, and the first refusal ends the loop. Calls
    // before it stay planned with their chart sessions open, so the caller has to finish with
    // give_up.
    for (std::size_t at = 0; at < calls->size(); ++at) {
        const Json& call = (*calls)[at];
        const Json* tool = core::json_member(&call, "tool");
        if (!tool || !tool->is_string()) co_return core::fail("call {}: tool is required.", at + 1);
        const std::string name = tool->get<std::string>();
        // plan does not check names itself and would wrap an unknown tool as an op, so names are
        // checked here.
        if (!is_edit_tool(name)) co_return core::fail("call {}: {}", at + 1, fmt::format(kBatchToolsText, name));
        const Json* inner = core::json_member(&call, "args");
        // Named, not a temporary of the awaited call: GCC misplaces those in
        // the coroutine frame.
        const Json inner_args = inner && !inner->is_null() ? *inner : Json::object();
        auto planned = co_await plan(name, inner_args, at + 1);
        if (!planned.ok()) co_return planned.take_error();
    }
    co_return core::Status{};
}

runtime::Task<core::Status> EditRun::plan_chart_update(const Json& args) {
    auto ref = chart_ref_in(args, path_);
    if (!ref.ok()) co_return ref.take_error();
    Json change = Json::object();
    for (std::string_view key : kChartEditKeys) {
        if (const Json* value = core::json_member(&args, key)) change[std::string(key)] = *value;
    }
    // Checked before a session is asked for, so a call with nothing to change opens none.
    if (change.empty()) co_return core::fail("update_chart needs categories, series, title or type.");
    auto label = co_await pptx_file_head::session_label(channel_, *ref);
    if (!label.ok()) co_return core::fail(label.error().message);
    // The session is this run's from here on: a refusal closes it again.
    chart_refs_.push_back(ref->to_ref());
    auto edited = co_await chart_channel::run_chart_op(channel_, *label, "edit", std::move(change));
    // There are two layers of failure: the first check is for the call itself, the next for a
    // chart that answered but refused the change.
    if (!edited.ok()) co_return core::fail(edited.error().message);
    if (!edited->ok) co_return core::fail(edited->error.value_or("the chart did not take the change."));
    pptx_file_head::mark_edited(*ref);
    co_return core::Status{};
}

runtime::Task<void> EditRun::close_sessions() {
    for (const std::string& text : chart_refs_) {
        // References are kept as text and parsed back; one that does not parse is skipped so that
        // the others are still closed.
        auto ref = pptx_file::FileChartRef::parse(text);
        if (ref.ok()) co_await pptx_file_head::close(channel_, *ref);
    }
}

runtime::Task<Json> EditRun::give_up(std::string message) {
    co_await close_sessions();
    co_return failure(fmt::format(kNothingWrittenText, path_, message));
}

runtime::Task<Json> EditRun::commit() {
    pptx_file_head::CommitRequest request;
    // Named by its file id: the relay found the file, and a .pptm or .potx
    // is committed like a .pptx (the routes' file_path takes .pptx alone).
    request.preview_ref = pptx_file_head::deck_at(path_).file_id;
    // The lists are copied, not moved: give_up still needs chart_refs_ to close the sessions if
    // the commit fails.
    request.chart_refs = chart_refs_;
    request.slide_edits = slide_edits_;
    request.all_or_nothing = true;
    auto committed = co_await pptx_file_head::commit(channel_, std::move(request));
    if (!committed.ok()) co_return co_await give_up(committed.error().message);
    // A commit can succeed as a call and still write nothing. The report then supplies the reason,
    // slide edits before charts, and the general text serves when neither names one.
    if (!committed->value("written", false)) {
        const auto why = first_failure(*committed, edit_tools_);
        co_return co_await give_up(why.value_or("the edits changed nothing."));
    }
    co_return success(mcp::reply_lines::join(written_lines(*committed, edit_tools_)));
}

}  // namespace deck_editor
