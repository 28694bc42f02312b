/*
 * Serves previews of Google documents, the editor's tool profile and single tool runs for the
 * editor chat. Both preview commands share document_preview, which takes the Google head from
 * slides_head_of and awaits either the facts or the HTML. A chat tool call goes through fixed
 * steps: the reference's prefix is checked, target keys are stripped from the arguments,
 * chat_tool_call maps the tool name, and the call's own reference is written in last, so it
 * decides which file the tool is given.
 */
#include "commands/gdocs_commands.h"

#include <fmt/format.h>

#include <array>

#include "commands/google_head_commands.h"
#include "gdocs_head/preview.h"
#include "mcp/gslides_editor.h"
#include "mcp/schemas.h"
#include "mcp/tool_runner.h"
#include "runtime/runtime.h"

namespace commands {
namespace {

constexpr std::string_view kNoEditorProfileText = "No editor profile for {}.";
constexpr std::string_view kNotAGoogleFileText = "Not a Google file.";
constexpr std::string_view kUnknownChatToolText = "Unknown tool {}";

// The chat names its file with previewRef alone: whatever the model put in
// these could point the tool at another file.
constexpr std::array<std::string_view, 4> kTargetArguments = {"file_path", "presentation_url", "document_url", "show"};

// Looks at the prefix alone: "gslides:abc" passes, while a web address or "GSLIDES:abc" does not.
// Whether the rest names a real file is left to the tool.
bool names_google_file(std::string_view reference) {
    return reference.starts_with("gdocs:") || reference.starts_with("gslides:");
}

// The agent tool that does an editor tool's work, with its arguments.
core::Result<mcp::tools::PresentationCall> chat_tool_call(const std::string& tool, core::Json arguments) {
    // These two already carry the agent tool's name, so name and arguments pass through unmapped.
    if (tool == "update_presentation" || tool == "inspect_presentation") {
        return mcp::tools::PresentationCall{tool, std::move(arguments)};
    }
    if (tool == "read_slides" || tool == "edit_slides" || tool == "render_slide") {
        auto mapped = TRY(mcp::tools::gslides_editor_call(tool, arguments));
        // google_chat_tool writes preview_ref into the mapped arguments by key, so they have to be
        // an object even if the mapping gave something else.
        if (!mapped.arguments.is_object()) mapped.arguments = core::Json::object();
        return mapped;
    }
    return core::fail(fmt::format(fmt::runtime(kUnknownChatToolText), tool));
}

enum class PreviewPart { facts, html };

// A shown document's title, address and revision, or its HTML as a JSON string.
runtime::Task<Outcome> document_preview(Call call, PreviewPart part) {
    auto app = slides_head_of(call);
    if (!app.ok()) co_return app.take_error();
    std::string reference = call.args.text("previewRef");
    if (part == PreviewPart::facts) {
        auto previewing = gdocs_head::preview_doc(*app, std::move(reference));
        auto facts = co_await std::move(previewing);
        if (!facts.ok()) co_return facts.take_error();
        co_return Answer(std::move(facts).value());
    }
    auto exporting = gdocs_head::preview_html(*app, std::move(reference));
    auto html = co_await std::move(exporting);
    if (!html.ok()) co_return html.take_error();
    co_return Answer(Json(std::move(html).value()));
}

}  // namespace

runtime::Task<Outcome> gdocs_preview_doc(Call call) {
    auto previewing = document_preview(std::move(call), PreviewPart::facts);
    co_return co_await std::move(previewing);
}

runtime::Task<Outcome> gdocs_preview_html(Call call) {
    auto previewing = document_preview(std::move(call), PreviewPart::html);
    co_return co_await std::move(previewing);
}

Outcome google_editor_profile(Call& call) {
    const std::string kind = call.args.text("kind");
    if (kind != "gslides") return core::fail(fmt::format(fmt::runtime(kNoEditorProfileText), kind));
    return Answer(mcp::tools::gslides_editor_profile());
}

runtime::Task<Outcome> google_chat_tool(Call call) {
    const std::string reference = call.args.text("previewRef");
    if (!names_google_file(reference)) co_return core::fail(std::string(kNotAGoogleFileText));
    std::optional<Json> given = call.args.optional_json("args");
    // Missing arguments, or a list or string in their place, count as none; the erasing below
    // needs an object.
    Json arguments = given && given->is_object() ? std::move(*given) : Json::object();
    for (const std::string_view key : kTargetArguments) arguments.erase(std::string(key));

    auto mapped = chat_tool_call(call.args.text("tool"), std::move(arguments));
    if (!mapped.ok()) co_return mapped.take_error();
    // Set after the mapping, so it replaces a preview_ref that the model may have put in: with
    // previewRef "gslides:A", an argument "gslides:B" ends up as "gslides:A".
    mapped->arguments["preview_ref"] = reference;
    auto running = mcp::call_tool_text(std::move(mapped->tool), std::move(mapped->arguments));
    const mcp::ToolTextResult result = co_await std::move(running);
    // A failed tool still comes back as a result with text, so the flag decides whether that text
    // rejects the call or answers it.
    if (result.is_error) co_return core::fail(result.text);
    co_return Answer(Json(result.text));
}

}  // namespace commands
