// The token cache, the token broker and the grant prompts.
#include <utility>

#include "core/json.h"
#include "gslides/client.h"
#include "runtime/runtime.h"
#include "session/session.h"

namespace gslides::client {
namespace {

// Whole seconds since `since`.
std::int64_t whole_seconds(Clock::TimePoint since, Clock::TimePoint now) {
    // Rounds toward zero, so 59.9 seconds count as 59.
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

// The comparison is strict: with a life of 60 seconds, something 59.9 seconds old still passes and
// something exactly 60 seconds old does not.
bool younger_than(Clock::TimePoint since, Clock::TimePoint now, std::chrono::seconds life) {
    return whole_seconds(since, now) < life.count();
}

// Changes the first match alone; a text without a match comes back as it was.
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The broker's verdict on one answer (the last step of request_token).
GResult<std::string> read_broker_answer(const http_client::Response& response) {
    // The status named in the body is judged before the HTTP status, so a 401 whose body says
    // "reauth_required" ends as ReauthRequired, not as NotSignedIn.
    const core::Json body = json_body(response.body);
    const std::string status = text_member(body, "status");
    if (status == "authorized") {
        std::string token = text_member(body, "access_token");
        // An authorized answer with an empty token counts as an Api error, which is no grant
        // error, so access_token returns it at once instead of polling.
        if (token.empty())
            return GError(Api{static_cast<std::uint16_t>(response.status), std::string(kAuthorizedNoTokenText)});
        return token;
    }
    if (status == "needs_permission") {
        return GError(NeedsPermission{replace_first(text_member(body, "picker_url"), kPickerOriginPath, kPickerPath)});
    }
    if (status == "reauth_required") return GError(ReauthRequired{text_member(body, "reauth_url")});
    if (response.status == 401) return GError(NotSignedIn{});
    std::string message(kTokenRefusedText);
    // The member is serialised as JSON whatever its type, so an object in "message" also ends up
    // as text.
    if (body.is_object() && body.contains("message")) message = core::to_compact_json(body["message"]);
    return GError(Api{static_cast<std::uint16_t>(response.status), std::move(message)});
}

// The two errors that a person can clear by granting access. note_pending announces only these,
// and access_token polls only on these.
bool is_grant_error(const GError& error) { return error.is<NeedsPermission>() || error.is<ReauthRequired>(); }

}  // namespace

std::string_view grant_kind_name(GrantKind kind) { return kind == GrantKind::picker ? "picker" : "connect"; }

core::Json to_json(const PendingGrant& grant) {
    core::Json json = core::Json::object();
    json["presentation_id"] = grant.presentation_id;
    json["kind"] = grant_kind_name(grant.kind);
    return json;
}

// Falls back to the steady clock, since the methods below use options_.clock without checking it.
Access::Access(AccessOptions options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = steady_clock();
}

// An expired token is only passed over, not erased: it stays in the map until remember_token
// replaces it or it is forgotten. The copy handed out is made while the lock is held.
std::optional<std::string> Access::cached_token(std::string_view file_id) const {
    const auto now = options_.clock->now();
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find(file_id);
    if (it == tokens_.end() || !younger_than(it->second.at, now, kTokenLife)) return std::nullopt;
    return it->second.value;
}

// Replaces the stamp along with the token, so a renewed token starts a full life.
void Access::remember_token(std::string_view file_id, std::string token) {
    const auto now = options_.clock->now();
    std::lock_guard lock(mutex_);
    tokens_.insert_or_assign(std::string(file_id), Stamped{std::move(token), now});
}

void Access::forget_token(std::string_view file_id) {
    std::lock_guard lock(mutex_);
    if (const auto it = tokens_.find(file_id); it != tokens_.end()) tokens_.erase(it);
}

void Access::clear_tokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
}

// The mark makes request_token ask the broker with "documentId" instead of "presentationId".
void Access::mark_document(std::string_view file_id) {
    std::lock_guard lock(mutex_);
    documents_.emplace(file_id);
}

bool Access::is_document(std::string_view file_id) const {
    std::lock_guard lock(mutex_);
    return documents_.contains(file_id);
}

// Announces a missing grant at most once per kPromptLife for the same file and kind. A change of
// kind, say from picker to connect, is announced at once. A suppressed repeat leaves the old stamp
// alone, so the life runs from the last announcement and steady polling cannot put off the next
// one.
void Access::note_pending(GrantMode mode, std::string_view file_id, const GError& error) {
    if (mode.quiet || !is_grant_error(error)) return;
    const GrantKind kind = error.is<NeedsPermission>() ? GrantKind::picker : GrantKind::connect;
    const auto now = options_.clock->now();
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(file_id);
        if (it != pending_.end() && it->second.kind == kind && younger_than(it->second.at, now, kPromptLife)) return;
        pending_.insert_or_assign(std::string(file_id), Prompt{kind, now});
    }
    // Sent after the lock is released, so a listener that calls back into this object does not
    // meet a held mutex.
    emit(kGrantNeededEvent, to_json(PendingGrant{std::string(file_id), kind}));
    if (mode.wait && options_.bring_to_front) options_.bring_to_front();
}

// Emits only when a prompt was on record, so a token fetched without any prompt stays silent.
void Access::note_granted(std::string_view file_id) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = pending_.find(file_id); it != pending_.end()) {
            pending_.erase(it);
            removed = true;
        }
    }
    if (!removed) return;
    core::Json payload = core::Json::object();
    payload["presentation_id"] = std::string(file_id);
    emit(kGrantGrantedEvent, payload);
}

// Also the place where expired prompts are swept out, which is why it is not const.
std::vector<PendingGrant> Access::pending_grants() {
    const auto now = options_.clock->now();
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const auto& entry) { return !younger_than(entry.second.at, now, kPromptLife); });
    std::vector<PendingGrant> live;
    live.reserve(pending_.size());
    for (const auto& [id, prompt] : pending_) live.push_back(PendingGrant{id, prompt.kind});
    return live;
}

// Dropping the prompt lifts the suppression in note_pending, so the next grant error is announced
// at once. No granted event is sent.
void Access::ask_again(std::string_view file_id) {
    std::lock_guard lock(mutex_);
    if (const auto it = pending_.find(file_id); it != pending_.end()) pending_.erase(it);
}

std::optional<std::string> Access::session_token() const {
    return options_.session_token ? options_.session_token() : std::nullopt;
}

core::Result<std::string> Access::service_base() const {
    return options_.service_base ? options_.service_base() : session::hub_base_url();
}

void Access::emit(std::string_view event, const core::Json& payload) const {
    if (!options_.emit) return;
    // A window that cannot take the event changes nothing here.
    try {
        options_.emit(event, payload);
    } catch (...) {
    }
}

// The callback holds a weak pointer, so the session state does not keep the access object alive,
// and a sign-out after its end does nothing.
void clear_tokens_on_sign_out(session::SessionState& sessions, std::weak_ptr<Access> access) {
    sessions.on_clear([access = std::move(access)] {
        if (auto held = access.lock()) held->clear_tokens();
    });
}

Google quiet_grant(Google google) {
    google.grant.quiet = true;
    return google;
}

Google waiting_for_grant(Google google) {
    google.grant.wait = true;
    return google;
}

// One attempt: the cached token if it is young enough, else one question to the broker, or two
// when a document is answered with 422. Grant errors are returned to the caller, and it is
// access_token that announces them and waits.
runtime::Task<GResult<std::string>> request_token(Google google, std::string file_id) {
    Access& access = google.access;
    if (auto cached = access.cached_token(file_id)) co_return std::move(*cached);
    const bool document = access.is_document(file_id);
    auto build = [&access] { return backend(access, "POST", kAccessTokenPath); };
    auto built = co_await runtime::run_blocking(build);
    if (!built.ok()) co_return built.take_error();
    http_client::Request request = std::move(built).value();
    request.header("Content-Type", "application/json");

    core::Json body = core::Json::object();
    body[document ? "documentId" : "presentationId"] = file_id;
    request.body = core::to_compact_json(body);
    auto sent = co_await send_request(request);
    if (!sent.ok()) co_return network(sent.error());
    // A service that does not know the Docs key is asked once more the old way.
    if (document && sent->status == 422) {
        core::Json again = core::Json::object();
        again["presentationId"] = file_id;
        request.body = core::to_compact_json(again);
        auto resent = co_await send_request(request);
        if (!resent.ok()) co_return network(resent.error());
        // From here on only the second answer counts; the 422 is forgotten.
        sent = std::move(resent);
    }
    auto token = read_broker_answer(*sent);
    if (token.ok()) {
        // Cached before the grant is announced, so a listener that asks for the token right away
        // finds it.
        access.remember_token(file_id, *token);
        access.note_granted(file_id);
    }
    co_return token;
}

// Repeats request_token until it gives a token, fails with something other than a grant error, or
// the wait runs out. Without grant.wait the first grant error is returned, though it is still
// noted as pending.
runtime::Task<GResult<std::string>> access_token(Google google, std::string file_id) {
    Clock& clock = google.access.clock();
    const auto started = clock.now();
    while (true) {
        auto asking = request_token(google, file_id);
        auto token = co_await std::move(asking);
        if (token.ok() || !is_grant_error(token.error())) co_return token;
        google.access.note_pending(google.grant, file_id, token.error());
        // The limit is checked before the sleep, so one last attempt can start up to about
        // kGrantPoll after kGrantWait has passed.
        if (!google.grant.wait || !younger_than(started, clock.now(), kGrantWait)) co_return token;
        co_await clock.sleep(kGrantPoll);
    }
}

}  // namespace gslides::client
