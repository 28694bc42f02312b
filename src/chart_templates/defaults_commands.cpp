/*
 * Edits the stored list of chart templates and answers each command with the resulting list as
 * JSON. The edit functions work on a File in memory and touch neither disk nor events; the
 * commands wrap them in a lambda and hand it to run_edit, which locks, loads, edits, writes and
 * emits through edit_store. Once that has succeeded and released the lock, run_edit calls the
 * installed clear function for a removed id and schedules a synchronisation. List order carries
 * meaning: the first entry is the default. Edits also record changed ids through mark_dirty and
 * removed ids in deleted_ids.
 */
#include "chart_templates/defaults_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "chart_templates/defaults_sync.h"
#include "chart_templates/sanitize.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "sharing/sharing.h"

namespace chart_templates {
namespace {

// Guards installed_clear, which set_clear_chart_defaults may replace while a removal is reading
// it.
std::mutex clear_mutex;
ClearChartDefaults installed_clear;

void clear_everywhere(std::string_view id) {
    ClearChartDefaults clear;
    {
        // The function is copied under the mutex and called outside it. A callback that installs
        // another one would otherwise deadlock, and a slow one would hold up
        // set_clear_chart_defaults.
        const std::lock_guard lock(clear_mutex);
        clear = installed_clear;
    }
    if (clear) clear(id);
}

// Trims before cutting, so leading blanks do not use up the limit. A name of blanks only comes out
// empty, which save_entry refuses.
std::string given_name(std::string_view name) {
    return std::string(core::first_characters(core::trim_unicode_whitespace(name), kNameLimit));
}

// "{base}{suffix}" within the name limit. The base gives way to the suffix:
// were the suffix cut instead, a long name's copies would all read as the
// name itself and no number would ever free one.
std::string copy_name(std::string_view base, std::string_view suffix) {
    // size() counts bytes while the limit counts characters; the two agree because the suffixes
    // passed in are plain ASCII. Were the limit 60, " copy 2" takes 7 and leaves 53 characters of
    // the base.
    const std::size_t room = kNameLimit > suffix.size() ? kNameLimit - suffix.size() : 0;
    return given_name(std::string(core::first_characters(core::trim_unicode_whitespace(base), room)) +
                      std::string(suffix));
}

// Whether some entry other than `except` carries the name, after trimming
// and ignoring ASCII case.
bool name_taken(const File& file, std::string_view name, std::optional<std::string_view> except = std::nullopt) {
    const std::string_view wanted = core::trim_unicode_whitespace(name);
    return std::any_of(file.templates.begin(), file.templates.end(), [&](const ChartTemplate& entry) {
        // An entry being updated must not clash with itself, or saving it under its unchanged name
        // would fail.
        if (except && entry.id == *except) return false;
        return core::iequals_ascii(core::trim_unicode_whitespace(entry.name), wanted);
    });
}

std::vector<ChartTemplate>::iterator find_entry(File& file, std::string_view id) {
    return std::find_if(file.templates.begin(), file.templates.end(),
                        [id](const ChartTemplate& entry) { return entry.id == id; });
}

std::string cleaned_thumbnail(const std::optional<std::string>& thumbnail) {
    return thumbnail ? clean_thumbnail(*thumbnail) : std::string();
}

// Sets only these four fields; the others keep the defaults of ChartTemplate. A duplicate
// therefore does not take over its source's shared flag.
ChartTemplate new_entry(std::string name, core::Json style, std::string thumbnail) {
    ChartTemplate entry;
    entry.id = crypto::uuid_v4();
    entry.name = std::move(name);
    entry.style = std::move(style);
    entry.thumbnail = std::move(thumbnail);
    return entry;
}

// Restores the rule that default_id names the first entry, and clears it for an empty list. Needed
// after an edit that may have removed or moved the front entry.
void point_default_at_first(File& file) {
    if (file.templates.empty()) {
        file.default_id.reset();
    } else {
        file.default_id = file.templates.front().id;
    }
}

// An edit of the store: true when it changed something to write.
using Edit = std::function<core::Result<bool>(File&)>;

// The common steps of every changing command: the edit between reading and
// writing under the file lock, then the event; the answer is the new list.
// `changed` tells the caller whether a synchronisation is due.
core::Result<core::Json> edit_store(sharing::Sharing& app, const Edit& edit, bool& changed) {
    changed = false;
    const std::filesystem::path path = TRY(file_path());
    // Held until the function returns, so loading, editing and writing form one step. If the load
    // came before the lock, two commands could start from the same list and the later write would
    // drop the earlier change.
    const file_lock::Held held = TRY(file_lock::hold(path));
    File file = TRY(load_for_change(path));
    // A failed edit leaves here with its error and the half-edited copy is discarded; an edit that
    // changed nothing answers with the list and skips the write and the event.
    if (!TRY(edit(file))) return list_json(file);
    // Advances before the write, so the counter has moved even when write_file then fails.
    EDIT_GEN.fetch_add(1);
    TRY(write_file(path, file));
    app.emit(kChangedEvent, core::Json());
    changed = true;
    return list_json(file);
}

core::Result<core::Json> run_edit(sharing::Sharing& app, const Edit& edit,
                                  std::optional<std::string> removed = std::nullopt) {
    bool changed = false;
    core::Result<core::Json> list = edit_store(app, edit, changed);
    // Covers both an error and an edit without effect. After a failed write nothing is cleared or
    // synchronised, since the entry still stands in the store.
    if (!changed) return list;
    if (removed) clear_everywhere(*removed);
    schedule_chart_defaults_sync(app.shared_from_this());
    return list;
}

}  // namespace

void set_clear_chart_defaults(ClearChartDefaults clear) {
    const std::lock_guard lock(clear_mutex);
    installed_clear = std::move(clear);
}

core::Json list_json(const File& file) {
    core::Json templates = core::Json::array();
    for (const ChartTemplate& entry : file.templates) templates.push_back(template_json(entry));
    core::Json out = core::Json::object();
    // Taken from the front entry and not from file.default_id; an empty list gives an empty
    // string.
    out["default_id"] = file.templates.empty() ? std::string() : file.templates.front().id;
    out["templates"] = std::move(templates);
    return out;
}

// ---------------------------------------------------------------- the edits

core::Result<std::string> save_entry(File& file, const SaveRequest& request) {
    const std::string name = given_name(request.name);
    if (name.empty()) return core::fail(std::string(kNameNeededText));
    core::Json style = sanitize_style(request.style);
    std::string thumbnail = cleaned_thumbnail(request.thumbnail);
    // Without an id the entry is new and goes to the end, leaving the default alone; with an id
    // the existing entry is overwritten in place.
    if (!request.id) {
        if (name_taken(file, name)) return core::fail(fmt::format(fmt::runtime(kNameTakenText), name));
        file.templates.push_back(new_entry(name, std::move(style), std::move(thumbnail)));
        const std::string id = file.templates.back().id;
        mark_dirty(file, id);
        return id;
    }
    const std::string& id = *request.id;
    if (name_taken(file, name, id)) return core::fail(fmt::format(fmt::runtime(kNameTakenText), name));
    const auto entry = find_entry(file, id);
    if (entry == file.templates.end()) return core::fail(std::string(kNoLongerSavedText));
    entry->name = name;
    entry->style = std::move(style);
    // An absent thumbnail, or one that cleans to nothing, keeps the stored picture.
    if (!thumbnail.empty()) entry->thumbnail = std::move(thumbnail);
    mark_dirty(file, id);
    return id;
}

// Refuses shared entries and the last remaining one. The id is read again after the erase, so it
// must not be a view into one of the file's own entries.
core::Status remove_entry(File& file, std::string_view id) {
    if (file.templates.empty()) return core::fail(std::string(kKeepOneText));
    if (const auto entry = find_entry(file, id); entry != file.templates.end() && entry->shared) {
        return core::fail(std::string(kOrganizationSetText));
    }
    if (file.templates.size() == 1) return core::fail(std::string(kKeepOneText));
    const std::size_t removed =
        std::erase_if(file.templates, [id](const ChartTemplate& entry) { return entry.id == id; });
    if (removed == 0) return core::fail(std::string(kNoLongerSavedText));
    // The id moves from the changed list to the deleted list, where it is entered once.
    std::erase(file.dirty_ids, id);
    if (std::find(file.deleted_ids.begin(), file.deleted_ids.end(), id) == file.deleted_ids.end()) {
        file.deleted_ids.emplace_back(id);
    }
    point_default_at_first(file);
    return {};
}

core::Status reorder_entries(File& file, const std::vector<std::string>& ids) {
    const std::set<std::string> distinct(ids.begin(), ids.end());
    const bool all_known = std::all_of(ids.begin(), ids.end(), [&file](const std::string& id) {
        return std::any_of(file.templates.begin(), file.templates.end(),
                           [&id](const ChartTemplate& entry) { return entry.id == id; });
    });
    // Together the three tests demand a permutation of the stored ids. With a, b, c stored, "c, a"
    // fails on size, "a, a, b" on distinctness and "a, b, x" on the unknown id. They run before
    // any change, so a refusal leaves the file as it was.
    if (ids.size() != file.templates.size() || distinct.size() != ids.size() || !all_known) {
        return core::fail(std::string(kReorderText));
    }
    std::vector<ChartTemplate> ordered;
    ordered.reserve(ids.size());
    for (const std::string& id : ids) ordered.push_back(*find_entry(file, id));
    file.templates = std::move(ordered);
    // Every entry is marked, including those whose place stayed the same.
    for (const ChartTemplate& entry : file.templates) mark_dirty(file, entry.id);
    point_default_at_first(file);
    return {};
}

core::Result<std::string> duplicate_entry(File& file, std::string_view id) {
    const auto source = find_entry(file, id);
    if (source == file.templates.end()) return core::fail(std::string(kNoLongerSavedText));
    const std::string base = source->name;
    std::string name = copy_name(base, " copy");
    // Counts up until a name is free: with "Sales copy" taken, "Sales" becomes "Sales copy 2",
    // then "Sales copy 3".
    for (int number = 2; name_taken(file, name); ++number) name = copy_name(base, fmt::format(" copy {}", number));
    // Must read from source before the push_back below, which may reallocate the vector and
    // invalidate the iterator.
    ChartTemplate copy = new_entry(std::move(name), source->style, source->thumbnail);
    const std::string copy_id = copy.id;
    file.templates.push_back(std::move(copy));
    mark_dirty(file, copy_id);
    return copy_id;
}

bool ensure_first_entry(File& file, const core::Json& style, const std::optional<std::string>& thumbnail) {
    core::Json checked = sanitize_style(style);
    // The seeded flag decides, not the length of the list: an unseeded file that already has
    // entries still gets one, while a seeded file is left unchanged.
    if (file.seeded) return false;
    std::string name = "Default 1";
    for (int number = 2; name_taken(file, name); ++number) name = fmt::format("Default {}", number);
    ChartTemplate first = new_entry(std::move(name), std::move(checked), cleaned_thumbnail(thumbnail));
    const std::string id = first.id;
    // Goes to the front, because the first entry is the default; existing entries move down one
    // place.
    file.templates.insert(file.templates.begin(), std::move(first));
    file.default_id = id;
    file.seeded = true;
    mark_dirty(file, id);
    return true;
}

// ---------------------------------------------------------------- the commands

core::Result<core::Json> chart_templates_list() { return list_json(TRY(read_file())); }

core::Result<core::Json> chart_templates_save(sharing::Sharing& app, const SaveRequest& request) {
    // Capturing by reference is sound because run_edit calls the edit before it returns.
    return run_edit(app, [&request](File& file) -> core::Result<bool> {
        TRY(save_entry(file, request));
        return true;
    });
}

core::Result<core::Json> chart_templates_remove(sharing::Sharing& app, const std::string& id) {
    return run_edit(
        app,
        [&id](File& file) -> core::Result<bool> {
            TRY(remove_entry(file, id));
            return true;
        },
        id);
}

core::Result<core::Json> chart_templates_reorder(sharing::Sharing& app, const std::vector<std::string>& ids) {
    return run_edit(app, [&ids](File& file) -> core::Result<bool> {
        TRY(reorder_entries(file, ids));
        return true;
    });
}

core::Result<core::Json> chart_templates_duplicate(sharing::Sharing& app, const std::string& id) {
    return run_edit(app, [&id](File& file) -> core::Result<bool> {
        TRY(duplicate_entry(file, id));
        return true;
    });
}

core::Result<core::Json> chart_templates_ensure_first(sharing::Sharing& app, const core::Json& style,
                                                      const std::optional<std::string>& thumbnail) {
    return run_edit(app, [&style, &thumbnail](File& file) -> core::Result<bool> {
        return ensure_first_entry(file, style, thumbnail);
    });
}

}  // namespace chart_templates
