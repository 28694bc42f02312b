// A Google Docs document through the routes agents call: inspecting it,
// committing to it and showing it in the presentation view, against the
// Google fake loaded with the fixture document, whose one picture
// (kix.chart1) carries a chart.
#include <gmock/gmock.h>

#include "gdocs_head/commit.h"
#include "gdocs_head/head.h"
#include "gslides/client.h"
#include "hub_fixture.h"
#include "lifecycle/lifecycle.h"
#include "mcp_http/presentation_view.h"
#include "mcp_http/slides_head_context.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/view.h"
#include "session/session.h"
#include "support/fake_google.h"
#include "test_decks.h"

namespace {

using namespace mcp_http_test;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;
using testing::HasSubstr;
namespace gc = gslides::client;

const std::string kDoc = document_id;
const std::string kDocPath = "/v1/documents/" + kDoc;
const std::string kNoDocument = "Pass document_url (a Google Docs URL) or a gdocs: ref.";

// The Docs head keeps its probes for the whole process.
void forget_docs_probes() {
    gdocs_head::Head& state = gdocs_head::head();
    std::lock_guard guard(state.probes_mutex);
    state.probes.clear();
}

class GDocsRoutes : public HubFixture {
   protected:
    GDocsRoutes() {
        forget_docs_probes();
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        google.add_content("chart-1.png", head_test::sample_chart_png());
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        access = std::make_shared<gc::Access>(std::move(options));
        states->manage(access);
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        states->manage(previews);
    }
    ~GDocsRoutes() override {
        pptx_preview::shutdown(*previews);
        forget_docs_probes();
    }

    // GET requests of the whole document or of its title and revision, by id.
    std::vector<std::string> documents_read() const {
        std::vector<std::string> ids;
        const std::string prefix = "/v1/documents/";
        for (const auto& request : google.google_requests()) {
            if (request.method == "GET" && request.path().starts_with(prefix)) {
                ids.push_back(request.path().substr(prefix.size()));
            }
        }
        return ids;
    }

    std::size_t batch_updates() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.method == "POST" && request.path() == kDocPath + ":batchUpdate") ++count;
        }
        return count;
    }

    hubtest::FakeGoogle google;
    std::shared_ptr<gc::Access> access;
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> previews = std::make_shared<pptx_preview::Services>(record);
};

TEST_F(GDocsRoutes, inspection_describes_the_document_and_its_chart_picture) {
    const Reply described = call("POST", "/mcp/gdocs/inspect", Json{{"document_url", kDoc}});
    ASSERT_EQ(described.status, 200) << described.body;
    const Json answer = described.json();
    EXPECT_EQ(answer["preview_ref"], "gdocs:" + kDoc);
    EXPECT_EQ(answer["revision_id"], "ALm37BVfixtureDocRev01");
    EXPECT_EQ(answer["title"], "Field report");
    EXPECT_THAT(answer["document_url"].get<std::string>(), testing::EndsWith("/document/d/" + kDoc + "/edit"));
    ASSERT_TRUE(answer["paragraphs"].is_array());
    EXPECT_EQ(answer["paragraphs"][0]["text"], "Field report");
    EXPECT_EQ(answer["paragraphs"][0]["style"], "HEADING_1");
    ASSERT_EQ(answer["images"].size(), 1u);
    const Json& chart = answer["images"][0];
    EXPECT_EQ(chart["kind"], "plotwright_chart");
    EXPECT_EQ(chart["chart_ref"], "gdocs:" + kDoc + "/kix.chart1");
    EXPECT_FALSE(chart.contains("description"));
    // The route answers the head's description as it is, keys in byte order.
    const Json& keys = answer;
    EXPECT_TRUE(std::is_sorted(keys.items().begin(), keys.items().end(), [](const auto& a, const auto& b) {
        return a.key() < b.key();
    })) << described.body;
}

TEST_F(GDocsRoutes, inspection_reads_the_address_unless_it_is_blank_then_the_reference) {
    const struct {
        Json body;
        int status;
        std::string text;  // a part of the answer
        std::vector<std::string> read;
    } cases[] = {
        {Json{{"document_url", "  \t"}, {"preview_ref", "gdocs:" + kDoc}}, 200, "Field report", {kDoc}},
        {Json{{"document_url", "https://docs.google.com/document/d/" + kDoc + "/edit"},
              {"preview_ref", "gdocs:1otherDocZz9y8X7w6V5u4T3s2R1q"}},
         200,
         "Field report",
         {kDoc}},
        {Json::object(), 400, kNoDocument, {}},
        {Json{{"document_url", " "}}, 400, kNoDocument, {}},
        {Json{{"document_url", "not a document?"}}, 400, "not a document?", {}},
        {Json{{"preview_ref", "gdocs:1missingDocZz9y8X7w6V5u4T3s2R1"}}, 404, "", {"1missingDocZz9y8X7w6V5u4T3s2R1"}},
    };
    for (const auto& c : cases) {
        const std::size_t before = documents_read().size();
        const Reply reply = call("POST", "/mcp/gdocs/inspect", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body.dump() << ": " << reply.body;
        EXPECT_THAT(reply.body, HasSubstr(c.text)) << c.body.dump();
        const std::vector<std::string> all = documents_read();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.read)
            << c.body.dump();
    }
}

TEST_F(GDocsRoutes, a_commit_waits_for_a_sign_in_and_asks_google_nothing_before) {
    session::clear(*states->find<session::SessionState>());
    const Reply refused = call("POST", "/mcp/gdocs/commit",
                               Json{{"document_url", kDoc}, {"edits", {{{"type", "insert_text"}, {"index", 1}}}}});
    EXPECT_EQ(refused.status, 401) << refused.body;
    EXPECT_THAT(refused.body, HasSubstr("not_authenticated"));
    EXPECT_TRUE(google.requests().empty());
}

// With no document named the route does not refuse: the head answers, and
// the route hands its answer on unchanged.
TEST_F(GDocsRoutes, a_commit_without_a_document_is_answered_by_the_head) {
    const Reply reply = call("POST", "/mcp/gdocs/commit", Json{{"preview_ref", nullptr}, {"dry_run", true}});
    auto context = mcp_http::slides_head_app(http, mcp_http::HttpRequest{});
    ASSERT_TRUE(context.ok());
    auto ran = runtime.block_on(gdocs_head::commit(*context, std::nullopt, {}, true));
    ASSERT_TRUE(ran.ok()) << ran.error();
    const auto& head_answer = *ran;
    if (head_answer.ok()) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json(), *head_answer);
    } else {
        EXPECT_EQ(reply.status, head_answer.error().status);
        EXPECT_EQ(reply.body, head_answer.error().message);
    }
    EXPECT_EQ(batch_updates(), 0u);
}

TEST_F(GDocsRoutes, a_commit_writes_the_bodys_edits_after_a_dry_run_that_sends_nothing) {
    const Json edits = Json::array({Json{{"op", "insert_text"}, {"index", 1}, {"text", "Draft: "}}});
    const Reply planned =
        call("POST", "/mcp/gdocs/commit", Json{{"document_url", kDoc}, {"edits", edits}, {"dry_run", true}});
    ASSERT_EQ(planned.status, 200) << planned.body;
    EXPECT_EQ(planned.json()["written"], false);
    EXPECT_EQ(planned.json()["edits"][0]["status"], "planned");
    EXPECT_EQ(batch_updates(), 0u);

    // The reference names the document when the address is blank.
    const Reply written = call("POST", "/mcp/gdocs/commit",
                               Json{{"document_url", " "}, {"preview_ref", "gdocs:" + kDoc}, {"edits", edits}});
    ASSERT_EQ(written.status, 200) << written.body;
    EXPECT_EQ(written.json()["written"], true);
    EXPECT_EQ(written.json()["edits"][0]["status"], "applied");
    EXPECT_EQ(batch_updates(), 1u);
    EXPECT_TRUE(hubtest::docs_text(*google.document(kDoc)).starts_with("Draft: Field report\n"))
        << hubtest::docs_text(*google.document(kDoc));
}

TEST_F(GDocsRoutes, a_preview_shows_the_document_before_a_deck_or_a_file_and_reuses_its_view) {
    const Json body{{"document_url", " gdocs:" + kDoc + "/kix.chart1 "},
                    {"presentation_url", deck_id},
                    {"file_path", "/tmp/ignored.pptx"}};
    const Json expected{{"document_url", "https://docs.google.com/document/d/" + kDoc + "/edit"},
                        {"preview_ref", "gdocs:" + kDoc},
                        {"reused", false},
                        {"title", "Field report"}};
    const Reply shown = call("POST", "/mcp/presentation_preview", body);
    ASSERT_EQ(shown.status, 200) << shown.body;
    EXPECT_EQ(shown.json().dump(), expected.dump());
    EXPECT_EQ(pptx_preview::take_pending_presentation(*previews),
              (Json{{"preview_ref", "gdocs:" + kDoc}, {"slide", nullptr}}));
    // Only the title and revision were asked for, and the deck not at all.
    ASSERT_EQ(documents_read(), std::vector<std::string>{kDoc});
    const auto requests = google.google_requests();
    const auto title_read =
        std::find_if(requests.begin(), requests.end(), [](const auto& request) { return request.path() == kDocPath; });
    ASSERT_NE(title_read, requests.end());
    EXPECT_EQ(title_read->query_value("fields"), "documentId,title,revisionId");

    // Once the view shows it, showing it again reuses the view.
    auto view = mcp_http::presentation_view(http);
    ASSERT_TRUE(view.ok());
    ASSERT_TRUE(pptx_preview::activate_presentation(*view, "gdocs:" + kDoc).ok());
    const Reply again = call("POST", "/mcp/presentation_preview", Json{{"document_url", kDoc}});
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["reused"], true);
}

TEST_F(GDocsRoutes, a_document_without_a_title_is_shown_as_google_doc) {
    Json untitled = *google.document(kDoc);
    untitled.erase("title");
    untitled["documentId"] = "1untitledDocZz9y8X7w6V5u4T3s2R1";
    google.add_document(untitled);
    const Reply shown =
        call("POST", "/mcp/presentation_preview", Json{{"document_url", "1untitledDocZz9y8X7w6V5u4T3s2R1"}});
    ASSERT_EQ(shown.status, 200) << shown.body;
    EXPECT_EQ(shown.json()["title"], "Google Doc");
}

TEST_F(GDocsRoutes, a_preview_of_what_is_not_a_readable_document_is_refused) {
    const struct {
        std::string document;
        int status;
        std::string text;
    } cases[] = {
        {"not a document?", 400, "not a document?"},
        {"gdocs:1missingDocZz9y8X7w6V5u4T3s2R1", 404, ""},
    };
    for (const auto& c : cases) {
        const Reply refused = call("POST", "/mcp/presentation_preview", Json{{"document_url", c.document}});
        EXPECT_EQ(refused.status, c.status) << c.document << ": " << refused.body;
        EXPECT_THAT(refused.body, HasSubstr(c.text)) << c.document;
    }
    EXPECT_EQ(pptx_preview::take_pending_presentation(*previews), Json(nullptr)) << "nothing was shown";
}

}  // namespace
