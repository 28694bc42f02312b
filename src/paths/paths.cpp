/*
 * Derives folders, file names and display texts from environment variables. Most path functions
 * ask isolated_home first and fall back to the user's home only when it gives nothing, so one pair
 * of variables moves everything together. The functions that build paths leave the disk alone;
 * create_plotwright_dir and private_temp_dir make folders and insist on mode 0700.
 */
#include "paths/paths.h"

#include "core/env.h"
#include "core/text.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace paths {

std::optional<Path> isolated_home() {
    const auto eval = core::env_var("PLOTWRIGHT_EVAL");
    // Only the exact text "1" counts; "true" or "01" leaves isolated mode off.
    if (!eval || *eval != "1") return std::nullopt;
    const auto home = core::env_var_trimmed("PLOTWRIGHT_HOME");
    if (!home) return std::nullopt;
    return Path(*home);
}

std::optional<std::string> instance_name() {
    const auto home = isolated_home();
    if (!home) return std::nullopt;
    if (auto instance = core::env_var_trimmed("PLOTWRIGHT_INSTANCE")) return instance;
    // The last real component: a trailing "/" does not count, and "/" alone has none.
    Path trimmed = *home;
    // "/tmp/hub-a/" has an empty file name, so one step up gives "/tmp/hub-a" and the name
    // "hub-a". The relative-path test ends the loop at "/", whose parent is "/" again.
    while (!trimmed.empty() && !trimmed.has_filename() && trimmed.has_relative_path()) {
        trimmed = trimmed.parent_path();
    }
    const std::string last = trimmed.filename().string();
    if (last.empty() || last == "." || last == ".." || !core::is_valid_utf8(last)) return std::nullopt;
    return last;
}

std::string product_name() {
    const auto instance = instance_name();
    if (!instance) return kProductName;
    return fmt::format("{} ({})", kProductName, *instance);
}

std::string hub_window_title() { return product_name(); }

core::Result<Path> user_home_dir() {
    if (auto home = core::env_var_trimmed("HOME")) return Path(*home);
    if (auto profile = core::env_var_trimmed("USERPROFILE")) return Path(*profile);
    return core::fail(kNoHomeError);
}

core::Result<Path> plotwright_dir() {
    if (auto home = isolated_home()) return *home;
    return TRY(user_home_dir()) / kProductFolderName;
}

core::Result<Path> app_data_dir() {
    if (auto home = isolated_home()) return *home / kIsolatedAppDataName;
    // XDG asks that a relative XDG_DATA_HOME be ignored.
    if (auto data = core::env_var_trimmed("XDG_DATA_HOME"); data && Path(*data).is_absolute()) {
        return Path(*data) / kAppIdentifier;
    }
    const Path home = TRY_OR(user_home_dir(), "could not find the application data folder: {}");
    return home / ".local" / "share" / kAppIdentifier;
}

std::string store_file() {
    if (auto home = isolated_home()) {
        return core::to_utf8_lossy((*home / kIsolatedAppDataName / kStoreFileName).string());
    }
    return kStoreFileName;
}

std::string display_path(const Path& path) {
    if (auto home = user_home_dir(); home && !home->empty()) {
        // The comparison is by text alone, links are not resolved. With home "/home/u",
        // "/home/u/.quenda/x" gives ".quenda/x" and is shown as "~/.quenda/x"; "/home/v" gives
        // "../v" and the home itself gives ".", so both are written whole.
        const Path relative = path.lexically_relative(*home);
        const std::string first = relative.empty() ? std::string() : relative.begin()->string();
        if (!relative.empty() && first != ".." && first != ".") {
            return core::to_utf8_lossy((Path("~") / relative).string());
        }
    }
    return core::to_utf8_lossy(path.string());
}

core::Result<Path> create_plotwright_dir() {
    const Path dir = TRY(plotwright_dir());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return core::fail("failed to create {}: {}", display_path(dir), ec.message());
    // create_directories leaves the mode of an existing folder alone and makes new ones by the
    // umask, so the mode is set here in both cases.
    if (::chmod(dir.c_str(), 0700) != 0) {
        return core::fail("failed to create {}: {}", display_path(dir), std::strerror(errno));
    }
    return dir;
}

core::Result<Path> private_temp_dir() {
    Path dir;
    if (isolated_home()) {
        // The home is created first because the mkdir below makes only one level.
        dir = TRY(create_plotwright_dir()) / "tmp";
    } else {
        std::error_code ec;
        const Path shared = std::filesystem::temp_directory_path(ec);
        if (ec) return core::fail("could not find the temporary folder: {}", ec.message());
        dir = shared / fmt::format("{}-{}", kBrandWord, ::geteuid());
    }
    // mkdir, not create_directories: the folder must be made here, with our
    // mode, or be found and checked; its parent is not ours to create.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return core::fail("could not create {}: {}", dir.string(), std::strerror(errno));
    }
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. The mask 022 holds the
    // write bits of group and others: 0755 passes and is tightened to 0700 below, 0775 is refused.
    const bool private_to_us = ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                               info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
    if (!private_to_us) return core::fail("{} is not a private folder of this user", dir.string());
    if ((info.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return core::fail("could not protect {}: {}", dir.string(), std::strerror(errno));
    }
    return dir;
}

}  // namespace paths
