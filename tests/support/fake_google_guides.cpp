// Template guides on the service: reading a template's guide, saving one
// against the version it was based on, and the editions (decks made from a
// template) a project records.
#include <utility>

#include "core/clock.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {

namespace {

// The service wraps its successful guide answers in "data", while refusals carry a "message".
FakeReply guide_data_reply(int status, core::Json data) {
    return json_reply(status, core::Json{{"data", std::move(data)}});
}

// Anything but an unsigned integer, or no version at all, reads as 0, which is also the version of
// a template without a guide.
std::uint64_t version_of(const core::Json& value) {
    const core::Json* version = core::json_member(&value, "version");
    return version && version->is_number_unsigned() ? version->get<std::uint64_t>() : 0;
}

FakeReply read_guide(const State& state, const std::string& id) {
    const auto guide = state.guides.by_template.find(id);
    if (guide == state.guides.by_template.end()) return message_reply(404, "guide not found");
    return guide_data_reply(200, guide->second);
}

// Saves only when the body's version equals the stored one, then raises it by one. With version 3
// stored, a save based on 3 stores 4; a second editor still sending 3 gets the 409 and must read
// the guide again. A first save must send version 0, since leaving the member out is a conflict
// too.
FakeReply save_guide(State& state, const Request& request, const std::string& id) {
    const auto body = request.json_body();
    if (!body || !body->is_object() || !body->contains("guide")) return message_reply(422, "guide is required");
    const auto known = state.guides.by_template.find(id);
    // Works on a copy, so the refusals below leave the stored guide alone. Members other than
    // "guide" and "version" are carried over; stored data that is not an object is dropped and
    // starts again at version 0.
    core::Json stored = known != state.guides.by_template.end() && known->second.is_object()
                            ? known->second
                            : core::Json{{"version", 0}, {"guide", core::Json::object()}};
    const core::Json* based_on = core::json_member(&*body, "version");
    // The conflict is checked before the right to edit, so a stale save of a read-only template
    // answers 409, not 403.
    if (!based_on || !based_on->is_number_unsigned() || based_on->get<std::uint64_t>() != version_of(stored)) {
        return message_reply(409, "The guide was changed by someone else.");
    }
    core::Json* listed = listed_template(state, id);
    const core::Json* can_edit = core::json_member(listed, "can_edit");
    // Only an explicit false refuses; a template without can_edit may be saved.
    if (can_edit && *can_edit == false) return message_reply(403, "You may not change this template.");
    const std::uint64_t version = version_of(stored) + 1;
    stored["guide"] = body->at("guide");
    stored["version"] = version;
    // Keeps the version shown in the template listing in step with the guide's own.
    if (listed) (*listed)["guide_version"] = version;
    state.guides.by_template[id] = stored;
    return guide_data_reply(200, stored);
}

FakeReply list_editions(const State& state, const Request& request, const std::string& project_id) {
    // A missing query value becomes an empty text, so it does not mean "all templates": only
    // editions whose template_id reads as empty then fit.
    const std::string template_id = request.raw.query_value("template_id").value_or("");
    core::Json listed = core::Json::array();
    for (const core::Json& edition : state.guides.editions) {
        if (string_member(edition, "project_id") == project_id && string_member(edition, "template_id") == template_id) {
            listed.push_back(edition);
        }
    }
    return guide_data_reply(200, listed);
}

// Keeps the client's members but overwrites id, project_id, created_at and made_by, so a client
// cannot choose these itself.
FakeReply record_edition(State& state, const Request& request, const std::string& project_id) {
    const auto body = request.json_body();
    if (!body || !body->is_object() || string_member(*body, "deck_url").empty()) {
        return message_reply(422, "deck_url is required");
    }
    core::Json edition = *body;
    edition["id"] = state.fresh("ed-");
    edition["project_id"] = project_id;
    edition["created_at"] = core::rfc3339_utc_now();
    edition["made_by"] = core::Json{{"name", string_member(state.chart_defaults_sync.user, "name")}};
    state.guides.editions.push_back(edition);
    return guide_data_reply(201, edition);
}

}  // namespace

// Takes paths of exactly four segments, such as /api/document-templates/t1/guide, where s[2] is
// the id. An empty result lets answer_sharing try its other routes; an unfit method on a known
// path gives that too.
std::optional<FakeReply> answer_guides(State& state, const Request& request) {
    const auto& s = request.segments;
    if (s.size() != 4 || s[0] != "api" || !request.action.empty()) return std::nullopt;
    const std::string& method = request.raw.method;
    if (s[1] == "document-templates" && s[3] == "guide") {
        if (method == "GET") return read_guide(state, s[2]);
        if (method == "PUT") return save_guide(state, request, s[2]);
    }
    if (s[1] == "projects" && s[3] == "template-editions") {
        if (method == "GET") return list_editions(state, request, s[2]);
        if (method == "POST") return record_edition(state, request, s[2]);
    }
    return std::nullopt;
}

}  // namespace hubtest::fake_google

namespace hubtest {

// Replaces whatever was stored without checking its shape or touching the listing's guide_version,
// unlike a save through the route.
void FakeGoogle::set_template_guide(const std::string& id, core::Json data) {
    change_state([&](fake_google::State& state) { state.guides.by_template[id] = std::move(data); });
}

// Copies the guide out while inside read_state, so the caller holds nothing that points into the
// state.
std::optional<core::Json> FakeGoogle::template_guide(const std::string& id) const {
    std::optional<core::Json> found;
    read_state([&](const fake_google::State& state) {
        const auto guide = state.guides.by_template.find(id);
        if (guide != state.guides.by_template.end()) found = guide->second;
    });
    return found;
}

void FakeGoogle::add_template_edition(const std::string& project_id, core::Json edition) {
    change_state([&](fake_google::State& state) {
        // The argument wins over a project_id already in the edition. No id or date is added here,
        // unlike in record_edition.
        edition["project_id"] = project_id;
        state.guides.editions.push_back(std::move(edition));
    });
}

// Gives the project's editions for all templates, in the order they were recorded.
std::vector<core::Json> FakeGoogle::template_editions(const std::string& project_id) const {
    std::vector<core::Json> editions;
    read_state([&](const fake_google::State& state) {
        for (const core::Json& edition : state.guides.editions) {
            if (fake_google::string_member(edition, "project_id") == project_id) editions.push_back(edition);
        }
    });
    return editions;
}

}  // namespace hubtest
