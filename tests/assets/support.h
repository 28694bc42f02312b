// Helpers of the assets tests: packing fixture folders in process, and the
// command-line tools (brotli, openssl) that check what we write.
#pragma once

#include "asset_pack/pack.h"
#include "assets/asset_table.h"
#include "support/env.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace assets_test {

using Files = std::vector<std::pair<std::string, std::string>>;  // path inside the folder, content

// A fixture folder written from `files` and packed by asset_pack.
struct PackedFrontEnd {
    hubtest::TempDir folder;
    asset_pack::Packed packed;
    std::optional<assets::AssetTable> table;  // empty when packing failed
};

// Fails the current test (and leaves `table` empty) when packing fails.
std::unique_ptr<PackedFrontEnd> pack_files(const Files& files);

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output
};

// Runs a command line through /bin/sh.
CommandResult run_shell(const std::string& command_line);
std::string shell_quote(const std::string& text);

// Empty when the command is installed, else the message to fail with.
std::optional<std::string> missing_command(const std::string& name);

// The stream decoded by Debian's `brotli -d`; empty when it refuses.
std::optional<std::string> brotli_cli_decode(std::string_view stream);

// "'sha256-" + `openssl dgst -sha256 -binary | base64` + "'".
std::string openssl_hash_source(std::string_view bytes);

}  // namespace assets_test
