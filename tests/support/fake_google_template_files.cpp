// The files of shared PowerPoint templates: creating a template in a
// project, starting, completing and checking an upload, and handing out the
// signed bucket addresses the bytes travel through. Checksums are computed
// with OpenSSL here, apart from the Hub's own code.
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {

namespace {

// Keeps each PowerPoint template in two places: its listing as JSON inside a space, and its bytes
// in a map keyed by template id. A client creates the listing, starts an upload to get a signed
// bucket address, sends the bytes there and then asks for completion, which checks the bucket
// object against the announced checksums and size before the template takes it. A download copies
// the current bytes into a fresh bucket entry. The FakeGoogle methods at the end seed, replace,
// drop and inspect the same state without going through the routes.
constexpr std::string_view kPptxType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// Returns the raw digest, not text: 32 bytes for SHA-256 and 16 for MD5. The length comes from
// EVP_Digest, since the buffer is sized for the largest digest and a digest may contain zero
// bytes.
std::string peer_digest(std::string_view bytes, const EVP_MD* kind) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, kind, nullptr);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string peer_sha256_hex(std::string_view bytes) {
    std::string hex;
    // The loop variable is unsigned so that a byte such as 0xe3 formats as "e3" rather than as a
    // negative number.
    for (unsigned char c : peer_digest(bytes, EVP_sha256())) hex += fmt::format("{:02x}", c);
    return hex;
}

std::string peer_md5_base64(std::string_view bytes) {
    const std::string raw = peer_digest(bytes, EVP_md5());
    // Sixteen digest bytes encode to 24 characters, and EVP_EncodeBlock adds a terminating zero,
    // so 25 of the 64 are used. The returned length leaves the zero out.
    unsigned char out[64] = {};
    const int length =
        EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

FakeReply files_data_reply(int status, core::Json data) {
    return json_reply(status, core::Json{{"data", std::move(data)}});
}

FakeReply files_member_error(std::string_view member, std::string_view text) {
    // The explicit array keeps a single text wrapped in a list, the shape the service's member
    // errors have.
    return json_reply(422, core::Json{{"errors", {{std::string(member), core::Json::array({std::string(text)})}}}});
}

// Finds the space or creates an editable one, and makes sure "templates" exists so that callers
// can append straight away. The reference points into the vector of spaces, so it must not be kept
// across the adding of another space.
core::Json& project_space(State& state, const std::string& space_id) {
    for (core::Json& space : state.sharing.spaces) {
        if (string_member(space, "id") == space_id) {
            if (!space.contains("templates")) space["templates"] = core::Json::array();
            return space;
        }
    }
    state.sharing.spaces.push_back({{"type", "project"},
                                    {"id", space_id},
                                    {"name", space_id},
                                    {"can_edit", true},
                                    {"templates", core::Json::array()}});
    return state.sharing.spaces.back();
}

// Both version counters start at 0 with no checksum, meaning no file yet; the first take_bytes
// brings both to 1. They must be present as numbers, because take_bytes reads them before adding
// one.
core::Json new_template(const std::string& id, const std::string& name, bool can_edit) {
    return {{"id", id},
            {"kind", "pptx"},
            {"name", name},
            {"can_edit", can_edit},
            {"version", 0},
            {"guide_version", 0},
            {"file", {{"sha256", ""}, {"version", 0}}}};
}

// The template takes new bytes: its file's checksum, both versions up.
void take_bytes(State& state, core::Json& listed, std::string bytes) {
    // The checksum has to be computed first, as the last line moves the bytes away.
    listed["file"]["sha256"] = peer_sha256_hex(bytes);
    listed["file"]["version"] = listed["file"]["version"].get<std::uint64_t>() + 1;
    listed["version"] = listed["version"].get<std::uint64_t>() + 1;
    state.template_files.bytes[string_member(listed, "id")] = std::move(bytes);
}

std::optional<FakeReply> create_pptx(State& state, const Request& request) {
    const auto body = request.json_body();
    // Returning nothing, rather than an error, leaves a creation of another kind to the other
    // template routes. These tests come before any change to the state.
    if (!body || !body->is_object() || string_member(*body, "kind") != "pptx") return std::nullopt;
    const core::Json* space = core::json_member(&*body, "space");
    if (!space || !space->is_object()) return std::nullopt;
    const std::string id = string_member(*body, "id");
    if (id.empty()) return files_member_error("id", "can't be blank");
    if (listed_template(state, id)) return message_reply(422, "id has already been taken");
    core::Json made = new_template(id, string_member(*body, "name"), true);
    // The list receives a copy, so the same object can still go into the reply. No bytes are
    // stored yet, which is why a download answers 404 until an upload has completed.
    project_space(state, string_member(*space, "id"))["templates"].push_back(made);
    return files_data_reply(201, made);
}

FakeReply start_upload(State& state, const Request& request, const std::string& id) {
    core::Json* listed = listed_template(state, id);
    if (!listed) return message_reply(404, "template not found");
    const auto body = request.json_body();
    if (!body || !body->is_object()) return message_reply(400, "a JSON object is required");
    if (string_member(*body, "content_md5").empty()) return files_member_error("content_md5", "can't be blank");
    const core::Json* base = core::json_member(&*body, "base_version");
    // The base version is optional. It is compared before the checksum, so a client holding
    // version 1 of a template now at 2 gets 409 even if its bytes equal the current ones.
    if (base && *base != (*listed)["version"]) return message_reply(409, "This template was changed by someone else.");
    const std::string sha = string_member(*body, "sha256");
    // Identical bytes need no transfer: no bucket entry or pending upload is made, and the
    // versions stay as they are.
    if (sha == (*listed)["file"]["sha256"]) {
        return files_data_reply(
            200, {{"file", {{"id", "current"}, {"status", "ready"}, {"version", (*listed)["file"]["version"]}}},
                  {"current", true}});
    }
    const core::Json* size = core::json_member(&*body, "size");
    // A size that is missing, negative or fractional is recorded as 0, and completion then fails
    // for an object that has bytes. The "pptx-" prefix of the bucket name is what file_transfers
    // looks for.
    State::TemplateFiles::Started started{id, sha, size && size->is_number_unsigned() ? size->get<std::uint64_t>() : 0,
                                          string_member(*body, "content_md5"), state.fresh("pptx-") + ".pptx"};
    const std::string file_id = state.fresh("file-");
    BucketEntry entry{state.fresh("sig"), state.fresh("dl"), state.fresh("del-"), std::nullopt};
    // The address is built before the entry is moved into the bucket, while its signature can
    // still be read. The entry holds no object until the upload arrives.
    const std::string url =
        state.origin + "/bucket/" + started.bucket_name + "?X-Amz-Signature=" + entry.upload_signature;
    state.bucket[started.bucket_name] = std::move(entry);
    state.template_files.started[file_id] = started;
    // The header values are deliberately not uniform JSON: two texts, a number and a nested
    // object, so a reader cannot assume that each one is a string.
    core::Json headers = {{"Content-Type", kPptxType},
                          {"x-amz-meta-template", id},
                          {"x-amz-meta-size", started.size},
                          {"x-amz-meta-extra", {{"nested", true}}}};
    return files_data_reply(
        200, {{"file", {{"id", file_id}, {"status", "pending"}}}, {"upload", {{"url", url}, {"headers", headers}}}});
}

FakeReply complete_upload(State& state, const std::string& id, const std::string& file_id) {
    auto& files = state.template_files;
    const auto started = files.started.find(file_id);
    // A file id started for another template counts as unknown. This test precedes the scripted
    // answers, so a wrong id does not use one up.
    if (started == files.started.end() || started->second.template_id != id)
        return message_reply(404, "file not found");
    // A scripted answer replaces the checks once, in queue order, and leaves the pending upload
    // and the template untouched. With two queued, the third completion of the same file id is the
    // first to look at the bucket.
    if (!files.scripted_completions.empty()) {
        core::Json file = files.scripted_completions.front();
        files.scripted_completions.erase(files.scripted_completions.begin());
        file["id"] = file_id;
        return files_data_reply(200, {{"file", file}});
    }
    const auto object = state.bucket.find(started->second.bucket_name);
    const bool sent = object != state.bucket.end() && object->second.object;
    const std::string bytes = sent ? object->second.object->bytes : std::string();
    // Checksums are compared as text, so the announced SHA-256 must be lowercase hex and the MD5
    // padded base64. Requiring a sent object keeps a missing upload from passing as an empty file.
    const bool matches = sent && peer_sha256_hex(bytes) == started->second.sha256 &&
                         bytes.size() == started->second.size && peer_md5_base64(bytes) == started->second.content_md5;
    core::Json* listed = listed_template(state, id);
    // A template dropped since the start fails the same way. The failure travels in a 200 reply,
    // and the pending entry stays, so the same file id can be completed again after another
    // upload.
    if (!matches || !listed) {
        return files_data_reply(
            200,
            {{"file", {{"id", file_id}, {"status", "failed"}, {"error", "The file does not match its checksum."}}}});
    }
    // Erasing makes a repeated completion answer 404. The iterator is dead from here on, so later
    // lines use only the copied bytes and the listing.
    files.started.erase(started);
    take_bytes(state, *listed, bytes);
    return files_data_reply(
        200, {{"file", {{"id", file_id}, {"status", "ready"}, {"version", (*listed)["file"]["version"]}}}});
}

FakeReply download_address(State& state, const std::string& id) {
    const auto bytes = state.template_files.bytes.find(id);
    if (!listed_template(state, id) || bytes == state.template_files.bytes.end()) {
        return message_reply(404, "template not found");
    }
    const std::string name = state.fresh("pptx-") + ".pptx";
    // The entry holds its own copy of the bytes, so an address already handed out keeps serving
    // them after the template is replaced or dropped.
    BucketEntry entry{state.fresh("sig"), state.fresh("dl"), state.fresh("del-"), BucketObject{bytes->second, {}}};
    const std::string url = state.origin + "/bucket/" + name + "?sig=" + entry.download_signature;
    state.bucket[name] = std::move(entry);
    return files_data_reply(200, {{"download", {{"url", url}}}});
}

}  // namespace

// Returns a pointer into the stored listing, so changes through it take effect directly; it is
// good only until that list or the vector of spaces changes. Testing contains first avoids
// inserting an empty "templates" member.
core::Json* listed_template(State& state, const std::string& id) {
    for (core::Json& space : state.sharing.spaces) {
        core::Json* templates = space.is_object() && space.contains("templates") ? &space["templates"] : nullptr;
        if (!templates || !templates->is_array()) continue;
        for (core::Json& item : *templates) {
            if (string_member(item, "id") == id) return &item;
        }
    }
    return nullptr;
}

std::optional<FakeReply> answer_template_files(State& state, const Request& request) {
    const auto& s = request.segments;
    if (s.size() < 2 || s[0] != "api" || s[1] != "document-templates" || !request.action.empty()) return std::nullopt;
    const std::string& method = request.raw.method;
    // Two segments mean the collection itself. Returning here also guarantees that s[2] exists
    // below, where for example /api/document-templates/t1/files/file-7/complete has six segments.
    if (s.size() == 2) return method == "POST" ? create_pptx(state, request) : std::nullopt;
    const std::string& id = s[2];
    if (s.size() == 4 && s[3] == "files" && method == "POST") return start_upload(state, request, id);
    if (s.size() == 6 && s[3] == "files" && s[5] == "complete" && method == "POST") {
        return complete_upload(state, id, s[4]);
    }
    if (s.size() == 4 && s[3] == "file" && method == "GET") return download_address(state, id);
    return std::nullopt;
}

}  // namespace hubtest::fake_google

namespace hubtest {

void FakeGoogle::add_shared_pptx(const std::string& space_id, const std::string& id, const std::string& name,
                                 std::string bytes, bool can_edit) {
    // The bytes are taken while the listing is still local, so the template appears in its space
    // complete, with both versions at 1.
    change_state([&](fake_google::State& state) {
        core::Json listed = fake_google::new_template(id, name, can_edit);
        fake_google::take_bytes(state, listed, std::move(bytes));
        fake_google::project_space(state, space_id)["templates"].push_back(std::move(listed));
    });
}

void FakeGoogle::replace_shared_pptx(const std::string& id, std::string bytes) {
    change_state([&](fake_google::State& state) {
        // An unknown id changes nothing. For a known one both versions rise, so an upload started
        // afterwards with the earlier base version is refused with 409.
        if (core::Json* listed = fake_google::listed_template(state, id)) {
            fake_google::take_bytes(state, *listed, std::move(bytes));
        }
    });
}

void FakeGoogle::drop_shared_pptx(const std::string& id) {
    change_state([&](fake_google::State& state) {
        for (core::Json& space : state.sharing.spaces) {
            core::Json* templates = space.is_object() && space.contains("templates") ? &space["templates"] : nullptr;
            if (!templates || !templates->is_array()) continue;
            // Removes the id from each space's list, not just the first match. Pending uploads
            // remain, and completing one then reports failure because the listing is gone.
            templates->erase(
                std::remove_if(templates->begin(), templates->end(),
                               [&](const core::Json& item) { return fake_google::string_member(item, "id") == id; }),
                templates->end());
        }
        state.template_files.bytes.erase(id);
    });
}

// Yields nothing for an unknown id and also for a template created over the API whose upload has
// not completed.
std::optional<std::string> FakeGoogle::shared_pptx_bytes(const std::string& id) const {
    std::optional<std::string> found;
    read_state([&](const fake_google::State& state) {
        const auto bytes = state.template_files.bytes.find(id);
        if (bytes != state.template_files.bytes.end()) found = bytes->second;
    });
    return found;
}

void FakeGoogle::complete_with(std::vector<core::Json> files) {
    change_state([&](fake_google::State& state) {
        auto& queue = state.template_files.scripted_completions;
        // Appended behind answers still waiting. The "id" of each is overwritten with the
        // requested file id when it is used.
        queue.insert(queue.end(), files.begin(), files.end());
    });
}

std::vector<RecordedRequest> FakeGoogle::file_transfers() const {
    std::vector<RecordedRequest> transfers;
    for (const auto& request : requests()) {
        // Covers both directions, since upload and download addresses use the same name prefix;
        // other bucket objects are left out.
        if (request.path().starts_with("/bucket/pptx-")) transfers.push_back(request);
    }
    return transfers;
}

}  // namespace hubtest
