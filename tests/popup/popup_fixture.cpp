/*
 * Runs a headless shell whose windows get recording drivers in place of real pages, and plays the
 * application's part around it. Opening a window makes a driver, loaded with the reactions
 * registered so far and filed under the window's label for tests to fetch. Commands a page invokes
 * go to one handler, which turns them into answers on the state's pending tables. Destroying a
 * window other than a popover cleans up its state. Drivers, reactions and close-request counts
 * share one mutex.
 */
#include "popup_fixture.h"

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace popup_test {

PopupTest::PopupTest(platform::HeadlessShellOptions options) : shell(std::move(options)) {
    state.set_status_labels_refresher([this] { ++status_refreshes_; });
    shell.set_driver_factory("", [this](const platform::WindowOptions& options) {
        auto driver = std::make_shared<platform::RecordingDriver>();
        // Reactions are copied into the driver under the lock, so one registered later reaches
        // only windows opened after it. A label used again refers to its newest driver.
        std::lock_guard lock(mutex_);
        for (const auto& [event, reaction] : reactions_) driver->react(event, reaction);
        pages_[options.label] = driver;
        return driver;
    });
    // As the Hub's window-event handler does: every window but a popover is
    // forgotten once destroyed.
    shell.on_window_event([this](platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::close_requested) {
            std::lock_guard lock(mutex_);
            ++close_requests_[event.label];
        }
        if (event.kind == platform::WindowEventKind::destroyed && !popup::is_popover_window(event.label)) {
            EXPECT_TRUE(popup::cleanup_closed_window(state, event.label).ok());
        }
    });
    shell.set_command_handler(
        [this](platform::InvokeRequest request, platform::Responder respond) { handle_command(std::move(request), std::move(respond)); });
    // Started last, once the driver factory, event handler and command handler are in place.
    EXPECT_TRUE(shell.start());
}

// A page's report may still be on its way out of the shell's main thread
// (inside a one-shot send) when the task it woke has already finished; the
// run time must outlive that send, so the shell settles before the run time
// goes.
PopupTest::~PopupTest() { EXPECT_TRUE(shell.settle()); }

std::shared_ptr<platform::RecordingDriver> PopupTest::page(const std::string& label) {
    std::shared_ptr<platform::RecordingDriver> driver;
    {
        // The lock covers only the lookup. Waiting for the load while holding it would block the
        // driver factory and the close-request counter, which take the same mutex.
        std::lock_guard lock(mutex_);
        if (const auto found = pages_.find(label); found != pages_.end()) driver = found->second;
    }
    EXPECT_TRUE(driver) << "no page for " << label;
    if (driver) {
        EXPECT_TRUE(driver->wait_for_loads(1));
    }
    return driver;
}

void PopupTest::react_everywhere(std::string event, platform::RecordingDriver::Reaction reaction) {
    std::lock_guard lock(mutex_);
    reactions_.emplace_back(std::move(event), std::move(reaction));
}

void PopupTest::fail_pages(std::string prefix) {
    // The factory throws instead of returning a driver, so a test can see what happens when a page
    // cannot be made.
    shell.set_driver_factory(std::move(prefix), [](const platform::WindowOptions&) -> std::shared_ptr<platform::PageDriver> {
        throw std::runtime_error("no page");
    });
}

int PopupTest::close_requests(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto found = close_requests_.find(label);
    return found == close_requests_.end() ? 0 : found->second;
}

// The registry's side of the chart front end's report commands.
void PopupTest::handle_command(platform::InvokeRequest request, platform::Responder respond) {
    const Json& args = request.args;
    const std::string& label = request.window_label;
    core::Status done;
    // Only a failure is passed on. A count of zero means nobody was waiting, which is still a
    // success for the page that reported.
    auto answered = [&](core::Result<std::size_t> count) {
        if (!count) done = count.take_error();
    };
    if (request.command == "report_mcp_op_result") {
        popup::McpOpResult result;
        result.ok = args.at("ok").get<bool>();
        // The error and details fields are optional, so each is looked up only after checking that
        // it is there.
        if (args.contains("error")) result.error = args["error"].get<std::string>();
        if (args.contains("details")) result.details = args["details"];
        answered(state.pending_mcp_ops.answer(args.at("requestId").get<std::string>(), result));
    } else if (request.command == "report_mcp_chart_ready") {
        done = popup::record_ready_report(state, label, args.at("ready").get<bool>());
    } else if (request.command == "report_close_save_result") {
        answered(state.pending_close_saves.answer(label, args.at("saved").get<bool>()));
    } else if (request.command == "save_chart") {
        const auto saved = popup::McpResponse::saved(args.at("path").get<std::string>());
        // The picture is stored before the waiter is answered, so whoever wakes up already finds
        // it in the results.
        state.mcp_results.try_with([&](popup::McpResultTable& results) { results.put(label, saved); });
        answered(state.pending_mcp_requests.answer(label, saved));
    } else {
        respond(platform::InvokeResponse::failure("Command " + request.command + " not found"));
        // Returns here because the request has been responded to; falling through would respond a
        // second time.
        return;
    }
    respond(done ? platform::InvokeResponse::value(nullptr) : platform::InvokeResponse::failure(done.error()));
}

}  // namespace popup_test
