// Whether Chrome runs, whether the Hub's extension is installed in one of its
// profiles, and how Chrome is managed: found without asking Chrome, from its
// folders, the process list and the policy an administrator left behind.
//
// Nothing here fails: a folder, file, command or value that is missing or
// unreadable counts as nothing found for its step.
//
// On this system Chrome and Chromium keep their profiles under the XDG
// configuration folder and read managed policy from JSON files; the steps
// that a Mac takes through `plutil` and `profiles` stay, through the host
// tools, which answer that those commands are not here.
#pragma once

#include "chrome_policy/policy.h"
#include "presence_probe/host_tools.h"

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slides_presence {

using Path = std::filesystem::path;

// The Hub's own Chrome data folder, inside the product folder.
inline constexpr std::string_view kHubChromeFolder = "ce-chrome";
inline constexpr std::string_view kLocalStateFile = "Local State";
inline constexpr std::string_view kExtensionsFolder = "Extensions";
// The data folders of Chrome and Chromium inside the configuration folder.
inline constexpr std::array<std::string_view, 2> kChromeConfigFolders{"google-chrome", "chromium"};
// What a running Chrome or Chromium is called in the process list.
inline constexpr std::array<std::string_view, 5> kChromeProcessNames{
    "chrome", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable"};
// Folders of the JSON policy files an administrator sets for Chrome and Chromium.
inline constexpr std::array<std::string_view, 2> kManagedPolicyFolders{"/etc/opt/chrome/policies/managed",
                                                                       "/etc/chromium/policies/managed"};
// A Mac's managed preferences for Chrome: machine-wide, and inside the home folder.
inline constexpr std::string_view kManagedPreferencesFile = "/Library/Managed Preferences/com.google.Chrome.plist";
inline constexpr std::string_view kUserManagedPreferencesFile = "Library/Managed Preferences/com.google.Chrome.plist";

struct SlidesPresence {
    bool extension_installed = false;
    bool chrome_running = false;
    chrome_policy::ChromeManagement management = chrome_policy::ChromeManagement::unmanaged;

    bool operator==(const SlidesPresence&) const = default;
};

// Where a probe looks, and the tools it asks.
struct Sources {
    std::vector<Path> chrome_roots;
    std::vector<std::string> extension_ids;
    std::vector<Path> policy_folders;
    std::vector<Path> managed_preference_files;
    presence_probe::HostTools* tools = nullptr;
};

// The Chrome data roots, in the order they are searched: "ce-chrome" in the
// product folder (left out when that folder is unknown), then Chrome's and
// Chromium's folders in $XDG_CONFIG_HOME (when it is an absolute path), else
// in ".config" of $HOME (left out when HOME is not set).
std::vector<Path> chrome_roots();

// What the running Hub looks at: the roots above, the build's extension ids,
// the policy folders, the managed-preference files, the system's tools.
Sources system_sources();

// True when some entry of `root` (a profile folder such as "Default") holds
// "Extensions/<id>" as a folder for one of the ids.
bool profile_has_extension(const Path& root, std::span<const std::string> ids);

// One probe, without the cache.
SlidesPresence probe(const Sources& sources);

// The system's presence, reused while younger than 2 s; a caller that comes
// while a probe runs waits for its result.
SlidesPresence slides_presence();

}  // namespace slides_presence
