// Placeholder definitions while this part is written; the file goes when it lands.
#include "gslides/compile.h"

namespace gslides::compile {

std::vector<EditPlan> compile(model::Deck&, const core::Json&) { return {}; }
core::Status compile_one(model::Deck&, const slide_ops::SlideEdit&, CompiledEdit&) { return core::fail("pending"); }
core::Result<std::size_t> page_index(const model::Deck&, const slide_ops::SlideTarget&) { return core::fail("pending"); }
core::Json move_request(std::string_view, std::size_t, std::size_t) { return {}; }
std::string fresh_id() { return {}; }
core::Result<std::string> picture_png(std::string_view) { return core::fail("pending"); }

}  // namespace gslides::compile
