// Google access: the process-wide access state (tokens, grant prompts, the
// ids known to be Docs documents), the token broker, and `call`, through
// which every Slides, Drive and Docs read and update passes with its retry
// rules.
//
// Every Google operation takes a call context, `Google`: the access state
// and the grant mode of the work it belongs to. quiet_grant() and
// waiting_for_grant() give a context in that mode; the mode never reaches
// other work unless a context is handed over.
//
//     auto google = client::waiting_for_grant(client::Google{access});
//     auto deck = co_await client::get_presentation(google, id);
//
// All waits and ages (429 pauses, the 600 s token life, the 900 s prompt
// life, the grant wait) are measured on the access state's one Clock, which
// tests replace with virtual time.
//
// Secrets: tokens never appear in a log line or an error text.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "gslides/endpoints.h"
#include "gslides/errors.h"
#include "gslides/grant_mode.h"
#include "http_client/http_client.h"
#include "runtime/forward.h"

namespace session {
class SessionState;
}

namespace gslides::client {

inline constexpr std::string_view kGrantNeededEvent = "gslides-grant-needed";
inline constexpr std::string_view kGrantGrantedEvent = "gslides-grant-granted";
inline constexpr std::string_view kAccessTokenPath = "/api/google/access-token";

inline constexpr std::chrono::seconds kTokenLife{600};
inline constexpr std::chrono::seconds kPromptLife{900};
inline constexpr std::chrono::seconds kGrantWait{45};
inline constexpr std::chrono::seconds kGrantPoll{2};
inline constexpr std::chrono::seconds kQuotaPause{4};

inline constexpr std::string_view kPickerOriginPath = "/drive-picker-google-origin?";
inline constexpr std::string_view kPickerPath = "/drive-picker?";
inline constexpr std::string_view kAuthorizedNoTokenText = "the backend authorized the file but sent no token";
inline constexpr std::string_view kTokenRefusedText = "the backend refused a Google token";

// The one source of time of Google access.
class Clock {
   public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Suspends the calling task, never a thread.
    virtual runtime::Task<void> sleep(Duration duration) = 0;
};

// The monotonic clock and the run time's timers.
std::shared_ptr<Clock> steady_clock();

enum class GrantKind { picker, connect };
std::string_view grant_kind_name(GrantKind kind);

struct PendingGrant {
    std::string presentation_id;  // also for a Docs document
    GrantKind kind = GrantKind::picker;
    bool operator==(const PendingGrant&) const = default;
};
// {"presentation_id", "kind"} in this order.
core::Json to_json(const PendingGrant& grant);

struct AccessOptions {
    // The signed-in session's bearer token; nothing when nobody is signed
    // in. May block (the first session load); called off the run time's
    // workers.
    std::function<std::optional<std::string>()> session_token;
    // The service's base address; empty: session::hub_base_url().
    std::function<core::Result<std::string>()> service_base;
    // An event to all windows; empty: events go nowhere.
    std::function<void(std::string_view event, const core::Json& payload)> emit;
    // Brings the Hub window forward and returns at once.
    std::function<void()> bring_to_front;
    GoogleEndpoints endpoints = GoogleEndpoints::google();
    // Null: steady_clock().
    std::shared_ptr<Clock> clock;
};

// The access state: one per process, a managed state of start-up. Its
// tables sit behind one plain lock held only for one lookup or update.
class Access {
   public:
    explicit Access(AccessOptions options = {});
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    const GoogleEndpoints& endpoints() const { return options_.endpoints; }
    Clock& clock() const { return *options_.clock; }

    // The file's token while it is younger than 600 s.
    std::optional<std::string> cached_token(std::string_view file_id) const;
    void remember_token(std::string_view file_id, std::string token);
    void forget_token(std::string_view file_id);
    // Sign-out: every token goes; prompts and Docs ids stay.
    void clear_tokens();
    void mark_document(std::string_view file_id);
    bool is_document(std::string_view file_id) const;

    // Announces a grant error's prompt (see tokens.cpp); nothing under a
    // quiet mode.
    void note_pending(GrantMode mode, std::string_view file_id, const GError& error);
    // Ends the file's prompt, if one is open, with "gslides-grant-granted".
    void note_granted(std::string_view file_id);
    // Live prompts, after dropping those 900 s old or older; no defined order.
    std::vector<PendingGrant> pending_grants();
    // Drops the file's prompt, so the next failure announces it at once.
    void ask_again(std::string_view file_id);

    std::optional<std::string> session_token() const;
    core::Result<std::string> service_base() const;

   private:
    struct Stamped {
        std::string value;
        Clock::TimePoint at;
    };
    struct Prompt {
        GrantKind kind;
        Clock::TimePoint at;
    };

    void emit(std::string_view event, const core::Json& payload) const;

    AccessOptions options_;
    mutable std::mutex mutex_;
    std::map<std::string, Stamped, std::less<>> tokens_;
    std::map<std::string, Prompt, std::less<>> pending_;
    std::set<std::string, std::less<>> documents_;
};

// Sign-out empties the token table (prompts and Docs ids stay). The session
// state keeps only a weak hold, as the access state reads the session.
void clear_tokens_on_sign_out(session::SessionState& sessions, std::weak_ptr<Access> access);

// The call context of a Google operation.
struct Google {
    Access& access;
    GrantMode grant{};
};

// The same work with a missing grant kept quiet.
Google quiet_grant(Google google);
// The same work waiting for a missing grant.
Google waiting_for_grant(Google google);

// The file's token: request_token, and for a grant error the prompt and, when
// waiting, a new try every 2 s while fewer than 45 s have passed.
runtime::Task<GResult<std::string>> access_token(Google google, std::string file_id);
// One try: the cache, else the broker (twice when it refuses the Docs key).
runtime::Task<GResult<std::string>> request_token(Google google, std::string file_id);

// A request to the vendor's service with the session's bearer token and its
// headers; NotSignedIn without a session. May block (see session_token).
GResult<http_client::Request> backend(const Access& access, std::string method, std::string_view path);
// A transport failure.
GError network(std::string error_text);

// Sends on the run time's blocking pool.
runtime::Task<core::Result<http_client::Response>> send_request(http_client::Request request);
// The body as JSON; null when empty or not JSON.
core::Json json_body(std::string_view body);
// The member of an object, or null when the value is no object or lacks it.
const core::Json* member_of(const core::Json& object, std::string_view key);
// The member's text; "" when it is missing or not a string.
std::string text_member(const core::Json& object, std::string_view key);
// "/error/message" of a Google error body, "" when missing.
std::string google_error_message(const core::Json& body);

// A request to Google with a bearer token and, when given, a JSON body
// (members in ascending key order).
http_client::Request google_request(std::string method, std::string url, const std::string& token,
                                    const std::optional<core::Json>& body);
// A refusal by Google of a request sent without `call`: Quota for 429, else
// Api with the status and "/error/message".
GError google_refusal(int status, const core::Json& body);

// A Google request for a file, with its token and the retry rules: one more
// try after the first 401 (the token dropped), pauses of 4 s and 8 s after
// 429s, nothing else retried. Answers the 2xx body as JSON (null when empty
// or not JSON).
runtime::Task<GResult<core::Json>> call(Google google, std::string file_id, std::string method, std::string url,
                                        std::optional<core::Json> body = std::nullopt);
// The same, answering the 2xx body as it came.
runtime::Task<GResult<std::string>> call_text(Google google, std::string file_id, std::string method,
                                             std::string url, std::optional<core::Json> body = std::nullopt);

}  // namespace gslides::client
