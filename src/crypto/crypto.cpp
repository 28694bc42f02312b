/*
 * Turns bytes into base64, hex text and digests, and draws random bytes from the kernel. Both
 * base64 encoders share one table-driven routine and both decoders one bit-buffer loop; only
 * alphabet and padding differ. The one-shot digests return raw bytes, which their hex forms pass
 * through to_hex. A Sha256 object is built, fed with add as often as needed, then finished once.
 * Malformed base64 comes back as a failed Result, while a failing OpenSSL or kernel call throws.
 */
#include "crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace crypto {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// An alphabet's symbols, and the two symbols of every 12-bit value, so that
// three bytes take two lookups rather than four.
struct Alphabet {
    // Not owned: it points at one of the static arrays above, which must outlive the Alphabet.
    const char* symbols = nullptr;
    std::array<std::array<char, 2>, 4096> pairs{};
};

// Runs at compile time for the two tables below. The upper six bits of the index pick the first
// symbol and the lower six the second: 64 gives "BA", 65 gives "BB".
constexpr Alphabet alphabet_of(const char* symbols) {
    Alphabet alphabet{symbols};
    for (std::size_t value = 0; value < 4096; ++value) alphabet.pairs[value] = {symbols[value >> 6], symbols[value & 63]};
    return alphabet;
}

constexpr Alphabet kBase64Alphabet = alphabet_of(kBase64);
constexpr Alphabet kBase64UrlAlphabet = alphabet_of(kBase64Url);

// Pictures of several hundred kilobytes pass through here on every answer
// that carries one, so the text is sized once and written through a pointer.
std::string encode(std::string_view bytes, const Alphabet& alphabet, bool pad) {
    // Five bytes make one whole group and a rest of 2, so the text is 4 + 4 = 8 characters padded
    // or 4 + 3 = 7 unpadded.
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() - whole * 3;
    const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
    std::string out(whole * 4 + tail, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* to = out.data();
    for (std::size_t group = 0; group < whole; ++group, in += 3, to += 4) {
        // "Man" is 0x4D616E: the upper half 0x4D6 looks up "TW", the lower half 0x16E "Fu".
        const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(to, alphabet.pairs[n >> 12].data(), 2);
        std::memcpy(to + 2, alphabet.pairs[n & 0xFFF].data(), 2);
    }
    if (rest == 0) return out;
    // in[1] is read only when it exists. The missing bytes count as zero, which leaves the unused
    // bits zero as decode_symbols demands.
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    to[0] = alphabet.symbols[(n >> 18) & 63];
    to[1] = alphabet.symbols[(n >> 12) & 63];
    if (rest == 2) to[2] = alphabet.symbols[(n >> 6) & 63];
    // One leftover byte "M" ends as "TQ==" with padding and as "TQ" without.
    if (pad) {
        if (rest == 1) to[2] = '=';
        to[3] = '=';
    }
    return out;
}

// The symbol's six-bit value, or -1. '=' has none, so padding left in the text is refused like any
// foreign character.
int value_of(char c, bool url) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (url ? '-' : '+')) return 62;
    if (c == (url ? '_' : '/')) return 63;
    return -1;
}

// Decodes unpadded symbols; `text` holds only alphabet characters.
core::Result<std::string> decode_symbols(std::string_view text, bool url) {
    // A last group of one symbol would carry six bits, too few for a byte.
    if (text.size() % 4 == 1) return core::fail("invalid base64 length");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value_of(c, url);
        if (v < 0) return core::fail("invalid base64 character");
        // Older bits fall off the top of the unsigned buffer, which is harmless: at most the low
        // 12 bits are still pending.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // "TQ" brings in 12 bits: one byte, "M", goes out and 4 zero bits stay. "TR" gives the
        // same byte but leaves 0001, which the check after the loop refuses.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, otherwise two texts would decode alike.
    if ((buffer & ((1u << bits) - 1)) != 0) return core::fail("invalid base64 trailing bits");
    return out;
}

// The buffer fits the largest digest OpenSSL has; length then cuts the result to the real size, 32
// bytes for SHA-256 and 16 for MD5.
std::string digest(const EVP_MD* md, std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr) != 1) {
        throw std::runtime_error("digest failed");  // only on allocation failure inside OpenSSL
    }
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

// Straight from the kernel's generator, which is what OpenSSL's own seeds
// from: the tokens and identifiers made at start-up then do not wait for
// OpenSSL to load its configuration and build its generators.
std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so each round continues behind those
    // already filled.
    while (filled < count) {
        const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since the loop would make no progress on it.
        if (got <= 0) {
            // The system's random source is gone: continuing would hand out
            // guessable tokens, so stop here.
            throw std::runtime_error("the random number generator failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

std::string random_hex(std::size_t count) { return to_hex(random_bytes(count)); }

std::string uuid_v4() {
    std::string b = random_bytes(16);
    // The upper half of byte 6 becomes the version digit 4 (0xAB turns into 0x4B), and the top two
    // bits of byte 8 become the variant 10 (0xFF turns into 0xBF). The other 122 bits stay random.
    b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
    const std::string hex = to_hex(b);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
}

std::string base64_encode(std::string_view bytes) { return encode(bytes, kBase64Alphabet, true); }

core::Result<std::string> base64_decode(std::string_view text) {
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return core::fail("invalid base64 length");
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two '=' are taken off, so a third one reaches value_of and fails the decoding.
    return decode_symbols(text.substr(0, text.size() - padding), false);
}

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kBase64UrlAlphabet, false); }

core::Result<std::string> base64url_decode(std::string_view text) { return decode_symbols(text, true); }

std::string sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }
std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }
std::string md5(std::string_view bytes) { return digest(EVP_md5(), bytes); }
std::string md5_hex(std::string_view bytes) { return to_hex(md5(bytes)); }

// OpenSSL fails these calls only when memory is gone.
struct Sha256::Context {
    EVP_MD_CTX* md;
};

// A constructor that throws gets no destructor call, so both allocations are released here.
// EVP_MD_CTX_free accepts null.
Sha256::Sha256() : context_(new Context{EVP_MD_CTX_new()}) {
    if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_->md);
        delete context_;
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_->md);
    delete context_;
}

void Sha256::add(std::string_view bytes) {
    // An empty view may hold a null pointer; skipping it keeps that from OpenSSL and leaves the
    // digest unchanged.
    if (!bytes.empty() && EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

std::string Sha256::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, out.data(), &length) != 1) throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// The cast to unsigned matters where char is signed: a byte such as 0xAF would otherwise give a
// negative index instead of "af".
std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Unequal lengths return at once; only the content comparison takes constant time.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace crypto
