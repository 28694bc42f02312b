// Key pairs and signatures made by the real minisign command, so the
// verifier is checked against what signers actually write, not against our
// own idea of the format.
#pragma once

#include "support/env.h"

#include <filesystem>
#include <string>

namespace app_config_test {

struct KeyPair {
    std::filesystem::path public_key;
    std::filesystem::path secret_key;  // throwaway, unencrypted, inside the test's temporary folder
    std::string public_key_file;       // the .pub file's text
};

// Fails the current test (with a hint at the install script) when the
// command is missing; a missing tool must not turn into a silent pass.
void require_minisign();

class MinisignTool {
public:
    // A new key pair named `name`. Fails the test when minisign does.
    KeyPair generate(const std::string& name);

    // Writes `data` to a file, signs it with the key and answers the text of
    // the signature file. `legacy` makes an "Ed" signature of the file
    // itself instead of the default prehashed "ED" one.
    std::string sign(const KeyPair& key, const std::string& data, const std::string& trusted_comment,
                     bool legacy = false);

    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    hubtest::TempDir dir_;
    int files_ = 0;
};

}  // namespace app_config_test
