/*
 * Answers the guide views by joining the template list, the guides cached on disk and the sharing
 * service. A request that names a template first resolves it with `find_on_pool` and then works on
 * that copy of the record. The coroutines send store and disk work through `run_blocking`, while
 * `guides_list` does its reading on the caller's thread. Editions are gathered from the service
 * before the local journal, because the deck ids found there decide which journal entries are left
 * out.
 */
#include "template_guides/guide_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "gdocs/gdocs.h"
#include "gslides/gslides.h"
#include "gslides_head/create.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"
#include "slide_templates/remote.h"
#include "template_guides/guides.h"
#include "template_guides/naming.h"

namespace template_guides {

namespace {

// These are looked up in the inner "guide" object of a cached entry, not beside its "version".
constexpr std::string_view kSummaryMembers[] = {"cadence", "naming", "purpose"};
constexpr std::string_view kDocsPrefix = "gdocs:";
constexpr std::string_view kSlidesPrefix = "gslides:";

// An object with its members in ascending byte order of their keys, as the
// Hub writes the values it builds.
core::Json sorted_object(std::map<std::string, core::Json> members) {
    core::Json object = core::Json::object();
    for (auto& [key, value] : members) object[key] = std::move(value);
    return object;
}

// A member of `object` as it is; null when absent.
core::Json member_or_null(const core::Json* object, std::string_view key) {
    const core::Json* value = core::json_member(object, key);
    return value ? *value : core::Json(nullptr);
}

// What a save's refusal means to the person who wrote the guide.
std::string save_error(const std::string& error) {
    // Only the status inside the error text tells the cases apart: 409 means the version sent is
    // no longer the current one, 403 that this person may not write. Other failures get the
    // general wording of `friendly`.
    const std::optional<int> status = http_client::status_of_error(error);
    if (status == 409) return std::string(kGuideConflictText);
    if (status == 403) return std::string(kGuideForbiddenText);
    return sharing::friendly(error);
}

// `target` has the form the copy journal is asked with: a bare document or presentation id, or a
// canonical path for a PowerPoint file.
struct FileOrigin {
    std::string_view kind;
    std::string target;
};

// The order decides: the Docs prefix is tested first, then a local .pptx path, and whatever is
// left is read as a Slides reference. "Plans/Deck.PPTX" is a PowerPoint file, while a web address
// ending in .pptx goes on to `presentation_id` and fails or succeeds there.
core::Result<FileOrigin> classify(std::string_view reference) {
    if (reference.starts_with(kDocsPrefix)) return FileOrigin{slide_templates::kDocsKind, TRY(gdocs::document_id(reference))};
    if (is_pptx_path(reference)) return FileOrigin{slide_templates::kPptxKind, canonical(reference)};
    return FileOrigin{slide_templates::kSlidesKind, TRY(gslides::presentation_id(reference))};
}

// A PowerPoint copy whose template's file changed since it was made.
bool changed_since_copy(std::string_view kind, const slide_templates::CopyOrigin& origin, const Template& found) {
    // Unknown counts as unchanged: without a hash recorded at copy time, or when the template's
    // bytes can't be read now, the answer is false. Only two known hashes that differ give true.
    if (kind != slide_templates::kPptxKind || origin.template_sha.empty() || found.file_id.empty()) return false;
    const auto now = pptx_sha(found.id);
    return now && *now != origin.template_sha;
}

// `made_at` repeats the value's own "made_at" so that sorting need not look into the JSON.
struct Edition {
    std::int64_t made_at = 0;
    core::Json value;
};

// `presentation_ids` holds the bare id of each deck in `editions`, for dropping the same decks
// from the local journal.
struct SharedEditions {
    std::vector<Edition> editions;
    std::set<std::string> presentation_ids;
};

// The decks the project recorded as made from the template; none when the
// service cannot say.
runtime::Task<SharedEditions> shared_editions(std::shared_ptr<sharing::Sharing> app, Template found) {
    SharedEditions editions;
    const auto& space = found.shared.space;
    // Only Slides templates in a project space are looked up on the service. For others, and when
    // a step below fails, the list is empty and the caller still shows the local copies.
    if (!space || space->type != "project" || found.kind != slide_templates::kSlidesKind) co_return editions;
    const auto segment = slide_templates::template_segment(space->id);
    if (!segment.ok()) co_return editions;
    std::string path = fmt::format(fmt::runtime(gslides_head::kEditionPath), *segment) +
                       fmt::format(fmt::runtime(kEditionsQuery), http_client::url_encode(found.id));
    auto asking = sharing::api(*app, "GET", std::move(path));
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return editions;
    const core::Json* items = core::json_member(&*reply, "data");
    if (!items || !items->is_array()) co_return editions;
    for (const core::Json& item : *items) {
        const core::Json* url = core::json_member(&item, "deck_url");
        // An item without a readable deck address is passed over by itself, so one bad record does
        // not lose the rest.
        if (!url || !url->is_string()) continue;
        // The address is cut down to the presentation id, since the journal stores bare ids and
        // the two could not be compared otherwise.
        auto id = gslides::presentation_id(url->get_ref<const std::string&>());
        if (!id.ok()) continue;
        const std::int64_t made_at = made_at_of(member_or_null(&item, "created_at"));
        core::Json value = sorted_object({
            {"guide_version", member_or_null(&item, "guide_version")},
            {"made_at", made_at},
            {"made_by", member_or_null(core::json_member(&item, "made_by"), "name")},
            {"path", std::string(kSlidesPrefix) + *id},
            {"title", member_or_null(&item, "title")},
        });
        editions.presentation_ids.insert(*id);
        editions.editions.push_back({made_at, std::move(value)});
    }
    co_return editions;
}

// The copies the store's journal recorded that are still where they were.
std::vector<Edition> local_editions(const std::string& template_id, const std::set<std::string>& remembered) {
    std::vector<Edition> editions;
    for (const auto& copy : slide_templates::copies_of(template_id)) {
        std::string path;
        if (copy.kind == slide_templates::kDocsKind) {
            path = std::string(kDocsPrefix) + copy.target;
        } else if (copy.kind == slide_templates::kSlidesKind) {
            path = std::string(kSlidesPrefix) + copy.target;
        } else if (copy.kind == slide_templates::kPptxKind) {
            std::error_code error;
            // The error code form keeps a path that can't be examined from throwing; such a file
            // counts as gone. Docs and Slides copies are listed without asking Google whether they
            // still exist.
            if (!std::filesystem::is_regular_file(copy.target, error)) continue;
            path = copy.target;
        } else {
            continue;
        }
        // The service's record of a deck wins over the journal's, because it also carries the
        // title, the maker and the guide version.
        if (remembered.contains(copy.target)) continue;
        const auto made_at = static_cast<std::int64_t>(copy.at);
        editions.push_back({made_at, core::Json{{"made_at", made_at}, {"path", std::move(path)}}});
    }
    return editions;
}

}  // namespace

std::int64_t made_at_of(const core::Json& created_at) {
    if (!created_at.is_string()) return 0;
    const auto when = core::parse_rfc3339(created_at.get_ref<const std::string&>());
    if (!when.ok()) return 0;
    // Flooring matters before 1970: half a second before the epoch gives -1, where a plain cast
    // would cut it to 0. An unreadable time has already become 0 and so sorts behind every later
    // date.
    return std::chrono::floor<std::chrono::seconds>(when->time_since_epoch()).count();
}

core::Json guides_list(const sharing::Sharing& app) {
    core::Json list = core::Json::array();
    for (const Template& entry : templates()) {
        core::Json description = describe(entry);
        if (const auto cached = read_cache(app, entry.id)) {
            std::map<std::string, core::Json> members;
            // The description's members move into a map so that the summary members can be merged
            // in and the whole written in key order. A template without a cached guide keeps its
            // description as `describe` made it.
            for (auto& [key, value] : description.items()) members.emplace(key, std::move(value));
            const core::Json* guide = core::json_member(&*cached, "guide");
            for (const std::string_view key : kSummaryMembers) members[std::string(key)] = member_or_null(guide, key);
            description = sorted_object(std::move(members));
        }
        list.push_back(std::move(description));
    }
    return list;
}

runtime::Task<core::Result<core::Json>> guide_get(std::shared_ptr<sharing::Sharing> app, std::string reference,
                                                  bool fresh) {
    auto finding = find_on_pool(std::move(reference));
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    // `load` may answer with a placeholder or an older cached guide, so success here does not
    // prove that the service was reached.
    auto loading = load(app, *found, fresh);
    auto guide = co_await std::move(loading);
    if (!guide.ok()) co_return guide.take_error();
    co_return core::Json{{"guide", std::move(*guide)}, {"template", describe(*found)}};
}

runtime::Task<core::Result<core::Json>> guide_save(std::shared_ptr<sharing::Sharing> app, std::string reference,
                                                   core::Json guide, std::uint64_t version, bool via_agent) {
    auto finding = find_on_pool(std::move(reference));
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    // A template without a space has no guide on the service to write to, so it is refused before
    // anything is sent.
    if (!found->shared.space) co_return core::fail(std::string(kLocalOnlyText));
    auto segment = slide_templates::template_segment(found->id);
    if (!segment.ok()) co_return segment.take_error();

    // The version travels with the guide so that the service can refuse a save based on an older
    // one; that refusal comes back as status 409.
    core::Json body{{"guide", std::move(guide)}, {"version", version}};
    auto sending = sharing::api_as(*app, "PUT", fmt::format(fmt::runtime(kGuidePath), *segment), std::move(body),
                                   via_agent);
    auto reply = co_await std::move(sending);
    if (!reply.ok()) co_return core::fail(save_error(reply.error()));

    core::Json stored = guide_of_reply(std::move(reply).value());
    // The cache is written before the change is announced, so a view that reloads on the event
    // reads the new guide. The closure takes a copy because `stored` is still the answer.
    auto storing = [app, id = found->id, stored] { write_cache(*app, id, stored); };
    co_await runtime::run_blocking(std::move(storing));
    announce(*app, found->id);
    // The run brings the template's new guide version into the store; its
    // outcome is its own to report.
    auto syncing = sharing::sync_now(app);
    co_await std::move(syncing);
    co_return stored;
}

runtime::Task<core::Result<core::Json>> guide_for_file(std::shared_ptr<sharing::Sharing> app, std::string reference) {
    auto classified = classify(reference);
    if (!classified.ok()) co_return classified.take_error();
    const FileOrigin file = std::move(classified).value();

    auto asking = [file] { return slide_templates::origin_of(file.kind, file.target); };
    const std::optional<slide_templates::CopyOrigin> origin = co_await runtime::run_blocking(std::move(asking));
    // A file with no recorded origin, or one whose template is no longer found, is a normal case
    // and answers null. Only a reference that can't be classified is an error.
    if (!origin) co_return core::Json(nullptr);
    auto finding = find_on_pool(origin->template_id);
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return core::Json(nullptr);

    auto loading = load(app, *found, false);
    auto guide = co_await std::move(loading);
    // Comparing hashes means reading the whole template file, so it runs on the pool with its own
    // copies of the three records.
    auto checking = [file, origin = *origin, found = *found] { return changed_since_copy(file.kind, origin, found); };
    const bool changed = co_await runtime::run_blocking(std::move(checking));
    // A guide that could not be loaded becomes null, while the rest of the answer still stands.
    co_return sorted_object({
        {"guide", guide.ok() ? std::move(*guide) : core::Json(nullptr)},
        {"made_at", origin->at},
        {"made_with_guide_version", origin->guide_version},
        {"template", describe(*found)},
        {"template_changed_since_copy", changed},
    });
}

runtime::Task<core::Result<core::Json>> editions(std::shared_ptr<sharing::Sharing> app, std::string reference) {
    auto finding = find_on_pool(std::move(reference));
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();

    auto asking = shared_editions(app, *found);
    SharedEditions shared = co_await std::move(asking);
    std::vector<Edition> all = std::move(shared.editions);
    // Docs copies and PowerPoint files come only from this local listing; the set of remembered
    // decks moves into it, as nothing later needs it.
    auto listing = [id = found->id, remembered = std::move(shared.presentation_ids)] {
        return local_editions(id, remembered);
    };
    std::vector<Edition> local = co_await runtime::run_blocking(std::move(listing));
    all.insert(all.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));

    // The stable sort keeps shared editions ahead of local ones made in the same second, since
    // they were put in first.
    std::stable_sort(all.begin(), all.end(), [](const Edition& a, const Edition& b) { return a.made_at > b.made_at; });
    // Cutting comes after merging, so the limit covers both sources: 7 shared and 6 local copies
    // make 13, and the 3 oldest go. The size test is needed because `resize` would fill a shorter
    // list up with empty entries.
    if (all.size() > kMaxEditions) all.resize(kMaxEditions);
    core::Json list = core::Json::array();
    for (Edition& edition : all) list.push_back(std::move(edition.value));
    co_return core::Json{{"editions", std::move(list)}, {"template", describe(*found)}};
}

}  // namespace template_guides
