/*
 * Serves the deck preview from Google Slides, with pictures sent as raw bytes. slides_head_of
 * assembles the chart channel and Google access from the managed states, and other command files
 * use it too. A slide's picture takes the longest path: reference to presentation id, id to deck
 * (cached or read), deck to a thumbnail file, and file to bytes. Each step needs the one before,
 * and the first failure ends the call with its text.
 */
#include "commands/google_head_commands.h"

#include <fmt/format.h>

#include "chart_channel/chart_channel.h"
#include "commands/google_access_commands.h"
#include "commands/report_commands.h"
#include "core/files.h"
#include "gslides/client.h"
#include "gslides_head/thumbnails.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "thumb_cache/thumb_cache.h"

namespace commands {
namespace {

namespace gc = gslides::client;

constexpr std::string_view kUnreadableThumbnailText = "could not read the thumbnail: {}";

}  // namespace

core::Result<gslides_head::App> slides_head_of(const Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    gc::Access* access = TRY(call.state<gc::Access>(kGoogleAccessName));
    chart_channel::Timings timings;
    // Registered timings are optional: without them the channel runs on the defaults of Timings,
    // whereas a missing AppState or Google access fails the call.
    if (const auto* registered = call.app.states->find<chart_channel::Timings>()) timings = *registered;
    return gslides_head::App{chart_channel::Channel{popup::App{*call.app.shell, *state}, timings}, gc::Google{*access}};
}

runtime::Task<Outcome> gslides_preview_deck(Call call) {
    auto app = slides_head_of(call);
    if (!app.ok()) co_return app.take_error();
    auto previewing = gslides_head::preview_deck(*app, call.args.text("previewRef"));
    auto preview = co_await std::move(previewing);
    // The head's error is more than a text; only its message goes into the rejection.
    if (!preview.ok()) co_return core::fail(preview.take_error().message);
    co_return Answer(std::move(preview).value());
}

runtime::Task<Outcome> gslides_slide_png(Call call) {
    auto app = slides_head_of(call);
    if (!app.ok()) co_return app.take_error();
    auto presentation_id = gslides::presentation_id(call.args.text("previewRef"));
    if (!presentation_id.ok()) co_return presentation_id.take_error();
    // Kept as a named string because the cache lookup, the deck read and the drawing all need it,
    // across several suspensions.
    const std::string id = std::move(presentation_id).value();

    // The cached deck serves the whole preview strip, even when Google has
    // a newer one: reading the deck for every slide would cost a read each.
    std::optional<gslides_head::Deck> deck = gslides_head::cached_deck(id);
    // Only a cache miss costs a deck read; with a cached deck the call goes straight to the
    // drawing.
    if (!deck) {
        auto fresh = co_await gslides_head::read(*app, id);
        if (!fresh.ok()) co_return core::fail(fresh.take_error().message);
        deck = std::move(fresh).value();
    }
    auto drawing = gslides_head::thumbnail_png(*app, id, std::move(*deck), call.args.text("slideId"));
    auto path = co_await std::move(drawing);
    if (!path.ok()) co_return core::fail(path.error().message());
    // The drawing answers a path, not bytes, and reading the file may block, so it runs on the
    // pool instead of a worker.
    auto bytes = co_await runtime::run_blocking(core::read_file_bytes, *path);
    if (!bytes.ok()) co_return core::fail(fmt::format(fmt::runtime(kUnreadableThumbnailText), bytes.error()));
    co_return Answer::raw(std::move(bytes).value());
}

Outcome gslides_cached_png(Call& call) {
    std::string bytes = TRY(thumb_cache::read_cached(call.args.text("path")));
    return Answer::raw(std::move(bytes));
}

runtime::Task<Outcome> gslides_check_grant(Call call) {
    auto access = call.state<gc::Access>(kGoogleAccessName);
    // Missing access answers false where the other commands reject, since the page asks a yes or
    // no question.
    if (!access) co_return Answer(Json(false));
    // One try in no grant mode: the front end only wants to know.
    auto asking = gc::request_token(gc::Google{**access}, call.args.text("presentationId"));
    auto token = co_await std::move(asking);
    // The reason for a failed token is dropped: a missing grant and any other returned error both
    // answer false.
    co_return Answer(Json(token.ok()));
}

}  // namespace commands
