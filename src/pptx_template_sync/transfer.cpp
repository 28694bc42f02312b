/*
 * Carries a template file up to the service or back down, and turns upload errors into sentences
 * for people. An upload is a chain in which a failing step ends the rest: create the project's
 * entry if a project is given, announce checksums and size, PUT the bytes to the address received,
 * poll for completion, then write the local file. A download asks for an address, fetches the body
 * and returns it only if its digest equals the listed one. Transfers and the file write go through
 * runtime::run_blocking, which keeps them off the coroutine workers. The state shared between
 * calls is the installed clock, guarded by a mutex.
 */
#include "pptx_template_sync/transfer.h"

#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <utility>

#include "core/json.h"
#include "crypto/crypto.h"
#include "http_client/http_client.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "slide_templates/remote.h"
#include "slide_templates/store.h"

namespace pptx_template_sync {

namespace {

// Guards installed_clock(). Both are function-local statics, so they are built on first use and do
// not depend on initialisation order between source files.
std::mutex& clock_mutex() {
    static std::mutex mutex;
    return mutex;
}
Clock& installed_clock() {
    static Clock clock;
    return clock;
}
// Returns a copy, so the lock is released before the clock is used and a later set_clock() cannot
// change the functions under a running poll.
Clock current_clock() {
    std::lock_guard lock(clock_mutex());
    return installed_clock();
}

std::chrono::steady_clock::time_point clock_now(const Clock& clock) {
    return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

// Takes the clock by value: the coroutine frame then owns the sleep function for as long as the
// task is suspended.
runtime::Task<void> clock_sleep(Clock clock, std::chrono::milliseconds duration) {
    if (clock.sleep) {
        auto sleeping = clock.sleep(duration);
        co_await std::move(sleeping);
    } else {
        co_await runtime::sleep(duration);
    }
}

// The member at a JSON pointer of a reply; null when any step is missing.
core::Json reply_at(const core::Json& reply, std::initializer_list<std::string_view> keys) {
    // Walks by pointer and copies only the value reached. A member that is present but null looks
    // the same to callers as a missing one.
    const core::Json* at = &reply;
    for (std::string_view key : keys) {
        at = core::json_member(at, key);
        if (!at) return nullptr;
    }
    return *at;
}

// A header the signed address may carry: a token name and a value that
// cannot end the header early (a line break would smuggle another one in).
bool sendable_header(std::string_view name, std::string_view value) {
    // The explicit length 3 keeps the NUL in the search set. Built from the literal alone, the
    // view would stop before it and a value containing NUL would pass.
    return sharing::is_method_token(name) && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The handed-out headers of "/data/upload": string members only.
http_client::Headers upload_headers(const core::Json& upload) {
    http_client::Headers headers;
    const core::Json* given = core::json_member(&upload, "headers");
    if (!given || !given->is_object()) return headers;
    // Entries that are not strings or not sendable are skipped one by one; the upload still goes
    // ahead with the remaining headers.
    for (const auto& [name, value] : given->items()) {
        if (!value.is_string()) continue;
        const auto& text = value.get_ref<const std::string&>();
        if (sendable_header(name, text)) headers.push_back({name, text});
    }
    return headers;
}

// The id, name and project id are references held across a suspension, so the caller must keep
// them alive until the task ends. upload_bytes does so by awaiting it while they sit in its own
// frame.
runtime::Task<core::Status> create_in_project(std::shared_ptr<sharing::Sharing> app, const std::string& id,
                                              const std::string& name, const std::string& project_id, bool via_agent) {
    core::Json body = {
        {"id", id}, {"kind", "pptx"}, {"name", name}, {"space", {{"type", "project"}, {"id", project_id}}}};
    auto creating = sharing::api_as(*app, "POST", "/api/document-templates", std::move(body), via_agent);
    auto created = co_await std::move(creating);
    if (created.ok()) co_return core::Status();
    const std::string& error = created.error();
    // An id that is already taken counts as success, so a second upload, or a retry after the
    // entry was made but the transfer failed, continues with the file. Other 422 replies remain
    // errors.
    if (error.starts_with("422") && error.find(kIdTakenText) != std::string::npos) co_return core::Status();
    co_return created.take_error();
}

runtime::Task<core::Status> put_bytes(std::string url, http_client::Headers headers,
                                      std::shared_ptr<const std::string> bytes) {
    // The closure owns the address and headers and shares the bytes, so nothing it reads depends
    // on the coroutine's parameters while it runs elsewhere.
    auto sending = [url = std::move(url), headers = std::move(headers), bytes]() -> core::Status {
        http_client::Request request{.method = "PUT", .url = url, .headers = headers, .body = *bytes};
        request.timeout = kTransferTimeout;
        auto sent = http_client::send(request);
        if (!sent.ok()) return core::fail(kUploadFailedText, sent.error());
        // Two separate checks: the one above catches a request that got no response, this one a
        // response whose HTTP status is not a success.
        if (!sent->ok()) return core::fail(kUploadStatusText, sent->status);
        return {};
    };
    co_return co_await runtime::run_blocking(std::move(sending));
}

runtime::Task<core::Status> store_uploaded(std::string id, std::shared_ptr<const std::string> bytes) {
    auto writing = [id = std::move(id), bytes]() -> core::Status {
        const auto path = TRY(slide_templates::stored_pptx(id));
        return pptx_file::write_atomic(path, *bytes);
    };
    co_return co_await runtime::run_blocking(std::move(writing));
}

// The outcome of one complete call: the file object, an error, or nothing
// while the service still checks the file.
struct Fetched {
    std::string digest;
    std::string bytes;
};

// An empty outcome means "ask again"; complete() ends its loop as soon as one is set.
struct Completion {
    std::optional<core::Result<core::Json>> outcome;
};

// Any status other than "ready" or "failed", including a missing file object or a status that is
// not a string, counts as still checking. Such a reply therefore leads to more polling until the
// time limit, not to an immediate error.
Completion read_completion(core::Json file) {
    const core::Json* status = core::json_member(&file, "status");
    const std::string state = status && status->is_string() ? status->get<std::string>() : std::string();
    if (state == "ready") return {core::Result<core::Json>(std::move(file))};
    if (state != "failed") return {};
    const core::Json* given = core::json_member(&file, "error");
    std::string message = given && given->is_string() ? given->get<std::string>() : std::string(kUnusableFileText);
    // This failure arrives inside a successful reply, so it has no status in front. The added "409
    // " lets upload_error() choose the same sentence as for a real 409: "changed by someone else"
    // becomes "409 changed by someone else" and ends as kColleagueFirstText.
    if (message.find(kChangedElsewhereText) != std::string::npos) message = "409 " + message;
    return {core::Result<core::Json>(core::fail(std::move(message)))};
}

runtime::Task<core::Result<core::Json>> complete(std::shared_ptr<sharing::Sharing> app, std::string path,
                                                 std::string id, std::shared_ptr<const std::string> bytes,
                                                 bool via_agent) {
    // One clock serves the whole loop, so the start and the elapsed time are measured on the same
    // time line even if set_clock() is called meanwhile.
    const Clock clock = current_clock();
    const auto started = clock_now(clock);
    for (;;) {
        auto asking = sharing::api_as(*app, "POST", path, std::nullopt, via_agent);
        auto reply = co_await std::move(asking);
        if (!reply.ok()) co_return reply.take_error();
        Completion completion = read_completion(reply_at(*reply, {"data", "file"}));
        if (completion.outcome) {
            if (!completion.outcome->ok()) co_return std::move(*completion.outcome);
            // The local file is replaced only after the service reports ready, so a refused or
            // timed-out upload leaves it as it was. If this write fails, the caller gets an error
            // although the service already has the new file.
            auto storing = store_uploaded(id, bytes);
            core::Status stored = co_await std::move(storing);
            if (!stored.ok()) co_return stored.take_error();
            co_return std::move(*completion.outcome);
        }
        // Tested after asking, so there is always at least one request. The limit is strict: with
        // instant replies and exact 1 s pauses, the poll at 180 s still continues and the one at
        // 181 s gives up.
        if (clock_now(clock) - started > kCheckLimit) co_return core::fail(std::string(kStillCheckingText));
        auto pausing = clock_sleep(clock, kCheckPause);
        co_await std::move(pausing);
    }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return crypto::sha256_hex(bytes); }

std::string content_md5(std::string_view bytes) { return crypto::base64_encode(crypto::md5(bytes)); }

core::Json start_body(std::string_view bytes, std::optional<std::uint64_t> base_version) {
    core::Json body = {{"sha256", sha256_hex(bytes)},
                       {"size", static_cast<std::uint64_t>(bytes.size())},
                       {"content_md5", content_md5(bytes)}};
    if (base_version && *base_version != 0) body["base_version"] = *base_version;
    return body;
}

// Takes effect for polls that start afterwards; one already running keeps its copy.
void set_clock(Clock clock) {
    std::lock_guard lock(clock_mutex());
    installed_clock() = std::move(clock);
}

runtime::Task<core::Result<core::Json>> upload_bytes(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                     std::string name, std::optional<std::string> project_id,
                                                     std::shared_ptr<const std::string> bytes,
                                                     std::optional<std::uint64_t> base_version, bool via_agent) {
    // Checked before the first request, so a refused id leaves nothing created at the service.
    auto segment = slide_templates::template_segment(id);
    if (!segment.ok()) co_return segment.take_error();
    if (project_id) {
        auto creating = create_in_project(app, id, name, *project_id, via_agent);
        core::Status created = co_await std::move(creating);
        if (!created.ok()) co_return created.take_error();
    }
    const std::string files_path = fmt::format("/api/document-templates/{}/files", *segment);
    auto starting = sharing::api_as(*app, "POST", files_path, start_body(*bytes, base_version), via_agent);
    auto started = co_await std::move(starting);
    if (!started.ok()) co_return started.take_error();

    core::Json file = reply_at(*started, {"data", "file"});
    // The service already has this content, so there is no PUT, no completion and no local write.
    // This comes before the file id check, so the file object is returned as received. A missing
    // "current" is null, which does not equal true.
    if (reply_at(*started, {"data", "current"}) == true) co_return file;
    // Points into file, as url below points into upload; both objects must stay unmoved while
    // these pointers are used.
    const core::Json* file_id = core::json_member(&file, "id");
    if (!file_id || !file_id->is_string()) co_return core::fail(std::string(kNoFileIdText));
    const core::Json upload = reply_at(*started, {"data", "upload"});
    const core::Json* url = core::json_member(&upload, "url");
    if (!upload.is_object() || !url || !url->is_string()) co_return core::fail(std::string(kNoUploadLinkText));
    // The file id comes from the reply and becomes part of a request path, so it passes the same
    // check as the template id.
    auto file_segment = slide_templates::template_segment(file_id->get_ref<const std::string&>());
    if (!file_segment.ok()) co_return file_segment.take_error();

    auto putting = put_bytes(url->get<std::string>(), upload_headers(upload), bytes);
    core::Status put = co_await std::move(putting);
    if (!put.ok()) co_return put.take_error();

    // The same immutable buffer was used for the checksums and the PUT and is now used for the
    // local write, so the three cannot differ.
    auto completing = complete(app, fmt::format("{}/{}/complete", files_path, *file_segment), id, bytes, via_agent);
    co_return co_await std::move(completing);
}

runtime::Task<core::Result<std::string>> download(std::shared_ptr<sharing::Sharing> app, RemotePptx remote) {
    auto segment = slide_templates::template_segment(remote.id);
    if (!segment.ok()) co_return segment.take_error();
    auto asking = sharing::api(*app, "GET", fmt::format("/api/document-templates/{}/file", *segment));
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return reply.take_error();
    const core::Json url = reply_at(*reply, {"data", "download", "url"});
    if (!url.is_string()) co_return core::fail(std::string(kNoDownloadLinkText));

    // The body is hashed where it was read, off the run time's workers.
    auto fetching = [url = url.get<std::string>()]() -> core::Result<Fetched> {
        http_client::Request request{.method = "GET", .url = url};
        request.timeout = kTransferTimeout;
        // No template file is ever accepted above the limit, so a longer body
        // is not one of ours: it is refused rather than read into memory.
        request.max_response_bytes = kMaxFileBytes;
        auto got = http_client::send(request);
        if (!got.ok()) return core::fail(kDownloadFailedText, got.error());
        if (!got->ok()) return core::fail(kDownloadStatusText, got->status);
        // Braced initialisers run left to right, so the digest is taken before the body is moved
        // out. Swapping the two fields would hash a moved-from string.
        Fetched fetched{sha256_hex(got->body), std::move(got->body)};
        return fetched;
    };
    auto fetched = co_await runtime::run_blocking(std::move(fetching));
    if (!fetched.ok()) co_return fetched.take_error();
    // A plain text comparison against lower-case hex, so a listed checksum in capitals would not
    // match.
    if (fetched->digest != remote.file.sha256) co_return core::fail(std::string(kChecksumMismatchText));
    co_return std::move(fetched->bytes);
}

// Works on the text alone: the leading status picks the sentence, and for 422 the field named in
// the message does. Errors that match no case go to sharing::friendly.
std::string upload_error(std::string error) {
    if (error.size() < 3) return sharing::friendly(std::move(error));
    if (error.starts_with("409")) return std::string(kColleagueFirstText);
    if (error.starts_with("403")) return std::string(kOwnersOnlyText);
    const bool is_422 = error.starts_with("422");
    // Tested before the checksum case, so a 422 that mentions both "size" and "content_md5" gets
    // the size sentence.
    if (error.starts_with("413") || (is_422 && error.find("size") != std::string::npos)) return too_large(std::nullopt);
    if (is_422 && (error.find("content_md5") != std::string::npos || error.find("content md5") != std::string::npos)) {
        return std::string(kNoChecksumSentText);
    }
    return sharing::friendly(std::move(error));
}

std::string too_large(std::optional<std::uint64_t> size) {
    constexpr std::uint64_t kMiB = 1'048'576;
    // Rounding up keeps a file just over the limit from being reported as 100 MB: 104,857,601
    // bytes gives 101, while exactly 104,857,600 gives 100. The inserted text brings its own
    // leading space, so the sentence also reads correctly without a size.
    const std::string insert = size ? fmt::format(kThisOneText, (*size + kMiB - 1) / kMiB) : std::string();
    return fmt::format(kTooLargeText, insert);
}

}  // namespace pptx_template_sync
