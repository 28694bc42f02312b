/*
 * Moves a store file that did not read out of the way by renaming it, trying later seconds when a
 * name is taken, then narrows its permissions if asked and logs both names.
 */
#include "connectors/keep_aside.h"

#include "core/clock.h"
#include "core/log.h"
#include "pptx_file/write_atomic.h"

#include <fmt/format.h>

#include <system_error>

namespace connectors {

namespace {

// How many later seconds are tried when earlier names are taken.
constexpr int kNameAttempts = 1000;

// Looks at the link itself, so a dangling symlink still counts as present; a lookup error other
// than not found gives false.
bool gone(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

}  // namespace

core::Status keep_aside(const std::filesystem::path& path, std::string_view damaged_pattern, bool make_private) {
    const auto name_for = [damaged_pattern](std::uint64_t secs) {
        return fmt::format(fmt::runtime(damaged_pattern), secs);
    };
    auto moved = pptx_file::rename_to_free_name(path, name_for, core::unix_seconds_now(), kNameAttempts);
    if (!moved.ok()) {
        // Asked only after the rename failed, so a file that vanished just before it still counts
        // as success.
        if (gone(path)) return {};
        return moved.take_error();
    }
    // The call itself worked, but no attempted name was free.
    if (!*moved) return core::fail("no free name to keep {} aside", path.filename().string());
    const std::filesystem::path& aside = **moved;
    if (make_private) {
        std::error_code ec;
        std::filesystem::permissions(aside, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace | std::filesystem::perm_options::nofollow,
                                     ec);
    }
    core::log_line("connectors", "{} did not read; kept it as {}", path.filename().string(), aside.filename().string());
    return {};
}

}  // namespace connectors
