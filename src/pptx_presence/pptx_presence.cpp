/*
 * Answers whether the add-in is installed and whether PowerPoint runs. A probe gathers the
 * add-in's ids, has scan_tree search each add-in folder under the home folder for them, and asks
 * the host tools for the process. pptx_presence puts one process-wide cache in front of that, so
 * repeated calls need not walk the folders again.
 */
#include "pptx_presence/pptx_presence.h"

#include "core/text.h"
#include "features/features.h"
#include "paths/paths.h"
#include "pptx_presence/office_store_config.h"

#include <array>

namespace pptx_presence {
namespace {

// PowerPoint's sandbox container; both add-in folders live in its data folder.
constexpr std::string_view kContainerData = "Library/Containers/com.microsoft.Powerpoint/Data";
// Relative to kContainerData; wef_roots keeps this order, and addin_installed stops at the first
// folder with a match.
constexpr std::array<std::string_view, 2> kWefFolders{
    "Documents/wef",
    "Library/Application Support/Microsoft/Office/16.0/Wef",
};

bool addin_installed(const std::filesystem::path& home) {
    const std::vector<std::string> ids = addin_ids();
    for (const auto& root : wef_roots(home)) {
        if (scan_tree(root, ids)) return true;
    }
    return false;
}

}  // namespace

const OfficeStoreListing& office_store_listing() {
    static const OfficeStoreListing listing{
        .service_address = office_store_config::kServiceAddress,
        .template_id = office_store_config::kTemplateId,
        .asset_id = office_store_config::kAssetId,
    };
    return listing;
}

std::vector<std::string> addin_ids() {
    std::vector<std::string> ids;
    for (const auto& [channel, identity] : features::office_channel_identities()) {
        // Lower-cased because scan_tree compares ids with lower-cased names and manifest texts; an
        // id with a capital left in it would not match.
        ids.push_back(core::ascii_lower(identity.id));
    }
    ids.push_back(core::ascii_lower(office_store_listing().asset_id));
    return ids;
}

std::vector<std::filesystem::path> wef_roots(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> roots;
    for (const auto folder : kWefFolders) roots.push_back(home / kContainerData / folder);
    return roots;
}

PptxPresence probe(presence_probe::HostTools& tools) {
    const auto home = paths::user_home_dir();
    constexpr std::array<std::string_view, 1> names{kPowerPointProcess};
    // The check of home comes first, so a missing home folder gives false and *home is not read.
    return PptxPresence{
        .addin_installed = home.ok() && addin_installed(*home),
        .powerpoint_running = tools.process_running(names),
    };
}

PptxPresence cached_probe(presence_probe::ProbeCache<PptxPresence>& cache, presence_probe::HostTools& tools) {
    return cache.get([&tools] { return probe(tools); });
}

PptxPresence pptx_presence() {
    // Static, so that all callers share one cache; a local one would start empty on each call and
    // probe every time.
    static presence_probe::ProbeCache<PptxPresence> cache;
    return cached_probe(cache, presence_probe::system_host_tools());
}

}  // namespace pptx_presence
