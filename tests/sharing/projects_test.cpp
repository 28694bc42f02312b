/*
 * Runs the rename and removal tasks against a fake service and checks which requests they send, in
 * what order, and what reaches stderr. A test queues replies, runs the task to its end through the
 * runtime, then reads the recorded requests back. A task sends its own requests first and may then
 * synchronise; the first GET /api/projects marks the border between the two. A refusal by the
 * service shows in the log or in the requests sent, while the task's own status stays ok.
 */
#include "sharing/projects.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "support/stderr_capture.h"
#include "sync_fixture.h"

namespace sharing_test {
namespace {

class ProjectTasksTest : public SharingFixture {
   protected:
    void SetUp() override {
        sign_in();
        app = make_app();
    }

    // A failed ASSERT in this void helper returns from the helper only, so the test body still
    // goes on to its own checks. The status is expected to be ok even when the service refuses the
    // rename.
    void rename(std::string id, std::string name) {
        const core::Status done = runtime.block_on(sharing::rename_project(app, std::move(id), std::move(name)));
        ASSERT_TRUE(done.ok()) << done.error();
    }
    void forget(std::string id) {
        const core::Status done = runtime.block_on(sharing::forget_project(app, std::move(id)));
        ASSERT_TRUE(done.ok()) << done.error();
    }

    // The requests of the task itself: everything before the synchronisation
    // it ends with, whose first request is the project list.
    std::vector<std::string> task_calls() const {
        // When no project list was requested, find gives end() and nothing is erased, so all the
        // calls come back.
        auto calls = service_calls();
        calls.erase(std::find(calls.begin(), calls.end(), "GET /api/projects"), calls.end());
        return calls;
    }
    // Tells only that the project list was asked for, not that the synchronisation succeeded.
    bool synchronised() const {
        const auto calls = service_calls();
        return std::find(calls.begin(), calls.end(), "GET /api/projects") != calls.end();
    }

    std::shared_ptr<sharing::Sharing> app;
};

TEST_F(ProjectTasksTest, a_rename_is_sent_then_a_synchronisation_runs) {
    reply("PATCH", "/api/projects/p1", 200, R"({"data": {"id": "p1", "name": "Budget 2027"}})");
    hubtest::StderrCapture errors;

    rename("p1", "Budget 2027");

    EXPECT_EQ(task_calls(), std::vector<std::string>{"PATCH /api/projects/p1"});
    const auto requests = google.service_requests();
    ASSERT_FALSE(requests.empty());
    // An unreadable body becomes null JSON here and fails the comparison instead of stopping the
    // test. The comparison is exact, so a further member beside the name would fail too.
    EXPECT_EQ(core::read_json(requests[0].body).value_or(core::Json()), core::Json({{"name", "Budget 2027"}}));
    EXPECT_TRUE(synchronised());
    EXPECT_EQ(errors.text().find("could not rename"), std::string::npos) << errors.text();
}

TEST_F(ProjectTasksTest, a_refused_rename_is_logged_and_the_synchronisation_runs_anyway) {
    reply("PATCH", "/api/projects/p1", 403, R"({"message": "only the owner may rename"})");
    hubtest::StderrCapture errors;

    rename("p1", "Mine now");

    EXPECT_EQ(task_calls(), std::vector<std::string>{"PATCH /api/projects/p1"});
    EXPECT_NE(errors.text().find("[sharing] could not rename project p1: 403 only the owner may rename\n"),
              std::string::npos)
        << errors.text();
    EXPECT_TRUE(synchronised());
}

// Deletion needs the boolean true under can.delete and a member array of at most one entry. A
// missing, mistyped or unreadable answer counts as no, since a wrong yes would delete a project
// that others use. A description that was fetched but forbids deletion still leads to a
// synchronisation; one that could not be fetched (404, 503) ends the task after the single GET.
TEST_F(ProjectTasksTest, a_removed_project_is_deleted_only_when_the_user_alone_may) {
    struct Case {
        const char* story;
        int status;
        std::string description;
        bool deleted;
        bool synchronised;
    };
    const Case cases[] = {
        {"may delete, no members", 200, R"({"data": {"can": {"delete": true}, "members": []}})", true, true},
        {"may delete, only member", 200, R"({"data": {"can": {"delete": true}, "members": [{"email": "me"}]}})", true,
         true},
        {"may delete, shared with another", 200,
         R"({"data": {"can": {"delete": true}, "members": [{"email": "me"}, {"email": "you"}]}})", false, true},
        {"may not delete", 200, R"({"data": {"can": {"delete": false}, "members": []}})", false, true},
        {"permission as a text", 200, R"({"data": {"can": {"delete": "true"}, "members": []}})", false, true},
        {"no permission given", 200, R"({"data": {"members": []}})", false, true},
        {"no member list", 200, R"({"data": {"can": {"delete": true}}})", false, true},
        {"members not a list", 200, R"({"data": {"can": {"delete": true}, "members": {}}})", false, true},
        {"description not JSON", 200, "<html>welcome</html>", false, true},
        {"description unreadable", 404, R"({"message": "project not found"})", false, false},
        {"service unreachable", 503, "", false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.story);
        // The fake keeps its requests across rows, so each row remembers how many there were and
        // looks only at the later ones.
        const std::size_t before = google.service_requests().size();
        reply("GET", "/api/projects/p7", row.status, row.description);
        if (row.deleted) reply("DELETE", "/api/projects/p7", 204, "");
        hubtest::StderrCapture errors;

        forget("p7");

        auto calls = service_calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        std::vector<std::string> expected = {"GET /api/projects/p7"};
        if (row.deleted) expected.push_back("DELETE /api/projects/p7");
        if (row.synchronised) expected.push_back("GET /api/projects");
        ASSERT_GE(calls.size(), expected.size());
        // Only the beginning is compared, because a synchronisation may send more requests after
        // the project list. The size check before it keeps the range inside the vector.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(expected.size())),
                  expected);
        if (!row.synchronised) {
            EXPECT_EQ(calls.size(), 1u);
        }
        EXPECT_EQ(errors.text().find("could not remove"), std::string::npos) << errors.text();
    }
}

// The member checks allow the deletion here and the service itself refuses it. The logged text is
// the status followed by the message inside the errors object, without its "project" key.
TEST_F(ProjectTasksTest, a_refused_deletion_is_logged_and_the_synchronisation_runs) {
    reply("GET", "/api/projects/p7", 200, R"({"data": {"can": {"delete": true}, "members": []}})");
    reply("DELETE", "/api/projects/p7", 409, R"({"errors": {"project": ["still has templates"]}})");
    hubtest::StderrCapture errors;

    forget("p7");

    EXPECT_EQ(task_calls(), (std::vector<std::string>{"GET /api/projects/p7", "DELETE /api/projects/p7"}));
    EXPECT_NE(errors.text().find("[sharing] could not remove project p7: 409 still has templates\n"), std::string::npos)
        << errors.text();
    EXPECT_TRUE(synchronised());
}

// The id is encoded as a whole: the slash in "a/b" becomes %2F and cannot open a new segment, and
// the percent signs of "%2E%2E" become %25, so it cannot be decoded once into "..". An id that is
// empty, "." or ".." gets no path, while "..a" is an ordinary name and stays as it is.
TEST_F(ProjectTasksTest, project_ids_go_into_the_path_as_one_encoded_segment_or_not_at_all) {
    struct Case {
        std::string id;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"a/b", "/api/projects/a%2Fb"},
        {"two words", "/api/projects/two%20words"},
        {"%2E%2E", "/api/projects/%252E%252E"},
        {"..a", "/api/projects/..a"},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(sharing::project_path(row.id), row.path);
        EXPECT_EQ(sharing::project_path(row.id, "/chart-defaults"),
                  row.path ? std::optional<std::string>(*row.path + "/chart-defaults") : std::nullopt);

        // Renaming: the request on that path; an id without one is logged
        // and the synchronisation still runs.
        std::size_t before = google.service_requests().size();
        if (row.path) reply("PATCH", *row.path, 200, R"({"data": {}})");
        hubtest::StderrCapture errors;
        rename(row.id, "Renamed");
        auto calls = service_calls();
        ASSERT_GT(calls.size(), before);
        if (row.path) {
            EXPECT_EQ(calls[before], "PATCH " + *row.path);
            EXPECT_EQ(calls[before + 1], "GET /api/projects");
        } else {
            EXPECT_EQ(calls[before], "GET /api/projects");
            EXPECT_NE(errors.text().find("[sharing] could not rename project " + row.id + ": " +
                                         std::string(sharing::kUnusableProjectIdText) + "\n"),
                      std::string::npos)
                << errors.text();
        }

        // Removing: an id without a path sends nothing at all.
        before = google.service_requests().size();
        // The 404 ends the removal after its first request, so the calls of this row can be
        // compared exactly, with no synchronisation behind them.
        if (row.path) reply("GET", *row.path, 404, R"({"message": "project not found"})");
        forget(row.id);
        calls = service_calls();
        if (row.path) {
            EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
                      std::vector<std::string>{"GET " + *row.path});
        } else {
            EXPECT_EQ(calls.size(), before);
        }
    }
}

}  // namespace
}  // namespace sharing_test
