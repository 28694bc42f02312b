/*
 * Reads pictures and themes of Google templates and writes new theme colours. Thumbnails go
 * through picture, which gathers the services they need and answers raw bytes; theme reads go
 * through theme_read, which needs only Google access and answers JSON. Both take the operation as
 * a function pointer, so the public commands for reading just choose one. Without Google access
 * these commands fail before any operation starts.
 */
#include "commands/template_theme_commands.h"

#include <utility>

#include "commands/google_access_commands.h"
#include "gslides/client.h"
#include "runtime/runtime.h"
#include "slide_templates/theme_ops.h"
#include "slide_templates/thumbnails.h"

namespace commands {
namespace {

namespace gc = gslides::client;

// Gathers what a thumbnail read needs: Google access, the runtime and a way to send events. Google
// access is the one part whose absence is an error.
core::Result<slide_templates::ThumbnailServices> thumbnail_services(const Call& call) {
    gc::Google google = TRY(google_of(call));
    thumb_cache::Emit emit;
    // Without a shell the emitter stays empty, so code that uses it must check before calling. The
    // function keeps a bare pointer, so the shell has to outlive the services built here.
    if (platform::Shell* shell = call.app.shell) {
        emit = [shell](std::string_view event, const Json& payload) { shell->emit(event, payload); };
    }
    return slide_templates::ThumbnailServices{google, call.app.runtime, std::move(emit)};
}

// Turns a typed result into a JSON answer: a string becomes a JSON string, a list of strings an
// array, and a Json value stays as it is.
template <typename T>
Outcome answer_of(core::Result<T> result) {
    if (!result.ok()) return result.take_error();
    return Answer(Json(std::move(result).value()));
}

// Kept apart from answer_of because the string holds image bytes, which must not be converted to a
// JSON string.
Outcome picture_of(core::Result<std::string> result) {
    if (!result.ok()) return result.take_error();
    return Answer::raw(std::move(result).value());
}

using PictureRead = runtime::Task<core::Result<std::string>> (*)(slide_templates::ThumbnailServices, std::string);

runtime::Task<Outcome> picture(Call call, PictureRead read) {
    auto services = thumbnail_services(call);
    if (!services.ok()) co_return services.take_error();
    auto bytes = co_await read(std::move(services).value(), call.args.text("id"));
    co_return picture_of(std::move(bytes));
}

template <typename T>
using ThemeRead = runtime::Task<core::Result<T>> (*)(gc::Google, std::string);

// The type named by the caller must match what the operation yields, for example std::string for
// the font, since it also decides the shape of the JSON answer.
template <typename T>
runtime::Task<Outcome> theme_read(Call call, ThemeRead<T> read) {
    auto google = google_of(call);
    if (!google.ok()) co_return google.take_error();
    auto answer = co_await read(*google, call.args.text("id"));
    co_return answer_of(std::move(answer));
}

}  // namespace

runtime::Task<Outcome> slide_template_thumbnail(Call call) {
    return picture(std::move(call), slide_templates::slide_template_thumbnail);
}

runtime::Task<Outcome> doc_template_thumbnail(Call call) {
    return picture(std::move(call), slide_templates::doc_template_thumbnail);
}

runtime::Task<Outcome> presentation_template_theme(Call call) {
    return theme_read<Json>(std::move(call), slide_templates::presentation_template_theme);
}

runtime::Task<Outcome> presentation_template_theme_colors(Call call) {
    return theme_read<std::vector<std::string>>(std::move(call), slide_templates::presentation_template_theme_colors);
}

runtime::Task<Outcome> presentation_template_theme_font(Call call) {
    return theme_read<std::string>(std::move(call), slide_templates::presentation_template_theme_font);
}

runtime::Task<Outcome> presentation_template_theme_scheme(Call call) {
    return theme_read<std::vector<std::string>>(std::move(call), slide_templates::presentation_template_theme_scheme);
}

runtime::Task<Outcome> presentation_template_set_theme_colors(Call call) {
    auto google = google_of(call);
    if (!google.ok()) co_return google.take_error();
    // Copied out of the arguments so that the operation can take ownership of it. The value is not
    // checked here.
    Json colors = call.args.json("colors");
    auto written = co_await slide_templates::presentation_template_set_theme_colors(*google, call.args.text("id"),
                                                                                    std::move(colors));
    if (!written.ok()) co_return written.take_error();
    co_return Answer();
}

}  // namespace commands
