// Creating, changing, deleting and copying shared templates on the service,
// against the loopback fake, with the synchronisation that follows each.
#include "slide_templates/remote.h"

#include <gtest/gtest.h>

#include "service_world.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"

namespace templatestest {
namespace {

using slide_templates::SpaceRef;
namespace st = slide_templates;

// Parsing the body lets the tests compare values instead of the exact spacing of the text sent.
Json sent_json(const hubtest::RecordedRequest& request) { return core::parse_json(request.body).value(); }

// The space is one that the fake service lists. Its id and name are fixed, so the records the
// tests put into the store by hand name the same "proj-1" and "Marketing".
Json marketing_space(Json templates, bool can_edit = true) {
    return Json{{"type", "project"},
                {"id", "proj-1"},
                {"name", "Marketing"},
                {"can_edit", can_edit},
                {"templates", std::move(templates)}};
}

// The file id is derived from the template's id, "t9" giving "f-t9", so templates with different
// ids do not share a file.
Json service_template(std::string id, std::string name, int version) {
    return Json{{"id", id},   {"kind", "gslides"}, {"name", name},       {"file_id", "f-" + id},
                {"url", "u"}, {"can_edit", true},  {"version", version}, {"guide_version", 0}};
}

// GoogleTest builds a new fixture for each test, so requests, scripted replies and stored records
// do not carry over between tests. Within a test they add up, which is why the loops below count
// requests before each call.
class RemoteTemplates : public testing::Test {
   protected:
    ServiceWorld world;
};

TEST_F(RemoteTemplates, a_create_sends_its_body_and_agent_flag_then_syncs_and_answers_the_new_id) {
    world.google.add_template_space(marketing_space(Json::array()));
    // When no space is given, the expected body has no "space" key at all, rather than a null one.
    const struct {
        const char* name;
        std::optional<SpaceRef> space;
        bool via_agent;
        Json body;
    } cases[] = {
        {"no space, for a person",
         std::nullopt,
         false,
         {{"kind", "gslides"}, {"name", "Weekly"}, {"file_id", "d1"}, {"url", "https://x/d1"}}},
        {"a project, for an agent",
         SpaceRef{"project", "proj-1"},
         true,
         {{"kind", "gslides"},
          {"name", "Weekly"},
          {"file_id", "d1"},
          {"url", "https://x/d1"},
          {"space", {{"type", "project"}, {"id", "proj-1"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests of earlier cases are still on record, so this count is the index at which the
        // current case's first request will appear.
        const std::size_t before = world.sent("/api/document-templates").size();
        const auto id =
            world.run(st::add_remote(world.sharing, "gslides", "Weekly", "d1", "https://x/d1", c.space, c.via_agent));
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_FALSE(id->empty());
        const auto sent = world.sent("/api/document-templates");
        // At least two requests must follow: the POST itself at index `before`, then the listing
        // by the sync.
        ASSERT_GE(sent.size(), before + 2);
        EXPECT_EQ(sent[before].method, "POST");
        EXPECT_EQ(sent_json(sent[before]), c.body);
        EXPECT_EQ(sent[before].header("X-Plotwright-Via-Agent"),
                  c.via_agent ? std::optional<std::string>("1") : std::nullopt);
        // The sync that followed has put the service's record into the store.
        const auto store = world.store();
        // The space is asked for even in the case that sent none: it shows that the record came
        // from the service's listing and was not made up locally from the arguments.
        EXPECT_TRUE(std::any_of(store.google_slides.begin(), store.google_slides.end(),
                                [&](const auto& t) { return t.id == *id && t.shared.space; }));
    }
}

// The service accepted the create with 201, but its reply has no id, a number for an id, no data,
// or a text where the data object belongs. The template may exist by then, so the call succeeds,
// and callers must be ready for an empty id.
TEST_F(RemoteTemplates, a_create_reply_without_a_text_id_answers_the_empty_id) {
    for (const char* reply : {R"({"data": {}})", R"({"data": {"id": 7}})", R"({})", R"({"data": "t1"})"}) {
        SCOPED_TRACE(reply);
        world.google.fail({"/api/document-templates", false, "POST"}, 1, 201, reply);
        const auto id = world.run(st::add_remote(world.sharing, "gdocs", "N", "d", "u", std::nullopt, false));
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, "");
    }
}

// The service holds t9 and the store does not, so a sync started by mistake would show twice: as a
// GET among the requests and as a changed store.
TEST_F(RemoteTemplates, a_refused_create_or_delete_answers_the_friendly_text_and_starts_no_sync) {
    File before;
    before.google_slides = {slides_template("local-1", "Kept", "p1")};
    world.put_store(before);
    world.google.add_template_space(marketing_space(Json::array({service_template("t9", "Shared", 2)})));
    world.google.fail({"/api/document-templates", false, "POST"}, 1, 409, R"({"message": "Name taken."})");
    world.google.fail({"/api/document-templates/t9", false, "DELETE"}, 1, 403, R"({"message": "Not yours."})");

    const auto created = world.run(st::add_remote(world.sharing, "gslides", "N", "d", "u", std::nullopt, false));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "Name taken.");  // a 409 here gets no conflict wording
    const auto removed = world.run(st::remove_remote(world.sharing, "t9", false));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Not yours.");

    // A sync reads the service's listing with GET, so the absence of any GET proves that none was
    // started.
    for (const auto& request : world.google.service_requests()) EXPECT_NE(request.method, "GET") << request.target;
    EXPECT_EQ(world.store(), before);
}

// The delete has already happened on the service when the sync fails, so reporting an error would
// invite a second delete of something that is gone. The failure is still announced, as one
// sharing-sync-failed event.
TEST_F(RemoteTemplates, an_accepted_delete_succeeds_even_when_the_following_sync_fails) {
    world.google.add_template_space(marketing_space(Json::array({service_template("t9", "Shared", 2)})));
    world.google.fail({"/api/document-templates", false, "GET"}, 1, 500, R"({"message": "down"})");
    const auto removed = world.run(st::remove_remote(world.sharing, "t9", true));
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(world.count("sharing-sync-failed"), 1u);
    const auto deleted = world.sent("/api/document-templates/t9");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].method, "DELETE");
    EXPECT_EQ(deleted[0].header("X-Plotwright-Via-Agent"), "1");
    EXPECT_TRUE(deleted[0].body.empty());
}

// The version tells the service which state the change was based on. A stored version above 0 wins
// over the caller's: t1 holds 3, so a body with 99 goes out with 3. Version 0 counts as not known:
// t2's body goes out as given, with the caller's 99 or without a version. An id that the store
// does not hold leaves the body alone as well.
TEST_F(RemoteTemplates, a_change_carries_the_stored_version_in_place_of_the_callers) {
    File store;
    SlideTemplate known = slides_template("t1", "Known", "p1");
    // After the space come can_edit, the version 3, the guide version 0 and the inherited chart
    // defaults id, here unset.
    known.shared = Shared{TemplateSpace{"project", "proj-1", "Marketing"}, true, 3, 0, std::nullopt};
    SlideTemplate unversioned = slides_template("t2", "Unversioned", "p2");
    unversioned.shared = Shared{TemplateSpace{"project", "proj-1", "Marketing"}, true, 0, 0, std::nullopt};
    store.google_slides = {known, unversioned};
    world.put_store(store);
    // The sync after each change must not replace the store under the test.
    world.google.fail({"/api/document-templates", false, "GET"}, 10, 500, R"({"message": "down"})");
    // The flag makes the path a prefix, so one rule answers the changes to t1, t2 and the id that
    // the store does not know.
    world.google.fail({"/api/document-templates/", true, "PATCH"}, 10, 200, R"({"data": {}})");
    const struct {
        const char* id;
        Json body;
        Json sent;
    } cases[] = {
        {"t1", {{"name", "A"}}, {{"name", "A"}, {"version", 3}}},
        {"t1", {{"name", "A"}, {"version", 99}}, {{"name", "A"}, {"version", 3}}},
        {"t2", {{"name", "B"}}, {{"name", "B"}}},
        {"t2", {{"name", "B"}, {"version", 99}}, {{"name", "B"}, {"version", 99}}},
        {"unknown", {{"space", {{"type", "user"}, {"id", "me"}}}}, {{"space", {{"type", "user"}, {"id", "me"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const std::size_t before = world.sent("/api/document-templates/").size();
        const auto changed = world.run(st::patch_remote(world.sharing, c.id, c.body));
        ASSERT_TRUE(changed.ok()) << changed.error();
        const auto sent = world.sent("/api/document-templates/");
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().method, "PATCH");
        EXPECT_EQ(sent.back().target, std::string("/api/document-templates/") + c.id);
        EXPECT_EQ(sent_json(sent.back()), c.sent);
        // The plain call: never for an agent.
        EXPECT_EQ(sent.back().header("X-Plotwright-Via-Agent"), std::nullopt);
    }
}

// The first sync puts version 1 into the store, and the service's copy then moves on to version 2
// without the store hearing of it. The PATCH therefore carries version 1 and is refused as a
// conflict.
TEST_F(RemoteTemplates, a_conflicting_change_answers_the_conflict_sentence_once_the_store_holds_the_other_version) {
    world.google.add_template_space(marketing_space(Json::array({service_template("t1", "Ours", 1)})));
    ASSERT_TRUE(world.run(sharing::sync_now(world.sharing)).value());
    ASSERT_EQ(world.store().google_slides.at(0).shared.version, 1u);
    world.google.change_template("t1", Json{{"name", "Theirs"}});

    const auto moved = world.run(st::patch_remote(world.sharing, "t1", Json{{"name", "Mine"}}));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), st::kConflictText);
    // The sync has finished before the answer arrives, so the other person's name and version 2
    // are already in the store, and a second attempt would be based on them.
    const auto after = world.store().google_slides;
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "Theirs");
    EXPECT_EQ(after[0].shared.version, 2u);

    // Another refusal is reworded for people, after a sync too.
    const std::size_t listings = world.sent("/api/document-templates").size();
    world.google.fail({"/api/document-templates/t1", false, "PATCH"}, 1, 403, R"({"message": "Not allowed."})");
    const auto refused = world.run(st::patch_remote(world.sharing, "t1", Json{{"name", "Mine"}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Not allowed.");
    EXPECT_EQ(world.sent("/api/document-templates").size(), listings + 2);  // the PATCH and the sync's GET
}

// Errors arrive as text with the status in front. "409" alone is just long enough to be a
// conflict, while "40", "4" and the empty text are too short to compare and come back unchanged.
// Other statuses are cut off, so "403 Not allowed." becomes "Not allowed.", and a text without a
// status stays as it is.
TEST(ChangeErrors, only_a_text_of_three_or_more_beginning_409_is_a_conflict) {
    const struct {
        std::string error;
        std::string text;
    } cases[] = {
        {"409 version mismatch", std::string(st::kConflictText)},
        {"409", std::string(st::kConflictText)},
        {"40", "40"},
        {"4", "4"},
        {"", ""},
        {"403 Not allowed.", "Not allowed."},
        {"Sign in to Plotwright first.", "Sign in to Plotwright first."},
    };
    for (const auto& c : cases) EXPECT_EQ(st::change_error(c.error), c.text) << c.error;
}

// A slash, question mark or hash left as it is would change which address the request reaches. The
// percent sign is encoded as well: "%2e%2e" becomes "%252e%252e", which decodes once to the id and
// not to "..". An empty id, "." and ".." have no usable encoding, since they would name the list
// itself or its parent, but "..." is an ordinary segment.
TEST_F(RemoteTemplates, ids_go_into_paths_as_one_encoded_segment_and_unusable_ids_send_nothing) {
    // No method is named here, so the same reply serves the PATCH, the DELETE and the POST of the
    // copy.
    world.google.fail({"/api/document-templates/", true}, 100, 200, R"({"data": {}})");
    const struct {
        std::string id;
        std::optional<std::string> path;
    } cases[] = {
        {"a/b", "/api/document-templates/a%2Fb"},
        {"a b?c#d", "/api/document-templates/a%20b%3Fc%23d"},
        {"%2e%2e", "/api/document-templates/%252e%252e"},
        {"...", "/api/document-templates/..."},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(st::template_path(c.id), c.path);
        const std::size_t before = world.sent("/api/document-templates/").size();
        // The elements of a braced list are evaluated from left to right, so the requests go out
        // as change, delete, copy. The indices checked at the end rely on this order.
        const core::Status outcomes[] = {
            world.run(st::patch_remote(world.sharing, c.id, Json{{"name", "x"}})),
            world.run(st::remove_remote(world.sharing, c.id, false)),
            world.run(st::copy_remote(world.sharing, c.id, std::nullopt, std::nullopt, false)),
        };
        const auto sent = world.sent("/api/document-templates/");
        // All three calls have run by now, so an unchanged count covers each of them: the id is
        // refused before a request is made.
        if (!c.path) {
            for (const auto& outcome : outcomes) {
                ASSERT_FALSE(outcome.ok());
                EXPECT_EQ(outcome.error(), kNoLongerSavedText);
            }
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.ok()) << outcome.error();
        ASSERT_EQ(sent.size(), before + 3);
        EXPECT_EQ(sent[before].target, *c.path);
        EXPECT_EQ(sent[before + 1].target, *c.path);
        EXPECT_EQ(sent[before + 2].target, *c.path + "/copy");
    }
}

// The name is trimmed first, so " \t " counts as no name and "  Q3 deck " is sent as "Q3 deck".
// With neither name nor space the body is an empty object, not null. A name of 300 characters goes
// out uncut, so any limit on length is left to the service.
TEST(CopyBodies, name_and_space_are_sent_only_when_given) {
    const struct {
        std::optional<SpaceRef> space;
        std::optional<std::string> name;
        Json body;
    } cases[] = {
        {std::nullopt, std::nullopt, Json::object()},
        {std::nullopt, " \t ", Json::object()},
        {std::nullopt, "  Q3 deck ", {{"name", "Q3 deck"}}},
        {SpaceRef{"organization", "org-1"}, std::nullopt, {{"space", {{"type", "organization"}, {"id", "org-1"}}}}},
        {SpaceRef{"user", "me"},
         std::string(300, 'n'),
         {{"space", {{"type", "user"}, {"id", "me"}}}, {"name", std::string(300, 'n')}}},
    };
    for (const auto& c : cases) EXPECT_EQ(st::copy_body(c.space, c.name), c.body) << c.body.dump();
}

}  // namespace
}  // namespace templatestest
