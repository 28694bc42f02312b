/*
 * Builds and tears down the surroundings of the preview tests and plays the outside programs. The
 * constructor gives the players to the services, starts the shell and attaches a listening page to
 * a hidden window; tests then call the module and compare what the page heard and the players
 * recorded. The opener and the tools guard their state with a mutex and hand out copies, so a test
 * can look while a task on another thread records.
 */
#include "preview_fixture.h"

#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"

#include <thread>

namespace preview_test {

core::Result<int> RecordingOpener::open_and_wait(std::string_view target, std::optional<std::string_view>) {
    TRY(start(target));
    return 0;
}

core::Status RecordingOpener::start(std::string_view target) {
    std::lock_guard lock(mutex_);
    // A failed start returns before the target is noted, so opened() lists only what was really
    // started.
    if (failure_) return core::fail(*failure_);
    opened_.emplace_back(target);
    return {};
}

void RecordingOpener::fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
}

std::vector<fs::path> RecordingOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void ScriptedTools::script(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

std::vector<std::string> ScriptedTools::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

core::Result<presence_probe::ToolRun> ScriptedTools::plutil_json(const fs::path&) {
    return core::fail(std::string(presence_probe::kNotAvailableText));
}

core::Result<presence_probe::ToolRun> ScriptedTools::profiles_show_configuration() {
    return core::fail(std::string(presence_probe::kNotAvailableText));
}

core::Result<presence_probe::ToolRun> ScriptedTools::osascript(std::string_view script) {
    Behaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        // Noted before `startable` is looked at, so a tool that cannot start still counts as
        // asked.
        scripts_.emplace_back(script);
        behaviour = behaviour_;
    }
    if (!behaviour.startable) return core::fail(std::string(presence_probe::kNotAvailableText));
    // The sleep happens on a copy and outside the lock, so script() and scripts() do not block
    // during a slow run.
    std::this_thread::sleep_for(behaviour.runs_for);
    return presence_probe::ToolRun{behaviour.exit_status, ""};
}

platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    // Closing the last window must not end the shell in the middle of a test; the destructor asks
    // for the exit itself.
    options.exit_when_last_window_closes = false;
    return options;
}

PreviewTest::PreviewTest() {
    services.opener = opener;
    services.host_tools = tools;
    services.browser = browser;
    EXPECT_TRUE(shell.start());
    platform::WindowOptions options;
    options.label = "listener";
    options.url = "hubwindow://localhost/index.html";
    options.visible = false;
    options.focus = false;
    EXPECT_TRUE(shell.create_window(options).ok());
    EXPECT_TRUE(shell.attach_driver("listener", page).ok());
    // Waits for the page's first load, so a test body does not begin with a listener that is still
    // loading.
    EXPECT_TRUE(page->wait_for_loads(1));
}

PreviewTest::~PreviewTest() {
    // The view's watcher runs on the run time: it goes first.
    pptx_preview::shutdown(services);
    shell.request_exit(0);
    // The wait is bounded and its result dropped, so a shell slow to stop does not hang the run or
    // fail a test.
    static_cast<void>(shell.wait_for_exit(10s));
}

std::vector<Json> PreviewTest::heard(const std::string& event) {
    EXPECT_TRUE(shell.settle());
    return page->events_named(event);
}

std::vector<std::string> PreviewTest::heard_names() {
    EXPECT_TRUE(shell.settle());
    std::vector<std::string> names;
    for (const auto& event : page->events()) {
        if (event.name != "hub-connection-status") names.push_back(event.name);
    }
    return names;
}

std::string PreviewTest::listed(const fs::path& path) {
    // Throws if the file does not exist, so a test that wants a missing file lists it first and
    // removes it afterwards. Two names for one file share an id.
    const fs::path canonical = fs::canonical(path);
    std::string id = pptx_preview::preview_id(canonical);
    auto held = record.lock();
    pptx_preview::push_recent(*held, id, canonical);
    return id;
}

fs::path PreviewTest::file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    hubtest::write_file(path, bytes);
    return path;
}

}  // namespace preview_test
