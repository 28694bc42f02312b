/*
 * Passes the page's sharing requests to the sharing module. The two tasks hold a shared handle to
 * the Sharing object, so it outlives their waits, while sharing_state reads it within the call and
 * makes do with a plain pointer.
 */
#include "commands/sharing_commands.h"

#include <memory>

#include "runtime/runtime.h"
#include "sharing/cache.h"
#include "sharing/proxy.h"
#include "sharing/sharing.h"

namespace commands {

core::Result<std::shared_ptr<sharing::Sharing>> sharing_handle(const Call& call) {
    sharing::Sharing* app = TRY(call.state<sharing::Sharing>(kSharingName));
    // Works only while a shared_ptr owns the object; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    return app->shared_from_this();
}

// A missing flag counts as false, that is, as the user's own call.
bool via_agent_flag(const Call& call) { return call.args.optional_boolean("viaAgent").value_or(false); }

runtime::Task<Outcome> sharing_call(Call call) {
    auto app = sharing_handle(call);
    if (!app) co_return app.take_error();
    auto calling = sharing::sharing_call(std::move(*app), call.args.text("method"), call.args.text("path"),
                                         call.args.optional_json("body"), via_agent_flag(call));
    auto reply = co_await std::move(calling);
    if (!reply.ok()) co_return reply.take_error();
    co_return Answer(std::move(reply).value());
}

// After the look-up there is no error branch: the awaited value is the state itself, not a result
// that may have failed.
runtime::Task<Outcome> sharing_refresh(Call call) {
    auto found = call.state<sharing::Sharing>(kSharingName);
    if (!found) co_return found.take_error();
    auto refreshing = sharing::sharing_refresh((*found)->shared_from_this());
    auto state = co_await std::move(refreshing);
    co_return Answer(std::move(state));
}

Outcome sharing_state(Call& call) {
    sharing::Sharing* app = TRY(call.state<sharing::Sharing>(kSharingName));
    return Answer(sharing::sharing_state(*app));
}

}  // namespace commands
