#include "main/desktop.h"

#include "app_config/context.h"
#include "assets/page_scheme.h"
#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_page.h"
#include "deck_editor/deck_editor.h"
#include "deck_editor/editor_page.h"
#include "slide_charts/slide_charts.h"
#include "workspaces/project_files.h"
#include "slide_render/picture_pool.h"
#include "chart_channel/chart_channel.h"
#include "editor_stand_in/editor_page.h"
#include "app_menu/app_menu.h"
#include "auth/auth.h"
#include "browser_bridge/calls.h"
#include "chart_templates/defaults_sync.h"
#include "chart_templates/style_store.h"
#include "bridge_status/tray_status.h"
#include "commands/dispatcher.h"
#include "connectors/connectors_state.h"
#include "connectors/secrets.h"
#include "context_menu/context_menu.h"
#include "drag_export/drag_export.h"
#include "gslides/client.h"
#include "gslides_head/create.h"
#include "lifecycle/lifecycle.h"
#include "markdown_files/markdown_files.h"
#include "mcp/connect_config.h"
#include "mcp/recipes.h"
#include "mcp_editor/mcp_editor.h"
#include "mcp_http/port_file.h"
#include "mcp_http/server.h"
#include "native_color/native_color.h"
#include "lifecycle/menu.h"
#include "lifecycle/quit.h"
#include "core/file_lock.h"
#include "core/log.h"
#include "page_crash/page_crash.h"
#include "paths/paths.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "popover/popover.h"
#include "platform/clipboard.h"
#include "platform/descriptor_limit.h"
#include "platform/credential_store.h"
#include "platform/headless_color_panel.h"
#include "platform/headless_shell.h"
#include "platform/relaunch.h"
#include "platform/single_instance.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file_head/preview_hooks.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/view.h"
#include "pptx_template_sync/shared_sync.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/api.h"
#include "sharing/cache.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "workspaces/projects.h"
#include "workspaces/sharing_link.h"
#include "workspaces/state.h"
#include "slide_templates/hooks.h"
#include "template_guides/hooks.h"
#include "slide_render/scheme.h"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace hub {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kTag = "hub";
// How long the exit waits for the tool-call log entries still being written.
constexpr std::chrono::seconds kLogWriteAtExit{5};

// The context is built on a thread of its own with a large stack, as deep
// tables of constants are built recursively. The thread starts early and is
// joined when the context is first needed, so the build overlaps the rest of
// the start.
class ContextBuild {
public:
    ContextBuild() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kContextThreadStack);
        started_ = pthread_create(&thread_, &attributes, build, &built_) == 0;
        pthread_attr_destroy(&attributes);
    }

    ~ContextBuild() { join(); }

    ContextBuild(const ContextBuild&) = delete;
    ContextBuild& operator=(const ContextBuild&) = delete;

    // Waits for the build; call once.
    core::Result<app_config::ApplicationContext> take() {
        if (!started_) return core::fail("unable to create thread with 8MiB stack");
        join();
        if (!built_ || !built_->ok()) {
            return core::fail("the generated application context failed during creation: {}",
                              built_ ? built_->error() : "no result");
        }
        return std::move(*built_);
    }

private:
    static void* build(void* raw) {
        static_cast<std::optional<core::Result<app_config::ApplicationContext>>*>(raw)->emplace(
            app_config::generated_context());
        return nullptr;
    }

    void join() {
        if (!started_ || joined_) return;
        pthread_join(thread_, nullptr);
        joined_ = true;
    }

    pthread_t thread_{};
    bool started_ = false;
    bool joined_ = false;
    std::optional<core::Result<app_config::ApplicationContext>> built_;
};

// SIGINT and SIGTERM take the quit path instead of killing the process, so
// the exit handlers run. Blocked in every thread; one thread waits for them.
class QuitSignals {
    // Sent to the waiting thread by the destructor to end it; blocked
    // everywhere, like the quit signals, so only sigwait ever sees it.
    static constexpr int kWakeSignal = SIGUSR2;

public:
    QuitSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, kWakeSignal);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }

    void start(std::function<void(int)> on_signal) {
        waiter_ = std::thread([this, on_signal = std::move(on_signal)] {
            int signal_number = 0;
            while (sigwait(&set_, &signal_number) == 0) {
                if (signal_number == kWakeSignal) return;
                on_signal(signal_number);
            }
        });
    }

    ~QuitSignals() { stop(); }

    // Ends the waiting thread; after this no signal reaches the handler.
    void stop() {
        if (waiter_.joinable()) {
            pthread_kill(waiter_.native_handle(), kWakeSignal);
            waiter_.join();
        }
    }

private:
    sigset_t set_;
    std::thread waiter_;
};

// The hub window opens shortly after start-up, once the event loop turns;
// a failure leaves the Hub running with its status item.
runtime::Task<void> open_hub_window_soon(lifecycle::App app) {
    co_await runtime::sleep(std::chrono::milliseconds(100));
    // Opening hands work to the main thread and waits for it: not on a worker.
    auto open = [app] { return popover::open_control_panel_inner(app.windows(), true); };
    const core::Status opened = co_await runtime::run_blocking(std::move(open));
    if (!opened.ok()) core::log_line(kTag, "could not open the hub window: {}", opened.error());
}

// The background synchronisation with the service starts shortly after
// start-up, in the same step as the hub window: one run of the chart
// defaults, and the sharing loop for the whole run.
runtime::Task<void> start_sharing_soon(std::shared_ptr<sharing::Sharing> app) {
    co_await runtime::sleep(std::chrono::milliseconds(100));
    chart_templates::kick_chart_defaults_sync(app);
    auto syncing = sharing::start(std::move(app));
    co_await std::move(syncing);
}

// Sharing with the service: the synchronisation's handle for the whole run.
// Its events reach every window while the shell runs; a sign-in synchronises
// the chart defaults, clears the service's refusal to register projects and
// synchronises at once; the Google heads record template editions through
// its service call.
std::shared_ptr<sharing::Sharing> make_sharing(platform::Shell& shell, runtime::Runtime& runtime,
                                               std::shared_ptr<session::SessionState> sessions,
                                               auth::HubLoginState& logins,
                                               std::shared_ptr<const std::atomic<bool>> shell_running) {
    sharing::Options options;
    options.sessions = std::move(sessions);
    options.runtime = &runtime;
    options.emit = [&shell, shell_running](std::string_view event, const core::Json& payload) {
        if (shell_running->load(std::memory_order_acquire)) shell.emit(event, payload);
    };
    auto app = sharing::Sharing::create(std::move(options));
    chart_templates::sync_after_each_sign_in(logins, app);
    logins.on_signed_in([app] {
        app->registration_off.store(false);
        sharing::kick_sync(app);
    });
    gslides_head::set_service_call([app](std::string method, std::string path, std::optional<core::Json> body) {
        return sharing::api(*app, std::move(method), std::move(path), std::move(body));
    });
    // Agents name shared projects' chart defaults too; their styles are in the sharing cache.
    chart_templates::set_shared_set_lookup(
        [weak = std::weak_ptr<sharing::Sharing>(app)](std::string_view set_id) -> std::optional<core::Json> {
            const auto sharing_app = weak.lock();
            if (!sharing_app) return std::nullopt;
            return sharing::project_set_style(*sharing_app, set_id);
        });
    return app;
}

// Google access: tokens and grant prompts for the whole run. Its prompts
// reach every window and bring the Hub forward; sign-out drops its tokens.
std::shared_ptr<gslides::client::Access> make_google_access(platform::Shell& shell,
                                                            std::shared_ptr<popup::AppState> app_state,
                                                            std::shared_ptr<session::SessionState> sessions) {
    gslides::client::AccessOptions options;
    options.session_token = [sessions]() -> std::optional<std::string> {
        auto session = session::load(*sessions);
        if (!session) return std::nullopt;
        return std::move(session->token);
    };
    options.emit = [&shell](std::string_view event, const core::Json& payload) { shell.emit(event, payload); };
    options.bring_to_front = [&shell, app_state] { pptx_preview::bring_hub_to_front(shell, *app_state); };
    options.endpoints = gslides::client::endpoints_at_start(paths::isolated_home().has_value());
    auto access = std::make_shared<gslides::client::Access>(std::move(options));
    gslides::client::clear_tokens_on_sign_out(*sessions, access);
    return access;
}

// The hub window's deck editor: its commits render charts in the chart
// windows, its slide pictures share the "pwslide" scheme's threads, charts
// from plain arguments are built by the agents' chart tool, and the decks it
// opens in a project are recorded for Recent files.
void install_deck_editor(platform::HeadlessShell& shell, runtime::Runtime& runtime, popup::AppState& windows,
                         std::shared_ptr<slide_render::PicturePool> pictures,
                         std::shared_ptr<pptx_preview::Services> previews) {
    deck_editor::Services services{chart_channel::Channel{popup::App{shell, windows}}, std::move(pictures)};
    services.chart_from_spec = [](core::Json description) {
        return slide_charts::slide_chart_from_spec(std::move(description));
    };
    services.remember_opened = [previews](const std::string& workspace_id, const std::filesystem::path& file) {
        if (workspace_id.empty()) return;
        auto opened = workspaces::open_workspace_file(previews.get(), workspace_id, file.string());
        if (!opened.ok()) core::log_line(kTag, "{} is not in Recent files: {}", file.string(), opened.error());
    };
    deck_editor::install_deck_editor(shell, runtime, std::make_shared<deck_editor::Editor>(std::move(services)));
}

constexpr std::string_view kHomeTakenText = "another Hub is running on {}";

// The isolated home's own instance lock, in its product folder.
core::Result<core::FileLock> hold_home(const std::filesystem::path& home) {
    const std::filesystem::path folder = TRY(paths::create_plotwright_dir());
    auto held = TRY(core::FileLock::try_hold_file(folder / platform::kInstanceLockFile));
    if (!held) return core::fail(fmt::runtime(kHomeTakenText), home.string());
    return std::move(*held);
}

void sweep_leftover_temporaries() {
    for (const auto& folder : {paths::plotwright_dir(), paths::app_data_dir()}) {
        if (folder.ok()) pptx_file::sweep_temporaries(*folder, pptx_file::kBootTemporaryAge);
    }
}

}  // namespace


int run_desktop_hub(const Arguments& args) {
    QuitSignals quit_signals;

    // A second launch outside isolated mode hands its arguments to the
    // running Hub and ends.
    std::unique_ptr<platform::SingleInstanceGuard> guard;
    platform::Shell* shell_for_launches = nullptr;
    std::shared_ptr<popup::AppState> app_state_for_launches;
    std::atomic<bool> shell_ready{false};
    std::function<void()> bring_forward;
    if (!paths::isolated_home()) {
        auto launch = platform::current_launch();
        if (!launch.ok()) {
            core::log_line(kTag, "could not read this launch: {}", launch.error());
            return 1;
        }
        auto claim = platform::claim_single_instance(*launch, [&](platform::Launch later) {
            if (!shell_ready.load(std::memory_order_acquire)) return;
            const bool silent = headless_launch(later.args);
            shell_for_launches->post([silent, &bring_forward, &app_state_for_launches] {
                // A later launch looks for the port file next: put it back if it went.
                if (app_state_for_launches) mcp_http::republish_port_file(*app_state_for_launches);
                core::log_line(kTag, silent ? "a silent second launch arrived; no window to bring forward"
                                            : "a second launch arrived; bringing the Hub forward");
                if (!silent && bring_forward) bring_forward();
            });
        });
        if (!claim.ok()) {
            core::log_line(kTag, "{}", claim.error());
            return 1;
        }
        if (claim->forwarded()) {
            core::log_line(kTag, "handed this launch to the running Hub");
            return 0;
        }
        guard = std::move(claim->guard);
    }
    // In isolated mode each home has its own Hub: a second one on the same
    // home would change the same stores behind the first one's back.
    std::optional<core::FileLock> home_guard;
    if (const auto home = paths::isolated_home()) {
        auto held = hold_home(*home);
        if (!held.ok()) {
            core::log_line(kTag, "{}", held.error());
            return 1;
        }
        home_guard = std::move(held).value();
    }
    // The two local tokens are made (or read) by the local HTTP API's start,
    // before it writes the port file; a new token file is not flushed, so
    // making it takes no thread of its own.

    if (auto raised = platform::raise_descriptor_limit(); !raised.ok()) core::log_line(kTag, "{}", raised.error());
    ContextBuild context_build;

    // The managed states come first so they outlive the run time's tasks,
    // and the run time comes before the shell so it outlives the shell's
    // threads, which wake tasks on it.
    auto app_state = std::make_shared<popup::AppState>();
    auto life = std::make_shared<lifecycle::LifecycleState>();
    auto logins = std::make_shared<auth::HubLoginState>();
    session::SessionOptions session_options;
    session_options.credentials = platform::make_secret_service_store();
    auto sessions = std::make_shared<session::SessionState>(std::move(session_options));
    auto states = std::make_shared<commands::ManagedStates>();
    states->manage(app_state);
    states->manage(life);
    states->manage(logins);
    states->manage(sessions);
    std::shared_ptr<platform::BrowserOpener> browser = platform::make_system_browser_opener();
    states->manage(std::make_shared<std::shared_ptr<platform::BrowserOpener>>(browser));
    // The connectors: their secrets live where the session does, and the
    // organisation policy is fetched with the signed-in user's token.
    connectors::secrets::use_session(sessions);
    states->manage(std::make_shared<connectors::ConnectorsState>(
        connectors::Services{.sessions = sessions, .browser = browser}));
    // One opener of files and addresses for the PowerPoint commands and the Recent list.
    auto opener = platform::make_system_file_opener();
    states->manage(std::make_shared<std::shared_ptr<platform::FileOpener>>(opener));
    // Recent files and the presentation view; the view's watcher runs on the
    // run time, so it is dropped before the run time goes.
    auto previews = std::make_shared<pptx_preview::Services>();
    previews->opener = opener;
    states->manage(previews);
    // Decks the Recent list knows, and the one on screen, name charts too.
    pptx_file_head::use_preview_services(previews);
    // Until the port file is written the start runs one task at a time, so
    // one worker carries it; the others start once agents can come, instead
    // of each thread start slowing the ones before the announcement.
    runtime::Runtime runtime({.workers_at_start = 1});

    auto context = context_build.take();
    if (!context.ok()) {
        core::log_line(kTag, "{}", context.error());
        return kContextFailedExitCode;
    }
    platform::HeadlessShellOptions options;
    options.app_name = context->config().identity.product_name;
    options.app_version = context->config().identity.version;
    options.app_identifier = context->config().identity.identifier;
    if (auto hook = platform::reexec_self_hook(); hook.ok()) options.relaunch_hook = std::move(hook).value();
    platform::HeadlessShell shell(std::move(options));

    commands::AppHandle app{&shell, &runtime, states};
    states->manage(make_google_access(shell, app_state, sessions));
    // Tasks on the run time outlive the shell; events stop when it ends.
    auto shell_running = std::make_shared<std::atomic<bool>>(true);
    auto sharing_app = make_sharing(shell, runtime, sessions, *logins, shell_running);
    states->manage(sharing_app);
    // The templates store answers the Google heads, the slide renderer and
    // the sharing run from here on.
    slide_templates::install(*sharing_app);
    pptx_template_sync::install(*sharing_app);
    template_guides::install(sharing_app);
    // The projects index: the sharing run registers and links projects
    // through it, Markdown pictures may lie anywhere in the file's project,
    // and Recent files finds project files the Hub opened.
    workspaces::register_project_store(*sharing_app);
    markdown_files::set_project_root_lookup([](const std::filesystem::path& file) {
        return workspaces::containing_root(file);
    });
    previews->hooks.project_file = [](const std::string& id) { return workspaces::opened_file(id); };
    life->hooks.install_cli_symlink = [] { return mcp::connect_config::install_cli_symlink(); };
    life->hooks.dispatch_context_menu_click = [&shell](const std::string& id) { context_menu::dispatch_click(shell, id); };
    states->manage(native_color::ColorPicker::create(platform::HeadlessColorPanel::create(shell)));
    life->hooks.open_hub_window = [&shell, app_state] {
        return popover::open_control_panel_inner(popup::App{shell, *app_state}, true);
    };
    life->hooks.recommended_binary_path = [] { return mcp::connect_config::recommended_binary_path().string(); };
    life->hooks.agents_port = [app_state] { return app_state->bridge.http_port.load(std::memory_order_acquire); };
    life->hooks.on_exiting = [app_state] { mcp_http::cleanup_port_file(*app_state); };
    // The bridge's status for the 2 s status refresh and hub_connection_status.
    // Its mcpLive is the readiness the status line shows, so the two never
    // disagree within one refresh.
    life->hooks.bridge_status = [app_state](const std::vector<popup::HubChartLink>& charts, bool ready) {
        auto status = bridge_status::tray_bridge_status(app_state->bridge, charts);
        status.mcp_live = ready;
        return bridge_status::to_json(status);
    };
    const lifecycle::App lifecycle_app{shell, *app_state, *life, runtime};

    // Pages whose content stopped are reloaded and marked; drag-out folders
    // left by an earlier run are swept (the single-instance guard is held).
    auto crash_marks = std::make_shared<page_crash::CrashMarks>();
    states->manage(crash_marks);
    page_crash::install(shell, crash_marks);
    auto drag_folders = std::make_shared<drag_export::DragFolders>();
    drag_folders->sweep_leftovers();
    if (auto cleaned = browser_bridge::clean_export_folder(); !cleaned.ok()) core::log_line(kTag, "{}", cleaned.error());
    states->manage(drag_folders);
    drag_export::install(shell, drag_folders);
    states->manage(std::make_shared<std::shared_ptr<platform::Clipboard>>(platform::make_system_clipboard(shell)));

    const auto& table = assets::embedded_table();
    if (!table.ok()) {
        core::log_line(kTag, "the embedded front end is unreadable: {}", table.error());
        return kContextFailedExitCode;
    }
    shell.register_scheme(app_config::kAppScheme, assets::page_scheme_handler(std::make_shared<const assets::PageServer>(*table)));
    // Slide pictures are drawn by a few threads of their own; the shell
    // keeps them until it lets go of its handlers.
    auto slide_pictures = std::make_shared<slide_render::PicturePool>();
    shell.register_scheme(app_config::kSlideScheme, slide_render::scheme_handler(slide_pictures));
    commands::install(shell, app, std::make_shared<const app_config::PermissionTable>(context->permissions()));
    // Chart pages build an agent's recipe from the index the MCP tools publish.
    chart_stand_in::set_recipe_source([](std::string_view id) -> std::optional<core::Json> {
        for (const core::Json& record : mcp::recipes::index()) {
            if (record.value("id", "") == id) return record;
        }
        return std::nullopt;
    });
    chart_stand_in::install_chart_pages(shell);
    // No web front end runs here, so the hub window's deck editor is native;
    // in isolated evaluation mode a script given for the editor replaces it.
    install_deck_editor(shell, runtime, *app_state, slide_pictures, previews);
    editor_stand_in::install_from_environment(shell);

    // Window, menu, status-item and run events; exit requests are refused
    // until the quit flow allows them.
    lifecycle::install(lifecycle_app);

    bring_forward = [lifecycle_app] { lifecycle::focus_or_open_chart(lifecycle_app); };
    shell_for_launches = &shell;
    shell_ready.store(true, std::memory_order_release);
    // Only the waiting thread runs this, one signal after the other.
    quit_signals.start([&, received = 0](int signal_number) mutable {
        const char* name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
        if (++received > 1) {
            // The first quit is still keeping charts; whoever sends another
            // wants the Hub gone now.
            core::log_line(kTag, "received {} again; ending now", name);
            std::_Exit(128 + signal_number);
        }
        core::log_line(kTag, "received {}; quitting", name);
        // Nobody is there to answer a dialog: unsaved charts are kept as PNGs.
        shell.post([lifecycle_app] { lifecycle::request_quit_on_signal(lifecycle_app); });
    });

    // The status item, then the menu bar; every managed state is in place
    // before the loop turns, since commands read them without a lock. The
    // status refresh starts once the local API is announced.
    if (auto set_up = lifecycle::setup(lifecycle_app); !set_up.ok()) {
        core::log_line(kTag, "start-up failed: {}", set_up.error());
        return 1;
    }
    auto menu = app_menu::setup_app_menu(shell);
    if (!menu.ok()) {
        core::log_line(kTag, "start-up failed: {}", menu.error());
        lifecycle::shutdown(lifecycle_app);
        return 1;
    }
    states->manage(std::move(menu).value());

    // Agents, the extension and the add-in reach the Hub through its local
    // HTTP API; without it the Hub is of no use to them, so it must start.
    const mcp_http::HttpState http{app};
    if (auto started = runtime.block_on(mcp_http::start_mcp_http_server(http)); !started.ok()) {
        core::log_line(kTag, "start-up failed: {}", started.error());
        lifecycle::shutdown(lifecycle_app);
        return 1;
    }
    runtime.start_all_workers();
    mcp_http::start_port_file_heartbeat(runtime, *app_state);
    app_state_for_launches = app_state;
    // Ready for agents from this moment: say so now, not at the next refresh.
    lifecycle::apply_status_labels(lifecycle_app);
    // The refresh starts only now, as each round probes the machine for
    // browsers and PowerPoint, which the start does not wait for (its first
    // round reuses the probe just made).
    lifecycle::start_status_refresh(lifecycle_app);
    // Holding the guard, no other Hub writes here: what an earlier run's
    // writes left when it died goes. Only files a minute old are taken, so
    // the writes agents start once the port file is there are safe from it,
    // and nobody waits for the sweep before the port file.
    sweep_leftover_temporaries();

    shell.post([&args, lifecycle_app, sharing_app] {
        core::log_line(kTag, "{} {} started{} (product folder {})", paths::product_name(), QUENDA_VERSION,
                       headless_launch(args) ? ", silently" : "", paths::plotwright_dir().value_or(paths::Path("?")).string());
        lifecycle_app.runtime.spawn(start_sharing_soon(sharing_app));
        if (!headless_launch(args)) {
            lifecycle_app.runtime.spawn(open_hub_window_soon(lifecycle_app));
        }
    });
    const int code = shell.run();
    shell_running->store(false, std::memory_order_release);
    // The last calls' answers went out before their log entries were written.
    if (!mcp_editor::wait_for_log(kLogWriteAtExit)) core::log_line(kTag, "tool-call log entries were left unwritten");
    gslides_head::set_service_call({});
    template_guides::uninstall(*sharing_app);
    slide_templates::uninstall();
    pptx_preview::shutdown(*previews);
    // The handlers above reach the shell; end them before it goes.
    quit_signals.stop();
    lifecycle::shutdown(lifecycle_app);
    shell_ready.store(false, std::memory_order_release);
    guard.reset();
    return code;
}

}  // namespace hub
