/*
 * Answers a picture request in two steps that both run on the blocking pool: the template id is
 * looked up in the store to get its Google file id, then the cache is read under that file id. A
 * hit is returned at once after a refresh has been spawned, and a miss waits for one fetch. The
 * refresh claims a key per kind and file, asks Google, gives the key back and tells the windows if
 * something new was stored. Docs and Slides share this path and differ only in the `kind` passed
 * along.
 */
#include "slide_templates/thumbnails.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// The Google file a saved template of that kind shows.
core::Result<std::string> template_file_id(std::string_view kind, const std::string& id) {
    if (kind == thumb_cache::kDocsKind) return TRY(find_doc(id)).document_id;
    return TRY(find_slides(id)).presentation_id;
}

runtime::Task<gc::GResult<std::string>> fetch_picture(gc::Google google, std::string_view kind, std::string file_id) {
    if (kind == thumb_cache::kDocsKind) {
        auto picture = co_await thumb_cache::fetch_doc_template(google, std::move(file_id));
        co_return picture;
    }
    auto picture = co_await thumb_cache::fetch_slide_template(google, std::move(file_id));
    co_return picture;
}

runtime::Task<gc::GResult<bool>> refresh_picture(gc::Google google, std::string_view kind, std::string file_id) {
    if (kind == thumb_cache::kDocsKind) {
        auto stored = co_await thumb_cache::refresh_doc_template(google, std::move(file_id));
        co_return stored;
    }
    auto stored = co_await thumb_cache::refresh_slide_template(google, std::move(file_id));
    co_return stored;
}

runtime::Task<core::Result<std::string>> template_thumbnail(ThumbnailServices services, std::string_view kind,
                                                            std::string id) {
    // Capturing `id` by reference works because this coroutine waits for the lookup to finish, and
    // its frame keeps `id` alive until then.
    auto finding = [kind, &id] { return template_file_id(kind, id); };
    auto file_id = co_await runtime::run_blocking(finding);
    if (!file_id.ok()) co_return file_id.take_error();

    auto reading = [kind, &file_id] { return thumb_cache::read_template_png(kind, *file_id); };
    std::optional<std::string> cached = co_await runtime::run_blocking(reading);
    if (cached) {
        // The screen never waits for Google when it has something to show.
        if (services.runtime) {
            // The refresh may outlive this request, so it gets its own strings. `id` can be moved
            // because the lookup that referred to it is done.
            services.runtime->spawn(
                refresh_template_thumbnail(services.google, services.emit, std::string(kind), std::move(id), *file_id));
        }
        co_return std::move(*cached);
    }
    // The screen asks for many templates at once: none of them may prompt.
    auto fetched = co_await fetch_picture(gc::quiet_grant(services.google), kind, std::move(file_id).value());
    if (!fetched.ok()) co_return core::fail(probe_error(fetched.error()));
    co_return std::move(fetched).value();
}

}  // namespace

runtime::Task<void> refresh_template_thumbnail(gc::Google google, thumb_cache::Emit emit, std::string kind,
                                               std::string template_id, std::string file_id) {
    const std::string key = fmt::format("{}:{}", kind, file_id);
    // Whoever gets the key must give it back on each way out below; a second refresh of the same
    // file leaves here without asking Google.
    if (!thumb_cache::begin_refresh(key)) co_return;
    gc::GResult<bool> stored = false;
    try {
        stored = co_await refresh_picture(gc::quiet_grant(google), kind, std::move(file_id));
    } catch (...) {
        // The key must not stay taken, or this file would never refresh again.
        thumb_cache::end_refresh(key);
        throw;
    }
    thumb_cache::end_refresh(key);
    // The key is already free when the windows hear of the new picture, so a request they make in
    // answer can start a refresh of its own.
    if (stored.ok() && *stored) thumb_cache::note_updated(emit, template_id, kind);
}

runtime::Task<core::Result<std::string>> slide_template_thumbnail(ThumbnailServices services, std::string id) {
    auto picture = co_await template_thumbnail(std::move(services), thumb_cache::kSlidesKind, std::move(id));
    co_return picture;
}

runtime::Task<core::Result<std::string>> doc_template_thumbnail(ThumbnailServices services, std::string id) {
    auto picture = co_await template_thumbnail(std::move(services), thumb_cache::kDocsKind, std::move(id));
    co_return picture;
}

}  // namespace slide_templates
