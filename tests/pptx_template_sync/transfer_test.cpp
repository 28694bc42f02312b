/*
 * Checks the transfer layer below the sync: checksums, the body that starts an upload, the wording
 * of refusals, and then whole uploads and downloads against the fake service. An upload creates
 * the template if a project is given, starts a file, sends the bytes to a signed address and asks
 * once a second until the service has finished checking; only then is the stored file written. A
 * download fetches a link, follows it and compares the checksum, and leaves storing to its caller.
 * Tests set canned answers before the call and then read the request log, the virtual clock and
 * the stored file.
 */
#include "pptx_template_sync/transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "slide_templates/remote.h"
#include "support/env.h"
#include "sync_world.h"

namespace pptx_sync_test {
namespace {

using core::Json;

// The standard output of a shell command.
std::string run_peer(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result stands for a command that could not be started. The callers check the length
    // of the output, so a missing tool fails the test.
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    // The output ends with a line break from the tool, which has to go before it can be compared
    // with a checksum.
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(Checksums, agree_with_sha256sum_and_openssl_for_empty_one_byte_and_100_mb_files) {
    hubtest::TempDir dir;
    std::string big(100u * 1024 * 1024, '\0');
    // Fills the buffer with a repeatable pattern: the cast keeps the low byte of the shifted
    // product, so the content varies without a random source and a failure can be reproduced.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"one-byte", "\xff"}, {"hundred-mb", big}};
    // The single byte 0xff has its top bit set, which would show up a conversion that treats bytes
    // as signed characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        {
            // The inner scope closes the stream, so all bytes are on disk before the tools read
            // the file.
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        // The quotes keep the shell from splitting the path at spaces.
        const std::string quoted = "'" + path.string() + "'";
        const std::string sha_line = run_peer("sha256sum " + quoted);
        // sha256sum prints 64 hex digits and then the file name. The length is checked first
        // because the digits are cut out below.
        ASSERT_GE(sha_line.size(), 64u);
        EXPECT_EQ(pptx_template_sync::sha256_hex(c.bytes), sha_line.substr(0, 64));
        const std::string md5 = run_peer("openssl dgst -md5 -binary " + quoted + " | base64");
        // An MD5 digest has 16 bytes, which base64 turns into 24 characters including the padding.
        // Any other length means the tools failed.
        EXPECT_EQ(md5.size(), 24u);
        EXPECT_EQ(pptx_template_sync::content_md5(c.bytes), md5);
    }
}

TEST(StartBody, carries_the_base_version_only_when_it_is_given_and_not_zero) {
    const struct {
        std::optional<std::uint64_t> base;
        bool carried;
    } cases[] = {{std::nullopt, false}, {0, false}, {7, true}};
    for (const auto& c : cases) {
        // A base of 0 is treated like none at all, which fits a listing without a version, since
        // that is read as 0.
        const Json body = pptx_template_sync::start_body("abc", c.base);
        EXPECT_EQ(body.at("sha256"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(body.at("size"), 3);
        // The checksum is the base64 form of the raw digest bytes, as a Content-MD5 header has it,
        // not of their hex text.
        EXPECT_EQ(body.at("content_md5"), "kAFQmDzST7DWlj99KOF/cg==");
        EXPECT_EQ(body.contains("base_version"), c.carried);
        if (c.carried) {
            EXPECT_EQ(body.at("base_version"), *c.base);
        }
    }
    // Empty content still has a digest, so the member is sent and not left blank.
    EXPECT_EQ(pptx_template_sync::start_body("", std::nullopt).at("content_md5").get<std::string>().size(), 24u);
}

TEST(UploadTexts, word_each_refusal_for_people) {
    const struct {
        std::string error;
        std::string expected;
    } cases[] = {
        {"409 whatever follows", std::string(pptx_template_sync::kColleagueFirstText)},
        {"403 forbidden", std::string(pptx_template_sync::kOwnersOnlyText)},
        {"413 Payload Too Large", pptx_template_sync::too_large(std::nullopt)},
        {"422 size must be at most 100 MB", pptx_template_sync::too_large(std::nullopt)},
        {"422 content_md5 can't be blank", std::string(pptx_template_sync::kNoChecksumSentText)},
        {"422 content md5 missing", std::string(pptx_template_sync::kNoChecksumSentText)},
        {"500 database down", "database down"},
        {"ab", "ab"},
        {"Hub could not read x.pptx.", "Hub could not read x.pptx."},
    };
    // The leading status picks the text, and for 422 the rest of the message decides between size
    // and checksum. An unmapped status is cut off, so "500 database down" becomes "database down".
    // Text without a status, even as short as "ab", passes through unchanged.
    for (const auto& c : cases) EXPECT_EQ(pptx_template_sync::upload_error(c.error), c.expected) << c.error;
    EXPECT_EQ(pptx_template_sync::too_large(std::nullopt),
              "A template can be at most 100 MB. Compress its pictures in PowerPoint (File, Compress Pictures) and "
              "try again.");
    // 104,857,600 bytes are exactly 100 times 1,048,576. One byte more is rounded up to 101, so
    // the size named is above the limit the same text gives.
    EXPECT_EQ(pptx_template_sync::too_large(104'857'601),
              "A template can be at most 100 MB. This one is 101 MB. Compress its pictures in PowerPoint (File, "
              "Compress Pictures) and try again.");
    EXPECT_NE(pptx_template_sync::too_large(104'857'600).find("This one is 100 MB."), std::string::npos);
}

TEST(IdSegments, encode_one_segment_and_refuse_names_of_other_routes) {
    EXPECT_EQ(slide_templates::template_segment("tpl-1").value(), "tpl-1");
    EXPECT_EQ(slide_templates::template_segment("a/b?c").value(), "a%2Fb%3Fc");
    // Encoding cannot help with these: an empty segment or a dot segment is resolved as part of
    // the path and would lead to another route. They are refused with the text for a template that
    // is gone.
    for (const char* bad : {"", ".", ".."}) {
        auto refused = slide_templates::template_segment(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error(), "That template is no longer saved.");
    }
}

// Calls the transfer functions directly, without a sync to decide, so each test chooses the
// project and base version itself.
class Transfer : public SyncWorld {
   protected:
    Transfer() { sign_in(); }

    // Without a project the creating call is skipped and the upload begins with the start request.
    // The bytes are passed as a shared constant buffer.
    core::Result<Json> upload(const std::string& id, const std::string& name, std::optional<std::string> project,
                              const std::string& bytes, std::optional<std::uint64_t> base, bool via_agent = false) {
        auto shared = std::make_shared<const std::string>(bytes);
        return runtime.block_on(
            pptx_template_sync::upload_bytes(app, id, name, std::move(project), shared, base, via_agent));
    }
    core::Result<std::string> download(pptx_template_sync::RemotePptx remote) {
        return runtime.block_on(pptx_template_sync::download(app, std::move(remote)));
    }
};

TEST_F(Transfer, a_new_template_is_created_in_the_project_sent_with_only_string_headers_and_stored_when_ready) {
    const std::string bytes = "new template bytes";
    auto file = upload("tpl-new", "Pitch", "proj-1", bytes, std::nullopt, true);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->at("status"), "ready");
    // The local copy is written from the uploaded bytes once the service reports the file ready.
    EXPECT_EQ(stored_bytes("tpl-new"), bytes);
    EXPECT_EQ(google.shared_pptx_bytes("tpl-new"), bytes);

    const auto calls = calls_since(0);
    // One completing call is enough here because the first answer is already "ready". The order
    // matters: the template must exist before a file is started, and the signed address comes from
    // the start reply.
    ASSERT_EQ(calls.size(), 4u) << testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "POST /api/document-templates");
    EXPECT_EQ(calls[1], "POST /api/document-templates/tpl-new/files");
    EXPECT_TRUE(calls[2].starts_with("PUT /bucket/pptx-"));
    EXPECT_TRUE(calls[3].starts_with("POST /api/document-templates/tpl-new/files/file-")) << calls[3];
    const auto requests = google.requests();
    EXPECT_EQ(core::parse_json(requests[0].body).value(), (Json{{"id", "tpl-new"},
                                                                {"kind", "pptx"},
                                                                {"name", "Pitch"},
                                                                {"space", {{"type", "project"}, {"id", "proj-1"}}}}));
    EXPECT_FALSE(core::parse_json(requests[1].body).value().contains("base_version"));
    // The flag for an agent's upload goes to the service, while the checks below make sure that it
    // does not reach the signed address.
    EXPECT_EQ(requests[1].header("X-Plotwright-Via-Agent"), "1");

    const auto& put = requests[2];
    EXPECT_EQ(put.body, bytes);
    EXPECT_EQ(put.header("Content-Type"), "application/vnd.openxmlformats-officedocument.presentationml.presentation");
    EXPECT_EQ(put.header("x-amz-meta-template"), "tpl-new");
    // The signed address carries its own permission in the URL, so the sign-in and the client's
    // own headers stay out of the request.
    for (const char* absent : {"x-amz-meta-size", "x-amz-meta-extra", "Authorization", "X-Plotwright-Client",
                               "X-Hub-Brand", "X-Plotwright-Via-Agent"}) {
        EXPECT_FALSE(put.header(absent).has_value()) << absent;
    }
}

TEST_F(Transfer, the_creation_goes_on_only_past_an_id_already_taken) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "v1");
    // The project makes this begin with a creating call although tpl-1 exists. The answer that the
    // id is taken is passed over and the new bytes go up against version 1.
    auto again = upload("tpl-1", "Quarterly", "proj-1", "v2", 1);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(google.shared_pptx_bytes("tpl-1"), "v2");

    const std::size_t before = google.requests().size();
    // Also a refusal of the creation, but about the name and not the id. Going on would start a
    // file for a template that does not exist, so the log must end after this one call.
    reply("POST", "/api/document-templates", 422, R"({"errors": {"name": ["is invalid"]}})");
    auto refused = upload("tpl-2", "Bad", "proj-1", "v1", std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("422")) << refused.error();
    EXPECT_EQ(calls_since(before), (std::vector<std::string>{"POST /api/document-templates"}));
    EXPECT_FALSE(std::filesystem::exists(stored("tpl-2")));
}

TEST_F(Transfer, content_the_service_holds_already_is_neither_sent_nor_written) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "same bytes");
    auto file = upload("tpl-1", "Quarterly", std::nullopt, "same bytes", 1);
    ASSERT_TRUE(file.ok()) << file.error();
    // The start reply already reports the content as held, so there is neither a transfer nor a
    // completing call.
    EXPECT_EQ(calls_since(0), (std::vector<std::string>{"POST /api/document-templates/tpl-1/files"}));
    // Nothing is written locally either, although the upload counts as a success.
    EXPECT_FALSE(std::filesystem::exists(stored("tpl-1")));
}

TEST_F(Transfer, a_failed_check_is_worded_and_a_changed_base_is_a_conflict) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "v1");
    // Differs from the uploaded "v2", so a failed upload that wrote its bytes locally would be
    // noticed.
    write_stored("tpl-1", "local");
    const struct {
        const char* name;
        Json file;
        std::string expected;
    } cases[] = {
        {"changed elsewhere",
         {{"status", "failed"}, {"error", "The file was changed by someone else."}},
         "409 The file was changed by someone else."},
        {"no error member", {{"status", "failed"}}, "The server could not use this file."},
        {"other error", {{"status", "failed"}, {"error", "Not a presentation."}}, "Not a presentation."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One answer for each round. A failed check leaves the service at version 1, so each round
        // can use the same base.
        google.complete_with({c.file});
        auto failed = upload("tpl-1", "Quarterly", std::nullopt, "v2", 1);
        ASSERT_FALSE(failed.ok());
        // The first case gains a leading 409, so a change noticed only during the check looks like
        // one refused at the start, and callers can handle both as a conflict. The other messages
        // get no status.
        EXPECT_EQ(failed.error(), c.expected);
        EXPECT_EQ(stored_bytes("tpl-1"), "local");
    }
    // A base version the service no longer holds is refused at the start.
    auto stale = upload("tpl-1", "Quarterly", std::nullopt, "v2", 9);
    ASSERT_FALSE(stale.ok());
    EXPECT_TRUE(stale.error().starts_with("409")) << stale.error();
}

TEST_F(Transfer, a_file_still_checked_after_180_seconds_is_reported_after_one_call_a_second) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "v1");
    write_stored("tpl-1", "local");
    // More answers than can be used, so the time limit ends the polling and not the end of the
    // list.
    google.complete_with(std::vector<Json>(400, Json{{"status", "checking"}}));
    auto waited = upload("tpl-1", "Quarterly", std::nullopt, "v2", 1);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), "The server is still checking the file. It will show up after the next sync.");
    // Calls at 0 s, 1 s, ..., 181 s: the last one found more than 180 s gone.
    std::size_t completes = 0;
    for (const auto& call : calls_since(0)) completes += call.ends_with("/complete") ? 1 : 0;
    // The limit is checked after an answer and must be exceeded: at 180 s there is one more pause,
    // and the call at 181 s is the last. That makes 182 calls with 181 pauses between them.
    EXPECT_EQ(completes, 182u);
    EXPECT_EQ(clock->pauses(), std::vector<milliseconds>(181, std::chrono::seconds(1)));
    EXPECT_EQ(stored_bytes("tpl-1"), "local");
}

TEST_F(Transfer, a_start_reply_without_what_the_upload_needs_stops_it_before_anything_is_sent) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "v1");
    // A usable address on the fake service, so a transfer sent by mistake would appear in the log.
    const std::string put_url = google.base_url() + "/bucket/nowhere?X-Amz-Signature=x";
    const struct {
        const char* name;
        Json data;
        std::string expected;
    } cases[] = {
        {"no file", {{"upload", {{"url", put_url}}}}, "The server sent no file id."},
        {"file id not text", {{"file", {{"id", 4}}}, {"upload", {{"url", put_url}}}}, "The server sent no file id."},
        {"no upload", {{"file", {{"id", "f1"}}}}, "The server sent no upload link."},
        {"url not text", {{"file", {{"id", "f1"}}}, {"upload", {{"url", 1}}}}, "The server sent no upload link."},
        {"file id of another route",
         {{"file", {{"id", ".."}}}, {"upload", {{"url", put_url}}}},
         "That template is no longer saved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reply lacks one thing or has it in the wrong type. In the last case the file id is
        // text, but as "..", it would turn the completing call into a call on another route.
        reply("POST", "/api/document-templates/tpl-1/files", 200, Json{{"data", c.data}}.dump());
        auto stopped = upload("tpl-1", "Quarterly", std::nullopt, "v2", 1);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error(), c.expected);
    }
    EXPECT_TRUE(google.file_transfers().empty());
    for (const auto& call : calls_since(0)) EXPECT_FALSE(call.starts_with("PUT ")) << call;
}

TEST_F(Transfer, handed_out_headers_that_could_smuggle_another_header_are_not_sent) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "v1");
    // Of the four headers only X-Plain may be sent. The line break in X-Split would begin a second
    // header line, a header name cannot contain a space, and X-Count is a number instead of text.
    const Json data = {
        {"file", {{"id", "f1"}}},
        {"upload",
         {{"url", google.base_url() + "/bucket/pptx-none?X-Amz-Signature=x"},
          {"headers",
           {{"X-Plain", "kept as it is"}, {"X-Split", "a\r\nX-Injected: 1"}, {"Bad Name", "x"}, {"X-Count", 3}}}}}};
    // The value holds a real carriage return and line feed.
    const std::string body = Json{{"data", data}}.dump();
    reply("POST", "/api/document-templates/tpl-1/files", 200, body);
    auto refused = upload("tpl-1", "Quarterly", std::nullopt, "v2", 1);
    ASSERT_FALSE(refused.ok());
    // The address names no object in the fake bucket, so the upload ends with a 404. The request
    // was still made and logged, and that is what the header checks need.
    EXPECT_EQ(refused.error(), "Upload failed with HTTP 404.");
    const auto transfers = google.file_transfers();
    // Exactly one transfer shows that unusable headers are left out one by one and do not stop the
    // upload.
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].header("X-Plain"), "kept as it is");
    for (const char* absent : {"X-Split", "X-Injected", "Bad Name", "X-Count"}) {
        EXPECT_FALSE(transfers[0].header(absent).has_value()) << absent;
    }
}

TEST_F(Transfer, ids_that_name_other_routes_send_nothing) {
    for (const char* id : {"", ".", ".."}) {
        // The project would normally lead to a creating call first, so the empty log below shows
        // that the id is checked before that.
        auto refused = upload(id, "X", "proj-1", "bytes", std::nullopt);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "That template is no longer saved.");
        auto fetched = download({id, "X", {}});
        ASSERT_FALSE(fetched.ok());
        EXPECT_EQ(fetched.error(), "That template is no longer saved.");
    }
    EXPECT_TRUE(google.requests().empty());

    // Any other id stays one segment of the path.
    auto odd = download({"a/b", "X", {}});
    ASSERT_FALSE(odd.ok());
    ASSERT_EQ(google.requests().size(), 1u);
    // The raw target is compared because the slash must still be encoded there. Decoded, it would
    // split the id into two segments.
    EXPECT_EQ(google.requests()[0].target, "/api/document-templates/a%2Fb/file");
}

TEST_F(Transfer, a_download_is_checked_against_the_listed_checksum) {
    google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", "service bytes");
    pptx_template_sync::RemotePptx remote{"tpl-1", "Quarterly", {}};
    // The caller supplies the checksum from the listing, and the received bytes are compared with
    // it.
    remote.file.sha256 = pptx_template_sync::sha256_hex("service bytes");
    auto fetched = download(remote);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(*fetched, "service bytes");
    const auto transfers = google.file_transfers();
    ASSERT_EQ(transfers.size(), 1u);
    // As with uploads, the signed link is followed without the sign-in.
    EXPECT_FALSE(transfers[0].header("Authorization").has_value());

    // A listing without a checksum counts as a mismatch and does not switch the check off, so
    // unchecked bytes are not handed on.
    for (const std::string& listed : {std::string(), pptx_template_sync::sha256_hex("other bytes")}) {
        remote.file.sha256 = listed;
        auto mismatched = download(remote);
        ASSERT_FALSE(mismatched.ok());
        EXPECT_EQ(mismatched.error(), "The downloaded file does not match its checksum.");
    }
    // The successful download above wrote nothing either: the function only returns the bytes.
    EXPECT_FALSE(std::filesystem::exists(stored("tpl-1")));

    // The reply is well formed but its download member has no address, so there is nothing to
    // follow.
    reply("GET", "/api/document-templates/tpl-1/file", 200, R"({"data": {"download": {}}})");
    auto linkless = download(remote);
    ASSERT_FALSE(linkless.ok());
    EXPECT_EQ(linkless.error(), "The server sent no download link.");
}

TEST_F(Transfer, a_download_longer_than_any_template_file_is_refused_unread) {
    const std::string oversized(pptx_template_sync::kMaxFileBytes + 1, 'x');
    google.add_shared_pptx("proj-1", "tpl-big", "Big", oversized);
    pptx_template_sync::RemotePptx remote{"tpl-big", "Big", {}};
    // The checksum is the right one for the oversized content, so only the length can be the
    // reason for the refusal.
    remote.file.sha256 = pptx_template_sync::sha256_hex(oversized);
    auto fetched = download(remote);
    ASSERT_FALSE(fetched.ok());
    // The prefix shows that the transfer itself was stopped. Had the whole content been taken in,
    // the checksum would have matched and the download would have succeeded.
    EXPECT_TRUE(fetched.error().starts_with("Download failed: ")) << fetched.error();
    EXPECT_FALSE(std::filesystem::exists(stored("tpl-big")));
}

}  // namespace
}  // namespace pptx_sync_test
