/*
 * Drives whole synchronisation runs and checks their requests, store calls, log lines and cache
 * file. A run registers new projects, takes in the project list, uploads pending templates, lists
 * templates, reads chart defaults, applies the templates, runs the pptx step, writes the cache and
 * refreshes the guides. The in-memory stores and callbacks note each call in one journal, which
 * can also tell how many requests came before an entry. Replies have to be queued before the run
 * that uses them. Failures split in two: some are logged and passed over, others end the run and
 * leave the old cache in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/json.h"
#include "sharing/api.h"
#include "sharing/projects.h"
#include "sharing/sync.h"
#include "support/stderr_capture.h"
#include "sync_fixture.h"

namespace sharing_test {
namespace {

using sharing::RemoteTemplate;

// Text that does not parse is recorded as a failure and becomes null JSON, so the caller can go on
// comparing without reading an empty result.
Json json_of(std::string_view text) {
    auto parsed = core::read_json(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : Json();
}

// Put in the cache's place before a run that should fail; finding the same bytes afterwards shows
// that the run did not replace the file.
constexpr std::string_view kPreviousCache = "{\n  \"projects\": [{\"id\": \"from an earlier run\"}]\n}";

class RunTest : public SharingFixture {
   protected:
    void SetUp() override {
        sign_in();
        app = make_app();
        register_participants(*app);
    }

    // Takes its target as a parameter because one test builds a second Sharing, which starts
    // without these participants and needs them registered again.
    void register_participants(sharing::Sharing& target) {
        target.register_projects(projects);
        target.register_templates(templates);
        target.register_pptx_step([this](std::shared_ptr<sharing::Sharing>, Json spaces) -> runtime::Task<void> {
            journal.note("pptx");
            pptx_spaces.push_back(std::move(spaces));
            co_return;
        });
        target.register_guide_refresh([this](std::shared_ptr<sharing::Sharing>) -> runtime::Task<void> {
            journal.note("guides");
            cache_written_before_guides = std::filesystem::exists(cache_path());
            co_return;
        });
    }

    // Awaits the run itself, so the test gets the status and error text directly, with no event in
    // between.
    core::Status run_once() { return runtime.block_on(sharing::run(app)); }

    void write_previous_cache() { hubtest::write_file(cache_path(), std::string(kPreviousCache)); }
    std::string cache_bytes() const { return hubtest::read_file(cache_path()); }

    // Replies for a run with nothing to register and nothing pending.
    void reply_lists(std::string projects_body, std::string spaces_body) {
        reply("GET", "/api/projects", 200, std::move(projects_body));
        reply("GET", "/api/document-templates", 200, std::move(spaces_body));
    }

    // Gives the bodies in the order the requests came. A body that is not JSON fails the test
    // through json_of and appears as null.
    std::vector<Json> bodies_of(std::string_view method, std::string_view path) const {
        std::vector<Json> bodies;
        for (const auto& request : google.service_requests()) {
            if (request.method == method && request.path() == path) bodies.push_back(json_of(request.body));
        }
        return bodies;
    }

    // Both stores write to the fixture's one journal, which is what makes the order between
    // project and template calls comparable.
    std::shared_ptr<MemoryProjects> projects = std::make_shared<MemoryProjects>(journal);
    std::shared_ptr<MemoryTemplates> templates = std::make_shared<MemoryTemplates>(journal);
    std::vector<Json> pptx_spaces;
    std::atomic<bool> cache_written_before_guides{false};
    std::shared_ptr<sharing::Sharing> app;
};

TEST_F(RunTest, runs_the_nine_steps_in_order_one_request_at_a_time) {
    // The registration pairs give a workspace and its name, while linked maps a project id to its
    // workspace. Here ws-new is registered and becomes p9, p1 stays linked and only takes a new
    // name, and "gone" is missing from the service's list, so ws-gone loses its link.
    projects->unregistered_projects = {{"ws-new", "New deck"}};
    projects->linked = {{"p1", "ws1"}, {"gone", "ws-gone"}};
    templates->pending_templates = {{"t-local", "Local deck", "g-local", "https://docs/local", "cd-x", "gslides"}};
    reply("POST", "/api/projects", 201, R"({"data": {"id": "p9", "name": "New deck"}})");
    const std::string listed_projects =
        R"([{"id": "p1", "name": "Renamed on the service", "members": []}, {"id": "p9", "name": "New deck"}])";
    reply("GET", "/api/projects", 200, R"({"data": )" + listed_projects + "}");
    reply("POST", "/api/document-templates", 201, R"({"data": {"id": "t-local"}})");
    // The members "owner" and "templates" are there to be left out of the cache later, and the
    // second space has no name or can_edit, to show what is written for members that are absent.
    const std::string spaces = R"([
        {"type": "project", "id": "p1", "name": "Team", "can_edit": true, "owner": "someone", "templates": [
            {"kind": "gslides", "id": "t1", "name": "Quarterly", "file_id": "g1", "url": "https://slides/g1",
             "version": 3, "guide_version": 2, "can_edit": true}]},
        {"type": "user", "id": "me"}])";
    reply("GET", "/api/document-templates", 200, R"({"data": )" + spaces + "}");
    reply("GET", "/api/projects/p1/chart-defaults", 200,
          R"({"data": {"default_chart_defaults_id": "cd-1", "can_edit": true, "sets": [{"id": "cd-1"}],
              "organization_sets": []}})");
    // An empty object is a valid answer: p9 still gets an entry in the cache, with a null default,
    // can_edit false and empty lists.
    reply("GET", "/api/projects/p9/chart-defaults", 200, R"({"data": {}})");
    write_previous_cache();

    const core::Status outcome = run_once();

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(service_calls(), (std::vector<std::string>{
                                   "POST /api/projects",
                                   "GET /api/projects",
                                   "POST /api/document-templates",
                                   "GET /api/document-templates",
                                   "GET /api/projects/p1/chart-defaults",
                                   "GET /api/projects/p9/chart-defaults",
                               }));
    EXPECT_EQ(bodies_of("POST", "/api/projects"), std::vector<Json>{json_of(R"({"name": "New deck"})")});
    // Store calls fall between the requests of their steps; the service's
    // names are taken over and the link the service no longer knows dropped.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"unregistered", "link ws-new p9", "linked_projects", "unlink ws-gone",
                                        "name ws1 Renamed on the service", "name ws-new New deck", "pending",
                                        "apply_remote", "pptx", "guides"}));
    // Each number is the count of requests already sent when the entry was noted. The link follows
    // the POST, so it has 1; the links are read after the project list, so 2; the templates are
    // applied after both uploads and listings and the two chart-defaults reads, so 6.
    EXPECT_EQ(journal.requests_before("link ws-new p9"), 1);
    EXPECT_EQ(journal.requests_before("linked_projects"), 2);
    EXPECT_EQ(journal.requests_before("pending"), 2);
    EXPECT_EQ(journal.requests_before("apply_remote"), 6);
    EXPECT_EQ(journal.requests_before("guides"), 6);

    // The listed template, with its project's default set inherited.
    RemoteTemplate quarterly{.kind = "gslides",
                             .id = "t1",
                             .name = "Quarterly",
                             .file_id = "g1",
                             .url = "https://slides/g1",
                             .space_type = "project",
                             .space_id = "p1",
                             .space_name = "Team",
                             .can_edit = true,
                             .version = 3,
                             .guide_version = 2,
                             .inherited_chart_defaults_id = "cd-1"};
    ASSERT_EQ(templates->applied().size(), 1u);
    EXPECT_EQ(templates->applied()[0].listed, std::vector<RemoteTemplate>{quarterly});
    EXPECT_TRUE(templates->applied()[0].failed_uploads.empty());
    // The pptx step receives the spaces exactly as the service listed them, templates and owner
    // included, and not the shortened form that goes into the cache.
    EXPECT_EQ(pptx_spaces, std::vector<Json>{json_of(spaces)});

    // The cache: the projects as listed, their sets in list order, the
    // spaces without their templates or other members; written before the
    // guides' refresh.
    EXPECT_TRUE(cache_written_before_guides.load());
    const Json cache = json_of(cache_bytes());
    EXPECT_EQ(cache.value("projects", Json()), json_of(listed_projects));
    EXPECT_EQ(cache.value("project_sets", Json()), json_of(R"([
        {"project_id": "p1", "default_id": "cd-1", "can_edit": true, "sets": [{"id": "cd-1"}], "organization_sets": []},
        {"project_id": "p9", "default_id": null, "can_edit": false, "sets": [], "organization_sets": []}])"));
    EXPECT_EQ(cache.value("spaces", Json()), json_of(R"([
        {"type": "project", "id": "p1", "name": "Team", "can_edit": true},
        {"type": "user", "id": "me", "name": null, "can_edit": null}])"));
}

TEST_F(RunTest, sends_one_request_at_a_time_even_when_the_service_is_slow) {
    reply_lists(R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})", R"({"data": []})");
    // The chart-defaults requests take a while; their answers do not matter.
    google.delay({.path = "/api/projects/", .prefix = true}, 3, std::chrono::milliseconds(150));

    const core::Status outcome = run_once();

    EXPECT_EQ(service_calls(), (std::vector<std::string>{
                                   "GET /api/projects",
                                   "GET /api/document-templates",
                                   "GET /api/projects/a/chart-defaults",
                                   "GET /api/projects/b/chart-defaults",
                                   "GET /api/projects/c/chart-defaults",
                               }));
    EXPECT_EQ(google.peak_in_flight("/api/"), 1u);
    EXPECT_TRUE(outcome.ok()) << outcome.error();
}

// Each of these bodies arrives with status 200, so only its shape can stop the run. If {"data":
// {}} were taken for an empty list, p1 would count as unknown to the service and lose its link.
// Every body is tried in both places: first as the project list, then as the template listing
// behind a good project list.
TEST_F(RunTest, lists_that_are_not_lists_end_the_run_before_anything_is_dropped) {
    const char* not_lists[] = {R"({"data": {}})", R"({"data": null})", R"({})", R"({"data": "p1"})",
                               "<html>maintenance</html>"};
    projects->linked = {{"p1", "ws1"}};
    for (const char* body : not_lists) {
        SCOPED_TRACE(body);
        hubtest::StderrCapture errors;
        write_previous_cache();
        // The project list.
        reply("GET", "/api/projects", 200, body);
        const std::size_t before = google.service_requests().size();
        const core::Status no_projects = run_once();
        ASSERT_FALSE(no_projects.ok());
        EXPECT_EQ(no_projects.error(), sharing::kNoProjectListText);
        // The first run stops after its one request. The second sends two, the project list and
        // the template listing, which makes three since the start of the row.
        EXPECT_EQ(google.service_requests().size(), before + 1);
        // The template listing, after the project list was taken in.
        reply_lists(R"({"data": [{"id": "p1", "name": "Team"}]})", body);
        const core::Status no_spaces = run_once();
        ASSERT_FALSE(no_spaces.ok());
        EXPECT_EQ(no_spaces.error(), sharing::kNoTemplateListingText);
        EXPECT_EQ(google.service_requests().size(), before + 3);
        EXPECT_EQ(cache_bytes(), kPreviousCache);
    }
    // Nothing was unlinked; only the name the service gave was taken over.
    for (const std::string& entry : journal.entries()) {
        EXPECT_FALSE(entry.starts_with("unlink ") || entry.starts_with("link ")) << entry;
    }
    // The link survives all the rows, although none of the runs reached its end.
    EXPECT_EQ(projects->linked, (std::map<std::string, std::string>{{"p1", "ws1"}}));
    EXPECT_TRUE(templates->applied().empty());
    EXPECT_TRUE(pptx_spaces.empty());
    // The journal gives -1 for an entry that was never noted, so the guides were not refreshed in
    // any of the runs.
    EXPECT_EQ(journal.requests_before("guides"), -1);
}

TEST_F(RunTest, a_refused_registration_turns_registration_off_and_the_run_goes_on) {
    for (int status : {403, 422}) {
        SCOPED_TRACE(status);
        // The refusal of the row before has set this flag, and it lasts across runs; without the
        // reset the 422 row would send no registration at all.
        app->registration_off.store(false);
        projects->unregistered_projects = {{"ws-a", "A"}, {"ws-b", "B"}, {"ws-c", "C"}};
        const std::size_t before = google.service_requests().size();
        reply("POST", "/api/projects", status, R"({"message": "projects are managed by your organisation"})");
        reply_lists(R"({"data": []})", R"({"data": []})");

        const core::Status outcome = run_once();

        EXPECT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_TRUE(app->registration_off.load());
        const auto calls = service_calls();
        // Three workspaces wait, but only one POST goes out: the first refusal also stops the
        // attempts for the other two, and all three stay unregistered.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
                  (std::vector<std::string>{"POST /api/projects", "GET /api/projects", "GET /api/document-templates"}));
        EXPECT_EQ(projects->unregistered_projects.size(), 3u);

        // Later runs register nothing until registration is allowed again.
        reply_lists(R"({"data": []})", R"({"data": []})");
        const core::Status later = run_once();
        EXPECT_TRUE(later.ok()) << later.error();
        // The first run sent three requests and the second only its two lists, so five in all for
        // the row.
        EXPECT_EQ(google.service_requests().size(), before + 5);
        EXPECT_EQ(google.service_requests().back().path(), "/api/document-templates");
    }
}

// A 500 says nothing about whether registration is allowed, so the flag stays off and a later run
// may try again. This run ends at once: ws-b is not tried, the project list is not requested and
// the cache is not touched.
TEST_F(RunTest, other_registration_failures_end_the_run) {
    projects->unregistered_projects = {{"ws-a", "A"}, {"ws-b", "B"}};
    reply("POST", "/api/projects", 500, R"({"message": "database down"})");
    write_previous_cache();

    const core::Status outcome = run_once();

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "500 database down");
    EXPECT_FALSE(app->registration_off.load());
    EXPECT_EQ(service_calls(), std::vector<std::string>{"POST /api/projects"});
    EXPECT_EQ(cache_bytes(), kPreviousCache);
}

TEST_F(RunTest, a_registration_reply_without_an_id_links_nothing) {
    projects->unregistered_projects = {{"ws-a", "A"}, {"ws-b", "B"}};
    // Replies for the same route are used up in the order they were queued, so "A" gets the id 7,
    // which is a number and not a usable text id, and "B" gets "p2".
    reply("POST", "/api/projects", 201, R"({"data": {"id": 7}})");
    reply("POST", "/api/projects", 201, R"({"data": {"id": "p2"}})");
    reply_lists(R"({"data": [{"id": "p2", "name": "B"}]})", R"({"data": []})");
    reply("GET", "/api/projects/p2/chart-defaults", 200, R"({"data": {}})");

    const core::Status outcome = run_once();

    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(bodies_of("POST", "/api/projects"),
              (std::vector<Json>{json_of(R"({"name": "A"})"), json_of(R"({"name": "B"})")}));
    // ws-a was sent but is linked to nothing, and its odd reply did not keep ws-b from being
    // registered and linked.
    EXPECT_EQ(projects->linked, (std::map<std::string, std::string>{{"p2", "ws-b"}}));
}

// The stores' own errors end a run as the service's do, and their text comes back unchanged. The
// first row fails right after the POST; the second gets as far as the project list, whose empty
// answer makes "old" a link to drop.
TEST_F(RunTest, a_failed_link_or_unlink_ends_the_run) {
    struct Case {
        const char* story;
        bool fail_link;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"link of a registered project", true, {"POST /api/projects"}},
        {"unlink of a project the service no longer lists", false, {"POST /api/projects", "GET /api/projects"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.story);
        // Each row gets a fresh store, so neither the error nor the links of the row before carry
        // over. Registering it replaces the store that app used until then.
        auto store = std::make_shared<MemoryProjects>(journal);
        store->unregistered_projects = {{"ws-a", "A"}};
        store->linked = {{"old", "ws-old"}};
        const std::string error = "That project is no longer in Hub.";
        (row.fail_link ? store->link_error : store->unlink_error) = error;
        app->register_projects(store);
        const std::size_t before = google.service_requests().size();
        reply("POST", "/api/projects", 201, R"({"data": {"id": "p1"}})");
        if (!row.fail_link) reply("GET", "/api/projects", 200, R"({"data": []})");
        write_previous_cache();

        const core::Status outcome = run_once();

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), error);
        const auto calls = service_calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), row.calls);
        EXPECT_EQ(cache_bytes(), kPreviousCache);
        // Both rows stop before the pending templates are asked for, so the shared journal never
        // holds that entry.
        EXPECT_EQ(journal.requests_before("pending"), -1);
    }
}

TEST_F(RunTest, pending_templates_are_retried_without_their_set_and_kept_local_when_refused) {
    // The values stand for id, name, file id, address, chart defaults set and kind, as the request
    // bodies below show.
    templates->pending_templates = {
        {"t-a", "Alpha", "g-a", "https://slides/a", "cd-unknown", "gslides"},
        {"t-b", "Beta", "g-b", "https://docs/b", std::nullopt, "gdocs"},
        {"t-c", "Gamma", "g-c", "https://slides/c", "cd-2", "gslides"},
    };
    reply("GET", "/api/projects", 200, R"({"data": []})");
    const std::string unknown_set = R"({"errors": {"chart_defaults_id": ["is unknown"]}})";
    // The five replies are used in order. Alpha takes the 422 and, sent again without its set, the
    // 201. Beta has no set and takes the 500 in its only attempt. Gamma takes the second 422 and
    // then the 503 for its retry.
    reply("POST", "/api/document-templates", 422, unknown_set);
    reply("POST", "/api/document-templates", 201, R"({"data": {}})");
    reply("POST", "/api/document-templates", 500, R"({"message": "boom"})");
    reply("POST", "/api/document-templates", 422, unknown_set);
    reply("POST", "/api/document-templates", 503, R"({"message": "down for maintenance"})");
    reply("GET", "/api/document-templates", 200, R"({"data": []})");
    hubtest::StderrCapture errors;

    const core::Status outcome = run_once();

    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(
        bodies_of("POST", "/api/document-templates"),
        (std::vector<Json>{
            json_of(R"({"id": "t-a", "kind": "gslides", "name": "Alpha", "file_id": "g-a", "url": "https://slides/a",
                    "chart_defaults_id": "cd-unknown"})"),
            json_of(
                R"({"id": "t-a", "kind": "gslides", "name": "Alpha", "file_id": "g-a", "url": "https://slides/a"})"),
            json_of(R"({"id": "t-b", "kind": "gdocs", "name": "Beta", "file_id": "g-b", "url": "https://docs/b"})"),
            json_of(R"({"id": "t-c", "kind": "gslides", "name": "Gamma", "file_id": "g-c", "url": "https://slides/c",
                    "chart_defaults_id": "cd-2"})"),
            json_of(
                R"({"id": "t-c", "kind": "gslides", "name": "Gamma", "file_id": "g-c", "url": "https://slides/c"})"),
        }));
    // What is logged for Gamma is the failure of the retry, not the 422 before it, and Alpha is
    // not logged because its second attempt went through.
    const std::string log = errors.text();
    EXPECT_NE(log.find("[sharing] could not upload template \"Beta\": 500 boom\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[sharing] could not upload template \"Gamma\": 503 down for maintenance\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\"Alpha\""), std::string::npos) << log;
    ASSERT_EQ(templates->applied().size(), 1u);
    // The ids of the failed uploads are handed to the store together with the listing, so it can
    // tell them from templates that the service has dropped.
    EXPECT_EQ(templates->applied()[0].failed_uploads, (std::vector<std::string>{"t-b", "t-c"}));
}

TEST_F(RunTest, a_sign_out_during_the_run_fails_each_later_call) {
    templates->pending_templates = {{"t-a", "Alpha", "g-a", "https://slides/a", std::nullopt, "gslides"},
                                    {"t-b", "Beta", "g-b", "https://docs/b", std::nullopt, "gdocs"}};
    // The hook signs out while the store is asked for its pending templates, which puts the
    // sign-out after the project list and before the first upload.
    templates->while_pending = [this] { session::clear(*sessions); };
    reply("GET", "/api/projects", 200, R"({"data": []})");
    write_previous_cache();
    hubtest::StderrCapture errors;

    const core::Status outcome = run_once();

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), sharing::kSignInFirstText);
    // The uploads and the listing fail before they are sent, so the project list remains the only
    // request the service saw.
    EXPECT_EQ(service_calls(), std::vector<std::string>{"GET /api/projects"});
    // Each pending template is logged on its own; the listing then ends the run.
    const std::string log = errors.text();
    for (const char* name : {"Alpha", "Beta"}) {
        EXPECT_NE(log.find("[sharing] could not upload template \"" + std::string(name) +
                           "\": " + std::string(sharing::kSignInFirstText) + "\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(cache_bytes(), kPreviousCache);
    EXPECT_TRUE(templates->applied().empty());
}

TEST_F(RunTest, chart_defaults_are_read_for_every_listed_project_by_its_encoded_id) {
    // Six entries, three requests: "a/b" and "p 2" are encoded, "p3" goes as it is, ".." and the
    // empty id have no usable path and are logged, and the number 5 is not a text id and is passed
    // over.
    reply("GET", "/api/projects", 200,
          R"({"data": [{"id": "a/b"}, {"id": ".."}, {"id": 5}, {"id": "p 2"}, {"id": "p3"}, {"id": ""}]})");
    reply("GET", "/api/document-templates", 200, R"({"data": [
        {"type": "project", "id": "p3", "name": "Three", "templates": [{"kind": "gdocs", "id": "d"}]},
        {"type": "project", "id": "p 2", "name": "Two", "templates": [{"kind": "gdocs", "id": "e"}]},
        {"type": "user", "id": "p3", "name": "Mine", "templates": [{"kind": "gdocs", "id": "f"}]}]})");
    // Members of the wrong type fall back one by one: the default 7 becomes null, "yes" becomes
    // false and the object under sets an empty list, while the well-formed organization_sets is
    // kept.
    reply("GET", "/api/projects/a%2Fb/chart-defaults", 200,
          R"({"data": {"default_chart_defaults_id": 7, "can_edit": "yes", "sets": {},
              "organization_sets": [{"id": "org"}]}})");
    reply("GET", "/api/projects/p%202/chart-defaults", 500, R"({"message": "broken"})");
    reply("GET", "/api/projects/p3/chart-defaults", 200,
          R"({"data": {"default_chart_defaults_id": "d3", "can_edit": false, "sets": [{"id": "s3"}]}})");
    hubtest::StderrCapture errors;

    const core::Status outcome = run_once();

    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(service_calls(), (std::vector<std::string>{
                                   "GET /api/projects",
                                   "GET /api/document-templates",
                                   "GET /api/projects/a%2Fb/chart-defaults",
                                   "GET /api/projects/p%202/chart-defaults",
                                   "GET /api/projects/p3/chart-defaults",
                               }));
    const std::string log = errors.text();
    // In the second line nothing stands between "project" and the colon but spaces, since the id
    // it names is empty.
    for (const std::string& line : {
             "[sharing] chart defaults of project ..: " + std::string(sharing::kUnusableProjectIdText) + "\n",
             "[sharing] chart defaults of project : " + std::string(sharing::kUnusableProjectIdText) + "\n",
             std::string("[sharing] chart defaults of project p 2: 500 broken\n"),
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
    }
    // Only a project space inherits, and only from sets read in this run.
    const auto applied = templates->applied();
    ASSERT_EQ(applied.size(), 1u);
    const auto& listed = applied[0].listed;
    ASSERT_EQ(listed.size(), 3u);
    // p3 takes its default from the answer above. "p 2" inherits nothing because its read failed,
    // and the third template sits in a user space, which inherits nothing even though its id is
    // also p3.
    EXPECT_EQ(listed[0].inherited_chart_defaults_id, std::optional<std::string>("d3"));
    EXPECT_EQ(listed[1].inherited_chart_defaults_id, std::nullopt);
    EXPECT_EQ(listed[2].inherited_chart_defaults_id, std::nullopt);
    // "p 2" is missing from the cached sets: a failed read leaves the project out instead of
    // writing an empty entry for it.
    EXPECT_EQ(json_of(cache_bytes()).value("project_sets", Json()), json_of(R"([
        {"project_id": "a/b", "default_id": null, "can_edit": false, "sets": [], "organization_sets": [{"id": "org"}]},
        {"project_id": "p3", "default_id": "d3", "can_edit": false, "sets": [{"id": "s3"}], "organization_sets": []}])"));
}

// A member of the wrong type is treated as absent and does not cost the template its place. The
// versions -1 and "4" and the guide version 1.5 are not taken, whereas 18446744073709551615, the
// largest unsigned 64-bit number, is read without loss. Templates given as an object instead of an
// array are skipped, and a space without type, id or name still lists its template.
TEST_F(RunTest, listed_templates_take_only_well_formed_members) {
    reply("GET", "/api/projects", 200, R"({"data": []})");
    reply("GET", "/api/document-templates", 200, R"({"data": [
        {"type": "org", "id": "o1", "name": "Company", "templates": [
            {"kind": "gslides", "id": "v-neg", "version": -1, "guide_version": 1.5, "can_edit": "true"},
            {"kind": "gdocs", "id": "v-text", "version": "4", "guide_version": 18446744073709551615,
             "chart_defaults_id": 12, "can_edit": false},
            {"id": "bare", "name": null, "file_id": ["x"], "url": {}, "chart_defaults_id": "cd"}]},
        {"type": "org", "id": "o2", "templates": {"kind": "gslides", "id": "not in an array"}},
        {"templates": [{"kind": "pptx", "id": "lone", "version": 0}]}]})");

    const core::Status outcome = run_once();

    EXPECT_TRUE(outcome.ok()) << outcome.error();
    const RemoteTemplate in_company{.space_type = "org", .space_id = "o1", .space_name = "Company"};
    // Takes the template by value, so each change works on a copy and in_company stays the common
    // base for the next one.
    auto made = [&](RemoteTemplate from, auto&& change) {
        change(from);
        return from;
    };
    const std::vector<RemoteTemplate> expected = {
        made(in_company,
             [](RemoteTemplate& t) {
                 t.kind = "gslides";
                 t.id = "v-neg";
             }),
        made(in_company,
             [](RemoteTemplate& t) {
                 t.kind = "gdocs";
                 t.id = "v-text";
                 t.guide_version = 18446744073709551615ull;
             }),
        made(in_company,
             [](RemoteTemplate& t) {
                 t.id = "bare";
                 t.chart_defaults_id = "cd";
             }),
        RemoteTemplate{.kind = "pptx", .id = "lone"},
    };
    ASSERT_EQ(templates->applied().size(), 1u);
    EXPECT_EQ(templates->applied()[0].listed, expected);
}

// Null stores and empty functions stand for owners that have not registered. The run leaves out
// their steps but sends its two lists and the chart-defaults read as usual, and succeeds.
TEST_F(RunTest, steps_whose_owner_has_not_registered_are_skipped) {
    app->register_projects(nullptr);
    app->register_templates(nullptr);
    app->register_pptx_step({});
    app->register_guide_refresh({});
    reply_lists(R"({"data": [{"id": "p1", "name": "Team"}]})", R"({"data": [{"type": "user", "id": "me"}]})");
    reply("GET", "/api/projects/p1/chart-defaults", 200, R"({"data": {"default_chart_defaults_id": "d1"}})");

    const core::Status outcome = run_once();

    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(service_calls(), (std::vector<std::string>{"GET /api/projects", "GET /api/document-templates",
                                                         "GET /api/projects/p1/chart-defaults"}));
    EXPECT_TRUE(journal.entries().empty());
    // The project list still reaches the cache.
    EXPECT_EQ(json_of(cache_bytes()).value("projects", Json()), json_of(R"([{"id": "p1", "name": "Team"}])"));
}

// The two rows fail on either side of the pptx step. When the templates store refuses, neither
// that step nor the cache write happens; when the cache has no folder, the pptx step has already
// run once. In both the guides are not refreshed.
TEST_F(RunTest, a_failure_after_the_listings_leaves_the_cache_as_it_was) {
    struct Case {
        const char* story;
        std::optional<std::string> apply_error;
        std::optional<std::string> folder_error;
        long pptx_runs;
    };
    const Case cases[] = {
        {"the templates store refuses", "could not write slide-templates.json", std::nullopt, 0},
        {"the cache has no folder", std::nullopt, "no application-data folder here", 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.story);
        // Assigned in every row, so the empty value of the second row also clears the error that
        // the first one set.
        templates->apply_error = row.apply_error;
        if (row.folder_error) {
            sharing::Options options = app->options();
            // The function keeps its own copy of the error text, because the new Sharing may call
            // it long after this block has ended.
            options.app_data_dir = [error = *row.folder_error]() -> core::Result<std::filesystem::path> {
                return core::fail(error);
            };
            app = sharing::Sharing::create(std::move(options));
            register_participants(*app);
        }
        write_previous_cache();
        reply_lists(R"({"data": []})", R"({"data": []})");
        // The journal still holds the entries of the row before, so the counts below start from
        // this position.
        const long noted_before = static_cast<long>(journal.entries().size());

        const core::Status outcome = run_once();

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), row.apply_error ? *row.apply_error : *row.folder_error);
        EXPECT_EQ(cache_bytes(), kPreviousCache);
        const auto entries = journal.entries();
        EXPECT_EQ(std::count(entries.begin() + noted_before, entries.end(), "apply_remote"), 1);
        EXPECT_EQ(std::count(entries.begin() + noted_before, entries.end(), "pptx"), row.pptx_runs);
        EXPECT_EQ(std::count(entries.begin() + noted_before, entries.end(), "guides"), 0);
    }
}

}  // namespace
}  // namespace sharing_test
