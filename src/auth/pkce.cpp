// The values made for each sign-in, and the parts of its start address.
#include "auth/auth.h"
#include "core/text.h"
#include "crypto/crypto.h"

namespace auth {
namespace {

// 32 hex digits of fresh randomness, from a UUID v4 without its hyphens.
std::string uuid_hex() { return core::replace_all(crypto::uuid_v4(), "-", ""); }

}  // namespace

// An empty method takes the google path. A name that matches none of the three, even one that
// differs only in case such as "SSO", fails instead of falling back.
core::Result<std::string_view> auth_start_path(std::string_view method) {
    if (method == "password") return std::string_view("/auth/hub/password");
    if (method == "sso") return std::string_view("/auth/hub/sso");
    if (method == "google" || method.empty()) return std::string_view("/auth/hub/google");
    return core::fail("unsupported hub login method: {}", method);
}

std::string urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // The shift below needs an unsigned byte: where char is signed, 0xC3 would be negative and
        // index outside kHex. Unsigned, it gives kHex[12] and kHex[3], hence "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Two runs of 32 hex digits give 64 characters, within the 43 to 128 that PKCE allows for a
// verifier.
std::string make_code_verifier() { return uuid_hex() + uuid_hex(); }

std::string code_challenge(std::string_view verifier) { return crypto::base64url_encode(crypto::sha256(verifier)); }

std::string make_state() { return uuid_hex() + uuid_hex(); }

}  // namespace auth
