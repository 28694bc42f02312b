// What a page does inside a window, played by native code.
//
// HeadlessShell shows no web content. Whatever a window's page would do (call
// commands, listen to events, run evaluated scripts, emit events, load
// pictures from the Hub's URL schemes) is done by a PageDriver attached to the
// window: scripted drivers in tests, native stand-ins for the pages that the
// Hub relies on.
//
// Each window with a driver has a page thread of its own, as a web view has
// its own content process. Every callback of a driver runs on that thread, in
// the order the shell sent it, so a driver may block (for example on
// invoke_sync) without holding up the shell's main thread or other pages.
#pragma once

#include "platform/shell.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// One call of a named command, as a page makes it.
struct PageCall {
    std::string command;
    Json args = Json::object();  // ignored when a raw body is sent
    std::optional<RawBody> raw;
};

// What a driver may do as the page of its window. A context belongs to one
// load of the page: once the page is unloaded (window closed, page reloaded
// or stopped) every call answers "the page of window {label} is gone".
// Every method may be called from any thread.
class PageContext {
public:
    using Answer = std::function<void(InvokeResponse)>;
    using FetchAnswer = std::function<void(core::Result<SchemeResponse>)>;

    virtual ~PageContext() = default;

    virtual const std::string& label() const = 0;
    // The page's address: the window's URL. The command gate judges calls by it.
    virtual const std::string& origin() const = 0;
    virtual bool loaded() const = 0;

    // Invokes a command as this window; `on_answer` runs later on the page's
    // thread (and is dropped if the page is gone by then).
    virtual void invoke(PageCall call, Answer on_answer) = 0;
    // Invokes and waits at most `timeout` for the answer; a time-out answers
    // "no answer to {command} within {n} ms". Never call it on the shell's
    // main thread, which must be free to run the command.
    virtual InvokeResponse invoke_sync(PageCall call, std::chrono::milliseconds timeout) = 0;

    // Emits an event to the native listeners (Shell::listen).
    virtual void emit(std::string event, Json payload) = 0;

    // Loads an address of a registered URL scheme, as an <img> or fetch()
    // would; "no handler for the URL scheme {scheme}" when none is registered.
    virtual void fetch(SchemeRequest request, FetchAnswer on_answer) = 0;
    virtual core::Result<SchemeResponse> fetch_sync(SchemeRequest request, std::chrono::milliseconds timeout) = 0;
};

class PageDriver {
public:
    virtual ~PageDriver() = default;

    // The page has loaded; `page` stays usable until on_unload.
    virtual void on_load(const std::shared_ptr<PageContext>& page) = 0;
    // An event sent to this window (emit_to) or to every window (emit).
    virtual void on_event(const std::string& event, const Json& payload) { (void)event, (void)payload; }
    // A script the native side evaluated in the page.
    virtual void on_eval(const std::string& script) { (void)script; }
    // The page is going away: closed window, reload or stopped content.
    virtual void on_unload() {}
};

// Makes the driver of a new window, or nothing to leave it without one.
using PageDriverFactory = std::function<std::shared_ptr<PageDriver>(const WindowOptions& options)>;

}  // namespace platform
