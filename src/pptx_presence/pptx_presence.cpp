#include "pptx_presence/pptx_presence.h"

#include "presence_probe/probe_cache.h"

#include <array>

namespace pptx_presence {

PptxPresence probe(presence_probe::HostTools& tools) {
    constexpr std::array<std::string_view, 1> names{kPowerPointProcess};
    return PptxPresence{.addin_installed = false, .powerpoint_running = tools.process_running(names)};
}

PptxPresence pptx_presence() {
    static presence_probe::ProbeCache<PptxPresence> cache;
    return cache.get([] { return probe(presence_probe::system_host_tools()); });
}

}  // namespace pptx_presence
