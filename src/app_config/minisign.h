// Minisign signatures (Ed25519), the form in which update archives are signed.
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of
// "Ed" + an 8-byte key id + the 32-byte Ed25519 key. A signature file is four
// lines: an untrusted comment, the base64 of an algorithm tag + the signer's
// key id + the 64-byte signature, "trusted comment: " + text, and the base64
// of a second signature over the first signature followed by that text.
//
// The algorithm tag is "Ed" (legacy: the file itself is signed) or "ED"
// (prehashed: its BLAKE2b-512 digest is signed, what current signers make).
// Both are accepted. The trusted comment's signature is always checked, so a
// trusted comment cannot be edited or swapped between files either.
//
// Every check fails closed: a malformed file, an unknown tag, a foreign key
// id, or any failure inside OpenSSL is a refusal, never a pass.
#pragma once

#include "core/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app_config {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm { legacy, prehashed };

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it in key files and messages: the 8 bytes
// read as a little-endian number, in upper-case hex without leading zeros
// ("E387E5A17D30BBE1", but "E840F2FFF42C692").
std::string key_id_text(const MinisignKeyId& id);

// Reads a public-key file (comment line, key line; "\r\n" tolerated).
core::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view key_file);

// The updater's "pubkey" setting: the base64 of a whole public-key file.
core::Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_key_file);

core::Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file);

// Verifies `data` against a signature file made by `key`. On success answers
// the trusted comment, which is then known to come from the key's holder.
core::Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                          std::string_view data);

}  // namespace app_config
