// The service's sharing routes: the user's projects, each project's
// chart-defaults sets, the template spaces with the templates created into
// the user's own space, and the read-only audit events and organisation
// members. Every other /api/ path answers the service's "no route" 404.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

constexpr std::string_view kProjectNotFound = "project not found";
constexpr std::string_view kBlank = "can't be blank";
constexpr std::string_view kCreatorEmail = "me@example.com";

// Answers in the shape {"errors": {"name": ["can't be blank"]}}. The doubled braces make the inner
// value an object and not a list.
FakeReply errors_reply(std::string_view member, std::string_view text) {
    return json_reply(422, core::Json{{"errors", {{std::string(member), core::Json::array({std::string(text)})}}}});
}

FakeReply no_route(const Request& request) {
    return message_reply(404, fmt::format("no route for {} {}", request.raw.method, request.raw.path()));
}

FakeReply data_reply(int status, core::Json data) { return json_reply(status, core::Json{{"data", std::move(data)}}); }

// The path's segments, percent-decoded, with nothing split off as an action:
// a colon belongs to the id it stands in.
std::vector<std::string> sharing_segments(const Request& request) {
    std::vector<std::string> segments = request.segments;
    // If a path's last part "a:b" was split into the segment "a" and the action "b", this joins
    // them again as "a:b".
    if (!request.action.empty() && !segments.empty()) segments.back() += ":" + request.action;
    return segments;
}

// Missing, not a text and only whitespace all count as blank. The order matters, as get_ref throws
// on a value that is not a string.
bool is_blank(const core::Json* value) {
    return !value || !value->is_string() || core::trim_unicode_whitespace(value->get_ref<const std::string&>()).empty();
}

// Returns end() when no project fits; projects whose id is missing or not a text are passed over.
// Adding or erasing projects makes the iterator invalid, so use it before either.
std::vector<core::Json>::iterator find_project(State& state, const std::string& id) {
    return std::find_if(state.sharing.projects.begin(), state.sharing.projects.end(), [&id](const core::Json& project) {
        const core::Json* own = core::json_member(&project, "id");
        return own && own->is_string() && own->get_ref<const std::string&>() == id;
    });
}

// The answer for a project that exists but had no chart defaults set, so that clients still find
// each member.
core::Json no_chart_defaults() {
    return core::Json{{"default_chart_defaults_id", nullptr},
                      {"can_edit", false},
                      {"sets", core::Json::array()},
                      {"organization_sets", core::Json::array()}};
}

// Whether some project's own or inherited sets hold one with this id.
bool set_is_known(const State& state, const std::string& set_id) {
    // Looks through the data of all projects, as a new template names a set but no project.
    for (const auto& [project, data] : state.sharing.chart_defaults) {
        for (const char* list : {"sets", "organization_sets"}) {
            const core::Json* sets = core::json_member(&data, list);
            if (!sets || !sets->is_array()) continue;
            for (const auto& set : *sets) {
                if (string_member(set, "id") == set_id) return true;
            }
        }
    }
    return false;
}

// Counts up until an id is free: with "p1" seeded by hand and the counter at 0, the first made id
// is "p2". The counter does not go back, so a deleted project's made id is not handed out again.
std::string made_project_id(State& state) {
    for (;;) {
        std::string id = "p" + std::to_string(++state.sharing.project_counter);
        if (find_project(state, id) == state.sharing.projects.end()) return id;
    }
}

FakeReply create_project(State& state, const Request& request) {
    const auto body = request.json_body();
    if (!body || !body->is_object()) return message_reply(400, "a JSON object is required");
    const core::Json* name = core::json_member(&*body, "name");
    if (is_blank(name)) return errors_reply("name", kBlank);
    // The id is made only after the checks, so a refused creation uses up no number.
    core::Json project = {{"id", made_project_id(state)},
                          {"name", *name},
                          {"members", core::Json::array({core::Json{{"email", kCreatorEmail}}})},
                          {"can", {{"delete", true}}}};
    state.sharing.projects.push_back(project);
    return data_reply(201, std::move(project));
}

// Handles GET and PATCH by name and treats any other method as DELETE, so projects_route must let
// only these three through. A new method needs its own branch before the deletion.
FakeReply one_project(State& state, const Request& request, const std::string& id) {
    const auto project = find_project(state, id);
    if (project == state.sharing.projects.end()) return message_reply(404, kProjectNotFound);
    const std::string& method = request.raw.method;
    if (method == "GET") return data_reply(200, *project);
    if (method == "PATCH") {
        const auto body = request.json_body();
        if (!body || !body->is_object()) return message_reply(400, "a JSON object is required");
        const core::Json* name = core::json_member(&*body, "name");
        if (is_blank(name)) return errors_reply("name", kBlank);
        (*project)["name"] = *name;
        return data_reply(200, *project);
    }
    // DELETE: only who may delete the project does.
    const core::Json* may_delete = core::json_member(core::json_member(&*project, "can"), "delete");
    // Must be exactly true: a seeded project without can.delete cannot be deleted, while one made
    // by create_project can.
    if (!may_delete || *may_delete != true) return message_reply(403, "You may not delete this project.");
    state.sharing.projects.erase(project);
    // Dropped with the project, or a later project with the same id would inherit its chart
    // defaults. id must not refer into the erased project; here it comes from the path's segments.
    state.sharing.chart_defaults.erase(id);
    return text_reply(204, "", "application/json");
}

FakeReply chart_defaults(State& state, const std::string& id) {
    // The project must exist even if data was set for its id, so defaults seeded for an unknown
    // project stay hidden until it is added.
    if (find_project(state, id) == state.sharing.projects.end()) return message_reply(404, kProjectNotFound);
    const auto data = state.sharing.chart_defaults.find(id);
    return data_reply(200, data == state.sharing.chart_defaults.end() ? no_chart_defaults() : data->second);
}

// The number of segments picks the route: 2 is the list, 3 a single project and 4 its chart
// defaults. A method that fits none of them falls through to the 404.
FakeReply projects_route(State& state, const Request& request, const std::vector<std::string>& s) {
    const std::string& method = request.raw.method;
    if (s.size() == 2) {
        if (method == "GET") return data_reply(200, state.sharing.projects);
        if (method == "POST") return create_project(state, request);
    } else if (s.size() == 3) {
        if (method == "GET" || method == "PATCH" || method == "DELETE") return one_project(state, request, s[2]);
    } else if (s.size() == 4 && s[3] == "chart-defaults" && method == "GET") {
        return chart_defaults(state, s[2]);
    }
    return no_route(request);
}

FakeReply create_template(State& state, const Request& request) {
    const auto body = request.json_body();
    if (!body || !body->is_object()) return message_reply(400, "a JSON object is required");
    for (const char* required : {"id", "kind"}) {
        if (is_blank(core::json_member(&*body, required))) return errors_reply(required, kBlank);
    }
    core::Json made = core::Json::object();
    for (const char* key : {"id", "kind", "name", "file_id", "url"}) {
        const core::Json* given = core::json_member(&*body, key);
        // Members left out become empty texts, so a stored template has all five; a null that was
        // sent stays null.
        made[key] = given ? *given : core::Json("");
    }
    const core::Json* set = core::json_member(&*body, "chart_defaults_id");
    // A null counts as no choice, and the member is then left out of the template. Anything else
    // must be the id of a known set.
    if (set && !set->is_null()) {
        if (!set->is_string() || !set_is_known(state, set->get<std::string>())) {
            return errors_reply("chart_defaults_id", "is unknown");
        }
        made["chart_defaults_id"] = *set;
    }
    // Set by the service whatever the body says; the guide version of 0 fits a template whose
    // guide was never saved.
    made["can_edit"] = true;
    made["version"] = 1;
    made["guide_version"] = 0;
    // The user's space holds one template per id: a second creation replaces it.
    auto& own = state.sharing.user_templates;
    const std::string id = made["id"].get<std::string>();
    // remove_if only moves the kept templates to the front; erase then cuts off the rest.
    own.erase(std::remove_if(own.begin(), own.end(),
                             [&id](const core::Json& template_) { return string_member(template_, "id") == id; }),
              own.end());
    own.push_back(made);
    // Keeps every creation, so an id created twice is here twice but only once in the user's
    // space.
    state.sharing.created_templates.push_back(made);
    return data_reply(201, std::move(made));
}

// The members of a seed that must hold a list of objects, or an object.
core::Status check_seed(const core::Json& body) {
    // Looks at the whole seed before anything is applied, and refuses unknown members so that a
    // misspelt one does not pass unnoticed. What the objects hold is not checked.
    if (!body.is_object()) return core::fail("a JSON object is required");
    for (const auto& [key, value] : body.items()) {
        if (key == "projects" || key == "spaces") {
            if (!value.is_array()) return core::fail("\"{}\" must be a list", key);
            for (const auto& item : value) {
                if (!item.is_object()) return core::fail("every item of \"{}\" must be an object", key);
            }
        } else if (key == "chart_defaults") {
            if (!value.is_object()) return core::fail("\"chart_defaults\" must map project ids to their data");
        } else {
            return core::fail("unknown member \"{}\"", key);
        }
    }
    return {};
}

}  // namespace

FakeReply message_reply(int status, std::string_view message) {
    return json_reply(status, core::Json{{"message", message}});
}

// Each answer_ function either takes the request or returns nothing, and the first to answer wins.
// They run before the routes below, so they can claim deeper paths such as
// /api/projects/p1/template-editions, which projects_route would answer with a 404.
FakeReply answer_sharing(State& state, const Request& request) {
    if (auto reply = answer_template_ops(state, request)) return std::move(*reply);
    if (auto reply = answer_chart_defaults_sync(state, request)) return std::move(*reply);
    if (auto reply = answer_template_files(state, request)) return std::move(*reply);
    if (auto reply = answer_guides(state, request)) return std::move(*reply);
    const std::vector<std::string> s = sharing_segments(request);
    if (s.size() < 2 || s[0] != "api") return no_route(request);
    const std::string& method = request.raw.method;
    // Hands over for good: projects_route gives its own 404 and nothing below sees these paths.
    if (s[1] == "projects") return projects_route(state, request, s);
    if (s.size() == 2 && s[1] == "document-templates") {
        if (method == "GET") return data_reply(200, template_listing(state));
        if (method == "POST") return create_template(state, request);
    }
    if (s.size() == 2 && s[1] == "audit-events" && method == "GET") return data_reply(200, state.sharing.audit_events);
    if (s.size() == 3 && s[1] == "organization" && s[2] == "members" && method == "GET") {
        return data_reply(200, state.sharing.organization_members);
    }
    return no_route(request);
}

// Adds a project and returns its id. One with a known id replaces the old project in place,
// keeping its position in the list. A value that is not an object, or whose id is not a text, is
// still listed as it is, but the returned id is empty.
std::string add_project(State& state, core::Json project) {
    if (!project.is_object()) {
        state.sharing.projects.push_back(std::move(project));
        return {};
    }
    if (!project.contains("id")) project["id"] = made_project_id(state);
    const core::Json& id = project["id"];
    if (!id.is_string()) {
        state.sharing.projects.push_back(std::move(project));
        return {};
    }
    // Copied because id refers into the project, which is moved away below.
    std::string own = id.get<std::string>();
    if (const auto known = find_project(state, own); known != state.sharing.projects.end()) {
        *known = std::move(project);
    } else {
        state.sharing.projects.push_back(std::move(project));
    }
    return own;
}

// Replaces earlier data for the id and does not ask whether the project exists, so the defaults
// may be set first.
void set_chart_defaults(State& state, const std::string& project_id, core::Json data) {
    state.sharing.chart_defaults[project_id] = std::move(data);
}

void add_template_space(State& state, core::Json space) { state.sharing.spaces.push_back(std::move(space)); }

// The added spaces come first, in the order they were added. The user's own space is built on each
// call and appears last, only once it holds a template.
core::Json template_listing(const State& state) {
    core::Json listing = core::Json::array();
    for (const auto& space : state.sharing.spaces) listing.push_back(space);
    if (!state.sharing.user_templates.empty()) {
        core::Json own = {{"type", "user"}, {"id", "me"}, {"name", "My templates"}, {"can_edit", true}};
        own["templates"] = state.sharing.user_templates;
        listing.push_back(std::move(own));
    }
    return listing;
}

FakeReply seed_sharing(State& state, const core::Json& body) {
    // Runs before the first change, so a refused seed adds nothing, not even its valid parts.
    if (const auto checked = check_seed(body); !checked) {
        return json_reply(400, core::Json{{"error", checked.error()}});
    }
    core::Json ids = core::Json::array();
    if (const core::Json* projects = core::json_member(&body, "projects")) {
        // The ids answer in the order of the projects sent: two without an id on a new fake give
        // ["p1", "p2"]. A project whose id is not a text leaves an empty entry, so positions still
        // match.
        for (const auto& project : *projects) ids.push_back(add_project(state, project));
    }
    if (const core::Json* sets = core::json_member(&body, "chart_defaults")) {
        for (const auto& [project_id, data] : sets->items()) set_chart_defaults(state, project_id, data);
    }
    if (const core::Json* spaces = core::json_member(&body, "spaces")) {
        for (const auto& space : *spaces) add_template_space(state, space);
    }
    return json_reply(200, core::Json{{"project_ids", std::move(ids)}});
}

}  // namespace hubtest::fake_google
