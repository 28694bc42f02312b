// The chart defaults' synchronisation against the fake service: the one call
// it makes, the push and the list, the merges after a conflict and a name
// clash (with the store they replace kept beside the file), a merge that a
// command overtook, and the steps of a run on their own.
#include "chart_templates/defaults_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "auth/auth.h"
#include "chart_templates/defaults_commands.h"
#include "chart_templates/sync_harness.h"
#include "core/files.h"
#include "pptx_file/write_atomic.h"
#include "support/stderr_capture.h"

namespace {

namespace ct = chart_templates;
namespace fs = std::filesystem;
using chart_sync_test::chart_entry;
using core::Json;
using namespace std::chrono_literals;

// The harness matches this path exactly (prefix is false in both reply and the delay rules), so a
// reply set for it does not touch the list call to /api/chart-defaults.
constexpr const char* kPush = "/api/chart-defaults/sync";

// Builds a set as the service would send it, in the shape parse_sets reads; chart_entry builds its
// counterpart in the local store. The version defaults to 1, which is also what a set first pushed
// with version 0 comes back with.
Json remote(std::string id, std::string name, std::int64_t position, bool shared = false, std::int64_t version = 1,
            Json style = Json::object()) {
    return Json{{"id", std::move(id)},  {"name", std::move(name)}, {"style", std::move(style)}, {"thumbnail", nullptr},
                {"position", position}, {"shared", shared},        {"version", version}};
}

std::vector<std::string> ids_of(const ct::File& file) {
    std::vector<std::string> ids;
    for (const auto& entry : file.templates) ids.push_back(entry.id);
    return ids;
}

// Looks at the folder itself, not at its subfolders. Directory iteration has no fixed order, so
// the callers check that there is exactly one copy before they index the result.
std::vector<fs::path> replaced_copies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().filename().string().starts_with("chart-templates-replaced-")) found.push_back(item.path());
    }
    return found;
}

// A store synchronised before for user 42.
ct::File owned_by_42(std::vector<ct::ChartTemplate> templates) {
    // Since the owner already matches the signed-in user, a run on this store has no hand-over to
    // write and sends no change event for one.
    ct::File file;
    file.owner_id = 42;
    file.seeded = true;
    file.templates = std::move(templates);
    return file;
}

// Members are built in the order harness, runtime, app, and the constructor body runs after that,
// so make_app gets a finished runtime. Destruction goes the other way: the fixture lets go of app
// first, then the runtime ends, and the harness with its fake service goes last. Keep the
// declarations in this order.
class ChartDefaultsSync : public ::testing::Test {
   protected:
    ChartDefaultsSync() { app = harness.make_app(runtime); }

    // Runs one synchronisation to its end on the test's thread. A refusal by the service still
    // gives an ok result here, so the tests find failures in the captured stderr and in the store.
    // The ASSERT needs a void function, and when it fails it leaves this helper but not the test
    // that called it.
    void sync() {
        const auto ran = runtime.block_on(ct::sync_chart_defaults(app));
        ASSERT_TRUE(ran.ok()) << ran.error();
    }
    // Passing a body makes the request a POST, as the sent request checked below shows; the
    // default of no body sends none.
    core::Result<Json> call(std::string path, std::optional<Json> body = std::nullopt) {
        return runtime.block_on(ct::api_json(app, std::move(path), std::move(body)));
    }
    // Sets a canned answer for one method and path in place of the fake's own handling. It has to
    // be set before the call it is meant for.
    void reply(const std::string& method, const std::string& path, int status, std::string body) {
        harness.google.fail({.path = path, .prefix = false, .method = method}, 1, status, std::move(body));
    }

    chart_sync_test::SyncHarness harness;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    std::shared_ptr<sharing::Sharing> app;
};

// ---------------------------------------------------------------- the call

TEST_F(ChartDefaultsSync, the_call_sends_the_session_and_reads_only_json) {
    // Without a session the call fails before anything goes out, which is why the fake has no
    // request on record afterwards.
    EXPECT_EQ(call("/api/user").error(), "signed out");
    EXPECT_TRUE(harness.google.service_requests().empty());

    harness.sign_in();
    // The padding takes the body well past 240 characters, so the 422 case can show that the error
    // text keeps the first 240 and drops the rest.
    const std::string long_body =
        R"({"errors": {"name": ["A set named Default 1 Already Exists"]}, "pad": ")" + std::string(300, 'p') + "\"}";
    // The reason is the HTTP client's standard phrase (RFC 9110's names).
    struct Case {
        int status;
        std::string body;
        // Three kinds of outcome share this field: nullopt means the answer is returned as parsed
        // JSON, "?" means a failure whose wording is left open, and other text must match the
        // error exactly.
        std::optional<std::string> error;
    } cases[] = {
        {200, R"({"id": 7})", std::nullopt},
        {422, long_body, "422 Unprocessable Content " + long_body.substr(0, 240)},
        {409, "", "409 Conflict "},
        {599, "odd", "599 odd"},
        {200, "<html>maintenance</html>", "?"},
        {204, "", "?"},
    };
    // An error is the status, its standard phrase, a space and the start of the body. An empty 409
    // body therefore leaves a trailing space after "Conflict", and 599, which has no standard
    // phrase, gives "599 odd" with a single space.
    for (const Case& c : cases) {
        reply("POST", kPush, c.status, c.body);
        const auto answer = call(kPush, Json{{"sets", Json::array()}});
        if (!c.error) {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(*answer, Json::parse(c.body));
        } else if (*c.error == "?") {
            // A 2xx that is not JSON fails with the reader's error.
            ASSERT_FALSE(answer.ok()) << c.body;
            // An error built from the status would begin with "200" or "204", so a first character
            // other than 2 shows that the text came from parsing.
            EXPECT_FALSE(answer.error().starts_with("2")) << answer.error();
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), *c.error);
        }
    }
    // The signed-out call left no request, so the first one on record belongs to the first case of
    // the table.
    const auto requests = harness.google.service_requests();
    ASSERT_FALSE(requests.empty());
    const auto& sent = requests.front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, kPush);
    EXPECT_EQ(sent.header("Authorization"), "Bearer session-token");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("X-Plotwright-Client"), "hub");
    EXPECT_EQ(sent.header("X-Hub-Brand"), "quenda");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // nullopt stands for a header that was not sent at all, which is different from one sent
    // empty.
    EXPECT_EQ(sent.header("X-Plotwright-Via-Agent"), std::nullopt);
    EXPECT_EQ(Json::parse(sent.body), (Json{{"sets", Json::array()}}));
}

// Zero is a valid id, so callers cannot use it to mean "none". Nothing is converted or unwrapped:
// the text "42", the fraction 4.5 and an id nested under "data" are refused just like -1.
TEST_F(ChartDefaultsSync, the_user_id_must_be_a_non_negative_integer) {
    harness.sign_in();
    const std::pair<Json, std::optional<std::uint64_t>> cases[] = {
        {Json{{"id", 42}}, 42},
        {Json{{"id", 0}, {"email", "x"}}, 0},
        {Json{{"id", -1}}, std::nullopt},
        {Json{{"id", "42"}}, std::nullopt},
        {Json{{"id", 4.5}}, std::nullopt},
        {Json{{"data", {{"id", 42}}}}, std::nullopt},
        {Json::array({42}), std::nullopt},
    };
    for (const auto& [user, expected] : cases) {
        harness.google.set_service_user(user);
        const auto id = runtime.block_on(ct::signed_in_user_id(app));
        if (expected) {
            ASSERT_TRUE(id.ok()) << user.dump();
            EXPECT_EQ(*id, *expected);
        } else {
            ASSERT_FALSE(id.ok()) << user.dump();
            EXPECT_EQ(id.error(), "chart defaults: signed-in user has no id");
        }
    }
}

// ---------------------------------------------------------------- runs

TEST_F(ChartDefaultsSync, signed_out_nothing_is_asked_or_logged) {
    ct::File file;
    // An entry without an owner is what a signed-in run would claim and push. Comparing the whole
    // file at the end shows that a signed-out run does not even write an owner.
    file.templates = {chart_entry("a", "Mine")};
    harness.write_store(file);
    const hubtest::StderrCapture log;
    sync();
    EXPECT_TRUE(harness.google.service_requests().empty());
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(harness.stored(), file);
}

TEST_F(ChartDefaultsSync, a_store_without_owner_is_claimed_pushed_and_replaced_by_the_answer) {
    harness.sign_in();
    ct::File file;
    file.templates = {chart_entry("a", "Mine", Json{{"title.size", 20}}), chart_entry("b", "Other")};
    file.templates[1].thumbnail = "<svg/>";
    // No entry has the id "ghost", and neither "a" nor "b" is marked dirty. Both are pushed all
    // the same, because claiming a store without owner makes all its entries due for sending,
    // while "ghost" appears in neither list of the push.
    file.dirty_ids = {"ghost"};
    harness.write_store(file);
    harness.google.set_chart_default_sets({remote("org", "Brand", 5, true, 3)});

    sync();
    // The answer to the push already holds the full list, so no GET for the list follows.
    EXPECT_EQ(harness.service_calls(), (std::vector<std::string>{"GET /api/user", "POST /api/chart-defaults/sync"}));
    const auto pushes = harness.google.chart_default_pushes();
    ASSERT_EQ(pushes.size(), 1u);
    // Comparing text pins the exact body: keys in byte order, position taken from the entry's
    // index, version 0 for sets the service has not numbered yet, and no "thumbnail" key for "a",
    // which has none.
    EXPECT_EQ(
        core::to_compact_json(pushes[0]),
        R"({"deleted_ids":[],"sets":[{"id":"a","name":"Mine","position":0,"style":{"title.size":20},"version":0},)"
        R"({"id":"b","name":"Other","position":1,"style":{},"thumbnail":"<svg/>","version":0}]})");

    const ct::File stored = harness.stored();
    EXPECT_EQ(stored.owner_id, 42u);
    // The service's own set has position 5, so it sorts behind the pushed ones at 0 and 1. The
    // first entry after sorting becomes the default.
    EXPECT_EQ(ids_of(stored), (std::vector<std::string>{"a", "b", "org"}));
    EXPECT_EQ(stored.templates[0].version, 1u);
    EXPECT_TRUE(stored.templates[2].shared);
    EXPECT_TRUE(stored.dirty_ids.empty());
    EXPECT_EQ(stored.default_id, "a");
    EXPECT_TRUE(stored.seeded);
    // Once for the hand-over, once for the merge.
    EXPECT_EQ(harness.events->names(),
              (std::vector<std::string>{"chart-templates-changed", "chart-templates-changed"}));
    EXPECT_TRUE(replaced_copies(harness.home.app_data()).empty());
}

TEST_F(ChartDefaultsSync, each_sign_in_starts_a_synchronisation_for_the_user) {
    auth::HubLoginState logins;
    ct::sync_after_each_sign_in(logins, app);
    // Registering the hook sends nothing by itself; requests begin when the hooks are run.
    EXPECT_TRUE(harness.google.service_requests().empty());
    harness.sign_in();
    for (const auto& hook : logins.signed_in_hooks()) hook();
    ASSERT_TRUE(hubtest::eventually([&] { return harness.stored().owner_id == 42u; }));
    // The owner is stored before the list is asked for, so seeing owner 42 does not yet mean that
    // the second request has been made. Without this second wait the check below could run too
    // early.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.service_calls().size() == 2; }));
    EXPECT_EQ(harness.service_calls(), (std::vector<std::string>{"GET /api/user", "GET /api/chart-defaults"}));
}

TEST_F(ChartDefaultsSync, nothing_to_send_reads_the_list) {
    harness.sign_in();
    ct::File file = owned_by_42({chart_entry("old", "Old")});
    harness.write_store(file);
    // "c" and "a" share position 0, so the id decides between them and the order becomes a, c, b.
    // The local "old" is not dirty and not in the list, so it disappears.
    harness.google.set_chart_default_sets({remote("b", "B", 2), remote("c", "C", 0), remote("a", "A", 0)});
    sync();
    EXPECT_EQ(harness.service_calls(), (std::vector<std::string>{"GET /api/user", "GET /api/chart-defaults"}));
    EXPECT_EQ(ids_of(harness.stored()), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(harness.events->names(), std::vector<std::string>{"chart-templates-changed"});
}

TEST_F(ChartDefaultsSync, a_name_clash_of_a_new_store_takes_the_services_list_and_keeps_the_store_aside) {
    harness.sign_in();
    // The only entry is dirty and nothing is deleted, which is how a store that was never
    // synchronised looks. That is the condition for letting the service's list win after a name
    // clash.
    ct::File file = owned_by_42({chart_entry("local-1", "Default 1", Json{{"title.size", 30}})});
    file.dirty_ids = {"local-1"};
    harness.write_store(file);
    // Taken as raw bytes before the run, so that the copy can be compared with the file itself and
    // not with a parsed and rewritten form.
    const std::string before = *core::read_file_bytes(harness.store_path());
    // The name differs from the local one in case and in a leading space and still counts as
    // taken. The ids differ, so the push is refused over the name and not over a version.
    harness.google.set_chart_default_sets({remote("srv-1", " default 1", 0, false, 4)});

    const hubtest::StderrCapture log;
    sync();
    EXPECT_EQ(harness.service_calls(),
              (std::vector<std::string>{"GET /api/user", "POST /api/chart-defaults/sync", "GET /api/chart-defaults"}));
    const ct::File stored = harness.stored();
    EXPECT_EQ(ids_of(stored), std::vector<std::string>{"srv-1"});
    EXPECT_EQ(stored.templates[0].version, 4u);
    EXPECT_TRUE(stored.dirty_ids.empty());

    const auto copies = replaced_copies(harness.home.app_data());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(chart-templates-replaced-\d+\.json)")));
    EXPECT_EQ(*core::read_file_bytes(copies[0]), before);
    EXPECT_NE(log.text().find("[chart-defaults] "), std::string::npos);
    EXPECT_NE(log.text().find(copies[0].string()), std::string::npos) << log.text();
}

TEST_F(ChartDefaultsSync, other_refusals_are_logged_and_leave_the_store) {
    harness.sign_in();
    ct::File clash;
    clash.owner_id = 42;
    clash.templates = {chart_entry("local-1", "Default 1"), chart_entry("local-2", "Two")};
    clash.dirty_ids = {"local-1", "local-2"};
    clash.deleted_ids = {"gone"};
    // With the deletion gone, the sole reason to keep this store is that "local-2" is not dirty:
    // one clean entry is enough to count as synchronised before.
    ct::File partly_synchronised = clash;
    partly_synchronised.deleted_ids.clear();
    partly_synchronised.dirty_ids = {"local-1"};
    const std::string refusal = R"({"message": "A set named Default 1 Already Exists"})";
    struct Case {
        const char* what;
        ct::File file;
        int status;
        std::string body;
        std::string logged;
    } cases[] = {
        {"clash with deletions", clash, 422, refusal, "422 Unprocessable Content " + refusal},
        {"clash of a synchronised store", partly_synchronised, 422, refusal, "422 Unprocessable Content " + refusal},
        {"other 422", clash, 422, R"({"message": "bad style"})",
         R"(422 Unprocessable Content {"message": "bad style"})"},
        {"server error", clash, 500, "down", "500 Internal Server Error down"},
    };
    for (const Case& c : cases) {
        harness.write_store(c.file);
        const std::size_t asked = harness.google.service_requests().size();
        reply("POST", kPush, c.status, c.body);
        const hubtest::StderrCapture log;
        sync();
        EXPECT_EQ(harness.stored(), c.file) << c.what;
        // Two requests are the user id and the push. A third would mean that the run had gone on
        // to read the list, the first step of replacing the store.
        EXPECT_EQ(harness.google.service_requests().size(), asked + 2) << c.what;
        EXPECT_EQ(log.text(),
                  "[chart-defaults] sync failed against " + harness.google.base_url() + ": " + c.logged + "\n")
            << c.what;
    }
    EXPECT_TRUE(replaced_copies(harness.home.app_data()).empty());
    EXPECT_TRUE(harness.events->all().empty());
}

TEST_F(ChartDefaultsSync, a_conflict_takes_the_services_list_and_names_the_edited_shared_set) {
    harness.sign_in();
    harness.google.set_chart_default_sets(
        {remote("mine", "Mine", 0), remote("brand", "Brand", 1, true, 3, Json{{"title.size", 40}})});
    // The local "brand" is at version 2 while the service holds version 3, so the push of that
    // edit is refused and the list is read instead. "mine" is clean, which is why the conflict
    // event names "brand" alone.
    ct::File file = owned_by_42({chart_entry("mine", "Mine"), chart_entry("brand", "Brand", Json{{"title.size", 12}})});
    file.templates[0].version = 1;
    file.templates[1].shared = true;
    file.templates[1].version = 2;
    file.dirty_ids = {"brand"};
    harness.write_store(file);
    const std::string before = *core::read_file_bytes(harness.store_path());

    sync();
    EXPECT_EQ(harness.service_calls(),
              (std::vector<std::string>{"GET /api/user", "POST /api/chart-defaults/sync", "GET /api/chart-defaults"}));
    const ct::File stored = harness.stored();
    EXPECT_EQ(stored.templates[1].style, (Json{{"title.size", 40}}));
    EXPECT_EQ(stored.templates[1].version, 3u);
    EXPECT_TRUE(stored.dirty_ids.empty());
    const auto events = harness.events->all();
    // The order matters to listeners: the change is announced after the store holds the service's
    // list, and the conflict, with the service's version, comes after that.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "chart-templates-changed");
    EXPECT_EQ(events[1].first, "chart-templates-conflict");
    EXPECT_EQ(core::to_compact_json(events[1].second), R"({"id":"brand","version":3})");
    const auto copies = replaced_copies(harness.home.app_data());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*core::read_file_bytes(copies[0]), before);
}

TEST_F(ChartDefaultsSync, a_store_that_cannot_be_kept_aside_is_not_replaced) {
    harness.sign_in();
    harness.google.set_chart_default_sets({remote("brand", "Brand", 0, true, 3)});
    ct::File file;
    // The owner already matches, so no hand-over is written first and the injected failure meets
    // the write that keeps the old store aside. That copy must succeed before the store may be
    // replaced; otherwise the user's edit would exist nowhere.
    file.owner_id = 42;
    file.templates = {chart_entry("brand", "Brand", Json{{"title.size", 12}})};
    file.templates[0].shared = true;
    file.dirty_ids = {"brand"};
    harness.write_store(file);

    const hubtest::StderrCapture log;
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::create);
    sync();
    // Cleared before the checks, so the failure does not reach writes outside this run.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    EXPECT_EQ(harness.stored(), file);
    EXPECT_NE(log.text().find("[chart-defaults] Could not store chart templates: "), std::string::npos) << log.text();
    EXPECT_TRUE(harness.events->all().empty());
}

TEST_F(ChartDefaultsSync, a_command_during_the_push_defers_the_merge_to_a_later_run) {
    harness.sign_in();
    ct::File file = owned_by_42({chart_entry("a", "First")});
    file.dirty_ids = {"a"};
    harness.write_store(file);
    // Holding the answer back for 700 ms leaves a gap between the moment the push is sent and the
    // moment its answer is merged. The save below has to land in that gap.
    harness.google.delay({.path = kPush, .prefix = false, .method = "POST"}, 1, 700ms);

    ct::kick_chart_defaults_sync(app);
    // A recorded push means that the run has already read the store, so the save that follows is
    // certain to be missing from what was sent.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.google.chart_default_pushes().size() == 1; }));
    ASSERT_TRUE(ct::chart_templates_save(*app, ct::SaveRequest{"a", "Renamed", Json::object(), std::nullopt}).ok());
    // The command's own pause, then the one the skipped merge asks for.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 2; }));
    const ct::File kept = harness.stored();
    EXPECT_EQ(kept.templates[0].name, "Renamed");
    EXPECT_EQ(kept.dirty_ids, std::vector<std::string>{"a"});
    // The single event belongs to the save. A merge of the late answer would have added a second
    // one, and would have put "First" back over the new name.
    EXPECT_EQ(harness.events->names(), std::vector<std::string>{"chart-templates-changed"});

    // One second on, only the latest synchronisation runs and pushes the rename.
    harness.clock->advance(ct::kSyncDelay);
    // Dirty ids go away when an answer is merged, so an empty list marks the end of the second
    // run.
    ASSERT_TRUE(hubtest::eventually([&] { return harness.stored().dirty_ids.empty(); }));
    const auto pushes = harness.google.chart_default_pushes();
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1]["sets"][0]["name"], "Renamed");
    EXPECT_EQ(harness.stored().templates[0].name, "Renamed");
    // The first push created version 1 at the service even though its answer was not merged; the
    // rename then made it 2.
    EXPECT_EQ(harness.stored().templates[0].version, 2u);
}

TEST_F(ChartDefaultsSync, a_command_during_a_conflict_keeps_its_edit_and_takes_only_the_services_versions) {
    harness.sign_in();
    harness.google.set_chart_default_sets({remote("brand", "Brand", 0, true, 3, Json{{"title.size", 40}})});
    ct::File file = owned_by_42({chart_entry("brand", "Brand", Json{{"title.size", 12}})});
    file.templates[0].shared = true;
    file.templates[0].version = 2;
    file.dirty_ids = {"brand"};
    harness.write_store(file);
    // Here the list is held back and not the push, so the edit falls between the refusal and the
    // merge that would have overwritten it.
    harness.google.delay({.path = "/api/chart-defaults", .prefix = false, .method = "GET"}, 1, 700ms);

    ct::kick_chart_defaults_sync(app);
    ASSERT_TRUE(hubtest::eventually([&] {
        const auto calls = harness.service_calls();
        return std::find(calls.begin(), calls.end(), "GET /api/chart-defaults") != calls.end();
    }));
    ASSERT_TRUE(
        ct::chart_templates_save(*app, ct::SaveRequest{"brand", "Brand", Json{{"title.size", 14}}, std::nullopt}).ok());
    ASSERT_TRUE(hubtest::eventually([&] { return harness.clock->pausing() == 2; }));
    const ct::File kept = harness.stored();
    EXPECT_EQ(kept.templates[0].style, (Json{{"title.size", 14}}));
    // The version moves from 2 to 3 while the style stays the user's 14. Still sending version 2
    // would make the next push fail with the same conflict; with 3 it is accepted and comes back
    // as 4.
    EXPECT_EQ(kept.templates[0].version, 3u);
    EXPECT_EQ(kept.dirty_ids, std::vector<std::string>{"brand"});
    // No conflict event is sent and no copy is kept aside, because nothing of the user's was
    // replaced.
    EXPECT_EQ(harness.events->names(), std::vector<std::string>{"chart-templates-changed"});
    EXPECT_TRUE(replaced_copies(harness.home.app_data()).empty());

    // The next run sends the edit with the service's version, and it is kept.
    harness.clock->advance(ct::kSyncDelay);
    ASSERT_TRUE(hubtest::eventually([&] { return harness.stored().dirty_ids.empty(); }));
    EXPECT_EQ(harness.stored().templates[0].style, (Json{{"title.size", 14}}));
    EXPECT_EQ(harness.stored().templates[0].version, 4u);
}

TEST_F(ChartDefaultsSync, an_answer_without_data_is_logged_and_changes_nothing) {
    harness.sign_in();
    ct::File file;
    file.owner_id = 42;
    file.templates = {chart_entry("a", "Kept")};
    harness.write_store(file);
    // Valid JSON with status 200 passes the call itself, so it is the reading of the sets that
    // refuses it. The log line therefore carries the plain reason, without the service's address
    // that a refused request gets.
    reply("GET", "/api/chart-defaults", 200, R"({"sets": []})");
    const hubtest::StderrCapture log;
    sync();
    EXPECT_EQ(log.text(), "[chart-defaults] chart defaults response has no data\n");
    EXPECT_EQ(harness.stored(), file);
    EXPECT_TRUE(harness.events->all().empty());
}

// ---------------------------------------------------------------- the steps on their own

TEST(ChartDefaultsSyncSteps, the_push_carries_dirty_entries_with_their_place_in_the_whole_list) {
    ct::File file;
    file.templates = {chart_entry("a", "A"), chart_entry("b", "B"), chart_entry("c", "C")};
    file.templates[2].version = 9;
    EXPECT_FALSE(ct::should_push(file));
    // A dirty id without an entry gives nothing to send and must not trigger a push by itself.
    file.dirty_ids = {"ghost"};
    EXPECT_FALSE(ct::should_push(file));
    // "c" is sent with position 2, its index in the full list, and not 0, its index among the
    // pushed sets; otherwise pushing one entry would move it to the front. "ghost" is left out.
    file.dirty_ids = {"c", "ghost"};
    EXPECT_TRUE(ct::should_push(file));
    EXPECT_EQ(core::to_compact_json(ct::push_body(file)),
              R"({"deleted_ids":[],"sets":[{"id":"c","name":"C","position":2,"style":{},"version":9}]})");
    // A deletion is reason enough to push, even with no set to send along.
    file.dirty_ids.clear();
    file.deleted_ids = {"x"};
    EXPECT_TRUE(ct::should_push(file));
    EXPECT_EQ(core::to_compact_json(ct::push_body(file)), R"({"deleted_ids":["x"],"sets":[]})");
}

TEST(ChartDefaultsSyncSteps, sets_are_read_with_defaults_and_refused_when_malformed) {
    const auto sets = ct::parse_sets(Json::parse(R"({"data": [{"id": "a", "name": "A", "extra": 1},
        {"id": "b", "name": "B", "style": {"x": 1}, "thumbnail": "<svg/>", "position": -3, "shared": true,
         "version": 7}]})"));
    ASSERT_TRUE(sets.ok()) << sets.error();
    ASSERT_EQ(sets->size(), 2u);
    // Only id and name were given, so the rest takes defaults: a null style, no thumbnail,
    // position 0, not shared, version 0. The unknown "extra" is ignored. Cleaning up values is
    // left to apply_remote, which is why the negative position below passes unchanged.
    EXPECT_EQ((*sets)[0], (ct::RemoteSet{"a", "A", Json(), std::nullopt, 0, false, 0}));
    EXPECT_EQ((*sets)[1], (ct::RemoteSet{"b", "B", Json{{"x", 1}}, "<svg/>", -3, true, 7}));

    EXPECT_EQ(ct::parse_sets(Json::object()).error(), "chart defaults response has no data");
    EXPECT_EQ(ct::parse_sets(Json::array()).error(), "chart defaults response has no data");
    // One bad field refuses the whole answer. Covered are data that is no array, a missing id, an
    // id or flag of the wrong type, a fractional position, and a version of 2^64 - 1, which is
    // beyond a signed 64-bit integer.
    for (const char* bad : {R"({"data": {}})", R"({"data": [{"name": "A"}]})", R"({"data": [{"id": 1, "name": "A"}]})",
                            R"({"data": [{"id": "a", "name": "A", "position": 1.5}]})",
                            R"({"data": [{"id": "a", "name": "A", "shared": "yes"}]})",
                            R"({"data": [{"id": "a", "name": "A", "version": 18446744073709551615}]})"}) {
        const auto parsed = ct::parse_sets(Json::parse(bad));
        ASSERT_FALSE(parsed.ok()) << bad;
        EXPECT_FALSE(parsed.error().empty()) << bad;
    }
}

TEST(ChartDefaultsSyncSteps, the_services_list_replaces_the_store_in_position_then_id_order) {
    ct::File file;
    file.templates = {chart_entry("old", "Old")};
    file.dirty_ids = {"old"};
    file.deleted_ids = {"older"};
    std::vector<ct::RemoteSet> sets = {
        {"b", "B", Json{{"title.size", 7.5}}, "<svg><script/></svg>", 2, false, -4},
        {"c", std::string(90, 'c'), "not a style", " <svg/> ", 0, true, 5},
        {"a", "A", Json(), std::nullopt, 0, false, 1},
    };
    // Cleans the values while replacing the list. A name of 90 characters is cut to 80, a style
    // that is no object becomes an empty one, 7.5 is rounded to 8, spaces around a thumbnail are
    // trimmed, a thumbnail with a script is dropped, and version -4 becomes 0.
    ct::apply_remote(file, sets, 42);
    EXPECT_EQ(ids_of(file), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(file.default_id, "a");
    EXPECT_TRUE(file.seeded);
    EXPECT_EQ(file.owner_id, 42u);
    // Pending edits and deletions refer to the list that was just replaced, so keeping them would
    // push stale ids on the next run.
    EXPECT_TRUE(file.dirty_ids.empty() && file.deleted_ids.empty());
    EXPECT_EQ(file.templates[1].name, std::string(80, 'c'));
    EXPECT_EQ(file.templates[1].thumbnail, "<svg/>");
    EXPECT_EQ(file.templates[1].style, Json::object());
    EXPECT_TRUE(file.templates[1].shared);
    EXPECT_EQ(file.templates[2].style, (Json{{"title.size", 8}}));
    EXPECT_EQ(file.templates[2].thumbnail, "");
    EXPECT_EQ(file.templates[2].version, 0u);

    // An empty list empties the store and leaves "seeded" as it was.
    for (bool seeded : {false, true}) {
        ct::File emptied;
        emptied.seeded = seeded;
        emptied.templates = {chart_entry("x", "X")};
        emptied.default_id = "x";
        ct::apply_remote(emptied, {}, 7);
        EXPECT_TRUE(emptied.templates.empty());
        // The old default pointed at an entry that is gone, so it is cleared and not left
        // dangling.
        EXPECT_EQ(emptied.default_id, std::nullopt);
        EXPECT_EQ(emptied.seeded, seeded);
    }
}

TEST(ChartDefaultsSyncSteps, versions_are_stamped_on_the_first_entry_of_each_id_only) {
    ct::File file;
    file.templates = {chart_entry("a", "A"), chart_entry("a", "A again"), chart_entry("b", "B")};
    file.dirty_ids = {"a"};
    const ct::File before = file;
    // Takes over the version and the shared flag but not the name, so a local edit survives. "z"
    // matches no entry, and the version -1 sent for "b" ends up as 0.
    ct::stamp_shared_versions(file, {{"a", "Renamed", Json(), std::nullopt, 0, true, 6},
                                     {"z", "Z", Json(), std::nullopt, 0, false, 1},
                                     {"b", "B", Json(), std::nullopt, 0, false, -1}});
    EXPECT_TRUE(file.templates[0].shared);
    EXPECT_EQ(file.templates[0].version, 6u);
    EXPECT_EQ(file.templates[0].name, "A");
    EXPECT_EQ(file.templates[1], before.templates[1]);
    EXPECT_EQ(file.templates[2].version, 0u);
    // The dirty mark has to stay, since it is what makes the next run send the kept edit.
    EXPECT_EQ(file.dirty_ids, before.dirty_ids);
}

TEST(ChartDefaultsSyncSteps, only_a_never_synchronised_store_gives_way_to_a_name_clash) {
    ct::File fresh;
    fresh.templates = {chart_entry("a", "A"), chart_entry("b", "B")};
    // Listed in the opposite order to the entries: what counts is that each entry is dirty, not
    // the sequence.
    fresh.dirty_ids = {"b", "a"};
    // The phrase after 422 differs from the one the client writes, and the capitals differ from
    // the service's message, so neither may affect the match. Both the 422 and the words "already
    // exists" are needed, as the two refusals below show.
    const std::string clash = "422 Unprocessable Entity {\"message\": \"A set named A ALREADY EXISTS\"}";
    EXPECT_TRUE(ct::replace_local_after_name_clash(fresh, clash));
    EXPECT_FALSE(ct::replace_local_after_name_clash(fresh, "409 Conflict already exists"));
    EXPECT_FALSE(ct::replace_local_after_name_clash(fresh, "422 Unprocessable Entity invalid"));
    ct::File partly = fresh;
    partly.dirty_ids = {"a"};
    EXPECT_FALSE(ct::replace_local_after_name_clash(partly, clash));
    ct::File deleting = fresh;
    deleting.deleted_ids = {"c"};
    EXPECT_FALSE(ct::replace_local_after_name_clash(deleting, clash));
    // An empty store has nothing whose name could clash, so it does not qualify, although it has
    // no clean entry either.
    EXPECT_FALSE(ct::replace_local_after_name_clash(ct::File{}, clash));
}

}  // namespace
