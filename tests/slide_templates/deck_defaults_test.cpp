// A deck's chart defaults over store files written here by hand: which
// target form wins, a template's own defaults before its origin, Blank's
// defaults, chart templates that are gone, the Drive tag of a copy made
// elsewhere (asked once), and clearing a deleted chart template's id.
#include "slide_templates/deck_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "pptx_file_head/preview_hooks.h"
#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "slide_templates/records.h"
#include "slide_templates/store.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace deck_defaults_test {

namespace fs = std::filesystem;
namespace gc = gslides::client;
namespace st = slide_templates;
using core::Json;
using hubtest::google_fixture::deck_id;

// Saved chart templates: "c-q3" and "c-board" exist, "c-gone" does not.
Json chart_store() {
    Json templates = Json::array();
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"c-default", "Default 1"}, {"c-q3", "Q3"}, {"c-board", "Board"}}) {
        templates.push_back({{"id", id},
                             {"name", name},
                             {"builtin", false},
                             {"style", Json::object()},
                             {"shared", false},
                             {"version", 0}});
    }
    // `default_id` names a saved chart template, yet no test here expects "c-default" back: a
    // target without defaults gives no id instead of falling back to this one.
    return {{"version", 1},
            {"default_id", "c-default"},
            {"seeded", true},
            {"templates", templates},
            {"owner_id", nullptr},
            {"dirty_ids", Json::array()},
            {"deleted_ids", Json::array()}};
}

// Adds the fields that Slides and Docs records have in common. The inherited id gets its own key,
// apart from the template's `chart_defaults_id`, so the tests can tell the two sources apart after
// a clearing.
Json shared_part(Json record, std::optional<std::string> inherited = std::nullopt) {
    record["can_edit"] = true;
    record["version"] = 0;
    record["guide_version"] = 0;
    if (inherited) record["inherited_chart_defaults_id"] = *inherited;
    return record;
}

// An id passed as `own` or `inherited` is written under its key; an absent one leaves the key out
// instead of writing null. For "t-inherit" the record therefore has the inherited "c-board" and no
// id of its own.
Json slides_record(const std::string& id, const std::string& presentation_id, std::optional<std::string> own,
                   std::optional<std::string> inherited = std::nullopt) {
    Json record{{"id", id},
                {"name", "Slides " + id},
                {"url", "https://docs.google.com/presentation/d/" + presentation_id + "/edit"},
                {"presentation_id", presentation_id}};
    if (own) record["chart_defaults_id"] = *own;
    return shared_part(std::move(record), std::move(inherited));
}

// The Docs counterpart of `slides_record`, with the same rule for absent ids but a document id and
// a document address.
Json docs_record(const std::string& id, const std::string& document_id, std::optional<std::string> own,
                 std::optional<std::string> inherited = std::nullopt) {
    Json record{{"id", id},
                {"name", "Docs " + id},
                {"url", "https://docs.google.com/document/d/" + document_id + "/edit"},
                {"document_id", document_id}};
    if (own) record["chart_defaults_id"] = *own;
    return shared_part(std::move(record), std::move(inherited));
}

// PowerPoint records do not go through `shared_part`, so they can name defaults of their own but
// never inherit any.
Json pptx_record(const std::string& id, std::optional<std::string> own) {
    Json record{{"id", id},    {"name", "Deck " + id}, {"file_name", id + ".pptx"},
                {"slides", 1}, {"builtin", false},     {"colors", Json::array()}};
    if (own) record["chart_defaults_id"] = *own;
    return record;
}

// One journal row, tying a target to the template it was made from. Every row gets the same `at`,
// so rows built here differ in kind, target and template but not in time.
Json origin(const std::string& kind, const std::string& target, const std::string& template_id) {
    return {{"kind", kind}, {"target", target}, {"template_id", template_id}, {"guide_version", 0}, {"at", 1700000000}};
}

// Ids of Google files in the store below; each at least 20 id characters.
const std::string kTemplateDeck = "1templateDeckOwnDefaults000001";
const std::string kBareTemplateDeck = "1templateDeckNoDefaults0000002";
const std::string kInheritingDeck = "1templateDeckInherits000000003";
const std::string kCopiedDeck = "1copiedDeckFromTemplate0000004";
const std::string kCopyOfGoneDefaults = "1copyWhoseDefaultsAreGone0005";
const std::string kCopyOfInheriting = "1copyOfInheritingTemplate0006";
const std::string kTemplateDoc = "1templateDocumentOwn000000007";
const std::string kCopiedDoc = "1copiedDocumentFromTpl0000008";

// Gives each test an isolated home with a chart template store and a slide template store on disk,
// plus two local decks. The tests then call the real lookups, which read those files.
class DeckDefaults : public testing::Test {
   protected:
    // The two local decks are written before `default_store()` runs, because it passes their paths
    // to `canonical_display` for the journal and the files should exist by then.
    DeckDefaults() {
        hubtest::write_file(home.app_data() / "chart-templates.json", chart_store().dump(2));
        // The file name is the template's id, "t-ppt-own". No journal row points at this path, so
        // a lookup of the file has to recognise it as the template's stored copy.
        stored_deck = home.app_data() / "templates" / "t-ppt-own.pptx";
        hubtest::write_file(stored_deck, "a stored template file");
        hubtest::write_file(made_from_blank, "made from Blank");
        hubtest::write_file(made_from_ppt, "made from a PowerPoint template");
        write_store(default_store());
    }
    // A test may install a lookup that captures the fixture. Resetting it here keeps later tests
    // from calling into a destroyed object.
    ~DeckDefaults() override { pptx_file_head::set_preview_lookups({}); }

    // The four Slides templates cover the four situations: an id of its own, none, an inherited
    // one, and one whose chart template is not saved. Tests refer to records by position, so keep
    // the order when adding more.
    Json default_store() const {
        Json store{{"google_slides", Json::array({
                                         slides_record("t-own", kTemplateDeck, "c-q3"),
                                         slides_record("t-bare", kBareTemplateDeck, std::nullopt),
                                         slides_record("t-inherit", kInheritingDeck, std::nullopt, "c-board"),
                                         slides_record("t-gone", "1templateWithGoneDefaults0009", "c-gone"),
                                     })},
                   {"powerpoint", Json::array({pptx_record("t-ppt-own", "c-board"), pptx_record("t-ppt-bare", {})})},
                   {"google_docs", Json::array({docs_record("t-doc", kTemplateDoc, "c-board")})},
                   {"excel", Json::array()},
                   {"word", Json::array()},
                   {"blank_chart_defaults_id", "c-q3"}};
        // The first two rows contradict the templates on purpose. `kTemplateDeck` names "c-q3"
        // itself while its origin would give "c-board", and `kBareTemplateDeck` names nothing
        // while its origin would give "c-q3".
        store["origins"] = Json::array({
            origin("slides", kTemplateDeck, "t-inherit"),  // a template's own defaults come first
            origin("slides", kBareTemplateDeck, "t-own"),
            origin("slides", kCopiedDeck, "t-own"),
            origin("slides", kCopyOfGoneDefaults, "t-gone"),
            origin("slides", kCopyOfInheriting, "t-inherit"),
            origin("docs", kCopiedDoc, "t-doc"),
            origin("pptx", st::canonical_display(made_from_blank), "blank"),
            origin("pptx", st::canonical_display(made_from_ppt), "t-ppt-own"),
        });
        return store;
    }

    // Replaces the whole file. A test that needs another store changes the Json from
    // `default_store()` and writes it again.
    void write_store(const Json& store) const {
        hubtest::write_file(home.app_data() / "slide-templates.json", store.dump(2));
    }
    // The raw text, for checking that an operation left the file's contents as they were,
    // formatting included.
    std::string store_text() const { return hubtest::read_file(home.app_data() / "slide-templates.json"); }

    hubtest::IsolatedHome home;
    hubtest::TempDir files;
    fs::path stored_deck;
    // Built from `files`, so this and the next member must stay declared after it. Both are set
    // before the constructor body writes to them.
    fs::path made_from_blank = files / "from-blank.pptx";
    fs::path made_from_ppt = files / "from-template.pptx";
};

// ------------------------------------------------------------------ deciding

TEST(DecidingChartDefaults, the_template_itself_before_its_origin_then_the_latest_origin) {
    // Works on a store in memory and writes no chart templates, yet ids such as "c-own" come back.
    // Whether a chart template still exists is therefore not part of this decision; the lookups by
    // target test that.
    st::File store;
    st::SlideTemplate own;
    own.id = "s-own";
    own.chart_defaults_id = "c-own";
    st::SlideTemplate inheriting;
    inheriting.id = "s-inherit";
    inheriting.shared.inherited_chart_defaults_id = "c-space";
    st::SlideTemplate blank_own;
    blank_own.id = "s-empty";
    // An id that is present but empty. It must count as no defaults, just like an absent one,
    // which the "deck-b" case checks through its origin.
    blank_own.chart_defaults_id = "";
    store.google_slides = {own, inheriting, blank_own};
    st::DocTemplate doc;
    doc.id = "d-1";
    doc.shared.inherited_chart_defaults_id = "c-doc-space";
    store.google_docs = {doc};
    st::PptxTemplate ppt;
    ppt.id = "p-1";
    ppt.chart_defaults_id = "c-ppt";
    store.powerpoint = {ppt};
    store.blank_chart_defaults_id = "c-blank";
    // "deck-a" has two rows, first "s-inherit" and then "s-own". The later one decides, so the
    // answer is "c-own" and not the inherited "c-space".
    store.origins = {
        {"slides", "deck-a", "s-inherit", 0, "", 1}, {"slides", "deck-a", "s-own", 0, "", 2},
        {"slides", "deck-b", "s-empty", 0, "", 3},   {"slides", "deck-c", "s-missing", 0, "", 4},
        {"docs", "doc-a", "d-1", 0, "", 5},          {"pptx", "/f/a.pptx", "blank", 0, "", 6},
        {"pptx", "/f/b.pptx", "p-1", 0, "", 7},      {"pptx", "/f/c.pptx", "s-own", 0, "", 8},
        {"slides", "deck-d", "s-inherit", 0, "", 9},
    };
    // Stands for a target that is not itself a template, so the origins are consulted. This
    // differs from `{true, std::nullopt}`, a template without defaults, which ends the search.
    const st::TemplateDefault not_template{};
    struct Case {
        std::string kind, key;
        st::TemplateDefault own;
        std::optional<std::string> expected;
    };
    // The "deck-a" cases share one journal and vary only the last argument. As a non-template the
    // deck gets "c-own" from its origin; as a template it gets its own id or nothing, and the
    // origin is ignored.
    const std::vector<Case> cases{
        {"slides", "deck-a", not_template, "c-own"},  // the last of two records wins
        {"slides", "deck-a", {true, "c-mine"}, "c-mine"},
        {"slides", "deck-a", {true, std::nullopt}, std::nullopt},
        {"slides", "deck-a", {true, ""}, std::nullopt},
        {"slides", "deck-b", not_template, std::nullopt},  // the template's id is empty
        {"slides", "deck-c", not_template, std::nullopt},  // the template is gone
        {"slides", "deck-z", not_template, std::nullopt},
        {"slides", "deck-d", not_template, "c-space"},   // the space's defaults stand in
        {"docs", "deck-a", not_template, std::nullopt},  // kind and key must both match
        {"docs", "doc-a", not_template, "c-doc-space"},
        {"pptx", "/f/a.pptx", not_template, "c-blank"},
        {"pptx", "/f/b.pptx", not_template, "c-ppt"},
        {"pptx", "/f/c.pptx", not_template, std::nullopt},  // a Slides template is no PowerPoint one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(st::chart_defaults_id_on(store, c.kind, c.key, c.own), c.expected) << c.kind << " " << c.key;
    }
}

// ------------------------------------------------------------------ recognising

TEST_F(DeckDefaults, each_target_form_finds_its_defaults) {
    // Plays the part of the Recent list and knows a single reference, which leads to the deck made
    // from "t-ppt-own". Other references are unknown to it.
    pptx_file_head::set_preview_lookups(
        {.recent_presentation_by_id = [this](std::string_view reference) -> std::optional<std::string> {
            if (reference == "pptx-file:00aa11bb22") return made_from_ppt.string();
            return std::nullopt;
        }});
    const std::string slides_url = "https://docs.google.com/presentation/d/";
    const std::string docs_url = "https://docs.google.com/document/d/";
    struct Case {
        const char* what;
        st::Target target;
        std::optional<std::string> expected;
    };
    // Where several forms are given, one is chosen and the rest are not tried, even if the chosen
    // one finds nothing. A document address beside a copied deck gives the document's "c-board",
    // not the deck's "c-q3"; "not a document" beside the same deck gives nothing. An unknown
    // pptx-file: reference likewise does not fall through to the deck address.
    const std::vector<Case> cases{
        {"a template's own defaults beat its origin",
         {.presentation_url = slides_url + kTemplateDeck + "/edit"},
         "c-q3"},
        {"a template without defaults has none despite an origin",
         {.preview_ref = "gslides:" + kBareTemplateDeck},
         std::nullopt},
        {"a template inheriting its space's defaults", {.preview_ref = kInheritingDeck}, "c-board"},
        {"a copy of a template", {.presentation_url = "  " + slides_url + kCopiedDeck + "/edit  "}, "c-q3"},
        {"a copy of a template inheriting", {.preview_ref = "gslides:" + kCopyOfInheriting}, "c-board"},
        {"a copy whose chart template was deleted", {.preview_ref = "gslides:" + kCopyOfGoneDefaults}, std::nullopt},
        {"a template whose chart template was deleted",
         {.preview_ref = "gslides:1templateWithGoneDefaults0009"},
         std::nullopt},
        {"a deck the store does not know", {.preview_ref = "gslides:1someDeckNobodyMade000000"}, std::nullopt},
        {"a document template", {.document_url = docs_url + kTemplateDoc + "/edit"}, "c-board"},
        {"a copy of a document template", {.preview_ref = "gdocs:" + kCopiedDoc}, "c-board"},
        {"a document address wins over a deck address",
         {.presentation_url = slides_url + kCopiedDeck + "/edit", .document_url = docs_url + kCopiedDoc + "/edit"},
         "c-board"},
        {"a document that names nothing tries nothing else",
         {.presentation_url = slides_url + kCopiedDeck + "/edit", .document_url = "not a document"},
         std::nullopt},
        {"a gdocs: reference wins over a file path",
         {.preview_ref = "gdocs:" + kCopiedDoc, .file_path = made_from_blank.string()},
         "c-board"},
        {"a file made from Blank", {.file_path = made_from_blank.string()}, "c-q3"},
        {"a file made from a PowerPoint template", {.file_path = " " + made_from_ppt.string() + " "}, "c-board"},
        {"a stored PowerPoint template file itself", {.file_path = stored_deck.string()}, "c-board"},
        {"a file path wins over a deck address and a pptx-file: reference",
         {.presentation_url = slides_url + kCopiedDeck + "/edit",
          .preview_ref = "pptx-file:00aa11bb22",
          .file_path = made_from_blank.string()},
         "c-q3"},
        {"a pptx-file: reference through the Recent list", {.preview_ref = "pptx-file:00aa11bb22"}, "c-board"},
        {"a pptx-file: reference the Recent list does not know",
         {.presentation_url = slides_url + kCopiedDeck + "/edit", .preview_ref = "pptx-file:ffffffffff"},
         std::nullopt},
        {"a file nobody made from a template", {.file_path = (files / "other.pptx").string()}, std::nullopt},
        {"an address that names no deck", {.presentation_url = "https://example.com/deck"}, std::nullopt},
        {"blank texts are absent", {.presentation_url = "  ", .preview_ref = "", .file_path = "\t"}, std::nullopt},
        {"no target", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(st::chart_defaults_for_target(c.target), c.expected) << c.what;
}

// The journal is cut off in the middle of its JSON. The lookup has no way to report an error here,
// so an unreadable store has to look like one without defaults; with the normal store this deck
// would give "c-q3".
TEST_F(DeckDefaults, a_store_that_does_not_read_gives_none) {
    hubtest::write_file(home.app_data() / "slide-templates.json", "{\"google_slides\": [");
    EXPECT_EQ(st::chart_defaults_for_target({.preview_ref = "gslides:" + kCopiedDeck}), std::nullopt);
}

// ------------------------------------------------------------------ clearing

TEST_F(DeckDefaults, clearing_removes_the_id_only_where_a_template_names_it_as_its_own) {
    // "c-board" is named by "t-ppt-own" and "t-doc" as their own and inherited by "t-inherit", so
    // one call shows both what is cleared and what is kept.
    st::clear_chart_defaults("c-board");
    const auto store = st::read_store();
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->blank_chart_defaults_id, std::optional<std::string>("c-q3"));
    // Positions follow `default_store()`: the first PowerPoint record is "t-ppt-own", the first
    // Docs record "t-doc". The Slides records 0, 2 and 3 are "t-own", "t-inherit" and "t-gone".
    EXPECT_EQ(store->powerpoint[0].chart_defaults_id, std::nullopt);
    EXPECT_EQ(store->google_docs[0].chart_defaults_id, std::nullopt);
    EXPECT_EQ(store->google_slides[0].chart_defaults_id, std::optional<std::string>("c-q3"));
    // Inherited ids are the space's, and the journal is history.
    EXPECT_EQ(store->google_slides[2].shared.inherited_chart_defaults_id, std::optional<std::string>("c-board"));
    EXPECT_EQ(store->origins.size(), 8u);

    // The second id is used both by Blank and by "t-own", so this call has to reach the store's
    // single Blank field as well as the template list.
    st::clear_chart_defaults("c-q3");
    // Files made earlier lose their defaults too. Their journal rows name the template and not the
    // chart template, so each lookup goes through the template as it is now.
    EXPECT_EQ(st::chart_defaults_for_target({.file_path = made_from_blank.string()}), std::nullopt);
    EXPECT_EQ(st::chart_defaults_for_target({.preview_ref = "gslides:" + kCopiedDeck}), std::nullopt);
    const auto cleared = st::read_store();
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->blank_chart_defaults_id, std::nullopt);
    EXPECT_EQ(cleared->google_slides[0].chart_defaults_id, std::nullopt);
    // "c-gone" has no saved chart template either, but it stays: clearing removes the id it was
    // given and does not tidy up others.
    EXPECT_EQ(cleared->google_slides[3].chart_defaults_id, std::optional<std::string>("c-gone"));
}

TEST_F(DeckDefaults, clearing_an_id_nobody_names_leaves_the_file_alone) {
    // Compares the text and not the parsed store, so a rewrite that only changed the layout or the
    // order of keys would fail as well.
    const std::string before = store_text();
    st::clear_chart_defaults("c-nobody");
    st::clear_chart_defaults("C-Q3");  // ids compare exactly
    EXPECT_EQ(store_text(), before);
}

// ------------------------------------------------------------------ the Drive fallback

class DriveFallback : public DeckDefaults {
   protected:
    // The base constructor has already written the default store. This one adds a signed-in Google
    // access against the fake and then writes the store again with one more template.
    DriveFallback() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // An `ASSERT_` macro returns from the function on failure, which a constructor does not
        // allow, so the loading is checked with `EXPECT_`.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        // The service base and the Google endpoints both point at the one fake, which is how it
        // can record the Drive reads that the tests count.
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        access = std::make_unique<gc::Access>(std::move(options));
        // The fixture deck carries this template tag on Drive.
        Json store = default_store();
        // The record's id equals the tag, while its own deck is a different presentation. The
        // fixture deck can therefore reach this "c-board" through its tag but not by being the
        // template.
        store["google_slides"].push_back(slides_record(kTaggedTemplate, "1theTemplateDeckItself00000", "c-board"));
        write_store(store);
    }

    // Runs the asynchronous lookup to its end. An error is reported as a test failure before it
    // becomes `nullopt`, so a case that expects no defaults cannot pass because the call went
    // wrong.
    std::optional<std::string> for_deck(st::Target target) {
        auto outcome = runtime.block_on(st::chart_defaults_for_deck(gc::Google{*access}, std::move(target)));
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? *outcome : std::nullopt;
    }

    // Picks the Drive requests out of everything sent to Google since the fixture was built. The
    // count is never reset, so a second lookup that asks nothing leaves it unchanged.
    std::vector<hubtest::RecordedRequest> drive_reads() const {
        std::vector<hubtest::RecordedRequest> reads;
        for (const auto& request : google.google_requests()) {
            if (request.path().starts_with("/drive/")) reads.push_back(request);
        }
        return reads;
    }

    static constexpr const char* kTaggedTemplate = "1hubTemplateFixtureQwErTy0987";
    // Declared before `access`, whose callback uses it. Members are destroyed in reverse order, so
    // the access state goes first, while the fake and the runtime are still there.
    hubtest::FakeGoogle google;
    runtime::Runtime runtime;
    std::unique_ptr<gc::Access> access;
};

TEST_F(DriveFallback, a_copy_made_elsewhere_is_recognised_by_its_tag_once) {
    // No journal row in the store names this deck and it is no template's own, so the store cannot
    // answer and the tag on Drive is needed. The path is tag, template id, then that template's
    // "c-board".
    const st::Target target{.preview_ref = std::string("gslides:") + deck_id};
    EXPECT_EQ(for_deck(target), std::optional<std::string>("c-board"));
    const auto reads = drive_reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].method, "GET");
    // The exact target is pinned down, so the read asks for the app properties alone and also
    // works for files on shared drives.
    EXPECT_EQ(reads[0].target,
              std::string("/drive/v3/files/") + deck_id + "?supportsAllDrives=true&fields=appProperties");
    ASSERT_FALSE(google.tokens_for(deck_id).empty());
    // The read must carry the latest token the fake lists for this deck, not the "session-token"
    // that the access state signs in with.
    EXPECT_EQ(reads[0].header("Authorization"), "Bearer " + google.tokens_for(deck_id).back());

    const auto store = st::read_store();
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE(store->origins.empty());
    // The recognised origin is appended to the journal, so it is the last row, behind the eight
    // from `default_store()`.
    EXPECT_EQ(store->origins.back().kind, "slides");
    EXPECT_EQ(store->origins.back().target, deck_id);
    EXPECT_EQ(store->origins.back().template_id, kTaggedTemplate);

    EXPECT_EQ(for_deck(target), std::optional<std::string>("c-board"));
    EXPECT_EQ(drive_reads().size(), 1u) << "the second answer comes from the store";
}

TEST_F(DriveFallback, a_tag_naming_no_saved_template_is_still_recorded_and_not_asked_again) {
    Json store = default_store();
    // Overwrites the store from the constructor. The tag on the fixture deck stays, so it now
    // names a template that is not saved.
    write_store(store);  // without the tagged template
    const st::Target target{.presentation_url = std::string("https://docs.google.com/presentation/d/") + deck_id};
    EXPECT_EQ(for_deck(target), std::nullopt);
    EXPECT_EQ(drive_reads().size(), 1u);
    const auto recorded = st::read_store();
    ASSERT_TRUE(recorded.ok());
    ASSERT_FALSE(recorded->origins.empty());
    EXPECT_EQ(recorded->origins.back().template_id, kTaggedTemplate);
    // The journal row alone stops the second Drive read, even though following it finds no
    // template. Without recording such a tag, each lookup of this deck would ask Drive again.
    EXPECT_EQ(for_deck(target), std::nullopt);
    EXPECT_EQ(drive_reads().size(), 1u);
}

TEST_F(DriveFallback, drive_is_not_asked_when_the_answer_cannot_come_from_it) {
    struct Case {
        const char* what;
        st::Target target;
        std::optional<std::string> expected;
    };
    // Two kinds of target stay away from Drive: those whose origin the store already knows, even
    // when it leads to the missing "c-gone", and those that do not resolve to a deck. With the
    // file path beside it, the tagged deck gives nothing, although alone it would give "c-board".
    const std::vector<Case> cases{
        {"a deck the store answers for", {.preview_ref = "gslides:" + kCopiedDeck}, "c-q3"},
        {"a deck whose origin is known", {.preview_ref = "gslides:" + kCopyOfGoneDefaults}, std::nullopt},
        {"a local file", {.file_path = (files / "elsewhere.pptx").string()}, std::nullopt},
        {"a local file beside a deck",
         {.preview_ref = std::string("gslides:") + deck_id, .file_path = "/x.pptx"},
         std::nullopt},
        {"a pptx-file: reference", {.preview_ref = "pptx-file:0123456789"}, std::nullopt},
        {"a reference that names nothing", {.presentation_url = "https://example.com/deck"}, std::nullopt},
        {"no target", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(for_deck(c.target), c.expected) << c.what;
    // Checked once after the loop, since the count adds up over the cases and zero at the end
    // means zero for each.
    EXPECT_EQ(drive_reads().size(), 0u);
}

TEST_F(DriveFallback, an_answer_without_a_tag_records_nothing) {
    // The fixture deck does have a tag, so the answers below are put in place of the real one for
    // this path. A `nullopt` then comes from the replaced body.
    const std::string path = std::string("/drive/v3/files/") + deck_id;
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"no app properties", 200, R"({"appProperties":{}})"},
        {"an empty tag", 200, R"({"appProperties":{"plotwrightTemplate":""}})"},
        {"a tag that is no text", 200, R"({"appProperties":{"plotwrightTemplate":7}})"},
        {"a body that is no JSON", 200, "<html>"},
        {"a refusal", 403, R"({"error":{"code":403,"message":"no"}})"},
    };
    for (const Case& c : cases) {
        // Set again in each round, so that the read of that round meets its own answer.
        google.fail({path, false, "GET"}, 1, c.status, c.body);
        EXPECT_EQ(for_deck({.preview_ref = std::string("gslides:") + deck_id}), std::nullopt) << c.what;
    }
    // One read per case also shows that nothing was recorded in between: a journal row from an
    // earlier round would have kept the next one from asking.
    EXPECT_EQ(drive_reads().size(), cases.size());
    const auto store = st::read_store();
    ASSERT_TRUE(store.ok());
    for (const auto& entry : store->origins) EXPECT_NE(entry.target, deck_id);
}

TEST_F(DriveFallback, the_status_is_not_examined_when_the_body_carries_a_tag) {
    // A valid tag under a 500 still leads to "c-board". So the refusal with 403 in the test above
    // gives nothing because its body has no tag, not because of its status.
    google.fail({std::string("/drive/v3/files/") + deck_id, false, "GET"}, 1, 500,
                std::string(R"({"appProperties":{"plotwrightTemplate":")") + kTaggedTemplate + R"("}})");
    EXPECT_EQ(for_deck({.preview_ref = std::string("gslides:") + deck_id}), std::optional<std::string>("c-board"));
}

TEST_F(DriveFallback, a_file_not_granted_gives_none_and_no_drive_read) {
    // The user has not granted the app this file, so the lookup ends before Drive is asked.
    // `for_deck` also expects success, which means a missing grant counts as having no defaults
    // and not as an error.
    google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission());
    EXPECT_EQ(for_deck({.preview_ref = std::string("gslides:") + deck_id}), std::nullopt);
    EXPECT_EQ(drive_reads().size(), 0u);
}

}  // namespace deck_defaults_test
