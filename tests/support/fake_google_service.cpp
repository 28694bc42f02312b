// The vendor service's side of the fake: the Google token broker, the
// creation token and the storage bucket with its signed addresses.
#include <fmt/format.h>

#include <cctype>

#include "core/text.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

FakeReply service_error(int status, std::string message) {
    return json_reply(status, core::Json{{"error", std::move(message)}});
}

// The bucket answers in its storage provider's XML.
FakeReply bucket_error(int status, std::string_view code) {
    return text_reply(status,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + std::string(code) + "</Code></Error>",
                      "application/xml");
}

// Percent-encodes each byte outside the unreserved set: "a b/c" becomes "a%20b%2Fc". The bytes are
// read as unsigned, because isalnum must not be given a negative value and a UTF-8 byte has to
// come out as two hex digits.
std::string query_encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Turns a scripted verdict into the broker's HTTP answer. Only an authorized verdict changes the
// state; the others just build a reply. For a creation token file_id is empty, as there is no file
// yet.
FakeReply verdict_reply(State& state, const BrokerVerdict& verdict, const std::string& file_id, bool creation) {
    switch (verdict.kind) {
        case BrokerVerdict::Kind::authorized: {
            const std::string token =
                verdict.token.empty() ? state.fresh(creation ? "ya29.create-" : "ya29.file-") : verdict.token;
            if (creation) {
                // Creation tokens go on a list of their own, since no file id exists to accept
                // them for.
                state.creation_tokens.push_back(token);
            } else {
                // Two records: issued_tokens lists what was handed out, in order, while
                // accept_token makes the token count for this file.
                state.issued_tokens[file_id].push_back(token);
                accept_token(state, file_id, token);
            }
            return json_reply(200, core::Json{{"status", "authorized"}, {"access_token", token}});
        }
        case BrokerVerdict::Kind::needs_permission: {
            const std::string url = verdict.url.empty()
                                        ? state.origin + "/drive-picker-google-origin?fileId=" + query_encode(file_id)
                                        : verdict.url;
            return json_reply(403, core::Json{{"status", "needs_permission"},
                                              {"picker_url", url},
                                              {"message", "Pick the file in Google Drive to give access to it."}});
        }
        case BrokerVerdict::Kind::reauth_required: {
            const std::string url = verdict.url.empty() ? state.origin + "/connect/google?reauth=1" : verdict.url;
            return json_reply(
                401,
                core::Json{{"status", "reauth_required"}, {"reauth_url", url}, {"message", "Connect Google again."}});
        }
        case BrokerVerdict::Kind::raw:
            // Sent as scripted, without a check that the body is JSON, though it is labelled so.
            return text_reply(verdict.status, verdict.body, "application/json");
    }
    return service_error(500, "unknown verdict");
}

FakeReply access_token(State& state, const Request& request) {
    const auto body = request.json_body();
    if (!body || !body->is_object()) return service_error(400, "a JSON body is required");
    // The mere presence of documentId decides, so a body with both keys is read by documentId and
    // presentationId is ignored.
    const bool by_document = body->contains("documentId");
    // Comes before the id is read: with the key switched off, a body that also has a good
    // presentationId still gets the 422.
    if (by_document && !state.document_key_accepted) {
        return json_reply(422, core::Json{{"message", "unknown field documentId"}});
    }
    const std::string file_id = string_member(*body, by_document ? "documentId" : "presentationId");
    if (file_id.empty()) return service_error(400, "presentationId is required");
    const auto verdict = state.verdicts.find(file_id);
    // A file with no scripted verdict gets a default-made one.
    return verdict_reply(state, verdict == state.verdicts.end() ? BrokerVerdict{} : verdict->second, file_id, false);
}

// Reserves a name and its three secrets: one signature to upload, another to download and a token
// to delete. The entry has no object until a PUT arrives, so a download before that answers 404.
FakeReply presigned_url(State& state) {
    const std::string filename = state.fresh("upload-") + ".png";
    BucketEntry entry{state.fresh("sig"), state.fresh("dl"), state.fresh("del-"), std::nullopt};
    const std::string address = state.origin + "/bucket/" + filename;
    core::Json reply = {{"uploadUrl", address + "?x-amz-acl=public-read&x-amz-meta-user-id=user-1&X-Amz-Signature=" +
                                          entry.upload_signature},
                        {"downloadUrl", address + "?sig=" + entry.download_signature},
                        {"filename", filename},
                        {"deletionToken", entry.deletion_token}};
    // Moved only after the reply has copied the signatures and the token out of the entry.
    state.bucket[filename] = std::move(entry);
    return json_reply(200, reply);
}

FakeReply delete_file(State& state, const Request& request) {
    const auto body = request.json_body();
    if (!body || !body->is_object()) return service_error(400, "a JSON body is required");
    const auto entry = state.bucket.find(string_member(*body, "filename"));
    if (entry == state.bucket.end()) return service_error(404, "no such file");
    // A wrong token leaves the file in place, so the caller can try again with the right one.
    if (entry->second.deletion_token != string_member(*body, "deletion_token"))
        return service_error(403, "wrong deletion token");
    // The whole entry goes, with its signatures: later uploads, downloads and deletions under this
    // name answer 404.
    state.bucket.erase(entry);
    return json_reply(200, core::Json{{"deleted", true}});
}

}  // namespace

// Adds to the file's tokens and removes none, so earlier ones stay accepted.
void accept_token(State& state, const std::string& file_id, const std::string& token) {
    state.accepted_tokens[file_id].insert(token);
}

FakeReply answer_service(State& state, const Request& request) {
    // Checked before the path, so without the session token even an unknown path answers 401.
    if (request.bearer() != state.session_token) return service_error(401, "Unauthorized");
    const std::string path = request.raw.path();
    const std::string& method = request.raw.method;
    if (path == "/api/google/access-token" && method == "POST") return access_token(state, request);
    if (path == "/api/google/create-token" && method == "POST") {
        return verdict_reply(state, state.create_verdict, std::string(), true);
    }
    if (path == "/api/bucket/presigned-url" && method == "POST") return presigned_url(state);
    if (path == "/api/bucket/delete-file" && method == "DELETE") return delete_file(state, request);
    // A known path with another method also ends up here, and not in a 405.
    return answer_sharing(state, request);
}

// Looks at no session token: the signature in the address is what grants access. The path must be
// exactly two segments, the second being the name that presigned_url reserved.
FakeReply answer_bucket(State& state, const Request& request) {
    if (request.segments.size() != 2) return bucket_error(404, "NoSuchKey");
    const auto entry = state.bucket.find(request.segments[1]);
    if (entry == state.bucket.end()) return bucket_error(404, "NoSuchKey");
    BucketEntry& object = entry->second;
    if (request.raw.method == "PUT") {
        // A missing parameter is an empty optional, which never equals a signature, so it is
        // refused like a wrong one.
        if (request.raw.query_value("X-Amz-Signature") != object.upload_signature)
            return bucket_error(403, "SignatureDoesNotMatch");
        // A second PUT replaces the first object. The headers are kept for the content type that
        // the GET below gives back.
        object.object = BucketObject{request.raw.body, request.raw.headers};
        return text_reply(200, "", "text/plain");
    }
    if (request.raw.method == "GET") {
        // The signature is checked before the object, so a 404 after this line means the address
        // was right but nothing was uploaded.
        if (request.raw.query_value("sig") != object.download_signature) return bucket_error(403, "AccessDenied");
        if (!object.object) return bucket_error(404, "NoSuchKey");
        const auto& headers = object.object->headers;
        std::string type = "application/octet-stream";
        for (const auto& [name, value] : headers) {
            // Header names are compared without regard to case; if the header is repeated, the
            // last value wins.
            if (core::iequals_ascii(name, "Content-Type")) type = value;
        }
        return text_reply(200, object.object->bytes, type);
    }
    return bucket_error(405, "MethodNotAllowed");
}

}  // namespace hubtest::fake_google
