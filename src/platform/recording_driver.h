// A scripted page for tests: records everything its window sends it and lets
// the test act as the page.
//
//     auto page = std::make_shared<platform::RecordingDriver>();
//     page->react("plotwright:mcp-op", [](platform::PageContext& ctx, const Json& op) {
//         ctx.invoke({"report_mcp_op_result", {{"requestId", op["requestId"]}, {"ok", true}}}, [](auto) {});
//     });
//     shell.set_driver_factory("chart-", [page](const auto&) { return page; });
//     ...
//     ASSERT_TRUE(page->wait_for_events("plotwright:popover-payload", 1));
//     auto answer = page->invoke("get_window_boot", Json::object());
//
// Recording happens on the page thread; every reader may be called from any
// thread.
#pragma once

#include "platform/page_driver.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class RecordingDriver : public PageDriver {
public:
    using Reaction = std::function<void(PageContext& page, const Json& payload)>;
    static constexpr std::chrono::milliseconds kWait{5000};

    struct Event {
        std::string name;
        Json payload;
    };

    // Runs `reaction` on the page thread each time the event arrives, after
    // it is recorded.
    void react(std::string event, Reaction reaction);

    void on_load(const std::shared_ptr<PageContext>& page) override;
    void on_event(const std::string& event, const Json& payload) override;
    void on_eval(const std::string& script) override;
    void on_unload() override;

    int loads() const;
    int unloads() const;
    std::vector<Event> events() const;
    // Payloads of the events with this name, oldest first.
    std::vector<Json> events_named(const std::string& name) const;
    std::vector<std::string> scripts() const;
    // The context of the current load; null before the first load.
    std::shared_ptr<PageContext> page() const;

    // Wait until at least `count` of the thing was recorded; false on time-out.
    bool wait_for_loads(int count, std::chrono::milliseconds timeout = kWait) const;
    bool wait_for_unloads(int count, std::chrono::milliseconds timeout = kWait) const;
    bool wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout = kWait) const;
    bool wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout = kWait) const;

    // Acting as the page, from the calling thread; they wait for the answer.
    // Without a loaded page they fail as a gone page does.
    InvokeResponse invoke(std::string command, Json args, std::chrono::milliseconds timeout = kWait);
    InvokeResponse invoke_raw(std::string command, RawBody body, std::chrono::milliseconds timeout = kWait);
    core::Result<SchemeResponse> fetch(std::string url, std::chrono::milliseconds timeout = kWait);
    void emit(std::string event, Json payload);

private:
    template <typename Ready>
    bool wait(std::chrono::milliseconds timeout, Ready ready) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<PageContext> page_;
    int loads_ = 0;
    int unloads_ = 0;
    std::vector<Event> events_;
    std::vector<std::string> scripts_;
    std::multimap<std::string, Reaction> reactions_;
};

}  // namespace platform
