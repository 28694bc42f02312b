/*
 * Answers the bridge's status, brings a presentation forward, starts the extension's installation
 * and sends a chart request to the extension. The handlers fetch shared objects from the call's
 * state by name, and a failed lookup ends the command with its error. The first three answer
 * directly; hub_send_chart_to_slides is a coroutine that waits for the extension's reply.
 */
#include "commands/bridge_commands.h"

#include "browser_bridge/remote_calls.h"
#include "browser_bridge/status.h"
#include "chrome_policy/install.h"
#include "commands/report_commands.h"
#include "commands/session_commands.h"
#include "platform/browser_opener.h"
#include "popup/app_state.h"
#include "presence_probe/host_tools.h"
#include "crypto/crypto.h"
#include "runtime/runtime.h"

#include <memory>

namespace commands {
namespace {

core::Result<platform::BrowserOpener*> browser_opener(const Call& call) {
    auto* holder = TRY(call.state<std::shared_ptr<platform::BrowserOpener>>(kBrowserName));
    // The pointer is borrowed: the shared_ptr kept in the state goes on owning the opener.
    return holder->get();
}

}  // namespace

Outcome hub_bridge_status(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    return Answer(browser_bridge::hub_bridge_status(state->bridge));
}

Outcome focus_slides_presentation(Call& call) {
    platform::BrowserOpener* browser = TRY(browser_opener(call));
    TRY(browser_bridge::focus_slides_presentation(presence_probe::system_host_tools(), *browser,
                                                  call.args.text("url"), call.args.text("presentationId")));
    return Answer{};
}

Outcome install_chrome_extension(Call& call) {
    platform::BrowserOpener* browser = TRY(browser_opener(call));
    return Answer(TRY(chrome_policy::install_chrome_extension(*browser)));
}

// Takes the call by value, so that it lives in the coroutine's frame across the wait.
runtime::Task<Outcome> hub_send_chart_to_slides(Call call) {
    auto state = call.state<popup::AppState>(kAppStateName);
    if (!state.ok()) co_return state.take_error();
    browser_bridge::BrowserBridgeState& bridge = (*state)->bridge;
    // The checks from here to the active tab run before anything is sent, and each ends the
    // command with its own error.
    if (!bridge.extension_connected.load()) co_return core::fail(std::string(browser_bridge::kExtensionNotConnectedText));
    auto bridge_id = bridge.sole_settled_ce_bridge();
    if (!bridge_id.ok()) co_return bridge_id.take_error();
    const auto tab = bridge.active_presentation();
    if (!tab) co_return core::fail("No active Google Slides tab reported by the extension");
    // The same id goes into the envelope and to await_bridge_rpc, so it is copied into the JSON
    // first and moved out only afterwards.
    std::string request_id = crypto::uuid_v4();
    core::Json envelope = browser_bridge::make_envelope(
        "open_chart", core::Json{{"presentationId", tab->presentation_id},
                                 {"requestId", request_id},
                                 {"slideId", core::json_or_null(tab->slide_id)},
                                 {"tabId", tab->tab_id},
                                 {"windowLabel", call.args.text("windowLabel")}});
    auto outcome = co_await browser_bridge::await_bridge_rpc(bridge, std::move(bridge_id).value(), std::move(request_id),
                                                             std::move(envelope), browser_bridge::kCreateTimeout);
    if (!outcome.ok()) co_return outcome.take_error();
    const auto& result = outcome->result;
    // The answer record, members in its declared order.
    core::Json answer{{"ok", result.ok}};
    // Absent members are left out rather than sent as null, so a bare success is {"ok": true}.
    if (result.error) answer["error"] = *result.error;
    if (result.object_id) answer["objectId"] = *result.object_id;
    co_return Answer(std::move(answer));
}

}  // namespace commands
