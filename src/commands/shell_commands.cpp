#include "commands/shell_commands.h"

#include "core/log.h"
#include "lifecycle/hub_window.h"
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
    TRY(lifecycle::hub_show_current_window(*call.app.shell, call.window_label));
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
