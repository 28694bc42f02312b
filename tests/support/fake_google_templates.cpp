// The service's template operations: creating a template into any space the
// listing shows, changing one (its space, chart defaults or name) under the
// version the caller last saw, deleting one and copying one into a space.
// Templates live where the listing reads them (fake_google_sharing.cpp): in
// the spaces added by tests and in the user's own space.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

constexpr std::string_view kUserSpaceType = "user";
constexpr std::string_view kUserSpaceId = "me";

// Where one template sits: its space's list and its place there.
struct Located {
    core::Json* list = nullptr;  // a JSON array, or the user's own
    std::vector<core::Json>* own = nullptr;
    std::size_t index = 0;
    core::Json* space = nullptr;  // null for the user's own space

    core::Json& entry() const { return own ? (*own)[index] : (*list)[index]; }
    void erase() const {
        if (own) {
            own->erase(own->begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            list->erase(index);
        }
    }
};

std::optional<Located> locate(State& state, const std::string& id) {
    for (auto& space : state.sharing.spaces) {
        core::Json* templates = space.is_object() && space.contains("templates") ? &space["templates"] : nullptr;
        if (!templates || !templates->is_array()) continue;
        for (std::size_t i = 0; i < templates->size(); ++i) {
            if (string_member((*templates)[i], "id") == id) return Located{templates, nullptr, i, &space};
        }
    }
    auto& own = state.sharing.user_templates;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (string_member(own[i], "id") == id) return Located{nullptr, &own, i, nullptr};
    }
    return std::nullopt;
}

// The space a body's "space" names; the user's own when it names none.
// Answers the refusal when the space is unknown or closed to the user.
std::optional<FakeReply> place(State& state, const core::Json* space, core::Json entry) {
    const std::string type = space ? string_member(*space, "type") : std::string(kUserSpaceType);
    const std::string id = space ? string_member(*space, "id") : std::string(kUserSpaceId);
    if (type == kUserSpaceType) {
        state.sharing.user_templates.push_back(std::move(entry));
        return std::nullopt;
    }
    for (auto& listed : state.sharing.spaces) {
        if (string_member(listed, "type") != type || string_member(listed, "id") != id) continue;
        const core::Json* can_edit = core::json_member(&listed, "can_edit");
        if (can_edit && *can_edit == false) return message_reply(403, "You may not change this space's templates.");
        if (!listed["templates"].is_array()) listed["templates"] = core::Json::array();
        listed["templates"].push_back(std::move(entry));
        return std::nullopt;
    }
    return message_reply(404, "space not found");
}

bool may_change(const Located& found) {
    const core::Json* can_edit = core::json_member(&found.entry(), "can_edit");
    return !can_edit || *can_edit != false;
}

void log_operation(State& state, const Request& request, const std::string& id, const std::optional<core::Json>& body) {
    state.template_ops.log.push_back(
        core::Json{{"method", request.raw.method}, {"id", id}, {"body", body ? *body : core::Json(nullptr)}});
}

FakeReply data_of(int status, const core::Json& entry) { return json_reply(status, core::Json{{"data", entry}}); }

FakeReply create(State& state, const core::Json& body) {
    core::Json made = core::Json::object();
    made["id"] = state.fresh("tpl-");
    for (const char* key : {"kind", "name", "file_id", "url"}) made[key] = string_member(body, key);
    made["can_edit"] = true;
    made["version"] = 1;
    made["guide_version"] = 0;
    if (auto refused = place(state, core::json_member(&body, "space"), made)) return *refused;
    state.sharing.created_templates.push_back(made);
    return data_of(201, made);
}

FakeReply change(State& state, const Located& found, const core::Json& body) {
    core::Json& entry = found.entry();
    const core::Json* version = core::json_member(&body, "version");
    if (version && *version != entry.value("version", core::Json(0))) {
        return message_reply(409, "This template was changed by someone else.");
    }
    core::Json changed = entry;
    if (const core::Json* set = core::json_member(&body, "chart_defaults_id")) {
        if (set->is_null()) {
            changed.erase("chart_defaults_id");
        } else {
            changed["chart_defaults_id"] = *set;
        }
    }
    if (const core::Json* name = core::json_member(&body, "name"); name && name->is_string()) changed["name"] = *name;
    changed["version"] = changed.value("version", 0) + 1;
    if (const core::Json* space = core::json_member(&body, "space")) {
        // Placed first, so a refused move changes nothing; the old place's
        // index stays valid, as placing only appends.
        if (auto refused = place(state, space, changed)) return *refused;
        found.erase();
        return data_of(200, changed);
    }
    entry = changed;
    return data_of(200, changed);
}

FakeReply copy(State& state, const core::Json& source, const core::Json& body) {
    core::Json made = source;
    made["id"] = state.fresh("tpl-");
    if (const core::Json* name = core::json_member(&body, "name"); name && name->is_string()) made["name"] = *name;
    made["can_edit"] = true;
    made["version"] = 1;
    if (auto refused = place(state, core::json_member(&body, "space"), made)) return *refused;
    return data_of(201, made);
}

bool is_addition(const std::optional<core::Json>& body) {
    if (!body || !body->is_object() || body->contains("id")) return false;
    for (const char* key : {"kind", "name", "file_id", "url"}) {
        const core::Json* value = core::json_member(&*body, key);
        if (!value || !value->is_string()) return false;
    }
    return true;
}

}  // namespace

std::optional<FakeReply> answer_template_ops(State& state, const Request& request) {
    // A colon belongs to the id it stands in.
    std::vector<std::string> s = request.segments;
    if (!request.action.empty() && !s.empty()) s.back() += ":" + request.action;
    if (s.size() < 2 || s[0] != "api" || s[1] != "document-templates") return std::nullopt;
    const std::string& method = request.raw.method;
    const auto body = request.json_body();

    // A creation that names no id but the whole file is the Hub adding a
    // template; the sync's upload of a local one carries its id, and a body
    // lacking either is refused by the listing's side.
    if (s.size() == 2) {
        if (method != "POST" || !is_addition(body)) return std::nullopt;
        log_operation(state, request, "", body);
        return create(state, *body);
    }
    const bool copying = s.size() == 4 && s[3] == "copy" && method == "POST";
    const bool one = s.size() == 3 && (method == "PATCH" || method == "DELETE");
    if (!copying && !one) return std::nullopt;
    const std::string& id = s[2];
    log_operation(state, request, id, body);
    const auto found = locate(state, id);
    if (!found) return message_reply(404, "template not found");
    if (copying) {
        const core::Json source = found->entry();
        return copy(state, source, body && body->is_object() ? *body : core::Json::object());
    }
    if (!may_change(*found)) return message_reply(403, "You may not change this template.");
    if (method == "DELETE") {
        found->erase();
        return text_reply(204, "", "application/json");
    }
    if (!body || !body->is_object()) return message_reply(400, "a JSON object is required");
    return change(state, *found, *body);
}

void change_template(State& state, const std::string& id, const core::Json& changes) {
    const auto found = locate(state, id);
    if (!found) return;
    core::Json& entry = found->entry();
    for (const auto& [key, value] : changes.items()) entry[key] = value;
    entry["version"] = entry.value("version", 0) + 1;
}

}  // namespace hubtest::fake_google
