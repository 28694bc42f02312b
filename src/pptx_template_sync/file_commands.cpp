/*
 * Carries out the user's commands on shared template files, with disk work run through
 * runtime::run_blocking in the coroutines and done directly in the plain functions. An upload
 * gathers the record and the bytes, sends them, drops the kept-aside path from the store and then
 * starts a synchronisation; upload_unsynced takes the same way with the kept copy as the chosen
 * file. Both sources of bytes pass through read_limited, so the size limit holds for either. The
 * other functions look things up: they filter the store and the cached spaces, or pair a guide's
 * lost slide keys with titles.
 */
#include "pptx_template_sync/file_commands.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/files.h"
#include "core/json.h"
#include "pptx_preview/outside_apps.h"
#include "pptx_template_sync/transfer.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/cache.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"
#include "slide_templates/new_deck.h"
#include "slide_templates/remote.h"
#include "slide_templates/store.h"

namespace pptx_template_sync {

namespace {

// The template and the bytes to send.
struct Outgoing {
    slide_templates::PptxTemplate record;
    std::shared_ptr<const std::string> bytes;
};

core::Result<std::string> read_limited(const std::filesystem::path& path, std::string_view unreadable) {
    // The bound given to open is the largest there is, which leaves the refusal by size to the
    // check below, where too_large is given the real size.
    auto file = core::BoundedFile::open(path, std::numeric_limits<std::uint64_t>::max());
    if (!file.ok()) return core::fail(std::string(unreadable));
    if (file->size() > kMaxFileBytes) return core::fail(too_large(file->size()));
    // One byte past the limit is asked for: a file that grows past it after the size check then
    // comes back larger than kMaxFileBytes and is refused, not cut off at the limit.
    auto bytes = file->read(static_cast<std::size_t>(kMaxFileBytes) + 1);
    if (!bytes.ok()) return core::fail(std::string(unreadable));
    // A file that grew while it was read is held to the limit too.
    if (bytes->size() > kMaxFileBytes) return core::fail(too_large(bytes->size()));
    return std::move(bytes).value();
}

core::Result<std::string> chosen_bytes(const std::string& path) {
    const std::string unreadable = fmt::format(kCouldNotReadText, path);
    const std::filesystem::path trimmed(std::string(slide_templates::trim_text(path)));
    std::string read = TRY(read_limited(trimmed, unreadable));
    slide_templates::Prepared prepared = TRY(slide_templates::prepare_package(read));
    // Preparing may change the size, so the limit is checked again on the bytes that will be sent.
    if (prepared.bytes.size() > kMaxFileBytes) return core::fail(too_large(prepared.bytes.size()));
    return std::move(prepared.bytes);
}

core::Result<std::string> stored_bytes(const slide_templates::PptxTemplate& record) {
    const std::filesystem::path stored = TRY(slide_templates::stored_pptx(record.id));
    const std::string missing = fmt::format(kStoredCopyMissingText, record.name);
    return read_limited(stored, missing);
}

core::Result<Outgoing> outgoing(const std::string& id, const std::optional<std::string>& path) {
    Outgoing out;
    out.record = TRY(slide_templates::find_pptx(id));
    if (out.record.builtin) return core::fail(std::string(kBlankNotSharedText));
    // A given path wins over the stored file; the store entry is needed in both cases for the name
    // and the version.
    auto bytes = path ? chosen_bytes(*path) : stored_bytes(out.record);
    if (!bytes.ok()) return bytes.take_error();
    out.bytes = std::make_shared<const std::string>(std::move(*bytes));
    return out;
}

// Forgets the kept-aside copy of the template, in one read-modify-write.
core::Status forget_unsynced(const std::string& id) {
    return slide_templates::update_store([&](slide_templates::File& store) -> core::Result<bool> {
        bool changed = false;
        for (auto& entry : store.powerpoint) {
            if (entry.id != id || !entry.shared_file || !entry.shared_file->unsynced_copy) continue;
            entry.shared_file->unsynced_copy.reset();
            changed = true;
        }
        return changed;
    });
}

}  // namespace

runtime::Task<core::Result<core::Json>> upload(std::shared_ptr<sharing::Sharing> app, std::string id,
                                               std::string project_id, std::optional<std::string> path,
                                               bool via_agent) {
    auto gathering = [id, path] { return outgoing(id, path); };
    auto gathered = co_await runtime::run_blocking(std::move(gathering));
    if (!gathered.ok()) co_return core::fail(upload_error(gathered.error()));
    // A reference into gathered, which lives in the coroutine's frame until the end, so it stays
    // valid across the awaits below.
    const auto& record = gathered->record;

    // A template not yet shared is created in the project; a shared one is
    // sent against the version recorded at the last synchronisation.
    std::optional<std::string> project;
    // base stays empty for a first share, and project stays empty for a shared template, whose
    // project_id argument is thus ignored.
    std::optional<std::uint64_t> base;
    if (record.shared_file) {
        base = record.shared_file->version;
    } else {
        project = std::move(project_id);
    }
    auto uploading = upload_bytes(app, record.id, record.name, std::move(project), gathered->bytes, base, via_agent);
    auto uploaded = co_await std::move(uploading);
    if (!uploaded.ok()) co_return core::fail(upload_error(uploaded.error()));

    // Runs after the send has succeeded, so a failed upload keeps the path of the copy for another
    // try. If this step itself fails, its error is returned although the file has been sent.
    auto forgetting = [id] { return forget_unsynced(id); };
    core::Status forgotten = co_await runtime::run_blocking(std::move(forgetting));
    if (!forgotten.ok()) co_return forgotten.take_error();

    // The synchronisation records the new checksum and versions; its outcome
    // is its own to report.
    auto syncing = sharing::sync_now(app);
    // A stored file just sent now matches the listed checksum and is recorded. A chosen file was
    // not written to the stored path here, so an unedited stored copy is replaced by download.
    const bool synced = co_await std::move(syncing);
    (void)synced;
    co_return std::move(*uploaded);
}

runtime::Task<core::Result<core::Json>> upload_unsynced(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                        bool via_agent) {
    auto finding = [id] { return slide_templates::find_pptx(id); };
    auto found = co_await runtime::run_blocking(std::move(finding));
    if (!found.ok()) co_return found.take_error();
    if (!found->shared_file) co_return core::fail(std::string(kNotInProjectText));
    const auto& copy = found->shared_file->unsynced_copy;
    if (!copy) co_return core::fail(std::string(kNoCopyAsideText));
    // The copy goes in as the chosen path, so it is read and prepared like a picked file and sent
    // against the version now recorded. The project id counts only if the template has stopped
    // being shared by the time upload looks it up.
    auto uploading = upload(std::move(app), found->id, found->shared_file->space.id, *copy, via_agent);
    co_return co_await std::move(uploading);
}

core::Result<core::Json> shareable(const sharing::Sharing& app) {
    const auto templates = TRY(slide_templates::list_pptx());
    core::Json unshared = core::Json::array();
    for (const auto& entry : templates) {
        if (!entry.builtin && !entry.shared_file) unshared.push_back(slide_templates::to_json(entry));
    }
    core::Json projects = core::Json::array();
    for (const core::Json& space : sharing::load(app).spaces) {
        // Both members must be present, and can_edit must be JSON true; a space without it is left
        // out.
        const core::Json* type = core::json_member(&space, "type");
        const core::Json* can_edit = core::json_member(&space, "can_edit");
        if (type && *type == "project" && can_edit && *can_edit == true) projects.push_back(space);
    }
    return core::Json{{"enabled", true}, {"templates", std::move(unshared)}, {"projects", std::move(projects)}};
}

core::Status reveal_unsynced(const pptx_preview::Services& services, std::string_view id) {
    const auto found = TRY(slide_templates::find_pptx(id));
    if (!found.shared_file || !found.shared_file->unsynced_copy) return core::fail(std::string(kNoCopyAsideText));
    return pptx_preview::reveal_in_folder(services, *found.shared_file->unsynced_copy);
}

// For example, key "257" with the title "Agenda" under data.guide.slides gives {"key": "257",
// "title": "Agenda"}. A key with no string title gets an empty one, and a reply without the array
// of keys gives [].
core::Json orphans(const core::Json& reply) {
    core::Json out = core::Json::array();
    const core::Json* keys = core::json_member(core::json_member(&reply, "data"), "orphaned_slide_keys");
    if (!keys || !keys->is_array()) return out;
    const core::Json* slides =
        core::json_member(core::json_member(core::json_member(&reply, "data"), "guide"), "slides");
    for (const core::Json& key : *keys) {
        if (!key.is_string()) continue;
        const core::Json* title = core::json_member(core::json_member(slides, key.get<std::string>()), "title");
        out.push_back({{"key", key}, {"title", title && title->is_string() ? *title : core::Json("")}});
    }
    return out;
}

runtime::Task<core::Result<core::Json>> template_orphans(std::shared_ptr<sharing::Sharing> app, std::string id) {
    auto finding = [id] { return slide_templates::find_pptx(id); };
    auto found = co_await runtime::run_blocking(std::move(finding));
    if (!found.ok()) co_return found.take_error();
    if (!found->shared_file) co_return core::Json::array();
    // The id is made into a path segment before the request, and an id that cannot be one fails
    // here without asking the service.
    auto segment = slide_templates::template_segment(found->id);
    if (!segment.ok()) co_return segment.take_error();
    auto asking = sharing::api(*app, "GET", fmt::format("/api/document-templates/{}/guide", *segment));
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return core::fail(sharing::friendly(reply.error()));
    co_return orphans(*reply);
}

}  // namespace pptx_template_sync
