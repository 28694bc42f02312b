/*
 * Keeps one JSON file per template guide on disk and decides when that copy will do and when the
 * service must be asked. The template list is built anew from the three stores, and the guide
 * version recorded there is compared with the version inside the cached file. `load` makes that
 * decision for one template; `refresh` walks the whole list, loads what differs, announces it and
 * then prunes the folder. Reading, writing and pruning run on the blocking pool, one step after
 * another.
 */
#include "template_guides/guides.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/sharing.h"
#include "slide_templates/lookup.h"
#include "slide_templates/remote.h"
#include "slide_templates/store.h"

namespace template_guides {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSpaceSeparator = " / ";
constexpr std::string_view kCacheExtension = ".json";
// The largest cached guide read; a guide is a few kilobytes of text.
constexpr std::uint64_t kMaxGuideBytes = std::uint64_t{8} * 1024 * 1024;

// A PowerPoint template's share as the guides see it: its file's space and
// versions; it has no chart defaults of a space.
slide_templates::Shared shared_of(const slide_templates::SharedFile& file) {
    slide_templates::Shared shared;
    shared.space = file.space;
    shared.can_edit = file.can_edit;
    shared.version = file.version;
    shared.guide_version = file.guide_version;
    return shared;
}

template <class Record>
Template google_template(const Record& record, std::string file_id, std::string_view kind) {
    return Template{record.id, record.name, std::move(file_id), record.url, record.shared, kind};
}

// The placeholder of a template without a guide to read; `local` marks one
// that lives only on this Hub.
core::Json placeholder(const Template& found, bool local) {
    // It has the same shape as a real guide, with an empty "guide" and version 0, so callers need
    // no special case for a template nobody has described yet.
    core::Json guide = core::Json::object();
    guide["can_edit"] = found.shared.can_edit;
    guide["guide"] = core::Json::object();
    if (local) guide["local"] = true;
    guide["version"] = 0;
    return guide;
}

std::optional<fs::path> cache_folder(const sharing::Sharing& app) {
    auto data = app.app_data_dir();
    if (!data.ok()) return std::nullopt;
    return *data / std::string(kCacheFolder);
}

// Whether the refresh keeps the cached guide of that template id.
bool keeps_cache(const std::vector<Template>& all, std::string_view id) {
    // A shared template whose recorded guide version is 0 has no guide, so its cached file goes,
    // as does that of an id no longer listed. A template without a space keeps its file whatever
    // the version, because `load` still answers from it.
    for (const Template& entry : all) {
        if (entry.id == id && (entry.shared.guide_version != 0 || !entry.shared.space)) return true;
    }
    return false;
}

void prune_cache(const sharing::Sharing& app, const std::vector<Template>& all) {
    const auto folder = cache_folder(app);
    if (!folder) return;
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        // The file name without ".json" is the template id. Any entry whose name matches no kept
        // template is removed, so nothing else should be stored in this folder.
        std::string name = core::to_utf8_lossy(entry.path().filename().string());
        if (name.ends_with(kCacheExtension)) name.resize(name.size() - kCacheExtension.size());
        if (keeps_cache(all, name)) continue;
        // An entry that can't be removed is left for the next run and does not stop the others.
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

}  // namespace

// The order is Slides, Docs, then PowerPoint, and `find` takes the first match, so two templates
// of the same name resolve in that order. A store that can't be listed adds nothing and hides no
// other.
std::vector<Template> templates() {
    std::vector<Template> all;
    if (auto slides = slide_templates::list(); slides.ok()) {
        for (const auto& record : *slides) all.push_back(google_template(record, record.presentation_id, slide_templates::kSlidesKind));
    }
    if (auto docs = slide_templates::list_docs(); docs.ok()) {
        for (const auto& record : *docs) all.push_back(google_template(record, record.document_id, slide_templates::kDocsKind));
    }
    if (auto pptx = slide_templates::list_pptx(); pptx.ok()) {
        for (const auto& record : *pptx) {
            // PowerPoint templates without a shared file are left out of the guides. The others
            // use their record id as the file id too, having no Google file.
            if (!record.shared_file) continue;
            all.push_back(Template{record.id, record.name, record.id, "", shared_of(*record.shared_file), slide_templates::kPptxKind});
        }
    }
    return all;
}

core::Result<Template> find(std::string_view query) {
    const std::string_view wanted = slide_templates::trim_text(query);
    const std::vector<Template> all = templates();
    // An exact id is tried against the whole list before any name, so a template named like
    // another one's id can't hide it.
    for (const Template& entry : all) {
        if (entry.id == wanted) return entry;
    }
    // The last separator splits the text, so a space name may contain one: "Sales / North / Pitch"
    // looks for "Pitch" in "Sales / North". Without a match the whole text is still tried as a
    // plain name below, which finds names that contain " / " themselves.
    if (const auto split = wanted.rfind(kSpaceSeparator); split != std::string_view::npos) {
        const std::string_view space = wanted.substr(0, split);
        const std::string_view name = slide_templates::trim_text(wanted.substr(split + kSpaceSeparator.size()));
        for (const Template& entry : all) {
            if (!entry.shared.space) continue;
            if (core::iequals_ascii(slide_templates::trim_text(entry.name), name) &&
                slide_templates::in_space(entry.shared, space)) {
                return entry;
            }
        }
    }
    const std::string lowered = core::lower_unicode(wanted);
    for (const Template& entry : all) {
        if (core::lower_unicode(entry.name) == lowered) return entry;
    }
    return core::fail(fmt::format(fmt::runtime(kNotFoundText), wanted));
}

runtime::Task<core::Result<Template>> find_on_pool(std::string query) {
    // The closure owns the text, as `find` works on views into it until it returns.
    auto finding = [query = std::move(query)] { return find(query); };
    co_return co_await runtime::run_blocking(std::move(finding));
}

// The id becomes a file name and the test lets through only ASCII letters, digits and "-". "ab-12"
// passes; "../x" does not, so an id can't lead out of the cache folder.
bool is_template_id(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
    }
    return true;
}

core::Result<fs::path> cache_path(const sharing::Sharing& app, std::string_view id) {
    if (!is_template_id(id)) return core::fail(std::string(kNotTemplateIdText));
    const fs::path data = TRY(app.app_data_dir());
    const fs::path folder = data / std::string(kCacheFolder);
    std::error_code error;
    // The folder is made on reads as well as writes; one that already exists is not an error.
    fs::create_directories(folder, error);
    if (error) return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), error.message()));
    return folder / (std::string(id) + std::string(kCacheExtension));
}

std::optional<core::Json> read_cache(const sharing::Sharing& app, std::string_view id) {
    const auto path = cache_path(app, id);
    if (!path.ok()) return std::nullopt;
    const auto text = core::read_own_file(*path, kMaxGuideBytes);
    // Only a cache: what does not read is fetched again, but is named.
    if (!text.ok()) core::log_line("guides", "{}", text.error());
    // A read can succeed and still hold no text, which counts as no cache just like a failure.
    // Text that is not JSON ends the same way.
    if (!text.ok() || !*text) return std::nullopt;
    auto guide = core::read_json(**text);
    if (!guide.ok()) return std::nullopt;
    return std::move(guide).value();
}

void write_cache(const sharing::Sharing& app, std::string_view id, const core::Json& guide) {
    // Failing to write only costs another request later, so the caller is not told.
    const auto path = cache_path(app, id);
    if (!path.ok()) return;
    const auto written = pptx_file::write_atomic(*path, core::to_compact_json(guide));
    if (!written.ok()) core::log_line("template-guides", "could not cache the guide of {}: {}", id, written.error());
}

std::uint64_t guide_version_of(const core::Json& guide) {
    const core::Json* version = core::json_member(&guide, "version");
    if (!version) return 0;
    // Only whole numbers from 0 up count: 7 gives 7, while -1, 7.5 and the text "7" give 0, the
    // same as a missing version.
    if (version->is_number_unsigned()) return version->get<std::uint64_t>();
    if (version->is_number_integer() && version->get<std::int64_t>() >= 0) return version->get<std::uint64_t>();
    return 0;
}

core::Json guide_of_reply(core::Json reply) {
    // A reply wrapped in "data" is unwrapped and any other reply is taken as the guide itself, so
    // the cache holds the bare guide that `guide_version_of` expects.
    if (reply.is_object() && reply.contains("data")) return std::move(reply["data"]);
    return reply;
}

runtime::Task<core::Result<core::Json>> load(std::shared_ptr<sharing::Sharing> app, Template found, bool force) {
    auto reading = [app, id = found.id] { return read_cache(*app, id); };
    std::optional<core::Json> cached = co_await runtime::run_blocking(std::move(reading));
    // Without a space there is nothing to ask, so even `force` ends here with the cached guide or
    // a local placeholder.
    if (!found.shared.space) co_return cached ? std::move(*cached) : placeholder(found, true);

    const std::uint64_t wanted = found.shared.guide_version;
    // Any difference counts, not just a newer number: cached 3 with 4 recorded asks the service,
    // and so does cached 5.
    if (!force && cached && guide_version_of(*cached) == wanted) co_return std::move(*cached);
    // A recorded version of 0 means no guide has been written, so no request is made. A cached
    // copy with another version is passed over in favour of the placeholder.
    if (!force && wanted == 0) co_return placeholder(found, false);

    auto segment = slide_templates::template_segment(found.id);
    if (!segment.ok()) {
        if (cached) co_return std::move(*cached);
        co_return segment.take_error();
    }
    auto asking = sharing::api(*app, "GET", fmt::format(fmt::runtime(kGuidePath), *segment));
    auto reply = co_await std::move(asking);
    // A stale copy is better than none.
    if (!reply.ok()) {
        if (cached) co_return std::move(*cached);
        co_return core::fail(sharing::friendly(reply.error()));
    }
    core::Json guide = guide_of_reply(std::move(reply).value());
    // The closure copies the guide because the original is returned after the write.
    auto storing = [app, id = found.id, guide] { write_cache(*app, id, guide); };
    co_await runtime::run_blocking(std::move(storing));
    co_return guide;
}

runtime::Task<void> refresh(std::shared_ptr<sharing::Sharing> app) {
    auto listing = [] { return templates(); };
    const std::vector<Template> all = co_await runtime::run_blocking(std::move(listing));
    for (const Template& entry : all) {
        // These templates have nothing to fetch; whether their cached files stay is settled by the
        // pruning at the end.
        if (entry.shared.guide_version == 0) continue;
        auto reading = [app, id = entry.id] { return read_cache(*app, id); };
        const std::optional<core::Json> cached = co_await runtime::run_blocking(std::move(reading));
        if (cached && guide_version_of(*cached) == entry.shared.guide_version) continue;
        // The versions were compared just above, so `force` skips the same test inside `load`.
        auto loading = load(app, entry, true);
        auto loaded = co_await std::move(loading);
        if (loaded.ok()) announce(*app, entry.id);
    }
    // Pruning uses the same list the loop walked, so a guide fetched in this run is judged by the
    // version it was fetched for.
    auto pruning = [app, all] { prune_cache(*app, all); };
    co_await runtime::run_blocking(std::move(pruning));
}

void announce(const sharing::Sharing& app, std::string_view id) {
    app.emit(kChangedEvent, core::Json{{"id", std::string(id)}});
}

bool is_pptx_path(std::string_view reference) {
    // The ending matches in any letter case, and "://" marks a web address, which is not a path on
    // this computer.
    return core::ascii_lower(reference).ends_with(".pptx") && reference.find("://") == std::string_view::npos;
}

std::string canonical(std::string_view path) { return slide_templates::canonical_display(std::string(path)); }

// Hashes the template's present bytes for comparison with the hash noted when a copy was made.
// Nothing is returned when the record or its file can't be read, which callers must keep apart
// from a changed file.
std::optional<std::string> pptx_sha(std::string_view id) {
    const auto record = slide_templates::find_pptx(id);
    if (!record.ok()) return std::nullopt;
    const auto bytes = slide_templates::pptx_template_bytes_of(*record);
    if (!bytes.ok()) return std::nullopt;
    return crypto::sha256_hex(*bytes);
}

}  // namespace template_guides
