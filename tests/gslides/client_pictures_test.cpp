// Picture uploads through the vendor's bucket and picture downloads from
// Google's hosts.
#include <gtest/gtest.h>

#include "google_harness.h"
#include "gslides/pictures.h"
#include "support/child_process.h"

namespace {

using namespace gslides_test;
namespace gc = gslides::client;

constexpr const char* kPresignedUrlTarget = "/api/bucket/presigned-url";

// Python's reading of the copied query members: the query split on "&", each
// name and value unquoted, in order.
constexpr const char* kPythonQueryReader = R"(
import json, sys, urllib.parse
wanted = {"x-amz-acl", "x-amz-meta-user-id", "x-amz-meta-session-id", "x-amz-meta-created-at"}
out = []
for pair in sys.argv[1].split("&"):
    name, _, value = pair.partition("=")
    name, value = urllib.parse.unquote(name), urllib.parse.unquote(value)
    if name in wanted:
        out.append([name, value])
print(json.dumps(out))
)";

// Runs the script above in a real Python and returns its pairs in order. The query is passed as a
// separate argument, so its "&" and "%" need no quoting. The test needs an interpreter at
// /usr/bin/python3 and gives it 20 seconds.
std::vector<std::pair<std::string, std::string>> python_reading(const std::string& query) {
    const auto finished = hubtest::run_to_end({"/usr/bin/python3", "-c", kPythonQueryReader, query}, 20s);
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : Json::parse(finished.out)) pairs.emplace_back(pair[0], pair[1]);
    return pairs;
}

// Python's own decoding is the expected value, so the cases below need no answers written by hand.
TEST(UploadHeaders, copy_the_amz_members_as_python_reads_them) {
    // Python's unquote leaves a plus sign alone, so u%2B1+2 becomes u+1+2. Encoded names such as
    // x%2Damz%2Dacl still match, repeated names are kept in order, a name without "=" has an empty
    // value, and the broken escapes in %zz%4 stay as they are.
    const std::vector<std::string> queries = {
        "x-amz-acl=public-read&X-Amz-Signature=abc%2Fdef&x-amz-meta-user-id=u%2B1+2",
        "x-amz-meta-created-at=2026-12-16T09%3A00%3A00Z&x-amz-meta-session-id=s%20one&x-amz-acl=private",
        "x%2Damz%2Dacl=public-read&x-amz-meta-user-id=caf%C3%A9&x-amz-meta-user-id=second",
        "x-amz-acl&x-amz-meta-session-id=&other=1&x-amz-acl=%zz%4",
        "",
    };
    gc::GoogleEndpoints endpoints;
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        auto headers = gc::upload_headers(endpoints, "https://bucket.example.net/up/obj.png?" + query);
        ASSERT_TRUE(headers.ok()) << headers.error();
        // Guards the two indexed reads below, which would otherwise run past a short list.
        ASSERT_GE(headers->size(), 2u);
        EXPECT_EQ((*headers)[0], (http_client::Header{"Content-Type", "image/png"}));
        EXPECT_EQ((*headers)[1], (http_client::Header{"Cache-Control", "max-age=7200"}));
        std::vector<std::pair<std::string, std::string>> copied;
        // The first two headers are fixed, so the copied members start at index 2.
        for (std::size_t i = 2; i < headers->size(); ++i) copied.emplace_back((*headers)[i].name, (*headers)[i].value);
        EXPECT_EQ(copied, python_reading(query));
    }
}

// On this host the query member x-amz-acl is not copied although it is present, and Cache-Control
// is left out as well.
TEST(UploadHeaders, the_cloud_storage_host_gets_only_the_content_type) {
    auto headers = gc::upload_headers(
        gc::GoogleEndpoints{}, "https://storage.googleapis.com/b/o.png?x-amz-acl=public-read&X-Goog-Signature=1");
    ASSERT_TRUE(headers.ok());
    EXPECT_EQ(*headers, (http_client::Headers{{"Content-Type", "image/png"}}));
}

TEST(UploadHeaders, refuse_an_unparsable_address_and_a_value_that_would_break_the_header) {
    EXPECT_FALSE(gc::upload_headers(gc::GoogleEndpoints{}, "not a url").ok());
    // The value is checked after decoding: %0D%0A becomes a line break, which would begin a new
    // header line, X-Evil: 1. The error names the member but does not repeat its value.
    auto injected = gc::upload_headers(gc::GoogleEndpoints{}, "https://b.example/o?x-amz-acl=a%0D%0AX-Evil:%201");
    ASSERT_FALSE(injected.ok());
    EXPECT_EQ(injected.error(), "the upload URL's x-amz-acl value is not fit for a header");
}

// Matching by request lets a test script the address request and the PUT together without
// depending on the order in which they were added.
class Uploads : public testing::Test {
   protected:
    Uploads() : harness(hubtest::FakeHttpServer::Order::by_match) {}

    // Scripts the first step of an upload, the request for an address. It has to be called before
    // upload_png, and it also checks the session token and the exact body.
    void offer(int status, const std::string& reply) {
        harness.server.expect("POST", kPresignedUrlTarget)
            .header("Authorization", "Bearer session-token")
            .body(R"({"use_signed_download_url":true})")
            .reply(status, reply);
    }
    GoogleHarness harness;
};

// The upload has two steps: the service hands out an address, then the bytes are PUT there. The
// address is already signed in its query, so the session token must not go along with the picture.
TEST_F(Uploads, put_the_png_with_its_headers_and_no_bearer_token) {
    // The address points back at the harness server so that the PUT can be observed. The server's
    // port is known only at run time, which is why the reply is built here.
    const std::string upload =
        harness.server.url("/bucket/o1.png?x-amz-acl=public-read&X-Amz-Signature=s&x-amz-meta-user-id=u%2B1");
    offer(200, Json({{"uploadUrl", upload},
                     {"downloadUrl", "https://dl/o1"},
                     {"publicUrl", "https://pub/o1"},
                     {"filename", "o1.png"},
                     {"deletionToken", "del"}})
                   .dump());
    // The expectation names only the path, and it matches although the request carries the whole
    // signed query.
    harness.server.expect("PUT", "/bucket/o1.png").body("\x89PNG-bytes").reply(200, "");
    auto uploaded = harness.run(gc::upload_png(harness.google(), "\x89PNG-bytes"));
    ASSERT_TRUE(uploaded.ok()) << uploaded.error().debug();
    EXPECT_EQ(*uploaded, (gc::Upload{"https://dl/o1", "o1.png", "del"}));
    EXPECT_TRUE(harness.server.verify());
    const auto put = harness.requests_to("/bucket/o1.png").at(0);
    EXPECT_FALSE(put.header("Authorization"));
    EXPECT_EQ(put.header("Content-Type"), "image/png");
    EXPECT_EQ(put.header("Cache-Control"), "max-age=7200");
    EXPECT_EQ(put.header("x-amz-acl"), "public-read");
    // The value u%2B1 in the query arrives decoded in the header.
    EXPECT_EQ(put.header("x-amz-meta-user-id"), "u+1");
    EXPECT_FALSE(put.header("X-Amz-Signature"));
}

// An empty download address counts as a missing one, so the public address is used. A 201 is as
// good as a 200 for the PUT, and a missing filename or deletion token becomes an empty string.
TEST_F(Uploads, take_the_public_address_when_there_is_no_download_address) {
    offer(200,
          Json({{"uploadUrl", harness.server.url("/bucket/o2")}, {"downloadUrl", ""}, {"publicUrl", "https://pub/o2"}})
              .dump());
    harness.server.expect("PUT", "/bucket/o2").reply(201, "");
    auto uploaded = harness.run(gc::upload_png(harness.google(), "png"));
    ASSERT_TRUE(uploaded.ok()) << uploaded.error().debug();
    EXPECT_EQ(*uploaded, (gc::Upload{"https://pub/o2", "", ""}));
}

TEST_F(Uploads, refusals_of_the_address_request) {
    struct Row {
        int status;
        std::string reply;
        gc::GError expected;
    };
    // A refusal quotes the parsed reply, so "oops", which is not JSON, shows up as null. The 502
    // rows are made by the client for a 200 that lacks a needed address. In the last row the
    // upload address is there but no download address is, and that is found before the PUT.
    const std::vector<Row> rows = {
        {401, "", gc::NotSignedIn{}},
        {403, R"({"error":"denied"})", gc::Api{403, R"(the bucket refused an upload URL: {"error":"denied"})"}},
        {500, "oops", gc::Api{500, "the bucket refused an upload URL: null"}},
        {200, "not json", gc::Api{502, "the bucket sent no upload URL"}},
        {200, R"({"uploadUrl":"http://127.0.0.1:1/x"})", gc::Api{502, "the bucket sent no download URL"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        // Each row uses its own harness, because the fixture's single server would carry requests
        // over from one row to the next.
        GoogleHarness fresh;
        fresh.server.expect("POST", kPresignedUrlTarget).reply(row.status, row.reply);
        auto uploaded = fresh.run(gc::upload_png(fresh.google(), "png"));
        ASSERT_FALSE(uploaded.ok());
        EXPECT_EQ(uploaded.error(), row.expected) << uploaded.error().debug();
        // Nothing is put anywhere.
        EXPECT_TRUE(fresh.server.verify());
    }
}

// The cut counts characters, not bytes. Each é takes two bytes in UTF-8, so the quoted part is 600
// bytes long; cutting at 300 bytes would leave only 150 of them.
TEST_F(Uploads, a_failed_put_quotes_the_first_300_characters_of_its_answer) {
    offer(200, Json({{"uploadUrl", harness.server.url("/bucket/o3")}, {"downloadUrl", "https://dl/o3"}}).dump());
    std::string answer;
    for (int i = 0; i < 400; ++i) answer += "é";
    harness.server.expect("PUT", "/bucket/o3").reply(403, answer);
    auto uploaded = harness.run(gc::upload_png(harness.google(), "png"));
    ASSERT_FALSE(uploaded.ok());
    std::string first;
    for (int i = 0; i < 300; ++i) first += "é";
    EXPECT_EQ(uploaded.error(), gc::GError(gc::Api{403, "the bucket upload failed: " + first}));
}

// The first deletion meets a 500 and still returns without an error, so a failed clean-up does not
// disturb the caller. The other two lack the filename or the token and send nothing, which leaves
// one request in all.
TEST_F(Uploads, delete_sends_the_name_and_token_and_skips_an_upload_without_them) {
    harness.server.expect("DELETE", "/api/bucket/delete-file")
        .header("Authorization", "Bearer session-token")
        .body(R"({"deletion_token":"del","filename":"o1.png"})")
        .reply(500, "");
    harness.run(gc::delete_upload(harness.google(), gc::Upload{"u", "o1.png", "del"}));
    harness.run(gc::delete_upload(harness.google(), gc::Upload{"u", "", "del"}));
    harness.run(gc::delete_upload(harness.google(), gc::Upload{"u", "o1.png", ""}));
    EXPECT_TRUE(harness.server.verify());
    EXPECT_EQ(harness.server.requests().size(), 1u);
}

// ---------------------------------------------------------------- downloads

TEST(ContentAddresses, only_googles_domains_over_https_count) {
    const gc::GoogleEndpoints google;
    const std::vector<std::pair<std::string, bool>> rows = {
        {"https://lh3.googleusercontent.com/abc=s800", true},
        {"https://googleapis.com/x", true},
        {"https://docs.google.com/x?y=1", true},
        {"https://LH3.GoogleUserContent.COM/abc", true},
        {"http://lh3.googleusercontent.com/abc", false},
        {"https://evilgoogleusercontent.com/abc", false},
        {"https://googleusercontent.com.evil.net/abc", false},
        {"https://google.com@evil.net/abc", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, expected] : rows) {
        EXPECT_EQ(gc::is_google_content_url(google, url), expected) << url;
    }
}

TEST(Downloads, refuse_foreign_and_plain_http_addresses_without_sending) {
    GoogleHarness harness;
    // Google's own names, so that the loopback server counts as foreign.
    gc::AccessOptions options;
    options.clock = harness.clock;
    gc::Access google_access(options);
    const std::vector<std::string> foreign = {"http://lh3.googleusercontent.com/a?sig=1",
                                              "https://evilgoogleusercontent.com/a?sig=1",
                                              harness.server.url("/content/a?sig=1")};
    for (const std::string& url : foreign) {
        SCOPED_TRACE(url);
        // No token is remembered for f1 in this access, yet the error is about the host, so the
        // address is checked before a token is needed.
        auto bytes = harness.run(gc::fetch_bytes(gc::Google{google_access}, "f1", url));
        ASSERT_FALSE(bytes.ok());
        // The message stops before the question mark, which keeps the signature in the query out
        // of errors and logs.
        EXPECT_EQ(bytes.error(), gc::GError(gc::Api{400, "refusing to fetch image bytes from a non-Google host: " +
                                                             url.substr(0, url.find('?'))}));
    }
    EXPECT_TRUE(harness.server.requests().empty());
}

// The first request goes out without a token, and only after the refusal is the file's own token
// added. The two expectations share one address and are met in that order.
TEST(Downloads, a_403_is_asked_once_more_with_the_files_token) {
    GoogleHarness harness;
    harness.access->remember_token("f1", "ft");
    harness.server.expect("GET", "/content/pic?sig=1").reply(403, "");
    harness.server.expect("GET", "/content/pic?sig=1").header("Authorization", "Bearer ft").reply(200, "PNGDATA");
    auto bytes = harness.run(gc::fetch_bytes(harness.google(), "f1", harness.server.url("/content/pic?sig=1")));
    ASSERT_TRUE(bytes.ok()) << bytes.error().debug();
    EXPECT_EQ(*bytes, "PNGDATA");
    EXPECT_TRUE(harness.server.verify());
    EXPECT_FALSE(harness.server.requests().at(0).header("Authorization"));
}

// The picture is asked for twice, plain and then with the token, and the second 403 ends it. The
// message names the address up to /content/pic and leaves out sig=secret.
TEST(Downloads, a_second_refusal_names_the_address_without_its_query) {
    GoogleHarness harness;
    harness.access->remember_token("f1", "ft");
    harness.server.expect("GET", "/content/pic").times(2).reply(403, "");
    const std::string url = harness.server.url("/content/pic?sig=secret");
    auto bytes = harness.run(gc::fetch_bytes(harness.google(), "f1", url));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(),
              gc::GError(gc::Api{403, "fetching image bytes from " + harness.server.url("/content/pic")}));
    EXPECT_TRUE(harness.server.verify());
}

// The redirect itself becomes the error, with its status 302. The second server is there only to
// show that the Location was not visited; following it would step past the check on the picture's
// host.
TEST(Downloads, follow_no_redirect) {
    GoogleHarness harness;
    hubtest::FakeHttpServer elsewhere;
    harness.server.expect("GET", "/content/moved").reply(302, "").reply_header("Location", elsewhere.url("/stolen"));
    auto bytes = harness.run(gc::fetch_bytes(harness.google(), "f1", harness.server.url("/content/moved?sig=1")));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(),
              gc::GError(gc::Api{302, "fetching image bytes from " + harness.server.url("/content/moved")}));
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(harness.server.verify());
}

// The limit is inclusive: exactly 64 MiB is accepted and 65 MiB is refused. The 502 comes from the
// client, as the server answered 200 in both cases.
TEST(Downloads, refuse_a_picture_over_64_mib) {
    GoogleHarness harness;
    harness.server.expect("GET", "/content/huge").reply(200, std::string(65u * 1024 * 1024, 'x'));
    harness.server.expect("GET", "/content/limit").reply(200, std::string(64u * 1024 * 1024, 'y'));
    auto huge = harness.run(gc::fetch_bytes(harness.google(), "f1", harness.server.url("/content/huge?s=1")));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), gc::GError(gc::Api{502, "the picture at " + harness.server.url("/content/huge") +
                                                        " is larger than 64 MiB"}));
    auto limit = harness.run(gc::fetch_bytes(harness.google(), "f1", harness.server.url("/content/limit")));
    ASSERT_TRUE(limit.ok()) << limit.error().debug();
    EXPECT_EQ(limit->size(), 64u * 1024 * 1024);
}

// No token is cached for f1, so the 401 leads to the broker, which wants permission first. The
// caller gets that error and not the 401, because it carries the page where access can be given.
// With quiet_grant no event is emitted for it.
TEST(Downloads, a_missing_grant_on_the_retry_is_the_token_error) {
    GoogleHarness harness;
    harness.server.expect("GET", "/content/pic").reply(401, "");
    harness.broker(200, {{"status", "needs_permission"}, {"picker_url", "https://p"}});
    auto bytes =
        harness.run(gc::fetch_bytes(gc::quiet_grant(harness.google()), "f1", harness.server.url("/content/pic")));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), gc::GError(gc::NeedsPermission{"https://p"}));
    EXPECT_TRUE(harness.events().empty());
    EXPECT_TRUE(harness.server.verify());
}

}  // namespace
