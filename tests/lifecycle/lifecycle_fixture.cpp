/*
 * Runs the lifecycle code on a headless shell with scripted pages and dialogs. A close that
 * prompts takes its answer from a queue; a request to save reaches the page's driver, which
 * replies by invoking report_close_save_result, and handle_command passes that on to the lifecycle
 * code. The queue, the pages, their behaviours and the recorded requests are shared between test
 * and callbacks, so mutex_ guards them.
 */
#include "lifecycle_fixture.h"

#include "lifecycle/window_events.h"
#include "popup/chart_windows.h"
#include "popup/registry.h"

namespace lifecycle_test {
namespace {

// Tests close their only window and then go on asking the shell about it, so the shell must not
// exit with the last window.
platform::HeadlessShellOptions quiet_options() {
    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    return options;
}

}  // namespace

// The hooks, driver factory, message policy and command handler are all in place before start(),
// so no window or dialog can come up without them.
LifecycleTest::LifecycleTest() : shell(quiet_options()) {
    life.timings.status_refresh = 20ms;
    // Long enough for a page that replies at once; the test with a silent page lowers it.
    life.timings.close_save_limit = 2s;
    life.timings.quit_save_limit = 2s;
    life.hooks.open_hub_window = [this]() -> core::Status {
        ++hub_window_opens_;
        return {};
    };
    shell.set_driver_factory("", [this](const platform::WindowOptions& options) {
        auto driver = std::make_shared<platform::RecordingDriver>();
        driver->react(std::string(lifecycle::kRequestSaveBeforeCloseEvent),
                      [this](platform::PageContext& page, const Json&) {
                          // A page saves successfully unless save_behaviour named its label.
                          Save behaviour = Save::reports_saved;
                          {
                              // The inner block frees the mutex before the reply is sent, so
                              // nothing the reply sets off can block on it. The request is
                              // recorded even for a silent page, which lets a test see that it was
                              // asked.
                              std::lock_guard lock(mutex_);
                              save_requests_.push_back(page.label());
                              if (const auto found = behaviours_.find(page.label()); found != behaviours_.end()) {
                                  behaviour = found->second;
                              }
                          }
                          if (behaviour == Save::silent) return;
                          const bool saved = behaviour == Save::reports_saved;
                          page.invoke(platform::PageCall{"report_close_save_result", Json{{"saved", saved}}, std::nullopt}, [](platform::InvokeResponse) {});
                      });
        std::lock_guard lock(mutex_);
        // The entry outlives its window, and a new window with the same label replaces it.
        pages_[options.label] = driver;
        return driver;
    });
    shell.set_message_policy([this](const platform::MessageDialog& dialog) {
        std::lock_guard lock(mutex_);
        // Once the queue is empty, a dialog gets the cautious answer for its buttons, so an
        // unexpected prompt does not hang the test.
        if (answers_.empty()) return platform::cautious_answer(dialog.buttons);
        const auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
    shell.set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
        handle_command(std::move(request), std::move(respond));
    });
    lifecycle::install(app);
    EXPECT_TRUE(shell.start());
}

LifecycleTest::~LifecycleTest() {
    (void)shell.settle();
    lifecycle::shutdown(app);
}

// The state is recorded before the window opens, since a chart window without one counts as dirty
// and would prompt.
std::string LifecycleTest::open_chart(const std::string& label, bool dirty) {
    EXPECT_TRUE(popup::register_chart_window(state, label, Json::object()).ok());
    EXPECT_TRUE(state.window_states.with([&](auto& states) { states[label].dirty = dirty; }).ok());
    open_window(label);
    return label;
}

void LifecycleTest::open_window(const std::string& label, bool focus) {
    platform::WindowOptions options;
    options.label = label;
    options.url = std::string(popup::kChartPageUrl);
    options.focus = focus;
    EXPECT_TRUE(shell.create_window(options).ok()) << label;
    // Waits for the first load, so that events sent by the test find a page that is ready.
    EXPECT_TRUE(page(label)->wait_for_loads(1));
}

bool LifecycleTest::is_dirty(const std::string& label) {
    bool dirty = false;
    // A label that is not recorded gives false. The lookup uses contains and at, so asking does
    // not add an entry.
    state.window_states.try_with([&](auto& states) { dirty = states.contains(label) && states.at(label).dirty; });
    return dirty;
}

std::shared_ptr<platform::RecordingDriver> LifecycleTest::page(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto found = pages_.find(label);
    EXPECT_NE(found, pages_.end()) << "no page for " << label;
    // A missing page fails the test but still returns an empty driver, so callers can use the
    // result without a null check.
    return found == pages_.end() ? std::make_shared<platform::RecordingDriver>() : found->second;
}

void LifecycleTest::answer_dialogs(std::vector<platform::MessageAnswer> answers) {
    std::lock_guard lock(mutex_);
    // Replaces what is left in the queue, so unused answers do not leak into the next case.
    answers_.assign(answers.begin(), answers.end());
}

void LifecycleTest::save_behaviour(const std::string& label, Save behaviour) {
    std::lock_guard lock(mutex_);
    behaviours_[label] = behaviour;
}

std::vector<std::string> LifecycleTest::save_requests() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can poll it while pages add to the list.
    return save_requests_;
}

void LifecycleTest::handle_command(platform::InvokeRequest request, platform::Responder respond) {
    if (request.command != "report_close_save_result") {
        respond(platform::InvokeResponse::failure("Command " + request.command + " not found"));
        return;
    }
    // The label comes from the request, not from its arguments, so a page can report only for its
    // own window. The argument "saved" must be there as a boolean, as at() and get() throw
    // otherwise.
    auto reported = lifecycle::report_close_save_result(popup::App{shell, state}, request.window_label,
                                                        request.args.at("saved").get<bool>());
    respond(reported ? platform::InvokeResponse::value(nullptr) : platform::InvokeResponse::failure(reported.error()));
}

}  // namespace lifecycle_test
