// Batch updates of the fake: all requests or none, guarded by a revision.
#include <fmt/format.h>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

// Removes the element with that id from a list of page elements, looking
// into groups; true when found.
bool erase_element(core::Json& elements, const std::string& object_id) {
    if (!elements.is_array()) return false;
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (string_member(*it, "objectId") == object_id) {
            elements.erase(it);
            return true;
        }
        core::Json* group = it->contains("elementGroup") ? &(*it)["elementGroup"] : nullptr;
        if (group && group->contains("children") && erase_element((*group)["children"], object_id)) return true;
    }
    return false;
}

core::Result<core::Json> delete_object(core::Json& deck, const core::Json& parameters) {
    const std::string object_id = string_member(parameters, "objectId");
    if (object_id.empty()) return core::fail("objectId is required.");
    if (!deck.contains("slides") || !deck["slides"].is_array())
        return core::fail("The object ({}) could not be found.", object_id);
    core::Json& slides = deck["slides"];
    for (auto it = slides.begin(); it != slides.end(); ++it) {
        if (string_member(*it, "objectId") == object_id) {
            slides.erase(it);
            return core::Json::object();
        }
    }
    for (auto& slide : slides) {
        if (slide.contains("pageElements") && erase_element(slide["pageElements"], object_id))
            return core::Json::object();
    }
    return core::fail("The object ({}) could not be found.", object_id);
}

std::string revision_of(const core::Json& file) { return string_member(file, "revisionId"); }

}  // namespace

FakeReply apply_batch(State& state, core::Json& file, const std::map<std::string, FakeBatchKind>& kinds,
                      const core::Json& body, std::string_view id_key) {
    const core::Json* requests = core::json_member(&body, "requests");
    if (!requests || !requests->is_array()) {
        return google_error(400, "INVALID_ARGUMENT", "Invalid JSON payload received. \"requests\" must be a list.");
    }
    const core::Json* required = core::json_member(core::json_member(&body, "writeControl"), "requiredRevisionId");
    if (required && (!required->is_string() || required->get<std::string>() != revision_of(file))) {
        const std::string named =
            required->is_string() ? required->get<std::string>() : core::to_compact_json(*required);
        return google_error(400, "FAILED_PRECONDITION",
                            fmt::format("The revision {} given as the required revision does not match the current "
                                        "revision {}: the file has changed since then.",
                                        named, revision_of(file)));
    }
    // Every request is applied to a copy, which replaces the file only when
    // all of them succeeded.
    core::Json edited = file;
    core::Json replies = core::Json::array();
    for (std::size_t i = 0; i < requests->size(); ++i) {
        const core::Json& request = (*requests)[i];
        if (!request.is_object() || request.size() != 1) {
            return google_error(400, "INVALID_ARGUMENT",
                                fmt::format("Invalid requests[{}]: a request must name exactly one kind.", i));
        }
        const std::string name = request.begin().key();
        const auto kind = kinds.find(name);
        if (kind == kinds.end()) {
            return google_error(
                400, "INVALID_ARGUMENT",
                fmt::format("Invalid JSON payload received. Unknown name \"{}\" at 'requests[{}]': Cannot find field.",
                            name, i));
        }
        auto reply = kind->second(edited, request.begin().value());
        if (!reply)
            return google_error(400, "INVALID_ARGUMENT",
                                fmt::format("Invalid requests[{}].{}: {}", i, name, reply.error()));
        replies.push_back(std::move(*reply));
    }
    edited["revisionId"] = state.fresh("rev-");
    file = std::move(edited);
    return json_reply(200, core::Json{{std::string(id_key), file[std::string(id_key)]},
                                      {"replies", std::move(replies)},
                                      {"writeControl", {{"requiredRevisionId", file["revisionId"]}}}});
}

void add_builtin_slides_kinds(State& state) { state.slides_kinds["deleteObject"] = delete_object; }

}  // namespace hubtest::fake_google
