/*
 * Runs a Hub inside the test process and sends it requests, either straight to its handler or
 * through the real server. The constructor works in a fixed order: environment and fake service,
 * shared states, commands, chart pages and the scripted editor, then the shell's loop, and last
 * the handler. A request goes from call through call_on, which adds the default headers, to send,
 * which blocks on the run time and turns the answer into a Reply. The editor script is shared
 * between the test and the page's reaction, so both reach it under editor_mutex_.
 */
#include "hub_fixture.h"

#include "app_config/permissions.h"
#include "browser_bridge/tokens.h"
#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_page.h"
#include "core/text.h"
#include "gslides/client.h"
#include "mcp/recipes.h"
#include "mcp_http/routes.h"
#include "mcp_http/server.h"
#include "popup/registry.h"
#include "session/session.h"
#include "support/fake_google.h"
#include "workspaces/state.h"

namespace mcp_http_test {

namespace {

// Tests may close the last window and go on sending requests, so the shell has to keep running
// until the destructor asks it to exit.
platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    return options;
}

std::shared_ptr<const app_config::PermissionTable> hub_permissions() {
    auto table = app_config::resolve_capability(app_config::hub_capability());
    EXPECT_TRUE(table.ok()) << table.error();
    return std::make_shared<const app_config::PermissionTable>(std::move(table).value());
}

}  // namespace

// A body that is not JSON fails the test but still returns a default value, so the caller goes on
// and its own checks fail too.
Json Reply::json() const {
    auto parsed = core::read_json(body);
    EXPECT_TRUE(parsed.ok()) << "not JSON: " << body;
    return parsed.ok() ? std::move(parsed).value() : Json();
}

std::optional<std::string> Reply::header(std::string_view name) const { return mcp_http::find_header(headers, name); }

// The intervals are far below the deadlines they work against: at 50 ms a relayed editor request
// can be sent again about 60 times within its 3000 ms.
mcp_http::Timings quick_timings() {
    mcp_http::Timings timings;
    timings.ready_wait = std::chrono::milliseconds(3000);
    timings.ready_before_request = std::chrono::milliseconds(5000);
    timings.window_answer = std::chrono::milliseconds(10000);
    timings.user_answer = std::chrono::milliseconds(10000);
    timings.sign_in_check = std::chrono::milliseconds(3000);
    timings.bridge_poll = std::chrono::milliseconds(20);
    timings.editor_reemit = std::chrono::milliseconds(50);
    timings.editor_deadline = std::chrono::milliseconds(3000);
    timings.editor_project_deadline = std::chrono::milliseconds(3000);
    return timings;
}

HubFixture::HubFixture() : shell(quiet_shell()), runtime(runtime::RuntimeOptions{4, 16}) {
    // The projects index is held per process: read it again from this home.
    workspaces::reset_for_testing();
    // Set before the states and the handler are made. The variables that are unset could otherwise
    // come in from the shell that started the tests and change the Hub's behaviour.
    home.env()
        .set("PLOTWRIGHT_SESSION_TOKEN", "session-token")
        .set("PLOTWRIGHT_URL", service.base_url())
        .unset("PLOTWRIGHT_HUB_URL")
        .unset("PLOTWRIGHT_MCP_REQUIRE_AUTH")
        .unset("PLOTWRIGHT_MCP_DEBUG");
    service.expect("GET", "/api/validate-token").repeatedly().reply(200, "{}");
    states->manage(state);
    states->manage(std::make_shared<session::SessionState>());
    // Holds plain pointers to the shell and the run time, so it and its copies are valid only as
    // long as this fixture.
    commands::AppHandle app{&shell, &runtime, states};
    commands::install(shell, app, hub_permissions());
    chart_stand_in::ChartPageOptions pages;
    pages.answer_wait = std::chrono::milliseconds(5000);
    pages.save_wait = std::chrono::milliseconds(5000);
    chart_stand_in::install_chart_pages(shell, pages);
    // As the Hub's start-up does: recipes come from the MCP tools' index.
    chart_stand_in::set_recipe_source([](std::string_view id) -> std::optional<Json> {
        for (const Json& record : mcp::recipes::index()) {
            if (record.value("id", "") == id) return record;
        }
        return std::nullopt;
    });
    // As the Hub's window events do: a window that is gone leaves the tables.
    shell.on_window_event([state = state](platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::destroyed) {
            static_cast<void>(popup::cleanup_closed_window(*state, event.label));
        }
    });
    // Must be in place before the reaction below can run, because calling an empty std::function
    // throws.
    set_editor([](const Json&) { return EditorTurn{true, Json{{"ok", true}}}; });
    hub_window->react("mcp-editor-call", [this](platform::PageContext& page, const Json& payload) {
        const std::string id = payload.value("requestId", "");
        EditorScript script;
        {
            std::lock_guard lock(editor_mutex_);
            // The relay sends a request again until it is taken, with the same id. Only the first
            // hearing counts, so a script runs once per request however often it is repeated.
            if (!editor_heard_.insert(id).second) return;
            script = editor_;
        }
        // Runs on a copy after the lock is released, so a script may call set_editor itself
        // without blocking on the mutex.
        const EditorTurn turn = script(payload);
        // A request that is not taken gets no acknowledgement, and its repeats are dropped above,
        // so the relay is left to run into its deadline.
        if (!turn.take) return;
        page.invoke({"mcp_editor_ack", Json{{"requestId", id}}}, [](platform::InvokeResponse) {});
        if (turn.reply) page.invoke({"mcp_editor_reply", Json{{"requestId", id}, {"reply", *turn.reply}}}, [](platform::InvokeResponse) {});
    });
    shell.set_driver_factory("popover-control-panel-", [page = hub_window](const auto&) { return page; });
    // Dialogs are cancelled unless a test answers them.
    shell.set_file_dialog_policy([](const platform::FileDialog&) { return platform::FileDialogAnswer{}; });
    // Started only after commands, reactions and dialog policy are set, so no window event or
    // command meets a half-built Hub.
    EXPECT_TRUE(shell.start());
    http = mcp_http::HttpState{app, quick_timings()};
    handler = mcp_http::make_hub_handler(http);
}

HubFixture::~HubFixture() {
    // Commands reach the run time from the shell's loop: the loop ends first,
    // so no command is handed to a run time that is being destroyed. Pages
    // and their answers stay until the members go.
    shell.request_exit(0);
    // The wait is bounded, so a loop that does not end delays the tear-down by ten seconds at
    // most.
    static_cast<void>(shell.wait_for_exit(std::chrono::seconds(10)));
}

// Applies to requests first heard after the change; ids heard earlier stay recorded and are not
// played to the new script.
void HubFixture::set_editor(EditorScript script) {
    std::lock_guard lock(editor_mutex_);
    editor_ = std::move(script);
}

mcp_http::Handler HubFixture::handler_with(mcp_http::Timings timings) {
    // Works on a copy, so the fixture's own handler keeps its timings while both share the same
    // Hub.
    mcp_http::HttpState other = http;
    other.timings = timings;
    return mcp_http::make_hub_handler(other);
}

Reply HubFixture::call(std::string method, std::string target, std::optional<Json> body, HeaderList headers) {
    return call_on(handler, std::move(method), std::move(target), std::move(body), std::move(headers));
}

Reply HubFixture::call_on(const mcp_http::Handler& on, std::string method, std::string target, std::optional<Json> body,
                          HeaderList headers) {
    mcp_http::HttpRequest request = mcp_http::HttpRequest::make(std::move(method), std::move(target));
    HeaderList ours{{"Host", "127.0.0.1:5847"}, {"X-Plotwright-Token", token()}};
    if (body) {
        ours.emplace_back("Content-Type", "application/json");
        request.body = core::to_compact_json(*body);
    }
    for (auto& [name, value] : headers) {
        // Names are compared without regard to case. {"x-plotwright-token", ""} removes the
        // default token and adds nothing, a value in its place replaces it, and a new name is just
        // added. If a name is given twice, the later entry wins.
        std::erase_if(ours, [&](const auto& mine) { return core::iequals_ascii(mine.first, name); });
        if (!value.empty()) ours.emplace_back(std::move(name), std::move(value));
    }
    request.headers = std::move(ours);
    return send(on, std::move(request));
}

Reply HubFixture::send(const mcp_http::Handler& on, mcp_http::HttpRequest request) {
    // The handler takes the request by reference. It is this function's own parameter, so it lives
    // until block_on returns.
    auto answered = runtime.block_on(on(request));
    EXPECT_TRUE(answered.ok()) << answered.error();
    if (!answered.ok()) return {};
    return Reply{answered->status, answered->body, answered->headers};
}

void HubFixture::set_bridge_token(std::string token) {
    std::lock_guard lock(state->bridge.bridge_token.mutex);
    state->bridge.bridge_token.value = std::move(token);
}

std::uint16_t HubFixture::start_server() {
    auto started = runtime.block_on(mcp_http::start_mcp_http_server(http));
    EXPECT_TRUE(started.ok()) << started.error();
    return state->bridge.http_port.load();
}

std::string HubFixture::token() {
    auto value = browser_bridge::ensure_mcp_token();
    EXPECT_TRUE(value.ok()) << value.error();
    return value.ok() ? *value : std::string();
}

// A fatal check here ends only this helper, not the test that called it, so the test's later steps
// still run.
void HubFixture::wait_ready(const std::string& label) {
    auto ready = runtime.block_on(popup::wait_for_ready_report(*state, label, std::chrono::seconds(5)));
    ASSERT_TRUE(ready.ok()) << ready.error();
    ASSERT_EQ(*ready, popup::ReadyWait::ready) << label;
}

std::shared_ptr<platform::RecordingDriver> HubFixture::event_watcher() {
    platform::WindowOptions options;
    options.label = "popover-watcher";
    options.url = "hubwindow://localhost/popover.html";
    EXPECT_TRUE(shell.create_window(options).ok());
    auto page = std::make_shared<platform::RecordingDriver>();
    EXPECT_TRUE(shell.attach_driver(options.label, page).ok());
    // Waits for the page's first load, so that the caller does not raise events before the page
    // can record them.
    EXPECT_TRUE(page->wait_for_loads(1));
    return page;
}

// Returns a copy taken inside try_with; an unknown label gives a default value and no failed
// check.
Json HubFixture::chart_data_of(const std::string& label) {
    Json data;
    state->mcp_chart_data.try_with([&](auto& table) {
        const auto found = table.find(label);
        if (found != table.end()) data = found->second;
    });
    return data;
}

std::shared_ptr<gslides::client::Access> fake_google_access(const hubtest::FakeGoogle& google) {
    gslides::client::AccessOptions options;
    options.session_token = [] { return std::optional<std::string>("session-token"); };
    // The address is copied into the lambda, so the access object does not refer to the fake
    // itself, which must still be running when a request is made.
    options.service_base = [base = google.base_url()]() -> core::Result<std::string> { return base; };
    options.endpoints = gslides::client::GoogleEndpoints::loopback(google.base_url());
    return std::make_shared<gslides::client::Access>(std::move(options));
}

}  // namespace mcp_http_test
