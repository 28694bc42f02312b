// Digests and encodings on OpenSSL; identifiers and random tokens from the
// kernel's random generator.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace crypto {

// A new random UUID version 4, lower-case and hyphenated.
std::string uuid_v4();

// `count` random bytes as 2 * count lower-case hex digits (for example the
// local API's 32-digit tokens come from random_hex(16)).
std::string random_hex(std::size_t count);

// `count` random bytes.
std::string random_bytes(std::size_t count);

// Standard base64 with padding (RFC 4648 section 4).
std::string base64_encode(std::string_view bytes);
// Strict decoding: the standard alphabet, padding required, no white space,
// and the unused bits of the last character must be zero.
core::Result<std::string> base64_decode(std::string_view text);

// base64url without padding (RFC 4648 section 5), as used in JWTs and PKCE.
std::string base64url_encode(std::string_view bytes);
// Strict decoding of unpadded base64url.
core::Result<std::string> base64url_decode(std::string_view text);

std::string sha256(std::string_view bytes);      // 32 raw bytes
std::string sha256_hex(std::string_view bytes);  // 64 lower-case hex digits
std::string md5(std::string_view bytes);         // 16 raw bytes
std::string md5_hex(std::string_view bytes);     // 32 lower-case hex digits

// SHA-256 fed piece by piece, for data that lies in several places.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    std::string finish();  // 32 raw bytes; call once
private:
    struct Context;
    Context* context_;
};

std::string to_hex(std::string_view bytes);

// Compares two secrets in time that depends only on their lengths, so a
// caller checking a token cannot be timed into revealing it.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace crypto
