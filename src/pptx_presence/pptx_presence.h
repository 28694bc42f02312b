// Whether PowerPoint runs and whether the maker's add-in is installed in it,
// for the status menu.
//
// On a Mac the add-in is found in PowerPoint's add-in cache folders and
// PowerPoint in the process list. This system has no PowerPoint and so no
// add-in cache: the add-in never counts as installed, and PowerPoint counts
// as running only when the process list names it.
#pragma once

#include "presence_probe/host_tools.h"

#include <string_view>

namespace pptx_presence {

inline constexpr std::string_view kPowerPointProcess = "Microsoft PowerPoint";

struct PptxPresence {
    bool addin_installed = false;
    bool powerpoint_running = false;

    bool operator==(const PptxPresence&) const = default;
};

// One probe, without the cache.
PptxPresence probe(presence_probe::HostTools& tools);

// The system's presence, reused while younger than 2 s; a caller that comes
// while a probe runs waits for its result.
PptxPresence pptx_presence();

}  // namespace pptx_presence
