// Placeholder until the probes land.
#include "gslides_head/head.h"
#include "runtime/runtime.h"

namespace gslides_head {
// Answers picture probes without a download: a single probe comes back failed with "pending", and
// a whole deck yields an empty map. probe_owned still pairs its failure with the picture's object
// id.
std::string probe_key(std::string_view, const Element&) { return "pending"; }
runtime::Task<Probe> probe(App, std::string, Element) { co_return Probe::failed("pending"); }
runtime::Task<std::pair<std::string, Probe>> probe_owned(App, std::string, Element picture) {
    co_return std::pair<std::string, Probe>(picture.object_id, Probe::failed("pending"));
}
runtime::Task<ProbeMap> probe_pictures(App, Deck) { co_return ProbeMap{}; }
}  // namespace gslides_head
