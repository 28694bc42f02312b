// The Docs operations over Google access, against a scripted server.
#include "gdocs/client.h"

#include <gtest/gtest.h>

#include "../gslides/google_harness.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;
namespace dc = gdocs::client;

// The size must be the very end of the link: "=s" with digits or none. Anything after it, as in
// "=s220-p", leaves the link as it is, and of two sizes in a row only the last changes.
TEST(DocsThumbnail, links_ask_for_800_pixels_only_after_a_trailing_size) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"https://lh3.googleusercontent.com/a=s220", "https://lh3.googleusercontent.com/a=s800"},
        {"https://lh3.googleusercontent.com/a=s", "https://lh3.googleusercontent.com/a=s800"},
        {"https://lh3.googleusercontent.com/a=s220-p", "https://lh3.googleusercontent.com/a=s220-p"},
        {"https://lh3.googleusercontent.com/a", "https://lh3.googleusercontent.com/a"},
        {"https://x/a=s1=s22", "https://x/a=s1=s800"},
    };
    for (const auto& [link, sized] : rows) EXPECT_EQ(dc::sized_thumbnail_link(link), sized) << link;
}

TEST(DocsRevision, marks_the_document_so_its_token_is_asked_for_as_one) {
    GoogleHarness harness;
    // No token is remembered beforehand, so the call has to ask for one, and the body must name
    // the id as a documentId. That happens only if the id is marked as a document before the token
    // request goes out.
    harness.server.expect("POST", "/api/google/access-token")
        .body(R"({"documentId":"doc1"})")
        .reply(200, R"({"status":"authorized","access_token":"dt"})");
    // The token of the reply above has to appear here as the bearer.
    harness.server.expect("GET", "/v1/documents/doc1?fields=documentId,title,revisionId")
        .header("Authorization", "Bearer dt")
        .reply(200, R"({"documentId":"doc1","revisionId":"r"})");
    auto revision = harness.run(dc::get_revision(harness.google(), "doc1"));
    ASSERT_TRUE(revision.ok()) << revision.error().debug();
    EXPECT_EQ((*revision)["revisionId"], "r");
    EXPECT_TRUE(harness.access->is_document("doc1"));
    EXPECT_TRUE(harness.server.verify());
}

TEST(DocsThumbnail, fetches_the_link_at_800_pixels) {
    GoogleHarness harness;
    // With a token already known for doc1, no token request needs to be scripted.
    harness.access->remember_token("doc1", "dt");
    // The link in the reply points back at the scripted server and ends in "=s220". The next
    // request is expected at "=s800", which shows that the link was resized before it was fetched.
    harness.server.expect("GET", "/drive/v3/files/doc1?fields=thumbnailLink&supportsAllDrives=true")
        .reply(200, Json({{"thumbnailLink", harness.server.url("/content/thumb=s220")}}).dump());
    harness.server.expect("GET", "/content/thumb=s800").reply(200, "PNG");
    auto bytes = harness.run(dc::thumbnail(harness.google(), "doc1"));
    ASSERT_TRUE(bytes.ok()) << bytes.error().debug();
    EXPECT_EQ(*bytes, "PNG");
    EXPECT_TRUE(harness.access->is_document("doc1"));
    EXPECT_TRUE(harness.server.verify());
}

TEST(DocsThumbnail, a_reply_without_a_link_is_not_found) {
    GoogleHarness harness;
    harness.access->remember_token("doc1", "dt");
    // A successful reply with an empty object: the missing thumbnailLink alone has to become an
    // error, and no request for a picture follows.
    harness.server.expect("GET", "/drive/v3/files/doc1").reply(200, "{}");
    auto bytes = harness.run(dc::thumbnail(harness.google(), "doc1"));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message(), "Google Slides has no thumbnail for this document yet.");
}

// A refusal becomes Quota for 429 and otherwise Api with the status. The message comes from a JSON
// error body; a body that is not JSON, like the "<html>" of the 500 row, gives an empty message
// and no parse failure.
TEST(DocsExport, answers_the_html_or_maps_the_refusal_without_retry) {
    struct Row {
        int status;
        std::string reply;
        gc::GResult<std::string> expected;
    };
    const std::vector<Row> rows = {
        {200, "<html><body>Hi</body></html>", std::string("<html><body>Hi</body></html>")},
        {429, "", gc::GError(gc::Quota{})},
        {401, google_error(401, "UNAUTHENTICATED", "stale"), gc::GError(gc::Api{401, "stale"})},
        {500, "<html>", gc::GError(gc::Api{500, ""})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        // Each row gets its own harness, so neither scripted requests nor tokens carry over from
        // one status to the next. One reply is scripted, so a second attempt would have none
        // waiting for it.
        GoogleHarness harness;
        harness.access->remember_token("doc1", "dt");
        harness.server.expect("GET", "/drive/v3/files/doc1/export?mimeType=text/html")
            .header("Authorization", "Bearer dt")
            .reply(row.status, row.reply);
        auto html = harness.run(dc::export_html(harness.google(), "doc1"));
        expect_result(html, row.expected);
        EXPECT_TRUE(harness.server.verify());
        // Even after the 401 the remembered token stays, as this call does not drop it and try
        // again with a new one.
        EXPECT_EQ(harness.access->cached_token("doc1"), "dt");
    }
}

TEST(DocsCreation, posts_the_title_and_keeps_the_token_for_the_new_document) {
    GoogleHarness harness;
    // The document has no id before the call, so the request goes out with a token for creation
    // instead of one kept under an id.
    harness.creation_token("ct");
    harness.server.expect("POST", "/v1/documents")
        .header("Authorization", "Bearer ct")
        .body(R"({"title":"Notes"})")
        .reply(200, R"({"documentId":"nd1","title":"Notes"})");
    auto created = harness.run(dc::create_document(harness.google(), "Notes"));
    ASSERT_TRUE(created.ok()) << created.error().debug();
    EXPECT_EQ((*created)["documentId"], "nd1");
    // The id is taken from the reply. Marking nd1 and storing "ct" under it lets later calls on
    // the new document go on without another token request.
    EXPECT_TRUE(harness.access->is_document("nd1"));
    EXPECT_EQ(harness.access->cached_token("nd1"), "ct");
    EXPECT_TRUE(harness.server.verify());
}

TEST(DocsApiError, is_quota_for_429_and_otherwise_api_with_googles_message) {
    // Quota carries no text, so Google's message "x" is lost here on purpose of the type; the 400
    // below keeps its message.
    EXPECT_EQ(dc::api_error(429, Json::parse(google_error(429, "RESOURCE_EXHAUSTED", "x"))), gc::GError(gc::Quota{}));
    EXPECT_EQ(dc::api_error(400, Json::parse(google_error(400, "INVALID_ARGUMENT", "bad index"))),
              gc::GError(gc::Api{400, "bad index"}));
    // A null body, standing for a reply without usable JSON, gives an empty message.
    EXPECT_EQ(dc::api_error(503, Json(nullptr)), gc::GError(gc::Api{503, ""}));
}

}  // namespace
