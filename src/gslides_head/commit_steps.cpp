// Pieces of the Slides commit: one-shot renders, picture files, recompiling
// an edit, previews.
#include "gslides_head/commit_steps.h"

#include <fmt/format.h>

#include <filesystem>

#include "core/files.h"
#include "gslides/pictures.h"
#include "popup/chart_windows.h"
#include "runtime/runtime.h"

namespace gslides_head::commit_steps {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOtherPictures =
    "compiled again, the edit asks for other pictures than the ones prepared for it.";

// The renderer's label once it has started; a renderer that does not start
// is closed again.
runtime::Task<Outcome<std::string>> started_renderer(App app, Json chart_data) {
    // The guard lives until this coroutine returns, so creating, starting and, after a failed
    // start, closing the window all happen under the lock. Rendering comes later in render_once,
    // after the lock is released.
    runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
    auto created = co_await pptx_file_head::create_renderer(app.channel.windows, std::move(chart_data));
    if (!created.ok()) co_return created.take_error();
    std::string label = std::move(*created);
    auto started = co_await pptx_file_head::start_renderer(app.channel, label);
    if (!started.ok()) {
        co_await pptx_file_head::close_renderer(app.channel.windows, label);
        co_return started.take_error();
    }
    co_return label;
}

}  // namespace

runtime::Task<Outcome<OneShot>> render_once(App app, Json chart_data, Frame frame) {
    // The same frame value is used for fitting and for rendering. Fitting has to come first,
    // because it changes chart_data, which is then moved into the renderer.
    const std::optional<pptx_file::Frame> placed = file_frame(frame);
    pptx_file_head::fit_canvas_to_frame(chart_data, placed);
    auto label = co_await started_renderer(app, std::move(chart_data));
    if (!label.ok()) co_return label.take_error();
    auto rendered = co_await pptx_file_head::render_renderer(app.channel, *label, placed);
    std::optional<Json> check;
    if (rendered.ok()) check = co_await pptx_file_head::placed_check(app.channel, *label);
    // The close waits until the check has run, since that still needs the window, and comes before
    // the error return, so a failed render leaves no window behind. The check is skipped when
    // there is no picture.
    co_await pptx_file_head::close_renderer(app.channel.windows, *label);
    if (!rendered.ok()) co_return rendered.take_error();
    co_return OneShot{std::move(*rendered), std::move(check)};
}

runtime::Task<Outcome<std::string>> picture_file_png(std::string path) {
    // Bounded, and refusing a FIFO or a device: the path is an agent's.
    auto load = [&path] { return core::read_bounded_file(fs::path(path), gslides::client::kMaxPictureBytes); };
    // The lambda holds path by reference; that works because this coroutine's frame keeps path
    // alive while it waits for the result.
    auto bytes = co_await runtime::run_blocking(load);
    if (!bytes.ok()) co_return Failure{500, fmt::format("could not read {}: {}", path, bytes.error())};
    auto convert = [&bytes] { return gslides::compile::picture_png(*bytes); };
    auto png = co_await runtime::run_blocking(convert);
    if (!png.ok()) co_return Failure{500, png.error()};
    co_return std::move(*png);
}

void bind_pictures(CompiledEdit& edit, const std::vector<std::string>& urls) {
    // Pairing is by position and stops at the shorter list. With request indexes 0 and 3, urls[1]
    // goes into request 3; an image without an address keeps the one it was compiled with.
    for (std::size_t i = 0; i < edit.images.size() && i < urls.size(); ++i) {
        Json& request = edit.requests.at(edit.images[i].request_index);
        request["createImage"]["url"] = urls[i];
    }
}

core::Result<CompiledEdit> recompile(Deck& deck, const Json& edit, const CompiledEdit& first,
                                     const std::vector<std::string>& urls) {
    std::vector<gslides::compile::EditPlan> plans = gslides::compile::compile(deck, Json::array({edit}));
    if (plans.size() != 1) return core::fail("the edit could not be compiled again.");
    if (auto* failed = std::get_if<gslides::compile::Failed>(&plans.front())) return core::fail(failed->message);
    CompiledEdit again = std::move(std::get<gslides::compile::Compiled>(plans.front()).edit);
    // The address count is compared too, so bind_pictures can fill every image. Sources must also
    // match in order: a, b against b, a is refused, because each address would land on the wrong
    // picture.
    bool same_pictures = again.images.size() == first.images.size() && urls.size() == first.images.size();
    for (std::size_t i = 0; same_pictures && i < again.images.size(); ++i) {
        same_pictures = again.images[i].source == first.images[i].source;
    }
    if (!same_pictures) return core::fail(std::string(kOtherPictures));
    // The edit was compiled as a batch of one, so its place in the caller's batch has to be
    // carried over from the first compilation.
    again.index = first.index;
    bind_pictures(again, urls);
    return again;
}

}  // namespace gslides_head::commit_steps
