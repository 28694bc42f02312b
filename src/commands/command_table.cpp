// Every front-end command, one row each. A row whose body is not in this
// build names the part of the Hub that will bring it (the Owner column):
// wiring a command later means replacing its `sync_later`/`async_later` with
// `sync_now`/`async_now` and the body; its parameters stay as they are. Rows marked
// Owner::popup wait only for AppState and the chart windows.
#include "commands/command_table.h"

#include "commands/agent_setup_commands.h"
#include "commands/bridge_commands.h"
#include "commands/chart_defaults_commands.h"
#include "commands/chart_files.h"
#include "commands/chart_opening.h"
#include "commands/connector_commands.h"
#include "commands/clipboard_commands.h"
#include "commands/document_font_commands.h"
#include "commands/editor_save_commands.h"
#include "commands/gdocs_commands.h"
#include "commands/google_access_commands.h"
#include "commands/google_head_commands.h"
#include "commands/lifecycle_commands.h"
#include "commands/markdown_commands.h"
#include "commands/menu_commands.h"
#include "commands/popover_commands.h"
#include "commands/pptx_file_commands.h"
#include "commands/pptx_guide_commands.h"
#include "commands/presenter_commands.h"
#include "commands/recent_commands.h"
#include "commands/report_commands.h"
#include "commands/session_commands.h"
#include "commands/sharing_commands.h"
#include "commands/slide_deck_commands.h"
#include "commands/template_commands.h"
#include "commands/template_file_commands.h"
#include "commands/template_google_commands.h"
#include "commands/template_sync_commands.h"
#include "commands/template_theme_commands.h"
#include "commands/shell_commands.h"
#include "commands/slide_chart_commands.h"
#include "commands/tool_commands.h"
#include "commands/window_boot.h"
#include "commands/workspace_commands.h"
#include "commands/workspace_file_commands.h"
#include "commands/template_guide_commands.h"
#include "commands/editor_relay_commands.h"

namespace commands {

namespace {

using namespace arg;

// ---------------------------------------------------------------- shapes of object arguments

// What an anchor window asks of a popover. Width, height and title only
// matter to persistent popovers.
constexpr ArgField kPopoverRequestFields[] = {
    required("kind", kText),          required("x", kNumber),          required("y", kNumber),
    required("payload", kJson),       optional("persistent", kBoolean), optional("width", kNumber),
    optional("height", kNumber),      optional("title", kText),
};
// The request argument of open_popover. Only kind, x, y and payload must be there, and payload is
// plain JSON, so its shape is a matter between the anchor window and the popover. A request
// without width, height and title fits. A new field should be optional as well if requests that
// are sent today are to keep fitting.
constexpr ArgType kPopoverRequest = object(kPopoverRequestFields);

// A context menu at a point of the calling window. The nodes are read by
// the context-menu module, which knows their sorts.
constexpr ArgType kMenuNodes = list(kAnyObject);
// All three fields are required, so a request without a position or without an items list does not
// fit. Of each item the shape asks only that it is an object; a misspelt key inside a node is not
// something it can catch.
constexpr ArgField kContextMenuRequestFields[] = {
    required("x", kNumber),
    required("y", kNumber),
    required("items", kMenuNodes),
};
// Used by show_context_menu alone. That row is limited to window callers, because the point means
// nothing without a calling window to measure it in.
constexpr ArgType kContextMenuRequest = object(kContextMenuRequestFields);

// The space a template is added, copied or moved to.
constexpr ArgField kSpaceRefFields[] = {required("type", kText), required("id", kText)};
// The space is optional where a template is added or copied, and required in
// document_template_move, which has nothing to do without a target. Where it is given, it has to
// hold both type and id.
constexpr ArgType kSpaceRef = object(kSpaceRefFields);

// The connector editor's form; its keys are the store's own, not camelCase.
constexpr ArgType kTextList = list(kText);
// Keys are free and values are text. The connector form's env and the colors of
// presentation_template_set_theme_colors share this type, so a tighter rule for one of them, such
// as a fixed set of keys, needs a type of its own rather than a change here.
constexpr ArgType kTextMap = map(kText);
// Only name and kind are required. The shape does not tie the other fields to the kind: a form
// with both a command and a url, or with neither, fits it. Whether the fields suit the kind
// therefore has to be settled after the arguments have been accepted.
constexpr ArgField kConnectorFormFields[] = {
    required("name", kText),        required("kind", kText),         optional("id", kText),
    optional("command", kText),     optional("args", kTextList),     optional("env", kTextMap),
    optional("url", kText),         optional("auth", kText),         optional("header_name", kText),
    optional("header_value", kText), optional("oauth_client_id", kText),
};
constexpr ArgType kConnectorForm = object(kConnectorFormFields);

// Each pick names one import candidate as a {"source", "name"} object or a
// [source, name] array; the import reads the two forms itself.
constexpr ArgType kImportPicks = list(kJson);

// A chart operation for a renderer: its arguments go to the chart window as sent.
constexpr ArgField kChartOperationFields[] = {required("op", kText), optional("args", kJson)};
// op is the one required field, so an operation without args fits. The op is plain text here: an
// unknown one also fits the shape and can only be found out by the code that runs it.
constexpr ArgType kChartOperation = object(kChartOperationFields);
// The optional ops of slide_chart_render. Leaving ops out and sending an empty list both fit the
// row, so the body has to cope with either.
constexpr ArgType kChartOperations = list(kChartOperation);

// The bytes argument of open_chart_from_bytes: a JSON array with one number per byte, so a
// three-byte file is a list of three numbers. bytes_of in chart_opening.cpp casts each item to
// char without a check of its own; with a wider item type here, a 256 would arrive there and turn
// into 0.
constexpr ArgType kFileBytes = list(kByte);
// The keep argument of copy_workspace_google_deck. The row requires it, so a caller has to send a
// list, though an empty one still fits. The type does not settle whether slides count from 0 or
// from 1, nor does it rule out a number given twice.
constexpr ArgType kSlideNumbers = list(kUint32);

// ---------------------------------------------------------------- row makers

constexpr Caller kWindow = Caller::window;

// Makes a row for a body that does its work within the call and returns an Outcome. Such a body
// borrows the Call by reference, so it must not hold on to it after returning. The caller defaults
// to any, which makes the limit to windows an opt-in: a row written without kWindow compiles and
// accepts any caller.
Row sync_now(std::string_view name, std::vector<ArgField> params, SyncBody body, Caller caller = Caller::any) {
    // The three values are matched to Row by position; what is not set here or below, the owner
    // and the input among it, keeps Row's default. The name comes in as a view, and the table
    // passes string literals, which outlive the rows.
    Row row{name, Mode::sync, std::move(params)};
    // Mode::sync and sync_body are set together in this one place, so a row cannot claim one mode
    // and carry the body of the other. Rows should be made through the two makers to keep it that
    // way.
    row.sync_body = body;
    row.caller = caller;
    return row;
}

// The counterpart of sync_now for coroutine bodies. These take the Call by value, as
// open_chart_from_bytes does, so that the coroutine's frame owns it across each co_await; a
// reference could dangle once the first suspension has returned to the caller. Being async does
// not excuse a body from moving blocking work away: the ones in chart_opening.cpp still send
// decoding and dialogs to run_blocking themselves.
Row async_now(std::string_view name, std::vector<ArgField> params, AsyncBody body,
                               Caller caller = Caller::any) {
    Row row{name, Mode::async, std::move(params)};
    // Here async_body is filled and sync_body keeps its default, so the row's mode has to be
    // looked at before either body is used.
    row.async_body = body;
    row.caller = caller;
    return row;
}

// Changes how a finished row gets its input, so it works with either maker: save_presentation_file
// is async with Input::presentation_upload, and add_workspace_attachment is sync with
// Input::whole_request. Both rows leave their parameter list empty, so the table itself does not
// name what those two bodies read.
Row taking(Input input, Row row) {
    // Replaces the default that the makers leave in place; the mode, body, parameters and caller
    // stay as the maker set them.
    row.input = input;
    // row is a by-value parameter, so the return moves it and the parameter list is not copied
    // again.
    return row;
}

// Builds the whole table in one go. The fields declared first are the ones several rows share, so
// a key such as workspaceId is spelled in one place. Changing one of them changes each row that
// uses it, and with that what the front end must send to all of those commands. A field with
// another key, or one that is optional where the shared one is required, is written out in its own
// row.
std::vector<Row> build_table() {
    // Required wherever it is used. Rows that name their file by another key, such as
    // deck_slide_map and template_guide_for_file with reference, spell out their own field.
    const ArgField preview_ref = text("previewRef");
    const ArgField workspace_id = text("workspaceId");
    // Stands without a workspaceId: loading, saving, merging and deleting name a conversation by
    // this key alone. Only create_conversation takes the workspace instead, as there is no
    // conversation to name yet.
    const ArgField conversation_id = text("conversationId");
    // One key for different kinds of things: connectors_remove, docx_templates_open and
    // chart_templates_remove all take id. The table knows it only as text, so an id handed to the
    // wrong command still fits the row and has to be turned down by the body's own lookup.
    const ArgField id = text("id");
    // Required text and no more: the table does not say what the path is relative to or whether it
    // must exist. In rows such as open_workspace_file it stands beside workspaceId, while
    // docx_templates_add takes it with only a name. projects_folder_set and pptx_templates_upload
    // allow it to be missing, so they write an optional field of their own.
    const ArgField path = text("path");
    // Optional, so a caller may leave it out, and each body decides what absence means.
    // create_chart_window shows the pattern with its own flag: it reads useChartDefaults with
    // value_or(false), so a missing flag and a false one come to the same.
    const ArgField via_agent = optional_boolean("viaAgent");

    // A row gives the name the front end calls, the parameters under the keys it sends, the body
    // and, where needed, kWindow. Bodies fetch their arguments by the same keys as strings:
    // create_chart_window reads chartData and useChartDefaults, just as its row declares them. The
    // compiler does not tie the two together, so a renamed key or a changed type has to be changed
    // in the row and in the body at once. The braces copy each row into the vector, a cost paid
    // once because the table is built once.
    return {
        // Popovers
        async_now("open_popover", {required("request", kPopoverRequest)}, open_popover, kWindow),
        async_now("prewarm_popover", {text("kind")}, prewarm_popover),
        sync_now("close_popover", {}, close_popover, kWindow),
        sync_now("get_popover_payload", {}, get_popover_payload, kWindow),
        sync_now("popover_action", {json("action"), optional_boolean("keepOpen")}, popover_action, kWindow),
        sync_now("popover_log", {text("level"), text("message")}, popover_log, kWindow),
        sync_now("resize_popover", {number("width"), number("height")}, resize_popover, kWindow),

        // Clipboard and drag-out export
        sync_now("clipboard_read_text", {}, clipboard_read_text),
        sync_now("clipboard_write_text", {text("text")}, clipboard_write_text),
        sync_now("prepare_drag_export_files",
                 {text("pngBase64"), optional_text("fileName"), optional_text("iconPngBase64")},
                 prepare_drag_export_files),

        // Recovery after a page's content process ended
        sync_now("take_page_crash", {}, take_page_crash, kWindow),

        // Presenter view
        async_now("present_start", {}, present_start, kWindow),
        async_now("present_swap", {}, present_swap),
        async_now("present_end", {}, present_end),

        // Context menus and the colour panel
        sync_now("show_context_menu", {required("request", kContextMenuRequest)}, show_context_menu, kWindow),
        async_now("pick_native_color", {optional_text("initialHex")}, pick_native_color),

        // The application shell
        async_now("hub_login", {text("baseUrl"), optional_text("method")}, hub_login),
        sync_now("hub_cancel_login", {}, hub_cancel_login),
        sync_now("hub_reopen_login", {}, hub_reopen_login),
        sync_now("hub_session_status", {}, hub_session_status),
        sync_now("set_hub_authenticated", {boolean("authenticated")}, set_hub_authenticated),
        sync_now("hub_clear_session", {}, hub_clear_session),
        sync_now("feature_flags", {}, feature_flags),
        sync_now("hub_instance_name", {}, hub_instance_name),
        sync_now("store_file", {}, store_file),
        sync_now("hub_open_external_url", {text("url")}, hub_open_external_url),
        sync_now("hub_open_document_link", {text("url")}, hub_open_document_link),
        sync_now("set_menu_theme", {text("choice")}, set_menu_theme),
        sync_now("hub_show_current_window", {}, hub_show_current_window, kWindow),
        sync_now("take_hub_command", {}, take_hub_command),
        sync_now("hub_unsaved_chart_count", {}, hub_unsaved_chart_count),
        // The bridge's status over the open chart windows: needs AppState too.
        sync_now("hub_connection_status", {}, hub_connection_status),

        // The bridge, agent setup and the Hub's own tools
        sync_now("hub_bridge_status", {}, hub_bridge_status),
        sync_now("focus_slides_presentation", {text("url"), text("presentationId")}, focus_slides_presentation),
        sync_now("install_chrome_extension", {}, install_chrome_extension),
        async_now("hub_send_chart_to_slides", {text("windowLabel")}, hub_send_chart_to_slides),
        sync_now("mcp_list_connections", {}, mcp_list_connections),
        sync_now("mcp_connect", {text("providerId")}, mcp_connect),
        sync_now("mcp_disconnect", {text("providerId")}, mcp_disconnect),
        sync_now("mcp_restart_offer", {text("providerId")}, mcp_restart_offer),
        sync_now("mcp_restart_client", {text("providerId")}, mcp_restart_client),
        async_now("chat_chart_png", {json("spec")}, chat_chart_png),

        // Chart save and export. Saves also settle an agent's pending save
        // (AppState) and put the file first in Recent files.
        sync_now("save_chart", {text("pngBase64"), optional_text("filePath")}, save_chart, kWindow),
        sync_now("save_chart_as", {text("pngBase64")}, save_chart_as, kWindow),
        sync_now("export_chart_png", {text("pngBase64"), optional_text("filePath")}, export_chart_png),
        sync_now("export_chart_svg", {text("svgData"), optional_text("filePath")}, export_chart_svg),
        sync_now("open_chart_file", {}, open_chart_file),
        async_now("slide_chart_from_spec", {json("spec")}, slide_chart_from_spec),

        // Window boot payload and window state
        sync_now("get_window_boot", {}, get_window_boot, kWindow),
        sync_now("patch_window_state", {optional_text("filePath"), boolean("isDirty")}, patch_window_state, kWindow),
        sync_now("hub_session_token", {}, hub_session_token),

        // Chart windows' reports to agents' pending requests
        sync_now("report_mcp_op_result",
                 {text("requestId"), boolean("ok"), optional_text("error"), optional_number("resizeWidth"),
                  optional_number("resizeHeight"), optional_json("details")},
                 report_mcp_op_result, kWindow),
        sync_now("report_mcp_chart_data", {json("chartData")}, report_mcp_chart_data, kWindow),
        sync_now("report_mcp_chart_ready", {boolean("ready")}, report_mcp_chart_ready, kWindow),
        sync_now("report_mcp_export_result",
                 {text("requestId"), optional_text("pngPath"), optional("width", kUint32),
                  optional("height", kUint32), optional("canvasWidth", kUint32), optional("canvasHeight", kUint32)},
                 report_mcp_export_result),
        sync_now("report_close_save_result", {boolean("saved")}, report_close_save_result, kWindow),

        // Opening charts
        async_now("create_chart_window", {json("chartData"), optional_boolean("useChartDefaults")}, create_chart_window),
        async_now("create_new_chart_window", {}, create_new_chart_window),
        async_now("open_chart_from_bytes", {required("bytes", kFileBytes)}, open_chart_from_bytes),
        async_now("open_chart_in_new_window", {}, open_chart_in_new_window),
        async_now("open_chart_dropped_path", {text("path")}, open_chart_dropped_path),
        sync_now("focus_hub_chart", {text("windowLabel")}, focus_hub_chart),

        // Google access, sharing, connectors and the editor relay
        async_now("gslides_open_grant_page", {text("presentationId")}, gslides_open_grant_page),
        sync_now("gslides_pending_grants", {}, gslides_pending_grants),
        async_now("sharing_call", {text("method"), text("path"), optional_json("body"), via_agent}, sharing_call),
        async_now("sharing_refresh", {}, sharing_refresh),
        sync_now("sharing_state", {}, sharing_state),
        async_now("connectors_import", {required("picks", kImportPicks)}, connectors_import),
        sync_now("connectors_import_candidates", {}, connectors_import_candidates),
        async_now("connectors_remove", {id}, connectors_remove),
        async_now("connectors_save", {required("input", kConnectorForm)}, connectors_save),
        async_now("connectors_set_enabled", {id, boolean("enabled")}, connectors_set_enabled),
        async_now("connectors_set_tool",
                  {id, text("tool"), optional_boolean("enabled"), optional_boolean("alwaysAllow")}, connectors_set_tool),
        async_now("connectors_sign_out", {id}, connectors_sign_out),
        async_now("connectors_state", {optional_boolean("refresh")}, connectors_state),
        async_now("connectors_call", {id, text("tool"), json("arguments")}, connectors_call),
        async_now("connectors_chat_tools", {}, connectors_chat_tools),
        async_now("connectors_sign_in", {id}, connectors_sign_in),
        async_now("connectors_test", {id}, connectors_test),
        sync_now("mcp_editor_ack", {text("requestId")}, mcp_editor_ack),
        sync_now("mcp_editor_reply", {text("requestId"), json("reply")}, mcp_editor_reply),

        // Google Slides and Docs templates
        async_now("doc_create_blank", {}, doc_create_blank),
        async_now("doc_template_thumbnail", {id}, doc_template_thumbnail),
        async_now("doc_templates_add", {text("name"), text("url"), optional("space", kSpaceRef), via_agent},
                  doc_templates_add),
        async_now("doc_templates_copy", {id}, doc_templates_copy),
        sync_now("doc_templates_list", {}, doc_templates_list),
        sync_now("doc_templates_open", {id}, doc_templates_open),
        async_now("doc_templates_remove", {id, via_agent}, doc_templates_remove),
        async_now("document_template_copy_to", {id, optional("space", kSpaceRef), optional_text("name"), via_agent},
                  document_template_copy_to),
        async_now("document_template_move", {id, required("space", kSpaceRef)}, document_template_move),
        async_now("slide_decks_create_blank", {}, slide_decks_create_blank),
        async_now("slide_template_thumbnail", {id}, slide_template_thumbnail),
        async_now("slide_templates_add", {text("name"), text("url"), optional("space", kSpaceRef), via_agent},
                  slide_templates_add),
        async_now("slide_templates_copy", {id}, slide_templates_copy),
        sync_now("slide_templates_list", {}, slide_templates_list),
        sync_now("slide_templates_open", {id}, slide_templates_open),
        async_now("slide_templates_remove", {id, via_agent}, slide_templates_remove),
        async_now("template_drive_location", {text("fileId")}, template_drive_location),

        // Office-file templates, themes and chart defaults of templates
        async_now("chart_defaults_for_file", {preview_ref}, chart_defaults_for_file),
        async_now("docx_create_blank", {}, docx_create_blank),
        sync_now("docx_templates_add", {text("name"), path}, docx_templates_add),
        async_now("docx_templates_copy", {id}, docx_templates_copy),
        sync_now("docx_templates_list", {}, docx_templates_list),
        sync_now("docx_templates_open", {id}, docx_templates_open),
        async_now("docx_templates_pick", {}, docx_templates_pick),
        sync_now("docx_templates_remove", {id}, docx_templates_remove),
        sync_now("pptx_template_file", {id}, pptx_template_file),
        sync_now("pptx_templates_add", {text("name"), path}, pptx_templates_add),
        async_now("pptx_templates_copy", {id}, pptx_templates_copy),
        sync_now("pptx_templates_list", {}, pptx_templates_list),
        sync_now("pptx_templates_open", {id}, pptx_templates_open),
        async_now("pptx_templates_pick", {}, pptx_templates_pick),
        sync_now("pptx_templates_remove", {id}, pptx_templates_remove),
        async_now("presentation_template_set_chart_defaults", {id, optional_text("chartDefaultsId")},
                  presentation_template_set_chart_defaults),
        async_now("presentation_template_set_theme_colors", {id, required("colors", kTextMap)},
                  presentation_template_set_theme_colors),
        async_now("presentation_template_theme", {id}, presentation_template_theme),
        async_now("presentation_template_theme_colors", {id}, presentation_template_theme_colors),
        async_now("presentation_template_theme_font", {id}, presentation_template_theme_font),
        async_now("presentation_template_theme_scheme", {id}, presentation_template_theme_scheme),
        async_now("xlsx_create_blank", {}, xlsx_create_blank),
        sync_now("xlsx_templates_add", {text("name"), path}, xlsx_templates_add),
        async_now("xlsx_templates_copy", {id}, xlsx_templates_copy),
        sync_now("xlsx_templates_list", {}, xlsx_templates_list),
        sync_now("xlsx_templates_open", {id}, xlsx_templates_open),
        async_now("xlsx_templates_pick", {}, xlsx_templates_pick),
        sync_now("xlsx_templates_remove", {id}, xlsx_templates_remove),

        // Office files, the PowerPoint file head and the Google heads
        async_now("document_fonts", {preview_ref}, document_fonts),
        async_now("presentation_deck", {preview_ref}, presentation_deck),
        sync_now("read_markdown_image", {preview_ref, text("src")}, read_markdown_image),
        taking(Input::presentation_upload, async_now("save_presentation_file", {}, save_presentation_file)),
        async_now("slide_chart_render",
                  {json("chartData"), number("widthPt"), number("heightPt"), optional_text("chartId"),
                   optional("ops", kChartOperations)},
                  slide_chart_render),
        async_now("template_deck", {id}, template_deck),
        sync_now("activate_presentation", {preview_ref}, activate_presentation),
        sync_now("deactivate_presentation", {}, deactivate_presentation),
        async_now("focus_powerpoint_presentation", {text("title"), optional_text("presentationId")},
                  focus_powerpoint_presentation),
        sync_now("list_recent_presentations", {}, list_recent_presentations),
        async_now("open_powerpoint_install_guide", {}, open_powerpoint_install_guide),
        async_now("open_recent_chart", {preview_ref}, open_recent_chart),
        async_now("open_recent_in_app", {preview_ref}, open_recent_in_app),
        sync_now("read_presentation_file", {preview_ref}, read_presentation_file),
        sync_now("remove_recent_presentation", {preview_ref}, remove_recent_presentation),
        async_now("reveal_recent_file", {preview_ref}, reveal_recent_file),
        sync_now("slide_chart_decode", {text("payload")}, slide_chart_decode),
        sync_now("take_pending_presentation", {}, take_pending_presentation),
        async_now("gdocs_preview_doc", {preview_ref}, gdocs_preview_doc),
        async_now("gdocs_preview_html", {preview_ref}, gdocs_preview_html),
        async_now("google_chat_tool", {preview_ref, text("tool"), optional_json("args")}, google_chat_tool),
        sync_now("google_editor_profile", {text("kind")}, google_editor_profile),
        sync_now("gslides_cached_png", {path}, gslides_cached_png),
        async_now("gslides_check_grant", {text("presentationId")}, gslides_check_grant),
        async_now("gslides_preview_deck", {preview_ref}, gslides_preview_deck),
        async_now("gslides_slide_png", {preview_ref, text("slideId")}, gslides_slide_png),

        // Projects and conversations
        sync_now("add_workspace", {optional_text("name"), optional_text("root"), optional_boolean("create")},
                 add_workspace),
        taking(Input::whole_request, sync_now("add_workspace_attachment", {}, add_workspace_attachment)),
        async_now("add_workspace_google_file", {workspace_id, text("link")}, add_workspace_google_file),
        async_now("copy_workspace_google_deck",
                  {workspace_id, text("source"), text("title"), required("keep", kSlideNumbers)},
                  copy_workspace_google_deck),
        sync_now("create_conversation", {workspace_id}, create_conversation),
        sync_now("create_workspace_file", {workspace_id, text("kind"), text("name"), optional_text("templateId")},
                 create_workspace_file),
        async_now("create_workspace_google_file",
                  {workspace_id, text("kind"), optional_text("title"), optional_text("template")},
                  create_workspace_google_file),
        sync_now("create_workspace_presentation", {workspace_id, path, optional_text("template")},
                 create_workspace_presentation),
        sync_now("create_workspace_spreadsheet", {workspace_id, path}, create_workspace_spreadsheet),
        sync_now("default_project_folder", {text("name")}, default_project_folder),
        sync_now("delete_conversation", {conversation_id}, delete_conversation),
        sync_now("list_workspace_files",
                 {workspace_id, optional_text("query"), optional_boolean("data"), optional_boolean("attachable")},
                 list_workspace_files),
        sync_now("list_workspace_tree", {workspace_id}, list_workspace_tree),
        sync_now("list_workspaces", {}, list_workspaces),
        sync_now("load_conversation", {conversation_id}, load_conversation),
        sync_now("open_shared_project", {text("projectId"), text("name"), optional_text("root")}, open_shared_project),
        sync_now("open_workspace_file", {workspace_id, path}, open_workspace_file),
        sync_now("open_workspace_path", {workspace_id, path}, open_workspace_path),
        async_now("pick_project_file", {optional_text("directory")}, pick_project_file),
        async_now("pick_workspace_folder", {}, pick_workspace_folder),
        sync_now("projects_folder_get", {}, projects_folder_get),
        sync_now("projects_folder_set", {optional_text("path")}, projects_folder_set),
        sync_now("read_workspace_attachment", {workspace_id, path}, read_workspace_attachment),
        sync_now("read_workspace_csv", {workspace_id, path}, read_workspace_csv),
        sync_now("remove_workspace", {workspace_id}, remove_workspace),
        sync_now("remove_workspace_google_file", {workspace_id, preview_ref}, remove_workspace_google_file),
        sync_now("rename_workspace", {workspace_id, text("name")}, rename_workspace),
        sync_now("reveal_workspace", {workspace_id}, reveal_workspace),
        sync_now("reveal_workspace_path", {workspace_id, path}, reveal_workspace_path),
        sync_now("save_conversation", {conversation_id, text("title"), json("body")}, save_conversation),
        sync_now("set_conversation_merged", {conversation_id, optional_text("into")}, set_conversation_merged),
        sync_now("workspace_presentation_templates", {}, workspace_presentation_templates),

        // Chart defaults, template sync and template guides
        sync_now("chart_templates_duplicate", {id}, chart_templates_duplicate),
        sync_now("chart_templates_ensure_first", {json("style"), optional_text("thumbnail")},
                 chart_templates_ensure_first),
        sync_now("chart_templates_list", {}, chart_templates_list),
        sync_now("chart_templates_remove", {id}, chart_templates_remove),
        sync_now("chart_templates_reorder", {required("ids", kTextList)}, chart_templates_reorder),
        sync_now("chart_templates_save", {optional_text("id"), text("name"), json("style"), optional_text("thumbnail")},
                 chart_templates_save),
        async_now("deck_slide_map", {text("reference")}, deck_slide_map),
        async_now("pptx_template_orphans", {id}, pptx_template_orphans),
        sync_now("pptx_templates_reveal_unsynced", {id}, pptx_templates_reveal_unsynced),
        sync_now("pptx_templates_shareable", {}, pptx_templates_shareable),
        async_now("pptx_templates_upload", {id, text("projectId"), optional_text("path"), via_agent},
                  pptx_templates_upload),
        async_now("pptx_templates_upload_unsynced", {id, via_agent}, pptx_templates_upload_unsynced),
        async_now("template_editions", {text("template")}, template_editions),
        async_now("template_guide_for_file", {text("reference")}, template_guide_for_file),
        async_now("template_guide_get", {text("template"), optional_boolean("fresh")}, template_guide_get),
        async_now("template_guide_save",
                  {text("template"), json("guide"), required("version", kNonNegative), via_agent},
                  template_guide_save),
        async_now("template_guide_slides", {text("template")}, template_guide_slides),
        async_now("template_guide_thumbnail", {text("template"), text("key")}, template_guide_thumbnail),
        sync_now("template_guides_list", {}, template_guides_list),
    };
}

}  // namespace

// Hands out the one table as a view. It is built on the first call, and C++ runs that
// initialisation once even when several threads arrive together; the others wait for it. The
// vector is const and is not changed afterwards, so the span and references to its rows stay valid
// until static objects are destroyed at exit. Code that runs in the destructor of another static
// object should not count on them.
std::span<const Row> command_table() {
    // A static local is built when first asked for. A table at namespace scope could still be
    // empty when the static initialisation of another source file reads it, since the order
    // between source files is not fixed.
    static const std::vector<Row> table = build_table();
    return table;
}

// Gives the enumerator's own spelling, so Owner::google_heads comes out as google_heads. The views
// point at string literals, so they stay valid for the whole run and a caller may keep them. The
// row makers above set no owner, so a row made by them keeps the default that Row gives it.
std::string_view owner_name(Owner owner) {
    // The switch has no default label. With the usual switch warnings on, the compiler then points
    // out an Owner that was added to the enum but has no case here; a default label would silence
    // that.
    switch (owner) {
        // A name like the others: none means the value Owner::none itself, while unknown, at the
        // end, means that no case matched.
        case Owner::none: return "none";
        case Owner::popup: return "popup";
        case Owner::popover: return "popover";
        case Owner::clipboard: return "clipboard";
        case Owner::drag_export: return "drag_export";
        case Owner::page_crash: return "page_crash";
        case Owner::presenter: return "presenter";
        case Owner::context_menu: return "context_menu";
        case Owner::native_color: return "native_color";
        case Owner::app_menu: return "app_menu";
        case Owner::auth: return "auth";
        case Owner::session: return "session";
        case Owner::lifecycle: return "lifecycle";
        case Owner::browser_bridge: return "browser_bridge";
        case Owner::agent_setup: return "agent_setup";
        case Owner::tool_dispatch: return "tool_dispatch";
        case Owner::chart_files: return "chart_files";
        case Owner::office_files: return "office_files";
        case Owner::pptx_head: return "pptx_head";
        case Owner::google_heads: return "google_heads";
        case Owner::google_access: return "google_access";
        case Owner::sharing: return "sharing";
        case Owner::templates: return "templates";
        case Owner::chart_defaults: return "chart_defaults";
        case Owner::workspaces: return "workspaces";
        case Owner::connectors: return "connectors";
        case Owner::editor_relay: return "editor_relay";
    }
    // Reached when no case matches, for example with an integer cast to Owner that fits no
    // enumerator. An enum may hold such a value, and running off the end of a function that
    // returns a value is undefined behaviour, so this return is needed even while the cases cover
    // the whole enum.
    return "unknown";
}

}  // namespace commands
