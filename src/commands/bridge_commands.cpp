#include "commands/bridge_commands.h"

#include "browser_bridge/status.h"
#include "chrome_policy/install.h"
#include "commands/report_commands.h"
#include "commands/session_commands.h"
#include "platform/browser_opener.h"
#include "popup/app_state.h"
#include "presence_probe/host_tools.h"

#include <memory>

namespace commands {
namespace {

core::Result<platform::BrowserOpener*> browser_opener(const Call& call) {
    auto* holder = TRY(call.state<std::shared_ptr<platform::BrowserOpener>>(kBrowserName));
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

}  // namespace commands
