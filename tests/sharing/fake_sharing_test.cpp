// The fake service's sharing routes, as the Hub's tests lean on them: the
// projects with their chart-defaults sets, the template spaces, the service's
// refusals, the scripted faults and the control routes of the fake process.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "http_client/http_client.h"
#include "support/fake_google.h"

namespace {

using namespace std::chrono_literals;
using core::Json;
using hubtest::FakeGoogle;

// A status of 0 means that no response arrived. Since value is null both for an empty body and for
// one that is not JSON, text is the member that tells these apart.
struct ServiceReply {
    int status = 0;
    std::string text;
    Json value;  // the body as JSON, null when it is none
};

// The target is appended to the base address as it stands, so callers encode ids themselves.
// Passing std::nullopt as the token sends no Authorization header, which differs from sending a
// wrong token.
ServiceReply call_fake(const FakeGoogle& google, const std::string& method, const std::string& target,
                       const std::optional<Json>& body = std::nullopt,
                       const std::optional<std::string>& token = "session-token") {
    http_client::Request request;
    request.method = method;
    request.url = google.base_url() + target;
    request.timeout = 10s;
    if (token) request.header("Authorization", "Bearer " + *token);
    request.header("Accept", "application/json");
    if (body) {
        request.header("Content-Type", "application/json");
        request.body = core::to_compact_json(*body);
    }
    const auto response = http_client::send(request);
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The early return below then gives the caller an empty reply, whose status 0 fails the
    // caller's own check as well.
    EXPECT_TRUE(response.ok()) << method << " " << target << ": " << response.error();
    if (!response.ok()) return {};
    // A body that does not parse is no failure here: tests for HTML pages and empty replies depend
    // on getting it back as text with a null value.
    auto parsed = core::read_json(response->body);
    return {response->status, response->body, parsed.ok() ? std::move(*parsed) : Json()};
}

// The path is expected back exactly as it was sent. This message also separates a route that does
// not exist from a known route with an unknown project, which answers kNotFound.
Json no_route(const std::string& method, const std::string& path) {
    return Json{{"message", "no route for " + method + " " + path}};
}

const Json kNotFound = {{"message", "project not found"}};

Json chart_sets() {
    // Braces nest by meaning: name and value pairs form an object, and one more pair of braces
    // around it makes a list, so "sets" holds one object. Other tests rely on the ids: once these
    // sets are stored for a project, a template may name "org-1", while "set-zz" is refused as
    // unknown.
    return Json{{"default_chart_defaults_id", "set-a"},
                {"can_edit", true},
                {"sets", {{{"id", "set-a"}, {"name", "House"}, {"style", {{"font", "Inter"}}}}}},
                {"organization_sets", {{{"id", "org-1"}, {"name", "Corporate"}}}}};
}

TEST(SharingFake, projects_are_created_listed_renamed_and_deleted_in_turn) {
    FakeGoogle google;
    google.set_audit_events(Json::array({{{"id", "e1"}, {"action", "project.created"}}}));
    google.set_organization_members(Json::array({{{"email", "boss@example.com"}}}));
    // What the service makes of a posted name: it adds an id, the caller as a member and the right
    // to delete. The ids p1 and p2 follow the order of creation on a fresh fake, so the two posts
    // below cannot change places.
    const Json first = {
        {"id", "p1"}, {"name", "Quarterly"}, {"members", {{{"email", "me@example.com"}}}}, {"can", {{"delete", true}}}};
    Json second = first;
    second["id"] = "p2";
    second["name"] = "Budget";
    Json renamed = first;
    renamed["name"] = "Quarterly 2027";
    // A project that never had sets answers with this empty form and status 200, not with 404.
    const Json no_sets = {{"default_chart_defaults_id", nullptr},
                          {"can_edit", false},
                          {"sets", Json::array()},
                          {"organization_sets", Json::array()}};
    struct Step {
        const char* method;
        std::string target;
        std::optional<Json> body;
        int status;
        Json reply;
    };
    // The steps share one fake and build on each other. The rename of p1 shows in the last project
    // listing, and the deletion of p2 turns a lookup that gave 200 into a 404. Listing routes wrap
    // a list in "data", single-project routes one object. The query in "?page=1" does not change
    // which route answers.
    const std::vector<Step> steps = {
        {"GET", "/api/projects", std::nullopt, 200, {{"data", Json::array()}}},
        {"POST", "/api/projects", Json{{"name", "Quarterly"}}, 201, {{"data", first}}},
        {"POST", "/api/projects", Json{{"name", "Budget"}}, 201, {{"data", second}}},
        {"GET", "/api/projects", std::nullopt, 200, {{"data", {first, second}}}},
        {"GET", "/api/projects/p2", std::nullopt, 200, {{"data", second}}},
        {"GET", "/api/projects/p1/chart-defaults", std::nullopt, 200, {{"data", no_sets}}},
        {"PATCH", "/api/projects/p1", Json{{"name", "Quarterly 2027"}}, 200, {{"data", renamed}}},
        {"DELETE", "/api/projects/p2", std::nullopt, 204, nullptr},
        {"GET", "/api/projects/p2", std::nullopt, 404, kNotFound},
        {"GET", "/api/projects?page=1", std::nullopt, 200, {{"data", {renamed}}}},
        {"GET", "/api/audit-events", std::nullopt, 200, {{"data", {{{"id", "e1"}, {"action", "project.created"}}}}}},
        {"GET", "/api/organization/members", std::nullopt, 200, {{"data", {{{"email", "boss@example.com"}}}}}},
    };
    for (const Step& step : steps) {
        const auto reply = call_fake(google, step.method, step.target, step.body);
        // Non-fatal, so a failed step does not hide the later ones; the message names the method
        // and target to tell steps on the same path apart.
        EXPECT_EQ(reply.status, step.status) << step.method << " " << step.target << ": " << reply.text;
        EXPECT_EQ(reply.value, step.reply) << step.method << " " << step.target;
        // The null value compared above would also fit a body that is not JSON, so a 204 is
        // checked for having no text at all.
        if (step.status == 204) {
            EXPECT_EQ(reply.text, "");
        }
    }
    // The state tests read agrees with what the routes answered.
    EXPECT_EQ(google.projects(), std::vector<Json>{renamed});
    EXPECT_EQ(google.project("p1"), renamed);
    EXPECT_EQ(google.project("p2"), std::nullopt);
    // Every request is in the log, headers as sent.
    const auto log = google.service_requests();
    // Fatal, because log[6] is read next. The log is in sending order, and index 6 is the seventh
    // step, the PATCH.
    ASSERT_EQ(log.size(), steps.size());
    EXPECT_EQ(log[6].method, "PATCH");
    EXPECT_EQ(log[6].target, "/api/projects/p1");
    // The body is logged as the raw text sent, which call_fake writes as compact JSON without
    // spaces.
    EXPECT_EQ(log[6].body, R"({"name":"Quarterly 2027"})");
    EXPECT_EQ(log[6].header("Authorization"), "Bearer session-token");
}

TEST(SharingFake, seeded_projects_keep_their_members_and_their_sets) {
    FakeGoogle google;
    const Json shared = {{"id", "shared"},
                         {"name", "Shared"},
                         {"members", {{{"email", "a@example.com"}}, {{"email", "b@example.com"}}}},
                         {"can", {{"delete", false}}}};
    EXPECT_EQ(google.add_project(shared), "shared");
    // No id: one is made, past those already taken.
    EXPECT_EQ(google.add_project(Json{{"id", "p1"}, {"name", "Taken"}}), "p1");
    // The made id is the first free one and not the position in the list: this is the third
    // project, yet it becomes p2 because only p1 is taken.
    EXPECT_EQ(google.add_project(Json{{"name", "Fresh"}}), "p2");
    // Not an object, or an id that is not a text: listed as given.
    EXPECT_EQ(google.add_project(Json("not a project")), "");
    EXPECT_EQ(google.add_project(Json{{"id", 7}, {"name", "Numbered"}}), "");
    google.set_chart_defaults("shared", chart_sets());

    const auto listed = call_fake(google, "GET", "/api/projects");
    // Fatal, since the entries are reached by index below. The five are shared, p1, p2, the plain
    // text and the one numbered 7, in the order they were added.
    ASSERT_EQ(listed.value["data"].size(), 5u) << listed.text;
    EXPECT_EQ(listed.value["data"][0], shared);
    // The made id is written into the stored project, so the listing shows it although the caller
    // gave none.
    EXPECT_EQ(listed.value["data"][2], (Json{{"name", "Fresh"}, {"id", "p2"}}));
    EXPECT_EQ(listed.value["data"][3], "not a project");
    // The number stays a number in the listing; it is not turned into the text "7".
    EXPECT_EQ(listed.value["data"][4]["id"], 7);
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/shared/chart-defaults").value, (Json{{"data", chart_sets()}}));

    // A project given again with its id replaces the earlier one in place.
    EXPECT_EQ(google.add_project(Json{{"id", "p1"}, {"name", "Renamed"}}), "p1");
    // Index 1 is where "Taken" stood, so the replacement keeps its place instead of moving to the
    // end.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").value["data"][1], (Json{{"id", "p1"}, {"name", "Renamed"}}));
}

TEST(SharingFake, refuses_what_the_service_refuses_and_changes_nothing) {
    FakeGoogle google;
    // The two projects differ in can.delete, which decides the 403 case below; "mine" also gets
    // sets, so its chart-defaults path exists for reading while a POST to it is refused.
    google.add_project(Json{{"id", "mine"}, {"name", "Mine"}, {"can", {{"delete", true}}}});
    google.add_project(Json{{"id", "theirs"}, {"name", "Theirs"}, {"can", {{"delete", false}}}});
    google.set_chart_defaults("mine", chart_sets());
    // Taken after seeding and before the first request, so the comparison at the end covers all
    // the refused calls together.
    const auto before = google.projects();
    // Validation errors are grouped by field, each with a list of messages.
    const Json blank_name = {{"errors", {{"name", {"can't be blank"}}}}};
    struct Case {
        const char* what;
        const char* method;
        std::string target;
        std::optional<Json> body;
        std::optional<std::string> token;
        int status;
        Json reply;
    };
    const std::string token = "session-token";
    // Status follows the kind of refusal: 401 for a missing or wrong token, 422 for content, 404
    // for an unknown project or route, 403 for a project that exists but may not be deleted. A
    // name made of spaces, an absent name and the number 5 all count as blank. A set id that is
    // not a text gets the same "is unknown" as one that matches no set.
    const std::vector<Case> cases = {
        {"no token", "GET", "/api/projects", std::nullopt, std::nullopt, 401, {{"error", "Unauthorized"}}},
        {"another token", "GET", "/api/projects", std::nullopt, "other", 401, {{"error", "Unauthorized"}}},
        {"no token on a write",
         "POST",
         "/api/projects",
         Json{{"name", "X"}},
         std::nullopt,
         401,
         {{"error", "Unauthorized"}}},
        {"blank name", "POST", "/api/projects", Json{{"name", "  "}}, token, 422, blank_name},
        {"no name", "POST", "/api/projects", Json::object(), token, 422, blank_name},
        {"name not a text", "POST", "/api/projects", Json{{"name", 5}}, token, 422, blank_name},
        {"blank rename", "PATCH", "/api/projects/mine", Json{{"name", ""}}, token, 422, blank_name},
        {"unknown project", "GET", "/api/projects/nobody", std::nullopt, token, 404, kNotFound},
        {"unknown rename", "PATCH", "/api/projects/nobody", Json{{"name", "N"}}, token, 404, kNotFound},
        {"unknown deletion", "DELETE", "/api/projects/nobody", std::nullopt, token, 404, kNotFound},
        {"unknown sets", "GET", "/api/projects/nobody/chart-defaults", std::nullopt, token, 404, kNotFound},
        {"deletion not allowed",
         "DELETE",
         "/api/projects/theirs",
         std::nullopt,
         token,
         403,
         {{"message", "You may not delete this project."}}},
        {"no such path", "GET", "/api/nothing", std::nullopt, token, 404, no_route("GET", "/api/nothing")},
        {"method not served", "PUT", "/api/projects", Json::object(), token, 404, no_route("PUT", "/api/projects")},
        {"sets not written", "POST", "/api/projects/mine/chart-defaults", Json::object(), token, 404,
         no_route("POST", "/api/projects/mine/chart-defaults")},
        {"deeper path", "GET", "/api/projects/mine/chart-defaults/extra", std::nullopt, token, 404,
         no_route("GET", "/api/projects/mine/chart-defaults/extra")},
        {"template without id",
         "POST",
         "/api/document-templates",
         Json{{"kind", "gslides"}},
         token,
         422,
         {{"errors", {{"id", {"can't be blank"}}}}}},
        {"template without kind",
         "POST",
         "/api/document-templates",
         Json{{"id", "t1"}},
         token,
         422,
         {{"errors", {{"kind", {"can't be blank"}}}}}},
        {"unknown set",
         "POST",
         "/api/document-templates",
         Json{{"id", "t1"}, {"kind", "gslides"}, {"chart_defaults_id", "set-zz"}},
         token,
         422,
         {{"errors", {{"chart_defaults_id", {"is unknown"}}}}}},
        {"set id not a text",
         "POST",
         "/api/document-templates",
         Json{{"id", "t1"}, {"kind", "gslides"}, {"chart_defaults_id", 3}},
         token,
         422,
         {{"errors", {{"chart_defaults_id", {"is unknown"}}}}}},
    };
    // All cases run against the same fake, so one that wrongly changed something shows up in the
    // checks after the loop, though not which one it was.
    for (const Case& c : cases) {
        const auto reply = call_fake(google, c.method, c.target, c.body, c.token);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.text;
        EXPECT_EQ(reply.value, c.reply) << c.what;
    }
    EXPECT_EQ(google.projects(), before);
    EXPECT_TRUE(google.created_templates().empty());
    // No own space may appear either, since the listing gains one as soon as a template has been
    // created.
    EXPECT_EQ(google.template_listing(), Json::array());
}

TEST(SharingFake, ids_are_reached_as_one_percent_encoded_segment) {
    FakeGoogle google;
    // Each id has a character that matters in a path. "a/b" has to travel as a%2Fb to stay one
    // segment. "..%2F" already contains a percent sign, which is encoded once more, so a server
    // that decoded twice would look for another id.
    for (const std::string id : {"a/b", "team 7", "x:y", "..%2F"}) {
        // The right to delete is given because the DELETE below would otherwise be refused with
        // 403.
        google.add_project(Json{{"id", id}, {"name", "Project " + id}, {"can", {{"delete", true}}}});
        // The id is stored inside the sets too, so the reply shows that they came from this very
        // project.
        google.set_chart_defaults(id, Json{{"default_chart_defaults_id", id}});
        const std::string path = "/api/projects/" + http_client::url_encode(id);
        EXPECT_EQ(call_fake(google, "GET", path).value["data"]["id"], id) << path;
        EXPECT_EQ(call_fake(google, "GET", path + "/chart-defaults").value["data"]["default_chart_defaults_id"], id)
            << path;
        EXPECT_EQ(call_fake(google, "DELETE", path).status, 204) << path;
        // Asked of the fake directly with the plain id, which confirms that the encoded DELETE
        // removed this project and not merely answered 204.
        EXPECT_EQ(google.project(id), std::nullopt) << path;
    }
    // A colon as sent is part of the id, not an action.
    google.add_project(Json{{"id", "x:y"}, {"name", "Colon"}});
    // The loop deleted its own "x:y", so this relies on the project added again just above. No
    // sets were given to it this time, and the status alone shows that the id was matched.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/x:y/chart-defaults").status, 200);
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/x:y").value["data"]["name"], "Colon");
    // Unencoded, the slash makes another path.
    google.add_project(Json{{"id", "a/b"}, {"name", "Slashed"}});
    // The expected answer is the missing-route message and not kNotFound: with the slash left
    // bare, the path has one segment too many for any project route.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/a/b/chart-defaults").value,
              no_route("GET", "/api/projects/a/b/chart-defaults"));
}

TEST(SharingFake, template_listing_holds_the_added_spaces_then_the_users_own) {
    FakeGoogle google;
    google.add_project(Json{{"id", "team"}, {"name", "Team"}});
    // Makes "org-1" a known set id. Without it the template posted below, which names that set,
    // would be refused with 422.
    google.set_chart_defaults("team", chart_sets());
    const Json space = {{"type", "project"},
                        {"id", "team"},
                        {"name", "Team"},
                        {"can_edit", false},
                        {"templates", {{{"id", "tpl-1"}, {"kind", "pptx"}, {"name", "Board deck"}}}}};
    google.add_template_space(space);
    // No own template yet: no own space.
    EXPECT_EQ(call_fake(google, "GET", "/api/document-templates").value, (Json{{"data", {space}}}));

    const Json body = {{"id", "t-9"},
                       {"kind", "gdocs"},
                       {"name", "Memo"},
                       {"file_id", "1docFile"},
                       {"url", "https://docs.google.com/document/d/1docFile/edit"},
                       {"chart_defaults_id", "org-1"}};
    // The service returns the template as sent and adds three members of its own. This copy is
    // also used at the end to check the record of created templates.
    Json made = body;
    made["can_edit"] = true;
    made["version"] = 1;
    made["guide_version"] = 0;
    const auto created = call_fake(google, "POST", "/api/document-templates", body);
    EXPECT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.value, (Json{{"data", made}}));
    // The same id again (a null set is no set) replaces the template.
    Json again = body;
    again["name"] = "Memo v2";
    // Null is accepted where an unknown id would be refused, and the member is then left out of
    // the stored template instead of being kept as null, which is why it is erased from the
    // expected value.
    again["chart_defaults_id"] = nullptr;
    Json remade = again;
    remade.erase("chart_defaults_id");
    remade["can_edit"] = true;
    // Replacing a template does not raise its version; it is 1 again, and the status is 201 as for
    // a new one.
    remade["version"] = 1;
    remade["guide_version"] = 0;
    EXPECT_EQ(call_fake(google, "POST", "/api/document-templates", again).status, 201);

    // The user's own space appears once a template exists and holds only the latest version under
    // this id. It comes after the added space.
    const Json own = {
        {"type", "user"}, {"id", "me"}, {"name", "My templates"}, {"can_edit", true}, {"templates", {remade}}};
    EXPECT_EQ(call_fake(google, "GET", "/api/document-templates").value, (Json{{"data", {space, own}}}));
    EXPECT_EQ(google.template_listing(), (Json{space, own}));
    // Unlike the listing, this record keeps each successful creation in order, including the one
    // that has since been replaced.
    EXPECT_EQ(google.created_templates(), (std::vector<Json>{made, remade}));
}

TEST(SharingFake, scripted_faults_answer_the_sharing_routes_and_change_nothing) {
    FakeGoogle google;
    google.add_project(Json{{"id", "one"}, {"name", "One"}});
    google.add_project(Json{{"id", "two"}, {"name", "Two"}});
    // A fault names a path, whether it is a prefix, and optionally a method, followed by how many
    // requests it answers, the status and the body. An exact "/api/projects" does not touch
    // "/api/projects/one", and the POST and GET faults on the same path are used up separately.
    google.fail({"/api/projects", false, "POST"}, 1, 403, R"({"message":"registration is closed"})");
    google.fail({"/api/projects", false, "GET"}, 1, 200, "<!doctype html><p>Maintenance</p>");
    // Without a method it takes any, so the two answers are spent on a GET for one project and a
    // DELETE for the other.
    google.fail({"/api/projects/", true}, 2, 503, "");
    google.delay({"/api/document-templates", false, "GET"}, 1, 300ms);

    const auto refused = call_fake(google, "POST", "/api/projects", Json{{"name", "New"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.value, (Json{{"message", "registration is closed"}}));
    // The refused creation must not have been carried out before the fault answered. The same
    // request succeeds right after, since the fault covered one call.
    EXPECT_EQ(google.projects().size(), 2u);
    EXPECT_EQ(call_fake(google, "POST", "/api/projects", Json{{"name", "New"}}).status, 201);

    const auto html = call_fake(google, "GET", "/api/projects");
    EXPECT_EQ(html.status, 200);
    // Status 200 with a page that is not JSON: the text is compared because the parsed value is
    // simply null.
    EXPECT_EQ(html.text, "<!doctype html><p>Maintenance</p>");
    // Three are the two seeded projects plus the one created by the second POST; the first POST
    // added nothing.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").value["data"].size(), 3u);

    EXPECT_EQ(call_fake(google, "GET", "/api/projects/one/chart-defaults").status, 503);
    EXPECT_EQ(call_fake(google, "DELETE", "/api/projects/two").status, 503);
    // The DELETE that got 503 must not have removed the project.
    EXPECT_TRUE(google.project("two").has_value());
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/one/chart-defaults").status, 200);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call_fake(google, "GET", "/api/document-templates").status, 200);
    // Only a lower bound is checked, as a slow machine may add time but cannot shorten the delay.
    // The steady clock is used because it does not jump when the system time is set.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // Faulted requests are logged like the others.
    EXPECT_EQ(google.service_requests().size(), 8u);
}

TEST(SharingFake, control_routes_seed_projects_and_script_faults) {
    FakeGoogle google(FakeGoogle::Options{.control_routes = true});
    // One body seeds all three kinds of data. Sets are keyed by project id and can refer to a
    // project given in the same body, here "alpha". The second project has no id, so one is made
    // for it.
    const Json seed = {
        {"projects", {{{"id", "alpha"}, {"name", "Alpha"}}, {{"name", "Made"}}}},
        {"chart_defaults", {{"alpha", chart_sets()}}},
        {"spaces",
         {{{"type", "org"}, {"id", "o1"}, {"name", "Org"}, {"can_edit", false}, {"templates", Json::array()}}}}};
    // Sent without a token: the control routes answer without the sign-in that the /api routes ask
    // for.
    const auto seeded = call_fake(google, "POST", "/__fake/sharing", seed, std::nullopt);
    EXPECT_EQ(seeded.status, 200) << seeded.text;
    // The ids come back in the order of the seeded projects, which is how a caller learns the made
    // one, "p1".
    EXPECT_EQ(seeded.value, (Json{{"project_ids", {"alpha", "p1"}}}));
    EXPECT_EQ(google.projects(),
              (std::vector<Json>{{{"id", "alpha"}, {"name", "Alpha"}}, {{"name", "Made"}, {"id", "p1"}}}));
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/alpha/chart-defaults").value, (Json{{"data", chart_sets()}}));
    EXPECT_EQ(google.template_listing(), seed["spaces"]);

    // The same fault as through google.fail, written as JSON. With no "prefix" given the path has
    // to match exactly, and a text body is sent as it is.
    const Json fault = {
        {"path", "/api/projects"}, {"method", "GET"}, {"count", 2}, {"status", 200}, {"body", "<html></html>"}};
    EXPECT_EQ(call_fake(google, "POST", "/__fake/fault", fault, std::nullopt).status, 200);
    // Here the body is an object, which is answered as JSON. The prefix ends in a slash, so the
    // plain "/api/projects" requests in between do not use up its single answer.
    const Json json_fault = {
        {"path", "/api/projects/"}, {"prefix", true}, {"count", 1}, {"status", 500}, {"body", {{"message", "boom"}}}};
    EXPECT_EQ(call_fake(google, "POST", "/__fake/fault", json_fault, std::nullopt).status, 200);
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").text, "<html></html>");
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").text, "<html></html>");
    // The count of 2 was used up by the two calls above, so the real listing is back with both
    // seeded projects.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").value["data"].size(), 2u);
    const auto failed = call_fake(google, "GET", "/api/projects/alpha");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.value, (Json{{"message", "boom"}}));
    EXPECT_EQ(call_fake(google, "GET", "/api/projects/alpha").status, 200);

    // Bodies the control routes cannot take change nothing.
    struct Bad {
        const char* route;
        Json body;
    };
    // Each body breaks one rule: wrong outer type, unknown member "project", projects given as an
    // object, no status, a path without its leading slash, a count of 0, a status of 700, or a
    // wrongly typed prefix or method. The third pairs a valid project "x" with a bad space, so the
    // whole body has to be refused before any part of it is applied.
    const std::vector<Bad> bad = {
        {"/__fake/sharing", Json::array()},
        {"/__fake/sharing", {{"project", Json::array()}}},
        {"/__fake/sharing", {{"projects", {{{"id", "x"}}}}, {"spaces", {"not an object"}}}},
        {"/__fake/sharing", {{"projects", {{"id", "x"}}}}},
        {"/__fake/sharing", {{"chart_defaults", Json::array()}}},
        {"/__fake/fault", {{"path", "/api/projects"}, {"count", 1}}},
        {"/__fake/fault", {{"path", "api/projects"}, {"count", 1}, {"status", 500}}},
        {"/__fake/fault", {{"path", "/api/projects"}, {"count", 0}, {"status", 500}}},
        {"/__fake/fault", {{"path", "/api/projects"}, {"count", 1}, {"status", 700}}},
        {"/__fake/fault", {{"path", "/api/projects"}, {"count", 1}, {"status", 500}, {"prefix", "yes"}}},
        {"/__fake/fault", {{"path", "/api/projects"}, {"count", 1}, {"status", 500}, {"method", 1}}},
    };
    for (const Bad& b : bad) {
        const auto reply = call_fake(google, "POST", b.route, b.body, std::nullopt);
        EXPECT_EQ(reply.status, 400) << b.route << " " << b.body;
        EXPECT_TRUE(reply.value.contains("error")) << reply.text;
    }
    // A request with no body at all is refused like a malformed one.
    EXPECT_EQ(call_fake(google, "POST", "/__fake/fault", std::nullopt, std::nullopt).status, 400);
    // Still alpha and the made p1; a half-applied seed would have added "x" as a third.
    EXPECT_EQ(google.projects().size(), 2u);
    EXPECT_EQ(google.template_listing().size(), 1u);
    // The refused faults all aimed at this path or a misspelt form of it, so a normal 200 shows
    // that none of them was kept.
    EXPECT_EQ(call_fake(google, "GET", "/api/projects").status, 200);
}

}  // namespace
