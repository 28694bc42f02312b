// Placeholder until chart rendering lands.
#include "gdocs_head/render.h"
#include "runtime/runtime.h"

namespace gdocs_head {

// Nothing is rendered or measured here: render fails at once with a fixed text, and the size
// helpers return zeros for every input.
runtime::Task<core::Result<Rendered>> render(App, Json, Json, EmuSize) { co_return core::fail("not built yet"); }
std::pair<double, double> chart_size(const Json&, const Doc&, const Json&) { return {0, 0}; }
double data_aspect(const Json&) { return 0; }
std::int64_t pt_to_emu(double) { return 0; }

}  // namespace gdocs_head
