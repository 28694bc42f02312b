/*
 * Loads deck JSON for the page, either from a recent presentation through the preview services or
 * from a stored template through an installed look-up. Both await the loading task and pass its
 * error on unchanged.
 */
#include "commands/slide_deck_commands.h"

#include "commands/recent_commands.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "slide_render/deck_commands.h"

namespace commands {

runtime::Task<Outcome> presentation_deck(Call call) {
    auto services = call.state<pptx_preview::Services>(kPreviewServicesName);
    if (!services.ok()) co_return services.take_error();
    auto loading = slide_render::presentation_deck(**services, call.args.text("previewRef"));
    auto deck = co_await std::move(loading);
    if (!deck.ok()) co_return deck.take_error();
    co_return Answer(std::move(deck).value());
}

runtime::Task<Outcome> template_deck(Call call) {
    auto lookup = slide_render::template_lookup();
    // An empty look-up means none is installed. It is tested before being moved into the task, and
    // the message names the command that was called.
    if (!lookup) co_return core::fail(not_available_text(call.command));
    auto loading = slide_render::template_deck(std::move(lookup), call.args.text("id"));
    auto deck = co_await std::move(loading);
    if (!deck.ok()) co_return deck.take_error();
    co_return Answer(std::move(deck).value());
}

}  // namespace commands
