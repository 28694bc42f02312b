// Template pictures: one picture and one revision file per saved Google
// template, replaced in place by a refresh. Files are written whole (the
// atomic write), picture before revision, so a revision on disk never
// vouches for a picture that was not written.
#include "thumb_cache/templates.h"

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "gdocs/client.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "thumb_cache/thumb_cache.h"

namespace thumb_cache {
namespace {

namespace fs = std::filesystem;
namespace gc = gslides::client;

constexpr std::string_view kTemplateStoreFailedText = "Could not store thumbnails: {}";
// A template picture is a few hundred kilobytes.
constexpr std::uint64_t kMaxTemplatePictureBytes = std::uint64_t{64} * 1024 * 1024;
// A revision id is a short token; anything longer is not one of ours.
constexpr std::uint64_t kMaxRevisionBytes = 4096;

// One set serves the whole process, and the mutex must be held for each look at or change to keys.
// The transparent std::less<> lets find take a string_view without building a string first.
struct RefreshSet {
    std::mutex mutex;
    std::set<std::string, std::less<>> keys;
};

// The function-local static is made on the first call, and the language makes that safe when
// several threads arrive at once.
RefreshSet& refreshing() {
    static RefreshSet set;
    return set;
}

// The picture of what a thumbnail reply points at, downloaded.
runtime::Task<gc::GResult<std::string>> download_slide_picture(gc::Google google, std::string presentation_id,
                                                               std::string slide_id) {
    auto asking = gc::thumbnail(google, presentation_id, std::move(slide_id), false);
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return reply.take_error();
    const core::Json* url = gc::member_of(*reply, "contentUrl");
    // A reply that succeeded but holds no string under "contentUrl" becomes an Api error with
    // status 502, so callers handle it like a failed request.
    if (!url || !url->is_string()) co_return gc::GError(gc::Api{502, std::string(kThumbnailWithoutUrlText)});
    auto fetching = gc::fetch_bytes(google, std::move(presentation_id), url->get<std::string>());
    auto bytes = co_await std::move(fetching);
    co_return bytes;
}

// The document's revision id, "" when the reply has none.
runtime::Task<gc::GResult<std::string>> document_revision(gc::Google google, std::string document_id) {
    auto asking = gdocs::client::get_revision(google, std::move(document_id));
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return reply.take_error();
    // An empty id is passed on as a success. The picture is then stored with an empty revision,
    // which shows_revision never accepts, so the next refresh downloads again.
    co_return gc::text_member(*reply, "revisionId");
}

// Stores the picture when the cache can hold it; a cache that cannot is
// no reason to withhold the picture from the caller.
runtime::Task<void> store_when_possible(std::string_view kind, std::string id, std::string picture,
                                        std::string revision) {
    // The references point at this coroutine's own parameters, which live until the awaited work
    // is done. kind is only a view, so its text must outlive the task; the callers here pass the
    // constants kSlidesKind and kDocsKind.
    auto store = [kind, &id, &picture, &revision] {
        auto paths = template_paths(kind, id);
        if (paths.ok()) write_template(paths->picture, picture, paths->revision, revision);
    };
    co_await runtime::run_blocking(std::move(store));
}

// Whether the stored picture already shows `revision`.
bool shows_revision(const TemplatePaths& paths, const std::string& revision) {
    // The empty check must stay: read_revision answers "" for a missing file, which would
    // otherwise equal an empty revision and pass for a match.
    if (revision.empty() || read_revision(paths.revision) != revision) return false;
    std::error_code ec;
    // A matching revision is not enough, since the picture may have been deleted on its own. With
    // the error_code overload a failed look counts as no picture instead of throwing.
    return fs::is_regular_file(paths.picture, ec);
}

// The paths for a refresh; a cache that cannot be made is a Network error.
runtime::Task<gc::GResult<TemplatePaths>> refresh_paths(std::string_view kind, std::string id) {
    // template_paths creates folders, so even finding the paths is disk work and goes through
    // run_blocking.
    auto make = [kind, &id] { return template_paths(kind, id); };
    auto paths = co_await runtime::run_blocking(std::move(make));
    if (!paths.ok()) co_return gc::network(paths.error());
    co_return std::move(paths).value();
}

// Both arguments are taken by value because the lambda refers to them while this coroutine is
// suspended.
runtime::Task<bool> already_shown(TemplatePaths paths, std::string revision) {
    auto look = [&paths, &revision] { return shows_revision(paths, revision); };
    const bool shown = co_await runtime::run_blocking(std::move(look));
    co_return shown;
}

runtime::Task<void> write_refreshed(TemplatePaths paths, std::string picture, std::string revision) {
    auto write = [&paths, &picture, &revision] { write_template(paths.picture, picture, paths.revision, revision); };
    co_await runtime::run_blocking(std::move(write));
}

}  // namespace

// Kind "slides" and id "a.b" give "templates/slides/a_b.png" and "a_b.rev" under the root. Calling
// it again is harmless, as create_directories reports no error for a folder that exists.
core::Result<TemplatePaths> template_paths(std::string_view kind, std::string_view id) {
    const fs::path folder = TRY(root()) / kTemplatesFolder / safe_name(kind);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return core::fail(fmt::format(fmt::runtime(kTemplateStoreFailedText), ec.message()));
    const std::string name = safe_name(id);
    // The extensions are added after safe_name, which would turn their dot into "_".
    return TemplatePaths{folder / (name + ".png"), folder / (name + ".rev")};
}

// Looking up the paths creates the kind's folder, so even a read that finds nothing can leave an
// empty folder behind.
std::optional<std::string> read_template_png(std::string_view kind, std::string_view id) {
    auto paths = template_paths(kind, id);
    if (!paths.ok()) return std::nullopt;
    auto bytes = core::read_bounded_file(paths->picture, kMaxTemplatePictureBytes);
    if (!bytes.ok() || bytes->empty()) return std::nullopt;
    return std::move(bytes).value();
}

void write_template(const fs::path& picture_path, std::string_view picture, const fs::path& revision_path,
                    std::string_view revision) {
    // Stopping here leaves the old revision beside the old picture, so the pair still matches. If
    // only the second write fails, the new picture keeps the old revision and is downloaded once
    // more.
    if (!pptx_file::write_atomic(picture_path, picture).ok()) return;
    (void)pptx_file::write_atomic(revision_path, revision);
}

std::string read_revision(const fs::path& revision_path) {
    auto text = core::read_bounded_file(revision_path, kMaxRevisionBytes);
    if (!text.ok()) return {};
    return std::string(core::trim_unicode_whitespace(core::to_utf8_lossy(*text)));
}

// The picture goes first. Should the revision file survive, shows_revision still answers false
// because no picture is there.
void forget_template(std::string_view kind, std::string_view id) {
    auto paths = template_paths(kind, id);
    if (!paths.ok()) return;
    std::error_code ec;
    fs::remove(paths->picture, ec);
    fs::remove(paths->revision, ec);
}

bool begin_refresh(std::string_view key) {
    RefreshSet& set = refreshing();
    std::lock_guard guard(set.mutex);
    // The test and the insertion are one step under the lock, so of two callers racing with the
    // same key exactly one gets true.
    return set.keys.emplace(key).second;
}

// Only the caller that got true from begin_refresh may call this, and on every way out, failures
// included: a key left behind blocks its refresh until the process ends, and a call by the loser
// would free the winner's key.
void end_refresh(std::string_view key) {
    RefreshSet& set = refreshing();
    std::lock_guard guard(set.mutex);
    if (const auto found = set.keys.find(key); found != set.keys.end()) set.keys.erase(found);
}

void note_updated(const Emit& emit, std::string_view id, std::string_view kind) {
    if (!emit) return;
    core::Json payload = core::Json::object();
    payload["id"] = std::string(id);
    payload["kind"] = std::string(kind);
    // Only the emit call is guarded, and only against exceptions derived from std::exception;
    // others reach the caller.
    try {
        emit(kTemplateThumbUpdatedEvent, payload);
    } catch (const std::exception&) {
        // A window that cannot be told now gets the picture on its next ask.
    }
}

// The revision comes with the stamp, before the picture is downloaded, and that order matters. If
// the deck moves from revision 7 to 8 in between, the newer picture is stored under 7 and the next
// refresh fetches it again. The other way round, an old picture could be stored under 8 and pass
// for current.
runtime::Task<gc::GResult<std::string>> fetch_slide_template(gc::Google google, std::string presentation_id) {
    const gc::Google quiet = gc::quiet_grant(google);
    auto stamping = gc::first_slide_stamp(quiet, presentation_id);
    auto stamp = co_await std::move(stamping);
    if (!stamp.ok()) co_return stamp.take_error();
    auto downloading = download_slide_picture(quiet, presentation_id, stamp->first_slide_id);
    auto picture = co_await std::move(downloading);
    if (!picture.ok()) co_return picture.take_error();
    // The picture is copied for the store because the caller still gets the original below; a
    // failed store does not change the answer.
    auto storing = store_when_possible(kSlidesKind, std::move(presentation_id), *picture, stamp->revision_id);
    co_await std::move(storing);
    co_return std::move(picture).value();
}

// A document's revision needs a request of its own, made before the download for the same reason
// as with slides.
runtime::Task<gc::GResult<std::string>> fetch_doc_template(gc::Google google, std::string document_id) {
    const gc::Google quiet = gc::quiet_grant(google);
    auto revising = document_revision(quiet, document_id);
    auto revision = co_await std::move(revising);
    if (!revision.ok()) co_return revision.take_error();
    auto downloading = gdocs::client::thumbnail(quiet, document_id);
    auto picture = co_await std::move(downloading);
    if (!picture.ok()) co_return picture.take_error();
    auto storing = store_when_possible(kDocsKind, std::move(document_id), *picture, *revision);
    co_await std::move(storing);
    co_return std::move(picture).value();
}

// Unlike the fetch, this gives up before downloading when the cache has no place for the result,
// since the picture is not handed to the caller.
runtime::Task<gc::GResult<bool>> refresh_slide_template(gc::Google google, std::string presentation_id) {
    const gc::Google quiet = gc::quiet_grant(google);
    auto stamping = gc::first_slide_stamp(quiet, presentation_id);
    auto stamp = co_await std::move(stamping);
    if (!stamp.ok()) co_return stamp.take_error();
    auto locating = refresh_paths(kSlidesKind, presentation_id);
    auto paths = co_await std::move(locating);
    if (!paths.ok()) co_return paths.take_error();
    // The paths are copied here because the write below needs them again.
    auto checking = already_shown(*paths, stamp->revision_id);
    // False is a success: the stored picture is current and nothing was downloaded.
    if (co_await std::move(checking)) co_return false;
    auto downloading = download_slide_picture(quiet, std::move(presentation_id), stamp->first_slide_id);
    auto picture = co_await std::move(downloading);
    if (!picture.ok()) co_return picture.take_error();
    auto writing = write_refreshed(std::move(paths).value(), std::move(picture).value(), stamp->revision_id);
    co_await std::move(writing);
    co_return true;
}

// The same steps as for slides: revision, paths, comparison, and only then the download, so an
// unchanged document costs one small request.
runtime::Task<gc::GResult<bool>> refresh_doc_template(gc::Google google, std::string document_id) {
    const gc::Google quiet = gc::quiet_grant(google);
    auto revising = document_revision(quiet, document_id);
    auto revision = co_await std::move(revising);
    if (!revision.ok()) co_return revision.take_error();
    auto locating = refresh_paths(kDocsKind, document_id);
    auto paths = co_await std::move(locating);
    if (!paths.ok()) co_return paths.take_error();
    auto checking = already_shown(*paths, *revision);
    if (co_await std::move(checking)) co_return false;
    auto downloading = gdocs::client::thumbnail(quiet, std::move(document_id));
    auto picture = co_await std::move(downloading);
    if (!picture.ok()) co_return picture.take_error();
    auto writing = write_refreshed(std::move(paths).value(), std::move(picture).value(), std::move(revision).value());
    co_await std::move(writing);
    co_return true;
}

}  // namespace thumb_cache
