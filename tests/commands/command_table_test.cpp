// The command table against the list of commands the front end calls, and
// every command called the way a page calls it.
#include "commands/command_table.h"

#include "app_config/permissions.h"
#include "chart_channel/chart_channel.h"
#include "connectors/connectors_state.h"
#include "core/files.h"
#include "drag_export/drag_export.h"
#include "gslides/client.h"
#include "page_crash/page_crash.h"
#include "dispatch_fixture.h"
#include "auth/auth.h"
#include "lifecycle/lifecycle.h"
#include "native_color/native_color.h"
#include "platform/headless_color_panel.h"
#include "platform/browser_opener.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "popup/app_state.h"
#include "pptx_guide/fake_opener.h"
#include "pptx_preview/presentations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace commands_test;
using commands::ArgKind;
using commands::ArgType;
using commands::Row;
using namespace std::chrono_literals;

// Holds front_end_commands.txt, the list that the table is checked against.
const std::filesystem::path kFixtures = HUB_COMMANDS_FIXTURES;

// ---------------------------------------------------------------- the list of the front end's commands

struct ExpectedParam {
    std::string key;
    // Spelled the way kind_name spells an ArgKind, since the two are compared as text.
    std::string kind;
    bool optional = false;
    // Lets whole parameter lists be compared at once, which makes their order count too.
    bool operator==(const ExpectedParam&) const = default;
};

// One line of the list. The defaults describe a command with no markers: it does not use its
// window and takes its arguments as JSON.
struct ExpectedCommand {
    std::string name;
    std::string mode;
    bool uses_window = false;
    std::string input = "json";
    std::vector<ExpectedParam> params;
};

// Each line is a name, a mode and then any number of markers and parameters. A line such as "keep
// sync @window path:text?" gives the name keep, the mode sync, uses_window set and one optional
// text parameter called path.
std::vector<ExpectedCommand> front_end_commands() {
    auto text = core::read_file(kFixtures / "front_end_commands.txt");
    EXPECT_TRUE(text.ok()) << text.error();
    std::vector<ExpectedCommand> commands;
    // An unreadable file is recorded as a failure and read as empty text, so the result is an
    // empty list and the count check in the table's test fails as well.
    std::istringstream lines(text.ok() ? *text : "");
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        std::istringstream words(line);
        ExpectedCommand command;
        words >> command.name >> command.mode;
        for (std::string word; words >> word;) {
            if (word == "@window") {
                command.uses_window = true;
            } else if (word == "<upload>") {
                command.input = "presentation_upload";
            } else if (word == "<request>") {
                command.input = "whole_request";
            } else {
                // Splits at the first colon. In a word without one, find gives npos and npos + 1
                // wraps to 0, so key and kind both become the whole word; a mistyped marker then
                // shows up as a parameter the row does not declare.
                const auto colon = word.find(':');
                ExpectedParam param{word.substr(0, colon), word.substr(colon + 1)};
                // The question mark is a flag and not part of the kind: "text?" becomes the kind
                // "text" with optional set.
                if (param.kind.ends_with('?')) {
                    param.kind.pop_back();
                    param.optional = true;
                }
                command.params.push_back(param);
            }
        }
        commands.push_back(command);
    }
    return commands;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The "?" after it is for a value outside the enumeration.
std::string kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::text: return "text";
        case ArgKind::integer: return "integer";
        case ArgKind::number: return "number";
        case ArgKind::boolean: return "boolean";
        case ArgKind::json: return "json";
        case ArgKind::object: return "object";
        case ArgKind::list: return "list";
        case ArgKind::map: return "map";
    }
    return "?";
}

// These have to stay the same words that front_end_commands stores for its markers, because the
// table's test compares the two as text.
std::string input_name(commands::Input input) {
    switch (input) {
        case commands::Input::json: return "json";
        case commands::Input::whole_request: return "whole_request";
        case commands::Input::presentation_upload: return "presentation_upload";
    }
    return "?";
}

// The pointer leads into the table itself and not to a copy. It is null when no row has exactly
// this name.
const Row* row_named(std::string_view name) {
    for (const Row& row : commands::command_table()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// Arguments that every declared parameter accepts: optional ones left out.
Json sample(const ArgType& type) {
    // Works through nested types by calling itself for the fields of an object and for the element
    // type of a list or a map.
    switch (type.kind) {
        case ArgKind::text: return "sample";
        // The lower bound is inside the range whatever the range is.
        case ArgKind::integer: return type.min;
        case ArgKind::number: return 1.5;
        case ArgKind::boolean: return true;
        case ArgKind::json: return Json{{"any", 1}};
        case ArgKind::object: {
            Json object = Json::object();
            for (std::size_t i = 0; i < type.field_count; ++i) {
                // Leaving optional fields out shows that a command can do without them.
                if (!type.fields[i].optional) object[std::string(type.fields[i].key)] = sample(type.fields[i].type);
            }
            return object;
        }
        // One element is enough to have the element type read. For the bytes of
        // open_chart_from_bytes, integers from 0 to 255, this gives [0], which is a valid argument
        // but no PNG, hence that command's entry in kSampleArgumentErrors.
        case ArgKind::list: return Json::array({sample(*type.element)});
        case ArgKind::map: return Json{{"ACCENT1", sample(*type.element)}};
    }
    return nullptr;
}

// Optional parameters are left out here as well. So save_chart gets no path, asks the dialog and
// succeeds with the shell's cancel, while export_chart_png goes on to read the text "sample" as a
// picture and fails.
Json sample_args(const Row& row) {
    Json args = Json::object();
    for (const auto& param : row.params) {
        if (!param.optional) args[std::string(param.key)] = sample(param.type);
    }
    return args;
}

InvokeResponse call_as_page(platform::RecordingDriver& page, const Row& row) {
    // Rows that take JSON get sample arguments. The others need a raw body, and the one below
    // carries the headers of both the editor's save and the attachment upload, so it does for
    // either. Its length is given as 5 because the last byte is a NUL that a plain literal would
    // lose.
    if (row.input == commands::Input::json) return page.invoke(std::string(row.name), sample_args(row));
    platform::RawBody body{std::string("PK\x03\x04\0", 5), {{"x-preview-ref", "0123456789"}, {"x-workspace-id", "w1"},
                                                            {"x-file-name", "notes.txt"}}};
    return page.invoke_raw(std::string(row.name), body);
}

// The wording is part of what a page receives, so it is spelled out here and not taken from the
// code under test. The command appears twice in it and so does the key.
std::string missing_key(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command, key);
}

// ---------------------------------------------------------------- the table itself

TEST(CommandTable, holds_exactly_the_front_ends_commands_with_their_modes_and_arguments) {
    const auto expected = front_end_commands();
    const auto table = commands::command_table();
    // The fixed number guards the list file itself: a list and a table that both lost the same
    // command would still agree with each other. Adding a command means changing the list, the
    // table and this number.
    ASSERT_EQ(expected.size(), 203u) << "the list of the front end's commands";
    EXPECT_EQ(table.size(), expected.size());

    std::set<std::string_view> names;
    for (const Row& row : table) {
        // Together with the equal sizes and the look-up of each expected name below, the absence
        // of doubles makes the two sets the same.
        EXPECT_TRUE(names.insert(row.name).second) << "twice in the table: " << row.name;
        // Both bounds are inclusive and have to hold for each row, so a command with a shorter or
        // longer name needs the constants changed with it.
        EXPECT_GE(row.name.size(), commands::kShortestName) << row.name;
        EXPECT_LE(row.name.size(), commands::kLongestName) << row.name;
    }
    for (const auto& command : expected) {
        SCOPED_TRACE(command.name);
        const Row* row = row_named(command.name);
        ASSERT_NE(row, nullptr) << "missing from the table";
        // Anything that is not async counts as sync.
        EXPECT_EQ(row->mode == commands::Mode::async ? "async" : "sync", command.mode);
        EXPECT_EQ(row->caller == commands::Caller::window, command.uses_window);
        EXPECT_EQ(input_name(row->input), command.input);
        std::vector<ExpectedParam> declared;
        for (const auto& param : row->params) {
            declared.push_back({std::string(param.key), kind_name(param.type.kind), param.optional});
        }
        // Compared in order and not as a set, because arguments are read in the order of their
        // declaration and the first bad one is the one named in the refusal.
        EXPECT_EQ(declared, command.params);
    }
}

// A wired row has one body, the one its mode calls for. A row still waiting for its owner has
// neither, so nobody can take a body there for one that runs.
TEST(CommandTable, a_row_has_a_body_of_its_mode_exactly_when_it_is_not_waiting_for_another_part) {
    std::size_t wired = 0;
    for (const Row& row : commands::command_table()) {
        SCOPED_TRACE(std::string(row.name));
        const bool has_sync = row.sync_body != nullptr;
        const bool has_async = row.async_body != nullptr;
        if (row.wired()) {
            ++wired;
            EXPECT_EQ(has_sync, row.mode == commands::Mode::sync);
            EXPECT_EQ(has_async, row.mode == commands::Mode::async);
        } else {
            EXPECT_FALSE(has_sync || has_async) << "a body that never runs, waiting for " << commands::owner_name(row.pending);
        }
    }
    // Keeps the test from passing on a table in which nothing is wired and the first branch is
    // never taken.
    EXPECT_GT(wired, 0u);
}

// ---------------------------------------------------------------- every command through the bridge

class EveryCommand : public DispatchTest {
protected:
    // Registers the states the commands work with, signed out or with fakes behind them, so each
    // command can be called without a service, a browser or a user. The members browser and recent
    // are declared below but already built when this body runs.
    EveryCommand() {
        states->manage(std::make_shared<popup::AppState>());
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        auto sessions = std::make_shared<session::SessionState>();
        // The same object is registered here and handed to Sharing below, so both see one and the
        // same sign-in state.
        states->manage(sessions);
        states->manage(std::make_shared<auth::HubLoginState>());
        // Sharing with nobody signed in: no call reaches a service.
        states->manage(sharing::Sharing::create({.sessions = sessions, .runtime = &runtime}));
        // The object registered is itself a shared pointer to the interface, so its type says
        // nothing of the recording opener behind it. The file opener on the next line is wrapped
        // the same way.
        states->manage(std::make_shared<std::shared_ptr<platform::BrowserOpener>>(browser));
        states->manage(std::make_shared<std::shared_ptr<platform::FileOpener>>(std::make_shared<guidetest::FakeOpener>()));
        states->manage(std::make_shared<drag_export::DragFolders>(home.home()));
        states->manage(std::make_shared<page_crash::CrashMarks>());
        // Connectors with nobody signed in: the open policy, no service asked.
        states->manage(std::make_shared<connectors::ConnectorsState>());
        // Google access with nobody signed in.
        states->manage(std::make_shared<gslides::client::Access>());
        // Renderers have no page here, so they never get ready: give up on them soon.
        chart_channel::Timings renderers;
        // The time slide_chart_render spends before it gives its expected error, that the renderer
        // did not start. A longer value makes the run through all commands slower by as much.
        renderers.renderer_start = std::chrono::milliseconds(200);
        states->manage(std::make_shared<chart_channel::Timings>(renderers));
        auto previews = std::make_shared<pptx_preview::Services>(recent);
        // The previews use the same recording opener as the other commands, so no page reaches a
        // real browser from either.
        previews->browser = browser;
        states->manage(previews);
        // The user picks blue and closes the panel as soon as it shows.
        states->manage(native_color::ColorPicker::create(
            platform::HeadlessColorPanel::create(shell, [](platform::HeadlessColorPanel& panel) {
                // The colour is picked before the panel closes, so there is one to answer with at
                // that point.
                panel.pick(platform::SrgbColor{0, 0, 1});
                panel.close();
            })));
    }
    std::shared_ptr<platform::RecordingBrowserOpener> browser = std::make_shared<platform::RecordingBrowserOpener>();
    pptx_preview::Presentations recent;
};

// Wired commands whose sample arguments cannot succeed, with the error their
// body gives for them; every other wired command must succeed.
const std::map<std::string, std::string> kSampleArgumentErrors = {
    {"export_chart_png", "invalid png base64: "},
    {"prepare_drag_export_files", "invalid png base64: "},
    {"open_chart_from_bytes", "invalid png signature"},
    {"open_chart_dropped_path", "failed to read png file: "},
    // "sample" is no connector kind, no user connector id and no pick.
    {"connectors_save", "field \"kind\": expected \"http\" or \"stdio\", got \"sample\""},
    {"connectors_import", "item 0: expected a {\"source\", \"name\"} object or a [source, name] array"},
    {"connectors_remove", "Your organization manages this connector."},
    {"connectors_set_enabled", "No such connector."},
    {"connectors_set_tool", "No such connector."},
    {"connectors_call", "No such connector."},
    {"connectors_test", "No such connector."},
    {"connectors_sign_in", "No such connector."},
    {"focus_hub_chart", "not a chart window"},
    {"show_context_menu", "invalid args `request` for command `show_context_menu`: field \"items\": item 0: missing field \"kind\""},
    {"resize_popover", "no anchor recorded for popover: "},
    {"hub_login", "refusing the service address \"sample\""},
    {"hub_reopen_login", "no login in progress"},
    {"hub_open_external_url", "refusing to open non-http(s) URL"},
    {"hub_open_document_link", "refusing to open this link"},
    {"sharing_call", "Hub does not make that call."},
    {"gslides_open_grant_page", "Hub is not signed in to Plotwright. Sign in from the Hub window, then retry."},
    {"gslides_cached_png", "That image is no longer cached."},
    {"gslides_preview_deck", "\"sample\" is not a Google Slides presentation"},
    {"gslides_slide_png", "\"sample\" is not a Google Slides presentation"},
    {"gdocs_preview_doc", "\"sample\" is not a Google Doc"},
    {"gdocs_preview_html", "\"sample\" is not a Google Doc"},
    {"google_chat_tool", "Not a Google file."},
    {"google_editor_profile", "No editor profile for sample."},
    {"focus_slides_presentation", "refusing to open sample: it is not a Google Slides address"},
    {"hub_send_chart_to_slides", "Chrome extension is not connected"},
    // Projects and conversations: the sample ids name none.
    {"create_conversation", "That workspace is no longer in Hub."},
    {"rename_workspace", "There is already a project called \"sample\"."},
    {"reveal_workspace", "That workspace is no longer in Hub."},
    {"save_conversation", "That conversation is no longer in Hub."},
    {"set_conversation_merged", "No such conversation"},
    {"focus_powerpoint_presentation", "Could not bring PowerPoint forward: not available on this system"},
    {"mcp_connect", "Unknown MCP provider: sample"},
    {"mcp_disconnect", "Unknown MCP provider: sample"},
    {"mcp_restart_offer", "Unknown MCP provider: sample"},
    {"mcp_restart_client", "Unknown MCP provider: sample"},
    {"chat_chart_png", "[create_and_export_chart_png] "},
    {"slide_chart_decode", "payload is not base64: "},
    {"slide_chart_from_spec", "[create_and_export_chart_png] "},
    {"slide_chart_render", "the chart renderer did not start (chart chart-file-"},
    {"activate_presentation", "That file is not in Recent files."},
    {"document_fonts", "That file is no longer in Recent files."},
    {"open_recent_chart", "That file is not in Recent files."},
    {"presentation_deck", "That file is not in Recent files."},
    // Wired, and not available until the template store installs its look-up.
    {"template_deck", "template_deck is not available in this build yet"},
    {"open_recent_in_app", "That file is not in Recent files."},
    {"slide_templates_open", "That template is no longer saved."},
    {"doc_templates_open", "That template is no longer saved."},
    {"pptx_template_file", "That template is no longer saved."},
    {"pptx_templates_add", "Choose a .pptx or .potx file."},
    {"pptx_templates_remove", "That template is no longer saved."},
    {"pptx_templates_open", "That template is no longer saved."},
    {"xlsx_templates_add", "Choose a .xlsx file."},
    {"xlsx_templates_remove", "That template is no longer saved."},
    {"xlsx_templates_open", "That template is no longer saved."},
    {"docx_templates_add", "Choose a .docx file."},
    {"docx_templates_remove", "That template is no longer saved."},
    {"docx_templates_open", "That template is no longer saved."},
    {"xlsx_templates_copy", "That template is no longer saved."},
    {"docx_templates_copy", "That template is no longer saved."},
    {"pptx_templates_copy", "That template is no longer saved."},
    {"slide_decks_create_blank", "Hub is not signed in to Plotwright. Sign in from the Hub window, then retry."},
    {"doc_create_blank", "Hub is not signed in to Plotwright. Sign in from the Hub window, then retry."},
    {"slide_template_thumbnail", "That template is no longer saved."},
    {"doc_template_thumbnail", "That template is no longer saved."},
    {"presentation_template_theme", "Only Google Slides templates show their theme here."},
    {"presentation_template_theme_colors", "That template is no longer saved."},
    {"presentation_template_theme_font", "That template is no longer saved."},
    {"presentation_template_theme_scheme", "That template is no longer saved."},
    {"presentation_template_set_theme_colors", "Only Google Slides templates have theme colors here."},
    {"slide_templates_add", "\"sample\" is not a Google Slides presentation"},
    {"doc_templates_add", "\"sample\" is not a Google Doc"},
    {"slide_templates_copy", "That template is no longer saved."},
    {"doc_templates_copy", "That template is no longer saved."},
    {"slide_templates_remove", "That template is no longer saved."},
    {"doc_templates_remove", "That template is no longer saved."},
    {"document_template_move", "This template is saved only on this Hub. Sign in so Hub can upload it, then move it."},
    {"document_template_copy_to", "Sign in to Plotwright first."},
    {"presentation_template_set_chart_defaults", "That template is no longer saved."},
    {"template_drive_location", "Hub is not signed in to Plotwright."},
    {"pptx_templates_upload", "That template is no longer saved."},
    {"pptx_templates_upload_unsynced", "That template is no longer saved."},
    {"pptx_templates_reveal_unsynced", "That template is no longer saved."},
    {"pptx_template_orphans", "That template is no longer saved."},
    {"read_presentation_file", "That file is not in Recent files."},
    {"read_markdown_image", "That Markdown file is no longer open."},
    {"reveal_recent_file", "That file is not in Recent files."},
    {"save_presentation_file", "That file is no longer in Recent files."},
    // The sample id names no chart default, and the sample list not each of them.
    {"chart_templates_duplicate", "That template is no longer saved."},
    {"chart_templates_remove", "Keep at least one set of chart defaults."},
    {"chart_templates_reorder", "The list has to include each of your chart defaults once."},
    // The sample workspace id names no project.
    {"add_workspace_attachment", "That workspace is no longer in Hub."},
    {"add_workspace_google_file", "That workspace is no longer in Hub."},
    {"copy_workspace_google_deck", "That workspace is no longer in Hub."},
    {"create_workspace_file", "That workspace is no longer in Hub."},
    {"create_workspace_google_file", "That workspace is no longer in Hub."},
    {"create_workspace_presentation", "That workspace is no longer in Hub."},
    {"create_workspace_spreadsheet", "That workspace is no longer in Hub."},
    {"list_workspace_files", "That workspace is no longer in Hub."},
    {"list_workspace_tree", "That workspace is no longer in Hub."},
    {"open_workspace_file", "That workspace is no longer in Hub."},
    {"open_workspace_path", "That workspace is no longer in Hub."},
    {"read_workspace_attachment", "That workspace is no longer in Hub."},
    {"read_workspace_csv", "That workspace is no longer in Hub."},
    {"remove_workspace_google_file", "That workspace is no longer in Hub."},
    {"reveal_workspace_path", "That workspace is no longer in Hub."},
    // No template is named "sample", and "sample" is no deck.
    {"deck_slide_map", "\"sample\" is not a Google Slides presentation"},
    {"template_guide_for_file", "\"sample\" is not a Google Slides presentation"},
    {"template_editions", "There is no template \"sample\" with a guide."},
    {"template_guide_get", "There is no template \"sample\" with a guide."},
    {"template_guide_save", "There is no template \"sample\" with a guide."},
    {"template_guide_slides", "There is no template \"sample\" with a guide."},
    {"template_guide_thumbnail", "There is no template \"sample\" with a guide."},
};

TEST_F(EveryCommand, answers_its_result_or_that_it_is_not_available_yet_and_never_that_it_is_unknown) {
    // One fixture serves the whole loop, and the commands run in the order of the list. What one
    // of them leaves behind is still there for the next, so moving a line of the list can change
    // the answers expected here.
    auto page = open("chart-every");
    // Walks the front end's list and not the table, so a command the table lacks is still called
    // and fails here.
    for (const auto& command : front_end_commands()) {
        SCOPED_TRACE(command.name);
        const Row* row = row_named(command.name);
        const auto answer = row ? call_as_page(*page, *row) : page->invoke(command.name, Json::object());
        // Checked before the row, so an unknown name is reported as the page would see it. An
        // answer without an error passes, since an empty optional is not equal to a text.
        ASSERT_NE(answer.error, app_config::not_found_text(command.name));
        ASSERT_TRUE(row);
        // There are three outcomes. A command listed with an error must be wired and fail with it,
        // another wired command must succeed, and one not wired must say that it is not available
        // yet. Only the start of an error is compared, because some go on with details such as a
        // generated chart name.
        if (const auto expected = kSampleArgumentErrors.find(command.name); expected != kSampleArgumentErrors.end()) {
            ASSERT_TRUE(row->wired());
            ASSERT_FALSE(answer.ok());
            EXPECT_THAT(*answer.error, testing::StartsWith(expected->second));
        } else if (row->wired()) {
            EXPECT_TRUE(answer.ok()) << *answer.error;
        } else {
            EXPECT_EQ(answer.error, commands::not_available_text(command.name));
        }
        if (command.name == "report_close_save_result") {
            // A saved close closes the calling window; the rest are called from a new one.
            EXPECT_FALSE(shell.has_window("chart-every"));
            page = open("chart-every");
        }
    }
}

// Rows that are not wired go through the same checks, so a missing argument is named before it
// matters whether the command has a body.
TEST_F(EveryCommand, reads_its_arguments_before_anything_else_and_refuses_the_first_missing_one) {
    auto page = open("chart-every");
    for (const Row& row : commands::command_table()) {
        SCOPED_TRACE(std::string(row.name));
        const auto answer = page->invoke(std::string(row.name), Json::object());
        // This kind of command wants bytes, so an empty JSON object is refused for its form before
        // any header is looked at.
        if (row.input == commands::Input::presentation_upload) {
            EXPECT_EQ(answer.error, std::string(commands::kExpectedPresentationBytes));
            continue;
        }
        // Optional parameters declared earlier are skipped: when they are absent that is no error,
        // so the first required one is the one to be named.
        const auto first_required =
            std::find_if(row.params.begin(), row.params.end(), [](const auto& param) { return !param.optional; });
        // With no required parameter an empty object is complete, and there is no refusal to
        // compare.
        if (first_required == row.params.end()) continue;
        EXPECT_EQ(answer.error, missing_key(row.name, first_required->key));
    }
}

// ---------------------------------------------------------------- argument refusals

struct RefusalCase {
    const char* command;
    Json args;
    // The rejection text; when the arguments are fine, the body's own answer
    // (its error, or nothing) or the not-available text.
    std::optional<std::string> answer;
};

// The same frame as in missing_key, with the reason left to the caller. The key is always the
// top-level argument; a place deeper inside it belongs in the reason.
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

TEST_F(EveryCommand, refuses_unreadable_arguments_with_the_key_the_command_and_the_reason) {
    // Ranges are tried on both sides of their edge: 4294967295 passes and 4294967296 does not.
    // Items count from 0, so 256 as the third byte is item 2, and nested places are named from the
    // outside in, as in field "env": field "TOKEN". The braces given for picks hold two pairs that
    // each start with a string, which the JSON library reads as an object; that is why the refusal
    // says it got one.
    const std::vector<RefusalCase> cases = {
        {"set_hub_authenticated", {{"authenticated", "true"}},
         invalid("authenticated", "set_hub_authenticated", "expected a boolean, got a string")},
        {"popover_log", {{"level", "warn"}}, missing_key("popover_log", "message")},
        {"popover_log", {{"level", nullptr}, {"message", "m"}},
         invalid("level", "popover_log", "expected a string, got null")},
        // Read in declaration order: the first bad one is named, the later one not looked at.
        {"focus_slides_presentation", {{"url", 7}}, invalid("url", "focus_slides_presentation", "expected a string, got a number")},
        {"focus_slides_presentation", {{"url", "u"}}, missing_key("focus_slides_presentation", "presentationId")},
        // Optional parameters: absent and null are both none; a wrong type is still refused.
        // (without a path the save dialog asks, and the test shell cancels it)
        {"save_chart", {{"pngBase64", "iVBO"}, {"filePath", nullptr}}, std::nullopt},
        {"save_chart", {{"pngBase64", "iVBO"}}, std::nullopt},
        {"save_chart", {{"pngBase64", "iVBO"}, {"filePath", false}},
         invalid("filePath", "save_chart", "expected a string, got a boolean")},
        // A JSON value is required, but null is a value.
        {"report_mcp_chart_data", {{"chartData", nullptr}}, std::nullopt},
        {"report_mcp_chart_data", Json::object(), missing_key("report_mcp_chart_data", "chartData")},
        // Integers: whole numbers inside the parameter's range only.
        {"report_mcp_export_result", {{"requestId", "r"}, {"width", 4294967295u}}, std::nullopt},
        {"report_mcp_export_result", {{"requestId", "r"}, {"width", 4294967296u}},
         invalid("width", "report_mcp_export_result", "expected an integer from 0 to 4294967295, got the number 4294967296")},
        {"report_mcp_export_result", {{"requestId", "r"}, {"height", -1}},
         invalid("height", "report_mcp_export_result", "expected an integer from 0 to 4294967295, got the number -1")},
        {"report_mcp_export_result", {{"requestId", "r"}, {"canvasWidth", 2.5}},
         invalid("canvasWidth", "report_mcp_export_result", "expected an integer from 0 to 4294967295, got the number 2.5")},
        {"template_guide_save", {{"template", "t"}, {"guide", nullptr}, {"version", -3}},
         invalid("version", "template_guide_save",
                 "expected an integer from 0 to 9223372036854775807, got the number -3")},
        // Numbers take integers too.
        {"resize_popover", {{"width", 320}, {"height", 200.5}}, "no anchor recorded for popover: chart-args"},
        // Lists and objects are read item by item and field by field.
        {"open_chart_from_bytes", {{"bytes", {137, 80, 256}}},
         invalid("bytes", "open_chart_from_bytes", "item 2: expected an integer from 0 to 255, got the number 256")},
        {"open_chart_from_bytes", {{"bytes", "iVBO"}},
         invalid("bytes", "open_chart_from_bytes", "expected an array, got a string")},
        {"open_popover", {{"request", {{"kind", "menu"}, {"x", "10"}, {"y", 4}, {"payload", nullptr}}}},
         invalid("request", "open_popover", "field \"x\": expected a number, got a string")},
        {"open_popover", {{"request", {{"kind", "menu"}, {"x", 10}, {"y", 4}}}},
         invalid("request", "open_popover", "missing field \"payload\"")},
        {"open_popover", {{"request", {{"kind", "menu"}, {"x", 10}, {"y", 4}, {"payload", nullptr}, {"persistent", nullptr}}}},
         std::nullopt},
        {"connectors_import", {{"picks", {{"source", "cursor"}, {"name", "files"}}}},
         invalid("picks", "connectors_import", "expected an array, got an object")},
        {"connectors_save", {{"input", {{"name", "Files"}, {"kind", "stdio"}, {"env", {{"TOKEN", 5}}}}}},
         invalid("input", "connectors_save", "field \"env\": field \"TOKEN\": expected a string, got a number")},
        {"presentation_template_set_theme_colors", {{"id", "t"}, {"colors", {{"ACCENT1", "#1A2B3C"}, {"DARK1", nullptr}}}},
         invalid("colors", "presentation_template_set_theme_colors", "field \"DARK1\": expected a string, got null")},
        // Keys nobody declared are ignored.
        // Read in full (null optional, unknown key ignored), then refused by the body.
        {"hub_login", {{"baseUrl", "http://service.example"}, {"method", nullptr}, {"extra", {1, 2}}},
         "refusing the service address \"http://service.example\": it must be https, or http on a loopback "
         "address (127.0.0.0/8, ::1, localhost)"},
        {"hub_login", {{"method", "sso"}}, missing_key("hub_login", "baseUrl")},
    };
    // The label is part of an expected text: resize_popover names the calling window in its error.
    auto page = open("chart-args");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // An empty optional on both sides means the call succeeded. That holds for save_chart with
        // "iVBO" too, which is no whole picture: the cancelled dialog ends the command without an
        // error about it.
        EXPECT_EQ(page->invoke(c.command, c.args).error, c.answer);
    }
}

// A bytes body has no keys to look in. A command that needs a key is refused with a text of its
// own, different from the one for a missing key, and a command that needs none runs as usual.
TEST_F(EveryCommand, a_bytes_payload_cannot_give_a_keyed_argument_but_needs_none_for_a_command_without) {
    auto page = open("chart-raw");
    const platform::RawBody body{"hello", {}};
    EXPECT_EQ(page->invoke_raw("clipboard_write_text", body).error,
              invalid("text", "clipboard_write_text",
                      "command clipboard_write_text expected a value for key text but the IPC call used a bytes payload"));
    // Nothing in feature_flags reads the body, so the same bytes that were refused above do not
    // matter here.
    const auto flags = page->invoke_raw("feature_flags", body);
    ASSERT_TRUE(flags.ok()) << *flags.error;
    EXPECT_TRUE(flags.json->is_array());
}

// ---------------------------------------------------------------- the two commands with raw bodies

TEST_F(EveryCommand, the_editors_save_takes_bytes_and_the_opened_files_reference_from_its_headers) {
    auto page = open("chart-save");
    // The length is given so that the NUL and the byte after it stay in: P, K, 03, 04, 00 and ff
    // make 6.
    const std::string deck("PK\x03\x04\0\xff", 6);
    // The right name in the wrong place: a key in JSON arguments is no header, and the missing
    // bytes are what is reported.
    EXPECT_EQ(page->invoke("save_presentation_file", {{"x-preview-ref", "0123456789"}}).error,
              "expected the presentation bytes as the request body");
    // A path for a copy does not stand in for the reference to the opened file, which is required
    // in any case.
    EXPECT_EQ(page->invoke_raw("save_presentation_file", {deck, {{"x-copy-path", "%2Ftmp%2Fcopy.pptx"}}}).error,
              "missing x-preview-ref");
    // The header is found although its letters differ in case from the name in the refusal above.
    // With bytes and reference both present the command gets as far as looking the file up, and
    // only that fails.
    EXPECT_EQ(page->invoke_raw("save_presentation_file", {deck, {{"X-Preview-Ref", "pptx-file%3A0123456789"}}}).error,
              "That file is no longer in Recent files.");
}

TEST_F(EveryCommand, an_attachment_upload_hands_its_whole_request_on_whatever_it_carries) {
    auto page = open("chart-attach");
    // The body is CSV text and no presentation, and it is not refused for that. The call gets
    // through to the command, which misses the second of its headers.
    EXPECT_EQ(page->invoke_raw("add_workspace_attachment", {"a,b\n1,2\n", {{"x-workspace-id", "w1"}}}).error,
              "missing x-file-name");
    // Its checks of body and headers are the command's own.
    EXPECT_EQ(page->invoke("add_workspace_attachment", Json::object()).error,
              "expected the file bytes as the request body");
}

// ---------------------------------------------------------------- names and callers

TEST_F(EveryCommand, names_that_are_no_command_are_not_found) {
    auto page = open("chart-names");
    // Near misses of a real name: one letter short, another case and a trailing space. The last
    // two are a name of 41 bytes and an empty one, a long and a short extreme.
    for (const std::string name : {"hub_logi", "Hub_login", "hub_login ", "hub_login_with_a_name_of_forty_one_bytes_",
                                   ""}) {
        SCOPED_TRACE(name);
        // The arguments would suit hub_login, so the name alone decides. It is repeated in the
        // answer exactly as it was given, trailing space included.
        EXPECT_EQ(page->invoke(name, {{"baseUrl", "https://service.example"}}).error, "Command " + name + " not found");
    }
}

TEST_F(EveryCommand, a_remote_page_is_refused_by_the_gate_before_any_command_runs) {
    // Opened hidden, so that the window becoming visible would betray that the command ran.
    auto remote = open("chart-remote", kRemotePage, /*visible=*/false);
    EXPECT_EQ(remote->invoke("hub_show_current_window", Json::object()).error,
              "Command hub_show_current_window not allowed by ACL");
    // A name that does not exist gets the same refusal as one that does, because the gate answers
    // before the name is looked up in the table.
    EXPECT_EQ(remote->invoke("no_such_command_at_all", Json::object()).error,
              "Command no_such_command_at_all not allowed by ACL");
    // Lets the shell finish its outstanding work first; otherwise a window about to be shown could
    // still count as hidden.
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(shell.window_info("chart-remote")->visible) << "the command ran although the gate refused it";

    // The same call from a page of the Hub's own runs.
    auto local = open("chart-local", kLocalPage, /*visible=*/false);
    // The counterpart to the refusal above: the command does show a hidden window, so the remote
    // one stayed hidden because of the gate.
    EXPECT_TRUE(local->invoke("hub_show_current_window", Json::object()).ok());
    EXPECT_TRUE(shell.window_info("chart-local")->visible);
}

// ---------------------------------------------------------------- threads

struct Answered {
    // The flag that the other fields hang on. thread and response are plain members written by
    // whichever thread answers, so another thread may read them only after it has seen done set.
    std::atomic<bool> done{false};
    std::atomic<bool> on_worker{false};
    std::thread::id thread;
    InvokeResponse response;
};

// The responder keeps references to both arguments, so they have to live until the answer has
// come.
platform::Responder recording(Answered& into, runtime::Runtime& runtime) {
    return [&into, &runtime](InvokeResponse response) {
        into.on_worker = runtime.in_worker_thread();
        into.thread = std::this_thread::get_id();
        into.response = std::move(response);
        // Set last, after everything a waiting test is going to read.
        into.done = true;
    };
}

bool wait_until(const std::atomic<bool>& flag) {
    // Looks up to 1000 times with 5 ms between, so it gives up after about five seconds. The flag
    // is read once more for the result, which is false when the time ran out.
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(5ms);
    return flag;
}

// Calls the handler directly and not through a page, because the responder has to be the test's
// own to note the thread that answers.
TEST_F(EveryCommand, a_synchronous_command_answers_before_the_handler_returns_an_asynchronous_one_from_the_run_time) {
    Answered sync_answer;
    platform::InvokeRequest flags{"chart-1", kLocalPage, "feature_flags", Json::object(), std::nullopt};
    platform::Responder respond_sync = recording(sync_answer, runtime);
    ASSERT_TRUE(commands::invoke_handler(app, flags, respond_sync));
    // Checked without waiting: the answer has to be there already, and the next line shows it was
    // given on the calling thread.
    EXPECT_TRUE(sync_answer.done) << "not answered before the handler returned";
    EXPECT_EQ(sync_answer.thread, std::this_thread::get_id());
    EXPECT_TRUE(sync_answer.response.ok());

    Answered async_answer;
    platform::InvokeRequest prewarm{"chart-1", kLocalPage, "prewarm_popover", {{"kind", "menu"}}, std::nullopt};
    platform::Responder respond_async = recording(async_answer, runtime);
    ASSERT_TRUE(commands::invoke_handler(app, prewarm, respond_async));
    // The handler returning true says only that it took the request. The answer comes later, so
    // nothing else in async_answer is read before this wait ends.
    ASSERT_TRUE(wait_until(async_answer.done));
    EXPECT_TRUE(async_answer.on_worker) << "answered from a thread outside the run time";
    EXPECT_TRUE(async_answer.response.ok()) << *async_answer.response.error;

    // An asynchronous command's argument errors come from its task too.
    Answered refused;
    // The null method is an acceptable optional, so the missing baseUrl is what gets refused, and
    // the refusal must arrive on a worker thread just like a result.
    platform::InvokeRequest no_base{"chart-1", kLocalPage, "hub_login", {{"method", nullptr}}, std::nullopt};
    platform::Responder respond_refused = recording(refused, runtime);
    ASSERT_TRUE(commands::invoke_handler(app, no_base, respond_refused));
    ASSERT_TRUE(wait_until(refused.done));
    EXPECT_TRUE(refused.on_worker);
    EXPECT_EQ(refused.response.error, missing_key("hub_login", "baseUrl"));
}

TEST_F(EveryCommand, an_unknown_name_is_left_to_the_caller_untouched) {
    bool called = false;
    // One letter short of feature_flags, which exists, so only an exact look-up leaves it alone.
    platform::InvokeRequest request{"chart-1", kLocalPage, "feature_flag", {{"keep", 1}}, std::nullopt};
    platform::Responder respond = [&](InvokeResponse) { called = true; };
    // A false answer leaves request and responder with the caller, which still has to reply.
    // Neither may have been moved from by then, so the checks below look for an uncalled, still
    // filled responder and unchanged arguments.
    EXPECT_FALSE(commands::invoke_handler(app, request, respond));
    EXPECT_FALSE(called);
    EXPECT_TRUE(respond) << "the responder was taken";
    EXPECT_EQ(request.args, (Json{{"keep", 1}}));
}

}  // namespace
