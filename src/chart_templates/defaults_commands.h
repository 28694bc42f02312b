// What the front end does with the user's chart defaults: list, save,
// remove, reorder, duplicate, and make the first one.
//
// Every change runs under file_lock::LOCK from reading the store to writing
// it, moves EDIT_GEN (so a synchronisation under way leaves its merge out),
// emits "chart-templates-changed" and, after the lock, schedules a
// synchronisation. A refusal writes nothing and answers its message. Every
// command answers the list: {"default_id": first id or "", "templates": [...]}.
//
// The edits themselves (save_entry, ...) change a store in memory and are
// what the commands run between reading and writing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart_templates/defaults_store.h"
#include "core/json.h"
#include "core/result.h"

namespace sharing {
class Sharing;
}

namespace chart_templates {

inline constexpr std::string_view kNameNeededText = "Give the template a name.";
inline constexpr std::string_view kNameTakenText = "A chart template named \"{}\" already exists.";
inline constexpr std::string_view kNoLongerSavedText = "That template is no longer saved.";
inline constexpr std::string_view kKeepOneText = "Keep at least one set of chart defaults.";
inline constexpr std::string_view kOrganizationSetText = "The organization set stays in the list.";
inline constexpr std::string_view kReorderText = "The list has to include each of your chart defaults once.";

// Names people give are trimmed and cut to this many characters.
inline constexpr std::size_t kNameLimit = 80;

// What the templates store does when a chart default goes: forget it
// wherever a template names it as its own. Installed by the templates store
// at start-up; an empty function removes it.
using ClearChartDefaults = std::function<void(std::string_view chart_defaults_id)>;
void set_clear_chart_defaults(ClearChartDefaults clear);

struct SaveRequest {
    // Absent for a new entry.
    std::optional<std::string> id;
    std::string name;
    core::Json style;
    std::optional<std::string> thumbnail;
};

// ---- the commands

// {"default_id", "templates"} of a store.
core::Json list_json(const File& file);

core::Result<core::Json> chart_templates_list();
core::Result<core::Json> chart_templates_save(sharing::Sharing& app, const SaveRequest& request);
core::Result<core::Json> chart_templates_remove(sharing::Sharing& app, const std::string& id);
core::Result<core::Json> chart_templates_reorder(sharing::Sharing& app, const std::vector<std::string>& ids);
core::Result<core::Json> chart_templates_duplicate(sharing::Sharing& app, const std::string& id);
core::Result<core::Json> chart_templates_ensure_first(sharing::Sharing& app, const core::Json& style,
                                                      const std::optional<std::string>& thumbnail);

// ---- the edits: each marks what it changed dirty; a refusal leaves `file` as it was

// The saved entry's id.
core::Result<std::string> save_entry(File& file, const SaveRequest& request);
core::Status remove_entry(File& file, std::string_view id);
core::Status reorder_entries(File& file, const std::vector<std::string>& ids);
// The copy's id.
core::Result<std::string> duplicate_entry(File& file, std::string_view id);
// False, with nothing changed, when the store is seeded already.
bool ensure_first_entry(File& file, const core::Json& style, const std::optional<std::string>& thumbnail);

}  // namespace chart_templates
