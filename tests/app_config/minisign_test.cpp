/*
 * Exercises the signature verifier and the public key parser, mostly on files written by the real
 * minisign command. The fixture makes a fresh signer key pair for each of its tests and parses the
 * public half. Tests then sign some data, change a line or a byte through the small text helpers,
 * and compare the exact error that comes back. The tests outside the fixture work on fixed key
 * text and need no command.
 */
#include "app_config/minisign.h"

#include "crypto/crypto.h"
#include "minisign_tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using app_config::verify_minisign;
using app_config_test::KeyPair;

// A newline at the end gives no extra empty line: "a\nb\n" is two lines, and an empty text is
// none. Indexes into the result therefore count the lines of a signature file from 0.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    auto lines = lines_of(file);
    lines.at(index) = line;
    return join_lines(lines);
}

// Decodes a base64 line, lets `edit` change the bytes, and encodes it again:
// a well-formed file whose content has been tampered with.
template <typename Edit>
std::string with_edited_bytes(const std::string& file, std::size_t index, Edit edit) {
    auto bytes = crypto::base64_decode(lines_of(file).at(index)).value();
    edit(bytes);
    // Encoding again keeps the line valid base64, so the verifier gets past decoding and stops at
    // the check the edit is aimed at.
    return with_line(file, index, crypto::base64_encode(bytes));
}

class MinisignTest : public testing::Test {
protected:
    void SetUp() override {
        // FAIL() inside the helper ends the helper alone; this wrapper is what ends SetUp as well
        // when the command is missing.
        ASSERT_NO_FATAL_FAILURE(app_config_test::require_minisign());
        signer = tool.generate("signer");
        // generate() reports trouble with a non-fatal check, so it has to be asked about here,
        // before the key file's text is parsed and its value taken.
        ASSERT_FALSE(testing::Test::HasFailure());
        key = app_config::parse_minisign_public_key(signer.public_key_file).value();
    }

    app_config_test::MinisignTool tool;
    KeyPair signer;
    app_config::MinisignPublicKey key;
};

TEST_F(MinisignTest, verifies_prehashed_and_legacy_signatures_and_answers_the_trusted_comment) {
    struct Case {
        std::string data;
        bool legacy;
        const char* line_end;
    };
    // The data covers a zero byte inside the text, which needs the explicit length of 10 (3
    // escaped bytes and the 7 of " binary"), empty input in both signature forms, and a signature
    // file with Windows line ends.
    const Case cases[] = {
        {"quenda-1.10.0 archive bytes\n", false, "\n"},
        {"quenda-1.10.0 archive bytes\n", true, "\n"},
        {std::string("\0\x01\xff binary", 10), false, "\n"},
        {"", false, "\n"},
        {"", true, "\n"},
        {"windows line ends", false, "\r\n"},
    };
    for (const auto& c : cases) {
        const auto signature = tool.sign(signer, c.data, "timestamp:1767225600\tfile:quenda.tar.gz", c.legacy);
        const auto tag = crypto::base64_decode(lines_of(signature).at(1)).value().substr(0, 2);
        EXPECT_EQ(tag, c.legacy ? "Ed" : "ED");
        const auto verified = verify_minisign(key, join_lines(lines_of(signature), c.line_end), c.data);
        ASSERT_TRUE(verified.ok()) << verified.error();
        EXPECT_EQ(*verified, "timestamp:1767225600\tfile:quenda.tar.gz");
    }
}

TEST_F(MinisignTest, refuses_tampering_with_the_file_the_signature_or_the_trusted_comment) {
    const std::string data = "the update archive";
    const auto prehashed = tool.sign(signer, data, "release 1.10.0");
    const auto legacy = tool.sign(signer, data, "release 1.10.0", true);
    // Valid and made by the same signer, so its comment lines are genuine but belong to another
    // signature.
    const auto other_file = tool.sign(signer, "another archive", "release 0.1.0");
    const KeyPair stranger = tool.generate("stranger");
    ASSERT_FALSE(HasFailure());
    const auto stranger_key = app_config::parse_minisign_public_key(stranger.public_key_file).value();
    const auto by_stranger = tool.sign(stranger, data, "release 1.10.0");

    // A key that claims the signer's id but is another key.
    auto impostor = stranger_key;
    // With equal ids the key id comparison passes, and the signature check alone can tell the two
    // keys apart.
    impostor.key_id = key.key_id;

    // A signature file carries two signatures: one for the file, and one over the first signature
    // together with the trusted comment. The two texts show which of them failed.
    const std::string mismatch = "the signature does not match the file";
    const std::string comment_mismatch = "the trusted comment's signature does not match";
    struct Case {
        const char* what;
        app_config::MinisignPublicKey key;
        std::string signature;
        std::string data;
        std::string error;
    };
    // The decoded signature line is 2 bytes of tag, 8 of key id and 64 of signature, so byte 40 is
    // inside the signature and byte 1 is the tag's second letter. Relabelling turns "Ed" into "ED"
    // or back, so the verifier checks a hash where the file itself was signed, or the reverse.
    // Altering the signature also breaks the comment's signature over it, yet the file mismatch is
    // expected, so the file has to be checked first.
    const std::vector<Case> cases = {
        {"a byte appended to the file", key, prehashed, data + "!", mismatch},
        {"a byte changed in the file", key, prehashed, "The update archive", mismatch},
        {"a legacy signature, file changed", key, legacy, "the update archivE", mismatch},
        {"an empty file", key, prehashed, "", mismatch},
        {"another key pair", key, by_stranger, data,
         fmt::format("the signature was made with key {}, not with the trusted key {}",
                     app_config::key_id_text(stranger_key.key_id), app_config::key_id_text(key.key_id))},
        {"a key that only borrows the signer's id", impostor, prehashed, data, mismatch},
        {"the trusted comment edited", key, with_line(prehashed, 2, "trusted comment: release 9.9.9"), data,
         comment_mismatch},
        {"the trusted comment emptied", key, with_line(prehashed, 2, "trusted comment: "), data, comment_mismatch},
        {"comment and its signature taken from another file",
         key,
         with_line(with_line(prehashed, 2, lines_of(other_file)[2]), 3, lines_of(other_file)[3]),
         data,
         comment_mismatch},
        {"the comment's signature altered", key,
         with_edited_bytes(prehashed, 3, [](std::string& b) { b[10] ^= 1; }), data, comment_mismatch},
        {"the signature altered", key, with_edited_bytes(prehashed, 1, [](std::string& b) { b[40] ^= 1; }), data,
         mismatch},
        {"a legacy signature relabelled as prehashed", key,
         with_edited_bytes(legacy, 1, [](std::string& b) { b[1] = 'D'; }), data, mismatch},
        {"a prehashed signature relabelled as legacy", key,
         with_edited_bytes(prehashed, 1, [](std::string& b) { b[1] = 'd'; }), data, mismatch},
    };
    for (const auto& c : cases) {
        const auto verified = verify_minisign(c.key, c.signature, c.data);
        ASSERT_FALSE(verified.ok()) << c.what;
        EXPECT_EQ(verified.error(), c.error) << c.what;
    }
    // The untouched signatures do verify, so the refusals above come from
    // the tampering and not from the setup.
    EXPECT_TRUE(verify_minisign(key, prehashed, data).ok());
    EXPECT_TRUE(verify_minisign(key, legacy, data).ok());
    EXPECT_TRUE(verify_minisign(stranger_key, by_stranger, data).ok());
}

TEST_F(MinisignTest, refuses_malformed_signature_files) {
    const auto good = tool.sign(signer, "x", "c");
    const auto lines = lines_of(good);
    struct Case {
        std::string signature;
        std::string reason;
    };
    // Each reason names the first rule that the text breaks. "EDshort" decodes to 7 bytes against
    // 2 + 8 + 64 = 74, and "trusted comment:c" lacks the space after the colon.
    const std::vector<Case> cases = {
        {"", "expected 4 lines, got 0"},
        {join_lines({lines[0], lines[1], lines[2]}), "expected 4 lines, got 3"},
        {good + "extra line\n", "expected 4 lines, got 5"},
        {with_line(good, 0, "comment: x"), "the first line is not an untrusted comment"},
        {with_line(good, 1, "not*base64"), "the signature line is not base64"},
        {with_line(good, 1, crypto::base64_encode("EDshort")), "the signature line holds 7 bytes, expected 74"},
        {with_edited_bytes(good, 1, [](std::string& b) { b[0] = 'X'; }), "unknown signature algorithm"},
        {with_line(good, 2, "trusted comment:c"), "the third line is not a trusted comment"},
        {with_line(good, 3, crypto::base64_encode(std::string(63, 'a'))),
         "the trusted comment signature line holds 63 bytes, expected 64"},
    };
    for (const auto& c : cases) {
        // The data is what was signed in every case, so a refusal can come from the form of the
        // signature file alone.
        const auto verified = verify_minisign(key, c.signature, "x");
        ASSERT_FALSE(verified.ok()) << c.reason;
        EXPECT_EQ(verified.error(), "not a minisign signature: " + c.reason);
    }
}

TEST_F(MinisignTest, reads_the_key_file_minisign_writes) {
    // minisign names the key id in the comment line; ours must read the same.
    const auto comment = lines_of(signer.public_key_file).at(0);
    EXPECT_EQ(comment, "untrusted comment: minisign public key " + app_config::key_id_text(key.key_id));

    // This form wraps the whole key file in base64, so the key bytes are encoded twice: once in
    // the file's second line and once around the file.
    const auto decoded = app_config::decode_minisign_public_key(crypto::base64_encode(signer.public_key_file));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->key_id, key.key_id);
    EXPECT_EQ(decoded->key, key.key);
}

TEST(MinisignKey, refuses_malformed_key_files) {
    const std::string comment = "untrusted comment: minisign public key E387E5A17D30BBE1";
    const std::string key_line = "RWThuzB9oeWH499GH1FHKTcZDNZLTLBjqIncC6LI1Mbv6sn0IWaAv9J5";
    ASSERT_TRUE(app_config::parse_minisign_public_key(comment + "\n" + key_line + "\n").ok());

    std::string other_algorithm = crypto::base64_decode(key_line).value();
    other_algorithm[1] = 'x';
    struct Case {
        std::string file;
        std::string reason;
    };
    // The full key line is 56 characters for 42 bytes: 2 of tag, 8 of id and 32 of key. Cutting it
    // to 52 characters leaves 13 groups of 4, or 39 bytes, and adding "=" makes 57, which is not a
    // whole number of groups.
    const std::vector<Case> cases = {
        {"", "expected a comment line and a key line, got 0 lines"},
        {key_line + "\n", "expected a comment line and a key line, got 1 lines"},
        {"comment\n" + key_line + "\n", "the first line is not an untrusted comment"},
        {comment + "\n" + key_line + "=\n", "the key line is not base64"},
        {comment + "\n" + key_line.substr(0, 52) + "\n", "the key line holds 39 bytes, expected 42"},
        {comment + "\n" + crypto::base64_encode(other_algorithm) + "\n", "the key is not an Ed25519 key"},
    };
    for (const auto& c : cases) {
        const auto parsed = app_config::parse_minisign_public_key(c.file);
        ASSERT_FALSE(parsed.ok()) << c.reason;
        EXPECT_EQ(parsed.error(), "not a minisign public key: " + c.reason);
    }
    EXPECT_EQ(app_config::decode_minisign_public_key("not base64!").error(),
              "not a minisign public key: the setting is not base64");
}

TEST(MinisignKey, key_id_reads_as_minisign_prints_it) {
    const auto key = app_config::parse_minisign_public_key(
                         "untrusted comment: x\nRWThuzB9oeWH499GH1FHKTcZDNZLTLBjqIncC6LI1Mbv6sn0IWaAv9J5\n")
                         .value();
    // The id is stored lowest byte first: the key line holds e1 bb 30 7d a1 e5 87 e3, and printing
    // runs from the last byte back. In the next example the last byte 0e prints as a plain E,
    // which leaves 15 digits.
    EXPECT_EQ(app_config::key_id_text(key.key_id), "E387E5A17D30BBE1");
    // minisign drops leading zeros of the number.
    EXPECT_EQ(app_config::key_id_text({0x92, 0xc6, 0x42, 0xff, 0x2f, 0x0f, 0x84, 0x0e}), "E840F2FFF42C692");
    EXPECT_EQ(app_config::key_id_text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

}  // namespace
