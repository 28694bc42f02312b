/*
 * Builds asset fixtures in process and runs outside tools on them, so that tests can hold the
 * project's output against independent implementations. A fixture goes from file list to temporary
 * folder, to packed bytes, to a readable table; a step that fails records a test failure and hands
 * back what exists so far. The tool helpers go through one shell runner, and names and paths are
 * quoted before they enter a command line.
 */
#include "assets/support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace assets_test {

std::unique_ptr<PackedFrontEnd> pack_files(const Files& files) {
    auto front_end = std::make_unique<PackedFrontEnd>();
    for (const auto& [path, content] : files) hubtest::write_file(front_end->folder / path, content);
    auto packed = asset_pack::pack_folder(front_end->folder.path());
    if (!packed) {
        ADD_FAILURE() << "packing failed: " << packed.error();
        return front_end;
    }
    // The bytes move into the returned object before the table is read from them, so what
    // from_bytes is given lives as long as the fixture does. In PackedFrontEnd the table is
    // declared after the bytes and is therefore destroyed first.
    front_end->packed = std::move(packed).value();
    auto table = assets::AssetTable::from_bytes(front_end->packed.index, front_end->packed.blob);
    if (!table) {
        ADD_FAILURE() << "reading the packed index failed: " << table.error();
        return front_end;
    }
    front_end->table = std::move(table).value();
    return front_end;
}

CommandResult run_shell(const std::string& command_line) {
    CommandResult result;
    FILE* pipe = ::popen(command_line.c_str(), "r");
    // A pipe that cannot be opened leaves exit_code at -1, which callers see as a failed command.
    if (pipe == nullptr) return result;
    std::array<char, 65536> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit status, so it too is reported as -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added, and the quoting opened again: a'b becomes 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::optional<std::string> missing_command(const std::string& name) {
    if (run_shell("command -v " + shell_quote(name) + " >/dev/null 2>&1").exit_code == 0) return std::nullopt;
    return "the " + name + " command is missing: run scripts/install-deps.sh";
}

std::optional<std::string> brotli_cli_decode(std::string_view stream) {
    hubtest::TempDir dir;
    const auto input = dir / "stream.br";
    hubtest::write_file(input, std::string(stream));
    auto result = run_shell("brotli --decompress --stdout " + shell_quote(input.string()));
    if (result.exit_code != 0) return std::nullopt;
    return std::move(result.output);
}

std::string openssl_hash_source(std::string_view bytes) {
    hubtest::TempDir dir;
    const auto input = dir / "content";
    hubtest::write_file(input, std::string(bytes));
    auto result = run_shell("openssl dgst -sha256 -binary " + shell_quote(input.string()) + " | base64");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a string.
    EXPECT_EQ(result.exit_code, 0) << "openssl or base64 failed";
    // base64 ends its output with a newline, which must not end up inside the quoted hash source.
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r')) {
        result.output.pop_back();
    }
    return "'sha256-" + result.output + "'";
}

}  // namespace assets_test
