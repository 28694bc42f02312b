// The fake of Google and the vendor service, checked over HTTP as the Hub
// talks to it.
#include "support/fake_google.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/files.h"
#include "core/json.h"
#include "http_client/http_client.h"
#include "support/env.h"

namespace {

using hubtest::BrokerVerdict;
using hubtest::FakeGoogle;
using hubtest::FaultTarget;

const std::string kDeck = hubtest::google_fixture::deck_id;
const std::string kDoc = hubtest::google_fixture::document_id;
// The /api paths take this as their bearer. The Google paths refuse it with 401, so it cannot
// replace a token from token_for.
const std::string kSession = "session-token";

// A body that does not parse becomes a default Json instead of failing here, so the caller's own
// checks have to report it, which is why many of them print the raw body.
core::Json body_json(const http_client::Response& response) {
    auto parsed = core::read_json(response.body);
    return parsed.ok() ? *parsed : core::Json();
}

// Ids come out in deck order, so comparing the result with a list checks the order of the slides
// as well as which ones remain.
std::vector<std::string> slide_ids(const core::Json& deck) {
    std::vector<std::string> ids;
    for (const auto& slide : deck["slides"]) ids.push_back(slide["objectId"].get<std::string>());
    return ids;
}

// googletest builds a new fixture object for each test, and with it a new FakeGoogle, so a
// verdict, fault or registered kind set in one test has to be set again in another that needs it.
class FakeGoogleTest : public testing::Test {
   protected:
    void SetUp() override {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // fake without its files.
        ASSERT_TRUE(loaded.ok()) << loaded.error();
    }

    // Sends one request to the fake and expects some answer, whatever its status. A lost
    // connection is recorded as a test failure and gives back a default Response, so a test that
    // wants the connection to drop must call http_client::send itself. Passing nullopt as bearer
    // leaves the Authorization header out altogether, which is a different case from a wrong
    // token.
    http_client::Response send(std::string method, const std::string& target, std::optional<std::string> bearer,
                               std::string body = {}, http_client::Headers headers = {}) {
        http_client::Request request{
            .method = std::move(method), .url = google.base_url() + target, .headers = std::move(headers)};
        if (bearer) request.header("Authorization", "Bearer " + *bearer);
        // This has to look at body before the move below empties it.
        if (!body.empty()) request.header("Content-Type", "application/json");
        request.body = std::move(body);
        auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error());
        return response.ok() ? *response : http_client::Response{};
    }

    // A token from the broker, as the Hub asks for one.
    std::string token_for(const std::string& file_id, const char* key = "presentationId") {
        // The key picks the member that names the file: the default sends {"presentationId": id},
        // and passing "documentId" sends {"documentId": id}.
        const auto response =
            send("POST", "/api/google/access-token", kSession, core::to_compact_json(core::Json{{key, file_id}}));
        const core::Json reply = body_json(response);
        // EXPECT rather than ASSERT, because a fatal googletest assertion cannot be used in a
        // function that returns a value. After a refusal the caller gets whatever access_token the
        // reply had, or an empty string.
        EXPECT_EQ(reply.value("status", ""), "authorized") << response.body;
        return reply.value("access_token", "");
    }

    // The target is kDeck whichever token is passed. The status is left unchecked, since several
    // callers want a refusal.
    http_client::Response batch(const std::string& token, const core::Json& body) {
        return send("POST", "/v1/presentations/" + kDeck + ":batchUpdate", token, core::to_compact_json(body));
    }

    FakeGoogle google;
};

// Sent from a thread of its own, whose connection cache is empty: a client
// tries a request again when a connection it reused dies, not a new one.
bool send_on_new_connection(const http_client::Request& request) {
    bool answered = false;
    // join() waits for the thread before answered is read, so the captured reference needs no lock
    // and cannot outlive the local variable.
    std::thread([&] { answered = http_client::send(request).ok(); }).join();
    return answered;
}

// The nested braces build an object inside an object: for "s3" the result is
// {"deleteObject":{"objectId":"s3"}}.
core::Json delete_request(const std::string& object_id) { return {{"deleteObject", {{"objectId", object_id}}}}; }

TEST_F(FakeGoogleTest, a_guarded_write_moves_the_revision_and_a_stale_guard_is_refused) {
    const std::string token = token_for(kDeck);
    // This one value guards both writes below. It is current for the first write, which moves the
    // revision, and therefore stale for the second.
    const std::string before = body_json(send("GET", "/v1/presentations/" + kDeck, token))["revisionId"];
    ASSERT_FALSE(before.empty());

    // Braces around name and value pairs make an object, while braces around a finished request
    // make an array, so requests becomes a list with one entry here.
    const auto written =
        batch(token, {{"requests", {delete_request("s3")}}, {"writeControl", {{"requiredRevisionId", before}}}});
    ASSERT_EQ(written.status, 200) << written.body;
    const core::Json reply = body_json(written);
    EXPECT_EQ(reply["presentationId"], kDeck);
    // There is one reply for each request, and a deletion replies with an empty object, so one
    // deletion gives [{}].
    EXPECT_EQ(reply["replies"], core::Json::array({core::Json::object()}));
    const std::string after = google.revision(kDeck);
    EXPECT_NE(after, before);
    // The reply carries the revision the write produced, not the one sent as guard, so it could
    // serve as the guard of a following write.
    EXPECT_EQ(reply["writeControl"]["requiredRevisionId"], after);
    EXPECT_EQ(slide_ids(*google.presentation(kDeck)), (std::vector<std::string>{"s1", "s2"}));

    const auto refused =
        batch(token, {{"requests", {delete_request("s2")}}, {"writeControl", {{"requiredRevisionId", before}}}});
    EXPECT_EQ(refused.status, 400);
    const core::Json error = body_json(refused)["error"];
    EXPECT_EQ(error["code"], 400);
    EXPECT_EQ(error["status"], "FAILED_PRECONDITION");
    const std::string message = error["message"];
    // The refusal has to quote the revision the client sent, which by now differs from the current
    // one.
    EXPECT_NE(message.find(before), std::string::npos) << message;
    EXPECT_NE(message.find("required revision"), std::string::npos) << message;
    EXPECT_NE(message.find("does not match"), std::string::npos) << message;
    // A refused write must leave both the revision and the slides as the first write left them.
    EXPECT_EQ(google.revision(kDeck), after);
    EXPECT_EQ(slide_ids(*google.presentation(kDeck)), (std::vector<std::string>{"s1", "s2"}));

    // Without a guard the write goes through whatever the revision.
    EXPECT_EQ(batch(token, {{"requests", {delete_request("s2")}}}).status, 200);
    EXPECT_EQ(slide_ids(*google.presentation(kDeck)), (std::vector<std::string>{"s1"}));
}

TEST_F(FakeGoogleTest, a_batch_with_one_bad_request_changes_nothing) {
    struct Case {
        const char* name;
        core::Json requests;
    };
    // In each case the first request would succeed alone, so a batch applied step by step would
    // leave a visible change before it failed. As no case may change the deck, s1 can be named in
    // two of them.
    const Case cases[] = {
        {"unknown kind after a good one", {delete_request("s1"), {{"insertSparkles", {{"objectId", "s2"}}}}}},
        {"missing object after a good one", {delete_request("s2_badge"), delete_request("no_such_object")}},
        {"request naming two kinds",
         {delete_request("s1"), {{"deleteObject", {{"objectId", "s2"}}}, {"deleteText", core::Json::object()}}}},
    };
    const std::string token = token_for(kDeck);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::Json deck_before = *google.presentation(kDeck);
        const auto response = batch(token, {{"requests", c.requests}});
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(body_json(response)["error"]["status"], "INVALID_ARGUMENT") << response.body;
        // The whole deck is compared, not just its slide ids: s2_badge sits inside a group, and
        // losing it would not show in slide_ids.
        EXPECT_EQ(*google.presentation(kDeck), deck_before);
    }
}

TEST_F(FakeGoogleTest, delete_object_reaches_into_groups_and_registered_kinds_reply_in_order) {
    // The kind has to be registered before a batch names it. Its handler edits the deck in place,
    // and the value it returns becomes that request's entry in replies.
    google.add_slides_kind("renameDeck",
                           [](core::Json& deck, const core::Json& parameters) -> core::Result<core::Json> {
                               deck["title"] = parameters["title"];
                               return core::Json{{"renamed", parameters["title"]}};
                           });
    const std::string token = token_for(kDeck);
    const auto response =
        batch(token, {{"requests", {delete_request("s2_badge"), {{"renameDeck", {{"title", "Spring review"}}}}}}});
    ASSERT_EQ(response.status, 200) << response.body;
    // The order follows the requests: the deletion's empty object first, then what the handler
    // returned.
    EXPECT_EQ(body_json(response)["replies"], core::Json::parse(R"([{}, {"renamed": "Spring review"}])"));
    const core::Json deck = *google.presentation(kDeck);
    EXPECT_EQ(deck["title"], "Spring review");
    // The indexes depend on the fixture's layout, with s2 as second slide and the group as its
    // fourth element. The ASSERT on the id stops the test if that layout changes, before the
    // children are read.
    const core::Json& group = deck["slides"][1]["pageElements"][3];
    ASSERT_EQ(group["objectId"], "s2_group");
    // Deleting s2_badge takes one child out and leaves the group standing with the other.
    ASSERT_EQ(group["elementGroup"]["children"].size(), 1u);
    EXPECT_EQ(group["elementGroup"]["children"][0]["objectId"], "s2_badge_note");
}

TEST_F(FakeGoogleTest, google_requests_need_a_token_the_broker_gave_for_that_file) {
    const std::string deck_token = token_for(kDeck);
    const std::string doc_token = token_for(kDoc, "documentId");
    struct Case {
        const char* name;
        std::string target;
        std::optional<std::string> bearer;
        int status;
    };
    // A token belongs to a file id, not to one API: the deck's token opens both the slides path
    // and the Drive path, but the document's token gets 401 at the deck. The broker also
    // authorizes "nope", an id without a file, so that request passes the token check and ends in
    // 404 instead of 401.
    const Case cases[] = {
        {"no token", "/v1/presentations/" + kDeck, std::nullopt, 401},
        {"the session's token", "/v1/presentations/" + kDeck, kSession, 401},
        {"another file's token", "/v1/presentations/" + kDeck, doc_token, 401},
        {"made-up token", "/drive/v3/files/" + kDeck, "ya29.guess", 401},
        {"the file's token", "/v1/presentations/" + kDeck + "?fields=revisionId", deck_token, 200},
        {"the document's token", "/v1/documents/" + kDoc, doc_token, 200},
        {"the file's token at Drive", "/drive/v3/files/" + kDeck + "?supportsAllDrives=true", deck_token, 200},
        {"a token for a file that does not exist", "/v1/presentations/nope", token_for("nope"), 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = send("GET", c.target, c.bearer);
        EXPECT_EQ(response.status, c.status) << response.body;
        if (c.status != 200) {
            EXPECT_EQ(body_json(response)["error"]["code"], c.status) << response.body;
            // The table's failing rows hold only 401 and 404, so whatever is not 401 is taken as
            // NOT_FOUND. A row with another status needs its own word here.
            EXPECT_EQ(body_json(response)["error"]["status"], c.status == 401 ? "UNAUTHENTICATED" : "NOT_FOUND");
        }
    }
}

TEST_F(FakeGoogleTest, the_broker_answers_each_file_with_its_verdict) {
    google.set_verdict("f-fixed", BrokerVerdict::authorized("ya29.fixed"));
    google.set_verdict("f-picker", BrokerVerdict::needs_permission());
    google.set_verdict("f-reauth", BrokerVerdict::reauth_required("https://vendor.test/connect"));
    // A raw verdict sets status and body directly, so this reply has no status member and its row
    // below expects an empty status_word.
    google.set_verdict("f-raw", BrokerVerdict::raw(503, R"({"message":"broker down"})"));
    struct Case {
        std::string file;
        std::optional<std::string> session;
        int status;
        std::string status_word;
        std::string member;
        std::string value_part;
    };
    // The last two rows ask for f-fixed, whose verdict is authorized, so their 401 can come only
    // from the session check. No reply with a missing status word fails by itself, because the
    // lookup falls back to an empty string.
    const Case cases[] = {
        {"f-fixed", kSession, 200, "authorized", "access_token", "ya29.fixed"},
        {"f-picker", kSession, 403, "needs_permission", "picker_url", "/drive-picker-google-origin?fileId=f-picker"},
        {"f-reauth", kSession, 401, "reauth_required", "reauth_url", "https://vendor.test/connect"},
        {"f-raw", kSession, 503, "", "message", "broker down"},
        {"f-fixed", "wrong-session", 401, "", "error", "Unauthorized"},
        {"f-fixed", std::nullopt, 401, "", "error", "Unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.session.value_or("no session"));
        const auto response = send("POST", "/api/google/access-token", c.session,
                                   core::to_compact_json(core::Json{{"presentationId", c.file}}));
        EXPECT_EQ(response.status, c.status);
        const core::Json reply = body_json(response);
        EXPECT_EQ(reply.value("status", ""), c.status_word) << response.body;
        // The value is searched for as a part, so picker_url can be checked by path and fileId
        // without spelling out the rest of the address.
        EXPECT_NE(reply.value(c.member, "").find(c.value_part), std::string::npos) << response.body;
    }
    // Only the authorized answer was handed out, and only to its file.
    EXPECT_EQ(google.tokens_for("f-fixed"), std::vector<std::string>{"ya29.fixed"});
    EXPECT_TRUE(google.tokens_for("f-picker").empty());
}

TEST_F(FakeGoogleTest, an_older_service_refuses_the_document_key_with_422) {
    // With this off, the member documentId is refused with 422, but the same document can still be
    // asked for under presentationId, and the token then opens it at the documents path.
    google.accept_document_key(false);
    const auto by_document =
        send("POST", "/api/google/access-token", kSession, core::to_compact_json(core::Json{{"documentId", kDoc}}));
    EXPECT_EQ(by_document.status, 422);
    EXPECT_TRUE(google.tokens_for(kDoc).empty());

    const std::string token = token_for(kDoc, "presentationId");
    EXPECT_EQ(send("GET", "/v1/documents/" + kDoc, token).status, 200);

    google.accept_document_key(true);
    EXPECT_FALSE(token_for(kDoc, "documentId").empty());
    // One token came under presentationId and one under documentId. The 422 added none.
    EXPECT_EQ(google.tokens_for(kDoc).size(), 2u);
}

TEST_F(FakeGoogleTest, a_picture_goes_through_the_bucket_and_is_deleted) {
    const auto issued = send("POST", "/api/bucket/presigned-url", kSession, R"({"use_signed_download_url":true})");
    ASSERT_EQ(issued.status, 200) << issued.body;
    const core::Json addresses = body_json(issued);
    const std::string upload = addresses["uploadUrl"];
    const std::string download = addresses["downloadUrl"];
    const std::string filename = addresses["filename"];
    // The upload address carries its access rule and user id in the query, ahead of the signature,
    // so the checks below can swap the signature and leave the rest intact.
    EXPECT_TRUE(
        upload.starts_with(google.base_url() + "/bucket/" + filename + "?x-amz-acl=public-read&x-amz-meta-user-id="))
        << upload;
    EXPECT_NE(upload.find("&X-Amz-Signature="), std::string::npos);
    EXPECT_TRUE(download.starts_with(google.base_url() + "/bucket/" + filename + "?sig=")) << download;

    // The text holds a byte above 0x7F and both CR and LF, so the equality checks below would
    // notice a body altered on its way in or out.
    const std::string png = "\x89PNG\r\n\x1a\n pretend picture";
    // The address is cut just before X-Amz-Signature= and given another value. Everything else
    // matches the issued address, so the 403 is due to the signature.
    const auto forged =
        http_client::send({.method = "PUT",
                           .url = upload.substr(0, upload.find("X-Amz-Signature=")) + "X-Amz-Signature=forged",
                           .body = png});
    ASSERT_TRUE(forged.ok());
    EXPECT_EQ(forged->status, 403);
    // No bearer is sent: the signature in the address is enough for the upload, as it is for the
    // download further down.
    const auto put = http_client::send({.method = "PUT",
                                        .url = upload,
                                        .headers = {{"Content-Type", "image/png"}, {"x-amz-acl", "public-read"}},
                                        .body = png});
    ASSERT_TRUE(put.ok());
    EXPECT_EQ(put->status, 200);
    // The object is looked up under the filename the service issued, and its request headers are
    // kept beside the bytes.
    const auto stored = google.bucket_object(filename);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, png);
    EXPECT_TRUE(std::find(stored->headers.begin(), stored->headers.end(),
                          std::pair<std::string, std::string>{"x-amz-acl", "public-read"}) != stored->headers.end());

    const auto fetched = http_client::send({.url = download});
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(fetched->body, png);
    EXPECT_EQ(fetched->header("Content-Type"), "image/png");
    EXPECT_EQ(http_client::send({.url = download.substr(0, download.find("?")) + "?sig=guess"})->status, 403);

    // The session is right and only the deletion token is wrong, so a session alone does not
    // delete. The object must still be there afterwards.
    const auto wrong = send("DELETE", "/api/bucket/delete-file", kSession,
                            core::to_compact_json(core::Json{{"filename", filename}, {"deletion_token", "guess"}}));
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(google.bucket_object(filename));
    const auto deleted =
        send("DELETE", "/api/bucket/delete-file", kSession,
             core::to_compact_json(core::Json{{"filename", filename}, {"deletion_token", addresses["deletionToken"]}}));
    EXPECT_EQ(deleted.status, 200);
    // The download address still has its correct signature, so the answer is 404 for the missing
    // object and not the 403 a wrong signature gets.
    EXPECT_EQ(http_client::send({.url = download})->status, 404);
    EXPECT_TRUE(google.bucket_names().empty());
    // Refused requests count too: one issue, two uploads, two downloads, two deletions and the
    // final download make 8.
    EXPECT_EQ(google.service_requests().size(), 8u);
}

TEST_F(FakeGoogleTest, a_fault_answers_its_next_requests_then_the_fake_answers_again) {
    const std::string token = token_for(kDeck);
    const std::string deck_path = "/v1/presentations/" + kDeck;
    // The true makes the path a prefix, so the batchUpdate POST and the plain GET both match and
    // use up the two failures. The Drive request between them matches nothing and must not use
    // one, or the second GET would already answer 200.
    google.fail(FaultTarget{"/v1/presentations/", true}, 2, 503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})");

    EXPECT_EQ(batch(token, {{"requests", {delete_request("s3")}}}).status, 503);
    EXPECT_EQ(send("GET", "/drive/v3/files/" + kDeck, token).status, 200) << "another path is not affected";
    const auto second = send("GET", deck_path, token);
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(body_json(second)["error"]["status"], "UNAVAILABLE");
    EXPECT_EQ(slide_ids(*google.presentation(kDeck)).size(), 3u) << "a faulted write is not applied";
    EXPECT_EQ(send("GET", deck_path, token).status, 200);

    // Here the path must match exactly and the method must be GET. A delayed request still gets
    // its normal answer, only later.
    google.delay(FaultTarget{deck_path, false, "GET"}, 1, std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send("GET", deck_path, token).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // A hang-up after the write: the answer is lost but the write happened.
    const std::string before = google.revision(kDeck);
    // The path matches without its query, since the GET below adds ?fields=x. It does not match
    // the :batchUpdate path, so each hang-up is left for its own request.
    google.hang_up(FaultTarget{deck_path}, 1);
    google.hang_up(FaultTarget{deck_path + ":batchUpdate", false, "POST"}, 1);
    // Each hang-up is good for one request. If the client tried again, the second attempt would be
    // answered, and for the POST the batch would be sent twice.
    EXPECT_FALSE(send_on_new_connection(
        {.url = google.base_url() + deck_path + "?fields=x", .headers = {{"Authorization", "Bearer " + token}}}));
    EXPECT_FALSE(
        send_on_new_connection({.method = "POST",
                                .url = google.base_url() + deck_path + ":batchUpdate",
                                .headers = {{"Authorization", "Bearer " + token}},
                                .body = core::to_compact_json(core::Json{{"requests", {delete_request("s3")}}})}));
    // The changed revision is the only sign of the write, as the client received no reply.
    EXPECT_NE(google.revision(kDeck), before);
    EXPECT_EQ(send("GET", deck_path, token).status, 200);
}

TEST_F(FakeGoogleTest, drive_answers_the_record_merges_app_properties_and_copies) {
    const std::string token = token_for(kDeck);
    // The fields parameter does not trim the record: only driveId and ownedByMe are asked for, yet
    // owners and appProperties are present too.
    const core::Json record = body_json(send("GET", "/drive/v3/files/" + kDeck + "?fields=driveId,ownedByMe", token));
    EXPECT_EQ(record["driveId"], "0AfakeSharedDriveUk9PVA");
    EXPECT_EQ(record["ownedByMe"], false);
    EXPECT_EQ(record["owners"][0]["displayName"], "Ada Lovelace");
    EXPECT_EQ(record["appProperties"]["plotwrightTemplate"], "1hubTemplateFixtureQwErTy0987");

    const auto patched = send("PATCH", "/drive/v3/files/" + kDeck + "?supportsAllDrives=true&fields=id", token,
                              R"({"appProperties":{"plotwrightTemplate":null,"origin":"hub"}})");
    EXPECT_EQ(patched.status, 200);
    // A null removes its key and other keys are merged in: plotwrightTemplate goes, origin
    // arrives, and {"origin":"hub"} is left.
    EXPECT_EQ(google.drive_file(kDeck)->at("appProperties"), core::Json({{"origin", "hub"}}));

    const auto copied = send("POST", "/drive/v3/files/" + kDeck + "/copy?supportsAllDrives=true&fields=id,name", token,
                             R"({"name":"Copy for June"})");
    ASSERT_EQ(copied.status, 200) << copied.body;
    const std::string copy_id = body_json(copied)["id"];
    EXPECT_EQ(body_json(copied)["name"], "Copy for June");
    ASSERT_NE(copy_id, kDeck);
    const auto deck = send("GET", "/v1/presentations/" + copy_id, token);
    ASSERT_EQ(deck.status, 200) << "the copy is reached with the token that made it";
    EXPECT_EQ(body_json(deck)["presentationId"], copy_id);
    EXPECT_EQ(body_json(deck)["title"], "Copy for June");
    // The copy keeps the object ids of the source's slides, while its presentationId and title are
    // its own.
    EXPECT_EQ(slide_ids(body_json(deck)), slide_ids(*google.presentation(kDeck)));
    // The source still has origin in its appProperties at this point, so their absence shows that
    // a copy does not take them over.
    EXPECT_FALSE(body_json(send("GET", "/drive/v3/files/" + copy_id, token)).contains("appProperties"));
}

TEST_F(FakeGoogleTest, a_document_exports_as_html) {
    const std::string token = token_for(kDoc, "documentId");
    // The mimeType is percent-encoded, so the fake has to decode text%2Fhtml to text/html before
    // choosing the format.
    const auto html = send("GET", "/drive/v3/files/" + kDoc + "/export?mimeType=text%2Fhtml", token);
    ASSERT_EQ(html.status, 200) << html.body;
    EXPECT_EQ(html.header("Content-Type"), "text/html");
    // Drive's shape: generated classes on every block and run.
    EXPECT_NE(html.body.find("\">Field report</span></h1>"), std::string::npos) << html.body;
    // Each fragment starts at the end of an opening tag, so the test does not depend on the
    // generated class names. This one also shows that an ampersand in the text is escaped.
    EXPECT_NE(html.body.find("\">Sales rose in the north &amp; held in the south.</span></p>"), std::string::npos);
    EXPECT_NE(html.body.find("\">North</span></p></td><td"), std::string::npos);
    EXPECT_NE(html.body.find("\">12.5</span></p></td></tr></table>"), std::string::npos);
    EXPECT_EQ(send("GET", "/drive/v3/files/" + kDoc + "/export?mimeType=application%2Fpdf", token).status, 400);
}

TEST_F(FakeGoogleTest, a_creation_token_creates_a_file_and_reaches_only_it) {
    struct Case {
        const char* base;
        const char* id_key;
    };
    for (const Case c : {Case{"/v1/presentations", "presentationId"}, Case{"/v1/documents", "documentId"}}) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(send("POST", c.base, "ya29.guess", R"({"title":"Plan"})").status, 401);
        const core::Json grant = body_json(send("POST", "/api/google/create-token", kSession));
        ASSERT_EQ(grant["status"], "authorized");
        // This token is tied to no file when it is issued. Creating a file with it opens that file
        // to it, and the deck stays closed with 401.
        const std::string token = grant["access_token"];
        const auto created = send("POST", c.base, token, R"({"title":"Plan"})");
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string id = body_json(created)[c.id_key];
        EXPECT_EQ(body_json(created)["title"], "Plan");
        EXPECT_FALSE(google.revision(id).empty());
        EXPECT_EQ(send("GET", std::string(c.base) + "/" + id, token).status, 200);
        EXPECT_EQ(send("GET", "/v1/presentations/" + kDeck, token).status, 401);
    }
    // From here the create verdict is a plain 404. The count below stays at two, one for each
    // round of the loop, because a refusal hands out no token.
    google.set_create_verdict(BrokerVerdict::raw(404, "Not Found"));
    EXPECT_EQ(send("POST", "/api/google/create-token", kSession).status, 404);
    EXPECT_EQ(google.creation_tokens().size(), 2u);
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    // Reads four bytes as a big-endian number: 00 00 03 20 gives 3 * 256 + 32 = 800. The cast
    // matters for bytes from 0x80 up, such as the C2 in 450 (01 C2): where char is signed it would
    // turn negative and set all the higher bits. A body that is too short makes at() throw.
    const auto word = [&png](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png.at(at + i));
        return v;
    };
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, which puts the width at byte 16 and the height at byte 20.
    return {word(16), word(20)};
}

TEST_F(FakeGoogleTest, thumbnails_and_pictures_are_served_at_content_addresses) {
    const std::string token = token_for(kDeck);
    const std::string pages = "/v1/presentations/" + kDeck + "/pages/";
    const core::Json thumb = body_json(
        send("GET", pages + "s2/thumbnail?thumbnailProperties.mimeType=PNG&thumbnailProperties.thumbnailSize=MEDIUM",
             token));
    EXPECT_EQ(thumb["width"], 800);
    EXPECT_EQ(thumb["height"], 450);
    const std::string address = thumb["contentUrl"];
    ASSERT_TRUE(address.starts_with(google.base_url() + "/content/")) << address;
    const auto picture = http_client::send({.url = address});
    ASSERT_TRUE(picture.ok());
    EXPECT_TRUE(picture->body.starts_with("\x89PNG\r\n\x1a\n"));
    // The size is read from the picture itself, so it must agree with the width and height
    // announced in the JSON.
    EXPECT_EQ(png_size(picture->body), (std::pair<std::uint32_t, std::uint32_t>{800, 450}));
    EXPECT_EQ(send("GET", pages + "nope/thumbnail", token).status, 404);

    // The deck's picture points at this fake and serves the fixture's bytes.
    const std::string chart = google.presentation(kDeck)->at("slides")[1]["pageElements"][2]["image"]["contentUrl"];
    EXPECT_EQ(chart, google.content_url("chart-1.png"));
    const auto chart_bytes = http_client::send({.url = chart});
    ASSERT_TRUE(chart_bytes.ok());
    EXPECT_EQ(chart_bytes->body, *core::read_file_bytes(hubtest::google_fixtures_dir() / "content" / "chart-1.png"));

    // A document's thumbnail link answers at any size.
    const std::string link = google.drive_file(kDoc)->at("thumbnailLink");
    ASSERT_TRUE(link.ends_with("=s220")) << link;
    // Dropping the last three characters turns "=s220" into "=s", and adding 800 gives "=s800".
    // The picture served is still 40 by 52, so the requested size does not scale it.
    const auto larger = http_client::send({.url = link.substr(0, link.size() - 3) + "800"});
    EXPECT_EQ(png_size(larger->body), (std::pair<std::uint32_t, std::uint32_t>{40, 52}));

    // The last argument ties the content to the deck: without a token the address answers 403, and
    // with the deck's token it gives the bytes.
    google.add_content("private.png", "bytes", "image/png", kDeck);
    EXPECT_EQ(http_client::send({.url = google.content_url("private.png")})->status, 403);
    EXPECT_EQ(send("GET", "/content/private.png", token).body, "bytes");
}

TEST_F(FakeGoogleTest, writes_from_many_clients_are_applied_one_at_a_time_while_tests_read) {
    // The handler takes no lock of its own. It relies on the fake running one batch at a time, and
    // overlapping calls could lose marks.
    google.add_slides_kind("appendMark",
                           [](core::Json& deck, const core::Json& parameters) -> core::Result<core::Json> {
                               deck["marks"].push_back(parameters["mark"]);
                               return core::Json{{"count", deck["marks"].size()}};
                           });
    const std::string token = token_for(kDeck);
    constexpr int kClients = 4;
    constexpr int kWrites = 10;
    // Sized before the threads start, so the outer vector never moves, and each thread appends
    // only to its own list. That is why no lock is needed.
    std::vector<std::vector<std::string>> revisions(kClients);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        // client is captured by value because the loop goes on changing it while threads run. The
        // other captures are references to locals that live until the joins.
        clients.emplace_back([&, client] {
            for (int i = 0; i < kWrites; ++i) {
                // Marks do not collide while kWrites stays at 100 or below: client 3 writes 300 to
                // 309.
                const core::Json body = {{"requests", {{{"appendMark", {{"mark", client * 100 + i}}}}}}};
                const auto response =
                    http_client::send({.method = "POST",
                                       .url = google.base_url() + "/v1/presentations/" + kDeck + ":batchUpdate",
                                       .headers = {{"Authorization", "Bearer " + token}},
                                       .body = core::to_compact_json(body)});
                // A failed write is not reported here. It leaves its revision out, and the count
                // of distinct revisions below then falls short of 40.
                if (response.ok() && response->status == 200) {
                    revisions[client].push_back(body_json(*response)["writeControl"]["requiredRevisionId"]);
                }
            }
        });
    }
    std::size_t reads = 0;
    // Reads the deck and its revision while the writes are under way. The default array covers the
    // time before the first mark exists, and the limit on reads ends the loop even if a write is
    // lost and 40 is never reached.
    while (google.presentation(kDeck)->value("marks", core::Json::array()).size() < kClients * kWrites &&
           reads < 100000) {
        ++reads;
        EXPECT_FALSE(google.revision(kDeck).empty());
    }
    // The lists in revisions may be read only after every writer has been joined.
    for (auto& client : clients) client.join();

    const core::Json marks = google.presentation(kDeck)->at("marks");
    EXPECT_EQ(marks.size(), static_cast<std::size_t>(kClients * kWrites));
    std::set<std::string> distinct;
    for (const auto& list : revisions) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients * kWrites)) << "every write has a revision of its own";
    // The final revision must be one that some client was told, so nothing but these writes moved
    // it last.
    EXPECT_TRUE(distinct.contains(google.revision(kDeck)));
}

TEST(FakeGoogleFixtures, a_fixture_of_a_kind_the_fake_does_not_serve_is_refused_by_name) {
    hubtest::TempDir dir;
    struct Case {
        const char* file;
        const char* text;
        const char* error_part;
    };
    // The file name decides the kind, so the first row fails on its type and the third on its
    // shape. The other two have a kind that is served but fail on content: one has no
    // presentationId, the other is cut-off JSON.
    const Case cases[] = {
        {"body.slides_v1.BatchUpdatePresentationRequest.json", R"({"requests":[]})",
         "slides_v1.BatchUpdatePresentationRequest"},
        {"deck.slides_v1.Presentation.json", R"({"title":"no id"})", "deck.slides_v1.Presentation.json"},
        {"deck.json", R"({})", "expected <name>.<ns>.<Type>.json"},
        {"deck.slides_v1.Presentation.json", R"({"presentationId":)", "invalid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded. Opening also truncates, so the last row replaces the text
        // the second row wrote under the same name.
        std::ofstream(dir / c.file) << c.text;
        FakeGoogle google;
        const auto loaded = google.load_fixture_file(dir / c.file);
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
    }
}

}  // namespace
