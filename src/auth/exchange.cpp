// Trading the authorization code for the session token.
#include "auth/auth.h"
#include "core/json.h"
#include "http_client/http_client.h"
#include "paths/paths.h"
#include "session/session.h"

namespace auth {
namespace {

// A token answer is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxExchangeAnswerBytes = 1024 * 1024;

// The JSON reader quotes the text it stopped at ("last read: '...'"), which
// in a cut-off answer is the token itself; keep only where and what.
std::string without_quoted_input(std::string_view reader_error) {
    const std::size_t quote = reader_error.find("; last read");
    return std::string(reader_error.substr(0, quote));
}

std::optional<std::string> user_member(const core::Json& answer, const char* key) {
    const auto user = answer.find("user");
    if (user == answer.end() || !user->is_object()) return std::nullopt;
    const auto member = user->find(key);
    if (member == user->end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

}  // namespace

core::Json to_json(const HubAuthResult& result) {
    core::Json out = core::Json::object();
    out["token"] = result.token;
    out["name"] = core::json_or_null(result.name);
    out["email"] = core::json_or_null(result.email);
    return out;
}

core::Result<HubAuthResult> exchange_code(std::string_view base_url, std::string_view code,
                                          std::string_view verifier, std::chrono::milliseconds timeout) {
    std::string base(base_url);
    while (base.ends_with('/')) base.pop_back();
    // The code and verifier are as good as a token: never send them in the clear.
    TRY(session::check_service_address(base));

    core::Json body = core::Json::object();
    body["code"] = code;
    body["code_verifier"] = verifier;
    http_client::Request request{
        .method = "POST",
        .url = base + std::string(kExchangePath),
        .headers = {{"Accept", "application/json"},
                    {"X-Hub-Brand", paths::kBrandWord},
                    {"Content-Type", "application/json"}},
        .body = core::to_compact_json(body),
        .timeout = timeout,
        .max_response_bytes = kMaxExchangeAnswerBytes,
    };
    auto response = http_client::send(request);
    if (!response) return core::fail("token exchange request failed: {}", response.error());
    if (!response->ok()) {
        const std::string_view reason = http_client::reason_phrase(response->status);
        return core::fail("token exchange failed: HTTP {}{}{}", response->status, reason.empty() ? "" : " ", reason);
    }

    auto answer = core::read_json(response->body);
    if (!answer) return core::fail("invalid exchange response: {}", without_quoted_input(answer.error()));
    if (!answer->is_object()) return core::fail(std::string(kExchangeMissingTokenText));
    const auto token = answer->find("token");
    if (token == answer->end() || !token->is_string()) return core::fail(std::string(kExchangeMissingTokenText));

    return HubAuthResult{
        .token = token->get<std::string>(),
        .name = user_member(*answer, "name"),
        .email = user_member(*answer, "email"),
    };
}

}  // namespace auth
