// The document preview commands against the Google fake: the revision reply
// turned into {title, document_url, revision_id}, and the HTML export handed
// on only after the sanitiser rewrote it.
#include "gdocs_head/preview.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gdocs/gdocs.h"
#include "gslides/errors.h"
#include "head_world.h"
#include "runtime/runtime.h"

namespace docs_preview_test {

using namespace gslides_head_test;
using hubtest::google_fixture::document_id;
namespace gc = gslides::client;

// Full request paths, used both to script a reply and to check what was asked. The revision comes
// from the Docs API, the HTML export from the Drive API, for the same document id.
const std::string kDocumentPath = std::string("/v1/documents/") + document_id;
const std::string kExportPath = std::string("/drive/v3/files/") + document_id + "/export";

using DocsPreview = HeadWorld;

// Paths in the order the requests were logged, so back() is the latest one.
std::vector<std::string> google_paths(const hubtest::FakeGoogle& google) {
    std::vector<std::string> paths;
    for (const auto& request : google.google_requests()) paths.push_back(request.path());
    return paths;
}

TEST_F(DocsPreview, the_fixture_document_gives_its_title_address_and_revision) {
    const auto context = app();
    const auto preview = hub.runtime.block_on(gdocs_head::preview_doc(context, document_id));
    ASSERT_TRUE(preview.ok()) << preview.error();
    const Json expected = {{"document_url", gdocs_head::document_url(context, document_id)},
                           {"revision_id", google.revision(document_id)},
                           {"title", "Field report"}};
    EXPECT_EQ(preview->dump(), expected.dump());
    // Guards the back() calls below, which must not be made on an empty list.
    ASSERT_FALSE(google_paths(google).empty());
    EXPECT_EQ(google_paths(google).back(), kDocumentPath);
    // The field mask asks for these three members alone, so the document's body is not fetched
    // just to show its title and revision.
    EXPECT_EQ(google.google_requests().back().query_value("fields"), "documentId,title,revisionId");
}

// Google's reply is scripted; the answer keeps what the front end relies on.
TEST_F(DocsPreview, revision_replies_of_every_shape) {
    struct Case {
        const char* reply;
        Json title;
        Json revision_id;
    };
    // The two members are treated differently. The title must be a string and otherwise becomes
    // "", whether it is missing, null or a number. The revision is handed on with its JSON type
    // unchanged, so 42 stays a number and an object stays an object; when missing it becomes null.
    const Case cases[] = {
        {R"({"documentId":"d"})", "", nullptr},
        {R"({"title":"Plan","revisionId":"rev-9"})", "Plan", "rev-9"},
        {R"({"title":7,"revisionId":42})", "", 42},
        {R"({"title":null,"revisionId":{"n":1}})", "", Json{{"n", 1}}},
        {R"({"title":"T","revisionId":null})", "T", nullptr},
    };
    for (const Case& c : cases) {
        // The fake's failure hook also serves to script a successful reply: status 200 with a body
        // of our own, for one GET of the document.
        google.fail({kDocumentPath, false, "GET"}, 1, 200, c.reply);
        const auto preview = hub.runtime.block_on(gdocs_head::preview_doc(app(), document_id));
        ASSERT_TRUE(preview.ok()) << c.reply << ": " << preview.error();
        EXPECT_EQ(preview->at("title"), c.title) << c.reply;
        EXPECT_EQ(preview->at("revision_id"), c.revision_id) << c.reply;
        // An exact count, so a member that Google's reply holds, such as "documentId" in the first
        // row, must not slip into the answer.
        EXPECT_EQ(preview->size(), 3u) << c.reply;
    }
}

// A reference to a picture, a browser address with a fragment and an id with blanks around it must
// all come down to the bare document id, both in the answer and in the path sent to Google.
TEST_F(DocsPreview, references_name_the_document_alone) {
    const auto context = app();
    for (const std::string& reference :
         {fmt::format("gdocs:{}/kix.img1", document_id),
          fmt::format("https://docs.google.com/document/d/{}/edit#heading=h.1", document_id),
          fmt::format("  {}  ", document_id)}) {
        const auto preview = hub.runtime.block_on(gdocs_head::preview_doc(context, reference));
        ASSERT_TRUE(preview.ok()) << reference << ": " << preview.error();
        EXPECT_EQ(preview->at("document_url"), gdocs_head::document_url(context, document_id)) << reference;
        EXPECT_EQ(google_paths(google).back(), kDocumentPath) << reference;
    }
}

TEST_F(DocsPreview, a_reference_naming_no_document_is_refused_before_anything_is_sent) {
    for (const char* reference : {"gdocs:", "gdocs:../x", "not a document", "https://example.com/a/b"}) {
        // The expected text is taken from the reference parser itself, so both commands must hand
        // on its error unchanged instead of wording their own.
        const auto expected = gdocs::document_id(reference);
        ASSERT_FALSE(expected.ok()) << reference;
        const auto doc = hub.runtime.block_on(gdocs_head::preview_doc(app(), reference));
        ASSERT_FALSE(doc.ok()) << reference;
        EXPECT_EQ(doc.error(), expected.error());
        const auto html = hub.runtime.block_on(gdocs_head::preview_html(app(), reference));
        ASSERT_FALSE(html.ok()) << reference;
        EXPECT_EQ(html.error(), expected.error());
    }
    // Checked once after the loop, so it covers both commands with all four references. The
    // fixture document's preview in the tests above shows that a good reference does send
    // requests.
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(DocsPreview, google_refusals_are_rejected_with_their_agent_text) {
    // The message inside Google's JSON error must be dug out of the body; the raw reply must not
    // reach the reader.
    google.fail(
        {kDocumentPath, false, "GET"}, 1, 403,
        R"({"error":{"code":403,"message":"The caller does not have permission","status":"PERMISSION_DENIED"}})");
    const auto refused = hub.runtime.block_on(gdocs_head::preview_doc(app(), document_id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), gc::GError(gc::Api{403, "The caller does not have permission"}).message());

    // Here the refusal comes from the broker's verdict on the document and not from a Google
    // reply, and the answer is a fixed text without a status.
    google.set_verdict(document_id, hubtest::BrokerVerdict::needs_permission());
    const auto ungranted = hub.runtime.block_on(gdocs_head::preview_html(app(), document_id));
    ASSERT_FALSE(ungranted.ok());
    EXPECT_EQ(ungranted.error(), gc::kNeedsPermissionText);
}

// The export is fetched without the call's retries: Google's 404 is answered
// as its Api text, status and message included.
TEST_F(DocsPreview, an_unknown_documents_export_is_rejected_with_googles_404) {
    // Has the form of a real id, so it passes the reference check and the refusal has to come from
    // Google.
    const std::string unknown = "1hubDocUnknownAaBbCcDdEeFf";
    const auto html = hub.runtime.block_on(gdocs_head::preview_html(app(), unknown));
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error(), fmt::format(gc::kApiText, 404, "File not found: " + unknown + "."));
}

// First the fixture's own export, then a scripted one full of active content. Both go through
// preview_html, so this shows that the command applies the sanitiser, not merely that the
// sanitiser works.
TEST_F(DocsPreview, the_export_reaches_the_front_end_sanitised) {
    const auto fixture = hub.runtime.block_on(gdocs_head::preview_html(app(), document_id));
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    EXPECT_TRUE(fixture->starts_with("<!DOCTYPE html><html><head>")) << *fixture;
    // Text survives, with its ampersand written as an entity in the output.
    EXPECT_NE(fixture->find("Sales rose in the north &amp; held in the south."), std::string::npos) << *fixture;
    EXPECT_EQ(fixture->find("<meta"), std::string::npos) << *fixture;
    EXPECT_EQ(fixture->find("<title"), std::string::npos) << *fixture;

    const std::string hostile =
        "<html><head><script>steal()</script><base href=\"https://elsewhere.example/\"></head>"
        "<body class=\"doc-content\"><p onclick=\"steal()\">Kept <a href=\"javascript:steal()\">text</a></p>"
        "<iframe srcdoc=\"&lt;script&gt;steal()&lt;/script&gt;\"></iframe></body></html>";
    google.fail({kExportPath, false, "GET"}, 1, 200, hostile);
    const auto html = hub.runtime.block_on(gdocs_head::preview_html(app(), document_id));
    ASSERT_TRUE(html.ok()) << html.error();
    // The command's answer equals the sanitiser's own result, so nothing is added or lost on the
    // way.
    EXPECT_EQ(*html, gdocs_head::sanitize_html(hostile));
    // The literal pins what that result is. Script, base and iframe go together with their
    // content; the paragraph stays without its onclick; the link stays as an element around its
    // text but loses its javascript address; the body's class is kept.
    EXPECT_EQ(*html,
              "<!DOCTYPE html><html><head></head><body class=\"doc-content\"><p>Kept <a>text</a></p></body></html>");
}

}  // namespace docs_preview_test
