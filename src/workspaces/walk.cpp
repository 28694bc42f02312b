/*
 * Builds a project's two listings from its folder on disk. Each of the two entry points at the end
 * resolves the project's root, asks for its Google entries and starts a recursive walk at depth 0.
 * The flat walk appends to one shared array, whose size is its own limit, while the tree walk
 * returns nested arrays and counts in a budget passed by reference through the recursion. Both
 * read folders, types and file facts through the same helpers, which turn a file system error into
 * a missing entry or a null value, so one unreadable folder doesn't fail the listing.
 */
#include "workspaces/walk.h"

#include "core/text.h"
#include "pptx_preview/file_facts.h"
#include "workspaces/google_files.h"
#include "workspaces/projects.h"


#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

namespace workspaces {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Build output and dependencies: neither entered nor listed, compared byte
// for byte ("Build" is an ordinary folder).
constexpr std::array<std::string_view, 7> kSkippedFolders = {"dist",   "build",       "target",      "vendor",
                                                             "Library", "__pycache__", "node_modules"};

bool is_hidden(std::string_view name) { return name.starts_with('.'); }
// Office's lock files ("~$Deck.pptx") and folders named like them.
bool is_office_lock(std::string_view name) { return name.size() >= 2 && name.starts_with("~$"); }
bool is_skipped_folder(std::string_view name) {
    return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

// A folder's entries as the system lists them; an entry the listing reports
// as an error ends the listing there, and a folder that cannot be opened
// gives none.
std::vector<fs::directory_entry> read_folder(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // The error_code forms are used here and in the loop because the plain ones throw. A failed
    // open leaves the iterator equal to the end, so the result is empty; a failure midway keeps
    // the entries already read.
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    return entries;
}

// The entry's own type, links not followed; nothing when it cannot be read.
// Links are never followed, so they count as unreadable here too.
std::optional<fs::file_type> own_type(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status describes the link itself, where status would describe its target. Both walks
    // depend on this: a link to a parent folder is dropped instead of being entered again and
    // again.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::symlink) {
        return std::nullopt;
    }
    return status.type();
}

// What the flat list calls the file, or nothing when it leaves it out.
std::optional<std::string_view> flat_kind(const fs::path& path, bool data, bool attachable) {
    // The order of the tests decides the kind. A ".csv" file that isn't a pane kind is "csv" when
    // `data` is set, even with `attachable` set too; with `attachable` alone it is "table", and
    // with neither it is left out.
    if (const std::string_view kind = pptx_preview::file_kind(path); is_pane_kind(kind)) return kind;
    if (data && is_csv(path)) return kCsvKind;
    if (attachable) return attachable_kind(path);
    return std::nullopt;
}

// Unlike flat_kind this gives every file a kind, falling back to "other", because the tree shows
// files the Hub can't open as well.
std::string_view tree_kind(const fs::path& path) {
    if (const std::string_view kind = pptx_preview::file_kind(path); is_pane_kind(kind)) return kind;
    return attachable_kind(path).value_or(kOtherKind);
}

// A file's size and modification time (whole milliseconds since 1970),
// null where they cannot be read or the time lies before 1970.
struct Facts {
    Json bytes = nullptr;
    Json modified_ms = nullptr;
};

Facts facts_of(const fs::path& path) {
    struct stat info {};
    // A file that vanished after the folder was read is still listed, with both facts null.
    if (::stat(path.c_str(), &info) != 0) return {};
    Facts facts;
    facts.bytes = static_cast<std::uint64_t>(info.st_size);
    if (info.st_mtim.tv_sec >= 0) {
        // Widened before multiplying, so the product is computed in 64 bits. The nanoseconds are
        // cut to whole milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
        facts.modified_ms = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }
    return facts;
}

}  // namespace

bool is_pane_kind(std::string_view kind) {
    return kind == pptx_preview::kPresentationKind || kind == pptx_preview::kSpreadsheetKind ||
           kind == pptx_preview::kDocumentKind || kind == pptx_preview::kMarkdownKind;
}

std::optional<std::string_view> attachable_kind(const fs::path& path) {
    const auto extension = pptx_preview::lower_extension(path);
    if (!extension) return std::nullopt;
    // The endings are in lower case without the dot, and must stay so, since they are compared
    // with the lower-cased extension.
    static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
        {"png", kImageKind}, {"jpg", kImageKind},  {"jpeg", kImageKind}, {"gif", kImageKind}, {"webp", kImageKind},
        {"pdf", kPdfKind},   {"csv", kTableKind},  {"tsv", kTableKind},  {"txt", kTextKind},  {"json", kTextKind},
    };
    for (const auto& [ending, kind] : kKinds) {
        if (*extension == ending) return kind;
    }
    return std::nullopt;
}

bool is_csv(const fs::path& path) { return pptx_preview::has_extension(path, "csv"); }

std::string relative_text(const fs::path& path, const fs::path& root) {
    return pptx_preview::path_text(path_below(path, root));
}

void walk(const fs::path& folder, const fs::path& root, unsigned depth, std::string_view query, bool data,
          bool attachable, Json& out) {
    // The root is depth 0, so a folder eight levels down is still read and one nine levels down is
    // not. Entries the caller already put in `out` count towards the limit.
    if (depth > kMaxWalkDepth || out.size() >= kMaxFlatEntries) return;
    std::vector<fs::directory_entry> entries = read_folder(folder);
    // The system lists entries in no fixed order. Sorting first makes the result repeatable,
    // including which files are kept when the limit cuts it off. Byte order puts "B" before "a".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry& entry : entries) {
        // Checked again for each entry, because a subfolder's walk may just have filled `out`.
        if (out.size() >= kMaxFlatEntries) return;
        const std::string name = entry.path().filename().native();
        if (is_hidden(name) || is_office_lock(name)) continue;
        const auto type = own_type(entry);
        if (!type) continue;
        if (*type == fs::file_type::directory) {
            // A subfolder is walked at its own place in the order, so "a/x.pptx" comes before
            // "b.pptx".
            if (!is_skipped_folder(name)) walk(entry.path(), root, depth + 1, query, data, attachable, out);
            continue;
        }
        if (*type != fs::file_type::regular) continue;
        const auto kind = flat_kind(entry.path(), data, attachable);
        if (!kind) continue;
        std::string relative = relative_text(entry.path(), root);
        // The whole relative path is searched, so a folder's name finds its files.
        if (!query.empty() && core::lower_unicode(relative).find(query) == std::string::npos) continue;
        // Read only once the kind and the query have let the file through, which spares a stat
        // call for the others.
        Facts facts = facts_of(entry.path());
        out.push_back(Json{{"bytes", std::move(facts.bytes)},
                           {"kind", *kind},
                           {"modified_ms", std::move(facts.modified_ms)},
                           {"path", std::move(relative)}});
    }
}

Json walk_tree(const fs::path& folder, const fs::path& root, unsigned depth, std::size_t& budget) {
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    for (fs::directory_entry& entry : read_folder(folder)) {
        // The key must be made before the next line moves the entry away. Entries whose
        // lower-cased names are equal keep the order the system listed them in.
        std::string key = core::lower_unicode(pptx_preview::file_name(entry.path()));
        entries.emplace_back(std::move(key), std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Json folders = Json::array();
    Json files = Json::array();
    for (const auto& [key, entry] : entries) {
        // The budget is shared by the whole recursion, so once it is spent every level above stops
        // too and returns what it has gathered so far.
        if (budget >= kTreeBudget) break;
        const auto type = own_type(entry);
        if (!type) continue;
        const std::string name = entry.path().filename().native();
        if (is_hidden(name)) continue;
        const bool is_folder = *type == fs::file_type::directory;
        if (is_folder && is_skipped_folder(name)) continue;
        if (is_office_lock(name)) continue;

        std::string relative = relative_text(entry.path(), root);
        // A folder is counted before its children, so it takes its own place in the budget first.
        // Entries that are neither folder nor regular file, such as sockets, are counted here but
        // not listed.
        ++budget;
        if (is_folder) {
            // A folder found at the depth limit is still listed, with an empty `children` array.
            Json children = depth < kMaxWalkDepth ? walk_tree(entry.path(), root, depth + 1, budget) : Json::array();
            folders.push_back(Json{{"children", std::move(children)},
                                   {"folder", true},
                                   {"name", pptx_preview::file_name(entry.path())},
                                   {"path", std::move(relative)}});
        } else if (*type == fs::file_type::regular) {
            Facts facts = facts_of(entry.path());
            files.push_back(Json{{"bytes", std::move(facts.bytes)},
                                 {"kind", tree_kind(entry.path())},
                                 {"modified_ms", std::move(facts.modified_ms)},
                                 {"name", pptx_preview::file_name(entry.path())},
                                 {"path", std::move(relative)}});
        }
    }
    for (Json& file : files) folders.push_back(std::move(file));
    return folders;
}

core::Result<Json> list_workspace_files(std::string_view workspace_id, const std::optional<std::string>& query,
                                        bool data, bool attachable) {
    const fs::path root = TRY(workspace_root(workspace_id));
    // `trimmed` is only a view, so the lowered text needs a local that outlives both calls below.
    // A missing query becomes empty text, which filters nothing in walk.
    const std::string lowered = core::lower_unicode(query.value_or(""));
    const std::string_view trimmed = core::trim_unicode_whitespace(lowered);
    // The Google entries go in first, so they lead the list and leave the walk only what remains
    // of the 400.
    Json files = google_entries(workspace_id, trimmed);
    walk(root, root, 0, trimmed, data, attachable, files);
    // Taken before `files` is moved into the answer. It tells that the limit was reached, so a
    // list of exactly 400 entries reports true as well.
    const bool truncated = files.size() >= kMaxFlatEntries;
    return Json{{"files", std::move(files)}, {"root", pptx_preview::path_text(root)}, {"truncated", truncated}};
}

core::Result<Json> list_workspace_tree(std::string_view workspace_id) {
    const fs::path root = TRY(workspace_root(workspace_id));
    // Fetched with an empty query and returned apart from the entries, so these files don't use up
    // the tree's budget.
    Json google = google_entries(workspace_id, "");
    std::size_t budget = 0;
    Json entries = walk_tree(root, root, 0, budget);
    return Json{{"entries", std::move(entries)},
                {"google", std::move(google)},
                {"root", pptx_preview::path_text(root)},
                {"truncated", budget >= kTreeBudget}};
}

}  // namespace workspaces
