// Placeholder definitions while this part is written; the file goes when it lands.
#include "gslides/compile.h"

namespace gslides::compile {

core::Result<core::Json> compile_op(model::Page&, std::int64_t, std::int64_t, const brand::Brand&, const slide_ops::ShapeOp&, CompiledEdit&) { return core::fail("pending"); }
core::Result<std::size_t> locate(const std::vector<model::Element>&, const slide_ops::Selector&) { return core::fail("pending"); }
core::Result<std::vector<std::size_t>> locate_path(const std::vector<model::Element>&, const slide_ops::Selector&) { return core::fail("pending"); }
core::Json alt_text(std::string_view, const std::optional<std::string>&, const std::optional<std::string>&) { return {}; }
std::string_view label(const model::Element& e) { return e.object_id; }

}  // namespace gslides::compile
