#include "browser_bridge/tokens.h"

#include "core/env.h"
#include "core/files.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "paths/paths.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace browser_bridge {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateMode = 0600;
constexpr std::size_t kTokenBytes = 16;

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool all_hex(std::string_view text) {
    for (char c : text) {
        if (core::hex_digit_value(c) < 0) return false;
    }
    return true;
}

// Writes the whole of `bytes` to a fresh descriptor, retrying short writes.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

enum class Publish { created, already_there };

// Publishes a new token as `target`. The bytes go to a private temporary file
// opened with O_EXCL (so the token is never readable by others, not even for
// an instant) and are then hard-linked into place: link() refuses an existing
// name, so a process that loses the race to another creator keeps the
// winner's file and reads it, and nobody ever reads a half-written token.
core::Result<Publish> publish_token(const fs::path& target, std::string_view content) {
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + crypto::random_hex(8) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
    if (fd < 0) return core::fail(core::os_error_text(errno));
    bool written = write_all(fd, content) && ::fsync(fd) == 0;
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return core::fail(core::os_error_text(write_error));
    }
    const int linked = ::link(temporary.c_str(), target.c_str());
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return Publish::created;
    if (link_error == EEXIST) return Publish::already_there;
    return core::fail(core::os_error_text(link_error));
}

core::Result<std::string> token_from_content(std::string_view name, std::string_view content) {
    const std::string_view value = trim_blanks(content);
    if (value.empty()) return core::fail("{} is empty", name);
    if (!is_token_text(value)) return core::fail("{} is not a valid token", name);
    return std::string(value);
}

}  // namespace

bool is_token_text(std::string_view text) {
    if (text.size() == 32) return all_hex(text);
    if (text.size() != 36) return false;
    constexpr std::array<std::size_t, 4> hyphens{8, 13, 18, 23};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3];
        if (hyphen_place ? text[i] != '-' : core::hex_digit_value(text[i]) < 0) return false;
    }
    return true;
}

core::Result<std::string> ensure_token(std::string_view name) {
    const fs::path folder = TRY(paths::plotwright_dir());
    TRY_OR(paths::create_plotwright_dir(), "failed to create ~/.quenda: {}");
    const fs::path file = folder / std::string(name);

    std::error_code unreadable;
    if (!fs::exists(fs::symlink_status(file, unreadable))) {
        const std::string fresh = crypto::random_hex(kTokenBytes);
        auto published = publish_token(file, fresh + "\n");
        if (!published) return core::fail("failed to write {}: {}", name, published.error());
        if (*published == Publish::created) return fresh;
        // Another process made it first: its token is the one that stays.
    }

    auto content = core::read_file_bytes(file);
    if (!content) return core::fail("failed to read {}: {}", name, content.error());
    // Files made by older versions, or copied by hand, may be readable by
    // others; a failure here leaves the token usable, so it is not fatal.
    ::chmod(file.c_str(), kPrivateMode);
    return token_from_content(name, *content);
}

core::Result<std::string> ensure_mcp_token() { return ensure_token(kMcpTokenFile); }
core::Result<std::string> ensure_bridge_token() { return ensure_token(kBridgeTokenFile); }

std::optional<std::string> read_mcp_token() {
    auto folder = paths::plotwright_dir();
    if (!folder) return std::nullopt;
    auto content = core::read_file_bytes(*folder / kMcpTokenFile);
    if (!content) return std::nullopt;
    auto token = token_from_content(kMcpTokenFile, *content);
    if (!token) return std::nullopt;
    return std::move(*token);
}

bool token_matches(std::string_view expected, std::string_view presented) {
    if (expected.empty()) return false;
    return crypto::constant_time_equal(expected, presented);
}

std::optional<Refusal> require_bridge_token(std::string_view stored, const std::optional<std::string>& header) {
    if (stored.empty()) return Refusal{500, std::string(kBridgeTokenUnavailableText)};
    const Refusal invalid{401, std::string(kInvalidBridgeTokenText)};
    if (!header) return invalid;
    for (unsigned char c : *header) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return invalid;
    }
    if (!token_matches(stored, *header)) return invalid;
    return std::nullopt;
}

bool mcp_auth_required() {
    const auto value = core::env_var(kRequireAuthVariable);
    if (!value) return true;
    for (const char* off : {"0", "no", "NO", "off", "false", "FALSE"}) {
        if (*value == off) return false;
    }
    return true;
}

}  // namespace browser_bridge
