/*
 * Parses minisign key and signature files and checks a signature over a block of data. Parsing
 * goes from text to lines, from lines to decoded bytes of a fixed length, and from bytes to the
 * arrays of the result structs. verify_minisign drives the rest: it compares key ids, picks the
 * message that was signed, then runs one Ed25519 check over that message and a second over the
 * first signature joined with the trusted comment. No state is kept between calls, and the first
 * failure ends the work with its reason.
 */
#include "app_config/minisign.h"

#include "crypto/crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace app_config {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space at the end belongs to the prefix, so a bare "trusted comment:" is refused and the text
// cut off after it begins exactly where the signed text does.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Same letters as kLegacyTag but another rule: this marks the key type in a key file, while the
// two tags below tell how a signature's message was formed and differ only in case.
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyTag = "Ed";
constexpr std::string_view kPrehashedTag = "ED";
// Tag, key id, then payload: 42 bytes for a key, 74 for a signature. The offsets 2 and 10 used
// with take() follow from this layout.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The file's lines without their line ends; trailing empty lines dropped so
// that a final newline (or several) is not a line of its own.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n\n" first gives
    // "a", "b" and "", and the last is then dropped; an empty line between others stays and
    // counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

core::Result<std::string> decode_line(std::string_view line, std::size_t expected_bytes, std::string_view what) {
    auto bytes = crypto::base64_decode(line);
    if (!bytes.ok()) return core::fail("the {} line is not base64", what);
    // The exact length is enforced here because take() and the two-byte tag reads do no bounds
    // checks of their own.
    if (bytes->size() != expected_bytes) {
        return core::fail("the {} line holds {} bytes, expected {}", what, bytes->size(), expected_bytes);
    }
    return std::move(bytes).value();
}

template <std::size_t N>
std::array<std::uint8_t, N> take(std::string_view bytes, std::size_t offset) {
    // Precondition: offset + N must not exceed bytes.size(); memcpy would read past the end
    // otherwise.
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes.data() + offset, N);
    return out;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // The digest argument stays null because Ed25519 hashes internally and OpenSSL takes the whole
    // message in one EVP_DigestVerify call. A prehashed file therefore reaches this function as a
    // plain 64-byte message.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 is a valid signature; 0 and negative values (errors) refuse.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1 || length != 64) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

core::Result<MinisignPublicKey> parse_key_lines(std::string_view key_file) {
    const auto lines = lines_of(key_file);
    if (lines.size() != 2) return core::fail("expected a comment line and a key line, got {} lines", lines.size());
    if (!lines[0].starts_with(kUntrustedPrefix)) return core::fail("the first line is not an untrusted comment");
    const auto bytes = TRY(decode_line(lines[1], kKeyBytes, "key"));
    if (std::string_view(bytes).substr(0, 2) != kKeyAlgorithm) return core::fail("the key is not an Ed25519 key");
    return MinisignPublicKey{take<8>(bytes, 2), take<32>(bytes, 10)};
}

core::Result<MinisignSignature> parse_signature_lines(std::string_view signature_file) {
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4) return core::fail("expected 4 lines, got {}", lines.size());
    if (!lines[0].starts_with(kUntrustedPrefix)) return core::fail("the first line is not an untrusted comment");
    const auto bytes = TRY(decode_line(lines[1], kSignatureBytes, "signature"));
    if (!lines[2].starts_with(kTrustedPrefix)) return core::fail("the third line is not a trusted comment");
    // This line carries no tag or key id, just the 64 raw signature bytes, hence offset 0 when it
    // is taken below.
    const auto global = TRY(decode_line(lines[3], 64, "trusted comment signature"));

    MinisignSignature signature;
    const auto tag = std::string_view(bytes).substr(0, 2);
    if (tag == kLegacyTag) {
        signature.algorithm = MinisignAlgorithm::legacy;
    } else if (tag == kPrehashedTag) {
        signature.algorithm = MinisignAlgorithm::prehashed;
    } else {
        return core::fail("unknown signature algorithm");
    }
    signature.key_id = take<8>(bytes, 2);
    signature.signature = take<64>(bytes, 10);
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    signature.global_signature = take<64>(global, 0);
    return signature;
}

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
    std::uint64_t number = 0;
    // Starts at the last byte, so the first byte ends up lowest: 01 02 followed by six zero bytes
    // gives 0x201 and prints as "201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = (number << 8) | *byte;
    return fmt::format("{:X}", number);
}

core::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view key_file) {
    auto key = parse_key_lines(key_file);
    if (!key.ok()) return core::fail("not a minisign public key: {}", key.error());
    return key;
}

core::Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_key_file) {
    const auto file = crypto::base64_decode(base64_key_file);
    if (!file.ok()) return core::fail("not a minisign public key: the setting is not base64");
    return parse_minisign_public_key(*file);
}

core::Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file) {
    auto signature = parse_signature_lines(signature_file);
    if (!signature.ok()) return core::fail("not a minisign signature: {}", signature.error());
    return signature;
}

core::Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                          std::string_view data) {
    const auto signature = TRY(parse_minisign_signature(signature_file));
    // Compared before any cryptography so that a signature from another key is reported with both
    // ids rather than as a plain mismatch. Equal ids prove nothing by themselves; the checks below
    // do.
    if (signature.key_id != key.key_id) {
        return core::fail("the signature was made with key {}, not with the trusted key {}",
                          key_id_text(signature.key_id), key_id_text(key.key_id));
    }

    // Declared outside the branch because signed_message may become a view into it and is read
    // after the branch ends.
    std::string prehashed;
    std::string_view signed_message = data;
    if (signature.algorithm == MinisignAlgorithm::prehashed) {
        auto digest = blake2b512(data);
        if (!digest) return core::fail("could not compute the BLAKE2b-512 digest of the file");
        prehashed = std::move(*digest);
        signed_message = prehashed;
    }
    if (!ed25519_verify(key.key, signed_message, signature.signature)) {
        return core::fail("the signature does not match the file");
    }

    // The second signature covers the 64 raw bytes of the first one, not their base64, followed by
    // the comment without its prefix or line end. This ties the comment to this one file
    // signature.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key.key, global_message, signature.global_signature)) {
        return core::fail("the trusted comment's signature does not match");
    }
    // Reached only after both signatures matched, so callers never receive a comment that was
    // merely parsed.
    return signature.trusted_comment;
}

}  // namespace app_config
