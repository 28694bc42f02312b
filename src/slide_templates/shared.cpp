/*
 * Moves templates between the local store and the service's listing, and picks the texts for
 * Google errors on the way. A synchronisation works through the object from template_store():
 * pending() hands out the local Google templates, and apply_remote() later rebuilds both Google
 * lists from the listing in a single store update. A Google record counts as local while its
 * shared.space is unset, a PowerPoint record while its shared_file is unset. PowerPoint records
 * are updated on their own path, where files are touched only after the store has been written.
 */
#include "slide_templates/shared.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "crypto/crypto.h"
#include "gslides/errors.h"
#include "gslides_head/create.h"
#include "pptx_file/write_atomic.h"
#include "sharing/sharing.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// These are the kinds used in uploads and listings. The journal kinds in records.h are "slides"
// and "docs", so the two sets cannot stand in for each other.
constexpr std::string_view kServiceSlidesKind = "gslides";
constexpr std::string_view kServiceDocsKind = "gdocs";
constexpr std::string_view kUserSpace = "user";
constexpr std::string_view kNoAccessCode = "no-access";
constexpr std::string_view kAccessPickerText =
    "Hub does not have this deck yet. Use the Open picker prompt, then add the link again.";
constexpr std::string_view kAccessConnectText = "Connect Google from the prompt in Hub, then add the link again.";
constexpr std::string_view kImportSignInText = "Sign in to Google in Hub, then import again.";
constexpr std::string_view kImportAccessText = "Hub can't open this deck. Use the access prompt, then import again.";
constexpr std::string_view kLogTag = "slide_templates";
// How many later seconds a kept-aside copy may take when its name is taken.
constexpr int kUnsyncedNameTries = 60;

bool listed_in(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The file id is a separate argument because the two record types name that field differently,
// presentation_id and document_id.
template <class T>
sharing::PendingTemplate pending_of(const T& record, const std::string& file_id, std::string_view kind) {
    return sharing::PendingTemplate{record.id,        record.name, file_id, record.url, record.chart_defaults_id,
                                    std::string(kind)};
}

Shared shared_of(const sharing::RemoteTemplate& remote) {
    Shared shared;
    // Space is set even if the service's strings are empty; a record without it would pass for a
    // local one and be offered for upload again.
    shared.space = TemplateSpace{remote.space_type, remote.space_id, remote.space_name};
    shared.can_edit = remote.can_edit;
    shared.version = remote.version;
    shared.guide_version = remote.guide_version;
    shared.inherited_chart_defaults_id = remote.inherited_chart_defaults_id;
    return shared;
}

// The service's templates of one kind first, then the local ones kept: those
// whose upload failed, and those added after the run took its uploads
// (`offered`, when known), which the service could not have listed yet.
template <class T>
std::vector<T> merged(std::vector<T> service, const std::vector<T>& before, const std::vector<std::string>& keep,
                      const std::set<std::string>* offered) {
    for (const T& record : before) {
        // Records that came from the service are not carried over, so one missing from the new
        // listing disappears from the store.
        if (record.shared.space) continue;
        // With local a, b and c, keep {a} and offered {a, b}: a stays because its upload failed, c
        // because it was never offered, and b goes because the listing now speaks for it. A null
        // offered leaves only keep to decide.
        if (listed_in(keep, record.id) || (offered && !offered->contains(record.id))) service.push_back(record);
    }
    return service;
}

// Declared early for StoreForSharing. Unnamed namespaces in one translation unit are the same
// namespace, so this is the function defined further down.
core::Status merge_remote(const std::vector<sharing::RemoteTemplate>& listed, const std::vector<std::string>& keep,
                          const std::set<std::string>* offered);

// Renames the file to a free "{id}.unsynced-{secs}.pptx" beside it; the
// name is taken without replacing anything already there.
void keep_unsynced(const std::filesystem::path& file, std::string_view id) {
    // Id "t1" at second 1700000000 gives "t1.unsynced-1700000000.pptx".
    const auto name_for = [id](std::uint64_t secs) { return fmt::format(fmt::runtime(kUnsyncedFileName), id, secs); };
    // Gives an error, the new path, or no path when the names tried were all taken. Each outcome
    // is only logged, so a file that could not be moved stays put and the caller carries on.
    auto moved = pptx_file::rename_to_free_name(file, name_for, core::unix_seconds_now(), kUnsyncedNameTries);
    if (!moved.ok()) {
        core::log_line(kLogTag, "{}; {} stays", moved.error(), file.string());
    } else if (*moved) {
        core::log_line(kLogTag, "kept the unsynced edits of template {} as {}", id, (*moved)->string());
    } else {
        core::log_line(kLogTag, "no free name to keep the unsynced edits of template {}; {} stays", id, file.string());
    }
}

// A stored file of a dropped shared template goes, unless it holds edits the
// service never got.
void drop_stored_file(const std::filesystem::path& file, const PptxTemplate& record) {
    auto bytes = core::read_file_bytes(file);
    if (!bytes.ok()) return;  // already gone, or unreadable: nothing to keep or delete
    // Reads shared_file without a check, so the record must have one; the filter in
    // retain_shared_pptx sees to that.
    if (crypto::sha256_hex(*bytes) != record.shared_file->sha256) {
        keep_unsynced(file, record.id);
        return;
    }
    // The error_code overload keeps a failed removal from throwing; the file is then simply left
    // behind.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A synchronisation offers the local templates for upload, then merges the
// listing it reads afterwards. A template saved here in between was never
// offered: the merge keeps it for the next run to upload.
class StoreForSharing final : public sharing::TemplateStore {
   public:
    std::vector<sharing::PendingTemplate> pending() override {
        // The qualified name is needed: a plain pending() would call this member again without
        // end.
        std::vector<sharing::PendingTemplate> out = slide_templates::pending();
        std::set<std::string> ids;
        for (const auto& entry : out) ids.insert(entry.id);
        std::lock_guard lock(mutex_);
        // Replaces the ids of the previous run, so the merge compares against the latest offer
        // only.
        offered_ = std::move(ids);
        return out;
    }
    core::Status apply_remote(const std::vector<sharing::RemoteTemplate>& listed,
                              const std::vector<std::string>& failed_uploads) override {
        std::optional<std::set<std::string>> offered;
        {
            // The set is copied and the lock released before merge_remote takes the store's own
            // lock, so the two are not held together and a new pending() cannot change the set
            // during the merge.
            std::lock_guard lock(mutex_);
            offered = offered_;
        }
        return merge_remote(listed, failed_uploads, offered ? &*offered : nullptr);
    }

   private:
    std::mutex mutex_;
    std::optional<std::set<std::string>> offered_;
};

}  // namespace

std::vector<sharing::PendingTemplate> pending() {
    auto store = read_store();
    // After this failure StoreForSharing records an empty offer, so a merge that follows keeps
    // every local template instead of dropping it.
    if (!store.ok()) return {};
    std::vector<sharing::PendingTemplate> out;
    for (const SlideTemplate& t : store->google_slides) {
        if (!t.shared.space) out.push_back(pending_of(t, t.presentation_id, kServiceSlidesKind));
    }
    for (const DocTemplate& t : store->google_docs) {
        if (!t.shared.space) out.push_back(pending_of(t, t.document_id, kServiceDocsKind));
    }
    return out;
}

core::Status apply_remote(const std::vector<sharing::RemoteTemplate>& listed, const std::vector<std::string>& keep) {
    // Without an offered set, a template saved while uploads were running is kept only if keep
    // names it.
    return merge_remote(listed, keep, nullptr);
}

namespace {

core::Status merge_remote(const std::vector<sharing::RemoteTemplate>& listed, const std::vector<std::string>& keep,
                          const std::set<std::string>* offered) {
    std::vector<SlideTemplate> slides;
    std::vector<DocTemplate> docs;
    for (const sharing::RemoteTemplate& remote : listed) {
        if (remote.kind == kServiceSlidesKind) {
            // Filled by position, so the order must match the struct; four neighbouring strings
            // would swap without a compile error. Listed kinds other than these two are skipped.
            slides.push_back(SlideTemplate{remote.id, remote.name, remote.url, remote.file_id, remote.chart_defaults_id,
                                           shared_of(remote)});
        } else if (remote.kind == kServiceDocsKind) {
            docs.push_back(DocTemplate{remote.id, remote.name, remote.url, remote.file_id, remote.chart_defaults_id,
                                       shared_of(remote)});
        }
    }
    // The callback runs under the store's non-recursive mutex, so it must not call read_store or
    // update_store. It also moves slides and docs out, which allows for one run only.
    return update_store([&](File& store) -> core::Result<bool> {
        store.google_slides = merged(std::move(slides), store.google_slides, keep, offered);
        store.google_docs = merged(std::move(docs), store.google_docs, keep, offered);
        return true;
    });
}

}  // namespace

core::Status retain_shared_pptx(const std::vector<std::string>& listed_ids) {
    std::vector<PptxTemplate> dropped;
    TRY(update_store([&](File& store) -> core::Result<bool> {
        // Local PowerPoint templates never match. An empty listed_ids matches every shared one.
        auto gone = [&](const PptxTemplate& t) { return t.shared_file && !listed_in(listed_ids, t.id); };
        std::copy_if(store.powerpoint.begin(), store.powerpoint.end(), std::back_inserter(dropped), gone);
        std::erase_if(store.powerpoint, gone);
        // False skips writing the file when nothing was dropped.
        return !dropped.empty();
    }));
    // Reached only once the store is written; if that failed, TRY has already returned and the
    // files are untouched.
    for (const PptxTemplate& record : dropped) {
        const std::filesystem::path file = TRY(stored_pptx(record.id));
        drop_stored_file(file, record);
    }
    return {};
}

core::Status upsert_shared_pptx(const PptxTemplate& record) {
    return update_store([&](File& store) -> core::Result<bool> {
        auto same = std::find_if(store.powerpoint.begin(), store.powerpoint.end(),
                                 [&](const PptxTemplate& t) { return t.id == record.id; });
        if (same == store.powerpoint.end()) {
            store.powerpoint.push_back(record);
            return true;
        }
        // Saved before the whole record is overwritten. With "c1" stored, a new record without
        // defaults ends up with "c1", and one bringing "c2" keeps "c2".
        std::optional<std::string> assigned_here = same->chart_defaults_id;
        *same = record;
        if (!same->chart_defaults_id) same->chart_defaults_id = std::move(assigned_here);
        return true;
    });
}

core::Result<std::optional<TemplateSpace>> remote_space(std::string_view id) {
    const File store = TRY(read_store());
    // Points into the local store, so the space must be returned as a copy. Slides are searched
    // first and win if a document has the same id.
    const Shared* found = nullptr;
    for (const SlideTemplate& t : store.google_slides) {
        if (!found && t.id == id) found = &t.shared;
    }
    for (const DocTemplate& t : store.google_docs) {
        if (!found && t.id == id) found = &t.shared;
    }
    // Comes before the can_edit check, so that flag has no effect on a local template.
    if (!found || !found->space) return std::optional<TemplateSpace>();
    if (!found->can_edit) return core::fail(std::string(kOwnersOnlyText));
    return std::optional<TemplateSpace>(*found->space);
}

core::Status local_only(const std::optional<SpaceRef>& space) {
    if (!space || space->type == kUserSpace) return {};
    return core::fail(std::string(kSignInForSpaceText));
}

std::string access_error(const gc::GError& error) {
    // Not being signed in has no text of its own here, unlike in import_error, and falls through
    // to the error's message.
    if (error.is<gc::NeedsPermission>()) return std::string(kAccessPickerText);
    if (error.is<gc::ReauthRequired>()) return std::string(kAccessConnectText);
    return error.message();
}

std::string import_error(const gc::GError& error) {
    if (error.is<gc::NotSignedIn>()) return std::string(kImportSignInText);
    if (error.is<gc::NeedsPermission>() || error.is<gc::ReauthRequired>()) return std::string(kImportAccessText);
    return error.message();
}

std::string probe_error(const gc::GError& error) {
    if (error.is<gc::NotSignedIn>() || error.is<gc::NeedsPermission>() || error.is<gc::ReauthRequired>()) {
        // Three causes share one code, so the caller cannot tell from it whether to ask for
        // sign-in or for access.
        return std::string(kNoAccessCode);
    }
    return error.message();
}

gc::HeadError shared_copy_error(const std::optional<TemplateSpace>& space, const gc::GError& error) {
    // The Google head words this failure for its own copies; one wording serves both.
    gslides_head::SavedTemplate saved;
    // Without a space the three fields keep their defaults.
    if (space) {
        saved.space_type = space->type;
        saved.space_id = space->id;
        saved.space_name = space->name;
    }
    auto failure = gslides_head::shared_copy_error(saved, error);
    return gc::HeadError{failure.status, std::move(failure.message)};
}

// Each call makes a new object with no offer recorded, so one run must use the same object for
// pending() and apply_remote().
std::shared_ptr<sharing::TemplateStore> template_store() { return std::make_shared<StoreForSharing>(); }

}  // namespace slide_templates
