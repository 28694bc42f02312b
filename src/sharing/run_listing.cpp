/*
 * Turns the service's JSON replies into the plain records a synchronisation works with. The
 * template listing takes its fields through small readers that test a member's type first, so a
 * missing or mistyped one becomes an empty, zero or false value instead of an exception. The
 * chart-defaults records are built first, because the listing searches them for the default that a
 * project's templates inherit.
 */
#include "sharing/run_listing.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace sharing {
namespace {

// A missing member and one of another type both read as empty text, so a caller cannot tell either
// from a text that is really empty.
std::string listing_text(const Json& object, std::string_view key) {
    const Json* member = core::json_member(&object, key);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

// Keeps absence apart from empty text: "" gives a present, empty value, while a null, a number or
// a missing member gives nullopt.
std::optional<std::string> listing_optional_text(const Json* member) {
    if (member && member->is_string()) return member->get<std::string>();
    return std::nullopt;
}

// A version the service lists: only a non-negative integer counts; a
// negative, fractional or textual one reads as 0.
std::uint64_t listing_version(const Json& object, std::string_view key) {
    const Json* member = core::json_member(&object, key);
    if (!member) return 0;
    // Tested before is_number_integer, which is true for unsigned values as well: a version above
    // INT64_MAX read as signed would come out negative and end as 0.
    if (member->is_number_unsigned()) return member->get<std::uint64_t>();
    if (member->is_number_integer()) {
        const auto value = member->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    // A whole number written with a fraction ends here too: 3.0 reads as 0, not 3.
    return 0;
}

std::vector<Json> listing_array(const Json* member) {
    if (!member || !member->is_array()) return {};
    // The elements are copied, so the result does not depend on the reply staying alive.
    return std::vector<Json>(member->begin(), member->end());
}

// The first record with the space's id decides. A project that has no default gives nullopt, just
// like a project whose sets are not in the list.
std::optional<std::string> inherited_default(const Json& space, const std::vector<ProjectSets>& project_sets) {
    if (listing_text(space, "type") != "project") return std::nullopt;
    const std::string id = listing_text(space, "id");
    for (const ProjectSets& sets : project_sets) {
        if (sets.project_id == id) return sets.default_id;
    }
    return std::nullopt;
}

}  // namespace

ProjectSets project_sets_from(std::string project_id, const Json& reply) {
    const Json* data = core::json_member(&reply, "data");
    ProjectSets sets;
    sets.project_id = std::move(project_id);
    sets.default_id = listing_optional_text(core::json_member(data, "default_chart_defaults_id"));
    const Json* can_edit = core::json_member(data, "can_edit");
    // The type is tested before get, which would throw on anything but a boolean; a 1 or the text
    // "true" therefore gives false.
    sets.can_edit = can_edit && can_edit->is_boolean() && can_edit->get<bool>();
    sets.sets = listing_array(core::json_member(data, "sets"));
    sets.organization_sets = listing_array(core::json_member(data, "organization_sets"));
    return sets;
}

std::vector<RemoteTemplate> remote_templates(const Json& spaces, const std::vector<ProjectSets>& project_sets) {
    std::vector<RemoteTemplate> listed;
    if (!spaces.is_array()) return listed;
    for (const Json& space : spaces) {
        const Json* templates = core::json_member(&space, "templates");
        if (!templates || !templates->is_array()) continue;
        // Looked up once per space, since all its templates share the answer.
        const auto inherited = inherited_default(space, project_sets);
        for (const Json& entry : *templates) {
            // No element is dropped for lacking a member: one without an id is still listed, with
            // an empty id.
            RemoteTemplate remote;
            remote.kind = listing_text(entry, "kind");
            remote.id = listing_text(entry, "id");
            remote.name = listing_text(entry, "name");
            remote.file_id = listing_text(entry, "file_id");
            remote.url = listing_text(entry, "url");
            remote.chart_defaults_id = listing_optional_text(core::json_member(&entry, "chart_defaults_id"));
            remote.space_type = listing_text(space, "type");
            remote.space_id = listing_text(space, "id");
            remote.space_name = listing_text(space, "name");
            // This is the template's own right to edit, read from the entry; the space has a
            // separate "can_edit", which cached_spaces keeps.
            const Json* can_edit = core::json_member(&entry, "can_edit");
            remote.can_edit = can_edit && can_edit->is_boolean() && can_edit->get<bool>();
            remote.version = listing_version(entry, "version");
            remote.guide_version = listing_version(entry, "guide_version");
            remote.inherited_chart_defaults_id = inherited;
            listed.push_back(std::move(remote));
        }
    }
    return listed;
}

std::vector<Json> cached_spaces(const Json& spaces) {
    std::vector<Json> kept;
    if (!spaces.is_array()) return kept;
    for (const Json& space : spaces) {
        Json entry = Json::object();
        for (const char* key : {"type", "id", "name", "can_edit"}) {
            const Json* member = core::json_member(&space, key);
            // The key is written even when the space lacks it, and the value is copied with
            // whatever type it has, so a reader of the cache still has to check types.
            entry[key] = member ? *member : Json();
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace sharing
