#include "slide_render/deck_commands.h"

#include "core/files.h"
#include "core/json.h"
#include "pptx_file/package.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "slide_render/slide_render.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

namespace slide_render {

namespace {

// No deck the package reader accepts can be larger than all its parts
// together plus the archive's own records; anything bigger is refused
// before it is read into memory.
constexpr std::uint64_t kMaxDeckFileBytes = pptx_file::Package::kMaxTotalBytes + (64ull << 20);

std::mutex& lookup_lock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}
TemplateLookup& installed_lookup() {
    static TemplateLookup* const lookup = new TemplateLookup();
    return *lookup;
}

// Runs a blocking job and turns its throwing, or the wait's cancellation,
// into the renderer's stopped message.
template <typename T, typename F>
runtime::Task<core::Result<T>> on_blocking_pool(F job) {
    try {
        core::Result<T> answer = co_await runtime::run_blocking(std::move(job));
        co_return answer;
    } catch (const std::exception& error) {
        co_return core::fail(fmt::runtime(kStoppedText), error.what());
    }
}

}  // namespace

runtime::Task<core::Result<core::Json>> load_json(std::string bytes) {
    auto job = [bytes = std::move(bytes)]() -> core::Result<core::Json> {
        auto deck = TRY(load(bytes));
        return core::Json(deck->to_json());
    };
    auto running = on_blocking_pool<core::Json>(std::move(job));
    auto answer = co_await std::move(running);
    co_return answer;
}

runtime::Task<core::Result<core::Json>> presentation_deck(pptx_preview::Services& services, std::string preview_ref) {
    // The Recent files' lock is held for the look-up alone.
    auto path = pptx_preview::recent_presentation_by_id(services, preview_ref);
    if (!path) co_return core::fail(std::string(pptx_preview::kNotInRecentText));
    auto read = [path = std::move(*path)]() -> core::Result<std::string> {
        auto bytes = core::read_bounded_file(path, kMaxDeckFileBytes);
        if (!bytes.ok()) {
            return core::fail(fmt::runtime(pptx_preview::kCouldNotReadText), pptx_preview::path_text(path),
                              bytes.error());
        }
        return std::move(bytes).value();
    };
    auto reading = on_blocking_pool<std::string>(std::move(read));
    auto bytes = co_await std::move(reading);
    if (!bytes.ok()) co_return bytes.take_error();
    auto loading = load_json(std::move(bytes).value());
    auto answer = co_await std::move(loading);
    co_return answer;
}

void set_template_lookup(TemplateLookup lookup) {
    std::lock_guard lock(lookup_lock());
    installed_lookup() = std::move(lookup);
}

TemplateLookup template_lookup() {
    std::lock_guard lock(lookup_lock());
    return installed_lookup();
}

runtime::Task<core::Result<core::Json>> template_deck(TemplateLookup lookup, std::string id) {
    auto find = [lookup = std::move(lookup), id = std::move(id)]() -> core::Result<std::string> { return lookup(id); };
    auto finding = on_blocking_pool<std::string>(std::move(find));
    auto bytes = co_await std::move(finding);
    if (!bytes.ok()) co_return bytes.take_error();
    auto loading = load_json(std::move(bytes).value());
    auto answer = co_await std::move(loading);
    co_return answer;
}

}  // namespace slide_render
