/*
 * Sets or clears the chart-defaults set of one template, and answers which set applies to a
 * previewed file. Setting runs in a fixed order: check that the set exists, ask whether the
 * template lives in a remote space, then either patch it there or change the local store. The
 * checks and the store change go through run_blocking, and each failure ends the task with that
 * error.
 */
#include "slide_templates/template_chart_defaults.h"

#include <utility>

#include "chart_templates/style_store.h"
#include "core/json.h"
#include "runtime/runtime.h"
#include "slide_templates/deck_defaults.h"
#include "slide_templates/lookup.h"
#include "slide_templates/remote.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

// Checks the id names a set before anything changes.
core::Status known_set(const std::optional<std::string>& chart_defaults_id) {
    if (!chart_defaults_id) return {};
    TRY(chart_templates::resolve_style(std::string_view(*chart_defaults_id)));
    return {};
}

core::Status assign_here(const std::string& id, const std::optional<std::string>& chart_defaults_id) {
    return update_store([&](File& store) -> core::Result<bool> {
        // A failure of assign leaves the lambda here, so update_store saves nothing; the true
        // below is what makes it save.
        TRY(assign(store, id, chart_defaults_id));
        return true;
    });
}

}  // namespace

runtime::Task<core::Status> presentation_template_set_chart_defaults(std::shared_ptr<sharing::Sharing> app,
                                                                     std::string id,
                                                                     std::optional<std::string> chart_defaults_id) {
    // The lambdas below capture this local and `id` by reference, which holds because each task is
    // awaited before the coroutine goes on.
    const std::optional<std::string> value = filled(chart_defaults_id);
    auto checking = runtime::run_blocking([&value] { return known_set(value); });
    auto checked = co_await std::move(checking);
    if (!checked.ok()) co_return checked.take_error();

    auto asking = runtime::run_blocking([&id] { return remote_space(id); });
    auto space = co_await std::move(asking);
    if (!space.ok()) co_return space.take_error();
    if (*space) {
        core::Json body = core::Json::object();
        body["chart_defaults_id"] = core::json_or_null(value);
        // `id` is moved only on this branch, which returns, so the local branch below still has it
        // whole.
        auto patching = patch_remote(std::move(app), std::move(id), std::move(body));
        co_return co_await std::move(patching);
    }
    auto assigning = runtime::run_blocking([&id, &value] { return assign_here(id, value); });
    co_return co_await std::move(assigning);
}

runtime::Task<std::optional<std::string>> chart_defaults_for_file(gslides::client::Google google,
                                                                  std::string preview_ref) {
    Target target;
    target.preview_ref = std::move(preview_ref);
    auto deciding = chart_defaults_for_deck(google, std::move(target));
    co_return co_await std::move(deciding);
}

}  // namespace slide_templates
