// Whether PowerPoint runs and whether the maker's add-in is installed in it,
// for the status menu.
//
// PowerPoint keeps the add-ins it has loaded in two folders of its container
// under the home folder (its "Wef" folders): an add-in counts as installed
// when one of them holds a manifest that names it, by one of its channels'
// add-in ids or by its store asset id. PowerPoint counts as running when the
// process list names it. On a system without PowerPoint the folders are
// simply missing, and the answer is (false, false) unless someone made them.
#pragma once

#include "presence_probe/host_tools.h"
#include "presence_probe/probe_cache.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_presence {

inline constexpr std::string_view kPowerPointProcess = "Microsoft PowerPoint";

// How far the walk of an add-in folder goes: folders down to this depth are
// listed (the root is depth 0), and a manifest is read only when it holds at
// least one byte and at most this many.
inline constexpr int kDeepestListedFolder = 8;
inline constexpr std::uintmax_t kLargestManifestBytes = 262144;

struct PptxPresence {
    bool addin_installed = false;
    bool powerpoint_running = false;

    bool operator==(const PptxPresence&) const = default;
};

// Where the Office add-in store lists the add-in: settings of the build.
struct OfficeStoreListing {
    std::string_view service_address;  // https and a host, no final "/"
    std::string_view template_id;      // the add-in template's GUID
    std::string_view asset_id;         // in the store's own capitalisation
};

const OfficeStoreListing& office_store_listing();

// The texts that mark the add-in, in ASCII lower case: the add-in id of each
// release channel, in the channel table's key order, then the store asset id.
std::vector<std::string> addin_ids();

// PowerPoint's add-in folders under the home folder, in the order searched.
std::vector<std::filesystem::path> wef_roots(const std::filesystem::path& home);

// True when the walk of `root` finds one of `ids` (ASCII lower case): in a
// folder named "manifests" or "wef" (any case), an entry whose name holds an
// id, or a manifest file whose text holds one. The walk goes depth first,
// does not follow links, never enters folders of page resources or saved
// states, stops below kDeepestListedFolder and skips whatever it cannot read.
bool scan_tree(const std::filesystem::path& root, std::span<const std::string> ids);

// One probe, without the cache: the add-in looked for under the home folder
// (HOME, else USERPROFILE; neither: not installed), PowerPoint in `tools`'s
// process list.
PptxPresence probe(presence_probe::HostTools& tools);

// A probe through `cache`: reused while younger than its window.
PptxPresence cached_probe(presence_probe::ProbeCache<PptxPresence>& cache, presence_probe::HostTools& tools);

// The system's presence, reused while younger than 2 s; a caller that comes
// while a probe runs waits for its result.
PptxPresence pptx_presence();

}  // namespace pptx_presence
