// Placeholder definitions while this part is written; the file goes when it lands.
#include "gslides/compile.h"

namespace gslides::compile {

core::Result<std::size_t> write_text(model::Element&, const core::Json&, const std::optional<brand::TextBrand>&, std::vector<core::Json>&, std::vector<std::string>&) { return core::fail("pending"); }
core::Result<std::string> alignment(std::string_view) { return core::fail("pending"); }
std::size_t units(std::string_view) { return 0; }

}  // namespace gslides::compile
