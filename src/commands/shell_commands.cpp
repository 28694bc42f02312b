#include "commands/shell_commands.h"

#include "core/log.h"
#include "features/features.h"
#include "paths/paths.h"

#include <fmt/format.h>

namespace commands {

Outcome feature_flags(Call&) { return Json(features::feature_flags()); }

Outcome hub_instance_name(Call&) {
    auto name = paths::instance_name();
    return name ? Json(std::move(*name)) : Json(nullptr);
}

Outcome store_file(Call&) { return Json(paths::store_file()); }

Outcome hub_show_current_window(Call& call) {
    platform::Shell& shell = *call.app.shell;
    if (auto shown = shell.show(call.window_label); !shown) {
        return core::fail(fmt::format(fmt::runtime(kShowWindowFailed), shown.error()));
    }
    if (auto focused = shell.set_focus(call.window_label); !focused) {
        return core::fail(fmt::format(fmt::runtime(kFocusWindowFailed), focused.error()));
    }
    return Answer{};
}

// One write per line, so a page's log lines never interleave with the lines
// other threads write at the same moment.
Outcome popover_log(Call& call) {
    core::log_line(fmt::format("popover:{}", call.window_label),
                   fmt::format("{}: {}", call.args.text("level"), call.args.text("message")));
    return Answer{};
}

}  // namespace commands
