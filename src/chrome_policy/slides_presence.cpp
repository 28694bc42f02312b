/*
 * Finds out whether the Hub's extension is installed, whether Chrome runs and who manages it.
 * system_sources gathers the folders, files and host tools to look at, and probe reads only
 * through that description, so other sources can be passed to it. Policy files, managed
 * preferences and configuration profiles are merged into one PolicyLists before it is classified.
 * A source that cannot be read adds nothing. slides_presence runs the probe over the system's
 * sources through a cache shared by its callers.
 */
#include "chrome_policy/slides_presence.h"

#include "core/env.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "features/features.h"
#include "paths/paths.h"
#include "presence_probe/probe_cache.h"

#include <algorithm>
#include <system_error>

namespace slides_presence {
namespace {

using chrome_policy::PolicyLists;

bool is_folder(const Path& path) {
    // The overload with an error code does not throw for a missing or unreadable path; the answer
    // is then false.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool is_file(const Path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A failed read and malformed JSON give the same empty result, so callers treat both as a file
// that says nothing.
std::optional<core::Json> read_json_file(const Path& path) {
    auto text = core::read_file_bytes(path);
    if (!text) return std::nullopt;
    auto value = core::read_json(*text);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// Where Chrome and Chromium look for their configuration, as they read it.
std::optional<Path> config_folder() {
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset, and HOME decides.
    if (auto xdg = core::env_var_trimmed("XDG_CONFIG_HOME"); xdg && Path(*xdg).is_absolute()) return Path(*xdg);
    if (auto home = core::env_var_trimmed("HOME")) return Path(*home) / ".config";
    return std::nullopt;
}

// Chrome reads every file of a policy folder; the JSON ones are taken, in
// name order so that repeated probes collect the same lists.
std::vector<Path> policy_files(const Path& folder) {
    std::vector<Path> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // An error ends the loop and keeps the files found so far; a folder that cannot be opened
    // gives an empty list. Using increment with an error code instead of ++ keeps a failure from
    // throwing.
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        if (entries->path().extension() == ".json" && is_file(entries->path())) files.push_back(entries->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool extension_installed(const Sources& sources) {
    return std::any_of(sources.chrome_roots.begin(), sources.chrome_roots.end(),
                       [&](const Path& root) { return profile_has_extension(root, sources.extension_ids); });
}

void add_policy_files(const Sources& sources, PolicyLists& lists) {
    for (const auto& folder : sources.policy_folders) {
        for (const auto& file : policy_files(folder)) {
            if (auto value = read_json_file(file)) chrome_policy::add_policy(lists, chrome_policy::parse_policy_json(*value));
        }
    }
}

void add_managed_preferences(const Sources& sources, PolicyLists& lists) {
    for (const auto& file : sources.managed_preference_files) {
        // Checked first so that no tool is run for a file that does not exist.
        if (!is_file(file)) continue;
        auto run = sources.tools->plutil_json(file);
        // Unlike the profile tool below, this one has to succeed before its output is read.
        if (!run || !run->succeeded()) continue;
        if (auto value = core::read_json(run->standard_output)) {
            chrome_policy::add_policy(lists, chrome_policy::parse_policy_json(*value));
        }
    }
}

void add_configuration_profiles(const Sources& sources, PolicyLists& lists) {
    // The exit status does not matter: the tool fails when no profile is
    // installed, and its output then mentions no Chrome.
    auto run = sources.tools->profiles_show_configuration();
    if (!run) return;
    auto found = chrome_policy::parse_profiles_show(run->standard_output);
    // parse_profiles_show fills nothing but these two fields, so a result without either has
    // nothing to merge.
    if (!found.forced_extensions.empty() || found.unreadable_profile) chrome_policy::add_policy(lists, found);
}

// The Hub's own data folder is never managed by anyone; the first other root
// with a "Local State" speaks for Chrome.
bool cloud_managed(const Sources& sources) {
    for (const auto& root : sources.chrome_roots) {
        if (root.filename() == kHubChromeFolder || !is_file(root / kLocalStateFile)) continue;
        const auto value = read_json_file(root / kLocalStateFile);
        // This root decides even when its file cannot be read: the answer is then false and later
        // roots are not asked.
        return value && chrome_policy::local_state_is_cloud_managed(*value);
    }
    return false;
}

}  // namespace

// The order matters to cloud_managed, which takes the first suitable root. A folder whose base
// cannot be determined is left out, so the list may be empty.
std::vector<Path> chrome_roots() {
    std::vector<Path> roots;
    if (auto product = paths::plotwright_dir()) roots.push_back(*product / kHubChromeFolder);
    if (auto config = config_folder()) {
        for (const auto folder : kChromeConfigFolders) roots.push_back(*config / folder);
    }
    return roots;
}

Sources system_sources() {
    Sources sources;
    sources.chrome_roots = chrome_roots();
    sources.extension_ids = features::allowed_chrome_extension_ids();
    sources.policy_folders.assign(kManagedPolicyFolders.begin(), kManagedPolicyFolders.end());
    sources.managed_preference_files.emplace_back(kManagedPreferencesFile);
    // Without HOME only the machine-wide file is looked at.
    if (auto home = core::env_var_trimmed("HOME")) sources.managed_preference_files.push_back(Path(*home) / kUserManagedPreferencesFile);
    // Sources merely points to the tools. probe uses the pointer without a check, so it must be
    // set in hand-built sources too.
    sources.tools = &presence_probe::system_host_tools();
    return sources;
}

bool profile_has_extension(const Path& root, std::span<const std::string> ids) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        // The extension lies at root/profile/extensions folder/id. Every entry of the root is
        // tried as a profile, and those without an extensions folder drop out here.
        const Path extensions = entries->path() / kExtensionsFolder;
        if (!is_folder(extensions)) continue;
        if (std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return is_folder(extensions / id); })) {
            return true;
        }
    }
    return false;
}

SlidesPresence probe(const Sources& sources) {
    SlidesPresence presence;
    presence.extension_installed = extension_installed(sources);
    presence.chrome_running = sources.tools->process_running(kChromeProcessNames);

    PolicyLists lists;
    add_policy_files(sources, lists);
    add_managed_preferences(sources, lists);
    add_configuration_profiles(sources, lists);
    // Assigned after the merges and before the verdict. The three sources above leave this flag
    // false, so nothing is overwritten.
    lists.cloud_managed = cloud_managed(sources);
    presence.management = chrome_policy::classify_chrome_policy(lists);
    return presence;
}

SlidesPresence slides_presence() {
    static presence_probe::ProbeCache<SlidesPresence> cache;
    // The sources are built inside the callback, so each new probe sees the current environment.
    // The static cache is initialized once, even when several threads arrive first together.
    return cache.get([] { return probe(system_sources()); });
}

}  // namespace slides_presence
