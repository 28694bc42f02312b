/*
 * Checks encodings, digests, random identifiers and comparison against published values, against
 * OpenSSL and against their required form. Base64 is tested in both alphabets and both directions,
 * including the inputs that the strict decoders must refuse. Random output cannot be compared with
 * a fixed value, so its shape and distinctness are checked instead.
 */
#include "crypto/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <regex>
#include <set>

namespace {

TEST(Crypto, base64_matches_the_rfc_vectors_both_ways) {
    struct Case { const char* plain; const char* encoded; };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::base64_encode(c.plain), c.encoded);
        EXPECT_EQ(*crypto::base64_decode(c.encoded), c.plain);
    }
    // The explicit length keeps the zero byte inside the string. These bytes give both "+" and
    // "/", the two characters in which the alphabets differ, and a tail that needs padding.
    const std::string binary("\xFB\xFF\x00\x3E", 4);
    EXPECT_EQ(crypto::base64_encode(binary), "+/8APg==");
    EXPECT_EQ(crypto::base64url_encode(binary), "-_8APg");
    EXPECT_EQ(*crypto::base64url_decode("-_8APg"), binary);
}

// OpenSSL's own encoder is the reference for every tail length, in both
// alphabets, and every text decodes back to its bytes.
TEST(Crypto, base64_agrees_with_openssl_at_every_length) {
    // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 200; ++length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        // Four characters for every three bytes begun, plus the zero byte that EVP_EncodeBlock
        // writes but does not count. For length 4 that is 4 * 2 + 1 = 9, cut to 8 below.
        std::string expected(4 * ((length + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(length));
        expected.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(crypto::base64_encode(bytes), expected) << length;
        EXPECT_EQ(*crypto::base64_decode(expected), bytes) << length;

        std::string url = expected;
        // The URL form has no padding. Without a "=", find returns end() and nothing is erased.
        url.erase(std::find(url.begin(), url.end(), '='), url.end());
        std::replace(url.begin(), url.end(), '+', '-');
        std::replace(url.begin(), url.end(), '/', '_');
        EXPECT_EQ(crypto::base64url_encode(bytes), url) << length;
        EXPECT_EQ(*crypto::base64url_decode(url), bytes) << length;
    }
}

TEST(Crypto, strict_decoding_refuses_sloppy_input) {
    // "Zh==" and "Zm9=" have the right length but leave bits set that belong to no byte: "h" is
    // 33, binary 100001, and its low four bits must be zero.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Zh==", "Zm9=", "====", "Zg==Zg==", "-_8A"}) {
        EXPECT_FALSE(crypto::base64_decode(bad).ok()) << bad;
    }
    // A single character carries six bits, too few for a byte.
    for (const char* bad : {"Zg==", "+/8A", "Z", "Zh"}) {
        EXPECT_FALSE(crypto::base64url_decode(bad).ok()) << bad;
    }
}

TEST(Crypto, digests_match_known_values) {
    EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(crypto::sha256("abc").size(), 32u);
}

TEST(Crypto, a_digest_fed_in_pieces_equals_the_digest_of_the_whole) {
    crypto::Sha256 pieces;
    pieces.add("a");
    // An empty piece must not alter the digest.
    pieces.add("");
    pieces.add("bc");
    EXPECT_EQ(crypto::to_hex(pieces.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(crypto::Sha256().finish(), crypto::sha256(""));
}

TEST(Crypto, uuids_are_version_4_and_distinct) {
    // The fixed 4 is the version digit, and 8, 9, a or b carries the variant bits.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = crypto::uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Crypto, random_hex_tokens_are_lower_case_and_sized) {
    // Sixteen bytes, two hex digits each.
    const std::string token = crypto::random_hex(16);
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    EXPECT_NE(token, crypto::random_hex(16));
    EXPECT_EQ(crypto::random_hex(0), "");
}

TEST(Crypto, constant_time_equal_compares_whole_values) {
    EXPECT_TRUE(crypto::constant_time_equal("secret", "secret"));
    EXPECT_TRUE(crypto::constant_time_equal("", ""));
    EXPECT_FALSE(crypto::constant_time_equal("secret", "secreT"));
    // A common prefix is not enough when the lengths differ.
    EXPECT_FALSE(crypto::constant_time_equal("secret", "secret1"));
    EXPECT_FALSE(crypto::constant_time_equal("", "x"));
}

}  // namespace
