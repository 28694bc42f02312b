/*
 * Gives two other modules a way to call the guides. install hands the sharing run a refresh
 * callback and puts a naming callback into the Google heads' service table; uninstall overwrites
 * both with empty ones. A naming request goes from that table through edition_of to edition_name,
 * provided the handle can still be locked.
 */
#include "template_guides/hooks.h"

#include <optional>
#include <string>
#include <utility>

#include "gslides_head/create.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "template_guides/guides.h"
#include "template_guides/naming.h"

namespace template_guides {

namespace {

// The handle is held weakly: the Google heads' services live in a
// process-wide table that may outlast it.
runtime::Task<std::optional<std::string>> edition_of(std::weak_ptr<sharing::Sharing> weak, std::string template_id) {
    auto app = weak.lock();
    if (!app) co_return std::nullopt;
    auto naming = edition_name(std::move(app), std::move(template_id));
    co_return co_await std::move(naming);
}

void set_edition_names(gslides_head::EditionName names) {
    const auto registered = gslides_head::template_services();
    if (!registered) return;
    // The table is copied, changed in one field and set back whole, so the services others put
    // there are kept. Without a registered table the names are dropped.
    gslides_head::TemplateServices services = *registered;
    services.edition_name = std::move(names);
    gslides_head::set_template_services(std::move(services));
}

}  // namespace

void install(std::shared_ptr<sharing::Sharing> app) {
    app->register_guide_refresh([](std::shared_ptr<sharing::Sharing> run_app) { return refresh(std::move(run_app)); });
    std::weak_ptr<sharing::Sharing> weak = app;
    set_edition_names([weak](std::string template_id) { return edition_of(weak, std::move(template_id)); });
}

void uninstall(sharing::Sharing& app) {
    app.register_guide_refresh({});
    set_edition_names({});
}

}  // namespace template_guides
