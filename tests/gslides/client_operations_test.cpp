// The Slides and Drive operations: addresses, masks, bodies and the own
// requests that skip the call's retry rules.
#include <gtest/gtest.h>

#include <functional>

#include "google_harness.h"
#include "gslides/operations.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;

using DeckOperation = std::function<runtime::Task<gc::GResult<Json>>(gc::Google)>;

// Wraps operations with different parameters in one callable shape. The ids are fixed inside each
// lambda, so the loop only has to supply the Google context.
struct OperationAddressRow {
    const char* name;
    DeckOperation operation;
    std::string method;
    std::string target;  // path and query, as sent
};

TEST(Operations, read_the_addresses_and_masks_byte_for_byte) {
    // Field masks go out with their commas and parentheses as written, while ids are
    // percent-encoded into a single path segment. The id "a/../b c?" becomes a%2F..%2Fb%20c%3F, so
    // its slashes cannot lead to another address and its question mark cannot start a query.
    const std::vector<OperationAddressRow> rows = {
        {"get_presentation", [](gc::Google g) { return gc::get_presentation(g, "p1"); }, "GET", "/v1/presentations/p1"},
        {"get_theme", [](gc::Google g) { return gc::get_theme(g, "p1"); }, "GET",
         "/v1/presentations/p1?fields=title,pageSize,masters(objectId,pageProperties(colorScheme,pageBackgroundFill),"
         "pageElements(objectId,size,transform,image(contentUrl),shape(shapeType,placeholder(type),shapeProperties("
         "shapeBackgroundFill(solidFill(color))),text(textElements(textRun(content,style(fontFamily,fontSize,bold,"
         "foregroundColor)))))))"},
        {"get_color_scheme", [](gc::Google g) { return gc::get_color_scheme(g, "p1"); }, "GET",
         "/v1/presentations/p1?fields=masters(pageProperties/colorScheme/colors)"},
        {"get_theme_font", [](gc::Google g) { return gc::get_theme_font(g, "p1"); }, "GET",
         "/v1/presentations/p1?fields=masters(pageElements(shape(placeholder(type),text(textElements(textRun(style("
         "fontFamily,weightedFontFamily)))))))"},
        {"thumbnail medium", [](gc::Google g) { return gc::thumbnail(g, "p1", "g1", false); }, "GET",
         "/v1/presentations/p1/pages/g1/thumbnail?thumbnailProperties.mimeType=PNG&thumbnailProperties."
         "thumbnailSize=MEDIUM"},
        {"thumbnail large", [](gc::Google g) { return gc::thumbnail(g, "p1", "g1", true); }, "GET",
         "/v1/presentations/p1/pages/g1/thumbnail?thumbnailProperties.mimeType=PNG&thumbnailProperties."
         "thumbnailSize=LARGE"},
        {"drive_location", [](gc::Google g) { return gc::drive_location(g, "p1"); }, "GET",
         "/drive/v3/files/p1?supportsAllDrives=true&fields=driveId,ownedByMe,owners(displayName)"},
        {"batch_update", [](gc::Google g) { return gc::batch_update(g, "p1", Json::array()); }, "POST",
         "/v1/presentations/p1:batchUpdate"},
        {"ids are one path segment", [](gc::Google g) { return gc::get_presentation(g, "a/../b c?"); }, "GET",
         "/v1/presentations/a%2F..%2Fb%20c%3F"},
        {"page ids too", [](gc::Google g) { return gc::thumbnail(g, "p1", "../x", true); }, "GET",
         "/v1/presentations/p1/pages/..%2Fx/thumbnail?thumbnailProperties.mimeType=PNG&thumbnailProperties."
         "thumbnailSize=LARGE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own server and token cache, so no expectation or token carries over
        // from the row before.
        GoogleHarness harness;
        harness.access->remember_token("p1", "t");
        // Tokens are remembered under the raw id, not under its encoded form in the address. With
        // a token already cached, no broker request comes before the one expected below.
        harness.access->remember_token("a/../b c?", "t");
        harness.server.expect(row.method, row.target).header("Authorization", "Bearer t").reply(200, R"({"ok":1})");
        auto reply = harness.run(row.operation(harness.google()));
        ASSERT_TRUE(reply.ok()) << reply.error().debug();
        EXPECT_EQ(*reply, Json({{"ok", 1}}));
        EXPECT_TRUE(harness.server.verify());
    }
}

// Encoding cannot protect these ids: dots are left as they are, and a path ending in "." or ".."
// may be resolved to its parent. An empty id would address the collection itself. They are
// therefore refused locally.
TEST(Operations, refuse_empty_and_dot_ids_before_sending_anything) {
    GoogleHarness harness;
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        // A token is cached even for the bad id, so the refusal cannot be mistaken for a missing
        // grant.
        harness.access->remember_token(id, "t");
        auto read = harness.run(gc::get_presentation(harness.google(), id));
        ASSERT_FALSE(read.ok());
        const auto* api = read.error().get<gc::Api>();
        ASSERT_TRUE(api);
        // This 400 is made by the client itself; the server's request list stays empty to the end
        // of the test.
        EXPECT_EQ(api->status, 400);
        EXPECT_EQ(api->message,
                  fmt::format("refusing the Google file id \"{}\": an id is never empty, \".\" or \"..\"", id));
        EXPECT_FALSE(harness.run(gc::copy_presentation(harness.google(), id, "n")).ok());
        // The file id is good here and the page id is the bad one, since both become path
        // segments.
        EXPECT_FALSE(harness.run(gc::thumbnail(harness.google(), "p1", id, false)).ok());
        // template_tag has no way to report an error, so a refused id looks the same as a file
        // without a tag.
        EXPECT_EQ(harness.run(gc::template_tag(harness.google(), id)), std::nullopt);
    }
    EXPECT_TRUE(harness.server.requests().empty());
}

// The revision guard is optional. Without it the body holds only the requests; with "rev9" a
// writeControl member carrying requiredRevisionId is added.
TEST(Operations, batch_update_bodies_with_and_without_a_revision) {
    GoogleHarness harness;
    harness.access->remember_token("p1", "t");
    const Json requests = Json::parse(R"([{"deleteObject":{"objectId":"x"}}])");
    harness.server.expect("POST", "/v1/presentations/p1:batchUpdate")
        .body(R"({"requests":[{"deleteObject":{"objectId":"x"}}]})")
        .reply(200, R"({"replies":[{}]})");
    harness.server.expect("POST", "/v1/presentations/p1:batchUpdate")
        .body(R"({"requests":[{"deleteObject":{"objectId":"x"}}],"writeControl":{"requiredRevisionId":"rev9"}})")
        .reply(400, google_error(400, "FAILED_PRECONDITION", "Required revision ID doesn't match the latest"));
    auto plain = harness.run(gc::batch_update(harness.google(), "p1", requests));
    ASSERT_TRUE(plain.ok()) << plain.error().debug();
    EXPECT_EQ(*plain, Json::parse(R"({"replies":[{}]})"));
    auto guarded = harness.run(gc::batch_update(harness.google(), "p1", requests, "rev9"));
    ASSERT_FALSE(guarded.ok());
    // Google reports the mismatch as a 400 with FAILED_PRECONDITION. It comes back as
    // RevisionConflict and not as a plain Api error, so a caller can tell a changed deck from a
    // malformed request.
    EXPECT_TRUE(guarded.error().is<gc::RevisionConflict>());
    EXPECT_TRUE(harness.server.verify());
}

// A missing revision is tolerated and becomes an empty string, but a missing slide is not. An
// empty list, no list at all, and an object id that is the number 7 instead of a string all give
// the same NotFound.
TEST(Operations, first_slide_stamp_reads_the_revision_and_the_first_slide) {
    struct Row {
        std::string reply;
        gc::GResult<gc::SlideStamp> expected;
    };
    const std::vector<Row> rows = {
        {R"({"revisionId":"r1","slides":[{"objectId":"s1"},{"objectId":"s2"}]})", gc::SlideStamp{"r1", "s1"}},
        {R"({"slides":[{"objectId":"s1"}]})", gc::SlideStamp{"", "s1"}},
        {R"({"revisionId":"r1","slides":[]})", gc::GError(gc::NotFound{"slides in this deck"})},
        {R"({"revisionId":"r1"})", gc::GError(gc::NotFound{"slides in this deck"})},
        {R"({"slides":[{"objectId":7}]})", gc::GError(gc::NotFound{"slides in this deck"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        GoogleHarness harness;
        harness.access->remember_token("p1", "t");
        // The mask limits the reply to the revision and the slide ids, so the stamp does not cost
        // a download of the whole deck.
        harness.server.expect("GET", "/v1/presentations/p1?fields=revisionId,slides(objectId)").reply(200, row.reply);
        auto stamp = harness.run(gc::first_slide_stamp(harness.google(), "p1"));
        expect_result(stamp, row.expected);
    }
}

// ---------------------------------------------------------------- own requests

constexpr const char* kDriveCopyTarget = "/drive/v3/files/src/copy?supportsAllDrives=true&fields=id,name";

// The reply leaves out the name although the request's fields ask for it, so the title comes from
// the name passed in. The result has the same presentationId and title members as a created deck,
// not Drive's id and name.
TEST(Copy, sends_the_name_keeps_the_token_for_the_copy_and_falls_back_to_the_asked_name) {
    GoogleHarness harness;
    harness.access->remember_token("src", "t");
    harness.server.expect("POST", kDriveCopyTarget)
        .header("Authorization", "Bearer t")
        .header("Content-Type", "application/json")
        .body(R"({"name":"Q3 deck"})")
        .reply(200, R"({"id":"copy1"})");
    auto copied = harness.run(gc::copy_presentation(harness.google(), "src", "Q3 deck"));
    ASSERT_TRUE(copied.ok()) << copied.error().debug();
    EXPECT_EQ(copied->dump(), R"({"presentationId":"copy1","title":"Q3 deck"})");
    // The source's token is stored under the new id, which lets later calls on the copy go ahead
    // without asking the broker.
    EXPECT_EQ(harness.access->cached_token("copy1"), "t");
    EXPECT_TRUE(harness.server.verify());
}

// A copy is not repeated on any of these answers, since a second POST could leave a second file
// behind. Contrast get_presentation, which replaces a token after it is refused and tries again.
TEST(Copy, refusals_end_it_at_once_without_retry_or_dropping_the_token) {
    struct Row {
        int status;
        std::string reply;
        gc::GError expected;
    };
    // The last two rows are successful statuses without a usable id. They are still errors, and
    // they keep the status that was received: the unreadable 201 reply gives Api with 201.
    const std::vector<Row> rows = {
        {429, google_error(429, "RESOURCE_EXHAUSTED", "x"), gc::Quota{}},
        {401, google_error(401, "UNAUTHENTICATED", "stale"), gc::Api{401, "stale"}},
        {403, google_error(403, "PERMISSION_DENIED", "no"), gc::Api{403, "no"}},
        {200, R"({"id":"","name":"n"})", gc::Api{200, "Google copied no presentation id"}},
        {201, "not json", gc::Api{201, "Google copied no presentation id"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        GoogleHarness harness;
        harness.access->remember_token("src", "t");
        harness.server.expect("POST", kDriveCopyTarget).reply(row.status, row.reply);
        auto copied = harness.run(gc::copy_presentation(harness.google(), "src", "n"));
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.error(), row.expected) << copied.error().debug();
        EXPECT_TRUE(harness.server.verify());
        // Even the 401 row leaves the source's token in the cache.
        EXPECT_EQ(harness.access->cached_token("src"), "t");
        // The harness clock records waits, so an empty list shows that nothing was delayed for a
        // retry, not even after the 429.
        EXPECT_TRUE(harness.clock->pauses().empty());
    }
}

// The same PATCH is sent twice, accepted first and then refused. The error keeps Google's status
// 403 but replaces its message "no" with the step that failed, because the copy itself has already
// been made by the time it is tagged.
TEST(TemplateTag, is_written_in_app_properties_and_a_refusal_names_the_tagging) {
    GoogleHarness harness;
    harness.access->remember_token("c1", "t");
    const std::string target = "/drive/v3/files/c1?supportsAllDrives=true&fields=id";
    harness.server.expect("PATCH", target).body(R"({"appProperties":{"plotwrightTemplate":"tpl9"}})").reply(200, "{}");
    harness.server.expect("PATCH", target).reply(403, google_error(403, "PERMISSION_DENIED", "no"));
    auto tagged = harness.run(gc::set_template_tag(harness.google(), "c1", "tpl9"));
    EXPECT_TRUE(tagged.ok());
    auto refused = harness.run(gc::set_template_tag(harness.google(), "c1", "tpl9"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), gc::GError(gc::Api{403, "tagging the copy with its template"}));
    EXPECT_TRUE(harness.server.verify());
}

// An empty tag, a missing one and an unreadable reply all read as nullopt, so callers have a
// single "no template" case to handle.
TEST(TemplateTag, reads_back_the_template_or_nothing) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {R"({"appProperties":{"plotwrightTemplate":"tpl9"}})", "tpl9"},
        {R"({"appProperties":{"plotwrightTemplate":""}})", std::nullopt},
        {R"({})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [reply, expected] : rows) {
        SCOPED_TRACE(reply);
        GoogleHarness harness;
        harness.access->remember_token("c1", "t");
        harness.server.expect("GET", "/drive/v3/files/c1?supportsAllDrives=true&fields=appProperties")
            .reply(200, reply);
        EXPECT_EQ(harness.run(gc::template_tag(harness.google(), "c1")), expected);
    }
}

// Both the status and the body decide the outcome. A 200 counts only with the status "authorized"
// and a token that is not empty.
TEST(Creation, the_creation_token_replies_map_to_a_token_or_an_error) {
    struct Row {
        int status;
        std::string reply;
        gc::GResult<std::string> expected;
    };
    // The 404 has a message of its own because it means the server lacks this route. The last row
    // is a well-formed permission reply that has no meaning for a creation token, so it falls
    // through to the general backend error, as the 503 does.
    const std::vector<Row> rows = {
        {200, R"({"status":"authorized","access_token":"ct"})", std::string("ct")},
        {200, R"({"status":"authorized","access_token":""})",
         gc::GError(gc::Api{200, "the backend sent no Google token"})},
        {403, R"({"status":"reauth_required","reauth_url":"https://s/re"})",
         gc::GError(gc::ReauthRequired{"https://s/re"})},
        {401, "", gc::GError(gc::NotSignedIn{})},
        {404, "",
         gc::GError(gc::Backend{"this Plotwright server does not offer /api/google/create-token yet (404). "
                                "Creating decks needs a backend update."})},
        {503, "", gc::GError(gc::Backend{"HTTP 503 Service Unavailable from /api/google/create-token"})},
        {200, R"({"status":"needs_permission","picker_url":"x"})",
         gc::GError(gc::Backend{"HTTP 200 OK from /api/google/create-token"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        GoogleHarness harness;
        // This request goes to the service and carries the session token. The token in its reply
        // is the one meant for Google.
        harness.server.expect("POST", "/api/google/create-token")
            .header("Authorization", "Bearer session-token")
            .reply(row.status, row.reply);
        auto token = harness.run(gc::create_token(harness.google()));
        expect_result(token, row.expected);
        // There is no file yet to name, so the request has no body.
        EXPECT_TRUE(harness.server.requests().at(0).body.empty());
        // No prompt is announced for the creation token.
        EXPECT_TRUE(harness.events().empty());
    }
}

// The creation token is fetched first and then used as the bearer for the POST. Afterwards it is
// cached under the id Google assigned, here new1 with ct.
TEST(Creation, a_new_presentation_is_posted_with_its_title_and_keeps_the_creation_token) {
    GoogleHarness harness;
    harness.creation_token("ct");
    harness.server.expect("POST", "/v1/presentations")
        .header("Authorization", "Bearer ct")
        .body(R"({"title":"Plan"})")
        .reply(200, R"({"presentationId":"new1","title":"Plan"})");
    auto created = harness.run(gc::create_presentation(harness.google(), "Plan"));
    ASSERT_TRUE(created.ok()) << created.error().debug();
    EXPECT_EQ((*created)["presentationId"], "new1");
    EXPECT_EQ(harness.access->cached_token("new1"), "ct");
    // The id is known to be a presentation, so it must not be marked as a document.
    EXPECT_FALSE(harness.access->is_document("new1"));
    EXPECT_TRUE(harness.server.verify());
}

// Both POST expectations fit the same request and are used up in the order given: deck A meets the
// 429 and deck B the 500. Neither is tried again, because a creation that failed late might
// already have made a deck.
TEST(Creation, a_refused_creation_is_quota_or_api_without_retry) {
    GoogleHarness h(hubtest::FakeHttpServer::Order::by_match);
    // The creation token is not kept between creations, so two attempts need two of them.
    h.creation_token("ct").times(2);
    h.server.expect("POST", "/v1/presentations").reply(429, "");
    h.server.expect("POST", "/v1/presentations").reply(500, google_error(500, "INTERNAL", "boom"));
    auto quota = h.run(gc::create_presentation(h.google(), "A"));
    ASSERT_FALSE(quota.ok());
    EXPECT_TRUE(quota.error().is<gc::Quota>());
    auto failed = h.run(gc::create_presentation(h.google(), "B"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), gc::GError(gc::Api{500, "boom"}));
    EXPECT_TRUE(h.clock->pauses().empty());
    EXPECT_TRUE(h.server.verify());
}

}  // namespace
