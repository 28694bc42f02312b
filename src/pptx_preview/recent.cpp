/*
 * Keeps the recent list in the record, mirrors it to a JSON file, and finds which file or Google
 * deck a reference stands for. The list is reached through recent_mut, which loads the file on
 * first use, so callers need no separate loading step, just the record's lock. A change edits the
 * vector in memory and then hands it whole to save_recent; when that write fails, the list in
 * memory stays changed. Lookups strip the prefix from a reference and compare bare ids. Where a
 * change is announced, the lock is released before the event is sent.
 */
#include "pptx_preview/recent.h"

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "paths/paths.h"
#include "platform/shell.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

namespace pptx_preview {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr std::string_view kTag = "presentations";
// Twelve entries take a few kilobytes; anything near this is not our list.
constexpr std::uint64_t kMaxRecentFileBytes = std::uint64_t{4} << 20;

core::Error missing_field(std::string_view name) { return core::fail("missing field `{}`", name); }

// Both errors name the key, so the line logged by read_recent_file tells which field spoiled the
// list. The type is tested before `get`, which throws on a value of another type.
core::Result<std::string> text_field(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end()) return missing_field(name);
    if (!found->is_string()) return core::fail("invalid type for `{}`: expected a string", name);
    return found->get<std::string>();
}

core::Result<std::int64_t> millis_field(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end()) return missing_field(name);
    // The unsigned case comes first because the JSON library counts unsigned numbers as integers
    // too. Without the range check the cast would wrap: 9223372036854775808, one above the signed
    // maximum, would turn negative, so it is refused. Negative numbers skip this branch and are
    // accepted below.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return core::fail("`{}` is out of range", name);
        }
        return static_cast<std::int64_t>(value);
    }
    // A number written with a fraction or an exponent, such as 1.5 or 1e3, is a floating-point
    // value to the library and is refused here.
    if (!found->is_number_integer()) return core::fail("invalid type for `{}`: expected an integer", name);
    return found->get<std::int64_t>();
}

core::Result<std::optional<GoogleDeck>> google_field(const Json& object) {
    const auto found = object.find("google");
    // An absent or null `google` means a local file. That is a success holding an empty optional,
    // unlike an error, which would reject the whole list.
    if (found == object.end() || found->is_null()) return std::optional<GoogleDeck>();
    if (!found->is_object()) return core::fail("invalid type for `google`: expected an object");
    GoogleDeck deck;
    deck.title = TRY(text_field(*found, "title"));
    // entry_json writes `document` only when it is true, so a missing key is normal. GoogleDeck's
    // own default then stands, and it has to be false for a saved presentation to read back
    // unchanged.
    if (const auto document = found->find("document"); document != found->end() && !document->is_null()) {
        if (!document->is_boolean()) return core::fail("invalid type for `document`: expected a boolean");
        deck.document = document->get<bool>();
    }
    return std::optional<GoogleDeck>(std::move(deck));
}

core::Result<RecentEntry> parse_entry(const Json& value) {
    if (!value.is_object()) return core::fail("invalid type: expected an entry object");
    RecentEntry entry;
    entry.id = TRY(text_field(value, "id"));
    // The key is required of Google entries too: remember_google gives them an empty path, and
    // entry_json still writes it.
    entry.path = fs::path(TRY(text_field(value, "path")));
    entry.opened_at_ms = TRY(millis_field(value, "opened_at_ms"));
    entry.google = TRY(google_field(value));
    return entry;
}

Json entry_json(const RecentEntry& entry) {
    Json object{{"id", entry.id}, {"path", path_text(entry.path)}, {"opened_at_ms", entry.opened_at_ms}};
    if (entry.google) {
        Json google{{"title", entry.google->title}};
        if (entry.google->document) google["document"] = true;
        object["google"] = std::move(google);
    }
    return object;
}

// Reads the list file. An existing file that cannot be read as a list is
// marked, so the next save keeps it aside instead of silently replacing it.
std::vector<RecentEntry> read_recent_file(Record& record) {
    const auto path = recent_path();
    if (!path) return {};
    std::error_code ec;
    // With `ec` passed, a missing file and a failed status query both come out as false instead of
    // throwing. Neither sets unparsed_file, so the next save moves nothing aside.
    if (!fs::is_regular_file(*path, ec)) return {};
    auto text = core::read_bounded_file(*path, kMaxRecentFileBytes);
    // A failed read is wrapped in the parser's result type, so it shares the marking and logging
    // below with text that does not parse.
    auto entries = text ? parse_recent_file(*text) : core::Result<std::vector<RecentEntry>>(text.take_error());
    if (entries) return std::move(entries).value();
    record.unparsed_file = true;
    core::log_line(kTag, "the recent list {} is unreadable ({}); starting an empty one", path_text(*path),
                   entries.error());
    return {};
}

void set_aside_unparsed(const fs::path& path) {
    // The new name lies in the same folder, so the rename stays within one file system. A file
    // kept there from an earlier occasion is replaced.
    const fs::path aside = path.parent_path() / kUnparsedRecentFileName;
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        core::log_line(kTag, "could not keep the unreadable recent list {} as {}: {}", path_text(path),
                       path_text(aside), ec.message());
    } else {
        core::log_line(kTag, "kept the unreadable recent list as {}", path_text(aside));
    }
}

bool same_id(const RecentEntry& entry, std::string_view id) { return entry.id == id; }

Json row_of(const RecentEntry& entry) {
    std::error_code ec;
    // Rows are generic JSON objects, so their keys go in byte order.
    if (entry.google) {
        const GoogleDeck& deck = *entry.google;
        // A copy is changed here, so a deck with an empty title is listed under a fixed name for
        // its kind while the stored title stays empty.
        std::string name = deck.title;
        if (name.empty()) name = deck.document ? kUntitledGoogleDoc : kUntitledGoogleDeck;
        return Json{{"exists", true},
                    {"file_name", std::move(name)},
                    {"file_path", google_editor_url(entry.id, deck.document)},
                    {"kind", deck.document ? kGoogleDocsKind : kGoogleSlidesKind},
                    {"preview_ref", google_reference(entry.id, deck.document)}};
    }
    // The disk is asked at every listing, so a file deleted since then keeps its row and shows
    // `exists` as false. `ec` makes a failed query read as false too, instead of throwing. Google
    // rows are given as existing without a query.
    return Json{{"exists", fs::is_regular_file(entry.path, ec)},
                {"file_name", file_name(entry.path)},
                {"file_path", path_text(entry.path)},
                {"kind", file_kind(entry.path)},
                {"preview_ref", fmt::format("{}{}", kLocalPrefix, entry.id)}};
}

}  // namespace

// ---------------------------------------------------------------- the list file

std::optional<fs::path> recent_path() {
    auto folder = paths::app_data_dir();
    if (!folder) return std::nullopt;
    return *folder / kRecentFileName;
}

std::string recent_file_text(const std::vector<RecentEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry_json(entry));
    return list.dump(2);
}

core::Result<std::vector<RecentEntry>> parse_recent_file(std::string_view text) {
    Json list;
    try {
        // The parser throws on malformed text. Turning that into an error result lets
        // read_recent_file log it and go on with an empty list.
        list = Json::parse(text);
    } catch (const std::exception& error) {
        return core::fail(error.what());
    }
    if (!list.is_array()) return core::fail("invalid type: expected a list of entries");
    std::vector<RecentEntry> entries;
    entries.reserve(list.size());
    // TRY leaves at the first bad entry and the ones already read are dropped: if the third of
    // five lacks `id`, the caller gets the error and no entries. Skipping just that entry would
    // leave the file unmarked, and the next save would then erase the entry for good.
    for (const auto& value : list) entries.push_back(TRY(parse_entry(value)));
    return entries;
}

std::vector<RecentEntry>& recent_mut(Record& record) {
    // An empty list counts as read, because the optional is then set; a file that failed to load
    // is therefore not tried again. The reference returned points into the record, so use it only
    // while the lock is held.
    if (!record.recent) record.recent = read_recent_file(record);
    return *record.recent;
}

core::Status save_recent(Record& record) {
    const auto path = recent_path();
    // With no data folder there is nowhere to write. This is reported as success, and the list
    // lives in memory only.
    if (!path) return {};
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    // Load the list before calling this, as insert_recent and remove_recent_presentation do: the
    // flag is set by the load, and a load first made in the return line would come after this
    // test. The flag is cleared so that later saves do not move a good list over the one set
    // aside.
    if (record.unparsed_file) {
        record.unparsed_file = false;
        set_aside_unparsed(*path);
    }
    return pptx_file::write_atomic(*path, recent_file_text(recent_mut(record)));
}

void insert_recent(Record& record, RecentEntry entry) {
    auto& list = recent_mut(record);
    // The lambda reads `entry.id`, so this has to run before the next line moves the entry away.
    std::erase_if(list, [&](const RecentEntry& old) { return same_id(old, entry.id); });
    list.insert(list.begin(), std::move(entry));
    // With a limit of twelve and a full list, a new id makes thirteen and the last entry goes. An
    // id already listed leaves eleven after the erase and twelve after the insert, so nothing else
    // is lost.
    if (list.size() > kRecentLimit) list.resize(kRecentLimit);
    if (auto saved = save_recent(record); !saved) core::log_debug(kTag, "could not save the recent list: {}", saved.error());
}

void push_recent(Record& record, std::string id, fs::path canonical_path) {
    insert_recent(record, RecentEntry{std::move(id), std::move(canonical_path), core::unix_millis_now(), std::nullopt});
}

void remember_file(platform::Shell& shell, Services& services, const fs::path& path) {
    std::error_code ec;
    // Resolving links and `..` gives a file reached by two paths one id, and so one entry. The
    // call fails for a path that is not there, which ends this function quietly.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return;
    auto held = services.presentations.lock();
    std::string id = preview_id(canonical);
    const auto& list = recent_mut(*held);
    // Saving the same file repeatedly stops here: no write, no event, and the entry keeps its
    // earlier time.
    if (!list.empty() && list.front().id == id) return;
    push_recent(*held, std::move(id), std::move(canonical));
    // Released first so that a handler of the event which asks for the list can take the lock.
    held.release();
    shell.emit(kRecentChangedEvent, nullptr);
}

void remember_google(Services& services, std::string id, std::string title, bool document) {
    auto held = services.presentations.lock();
    // A Google file already listed moves to the front with the new title and time, because
    // insert_recent drops the old entry.
    insert_recent(*held, RecentEntry{std::move(id), {}, core::unix_millis_now(), GoogleDeck{std::move(title), document}});
}

// ---------------------------------------------------------------- lookups

std::string google_editor_url(std::string_view id, bool document) {
    return fmt::format("{}/{}/d/{}/edit", kGoogleEditorHost, document ? "document" : "presentation", id);
}

std::string google_reference(std::string_view id, bool document) {
    return fmt::format("{}{}", document ? kDocsPrefix : kSlidesPrefix, id);
}

std::optional<GoogleFile> google_entry(Record& record, std::string_view reference) {
    const std::string_view id = strip_reference(reference);
    for (const auto& entry : recent_mut(record)) {
        if (!same_id(entry, id)) continue;
        // The first entry with the id decides; a local one ends the search.
        if (!entry.google) return std::nullopt;
        return GoogleFile{entry.id, entry.google->title, entry.google->document};
    }
    return std::nullopt;
}

core::Result<fs::path> recent_path_for(const Services& services, Record& record, std::string_view reference) {
    const std::string id(strip_reference(reference));
    for (const auto& entry : recent_mut(record)) {
        // A Google entry matches here as well and gives its stored path, which is empty when
        // remember_google added it. activate_presentation therefore asks google_entry first.
        if (same_id(entry, id)) return entry.path;
    }
    // The projects' lock is taken while this one is held: this order only.
    if (services.hooks.project_file) {
        if (auto project_file = services.hooks.project_file(id)) return std::move(*project_file);
    }
    return core::fail(std::string(kNotInRecentText));
}

core::Result<fs::path> recent_presentation_for(const Services& services, Record& record, std::string_view reference) {
    fs::path path = TRY(recent_path_for(services, record, reference));
    // Being found is not enough: the list may hold kinds the view does not show, such as chart
    // pictures, and those are refused here.
    if (has_extension(path, "pptx") || has_extension(path, "xlsx") || is_document(path) || is_markdown(path)) {
        return path;
    }
    return core::fail(fmt::format(fmt::runtime(kNotShownKindText), path_text(path)));
}

std::optional<fs::path> recent_pane_file_by_id(Services& services, std::string_view reference) {
    auto held = services.presentations.lock();
    auto path = recent_presentation_for(services, *held, reference);
    if (!path) return std::nullopt;
    return std::move(path).value();
}

std::optional<fs::path> recent_presentation_by_id(Services& services, std::string_view reference) {
    auto path = recent_pane_file_by_id(services, reference);
    // A spreadsheet or Markdown file passes the pane lookup and is turned away here.
    if (!path || !has_extension(*path, "pptx")) return std::nullopt;
    return path;
}

// ---------------------------------------------------------------- front-end commands

Json list_recent_presentations(Services& services) {
    auto held = services.presentations.lock();
    Json rows = Json::array();
    for (const auto& entry : recent_mut(*held)) rows.push_back(row_of(entry));
    return rows;
}

void remove_recent_presentation(platform::Shell& shell, Services& services, std::string_view reference) {
    const std::string_view id = strip_reference(reference);
    auto held = services.presentations.lock();
    std::erase_if(recent_mut(*held), [&](const RecentEntry& entry) { return same_id(entry, id); });
    // A failed save is only logged: the entry is still gone from memory, and the event is still
    // sent.
    if (auto saved = save_recent(*held); !saved) core::log_debug(kTag, "could not save the recent list: {}", saved.error());
    // Dropping the view's file stops its watcher.
    if (held->active && held->active->id == id) held->active.reset();
    held.release();
    shell.emit(kRecentChangedEvent, nullptr);
}

core::Result<std::string> read_presentation_file(Services& services, std::string_view reference) {
    fs::path path;
    {
        // The lock covers just the lookup, so reading a large file does not hold up other users of
        // the record. An early return from TRY releases it too.
        auto held = services.presentations.lock();
        path = TRY(recent_presentation_for(services, *held, reference));
    }
    auto bytes = core::read_file_bytes(path);
    if (!bytes) return core::fail(fmt::format(fmt::runtime(kCouldNotReadText), path_text(path), bytes.error()));
    return std::move(bytes).value();
}

}  // namespace pptx_preview
