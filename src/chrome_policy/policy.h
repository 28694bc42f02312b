// Whether Chrome is under a policy that concerns the Hub's extension, read
// from what an administrator leaves on the machine: managed-preference files
// (JSON policy files), configuration profiles, and the cloud-management marks
// in Chrome's "Local State".
//
// Everything here reads values it is given and fails on nothing: a value of
// an unexpected shape reads as "no policy found".
#pragma once

#include "core/json_fwd.h"

#include <string>
#include <string_view>
#include <vector>

namespace chrome_policy {

// Where Chrome's management leaves the Hub's extension.
enum class ChromeManagement {
    unmanaged,         // no extension policy and no cloud management
    managed_by_other,  // someone else decides which extensions Chrome has
    managed_by_hub,    // every install policy force-installs the Hub's extension from the Web Store
};
std::string_view to_text(ChromeManagement management);  // "unmanaged", "managed_by_other", "managed_by_hub"

// What the status menu offers for installing the extension.
enum class ExtensionInstallOffer { none, web_store };
std::string_view to_text(ExtensionInstallOffer offer);  // "none", "web_store"
// Nothing to offer once the extension is installed; else the Web Store.
ExtensionInstallOffer install_offer(bool extension_installed);

// The policy collected from every source.
struct PolicyLists {
    // Extension ids, each optionally followed by ";" and an update address.
    std::vector<std::string> forced_extensions{};
    std::vector<std::string> blocked_extensions{};
    bool cloud_managed = false;
    // A configuration profile for Chrome exists, but no forced extension
    // could be read from it.
    bool unreadable_profile = false;

    bool operator==(const PolicyLists&) const = default;
};

// Lists appended, flags combined.
void add_policy(PolicyLists& into, const PolicyLists& more);

// A policy list in any of the forms Chrome accepts: a string of entries
// separated by "," or line feeds; an array of strings; or an object whose
// members are numbered ("1", "2", ... in number order). Entries are trimmed,
// blank ones dropped; anything else (or nothing) is an empty list.
std::vector<std::string> string_list(const core::Json* value);

// "ExtensionInstallForcelist" and "ExtensionInstallBlocklist" of a managed
// preference file.
PolicyLists parse_policy_json(const core::Json& value);

// The output of `profiles show -type configuration` (bytes that are not
// UTF-8 read as U+FFFD): the forced extensions ("<id>;<address>") found in it
// when it mentions Chrome's preference domain. Output that mentions Chrome
// but holds none sets `unreadable_profile`.
PolicyLists parse_profiles_show(std::string_view text);

// True when "Local State" marks Chrome as enterprise managed or enrolled in
// cloud management.
bool local_state_is_cloud_managed(const core::Json& value);

ChromeManagement classify_chrome_policy(const PolicyLists& lists);

// ---- where the extension is published (configuration of the build)

// The id under which the Chrome Web Store lists the extension; one of
// features::allowed_chrome_extension_ids().
std::string_view store_extension_id();
// The store's update address, as a force-install policy names it.
std::string_view web_store_update_address();
// The extension's page in the store.
std::string web_store_page_address();

}  // namespace chrome_policy
