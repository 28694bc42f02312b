/*
 * Records what a page receives and lets another thread inspect it, wait for it or act as the page.
 * Callbacks store loads, events, scripts and unloads under one mutex and signal a condition
 * variable that the waiting methods sleep on. Readers get copies, so their results stay steady
 * while more arrives. Calls made as the page go through the context kept by the latest load, so a
 * load must come first.
 */
#include "platform/recording_driver.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform {

// Adds to the reactions already registered for the event and does not replace them. Events
// recorded earlier are not replayed.
void RecordingDriver::react(std::string event, Reaction reaction) {
    std::lock_guard lock(mutex_);
    reactions_.emplace(std::move(event), std::move(reaction));
}

void RecordingDriver::on_load(const std::shared_ptr<PageContext>& page) {
    std::lock_guard lock(mutex_);
    page_ = page;
    ++loads_;
    changed_.notify_all();
}

void RecordingDriver::on_event(const std::string& event, const Json& payload) {
    // Reactions and page are copied so that the reactions run with the mutex free; one that calls
    // events() or react() would otherwise lock it twice. The event is recorded before they run, so
    // wait_for_events may return while a reaction is still working.
    std::vector<Reaction> reactions;
    std::shared_ptr<PageContext> page;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{event, payload});
        const auto [first, last] = reactions_.equal_range(event);
        for (auto it = first; it != last; ++it) reactions.push_back(it->second);
        page = page_;
        changed_.notify_all();
    }
    if (!page) return;
    for (auto& reaction : reactions) reaction(*page, payload);
}

void RecordingDriver::on_eval(const std::string& script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    changed_.notify_all();
}

// The page context is kept, so page() still returns it after an unload; its calls then answer that
// the page is gone.
void RecordingDriver::on_unload() {
    std::lock_guard lock(mutex_);
    ++unloads_;
    changed_.notify_all();
}

int RecordingDriver::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

int RecordingDriver::unloads() const {
    std::lock_guard lock(mutex_);
    return unloads_;
}

std::vector<RecordingDriver::Event> RecordingDriver::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Json> RecordingDriver::events_named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> payloads;
    for (const auto& event : events_) {
        if (event.name == name) payloads.push_back(event.payload);
    }
    return payloads;
}

std::vector<std::string> RecordingDriver::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::shared_ptr<PageContext> RecordingDriver::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

template <typename Ready>
bool RecordingDriver::wait(std::chrono::milliseconds timeout, Ready ready) const {
    std::unique_lock lock(mutex_);
    // Tests the condition before sleeping and once more at the time-out, and returns that last
    // result. The condition runs with the mutex held, so it must read the fields directly and not
    // through the locking getters.
    return changed_.wait_for(lock, timeout, ready);
}

// Counts run from the driver's creation, so after one load and one reload a count of 2 is met at
// once.
bool RecordingDriver::wait_for_loads(int count, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return loads_ >= count; });
}

bool RecordingDriver::wait_for_unloads(int count, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return unloads_ >= count; });
}

bool RecordingDriver::wait_for_events(const std::string& name, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                      [&](const Event& e) { return e.name == name; })) >= count;
    });
}

bool RecordingDriver::wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait(timeout, [&] { return scripts_.size() >= count; });
}

InvokeResponse RecordingDriver::invoke(std::string command, Json args, std::chrono::milliseconds timeout) {
    // page() has released the mutex by the time invoke_sync blocks, so callbacks can go on
    // recording during the wait.
    auto current = page();
    if (!current) return InvokeResponse::failure(fmt::format("no page is loaded to invoke {}", command));
    return current->invoke_sync(PageCall{std::move(command), std::move(args), std::nullopt}, timeout);
}

InvokeResponse RecordingDriver::invoke_raw(std::string command, RawBody body, std::chrono::milliseconds timeout) {
    auto current = page();
    if (!current) return InvokeResponse::failure(fmt::format("no page is loaded to invoke {}", command));
    // The arguments are null because a raw body takes their place.
    return current->invoke_sync(PageCall{std::move(command), Json(nullptr), std::move(body)}, timeout);
}

core::Result<SchemeResponse> RecordingDriver::fetch(std::string url, std::chrono::milliseconds timeout) {
    auto current = page();
    if (!current) return core::fail("no page is loaded to fetch {}", url);
    SchemeRequest request;
    request.url = std::move(url);
    return current->fetch_sync(std::move(request), timeout);
}

void RecordingDriver::emit(std::string event, Json payload) {
    // Without a page the event is dropped and the caller is not told, unlike invoke and fetch,
    // which answer with an error.
    if (auto current = page()) current->emit(std::move(event), std::move(payload));
}

}  // namespace platform
