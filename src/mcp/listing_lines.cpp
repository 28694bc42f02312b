/*
 * Turns parsed JSON about chart windows, chart sessions and pictures into the text blocks an agent
 * reads. The formatters look fields up through small helpers that hand back pointers into the
 * caller's JSON, gather lines in a Block and take its text at the end. filter_chart_windows
 * chooses and orders the windows before format_window is called on them. The two hint functions
 * build sentences instead, or yield nothing when there is nothing to point at. No state is kept
 * between calls.
 */
#include "mcp/listing_lines.h"

#include "core/json.h"
#include "mcp/tool_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace mcp::tools {
namespace {

constexpr std::string_view kChartLabelPrefix = "chart-";
constexpr std::string_view kPopoverLabelPrefix = "popover-";

// Lines joined by line feeds, no line feed at the end.
class Block {
public:
    void add(std::string line) {
        // The separator goes in before a line, so an empty first line would leave no trace. Text
        // without arguments picks this overload over the template, and braces in it stay as they
        // are.
        if (!text_.empty()) text_ += '\n';
        text_ += line;
    }
    template <typename... Args>
    void add(fmt::format_string<Args...> format, Args&&... args) {
        add(fmt::format(format, std::forward<Args>(args)...));
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// The pointer refers into `object` and is valid only while that JSON lives unchanged. An empty
// text is still returned; listed_non_empty_text screens it out.
const std::string* listed_text(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const std::string* listed_non_empty_text(const core::Json& object, std::string_view key) {
    const std::string* text = listed_text(object, key);
    return text && !text->empty() ? text : nullptr;
}

bool listed_true(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The Hub and the bridges spell some keys both ways: the first key decides
// whenever it is there, whatever it holds.
const core::Json* either_key(const core::Json& object, std::string_view first, std::string_view second) {
    if (const core::Json* value = core::json_member(&object, first)) return value;
    return core::json_member(&object, second);
}

// The shortest decimal that reads back as the same number, never in
// exponent form: 640, 640.5, 0.001.
std::string plain_number(double value) {
    // The longest fixed form of a double, a tiny negative one, stays under 330 characters, so 400
    // holds each finite value. to_chars writes no terminating zero, hence the string ends at
    // written.ptr.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, written.ptr);
}

double frame_number(const core::Json& frame, std::string_view key) {
    const core::Json* value = core::json_member(&frame, key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

}  // namespace

// The result points into `windows`, so the caller keeps that JSON alive while using it. Labels
// "main", "chart-2", "popover-1", "chart-1" come out as "chart-2", "chart-1", "main".
std::vector<const core::Json*> filter_chart_windows(const core::Json& windows) {
    std::vector<const core::Json*> kept;
    if (!windows.is_array()) return kept;
    for (const core::Json& window : windows) {
        const std::string* label = listed_non_empty_text(window, "window_label");
        if (label && !label->starts_with(kPopoverLabelPrefix)) kept.push_back(&window);
    }
    std::stable_partition(kept.begin(), kept.end(), [](const core::Json* window) {
        // No null test is needed: the loop above kept only windows whose label is a text.
        return listed_text(*window, "window_label")->starts_with(kChartLabelPrefix);
    });
    return kept;
}

std::string format_window(const core::Json& window) {
    const std::string* listed_label = listed_text(window, "window_label");
    const std::string label = listed_label ? *listed_label : std::string();
    Block block;
    block.add("chart_ref: {}", label);
    block.add("window_label: {}", label);
    block.add("surface: hubwindow");
    // A listed kind wins even when it is empty. Only without one does the label decide: "chart-3"
    // gives chart, "main" gives window.
    if (const std::string* kind = listed_text(window, "kind")) {
        block.add("kind: {}", *kind);
    } else {
        block.add("kind: {}", label.starts_with(kChartLabelPrefix) ? "chart" : "window");
    }
    if (const std::string* title = listed_non_empty_text(window, "title")) block.add("title: {}", *title);
    if (const std::string* path = listed_non_empty_text(window, "file_path")) block.add("file_path: {}", *path);
    return block.take();
}

std::string format_ce_session(const core::Json& session) {
    std::string reference;
    // A chartRef that is present but not a text leads to the session id, without a look at
    // chart_ref. A sessionId of "a1" then gives "ce:a1", and no usable id gives a bare "ce:".
    if (const core::Json* ref = either_key(session, "chartRef", "chart_ref"); ref && ref->is_string()) {
        reference = ref->get<std::string>();
    } else {
        const core::Json* id = either_key(session, "sessionId", "session_id");
        reference = "ce:" + (id && id->is_string() ? id->get<std::string>() : std::string());
    }
    // The finished reference sets both surface and kind, so one built from the session id always
    // counts as the extension's.
    const bool add_in = reference.starts_with("pptx:");
    Block block;
    block.add("chart_ref: {}", reference);
    block.add("surface: {}", add_in ? "pptx" : "ce");
    block.add("kind: {}", add_in ? "pptx_session" : "ce_session");
    if (const std::string* title = listed_non_empty_text(session, "title")) block.add("title: {}", *title);
    // Each row holds the key written in the reply, then the two spellings in the order they are
    // tried.
    constexpr std::string_view kIdKeys[][3] = {{"presentation_id", "presentationId", "presentation_id"},
                                               {"slide_id", "slideId", "slide_id"},
                                               {"tab_id", "tabId", "tab_id"}};
    for (const auto& [line_key, first, second] : kIdKeys) {
        if (const core::Json* value = either_key(session, first, second)) {
            block.add("{}: {}", line_key, value_to_plain(*value));
        }
    }
    return block.take();
}

std::string format_file_session(const core::Json& session) {
    const std::string* listed_ref = listed_text(session, "chart_ref");
    const std::string reference = listed_ref ? *listed_ref : std::string();
    Block block;
    block.add("chart_ref: {}", reference);
    block.add("surface: {}", reference.starts_with("gslides:") ? "google_slides" : "pptx_file");
    block.add("kind: presentation_file_chart");
    if (const std::string* path = listed_text(session, "file_path")) block.add("file_path: {}", *path);
    if (listed_true(session, "unwritten_changes")) {
        block.add("unwritten_changes: true (save_chart or update_presentation writes them)");
    }
    return block.take();
}

std::string format_file_chart(const core::Json& item) {
    Block block;
    const core::Json* reference = core::json_member(&item, "chart_ref");
    // A null reference counts as missing and leaves the line empty after its key, so the block
    // still opens with chart_ref.
    block.add("chart_ref: {}", reference && !reference->is_null() ? value_to_plain(*reference) : std::string());
    // The order here is the order of the lines. A null, or a value whose plain text is empty, gets
    // none.
    for (const std::string_view key : {"slide", "name", "payload", "chart_type", "title", "description"}) {
        const core::Json* value = core::json_member(&item, key);
        if (!value || value->is_null()) continue;
        if (std::string plain = value_to_plain(*value); !plain.empty()) block.add("{}: {}", key, plain);
    }
    if (const core::Json* frame = core::json_member(&item, "frame_px")) {
        // Missing numbers read as 0: width 640, height 360 and x 12.5 without a y give "frame_px:
        // 640x360 at (12.5, 0)".
        block.add("frame_px: {}x{} at ({}, {})", plain_number(frame_number(*frame, "width")),
                  plain_number(frame_number(*frame, "height")), plain_number(frame_number(*frame, "x")),
                  plain_number(frame_number(*frame, "y")));
    }
    if (listed_true(item, "editing")) {
        block.add(listed_true(item, "unwritten_changes") ? "editing: true (unwritten changes)" : "editing: true");
    }
    // These three are written even when empty: their presence is the news.
    constexpr std::string_view kNoticeLines[][2] = {
        {"recover_from", "recover_from: {} (pass as chart_data_path in update_presentation)"},
        {"open_in_chrome_editor", "open_in_chrome_editor: {} (edit it there, or save and close it first)"},
        {"error", "error: {}"}};
    for (const auto& [key, line] : kNoticeLines) {
        const core::Json* value = core::json_member(&item, key);
        // The pattern is picked at run time, so fmt can't check it while compiling: each needs its
        // one {} and no other braces. The finished line goes to the plain overload, so braces
        // inside the value aren't read as a format.
        if (value && !value->is_null()) block.add(fmt::format(fmt::runtime(line), value_to_plain(*value)));
    }
    return block.take();
}

std::optional<std::string> presentation_in_hub_hint(const core::Json& active_presentation) {
    const std::string* path = listed_text(active_presentation, "file_path");
    if (!path) return std::nullopt;
    const std::string* file_name = listed_text(active_presentation, "file_name");
    // Without a file_name the path stands in as the name; the quoted argument is the path either
    // way.
    return fmt::format(
        "{} is open in Hub's presentation view: list_charts with file_path \"{}\" lists its charts, and "
        "update_presentation edits them.",
        file_name ? *file_name : *path, *path);
}

std::optional<std::string> slides_in_chrome_hint(const core::Json& google_slides) {
    const core::Json* decks = core::json_member(&google_slides, "open_in_chrome");
    if (!decks || !decks->is_array()) return std::nullopt;
    std::vector<std::string> lines;
    for (const core::Json& deck : *decks) {
        const std::string* url = listed_text(deck, "presentation_url");
        // A deck without a URL gives the agent nothing to pass on. If that drops each deck, the
        // empty check below suppresses the heading too.
        if (!url) continue;
        const std::string* title = listed_non_empty_text(deck, "title");
        lines.push_back(fmt::format("- {}: {}", title ? *title : "Untitled", *url));
    }
    if (lines.empty()) return std::nullopt;
    return fmt::format(
        "Google Slides decks open in Chrome (list_charts or inspect_presentation with presentation_url reads one):\n{}",
        fmt::join(lines, "\n"));
}

}  // namespace mcp::tools
