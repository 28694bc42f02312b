/*
 * Brings the stored template files in line with the service's listing, one template at a time.
 * sync turns the listing into RemotePptx values and passes them to sync_one, which reads the local
 * state, asks decide for an action and runs it through record, pull, push or keep_aside_and_pull.
 * The checksum is taken first; the whole file is read later and checked against it, so an action
 * works on the bytes the decision was about. Where the stored file is replaced, it is written
 * before the store entry, so the entry does not describe a file that has not arrived.
 */
#include "pptx_template_sync/shared_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "crypto/crypto.h"
#include "pptx_file/package.h"
#include "pptx_file/write_atomic.h"
#include "pptx_template_sync/decide.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "slide_templates/lookup.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"
#include "slide_templates/theme.h"

namespace pptx_template_sync {

namespace {

constexpr std::size_t kMaxListedIdChars = 64;

std::string text_member(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Takes a non-negative integer and nothing else: 7 gives 7, while -1, 7.5, "7" or an absent member
// gives 0.
std::uint64_t count_member(const core::Json* object, std::string_view key) {
    const core::Json* value = core::json_member(object, key);
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

// An id becomes part of a file name on disk, so it is held to ASCII letters, digits and hyphens, 1
// to 64 bytes. "a1-b2" passes; "../a1" and "a.b" do not, and their items are dropped from the
// listing.
bool listed_id(const core::Json* id) {
    if (!id || !id->is_string()) return false;
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty() || text.size() > kMaxListedIdChars) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::uint64_t slide_count(std::string_view bytes) {
    auto package = pptx_file::Package::read(bytes);
    if (!package.ok()) return 0;
    auto slides = package->slides();
    return slides.ok() ? slides->size() : 0;
}

// What the store holds for one template: the stored file's checksum (none
// when it cannot be read) and the record of the last synchronisation. The
// file is hashed as it is read, a piece at a time; its bytes are read whole
// only when an action needs them.
struct LocalState {
    std::filesystem::path path;
    std::optional<std::string> checksum;
    std::optional<SharedFile> recorded;
    std::optional<slide_templates::PptxTemplate> entry;
};

constexpr std::size_t kHashPiece = 1 << 20;

std::optional<std::string> file_checksum(const std::filesystem::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    crypto::Sha256 hash;
    std::vector<char> piece(kHashPiece);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
        hash.add(std::string_view(piece.data(), got));
        // A short read means the end or an error, told apart by ferror below. A file of exactly 2
        // MiB takes three reads, of 1048576, 1048576 and 0 bytes, and the empty last piece leaves
        // the hash unchanged.
        if (got < piece.size()) break;
    }
    // Without this check a read error would give the checksum of part of the file, and decide
    // would take it for a local edit.
    if (std::ferror(file.get())) return std::nullopt;
    return crypto::to_hex(hash.finish());
}

// The stored file whole, as it was when its checksum was taken.
core::Result<std::shared_ptr<const std::string>> read_checked(const std::filesystem::path& path,
                                                              const std::string& checksum) {
    auto bytes = core::read_file_bytes(path);
    // The action was chosen from checksum. Bytes that no longer match it were written in between,
    // and going on would apply a decision made for another file; the next synchronisation hashes
    // afresh.
    if (!bytes.ok() || sha256_hex(*bytes) != checksum) return core::fail(std::string(kChangedWhileSyncingText));
    return std::make_shared<const std::string>(std::move(*bytes));
}

runtime::Task<core::Result<std::shared_ptr<const std::string>>> local_bytes(std::filesystem::path path,
                                                                            std::string checksum) {
    auto reading = [path = std::move(path), checksum = std::move(checksum)] { return read_checked(path, checksum); };
    co_return co_await runtime::run_blocking(std::move(reading));
}

core::Result<LocalState> read_local(const std::string& id) {
    LocalState local;
    local.path = TRY(slide_templates::stored_pptx(id));
    // A file that cannot be hashed is not an error here: the checksum stays empty and decide may
    // download the file again. A store that cannot be read does end this template's
    // synchronisation.
    local.checksum = file_checksum(local.path);
    const slide_templates::File store = TRY(slide_templates::read_store());
    for (const auto& entry : store.powerpoint) {
        if (entry.id != id) continue;
        local.entry = entry;
        if (entry.shared_file) local.recorded = entry.shared_file;
    }
    return local;
}

// Whether recording the listed template would change nothing: the entry
// holds the listed record already, and its slide count and colours were taken
// from these very bytes (its checksum is theirs), so reading the package again
// would find the same.
bool recorded_already(const LocalState& local, const RemotePptx& remote, const std::optional<std::string>& copy) {
    if (!local.entry || !local.entry->shared_file || !local.checksum) return false;
    const slide_templates::PptxTemplate& entry = *local.entry;
    SharedFile wanted = remote.file;
    // The listing has no path of a local copy, so the known one is put in; otherwise the
    // comparison would fail for a template with a copy kept aside.
    wanted.unsynced_copy = copy;
    // With no checksum listed the last test cannot hold, so the entry is written again each time
    // record is chosen.
    return entry.name == remote.name && !entry.builtin && !entry.file_name.empty() && *entry.shared_file == wanted &&
           entry.shared_file->sha256 == *local.checksum;
}

// Carried through record and pull so that an ordinary synchronisation does not forget where an
// earlier conflict copy lies.
std::optional<std::string> recorded_copy(const LocalState& local) {
    return local.recorded ? local.recorded->unsynced_copy : std::nullopt;
}

runtime::Task<core::Status> record(RemotePptx remote, std::shared_ptr<const std::string> bytes,
                                   std::optional<std::string> unsynced_copy) {
    auto recording = [remote = std::move(remote), bytes, unsynced_copy = std::move(unsynced_copy)] {
        return store_entry(remote, *bytes, unsynced_copy);
    };
    co_return co_await runtime::run_blocking(std::move(recording));
}

runtime::Task<core::Status> write_stored(std::filesystem::path path, std::shared_ptr<const std::string> bytes) {
    auto writing = [path = std::move(path), bytes]() -> core::Status { return pptx_file::write_atomic(path, *bytes); };
    co_return co_await runtime::run_blocking(std::move(writing));
}

// Takes the service's file: download, replace the stored file, record.
runtime::Task<core::Status> pull(std::shared_ptr<sharing::Sharing> app, RemotePptx remote,
                                 std::optional<std::string> unsynced_copy) {
    auto downloading = download(app, remote);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded.ok()) co_return downloaded.take_error();
    auto bytes = std::make_shared<const std::string>(std::move(*downloaded));
    auto path = slide_templates::stored_pptx(remote.id);
    if (!path.ok()) co_return path.take_error();
    auto writing = write_stored(std::move(*path), bytes);
    // If the recording below fails after this write, the stored file already matches the listed
    // checksum, so the next synchronisation chooses record and completes the entry.
    core::Status written = co_await std::move(writing);
    if (!written.ok()) co_return written;
    auto recording = record(std::move(remote), bytes, std::move(unsynced_copy));
    co_return co_await std::move(recording);
}

// The local change goes up; a refused base version ("409": someone uploaded
// first) turns into a conflict copy.
runtime::Task<core::Status> push(std::shared_ptr<sharing::Sharing> app, RemotePptx remote, LocalState local,
                                 std::shared_ptr<const std::string> bytes) {
    // The base is the version last synchronised, not the one listed, so that the service can
    // refuse the upload when someone else got in first. decide picks upload only with a recorded
    // checksum, so recorded is set here.
    const std::uint64_t base = local.recorded ? local.recorded->version : 0;
    auto uploading = upload_bytes(app, remote.id, remote.name, std::nullopt, bytes, base, false);
    auto uploaded = co_await std::move(uploading);
    if (!uploaded.ok()) {
        if (!uploaded.error().starts_with("409")) co_return uploaded.take_error();
        auto keeping = keep_aside_and_pull(app, std::move(remote), bytes);
        co_return co_await std::move(keeping);
    }
    // The new record is worked out without fetching the listing again. With listed versions 7 for
    // the template and 3 for the file, it holds 8 and the reply's version, or 4 when the reply
    // gives none. Should the next listing show the sent checksum with other numbers, decide
    // chooses record and the listed numbers are stored.
    RemotePptx sent = remote;
    sent.file.sha256 = *local.checksum;
    sent.file.version = remote.file.version + 1;
    const core::Json* version = core::json_member(&*uploaded, "version");
    sent.file.file_version =
        version && version->is_number_unsigned() ? version->get<std::uint64_t>() : remote.file.file_version + 1;
    auto recording = record(std::move(sent), bytes, std::nullopt);
    co_return co_await std::move(recording);
}

}  // namespace

std::vector<RemotePptx> remote_pptx(const core::Json& spaces) {
    std::vector<RemotePptx> listed;
    if (!spaces.is_array()) return listed;
    for (const core::Json& space : spaces) {
        const slide_templates::TemplateSpace where{text_member(space, "type"), text_member(space, "id"),
                                                   text_member(space, "name")};
        const core::Json* templates = core::json_member(&space, "templates");
        if (!templates || !templates->is_array()) continue;
        for (const core::Json& item : *templates) {
            const core::Json* kind = core::json_member(&item, "kind");
            if (!kind || *kind != "pptx" || !listed_id(core::json_member(&item, "id"))) continue;
            RemotePptx remote;
            remote.id = item["id"].get<std::string>();
            remote.name = text_member(item, "name");
            remote.file.space = where;
            const core::Json* can_edit = core::json_member(&item, "can_edit");
            // Anything but JSON true counts as no right to edit; a local edit is then kept aside
            // instead of uploaded.
            remote.file.can_edit = can_edit && can_edit->is_boolean() && can_edit->get<bool>();
            remote.file.version = count_member(&item, "version");
            const core::Json* file = core::json_member(&item, "file");
            remote.file.sha256 = file ? text_member(*file, "sha256") : std::string();
            remote.file.file_version = count_member(file, "version");
            remote.file.guide_version = count_member(&item, "guide_version");
            listed.push_back(std::move(remote));
        }
    }
    return listed;
}

core::Status store_entry(const RemotePptx& remote, std::string_view bytes,
                         const std::optional<std::string>& unsynced_copy) {
    slide_templates::PptxTemplate record;
    record.id = remote.id;
    record.name = remote.name;
    record.file_name = remote.name + ".pptx";
    // A file name already in the store is kept, so renaming a template on the service changes name
    // but not file_name. A template new to the store gets its name with .pptx added.
    if (auto found = slide_templates::find_pptx(remote.id); found.ok() && !found->file_name.empty()) {
        record.file_name = found->file_name;
    }
    record.slides = slide_count(bytes);
    record.builtin = false;
    record.colors = slide_templates::theme_accents(bytes);
    record.shared_file = remote.file;
    record.shared_file->unsynced_copy = unsynced_copy;
    return slide_templates::upsert_shared_pptx(record);
}

// Resolves a conflict: both versions end up on disk and the service's takes the stored place. The
// download comes first, so when it fails no file or entry has been touched.
runtime::Task<core::Status> keep_aside_and_pull(std::shared_ptr<sharing::Sharing> app, RemotePptx remote,
                                                std::shared_ptr<const std::string> local) {
    const std::uint64_t seconds = core::unix_seconds_now();
    auto downloading = download(app, remote);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded.ok()) co_return downloaded.take_error();
    auto bytes = std::make_shared<const std::string>(std::move(*downloaded));

    auto stored = slide_templates::stored_pptx(remote.id);
    if (!stored.ok()) co_return stored.take_error();
    const std::filesystem::path copy =
        stored->parent_path() / fmt::format(fmt::runtime(slide_templates::kUnsyncedFileName), remote.id, seconds);
    // The local bytes are safe in the copy before the stored file changes.
    auto keeping = write_stored(copy, local);
    core::Status kept = co_await std::move(keeping);
    if (!kept.ok()) co_return kept;
    auto writing = write_stored(*stored, bytes);
    core::Status written = co_await std::move(writing);
    if (!written.ok()) co_return written;

    const std::string copy_text = copy.string();
    auto recording = record(remote, bytes, copy_text);
    core::Status recorded = co_await std::move(recording);
    if (!recorded.ok()) co_return recorded;
    // Sent last, when the copy and the entry pointing to it are both in place for a listener to
    // use.
    app->emit(kConflictEvent, core::Json{{"id", remote.id}, {"name", remote.name}, {"unsynced_copy", copy_text}});
    co_return core::Status();
}

runtime::Task<core::Status> sync_one(std::shared_ptr<sharing::Sharing> app, RemotePptx remote) {
    auto reading = [id = remote.id] { return read_local(id); };
    auto state = co_await runtime::run_blocking(std::move(reading));
    if (!state.ok()) co_return state.take_error();
    LocalState local = std::move(*state);
    const std::optional<std::string> recorded_sum =
        local.recorded ? std::optional<std::string>(local.recorded->sha256) : std::nullopt;

    // With a recorded checksum of a1: local a1 and listed b2 give download; local c3 and listed a1
    // give upload if the user may edit, else keep aside and pull; local c3 and listed b2 give keep
    // aside and pull.
    const Action action = decide(local.checksum, remote.file.sha256, recorded_sum, remote.file.can_edit);
    if (action == Action::nothing) co_return core::Status();
    if (action == Action::download) {
        auto pulling = pull(app, std::move(remote), recorded_copy(local));
        co_return co_await std::move(pulling);
    }
    if (action == Action::record && recorded_already(local, remote, recorded_copy(local))) co_return core::Status();

    // Without a local checksum decide returns nothing or download, both dealt with above, so the
    // checksum is set here.
    auto loading = local_bytes(local.path, *local.checksum);
    auto bytes = co_await std::move(loading);
    if (!bytes.ok()) co_return bytes.take_error();
    switch (action) {
        case Action::record: {
            auto recording = record(std::move(remote), *bytes, recorded_copy(local));
            co_return co_await std::move(recording);
        }
        case Action::upload: {
            auto pushing = push(app, std::move(remote), std::move(local), *bytes);
            co_return co_await std::move(pushing);
        }
        case Action::keep_aside_and_pull: {
            auto keeping = keep_aside_and_pull(app, std::move(remote), *bytes);
            co_return co_await std::move(keeping);
        }
        // Both returned earlier; they are named so that the switch covers the whole enum.
        case Action::nothing:
        case Action::download:
            break;
    }
    co_return core::Status();
}

runtime::Task<void> sync(std::shared_ptr<sharing::Sharing> app, core::Json spaces) {
    const std::vector<RemotePptx> listed = remote_pptx(spaces);
    std::vector<std::string> ids;
    for (const RemotePptx& remote : listed) {
        // Added before the outcome is known, so a template that fails to synchronise still counts
        // as listed in the retain step after the loop.
        ids.push_back(remote.id);
        auto syncing = sync_one(app, remote);
        core::Status synced = co_await std::move(syncing);
        // A failure is logged and the loop goes on, so one template does not hold up the rest.
        if (!synced.ok()) core::log_line(kLogTag, "could not sync \"{}\": {}", remote.name, synced.error());
    }
    auto retaining = [ids = std::move(ids)] { return slide_templates::retain_shared_pptx(ids); };
    core::Status retained = co_await runtime::run_blocking(std::move(retaining));
    if (!retained.ok()) core::log_line("sharing", "PowerPoint templates: {}", retained.error());
}

void install(sharing::Sharing& sharing) {
    // The step takes both arguments by value and moves them into the coroutine, which thus owns
    // them for as long as it runs.
    sharing.register_pptx_step([](std::shared_ptr<sharing::Sharing> app, core::Json spaces) {
        return sync(std::move(app), std::move(spaces));
    });
}

}  // namespace pptx_template_sync
