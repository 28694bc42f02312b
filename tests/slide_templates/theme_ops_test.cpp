// The theme commands of presentation templates: PowerPoint templates read
// from their stored bytes (checked against xmllint over LibreOffice's own
// templates), Google Slides templates read and changed through the loopback
// fake of Google.
#include "slide_templates/theme_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../gslides/google_harness.h"
#include "core/json.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "gslides/request_dump.h"
#include "runtime/runtime.h"
#include "slide_templates/fake_google_access.h"
#include "slide_templates/files.h"
#include "slide_templates/office_peer.h"
#include "slide_templates/store.h"
#include "slide_templates/store_fixture.h"
#include "slide_templates/theme.h"
#include "slide_templates/theme_peer.h"
#include "support/env.h"
#include "support/fake_google.h"
#include "support/peers.h"

namespace theme_ops_test {

namespace fs = std::filesystem;
namespace gc = gslides::client;
namespace st = slide_templates;
using core::Json;
using hubtest::google_fixture::deck_id;
using Colors = std::vector<std::string>;

// The order is part of what is tested. Pairs are compared with it by index, and positions 4 to 9
// are the six accents.
const std::vector<std::string_view> kNames = {"DARK1",   "LIGHT1",  "DARK2",     "LIGHT2",
                                              "ACCENT1", "ACCENT2", "ACCENT3",   "ACCENT4",
                                              "ACCENT5", "ACCENT6", "HYPERLINK", "FOLLOWED_HYPERLINK"};

// Twelve valid colours by name, the n-th "#0n0n0n"-like so each is told apart.
Json twelve_colors() {
    // Values are matched to kNames by position. DARK2 is the one written in lower case, so a round
    // trip shows whether the digits were kept as typed or rebuilt.
    Json colors = Json::object();
    const char* values[] = {"#1A1A1A", "#FFFFFF", "#1a2b3c", "#F0F0F0", "#4472C4", "#ED7D31",
                            "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#0563C1", "#954F72"};
    for (std::size_t i = 0; i < kNames.size(); ++i) colors[std::string(kNames[i])] = values[i];
    return colors;
}
// What twelve_colors() must look like once read back. Only DARK2 differs, "#1a2b3c" becoming
// "#1A2B3C", because a colour travels as three numbers and is written out again in upper case.
const Colors kTwelveRead = {"#1A1A1A", "#FFFFFF", "#1A2B3C", "#F0F0F0", "#4472C4", "#ED7D31",
                            "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#0563C1", "#954F72"};

// ---------------------------------------------------------------- the colours a user types

TEST(ThemeColorText, six_hex_digits_after_trimming_and_leading_number_signs) {
    // An rgb of nullopt means that the typed text must be refused.
    struct Case {
        std::string typed;
        std::optional<std::array<int, 3>> rgb;
    };
    // More than one leading number sign is accepted, but exactly six hex digits must remain.
    // Three-digit shorthand, eight digits and a blank between the digits are refused, since
    // trimming reaches only the ends.
    const std::vector<Case> cases = {
        {"1a2b3c", std::array{0x1a, 0x2b, 0x3c}},
        {"  #1A2B3C\t", std::array{0x1a, 0x2b, 0x3c}},
        {"##1a2b3c", std::array{0x1a, 0x2b, 0x3c}},
        {" #0a0B0c ", std::array{10, 11, 12}},
        {"\u00a0#FFFFFF\u2003", std::array{255, 255, 255}},  // Unicode white space
        {"#1A2B3", std::nullopt},
        {"#1A2B3CFF", std::nullopt},
        {"#FFF", std::nullopt},
        {"0x1a2b3c", std::nullopt},
        {"#1A 2B3C", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto rgb = st::typed_theme_color(c.typed);
        ASSERT_EQ(rgb.has_value(), c.rgb.has_value());
        // For refused text there are no channels to compare, and reading the empty optional would
        // be undefined.
        if (!rgb) continue;
        // The doubles are compared exactly, so a channel must be the plain quotient by 255. For 2B
        // that is 43/255, about 0.1686; rounding to fewer places would fail.
        EXPECT_EQ((*rgb)["red"].get<double>(), (*c.rgb)[0] / 255.0);
        EXPECT_EQ((*rgb)["green"].get<double>(), (*c.rgb)[1] / 255.0);
        EXPECT_EQ((*rgb)["blue"].get<double>(), (*c.rgb)[2] / 255.0);
    }
    // Channels are written as JSON numbers of 0 to 1: 1A is 26/255 and FF is 1.
    EXPECT_EQ(core::to_compact_json(*st::typed_theme_color("1AFF00")),
              R"({"red":0.10196078431372549,"green":1.0,"blue":0.0})");
}

TEST(ThemeColorPairs, twelve_pairs_in_scheme_order_or_the_first_failing_name) {
    const auto pairs = st::theme_color_pairs(twelve_colors());
    ASSERT_TRUE(pairs.ok()) << pairs.error();
    ASSERT_EQ(pairs->size(), 12u);
    // The order comes from the scheme, not from the members of the object given, so index 2 is
    // DARK2 whatever order the caller used.
    for (std::size_t i = 0; i < kNames.size(); ++i) EXPECT_EQ((*pairs)[i]["type"], kNames[i]);
    EXPECT_EQ(
        core::to_compact_json((*pairs)[2]),
        R"({"type":"DARK2","color":{"red":0.10196078431372549,"green":0.16862745098039217,"blue":0.23529411764705882}})");

    struct Case {
        std::string label;
        Json colors;
        std::string error;
    };
    // All twelve colours are present under lower-case keys. Names are matched exactly, so the
    // first one looked for, DARK1, already counts as missing.
    Json lower = Json::object();
    const Json upper = twelve_colors();
    for (const auto& [name, value] : upper.items()) {
        std::string key = name;
        // The parameter is unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        lower[key] = value;
    }
    // Two things are wrong at once: DARK1 is malformed and ACCENT3 is absent. DARK1 comes first in
    // the scheme, so its error is the one given, and it quotes the text with its blanks.
    Json no_accent3_bad_dark1 = twelve_colors();
    no_accent3_bad_dark1.erase("ACCENT3");
    no_accent3_bad_dark1["DARK1"] = " #FFF ";
    Json prefixed = twelve_colors();
    prefixed["ACCENT6"] = "0x70AD47";
    // There are still twelve members, but one has a foreign name, so a check that merely counted
    // them would let this through.
    Json no_link = twelve_colors();
    no_link.erase("FOLLOWED_HYPERLINK");
    no_link["TEXT1"] = "#000000";
    const std::vector<Case> cases = {
        {"names in lower case", lower, "The theme needs a color for DARK1."},
        {"the first name decides", no_accent3_bad_dark1, "\" #FFF \" is not a color like #1A2B3C."},
        {"0x before the digits, quoted unchanged", prefixed, "\"0x70AD47\" is not a color like #1A2B3C."},
        {"other names do not stand in", no_link, "The theme needs a color for FOLLOWED_HYPERLINK."},
        {"nothing given", Json::object(), "The theme needs a color for DARK1."},
    };
    for (const Case& c : cases) {
        const auto refused = st::theme_color_pairs(c.colors);
        ASSERT_FALSE(refused.ok()) << c.label;
        EXPECT_EQ(refused.error(), c.error) << c.label;
    }

    // Members other than the twelve are ignored.
    Json extra = twelve_colors();
    // The value is no colour at all, which shows that a foreign member is not even parsed.
    extra["TEXT1"] = "not a colour";
    extra["BACKGROUND1"] = "#000000";
    const auto with_extra = st::theme_color_pairs(extra);
    ASSERT_TRUE(with_extra.ok()) << with_extra.error();
    EXPECT_EQ(*with_extra, *pairs);
}

// Of the four masters, the second has no objectId and the third has a number for one. Both are
// passed over, leaving two requests, for "m1" and "m4", in the order of the masters.
TEST(ThemeColorRequests, one_update_per_master_with_a_text_id) {
    const Json pairs = *st::theme_color_pairs(twelve_colors());
    const Json theme = Json::parse(
        R"({"masters": [{"objectId": "m1"}, {"pageProperties": {}}, {"objectId": 7}, {"objectId": "m4"}]})");
    const Json requests = st::color_scheme_requests(theme, pairs);
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Json& update = requests[i]["updatePageProperties"];
        EXPECT_EQ(update["objectId"], i == 0 ? "m1" : "m4");
        EXPECT_EQ(update["pageProperties"]["colorScheme"]["colors"], pairs);
        // The mask limits the update to the colours. Google leaves page properties outside it as
        // they are, so a master keeps its background.
        EXPECT_EQ(update["fields"], "colorScheme.colors");
    }
    // Missing masters, an object in place of the list, a null id and a theme that is itself a list
    // all give an empty list of requests instead of an exception. The caller can then take an
    // empty list to mean that there is no master to change.
    for (const char* none : {R"({})", R"({"masters": {}})", R"({"masters": [{"objectId": null}]})", "[]"}) {
        EXPECT_TRUE(st::color_scheme_requests(Json::parse(none), pairs).empty()) << none;
    }
}

// ---------------------------------------------------------------- against the fake of Google

class TemplateThemes : public testing::Test {
   protected:
    TemplateThemes() {
        // The access is built over the fixture's fake, flag and clock, so tests can change the
        // sign-in state or the deck's verdict between commands and read the waits afterwards.
        access = templatestest::fake_google_access(
            google, signed_in,
            [this](std::string_view name, const Json&) {
                // Guards events_ in case an event is raised from another thread than the one that
                // later counts them.
                std::lock_guard lock(mutex_);
                events_.emplace_back(name);
            },
            clock);
        // "g1", over the fixture deck, is therefore saved before each test body starts. The home
        // is already isolated, since members are constructed before this body runs.
        save_slides({slides_template("g1", "Deck", deck_id)});
    }

    // Test bodies are members of classes derived from this fixture, so they find this by its bare
    // name although the helper lives in another namespace.
    static st::SlideTemplate slides_template(std::string id, std::string name, std::string presentation_id) {
        return templatestest::slides_template(std::move(id), std::move(name), std::move(presentation_id));
    }

    // Appends to what is saved, so "g1" stays next to the templates a test adds.
    void save_slides(const std::vector<st::SlideTemplate>& templates) {
        const auto saved = st::update_store([&](st::File& file) -> core::Result<bool> {
            for (const auto& t : templates) file.google_slides.push_back(t);
            return true;
        });
        // A failure here returns from this helper only; the calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(saved.ok()) << saved.error();
    }

    // A PowerPoint template whose stored file holds `bytes`.
    void save_pptx(const std::string& id, const std::string& bytes, Colors colors = {}) {
        // The file is written straight to the place the store expects for this id, without going
        // through the add command. That lets tests store bytes that are no package and choose the
        // recorded colours freely.
        auto path = st::stored_pptx(id);
        ASSERT_TRUE(path.ok()) << path.error();
        hubtest::write_file(*path, bytes);
        st::PptxTemplate record = templatestest::pptx_template(id, "Pptx " + id);
        record.colors = std::move(colors);
        const auto saved = st::update_store([&](st::File& file) -> core::Result<bool> {
            file.powerpoint.push_back(record);
            return true;
        });
        ASSERT_TRUE(saved.ok()) << saved.error();
    }

    // Refers to the access without owning it. The fixture keeps the access alive while run() waits
    // for the command.
    gc::Google context() { return gc::Google{*access}; }

    // block_on keeps one level of errors: the command's own.
    template <typename T>
    runtime::AsResult<T> run(runtime::Task<T> task) {
        return runtime.block_on(std::move(task));
    }

    template <typename T>
    std::string error_of(core::Result<T> result) {
        // A success is recorded as a failure, and the placeholder returned then makes the caller's
        // comparison fail with readable text. Calling error() on a successful result is avoided.
        EXPECT_FALSE(result.ok());
        return result.ok() ? std::string("(answered)") : result.error();
    }

    std::size_t events_named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), name));
    }

    // Holds writes to any deck, not just the fixture's, so an empty list means that no
    // presentation was changed through the API.
    std::vector<hubtest::RecordedRequest> batches() const {
        std::vector<hubtest::RecordedRequest> found;
        for (const auto& request : google.google_requests()) {
            if (request.method == "POST" && request.path().ends_with(":batchUpdate")) found.push_back(request);
        }
        return found;
    }

    // Adds one entry for each read of a presentation. A read without a mask gives "" and is not
    // dropped, so the size is also the number of reads, which the test of refused colours relies
    // on.
    std::vector<std::string> fields_asked() const {
        std::vector<std::string> fields;
        for (const auto& request : google.google_requests()) {
            if (request.method == "GET" && request.path().starts_with("/v1/presentations/"))
                fields.push_back(request.query_value("fields").value_or(""));
        }
        return fields;
    }

    // The fixture deck with its masters replaced.
    Json deck_with_masters(std::string id, Json masters) const {
        // Works on a copy, so the fixture deck keeps its masters and still serves as the
        // reference.
        Json deck = *google.presentation(deck_id);
        deck["presentationId"] = std::move(id);
        deck["masters"] = std::move(masters);
        return deck;
    }

    // Declared first so that it is in place before the other members are constructed and is
    // destroyed after them.
    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    runtime::Runtime runtime;
    // Records the pauses asked of it, so a test can check how a command waited without measuring
    // time.
    std::shared_ptr<gslides_test::VirtualClock> clock = std::make_shared<gslides_test::VirtualClock>();
    std::atomic<bool> signed_in{true};
    std::unique_ptr<gc::Access> access;

   private:
    // Mutable so that the const counting method can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST_F(TemplateThemes, the_theme_of_a_slides_template_is_googles_reply_unchanged) {
    const auto theme = run(st::presentation_template_theme(context(), "g1"));
    ASSERT_TRUE(theme.ok()) << theme.error();
    // The fake answers any field mask with the whole deck: passed on as it came.
    EXPECT_EQ(*theme, *google.presentation(deck_id));
    // The fake does not cut its reply down to the mask, so a wrong mask would go unseen in the
    // reply and is compared as text here. The single entry also shows that one read was enough.
    EXPECT_EQ(fields_asked(),
              std::vector<std::string>{
                  "title,pageSize,masters(objectId,pageProperties(colorScheme,pageBackgroundFill),pageElements("
                  "objectId,size,transform,image(contentUrl),shape(shapeType,placeholder(type),shapeProperties("
                  "shapeBackgroundFill(solidFill(color))),text(textElements(textRun(content,style(fontFamily,"
                  "fontSize,bold,foregroundColor)))))))"});
}

// Colours and scheme share a mask because both are taken from the same colour list; the font needs
// the placeholders' text styles. The expected list follows the order of the three calls.
TEST_F(TemplateThemes, slides_reads_ask_google_for_their_own_fields) {
    ASSERT_TRUE(run(st::presentation_template_theme_colors(context(), "g1")).ok());
    ASSERT_TRUE(run(st::presentation_template_theme_scheme(context(), "g1")).ok());
    ASSERT_TRUE(run(st::presentation_template_theme_font(context(), "g1")).ok());
    EXPECT_EQ(fields_asked(),
              (std::vector<std::string>{
                  "masters(pageProperties/colorScheme/colors)", "masters(pageProperties/colorScheme/colors)",
                  "masters(pageElements(shape(placeholder(type),text(textElements(textRun(style(fontFamily,"
                  "weightedFontFamily)))))))"}));
}

TEST_F(TemplateThemes, slides_colours_scheme_and_font_follow_the_first_master_with_colours) {
    // The first master of the second deck has no colours. "g2" can match "g1" only if the search
    // goes on to the next master and does not stop at the first.
    Json empty_master = {{"objectId", "m0"}, {"pageProperties", Json::object()}};
    Json coloured = (*google.presentation(deck_id))["masters"][0];
    google.add_presentation(deck_with_masters("second-master", Json::array({empty_master, coloured})));
    google.grant("second-master", "tok-second");
    save_slides({slides_template("g2", "Second", "second-master")});

    const Colors scheme = st::slides_named_colors(*google.presentation(deck_id), st::kSlidesColorTypes);
    ASSERT_EQ(scheme.size(), 12u);
    for (const char* id : {"g1", "g2"}) {
        SCOPED_TRACE(id);
        const auto colors = run(st::presentation_template_theme_colors(context(), id));
        ASSERT_TRUE(colors.ok()) << colors.error();
        // The scheme starts with four dark and light colours and ends with two link colours. The
        // range from 4 up to but not including 10 leaves the six accents.
        EXPECT_EQ(*colors, Colors(scheme.begin() + 4, scheme.begin() + 10));
        const auto read = run(st::presentation_template_theme_scheme(context(), id));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, scheme);
    }
    const auto font = run(st::presentation_template_theme_font(context(), "g1"));
    ASSERT_TRUE(font.ok()) << font.error();
    // If the deck had no typeface, the placeholder would make the comparison fail, where reading
    // an empty optional would be undefined.
    EXPECT_EQ(*font, st::slides_theme_font(*google.presentation(deck_id)).value_or("(none)"));
}

// The same bare deck is an error for colours and font but a success with an empty list for the
// scheme, so callers of the scheme must expect an empty list.
TEST_F(TemplateThemes, a_deck_without_colours_or_typefaces_answers_nothing_found) {
    google.add_presentation(
        deck_with_masters("bare", Json::array({{{"objectId", "m0"}, {"pageProperties", Json::object()}}})));
    google.grant("bare", "tok-bare");
    save_slides({slides_template("bare-t", "Bare", "bare")});
    EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), "bare-t"))),
              "This presentation has no theme colors.");
    EXPECT_EQ(error_of(run(st::presentation_template_theme_font(context(), "bare-t"))),
              "This presentation has no theme font.");
    const auto scheme = run(st::presentation_template_theme_scheme(context(), "bare-t"));
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    EXPECT_TRUE(scheme->empty());
}

TEST_F(TemplateThemes, ids_are_matched_exactly_and_each_command_says_what_it_takes) {
    // Stored to show that a PowerPoint id is refused by the two commands that take Google Slides
    // templates alone, even though the id is saved.
    save_pptx("p1", "not a package at all", {"#112233"});
    struct Case {
        std::string id;
        // An empty second text marks an id that the colours, font and scheme commands do accept;
        // the loop then skips them.
        std::string theme, colors_font_scheme;
    };
    // "g1 " and "G1" each differ from the saved "g1" by one character. Unlike chart set ids and
    // typed colours, template ids are neither trimmed nor folded in case.
    const std::vector<Case> cases = {
        {"g1 ", "Only Google Slides templates show their theme here.", "That template is no longer saved."},
        {"G1", "Only Google Slides templates show their theme here.", "That template is no longer saved."},
        {"", "Only Google Slides templates show their theme here.", "That template is no longer saved."},
        {"p1", "Only Google Slides templates show their theme here.", ""},
        {"blank", "Only Google Slides templates show their theme here.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(error_of(run(st::presentation_template_theme(context(), c.id))), c.theme);
        EXPECT_EQ(error_of(run(st::presentation_template_set_theme_colors(context(), c.id, twelve_colors()))),
                  "Only Google Slides templates have theme colors here.");
        if (c.colors_font_scheme.empty()) continue;
        EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), c.id))), c.colors_font_scheme);
        EXPECT_EQ(error_of(run(st::presentation_template_theme_font(context(), c.id))), c.colors_font_scheme);
        EXPECT_EQ(error_of(run(st::presentation_template_theme_scheme(context(), c.id))), c.colors_font_scheme);
    }
    // The refusals above were all made from the store, before anything was asked of Google.
    EXPECT_TRUE(google.google_requests().empty());
}

TEST_F(TemplateThemes, a_store_folder_that_cannot_be_made_is_every_commands_answer) {
    // The constructor has already saved "g1" in this folder, so the folder has to go before a
    // plain file can take its place. With a file there, the folder cannot be created.
    std::filesystem::remove_all(home.app_data());
    hubtest::write_file(home.app_data(), "a file where the folder goes");
    // The commands answer with different result types. Reducing each to its error text lets one
    // loop check them all.
    const std::vector<std::pair<std::string, std::function<std::string()>>> commands = {
        {"theme", [this] { return error_of(run(st::presentation_template_theme(context(), "g1"))); }},
        {"colours", [this] { return error_of(run(st::presentation_template_theme_colors(context(), "g1"))); }},
        {"font", [this] { return error_of(run(st::presentation_template_theme_font(context(), "g1"))); }},
        {"scheme", [this] { return error_of(run(st::presentation_template_theme_scheme(context(), "g1"))); }},
        {"set colours",
         [this] {
             return error_of(run(st::presentation_template_set_theme_colors(context(), "g1", twelve_colors())));
         }},
    };
    for (const auto& [label, command] : commands) {
        const std::string answer = command();
        // Only the opening is fixed; the rest is left open, and a failure prints it.
        EXPECT_TRUE(answer.starts_with("Could not store templates: ")) << label << ": " << answer;
    }
    // A store that cannot be opened ends the command before Google is asked, although "g1" is a
    // Google template.
    EXPECT_TRUE(google.google_requests().empty());
}

TEST_F(TemplateThemes, powerpoint_templates_answer_stored_colours_else_their_file) {
    // Stored colours are answered as they are, even when the file is no package.
    save_pptx("stored", "not a package at all", {"#112233", "#445566"});
    auto colors = run(st::presentation_template_theme_colors(context(), "stored"));
    ASSERT_TRUE(colors.ok()) << colors.error();
    // Two colours come back as two: the list is not filled up to six from the file.
    EXPECT_EQ(*colors, (Colors{"#112233", "#445566"}));
    // ... while the scheme and font come from the file, which has none.
    const auto scheme = run(st::presentation_template_theme_scheme(context(), "stored"));
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    EXPECT_TRUE(scheme->empty());
    EXPECT_EQ(error_of(run(st::presentation_template_theme_font(context(), "stored"))),
              "This presentation has no theme font.");

    // Without recorded colours the command turns to the file. Bytes that are no package count as a
    // presentation without colours, not as a read failure.
    save_pptx("unthemed", "not a package at all");
    EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), "unthemed"))),
              "This presentation has no theme colors.");

    // The built-in Blank: its recorded colours, and the scheme and font of its deck.
    const std::string blank = *st::pptx_template_bytes("blank");
    colors = run(st::presentation_template_theme_colors(context(), "blank"));
    ASSERT_TRUE(colors.ok()) << colors.error();
    // The expected values are read from the deck's own bytes, so this holds for whatever theme the
    // built-in deck carries.
    EXPECT_EQ(*colors, st::theme_accents(blank));
    EXPECT_EQ(colors->size(), 6u);
    const auto blank_scheme = run(st::presentation_template_theme_scheme(context(), "blank"));
    ASSERT_TRUE(blank_scheme.ok()) << blank_scheme.error();
    EXPECT_EQ(*blank_scheme, st::theme_scheme(blank));
    // Without this check, two empty lists would compare equal above and prove nothing.
    EXPECT_FALSE(blank_scheme->empty());
    const auto blank_font = run(st::presentation_template_theme_font(context(), "blank"));
    ASSERT_TRUE(blank_font.ok()) << blank_font.error();
    // Wrapping the answer lets it be compared with an optional, so a deck without a font shows as
    // a mismatch.
    EXPECT_EQ(std::optional<std::string>(*blank_font), st::theme_font(blank));
    EXPECT_TRUE(google.google_requests().empty());
}

TEST_F(TemplateThemes, a_missing_stored_file_names_the_template) {
    save_pptx("gone", "anything");
    // remove() answers true only when the file was there, so this also confirms that save_pptx
    // wrote to the path the commands look in.
    ASSERT_TRUE(fs::remove(*st::stored_pptx("gone")));
    // The message quotes the template's name, "Pptx gone", and not its id, "gone". No colours were
    // recorded either, so the colours command needs the file as much as the other two.
    const std::string expected = "Hub's copy of \"Pptx gone\" is missing. Remove it and add the file again.";
    EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), "gone"))), expected);
    EXPECT_EQ(error_of(run(st::presentation_template_theme_font(context(), "gone"))), expected);
    EXPECT_EQ(error_of(run(st::presentation_template_theme_scheme(context(), "gone"))), expected);
}

TEST_F(TemplateThemes, google_failures_are_worded_per_command_and_grant_scope) {
    // Each case changes one condition and lists what the four reading commands say about it,
    // because the same cause is worded differently for the theme than for an import.
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string theme, colors, font, scheme;  // "" for the scheme: an empty list
    };
    const std::string import_access = "Hub can't open this deck. Use the access prompt, then import again.";
    const std::string import_sign_in = "Sign in to Google in Hub, then import again.";
    const std::vector<Case> cases = {
        {"signed out", [this] { signed_in = false; }, "Sign in to Google in Hub to see the theme.", import_sign_in,
         import_sign_in, import_sign_in},
        {"no grant", [this] { google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission()); },
         "Hub can't open this deck yet. Click the access prompt in Hub, then open this tab again.", import_access,
         import_access, ""},
        {"access to renew", [this] { google.set_verdict(deck_id, hubtest::BrokerVerdict::reauth_required()); },
         "Hub can't open this deck yet. Click the access prompt in Hub, then open this tab again.", import_access,
         import_access, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reset has to come before arrange(): done afterwards, it would undo the condition
        // under test. It also keeps a case from inheriting the sign-out or verdict of the one
        // before it.
        signed_in = true;
        google.set_verdict(deck_id, hubtest::BrokerVerdict::authorized());
        access->clear_tokens();
        c.arrange();
        EXPECT_EQ(error_of(run(st::presentation_template_theme(context(), "g1"))), c.theme);
        EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), "g1"))), c.colors);
        EXPECT_EQ(error_of(run(st::presentation_template_theme_font(context(), "g1"))), c.font);
        const auto scheme = run(st::presentation_template_theme_scheme(context(), "g1"));
        // A missing grant leaves the scheme empty without an error, while being signed out is
        // reported. An empty scheme can therefore also mean that access is lacking.
        if (c.scheme.empty()) {
            ASSERT_TRUE(scheme.ok()) << scheme.error();
            EXPECT_TRUE(scheme->empty());
        } else {
            EXPECT_EQ(error_of(scheme), c.scheme);
        }
    }
    // Google's own refusal passes as its message.
    signed_in = true;
    google.set_verdict(deck_id, hubtest::BrokerVerdict::authorized());
    // The failure is set up for two requests, one for each of the commands below.
    google.fail({"/v1/presentations/" + std::string(deck_id)}, 2, 404,
                R"({"error": {"code": 404, "message": "Requested entity was not found.", "status": "NOT_FOUND"}})");
    const auto theme = run(st::presentation_template_theme(context(), "g1"));
    const auto scheme = run(st::presentation_template_theme_scheme(context(), "g1"));
    ASSERT_FALSE(theme.ok());
    ASSERT_FALSE(scheme.ok());
    // The scheme command hides a missing grant but not Google's refusal, which it words exactly as
    // the theme command does.
    EXPECT_EQ(theme.error(), scheme.error());
    EXPECT_TRUE(theme.error().starts_with("Google Slides has no presentation " + std::string(deck_id)))
        << theme.error();
}

TEST_F(TemplateThemes, the_scheme_never_prompts_while_the_colours_prompt_and_wait) {
    google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission());
    // The scheme has to run first: the event and pause checks below expect none at all, and the
    // colours command adds both.
    const auto scheme = run(st::presentation_template_theme_scheme(context(), "g1"));
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    EXPECT_TRUE(scheme->empty());
    EXPECT_EQ(events_named("gslides-grant-needed"), 0u);
    EXPECT_TRUE(clock->pauses().empty());

    EXPECT_EQ(error_of(run(st::presentation_template_theme_colors(context(), "g1"))),
              "Hub can't open this deck. Use the access prompt, then import again.");
    EXPECT_EQ(events_named("gslides-grant-needed"), 1u);
    // It asked again every 2 s for the grant wait before it gave up.
    const auto pauses = clock->pauses();
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.front(), std::chrono::seconds(2));
    // Twenty pauses of 2 s make 40 s, kept on the virtual clock. The bound is a minimum, so the
    // exact length of the wait is left open.
    EXPECT_GE(pauses.size(), 20u);
}

// ---------------------------------------------------------------- setting theme colours

// Google's client sends members in key order: compared without it.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Follows new colours all the way: from typed text to pairs, to one request per master, into the
// fake's deck and back out through the scheme command.
TEST_F(TemplateThemes, new_colours_reach_every_master_in_one_batch_and_read_back) {
    Json masters = Json::array();
    for (const char* id : {"ma", "mb", "mc"}) {
        Json master = (*google.presentation(deck_id))["masters"][0];
        // The three copies differ only in id, so the requests can be told apart and must come in
        // the order of the masters.
        master["objectId"] = id;
        masters.push_back(master);
    }
    masters.push_back({{"pageProperties", Json::object()}});  // no id: skipped
    google.add_presentation(deck_with_masters("three", masters));
    google.grant("three", "tok-three");
    save_slides({slides_template("g3", "Three", "three")});

    const auto written = run(st::presentation_template_set_theme_colors(context(), "g3", twelve_colors()));
    ASSERT_TRUE(written.ok()) << written.error();
    const auto sent = batches();
    // One batch for all masters matters because Google applies a batch whole or not at all;
    // separate writes could leave the masters with different colours.
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0].body);
    hubtest::keep_requests("template_theme_colors", {body}, "BatchUpdatePresentationRequest[]");
    // Without a writeControl the write is not tied to the revision that was read, so an edit made
    // to the deck in between does not make it fail.
    EXPECT_FALSE(body.contains("writeControl"));
    const Json pairs = *st::theme_color_pairs(twelve_colors());
    // The deck has four masters, and the one without an id gets no request.
    ASSERT_EQ(body["requests"].size(), 3u);
    const char* ids[] = {"ma", "mb", "mc"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(body["requests"][i]["updatePageProperties"]["objectId"], ids[i]);
        EXPECT_EQ(unordered(body["requests"][i]["updatePageProperties"]["pageProperties"]["colorScheme"]["colors"]),
                  unordered(pairs));
    }
    // Every master now holds the new scheme; the scheme command reads it back.
    const Json deck = *google.presentation("three");
    for (std::size_t i = 0; i < 3; ++i) {
        // Each master is wrapped in a theme of its own. Given the whole deck, the reader would
        // stop at the first master with colours and say nothing of the other two.
        Json one = {{"masters", Json::array({deck["masters"][i]})}};
        EXPECT_EQ(st::slides_named_colors(one, st::kSlidesColorTypes), kTwelveRead) << ids[i];
    }
    const auto scheme = run(st::presentation_template_theme_scheme(context(), "g3"));
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    EXPECT_EQ(*scheme, kTwelveRead);
}

// The two refusals come at different points: a bad colour is found before the deck is read, a
// missing master only after it.
TEST_F(TemplateThemes, refused_colours_or_a_deck_without_masters_send_nothing) {
    google.add_presentation(deck_with_masters("masterless", Json::array({{{"pageProperties", Json::object()}}})));
    google.grant("masterless", "tok-m");
    save_slides({slides_template("gm", "Masterless", "masterless")});
    Json bad = twelve_colors();
    // Eleven colours stay valid, so one bad value is enough to hold back the whole set.
    bad["LIGHT2"] = "#FFF";
    struct Case {
        std::string id;
        Json colors;
        std::string error;
        bool reads_deck;
    };
    const std::vector<Case> cases = {
        {"g1", bad, "\"#FFF\" is not a color like #1A2B3C.", false},
        {"gm", twelve_colors(), "This presentation has no slide master.", true},
    };
    for (const Case& c : cases) {
        // Recorded requests pile up over the cases, so the reads are counted from here and not
        // from zero.
        const std::size_t before = fields_asked().size();
        EXPECT_EQ(error_of(run(st::presentation_template_set_theme_colors(context(), c.id, c.colors))), c.error);
        // With the bad colour the count stays as it was; for the deck without masters it grows by
        // one.
        EXPECT_EQ(fields_asked().size(), before + (c.reads_deck ? 1 : 0)) << c.id;
    }
    EXPECT_TRUE(batches().empty());
}

TEST_F(TemplateThemes, failed_reads_and_writes_answer_the_import_wording) {
    // The stages build on each other. Nothing prompts while signed out, so the single event
    // counted further down belongs to the missing grant.
    signed_in = false;
    EXPECT_EQ(error_of(run(st::presentation_template_set_theme_colors(context(), "g1", twelve_colors()))),
              "Sign in to Google in Hub, then import again.");
    signed_in = true;
    google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission());
    EXPECT_EQ(error_of(run(st::presentation_template_set_theme_colors(context(), "g1", twelve_colors()))),
              "Hub can't open this deck. Use the access prompt, then import again.");
    // In no grant scope: the prompt shows and the read fails at once.
    EXPECT_EQ(events_named("gslides-grant-needed"), 1u);
    // The theme colours command, asked in the same state, pauses and tries again; this one answers
    // at once.
    EXPECT_TRUE(clock->pauses().empty());
    EXPECT_TRUE(batches().empty());

    // The write itself refused: Google's message, and the deck unchanged.
    google.set_verdict(deck_id, hubtest::BrokerVerdict::authorized());
    const Json before = *google.presentation(deck_id);
    // The path names the batchUpdate call alone, so reading the deck still succeeds and the
    // failure meets the write.
    google.fail({"/v1/presentations/" + std::string(deck_id) + ":batchUpdate"}, 1, 500,
                R"({"error": {"code": 500, "message": "Internal error encountered.", "status": "INTERNAL"}})");
    const std::string error =
        error_of(run(st::presentation_template_set_theme_colors(context(), "g1", twelve_colors())));
    // Searched for within the text, since the wording around Google's message is not fixed here.
    EXPECT_NE(error.find("Internal error encountered."), std::string::npos) << error;
    EXPECT_EQ(*google.presentation(deck_id), before);
}

// The fake stands in for Google here, so it must refuse what Google refuses.
TEST_F(TemplateThemes, the_fake_changes_only_a_masters_whole_colour_scheme) {
    const Json deck = *google.presentation(deck_id);
    const Json pairs = *st::theme_color_pairs(twelve_colors());
    // The last pair is dropped, which is FOLLOWED_HYPERLINK, the name the refusal must mention.
    Json eleven = pairs;
    eleven.erase(eleven.size() - 1);
    struct Case {
        std::string label;
        std::string page;
        Json colors;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a slide", deck["slides"][0]["objectId"].get<std::string>(), pairs, "only masters have one"},
        {"eleven colours", "m1", eleven, "concrete color for FOLLOWED_HYPERLINK"},
        {"no such page", "nowhere", pairs, "could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json update = {{"objectId", c.page},
                       {"pageProperties", {{"colorScheme", {{"colors", c.colors}}}}},
                       {"fields", "colorScheme.colors"}};
        // The request is sent through the client directly, because the template command checks the
        // colours and takes its page ids from the masters, so it would not send requests like
        // these.
        const auto written =
            run(gc::batch_update(context(), deck_id, Json::array({{{"updatePageProperties", update}}})));
        // There are two levels of result: the outer one says that the call ran, the inner one
        // holds Google's answer. Here the call must succeed and the answer must be a refusal.
        ASSERT_TRUE(written.ok());
        ASSERT_FALSE(written->ok());
        EXPECT_NE(written->error().message().find(c.error), std::string::npos) << written->error().message();
    }
    // Compared once after the three refusals, so a partial change by any of them would show.
    EXPECT_EQ(*google.presentation(deck_id), deck);
}

// ---------------------------------------------------------------- LibreOffice's templates

TEST(TemplateThemePeer, libreoffice_decks_added_as_templates_answer_what_xmllint_reads) {
    HUB_NEED("soffice", "unzip", "xmllint", "/usr/lib/libreoffice/share/template/common/presnt");
    std::vector<fs::path> templates;
    const fs::path folder = "/usr/lib/libreoffice/share/template/common/presnt";
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".otp") templates.push_back(entry.path());
        }
    }
    ASSERT_FALSE(templates.empty()) << "LibreOffice's presentation templates folder holds no .otp";
    // A directory is listed in no fixed order, so sorting makes the choice of the first four the
    // same on each run with the same files.
    std::sort(templates.begin(), templates.end());
    // The minimum matters: resize(4) on a shorter list would add empty paths.
    templates.resize(std::min<std::size_t>(templates.size(), 4));

    hubtest::IsolatedHome home;
    hubtest::TempDir out;
    const auto decks = slide_templates_test::soffice_convert(templates, "pptx", out.path());
    // One deck per template is required, so a conversion that failed silently cannot shrink the
    // test.
    ASSERT_EQ(decks.size(), templates.size());
    runtime::Runtime runtime;
    gc::Access access;  // never asked: PowerPoint templates stay local
    const auto& names = st::kThemeColorNames;
    for (const fs::path& deck : decks) {
        SCOPED_TRACE(deck.string());
        // Goes through the real add command, unlike save_pptx, so whatever it records for the
        // template is part of what is compared below.
        const auto added = st::pptx_templates_add(deck.stem().string(), deck.string());
        ASSERT_TRUE(added.ok()) << added.error();
        // The peer reads the converted deck itself, not the copy made when it was added.
        const auto theme = theme_peer::theme_by_peer(deck);
        ASSERT_TRUE(theme.has_value());
        // The inner braces build a list of names from the iterator range, positions 4 to 9, which
        // are the accents.
        const Colors accents = theme_peer::scheme_by_peer(*theme, {names.begin() + 4, names.begin() + 10});
        const Colors scheme = theme_peer::scheme_by_peer(*theme, names);
        const auto font = theme_peer::font_by_peer(*theme);
        // A deck without accents would make the colours command answer an error, so the comparison
        // below needs at least one.
        ASSERT_FALSE(accents.empty());

        const auto colors = runtime.block_on(st::presentation_template_theme_colors(gc::Google{access}, added->id));
        ASSERT_TRUE(colors.ok()) << colors.error();
        EXPECT_EQ(*colors, accents);
        const auto read = runtime.block_on(st::presentation_template_theme_scheme(gc::Google{access}, added->id));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, scheme);
        const auto typeface = runtime.block_on(st::presentation_template_theme_font(gc::Google{access}, added->id));
        // A theme may name no font. The command must then answer its error, and must not make up a
        // typeface the peer did not find.
        if (font) {
            ASSERT_TRUE(typeface.ok()) << typeface.error();
            EXPECT_EQ(*typeface, *font);
        } else {
            ASSERT_FALSE(typeface.ok());
            EXPECT_EQ(typeface.error(), "This presentation has no theme font.");
        }
    }
}

}  // namespace theme_ops_test
