// Commands of the extension and add-in bridge's status: what chart windows
// ask about the extension, bringing a Slides presentation forward, and
// installing the extension.
#pragma once

#include "commands/command_table.h"

namespace commands {

// {"activePresentation", "extensionConnected", "hubEpoch", "syncing"}.
Outcome hub_bridge_status(Call& call);
// {url, presentationId}: the presentation's tab brought forward, or its
// address opened in the browser.
Outcome focus_slides_presentation(Call& call);
// Opens the extension's Web Store page unless it is installed: {"opened", "path"}.
Outcome install_chrome_extension(Call& call);
// {windowLabel}: asks the extension to open that chart window's chart in the
// active Slides tab of the one connected profile; answers the extension's
// verdict {"ok", "error"?, "objectId"?} (a refusal by the extension is an
// answer, not a rejection).
runtime::Task<Outcome> hub_send_chart_to_slides(Call call);

}  // namespace commands
