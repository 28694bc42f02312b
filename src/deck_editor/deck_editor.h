// The hub window's deck editor, native: what the editor page of the web
// front end does with the editor relay's requests, for .pptx decks, on a Hub
// that has no web views.
//
// The editor answers one relayed call at a time with the reply object the
// relay passes on: {"ok": true, "text", ...} or {"ok": false, "error"}, plus
// "image_png" (base64) for a slide picture. It keeps, per project, the file it
// has open and its current slide; every change is written at once by the
// verified commit of the file head, all or nothing, so "save" has nothing
// left to do.
//
// Reading goes through the file head's inspection and chart listing and the
// slide renderer's picture threads, on decks read once and kept while their
// files stay unchanged (loaded_decks.h); writing goes through the slide-edit
// language, the edit runner and the commit, which reads the file afresh.
#pragma once

#include "chart_channel/chart_channel.h"
#include "core/json.h"
#include "core/result.h"
#include "deck_editor/loaded_decks.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slide_render {
class PicturePool;
}

namespace deck_editor {

using core::Json;

inline constexpr std::string_view kDocumentRefusedText =
    "Hub on Linux has no document editor yet: use update_presentation with document_url for Google Docs, or edit "
    "the .docx in another program.";
inline constexpr std::string_view kWorkbookRefusedText =
    "Hub on Linux has no workbook editor yet: edit the .xlsx in another program.";
inline constexpr std::string_view kOtherFileText =
    "Hub's editor on Linux opens .pptx, .pptm and .potx decks; {} is none of them.";
inline constexpr std::string_view kUnknownToolText = "The deck editor has no tool {}; its tools are {}.";
inline constexpr std::string_view kActionText = "The deck editor does not take the action {}.";
inline constexpr std::string_view kNothingWrittenText = "Nothing was written to {}: {}";
inline constexpr std::string_view kPicturesBusyText = "too many slide pictures are being drawn; try again";

// The picture widths render_slide takes, in pixels.
inline constexpr std::uint32_t kMinPictureWidth = 16;
inline constexpr std::uint32_t kMaxPictureWidth = 4000;
inline constexpr std::uint32_t kDefaultPictureWidth = 960;

// The deck editor's tools, in the order file_tools lists them.
inline constexpr std::string_view kToolNames[] = {
    "inspect_presentation", "inspect_slide", "list_commands", "run_command", "batch",      "set_text",    "add_slide",
    "go_to_slide",          "render_slide",  "list_charts",   "get_chart",   "insert_chart", "update_chart"};

// The tools in function-calling form: [{"type": "function", "function":
// {"name", "description", "parameters"}}], each `parameters` a JSON Schema.
const Json& tool_list();

// One "mcp-editor-call" as the relay announces it.
struct Call {
    std::string request_id;
    std::string action;
    std::string path;
    std::string workspace_id;  // empty when the relay had none
    std::optional<std::string> tool;
    Json args;  // null when not given
};

// Null members and members of another type count as missing; a payload
// without a text requestId, action or path is refused.
core::Result<Call> parse_call(const Json& payload);

// What kind of file a path names, by its extension in any case.
enum class FileKind { deck, document, workbook, markdown, other };
FileKind file_kind(const std::filesystem::path& path);

// What the editor uses of the Hub.
struct Services {
    // The chart windows: renderers of inserted and updated charts.
    chart_channel::Channel channel;
    // The slide renderer's picture threads, shared with the "pwslide" scheme.
    std::shared_ptr<slide_render::PicturePool> pictures;
    // How long a slide picture may wait for its thread and its drawing.
    std::chrono::milliseconds picture_wait{30'000};
    // Complete chart data for plain chart arguments (type, categories,
    // series, title); insert_chart's `chart`.
    std::function<runtime::Task<core::Result<Json>>(Json)> chart_from_spec;
    // Records a file the editor opened in its project (Recent files).
    std::function<void(const std::string& workspace_id, const std::filesystem::path& file)> remember_opened;
    // How old a file's times must be before they alone vouch for a kept deck.
    std::chrono::milliseconds settle = kSettle;
};

class Editor {
public:
    explicit Editor(Services services);

    // The reply to one call; never fails as a whole.
    runtime::Task<Json> answer(Call call);

    // A project was created for the next call's file: its reply says so.
    void note_created_workspace();

    // The file the editor has open in a project, and its current slide
    // (counted from 0).
    struct Current {
        std::filesystem::path file;
        std::uint64_t slide = 0;
    };
    std::optional<Current> current(const std::string& workspace_id) const;

    // How often the editor read and unpacked decks, and how many it keeps.
    LoadedDecks::Figures kept_decks() const { return decks_->figures(); }

private:
    // The deck at a call's path, with what `need` asks for.
    runtime::Task<core::Result<std::shared_ptr<const LoadedDeck>>> load(std::string path, Need need);
    // The file head's inspection of the deck at `path`.
    runtime::Task<core::Result<Json>> inspect(std::string path, std::vector<std::uint64_t> slides);
    // A slide's picture (a slide_render::Png), shared with the picture cache.
    runtime::Task<core::Result<std::shared_ptr<const std::vector<std::uint8_t>>>> draw_slide(std::string path,
                                                                                             std::uint64_t index,
                                                                                             std::uint32_t width);
    runtime::Task<Json> go_to_slide(const Call& call, const Json& args);
    runtime::Task<Json> list_charts(const std::string& path);
    runtime::Task<Json> get_chart(const std::string& path, const Json& args);

    runtime::Task<Json> open(const Call& call);
    runtime::Task<Json> run_tool(const Call& call, std::string_view tool, const Json& args, unsigned depth);
    std::uint64_t current_slide(const Call& call) const;
    void set_current(const Call& call, std::optional<std::uint64_t> slide);

    Services services_;
    // Shared with the picture jobs, which may outlive the call that queued them.
    std::shared_ptr<LoadedDecks> decks_;
    mutable std::mutex mutex_;
    // Project id ("" without one) -> its open file.
    std::map<std::string, Current> current_;
    bool created_workspace_ = false;
};

}  // namespace deck_editor
