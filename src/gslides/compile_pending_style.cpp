// Placeholder definitions while this part is written; the file goes when it lands.
#include "gslides/compile.h"

namespace gslides::compile {

// Gives the colour, fill, frame and placement functions bodies that do no work: those returning a
// Result or Status fail with "pending", which callers using TRY pass on, and the two returning
// plain Json give an empty value.
core::Result<core::Json> rgb(std::string_view) { return core::fail("pending"); }
core::Result<Fill> solid(const core::Json&, std::string_view) { return core::fail("pending"); }
core::Status frame_style(const model::Element&, const core::Json&, std::vector<core::Json>&, std::vector<std::string>&) { return core::fail("pending"); }
core::Result<std::vector<core::Json>> fill_requests(const model::Element&, const core::Json*, const core::Json*) { return core::fail("pending"); }
core::Json transform_request(const model::Element&) { return {}; }
core::Result<core::Json> place(model::Element&, const Frame&) { return core::fail("pending"); }
core::Json element_properties(std::string_view, const Frame&) { return {}; }

}  // namespace gslides::compile
