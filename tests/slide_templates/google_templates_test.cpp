// Saving Google decks and documents as templates, removing, moving and
// copying them to spaces, against the loopback fake of Google and the
// service. New decks and documents from templates are shown in the Hub and
// are tested through the command surface.
#include "slide_templates/google_templates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "service_world.h"
#include "sharing/api.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"
#include "slide_templates/remote.h"
#include "slide_templates/shared.h"
#include "thumb_cache/templates.h"

namespace templatestest {
namespace {

namespace st = slide_templates;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// The one form in which a deck's address is stored, whatever was typed: a reference, a bare id or
// a link with a slide fragment.
const std::string kFixtureDeckUrl = std::string("https://docs.google.com/presentation/d/") + deck_id + "/edit";
const std::string kFixtureDocUrl = std::string("https://docs.google.com/document/d/") + document_id + "/edit";

// Accepts only a version 4 UUID in lower case, with 4 leading the third group and 8, 9, a or b
// leading the fourth. The pattern is static, so it is compiled once, and regex_match must cover
// the whole text.
bool is_random_uuid(const std::string& text) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, form);
}

// Counts all token requests since the world was built. Tests that need the requests of a single
// step take a count before it and compare.
std::size_t broker_requests(const ServiceWorld& world) { return world.sent("/api/google/access-token").size(); }

// Without a sign-in, templates live only in the local store. The tests still reach the fake of
// Google, because an add checks the file there before it stores a record.
class SignedOut : public testing::Test {
   protected:
    // Runs a whole add to its end and returns its answer. The space is optional, so tests can show
    // which spaces are accepted without a sign-in.
    core::Result<Json> add_deck(std::string name, std::string url, std::optional<st::SpaceRef> space = std::nullopt) {
        return world.run(st::slide_templates_add(world.sharing, world.context(),
                                                 st::NewTemplate{std::move(name), std::move(url), space, false}));
    }
    core::Result<Json> add_doc(std::string name, std::string url) {
        return world.run(st::doc_templates_add(world.sharing, world.context(),
                                               st::NewTemplate{std::move(name), std::move(url), std::nullopt, false}));
    }

    ServiceWorld world{false};
};

TEST_F(SignedOut, a_deck_is_stored_here_under_a_new_id_with_its_editor_address) {
    // Each row gives the same deck in another form, so the stored address and id must be equal in
    // all three. Names are trimmed and cut to 80 characters: 100 times "w" becomes 80. The space
    // "user"/"me" means the person's own templates and is stored like no space at all.
    const struct {
        const char* name;
        std::string typed_name;
        std::string link;
        std::optional<st::SpaceRef> space;
        std::string stored_name;
    } cases[] = {
        {"blanks around, a gslides reference", "  Weekly review \t", std::string("gslides:") + deck_id, std::nullopt,
         "Weekly review"},
        {"100 characters, the editor link, own space", std::string(100, 'w'),
         std::string("https://docs.google.com/presentation/d/") + deck_id + "/edit#slide=id.p",
         st::SpaceRef{"user", "me"}, std::string(80, 'w')},
        {"80 characters of two bytes each, a bare id",
         std::string(50, 'x') +
             [] {
                 std::string accents;
                 // Each of these letters takes two bytes in UTF-8, so the typed name has 100
                 // characters in 150 bytes.
                 for (int i = 0; i < 50; ++i) accents += "\u00e9";
                 return accents;
             }(),
         deck_id, std::nullopt,
         std::string(50, 'x') +
             [] {
                 std::string accents;
                 // 50 plus 30 makes the 80 characters that are kept, in 110 bytes. A limit counted
                 // in bytes would have kept only 15 of the accented letters.
                 for (int i = 0; i < 30; ++i) accents += "\u00e9";
                 return accents;
             }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty store. All rows use the same deck, so the second would
        // otherwise be refused as already saved.
        world.put_store(File{});
        const auto added = add_deck(c.typed_name, c.link, c.space);
        ASSERT_TRUE(added.ok()) << added.error();
        const auto saved = world.store().google_slides;
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_TRUE(is_random_uuid(saved[0].id)) << saved[0].id;
        EXPECT_EQ(saved[0].name, c.stored_name);
        EXPECT_EQ(saved[0].url, kFixtureDeckUrl);
        EXPECT_EQ(saved[0].presentation_id, deck_id);
        EXPECT_EQ(saved[0].shared, Shared{});  // no space, can_edit, versions 0
        // The answer is the stored record itself as JSON, including the new id, so a caller need
        // not read the store again.
        EXPECT_EQ(*added, to_json(saved[0]));
    }
    // Each check read the deck through Google first.
    EXPECT_GE(world.google.google_requests().size(), 3u);
}

TEST_F(SignedOut, a_bad_name_or_link_ends_before_any_google_call) {
    // These faults can be found in the text alone. The blank names come with a good deck id, so
    // the name must be what is refused. The link is trimmed before it is judged and quoted: "
    // gslides: " is reported as "gslides:". Two dots after the prefix do not count as an id.
    const struct {
        std::string name;
        std::string link;
        std::string error;
    } cases[] = {
        {" \t\n ", deck_id, "Give the template a name."},
        {"", deck_id, "Give the template a name."},
        {"Weekly", "https://example.com/not/a/deck",
         "\"https://example.com/not/a/deck\" is not a Google Slides presentation: pass its URL "
         "(https://docs.google.com/presentation/d/\u2026) or a gslides: ref."},
        {"Weekly", " gslides: ", "\"gslides:\" names no presentation."},
        {"Weekly", "gslides:..", "\"gslides:..\" names no presentation."},
    };
    for (const auto& c : cases) {
        const auto added = add_deck(c.name, c.link);
        ASSERT_FALSE(added.ok()) << c.link;
        EXPECT_EQ(added.error(), c.error);
    }
    // Three separate traces must be empty: no call to Google, no request for a token and no change
    // in the store.
    EXPECT_TRUE(world.google.google_requests().empty());
    EXPECT_EQ(broker_requests(world), 0u);
    EXPECT_EQ(world.store(), File{});
}

TEST_F(SignedOut, a_project_space_is_refused_after_the_google_check_and_nothing_is_stored) {
    // "User" with a capital is refused like the shared spaces, so the type is compared exactly;
    // "user" is the spelling accepted without a sign-in.
    for (const char* type : {"project", "organization", "User"}) {
        const std::size_t before = world.google.google_requests().size();
        const auto added = add_deck("Weekly", deck_id, st::SpaceRef{type, "x"});
        ASSERT_FALSE(added.ok()) << type;
        EXPECT_EQ(added.error(), st::kSignInForSpaceText);
        // More requests than before the add show that the deck was looked up first. A deck that
        // cannot be read is thus reported before the missing sign-in.
        EXPECT_GT(world.google.google_requests().size(), before) << type;
    }
    EXPECT_EQ(world.store(), File{});
}

TEST_F(SignedOut, names_and_files_already_saved_are_refused_with_the_saved_names) {
    File store;
    // "Weekly Review" points at another deck, while "Board" holds the deck that the rows below try
    // to add. Name clashes and file clashes can so be told apart.
    store.google_slides = {slides_template("s1", "Weekly Review", "other-deck"),
                           slides_template("s2", "Board", deck_id)};
    store.google_docs = {docs_template("d1", "Minutes", document_id)};
    store.powerpoint = {pptx_template("p1", "Quarterly")};
    world.put_store(store);
    const struct {
        bool document;
        std::string name;
        std::string error;
    } cases[] = {
        {false, "weekly REVIEW", "A template named \"Weekly Review\" is already saved."},
        {false, " bLaNk ", "A template named \"Blank\" is already saved."},
        {false, "QUARTERLY", "A template named \"Quarterly\" is already saved."},
        {true, "minutes", "A template named \"Minutes\" is already saved."},
        {false, "Another name", "This deck is already saved as \"Board\"."},
        {true, "Another name", "This document is already saved as \"Minutes\"."},
    };
    for (const auto& c : cases) {
        const auto added = c.document ? add_doc(c.name, document_id) : add_deck(c.name, deck_id);
        ASSERT_FALSE(added.ok()) << c.name;
        EXPECT_EQ(added.error(), c.error);
    }
    EXPECT_EQ(world.store(), store);
}

TEST_F(SignedOut, a_document_is_checked_through_docs_and_stored_in_its_own_list) {
    const auto added = add_doc("Minutes", std::string("gdocs:") + document_id);
    ASSERT_TRUE(added.ok()) << added.error();
    const auto saved = world.store();
    EXPECT_TRUE(saved.google_slides.empty());
    ASSERT_EQ(saved.google_docs.size(), 1u);
    EXPECT_EQ(saved.google_docs[0].document_id, document_id);
    EXPECT_EQ(saved.google_docs[0].url, kFixtureDocUrl);
    // Collected over all requests, since the check may need others besides this one and their
    // order does not matter.
    bool read_through_docs = false;
    for (const auto& request : world.google.google_requests()) {
        read_through_docs |= request.path() == std::string("/v1/documents/") + document_id;
    }
    EXPECT_TRUE(read_through_docs);
}

TEST_F(SignedOut, a_file_without_a_grant_prompts_waits_and_answers_the_picker_sentence) {
    // The verdict decides the sentence: a missing permission for the file points to the picker,
    // and a lost connection asks to connect Google again. The first is the same for decks and
    // documents.
    const struct {
        bool document;
        hubtest::BrokerVerdict verdict;
        std::string error;
    } cases[] = {
        {false, hubtest::BrokerVerdict::needs_permission(),
         "Hub does not have this deck yet. Use the Open picker prompt, then add the link again."},
        {true, hubtest::BrokerVerdict::needs_permission(),
         "Hub does not have this deck yet. Use the Open picker prompt, then add the link again."},
        {false, hubtest::BrokerVerdict::reauth_required(),
         "Connect Google from the prompt in Hub, then add the link again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        world.google.set_verdict(c.document ? document_id : deck_id, c.verdict);
        // Counts run on through all rows, so each row compares with its own starting values.
        const std::size_t prompts = world.count("gslides-grant-needed");
        const std::size_t asked = broker_requests(world);
        // Twice: asking again announces the prompt again within its 900 s.
        for (int round = 0; round < 2; ++round) {
            const auto added = c.document ? add_doc("Minutes", document_id) : add_deck("Weekly", deck_id);
            ASSERT_FALSE(added.ok());
            EXPECT_EQ(added.error(), c.error);
        }
        // One announcement for each of the two adds, so the second is not held back by the first.
        EXPECT_EQ(world.count("gslides-grant-needed"), prompts + 2);
        // Waited: the broker was asked again every 2 s for 45 s.
        EXPECT_GT(broker_requests(world), asked + 20);
    }
    EXPECT_GT(world.count("bring-to-front"), 0u);
    EXPECT_EQ(world.store(), File{});
}

TEST_F(SignedOut, a_local_removal_drops_the_thumbnail_only_when_no_other_template_uses_the_file) {
    File store;
    // "s1" and "s2" use one file and so one thumbnail, while "s3" has its own. The removals below
    // follow from this sharing.
    store.google_slides = {slides_template("s1", "One", "shared-deck"), slides_template("s2", "Two", "shared-deck"),
                           slides_template("s3", "Three", "own-deck")};
    store.google_docs = {docs_template("d1", "Doc", "own-doc")};
    world.put_store(store);
    // Puts a picture where the cache looks for each file. The content is never decoded, as only
    // its existence is checked. The first pair spells out its type and the others take it over.
    for (const auto& [kind, id] : {std::pair{"slides", "shared-deck"}, {"slides", "own-deck"}, {"docs", "own-doc"}}) {
        const auto paths = thumb_cache::template_paths(kind, id);
        ASSERT_TRUE(paths.ok());
        hubtest::write_file(paths->picture, "png");
    }
    auto picture = [](const char* kind, const char* id) {
        return std::filesystem::exists(thumb_cache::template_paths(kind, id)->picture);
    };

    // "s2" still uses the shared file, so the picture must stay. It goes only when "s2" is removed
    // as the last user, while the one of "s3" goes at once.
    ASSERT_TRUE(world.run(st::slide_templates_remove(world.sharing, "s1", false)).ok());
    EXPECT_TRUE(picture("slides", "shared-deck"));
    ASSERT_TRUE(world.run(st::slide_templates_remove(world.sharing, "s3", false)).ok());
    EXPECT_FALSE(picture("slides", "own-deck"));
    ASSERT_TRUE(world.run(st::slide_templates_remove(world.sharing, "s2", false)).ok());
    EXPECT_FALSE(picture("slides", "shared-deck"));

    // The document twin looks only at its own list.
    File rest;
    // "s9" exists, but only among the decks. Asking the document function to remove it must fail
    // and leave the store as it was.
    rest.google_slides = {slides_template("s9", "Nine", "deck-9")};
    rest.google_docs = {docs_template("d1", "Doc", "own-doc")};
    world.put_store(rest);
    const auto wrong_twin = world.run(st::doc_templates_remove(world.sharing, "s9", false));
    ASSERT_FALSE(wrong_twin.ok());
    EXPECT_EQ(wrong_twin.error(), kNoLongerSavedText);
    const auto unknown = world.run(st::slide_templates_remove(world.sharing, "nope", false));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), kNoLongerSavedText);
    EXPECT_EQ(world.store(), rest);
    ASSERT_TRUE(world.run(st::doc_templates_remove(world.sharing, "d1", false)).ok());
    EXPECT_FALSE(picture("docs", "own-doc"));
    // Signed out, removals are purely local, so the service hears nothing of them.
    EXPECT_TRUE(world.google.service_requests().empty());
}

TEST_F(SignedOut, eight_adds_beside_merges_of_the_service_list_lose_nothing) {
    // The synchronisation offered its uploads before these adds began.
    auto store = st::template_store();
    ASSERT_TRUE(store->pending().empty());
    // The one template the service lists. Each merge brings it into the store again while the adds
    // write their own records to the same list, so a lost update would show as a missing name.
    sharing::RemoteTemplate listed;
    listed.kind = "gslides";
    listed.id = "svc-1";
    listed.name = "From the service";
    listed.file_id = "svc-deck";
    listed.url = "u";
    listed.space_type = "project";
    listed.space_id = "proj-1";
    listed.space_name = "Marketing";

    // Keeps the merging thread going until all adds are done. It is atomic because one thread
    // writes it while another reads it.
    std::atomic<bool> adding{true};
    // From here until both kinds of thread are joined, only EXPECT is used. An ASSERT would return
    // from the test, and destroying a thread that is still joinable ends the program.
    std::thread merging([&] {
        while (adding.load()) EXPECT_TRUE(store->apply_remote({listed}, {}).ok());
    });
    // Builds ids of 25 + 18 + 1 = 44 characters that differ only in the last digit, so no add is
    // refused because its deck is already saved.
    auto deck_of = [](int i) { return "1eightDecksBesideOneMerge" + std::string(18, 'x') + std::to_string(i); };
    // All decks are registered before the first add starts, so each add finds its own.
    for (int i = 0; i < 8; ++i) {
        world.google.add_presentation(
            Json{{"presentationId", deck_of(i)}, {"title", "t"}, {"revisionId", "r"}, {"slides", Json::array()}});
    }
    std::vector<std::thread> adders;
    // Sized in advance, so each thread writes its own slot and the vector never moves its
    // elements. A slot that was never filled reports "not run" as its error.
    std::vector<core::Result<Json>> added(8, core::fail("not run"));
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, because the loop changes it while the threads run. The
        // rest is shared by reference and outlives them, as they are joined below.
        adders.emplace_back([&, i] {
            added[i] = world.run(st::slide_templates_add(world.sharing, world.context(),
                                                         st::NewTemplate{"Deck " + std::to_string(i), deck_of(i)}));
        });
    }
    for (auto& adder : adders) adder.join();
    for (const auto& outcome : added) EXPECT_TRUE(outcome.ok()) << outcome.error();
    adding = false;
    merging.join();
    // One more merge after all adds, so the result does not depend on when the merging thread last
    // ran.
    ASSERT_TRUE(store->apply_remote({listed}, {}).ok());

    const auto saved = world.store().google_slides;
    // One record from the service plus eight added here. The service's comes first; the eight may
    // finish in any order, so their names are compared as a set.
    ASSERT_EQ(saved.size(), 9u);
    EXPECT_EQ(saved[0].id, "svc-1");
    std::set<std::string> names;
    for (const auto& t : saved) names.insert(t.name);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(names.count("Deck " + std::to_string(i))) << i;
}

// With a sign-in, an add creates the template on the service, and the following sync writes it to
// the local store. The answers are therefore checked against what the sync stored.
class SignedIn : public testing::Test {
   protected:
    ServiceWorld world;
};

TEST_F(SignedIn, an_added_deck_is_created_on_the_service_and_answered_as_the_sync_stored_it) {
    // The space must be known to the service beforehand, since its listing is what supplies the
    // name "Marketing" to the stored record.
    world.google.add_template_space(Json{{"type", "project"},
                                         {"id", "proj-1"},
                                         {"name", "Marketing"},
                                         {"can_edit", true},
                                         {"templates", Json::array()}});
    const auto added = world.run(st::slide_templates_add(
        world.sharing, world.context(), st::NewTemplate{" Board ", deck_id, st::SpaceRef{"project", "proj-1"}, true}));
    ASSERT_TRUE(added.ok()) << added.error();
    const auto created = world.google.template_operations();
    ASSERT_EQ(created.size(), 1u);
    // The name is sent trimmed and the bare deck id as a full editor address. The space goes out
    // as type and id alone.
    EXPECT_EQ(created[0]["body"], (Json{{"kind", "gslides"},
                                        {"name", "Board"},
                                        {"file_id", deck_id},
                                        {"url", kFixtureDeckUrl},
                                        {"space", {{"type", "project"}, {"id", "proj-1"}}}}));
    const auto saved = world.store().google_slides;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(*added, to_json(saved[0]));
    EXPECT_EQ(saved[0].shared.space, (TemplateSpace{"project", "proj-1", "Marketing"}));

    // A document without a space: no "space" member is sent.
    const auto doc = world.run(st::doc_templates_add(world.sharing, world.context(),
                                                     st::NewTemplate{"Minutes", document_id, std::nullopt, false}));
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto second = world.google.template_operations().at(1)["body"];
    EXPECT_FALSE(second.contains("space"));
    EXPECT_EQ(second["kind"], "gdocs");
    EXPECT_EQ(second["url"], kFixtureDocUrl);
    // The id in the answer is that of the record the sync wrote to the list of documents.
    EXPECT_EQ(world.store().google_docs.at(0).id, doc->at("id"));
}

TEST_F(SignedIn, a_template_the_sync_could_not_bring_answers_the_reopen_sentence) {
    // Only the listing fails, not the POST that creates the template. The add thus succeeds on the
    // service but cannot find its record in the store afterwards.
    world.google.fail({"/api/document-templates", false, "GET"}, 1, 500, R"({"message": "down"})");
    const auto added = world.run(st::slide_templates_add(world.sharing, world.context(),
                                                         st::NewTemplate{"Board", deck_id, std::nullopt, false}));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), st::kReopenTemplatesText);
    EXPECT_EQ(world.google.template_operations().size(), 1u);  // it exists on the service all the same
}

TEST_F(SignedIn, shared_templates_are_removed_and_moved_on_the_service_and_others_refused_before_any_request) {
    // Two shared templates that differ in what may be done: "t-open" can be edited and has version
    // 4, "t-closed" cannot. The version returns in the move request below.
    world.google.add_template_space(Json{{"type", "project"},
                                         {"id", "proj-1"},
                                         {"name", "Marketing"},
                                         {"can_edit", true},
                                         {"templates", Json::array({Json{{"id", "t-open"},
                                                                         {"kind", "gslides"},
                                                                         {"name", "Open"},
                                                                         {"file_id", "f1"},
                                                                         {"url", "u"},
                                                                         {"can_edit", true},
                                                                         {"version", 4}}})}});
    world.google.add_template_space(Json{{"type", "organization"},
                                         {"id", "org"},
                                         {"name", "Org"},
                                         {"can_edit", false},
                                         {"templates", Json::array({Json{{"id", "t-closed"},
                                                                         {"kind", "gdocs"},
                                                                         {"name", "Closed"},
                                                                         {"file_id", "f2"},
                                                                         {"url", "u"},
                                                                         {"can_edit", false},
                                                                         {"version", 1}}})}});
    // Brings both templates into the store first, because the refusals below are decided from the
    // stored records without asking the service.
    ASSERT_TRUE(world.run(sharing::sync_now(world.sharing)).value());
    File local = world.store();
    // Added after the sync as a purely local record, one the service has never heard of.
    local.google_slides.push_back(slides_template("local-1", "Mine", "f3"));
    world.put_store(local);

    const std::size_t before = world.google.template_operations().size();
    const st::SpaceRef org{"organization", "org"};
    const struct {
        const char* name;
        core::Status outcome;
        std::string error;
    } refusals[] = {
        {"remove closed", world.run(st::slide_templates_remove(world.sharing, "t-closed", false)),
         std::string(st::kOwnersOnlyText)},
        {"move closed", world.run(st::document_template_move(world.sharing, "t-closed", org)),
         std::string(st::kOwnersOnlyText)},
        {"move local", world.run(st::document_template_move(world.sharing, "local-1", org)),
         std::string(st::kSavedOnlyHereText)},
        {"move unknown", world.run(st::document_template_move(world.sharing, "nope", org)),
         std::string(st::kSavedOnlyHereText)},
    };
    for (const auto& r : refusals) {
        ASSERT_FALSE(r.outcome.ok()) << r.name;
        EXPECT_EQ(r.outcome.error(), r.error) << r.name;
    }
    EXPECT_EQ(world.google.template_operations().size(), before);

    // The move goes with the stored version; the store follows the service.
    const st::SpaceRef own{"user", "me"};
    ASSERT_TRUE(world.run(st::document_template_move(world.sharing, "t-open", own)).ok());
    // Version 4 is the one from the listing above, sent along with the new space.
    EXPECT_EQ(world.google.template_operations().back()["body"],
              (Json{{"space", {{"type", "user"}, {"id", "me"}}}, {"version", 4}}));
    const auto moved = world.store().google_slides;
    ASSERT_FALSE(moved.empty());
    // The local deck was appended at the end, so the moved one is expected at the front, now in
    // the user's own space.
    EXPECT_EQ(moved[0].shared.space->type, "user");

    // The document twin removes a shared deck on the service too.
    ASSERT_TRUE(world.run(st::doc_templates_remove(world.sharing, "t-open", true)).ok());
    EXPECT_EQ(world.google.template_operations().back()["method"], "DELETE");
    for (const auto& t : world.store().google_slides) EXPECT_NE(t.id, "t-open");
}

TEST_F(SignedIn, a_copy_to_a_space_sends_only_what_was_given_and_answers_after_the_sync) {
    world.google.add_template_space(Json{
        {"type", "project"},
        {"id", "proj-1"},
        {"name", "Marketing"},
        {"can_edit", true},
        {"templates",
         Json::array({Json{
             {"id", "t1"}, {"kind", "gslides"}, {"name", "Open"}, {"file_id", "f1"}, {"url", "u"}, {"version", 1}}})}});
    // The name is sent as "Q3 copy" without its outer blanks, and the final true shows up as the
    // header checked below.
    const auto copied =
        world.run(st::document_template_copy_to(world.sharing, "t1", st::SpaceRef{"user", "me"}, "  Q3 copy ", true));
    ASSERT_TRUE(copied.ok()) << copied.error();
    const auto sent = world.sent("/api/document-templates/t1/copy");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::parse_json(sent[0].body).value(),
              (Json{{"space", {{"type", "user"}, {"id", "me"}}}, {"name", "Q3 copy"}}));
    EXPECT_EQ(sent[0].header("X-Plotwright-Via-Agent"), "1");
    const auto names = world.store().google_slides;
    // Looks through the whole list, because the original stands there too and the place of the
    // copy is not fixed.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& t) { return t.name == "Q3 copy"; }));

    world.google.fail({"/api/document-templates/t1/copy", false, "POST"}, 1, 404, R"({"message": "no route here"})");
    // Taken before the refused call. The count for this shorter path also includes requests to the
    // copy address below it, so the refused POST adds one and a sync after it would add more.
    const std::size_t listings = world.sent("/api/document-templates").size();
    const auto refused =
        world.run(st::document_template_copy_to(world.sharing, "t1", std::nullopt, std::nullopt, false));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), sharing::kUnsupportedText);
    EXPECT_EQ(world.sent("/api/document-templates").size(), listings + 1);  // the refused POST, no sync
}

}  // namespace
}  // namespace templatestest
