// The Google call with its retry rules, and the requests to the service.
#include "gslides/client.h"

#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "runtime/runtime.h"

namespace gslides::client {
namespace {

constexpr std::string_view kNotFoundTemplate = "presentation {} (or it is not shared with this Google account)";
// The count covers one call_text, so a third 429 answers Quota. With the single repeat after a
// 401, one call sends at most four requests: the first, one for the 401 and two for the pauses.
constexpr int kMaxQuotaPauses = 2;

class SteadyClock final : public Clock {
   public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    runtime::Task<void> sleep(Duration duration) override { return runtime::sleep(duration); }
};

std::string status_word(const core::Json& body) {
    const core::Json* error = member_of(body, "error");
    return error ? text_member(*error, "status") : std::string();
}

std::uint16_t as_status(int status) { return static_cast<std::uint16_t>(status); }

}  // namespace

// Each call makes a new object, but the clock holds no state, so times taken from two of them can
// be compared.
std::shared_ptr<Clock> steady_clock() { return std::make_shared<SteadyClock>(); }

GError network(std::string error_text) { return Network{std::move(error_text)}; }

// The session is checked before the address, so a signed-out caller gets NotSignedIn even when the
// address would fail too. Base and path are joined as they stand, with no slash added between
// them.
GResult<http_client::Request> backend(const Access& access, std::string method, std::string_view path) {
    auto token = access.session_token();
    if (!token) return GError(NotSignedIn{});
    auto base = access.service_base();
    if (!base.ok()) return network(base.error());
    http_client::Request request;
    request.method = std::move(method);
    request.url = *base + std::string(path);
    request.header("Authorization", "Bearer " + *token);
    request.header("Accept", "application/json");
    request.header("X-Plotwright-Client", "hub");
    request.header("X-Hub-Brand", "quenda");
    return request;
}

// The closure owns the request, so the caller's copy need not outlive the wait. A failed result
// means that no answer came; an HTTP refusal arrives as a response with its status.
runtime::Task<core::Result<http_client::Response>> send_request(http_client::Request request) {
    auto job = [request = std::move(request)] { return http_client::send(request); };
    auto response = co_await runtime::run_blocking(std::move(job));
    co_return response;
}

// Null also stands for a body that is the JSON literal null, so callers can't tell the three cases
// apart. The member helpers below accept it and find nothing in it.
core::Json json_body(std::string_view body) {
    if (body.empty()) return nullptr;
    auto parsed = core::read_json(body);
    return parsed.ok() ? std::move(parsed).value() : core::Json(nullptr);
}

const core::Json* member_of(const core::Json& object, std::string_view key) {
    return object.is_object() ? core::json_member(&object, key) : nullptr;
}

std::string text_member(const core::Json& object, std::string_view key) {
    const core::Json* value = member_of(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string google_error_message(const core::Json& body) {
    const core::Json* error = member_of(body, "error");
    return error ? text_member(*error, "message") : std::string();
}

// An optional that holds JSON null still counts as a body; only an empty optional leaves out the
// body and its Content-Type.
http_client::Request google_request(std::string method, std::string url, const std::string& token,
                                    const std::optional<core::Json>& body) {
    http_client::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.header("Authorization", "Bearer " + token);
    if (body) {
        request.header("Content-Type", "application/json");
        request.body = core::to_sorted_json(*body);
    }
    return request;
}

GError google_refusal(int status, const core::Json& body) {
    if (status == 429) return Quota{};
    return Api{static_cast<std::uint16_t>(status), google_error_message(body)};
}

// The strings and the body are taken by value because the coroutine needs them after each
// suspension and copies them into every attempt. The context holds a reference, so the access
// state must outlive the task.
runtime::Task<GResult<std::string>> call_text(Google google, std::string file_id, std::string method,
                                             std::string url, std::optional<core::Json> body) {
    bool retried_unauthorized = false;
    int quota_pauses = 0;
    while (true) {
        // Asked anew on every round: after a 401 the cached token is gone, and during a pause it
        // may have passed its 600 s.
        auto asking = access_token(google, file_id);
        auto token = co_await std::move(asking);
        if (!token.ok()) co_return token.take_error();

        auto request = google_request(method, url, *token, body);
        auto sent = co_await send_request(std::move(request));
        // No retry here: without an answer it is unknown whether Google applied an update, so a
        // caller that repeats one must allow for that.
        if (!sent.ok()) co_return network(sent.error());
        if (sent->ok()) co_return std::move(sent->body);
        const core::Json answer = json_body(sent->body);

        const std::string message = google_error_message(answer);
        switch (sent->status) {
            case 400:
                // Both the status and the word in the message are needed, in any letter case;
                // other failed preconditions stay a plain 400.
                if (status_word(answer) == "FAILED_PRECONDITION" &&
                    core::ascii_lower(message).find("revision") != std::string::npos) {
                    co_return GError(RevisionConflict{});
                }
                co_return GError(Api{400, message});
            case 401:
                // The flag is never reset, so a second 401 ends the call even when a 429 pause
                // came between the two.
                if (retried_unauthorized) co_return GError(Api{401, message});
                // Without this the next round would get the same refused token from the cache.
                google.access.forget_token(file_id);
                retried_unauthorized = true;
                continue;
            case 403:
                // This call ends, but the next one for the file gets a token from the broker
                // instead of the refused one.
                google.access.forget_token(file_id);
                co_return GError(Api{403, message});
            case 404:
                co_return GError(NotFound{fmt::format(fmt::runtime(kNotFoundTemplate), file_id)});
            case 429: {
                if (quota_pauses >= kMaxQuotaPauses) co_return GError(Quota{});
                ++quota_pauses;
                // The count is raised first, so the pauses are 4 s * 1 = 4 s and 4 s * 2 = 8 s, 12
                // s in all.
                const Clock::Duration pause = kQuotaPause * quota_pauses;
                co_await google.access.clock().sleep(pause);
                continue;
            }
            default:
                co_return GError(Api{as_status(sent->status), message});
        }
    }
}

// Errors pass through unchanged. A 2xx body that does not parse is still a success, so a caller
// that needs a member must be ready for null.
runtime::Task<GResult<core::Json>> call(Google google, std::string file_id, std::string method, std::string url,
                                        std::optional<core::Json> body) {
    auto calling = call_text(google, std::move(file_id), std::move(method), std::move(url), std::move(body));
    auto text = co_await std::move(calling);
    if (!text.ok()) co_return text.take_error();
    co_return json_body(*text);
}

}  // namespace gslides::client
