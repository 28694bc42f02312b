// The template guide commands called by a page the whole way a page's call
// goes, with the states start-up registers and the loopback fake as Google
// and the service: listing and reading guides, saving one against its
// version, the guide behind a copy, a template's editions, and the slide
// maps and pictures of templates and decks.
#include "commands/template_guide_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "crypto/crypto.h"
#include "dispatch_fixture.h"
#include "gslides/client.h"
#include "popup/app_state.h"
#include "pptx_template_sync/shared_sync.h"
#include "pptx_slide_map/slide_map.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "slide_templates/hooks.h"
#include "slide_templates/store.h"
#include "support/fake_google.h"
#include "template_guides/hooks.h"
#include "workspaces/state.h"

namespace template_guide_commands_test {
namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace gc = gslides::client;
namespace st = slide_templates;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// Builds one template record as the service lists it. The guide's version is counted apart from
// the template's own, which is fixed at 1 here; templates without a guide are given 0.
Json listed(const std::string& id, const std::string& kind, const std::string& name, const std::string& file_id,
            std::uint64_t guide_version, bool can_edit = true) {
    return Json{{"id", id},         {"kind", kind},         {"name", name},
                {"file_id", file_id}, {"url", "u-" + id},   {"can_edit", can_edit},
                {"version", 1},     {"guide_version", guide_version}};
}

// Holds a Hub that has already synchronised with the fake service: five templates in two spaces,
// one of them with a guide. The tests call commands through the page, then compare the requests
// the fake received, the events noted here and the files under the application's data folder.
class TemplateGuideCommands : public DispatchTest {
   protected:
    TemplateGuideCommands() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        // Workspaces live in global state, so they are cleared here and again in the destructor.
        // Otherwise a project added by one test would still be there in the next.
        workspaces::reset_for_testing();
        auto sessions = std::make_shared<session::SessionState>();
        states->manage(sessions);
        sharing::Options options{.sessions = sessions, .runtime = &runtime};
        // Sharing and the Google access below report into one list, so events_named can look for a
        // changed guide and for a grant prompt alike.
        options.emit = [this](std::string_view name, const Json& payload) { note(name, payload); };
        sharing = sharing::Sharing::create(std::move(options));
        states->manage(sharing);
        // The three installs come before the synchronisation at the end of the constructor, which
        // has to bring in the templates, the PowerPoint file and the guide.
        st::install(*sharing);
        pptx_template_sync::install(*sharing);
        template_guides::install(sharing);
        gc::AccessOptions access;
        access.session_token = [] { return std::optional<std::string>("session-token"); };
        access.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        access.emit = [this](std::string_view name, const Json& payload) { note(name, payload); };
        access.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        states->manage(std::make_shared<gc::Access>(std::move(access)));
        states->manage(windows);

        // Each entry has a part to play: t-deck has a guide at version 2, t-doc has none, and t-ro
        // may not be edited.
        google.add_template_space(Json{{"type", "project"},
                                       {"id", "proj-1"},
                                       {"name", "Design"},
                                       {"can_edit", true},
                                       {"templates", Json::array({listed("t-deck", "gslides", "Weekly", deck_id, 2),
                                                                  listed("t-doc", "gdocs", "Memo", document_id, 0),
                                                                  listed("t-ro", "gslides", "Locked", "ro-1", 1, false)})}});
        // A template outside any project, for the cases where the kind of space decides what is
        // done, such as asking the service for editions.
        google.add_template_space(Json{{"type", "user"},
                                       {"id", "me"},
                                       {"name", "Mine"},
                                       {"can_edit", true},
                                       {"templates", Json::array({listed("t-mine", "gslides", "Personal deck", "m-1", 0)})}});
        // The guide's version 2 has to agree with the guide_version that t-deck is listed with
        // above, or the cached guide would not count as current.
        google.set_template_guide(
            "t-deck", Json::parse(R"({"version": 2, "guide": {"purpose": "Weekly numbers", "cadence": "weekly",
                                  "naming": "Weekly {yyyy}-W{week}", "slides": {"s1": {"title": "Cover"}}}})"));
        // The file's content is blank(), so tests can work out the expected hash and slide map by
        // calling blank() again.
        google.add_shared_pptx("proj-1", "t-pptx", "Quarterly", blank());
        page = open("hub");
        sync();
        // What that first synchronisation announced is not any test's.
        std::lock_guard lock(mutex);
        events.clear();
    }

    // Undoes the installs starting from the last layer: the guides, then sharing's hold on the
    // templates, then the store's hooks.
    ~TemplateGuideCommands() override {
        template_guides::uninstall(*sharing);
        sharing->register_templates(nullptr);
        st::uninstall();
        workspaces::reset_for_testing();
    }

    // Waits until a whole synchronisation has ended. value_or(false) turns a missing result into a
    // failure just like a false one. As this is a void function it may use ASSERT, which the
    // constructor calling it may not.
    void sync() { ASSERT_TRUE(runtime.block_on(sharing::sync_now(sharing)).value_or(false)); }
    // Common end of both emit callbacks. It takes the lock because a callback need not come on the
    // test's own thread.
    void note(std::string_view name, const Json& payload) {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), payload);
    }
    // Answers copies made under the lock, in the order the events came, so a test can compare the
    // complete list and thereby also the number of events.
    std::vector<Json> events_named(std::string_view name) {
        std::lock_guard lock(mutex);
        std::vector<Json> found;
        for (const auto& [event, payload] : events) {
            if (event == name) found.push_back(payload);
        }
        return found;
    }
    // Has to give the same bytes at each call: tests compare its hash and its slide map with a
    // file stored from an earlier call.
    static std::string blank() { return st::pptx_template_bytes_of(st::blank_template()).value(); }
    // Where the cached guide of one template lies, named by the template's id. Tests read it,
    // delete it, or check that it was not made.
    fs::path cache_file(const std::string& id) const { return home.app_data() / "template-guides" / (id + ".json"); }
    // "METHOD target" of the service requests from index `from` on.
    std::vector<std::string> service_calls_since(std::size_t from) const {
        // With `from` set to the number of requests counted earlier, the list holds exactly those
        // that came later; if there were none it is empty.
        std::vector<std::string> calls;
        // One copy for the whole loop, so a request arriving meanwhile cannot change the list
        // being walked.
        const auto all = google.service_requests();
        for (std::size_t i = from; i < all.size(); ++i) calls.push_back(all[i].method + " " + all[i].target);
        return calls;
    }
    // Goes through update_store instead of writing a new file, so the templates that the
    // synchronisation stored stay beside the added origins.
    void add_origins(std::vector<st::Origin> origins) {
        ASSERT_TRUE(st::update_store([&](st::File& store) -> core::Result<bool> {
                        store.origins.insert(store.origins.end(), origins.begin(), origins.end());
                        return true;
                    }).ok());
    }

    hubtest::FakeGoogle google;
    std::shared_ptr<popup::AppState> windows = std::make_shared<popup::AppState>();
    std::shared_ptr<sharing::Sharing> sharing;
    std::shared_ptr<platform::RecordingDriver> page;
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> events;
};

// Tells the cache from the service by counting requests: listing must cause none, and reading one
// guide causes one or none depending on the cache and on "fresh".
TEST_F(TemplateGuideCommands, the_list_reads_only_the_cache_and_get_fetches_what_is_not_current) {
    // The synchronisation's last step cached the one guide there is.
    const std::size_t before = google.service_requests().size();
    auto list = page->invoke("template_guides_list", Json::object());
    ASSERT_TRUE(list.ok()) << *list.error;
    // Three templates from the project's listing, its PowerPoint template, and the one in the
    // user's own space.
    ASSERT_EQ(list.json->size(), 5u);
    // One entry joins two sources: cadence, naming and purpose come from the cached guide, the
    // rest from the synchronised listing. The service's kind "gslides" is answered as "slides".
    EXPECT_EQ((*list.json)[0], Json::parse(R"({"cadence": "weekly", "can_edit": true, "file_id": ")" +
                                          std::string(deck_id) + R"(", "guide_version": 2, "id": "t-deck",
                                          "kind": "slides", "name": "Weekly", "naming": "Weekly {yyyy}-W{week}",
                                          "purpose": "Weekly numbers",
                                          "space": {"id": "proj-1", "name": "Design", "type": "project"},
                                          "url": "u-t-deck"})"));
    std::vector<std::string> kinds;
    for (const Json& entry : *list.json) kinds.push_back(entry.at("kind").get<std::string>());
    // The list is grouped by kind and not by space: the user's own deck stands among the first
    // three, ahead of the project's document.
    EXPECT_EQ(kinds, (std::vector<std::string>{"slides", "slides", "slides", "docs", "pptx"}));
    // Without a cached guide the member is left out, not set to null.
    EXPECT_FALSE((*list.json)[1].contains("purpose"));
    EXPECT_EQ(google.service_requests().size(), before);

    // Deletes the cached guide, so the first read below has to ask the service.
    fs::remove(cache_file("t-deck"));
    // The rows depend on their order: the first read fills the cache again, which is why the
    // second needs no request. " design / WEEKLY " also shows that a template can be named by
    // space and name, whatever the case and the blanks around it.
    const struct {
        Json args;
        std::size_t requests;
    } reads[] = {
        {Json{{"template", " design / WEEKLY "}}, 1},           // nothing cached yet
        {Json{{"template", "t-deck"}}, 0},                      // the cache is current
        {Json{{"template", "Weekly"}, {"fresh", true}}, 1},     // fresh asks anyway
        {Json{{"template", "t-deck"}, {"fresh", false}}, 0},
    };
    for (const auto& read : reads) {
        const std::size_t asked = google.service_requests().size();
        auto got = page->invoke("template_guide_get", read.args);
        ASSERT_TRUE(got.ok()) << *got.error;
        EXPECT_EQ(google.service_requests().size() - asked, read.requests) << read.args.dump();
        EXPECT_EQ(got.json->at("template").at("id"), "t-deck");
        EXPECT_EQ(got.json->at("guide").at("guide").at("purpose"), "Weekly numbers");
    }
    // Compared as text: the file holds the guide record just as the service keeps it, in compact
    // form, without the template's own data.
    EXPECT_EQ(hubtest::read_file(cache_file("t-deck")), core::to_compact_json(*google.template_guide("t-deck")));

    // The blanks around the name are gone from the message, so the name is trimmed before it is
    // looked up and quoted.
    auto missing = page->invoke("template_guide_get", Json{{"template", " Nope "}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(*missing.error, "There is no template \"Nope\" with a guide. list_templates names them.");
}

// Follows one save through its effects in turn: the service's copy, the cache file, the event, and
// the synchronisation that brings the listing up to date.
TEST_F(TemplateGuideCommands, a_saved_guide_is_cached_announced_and_synchronised) {
    const std::size_t before = google.service_requests().size();
    const Json guide = Json::parse(R"({"purpose": "Numbers for the board", "naming": "Board {Month}"})");
    auto saved = page->invoke("template_guide_save",
                              Json{{"template", "t-deck"}, {"guide", guide}, {"version", 2}, {"viaAgent", true}});
    ASSERT_TRUE(saved.ok()) << *saved.error;
    // The save names the version it was based on, 2, and the service answers with the next one, 3.
    // That answer is what gets cached, not what the page sent.
    EXPECT_EQ(saved.json->at("version"), 3);
    EXPECT_EQ(saved.json->at("guide"), guide);
    EXPECT_EQ(*saved.json, *google.template_guide("t-deck"));
    EXPECT_EQ(hubtest::read_file(cache_file("t-deck")), core::to_compact_json(*saved.json));
    // Comparing the whole list also shows that the change was announced once, with the template's
    // id alone.
    EXPECT_EQ(events_named("template-guide-changed"), (std::vector<Json>{Json{{"id", "t-deck"}}}));

    const auto calls = service_calls_since(before);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "PUT /api/document-templates/t-deck/guide");
    // The count taken before the call is also the index of the first request made after it, here
    // the PUT.
    const auto put = google.service_requests()[before];
    // viaAgent travels as a header. The body, compared whole below, holds only the guide and the
    // version.
    EXPECT_EQ(put.header("X-Plotwright-Via-Agent"), "1");
    EXPECT_EQ(core::parse_json(put.body).value(), Json({{"guide", guide}, {"version", 2}}));
    // The synchronisation ran and brought the new guide version into the store.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GET /api/document-templates"), calls.end());
    auto got = page->invoke("template_guide_get", Json{{"template", "t-deck"}});
    ASSERT_TRUE(got.ok()) << *got.error;
    // This number comes from the stored listing and not from the guide, so 3 shows that the store
    // has caught up with the save.
    EXPECT_EQ(got.json->at("template").at("guide_version"), 3);
    EXPECT_EQ(got.json->at("guide").at("guide").at("naming"), "Board {Month}");
}

// Five refusals, some settled in the Hub and some by the service. None of them may leave a cached
// guide, an event or a new version behind.
TEST_F(TemplateGuideCommands, refused_saves_say_why_and_change_nothing) {
    // Added after the last synchronisation: saved only on this Hub.
    ASSERT_TRUE(st::update_store([](st::File& store) -> core::Result<bool> {
                    store.google_slides.push_back(st::SlideTemplate{"t-local", "Local", "u", "l-1", std::nullopt, {}});
                    return true;
                }).ok());
    // Makes the service refuse the document's guide with an errors object. The command has to
    // answer with the message inside it, not with the bare status.
    google.fail({.path = "/api/document-templates/t-doc/guide", .method = "PUT"}, 1, 500,
                R"({"errors": {"guide": ["is too long"]}})");
    // t-deck is saved from version 1 while the service holds 2, which makes the conflict. The
    // other rows differ in the template they name, since version 0 is right for a first guide.
    const struct {
        const char* template_id;
        int version;
        const char* error;
    } cases[] = {
        {"t-local", 0, "This template is saved only on this Hub. Sign in so Hub can upload it, then write its guide."},
        {"t-deck", 1, "Someone changed this guide a moment ago. Reload it to see their version."},
        {"t-ro", 0, "Only the people who may change this template can write its guide."},
        {"t-doc", 0, "is too long"},
        {"Nope", 0, "There is no template \"Nope\" with a guide. list_templates names them."},
    };
    for (const auto& c : cases) {
        const std::size_t before = google.service_requests().size();
        auto refused = page->invoke("template_guide_save",
                                    Json{{"template", c.template_id}, {"guide", Json::object()}, {"version", c.version}});
        ASSERT_FALSE(refused.ok()) << c.template_id;
        EXPECT_EQ(*refused.error, c.error);
        const auto calls = service_calls_since(before);
        // At most the refused PUT: no synchronisation follows a refusal.
        EXPECT_LE(calls.size(), 1u) << c.template_id;
        // The std::string makes this a comparison of text; two plain character pointers would be
        // compared by address.
        if (c.template_id == std::string("t-local")) {
            EXPECT_TRUE(calls.empty());
        }
    }
    // Only the guide the first synchronisation read is cached, as it was.
    EXPECT_EQ(hubtest::read_file(cache_file("t-deck")), core::to_compact_json(*google.template_guide("t-deck")));
    for (const char* id : {"t-local", "t-ro", "t-doc"}) EXPECT_FALSE(fs::exists(cache_file(id))) << id;
    EXPECT_TRUE(events_named("template-guide-changed").empty());
    // The service kept version 2 as well, so the save based on version 1 did not get through.
    EXPECT_EQ(google.template_guide("t-deck")->at("version"), 2);
}

// This reply has no data member around the guide, so the reply itself has to be taken as the guide
// record.
TEST_F(TemplateGuideCommands, a_save_reply_without_data_is_stored_whole) {
    // The version the service lists, so the synchronisation that follows keeps the cache.
    const Json whole = Json::parse(R"({"version": 2, "guide": {"purpose": "p"}, "can_edit": true})");
    // The reply's guide differs from the empty one sent below, so the checks can tell that the
    // reply was kept and not the argument.
    google.fail({.path = "/api/document-templates/t-deck/guide", .method = "PUT"}, 1, 200, whole.dump());
    auto saved = page->invoke("template_guide_save", Json{{"template", "Weekly"}, {"guide", Json::object()}, {"version", 2}});
    ASSERT_TRUE(saved.ok()) << *saved.error;
    EXPECT_EQ(*saved.json, whole);
    // Members the Hub has no need to know are kept too, as the file is the complete reply.
    EXPECT_EQ(hubtest::read_file(cache_file("t-deck")), whole.dump());
}

// An origin ties a copy to its template, so the answer needs both: the origin recorded for the
// file and the template still in the store. The cases take one or the other away.
TEST_F(TemplateGuideCommands, the_guide_behind_a_file_names_its_template_and_whether_it_changed) {
    hubtest::TempDir dir;
    const fs::path copy = dir / "Quarterly copy.pptx";
    hubtest::write_file(copy, blank());
    // The origin is recorded under the path with links resolved. A temporary folder can itself be
    // reached through a link, and then the plain path would not match.
    const std::string copy_path = fs::canonical(copy).string();
    // The hash of the template's bytes when the copy was made, against which a later change to the
    // template shows.
    const std::string blank_sha = crypto::sha256_hex(blank());
    // In order: kind, copied file, template, guide version at the time of copying, hash of the
    // template, and time in seconds. The hash is filled for the PowerPoint copy alone. The last
    // origin names a template that the store does not have.
    add_origins({{"slides", "copyDeck0123456789abcdef", "t-deck", 2, "", 1'700'000'000},
                 {"docs", "copyDoc0123456789abcdefgh", "t-doc", 0, "", 1'700'000'100},
                 {"pptx", copy_path, "t-pptx", 0, blank_sha, 1'700'000'200},
                 {"slides", "goneTemplate0123456789ab", "t-gone", 1, "", 1'700'000'300}});

    auto deck = page->invoke("template_guide_for_file", Json{{"reference", "gslides:copyDeck0123456789abcdef"}});
    ASSERT_TRUE(deck.ok()) << *deck.error;
    EXPECT_EQ(deck.json->at("template").at("id"), "t-deck");
    EXPECT_EQ(deck.json->at("guide").at("version"), 2);
    EXPECT_EQ(deck.json->at("made_with_guide_version"), 2);
    EXPECT_EQ(deck.json->at("made_at"), 1'700'000'000);
    EXPECT_EQ(deck.json->at("template_changed_since_copy"), false);

    auto doc = page->invoke("template_guide_for_file", Json{{"reference", "gdocs:copyDoc0123456789abcdefgh"}});
    ASSERT_TRUE(doc.ok()) << *doc.error;
    EXPECT_EQ(doc.json->at("template").at("kind"), "docs");
    // A template without a guide answers an empty one at version 0 instead of null, so null is
    // left to mean that no template is known for the file.
    EXPECT_EQ(doc.json->at("guide"), Json::parse(R"({"can_edit": true, "guide": {}, "version": 0})"));

    // The copy through a relative spelling of its path; the template file unchanged, then changed.
    const std::string spelled = (dir / "." / "Quarterly copy.pptx").string();
    // The extra "." makes the text differ from the recorded path though both name one file, so a
    // plain comparison of strings would miss the origin.
    auto same = page->invoke("template_guide_for_file", Json{{"reference", spelled}});
    ASSERT_TRUE(same.ok()) << *same.error;
    EXPECT_EQ(same.json->at("template").at("id"), "t-pptx");
    EXPECT_EQ(same.json->at("template_changed_since_copy"), false);
    // One added blank is enough: the stored template's hash no longer equals the one in the
    // origin.
    hubtest::write_file(st::stored_pptx("t-pptx").value(), blank() + " ");
    auto changed = page->invoke("template_guide_for_file", Json{{"reference", spelled}});
    ASSERT_TRUE(changed.ok()) << *changed.error;
    EXPECT_EQ(changed.json->at("template_changed_since_copy"), true);

    // Three ways to have no answer: a deck without an origin, an origin whose template is gone,
    // and a path with no file. Each call still succeeds, with null.
    for (const char* unknown : {"gslides:notACopy0123456789abcdef", "gslides:goneTemplate0123456789ab", "/no/such.pptx"}) {
        auto none = page->invoke("template_guide_for_file", Json{{"reference", unknown}});
        ASSERT_TRUE(none.ok()) << *none.error;
        EXPECT_TRUE(none.json->is_null()) << unknown;
    }
    // A reference that cannot name a file at all is an error, unlike one that names a file without
    // a known template.
    auto bad_doc = page->invoke("template_guide_for_file", Json{{"reference", "gdocs:"}});
    ASSERT_FALSE(bad_doc.ok());
    EXPECT_EQ(*bad_doc.error, "\"gdocs:\" names no document.");
    auto bad_deck = page->invoke("template_guide_for_file", Json{{"reference", "https://example.com/deck"}});
    ASSERT_FALSE(bad_deck.ok());
    EXPECT_TRUE(bad_deck.error->starts_with("\"https://example.com/deck\" is not a Google Slides presentation"))
        << *bad_deck.error;
}

// Merges the editions the service lists with the origins kept on this Hub, newest first, and cuts
// the list at ten.
TEST_F(TemplateGuideCommands, editions_list_the_ten_newest_shared_and_local_copies) {
    // Shared editions are recorded by web address, while the answer names them as "gslides:" and
    // the id, so the command has to find the id in the address.
    const auto deck_url = [](const std::string& id) { return "https://docs.google.com/presentation/d/" + id + "/edit"; };
    // 10:00 at +01:00 is 09:00 UTC, which is the 1772701200 expected below; ignoring the offset
    // would give a time one hour later.
    google.add_template_edition("proj-1", Json{{"template_id", "t-deck"}, {"deck_url", deck_url("sharedA0123456789")},
                                               {"title", "Week 10"}, {"guide_version", 2},
                                               {"created_at", "2026-03-05T10:00:00+01:00"},
                                               {"made_by", {{"name", "Ana"}}}});
    // Has no creation time, so it counts as made at 0 and sorts behind everything dated.
    google.add_template_edition("proj-1", Json{{"template_id", "t-deck"}, {"deck_url", deck_url("sharedB0123456789")}});
    // An address without a deck's id gives no edition and is passed over, without failing the
    // listing.
    google.add_template_edition("proj-1", Json{{"template_id", "t-deck"}, {"deck_url", "not a deck"}});
    google.add_template_edition("proj-1", Json{{"template_id", "t-doc"}, {"deck_url", deck_url("otherTpl0123456789")}});
    hubtest::TempDir dir;
    hubtest::write_file(dir / "kept.pptx", "x");
    // sharedA is recorded here with a later time than the service gives; the shared record wins,
    // as its time below shows. deleted.pptx is never written, and a copy whose file is gone is not
    // listed.
    std::vector<st::Origin> origins = {
        {"slides", "sharedA0123456789", "t-deck", 2, "", 1'800'000'000},  // also shared: listed once
        {"pptx", (dir / "kept.pptx").string(), "t-deck", 0, "", 1'772'701'200},
        {"pptx", (dir / "deleted.pptx").string(), "t-deck", 0, "", 1'772'701'300},
        {"docs", "docCopy0123456789abcdef", "t-deck", 0, "", 5},
    };
    // Eight decks one second apart, so their order by time is certain: number 07 is the newest and
    // 00 the oldest.
    for (int i = 0; i < 8; ++i) {
        origins.push_back({"slides", fmt::format("localDeck{:02}0123456789", i), "t-deck", 0, "", 1'600'000'000u + i});
    }
    add_origins(origins);

    const std::size_t before = google.service_requests().size();
    auto listed_editions = page->invoke("template_editions", Json{{"template", "Weekly"}});
    ASSERT_TRUE(listed_editions.ok()) << *listed_editions.error;
    // A single request, limited to this template by its query.
    EXPECT_EQ(service_calls_since(before),
              std::vector<std::string>{"GET /api/projects/proj-1/template-editions?template_id=t-deck"});
    const Json& editions = listed_editions.json->at("editions");
    // Twelve candidates are left: two shared decks, kept.pptx, eight local decks and the document
    // copy. The two with the smallest times, 5 and 0, do not fit into ten.
    ASSERT_EQ(editions.size(), 10u);
    EXPECT_EQ(editions[0], Json::parse(R"({"guide_version": 2, "made_at": 1772701200, "made_by": "Ana",
                                          "path": "gslides:sharedA0123456789", "title": "Week 10"})"));
    // Equal times keep shared before local.
    EXPECT_EQ(editions[1], Json::parse(R"({"made_at": 1772701200, "path": ")" + (dir / "kept.pptx").string() + "\"}"));
    // Newest first: i = 0 expects deck 07 at index 2, and i = 6 expects deck 01 at index 8, which
    // leaves deck 00 for index 9.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(editions[2 + i].at("path"), fmt::format("gslides:localDeck{:02}0123456789", 7 - i));
    }
    // The rest fell off the end: the oldest local deck, the document copy at 5 s, and the
    // undated shared deck at 0.
    EXPECT_EQ(editions[9].at("path"), "gslides:localDeck000123456789");
    EXPECT_EQ(listed_editions.json->at("template").at("id"), "t-deck");

    // Only a project's Slides templates ask the service.
    add_origins({{"slides", "mineCopy0123456789abcd", "t-mine", 0, "", 7}});
    const std::size_t asked = google.service_requests().size();
    auto mine = page->invoke("template_editions", Json{{"template", "Personal deck"}});
    ASSERT_TRUE(mine.ok()) << *mine.error;
    EXPECT_EQ(google.service_requests().size(), asked);
    EXPECT_EQ(mine.json->at("editions"), Json::parse(R"([{"made_at": 7, "path": "gslides:mineCopy0123456789abcd"}])"));
}

// Covers what the service may get wrong, an unreadable time and a failed listing. Neither may keep
// the user from seeing the copies recorded on this Hub.
TEST_F(TemplateGuideCommands, an_undated_shared_edition_sorts_last_and_a_failed_listing_leaves_local_copies) {
    google.add_template_edition("proj-1", Json{{"template_id", "t-deck"},
                                               {"deck_url", "gslides:undated0123456789ab"},
                                               {"created_at", "last week"}});
    add_origins({{"docs", "docCopy0123456789abcdef", "t-deck", 0, "", 5}});
    auto listed_editions = page->invoke("template_editions", Json{{"template", "t-deck"}});
    ASSERT_TRUE(listed_editions.ok()) << *listed_editions.error;
    // "last week" is no time that can be read, so it counts as 0 and falls behind the copy at 5. A
    // shared edition keeps its unknown members as null, while a local one does not have them.
    EXPECT_EQ(listed_editions.json->at("editions"),
              Json::parse(R"([{"made_at": 5, "path": "gdocs:docCopy0123456789abcdef"},
                              {"guide_version": null, "made_at": 0, "made_by": null,
                               "path": "gslides:undated0123456789ab", "title": null}])"));

    // The listing's failure is not passed on: the call succeeds and answers the local copies
    // alone.
    google.fail({.path = "/api/projects/proj-1/template-editions", .method = "GET"}, 1, 500, "{}");
    auto failed = page->invoke("template_editions", Json{{"template", "t-deck"}});
    ASSERT_TRUE(failed.ok()) << *failed.error;
    EXPECT_EQ(failed.json->at("editions"), Json::parse(R"([{"made_at": 5, "path": "gdocs:docCopy0123456789abcdef"}])"));
}

// The template's kind decides where its map comes from: PowerPoint from the stored file, Slides
// from Google, and Docs is refused.
TEST_F(TemplateGuideCommands, slide_maps_of_templates_come_from_their_readers) {
    const std::size_t before = google.requests().size();
    auto doc = page->invoke("template_guide_slides", Json{{"template", "Memo"}});
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(*doc.error, "Only Google Slides and PowerPoint templates have slides.");
    // requests() covers Google and the service together, so the document was refused before
    // anything was asked.
    EXPECT_EQ(google.requests().size(), before);

    auto pptx = page->invoke("template_guide_slides", Json{{"template", "Design / Quarterly"}});
    ASSERT_TRUE(pptx.ok()) << *pptx.error;
    // The expected value comes from the same reader, so this checks which bytes and which title
    // reach it and not how it reads slides.
    EXPECT_EQ(*pptx.json, pptx_slide_map::slide_map(blank(), "Quarterly").value());

    auto deck = page->invoke("template_guide_slides", Json{{"template", "Weekly"}});
    ASSERT_TRUE(deck.ok()) << *deck.error;
    // The fixture deck's id shows that the template's file_id was followed, and not the template's
    // own id.
    EXPECT_EQ(deck.json->at("presentation_id"), deck_id);
    const auto fixture = google.presentation(deck_id);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(deck.json->at("slides").size(), fixture->at("slides").size());
}

// A picture comes back in the answer's bytes and not in its JSON. Errors come unchanged from
// whichever reader the template's kind leads to.
TEST_F(TemplateGuideCommands, thumbnails_are_raw_png_bytes_or_their_readers_errors) {
    const Json map = pptx_slide_map::slide_map(blank(), "Quarterly").value();
    ASSERT_FALSE(map.at("slides").empty());
    // Takes the key from the slide map, as a page would: the map's keys are what the thumbnail
    // command accepts.
    const std::string key = map.at("slides")[0].at("key").get<std::string>();
    auto png = page->invoke("template_guide_thumbnail", Json{{"template", "t-pptx"}, {"key", key}});
    ASSERT_TRUE(png.ok()) << *png.error;
    ASSERT_TRUE(png.bytes);
    // Draws the same slide directly with the width argument 480, so the command has to pass on the
    // same number. The lambda turns the drawn bytes into a string that can be compared.
    EXPECT_EQ(*png.bytes, [&] {
        const auto drawn = pptx_slide_map::slide_png(blank(), key, 480).value();
        return std::string(drawn.begin(), drawn.end());
    }());

    auto bad_key = page->invoke("template_guide_thumbnail", Json{{"template", "t-pptx"}, {"key", "cover"}});
    ASSERT_FALSE(bad_key.ok());
    EXPECT_EQ(*bad_key.error, "\"cover\" is not a slide id.");

    const std::string slide = google.presentation(deck_id)->at("slides")[0].at("objectId").get<std::string>();
    auto google_png = page->invoke("template_guide_thumbnail", Json{{"template", "Weekly"}, {"key", slide}});
    ASSERT_TRUE(google_png.ok()) << *google_png.error;
    ASSERT_TRUE(google_png.bytes);
    // Checks only the start of the PNG signature, enough to tell a picture from JSON or an error
    // text. The escape ends before the P, which is not a hexadecimal digit.
    EXPECT_TRUE(google_png.bytes->starts_with("\x89PNG"));

    // A Docs template goes the Slides way, and Google has no such deck.
    const std::size_t before = google.google_requests().size();
    auto doc = page->invoke("template_guide_thumbnail", Json{{"template", "Memo"}, {"key", slide}});
    ASSERT_FALSE(doc.ok());
    EXPECT_NE(*doc.error, "Only Google Slides and PowerPoint templates have slides.");
    // The growing count proves that Google was asked, so the refusal is Google's and not an early
    // check of the kind.
    EXPECT_GT(google.google_requests().size(), before);
}

// Takes the possible references in turn: a local file, a missing one, a link out of a project, a
// web address, a Google deck, and a deck without a grant.
TEST_F(TemplateGuideCommands, deck_slide_maps_read_local_files_and_google_decks_quietly) {
    hubtest::TempDir dir;
    // The folder's links are resolved first, so the error below can be compared with the path
    // exactly as given. The file's name without its ending becomes the title.
    const fs::path file = fs::canonical(dir.path()) / "Q3 Review.pptx";
    hubtest::write_file(file, blank());
    auto local = page->invoke("deck_slide_map", Json{{"reference", file.string()}});
    ASSERT_TRUE(local.ok()) << *local.error;
    EXPECT_EQ(*local.json, pptx_slide_map::slide_map(blank(), "Q3 Review").value());
    EXPECT_EQ(local.json->at("title"), "Q3 Review");

    const fs::path missing = fs::canonical(dir.path()) / "gone.pptx";
    auto gone = page->invoke("deck_slide_map", Json{{"reference", missing.string()}});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(*gone.error, "Could not read " + missing.string() + ": No such file or directory");

    // A project's link to a file outside it is refused.
    fs::create_directories(dir / "project");
    // The link lies inside the project folder while its target lies outside, so only resolving the
    // link shows where the file really is.
    fs::create_symlink(file, dir / "project" / "link.pptx");
    {
        // The lock is held for this block only and is free again before the page calls the
        // command, which has to look up the projects itself.
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Workspace project;
        project.id = "abcdef0123";
        project.root = fs::canonical(dir / "project");
        workspaces::index_mut().workspaces.push_back(project);
    }
    // Only the folder is made canonical and the link's name is added afterwards. Resolving the
    // whole path would give the target file, and the link would no longer be tested.
    const std::string link = (fs::canonical(dir / "project") / "link.pptx").string();
    auto linked = page->invoke("deck_slide_map", Json{{"reference", link}});
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(*linked.error, link + " is not inside the project folder (it may be a link to a file elsewhere).");

    // A web address ending in .pptx is a Google reference, not a file.
    auto web = page->invoke("deck_slide_map", Json{{"reference", "https://example.com/deck.pptx"}});
    ASSERT_FALSE(web.ok());
    EXPECT_TRUE(web.error->starts_with("\"https://example.com/deck.pptx\" is not a Google Slides presentation"))
        << *web.error;

    auto deck = page->invoke("deck_slide_map", Json{{"reference", std::string("gslides:") + deck_id}});
    ASSERT_TRUE(deck.ok()) << *deck.error;
    EXPECT_EQ(deck.json->at("presentation_id"), deck_id);

    // Without a grant the call fails and no prompt is raised.
    google.add_presentation(Json{{"presentationId", "ungranted0123456789abc"}, {"title", "T"}, {"slides", Json::array()}});
    google.set_verdict("ungranted0123456789abc", hubtest::BrokerVerdict::needs_permission());
    // Gives the bare id without "gslides:", which is taken as a reference to a deck too.
    auto refused = page->invoke("deck_slide_map", Json{{"reference", "ungranted0123456789abc"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(events_named(gc::kGrantNeededEvent).empty());
}

}  // namespace
}  // namespace template_guide_commands_test
