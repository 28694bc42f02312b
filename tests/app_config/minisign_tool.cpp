/*
 * Drives the minisign command through the shell and answers the key and signature files it writes
 * as text. Key making and signing log their output in the temporary folder, and the log is shown
 * when the command fails. Such a failure marks the test but does not stop it, so a caller has to
 * check for one before it relies on the answer.
 */
#include "minisign_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace app_config_test {
namespace {

// Runs a command with its output in `log`; answers whether it exited 0.
bool run(const std::string& command, const std::filesystem::path& log) {
    // Reading from /dev/null keeps a prompt from waiting for input, and the log takes both output
    // streams.
    const std::string line = command + " </dev/null >'" + log.string() + "' 2>&1";
    return std::system(line.c_str()) == 0;
}

}  // namespace

void require_minisign() {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) {
        FAIL() << "the minisign command is missing: run scripts/install-deps.sh";
    }
}

KeyPair MinisignTool::generate(const std::string& name) {
    KeyPair pair{dir_ / (name + ".pub"), dir_ / (name + ".key"), {}};
    const auto log = dir_ / (name + ".log");
    // -W makes a key without a password, and -f overwrites files left by an earlier pair of the
    // same name.
    const bool made = run("minisign -G -W -f -p '" + pair.public_key.string() + "' -s '" +
                              pair.secret_key.string() + "'",
                          log);
    // Not fatal, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(made) << "minisign -G failed: " << hubtest::read_file(log);
    pair.public_key_file = hubtest::read_file(pair.public_key);
    return pair;
}

std::string MinisignTool::sign(const KeyPair& key, const std::string& data, const std::string& trusted_comment,
                               bool legacy) {
    // The counter gives each call its own files, so signatures made earlier in the test stay as
    // they were.
    const auto stem = dir_ / ("file-" + std::to_string(++files_));
    const auto file = stem.string() + ".bin";
    const auto signature = stem.string() + ".minisig";
    const auto log = stem.string() + ".log";
    hubtest::write_file(file, data);
    const bool signed_ok = run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" +
                                   key.secret_key.string() + "' -m '" + file + "' -x '" + signature + "' -t '" +
                                   trusted_comment + "'",
                               log);
    EXPECT_TRUE(signed_ok) << "minisign -S failed: " << hubtest::read_file(log);
    return hubtest::read_file(signature);
}

}  // namespace app_config_test
