// Placeholder definitions while this part is written; the file goes when it lands.
#include "gslides/compile.h"

namespace gslides::compile {

core::Result<core::Json> add_text_box(const Slide&, const slide_ops::AddTextBox&, CompiledEdit&) { return core::fail("pending"); }
core::Result<core::Json> add_shape(const Slide&, const slide_ops::AddShape&, CompiledEdit&) { return core::fail("pending"); }
core::Result<core::Json> add_picture(const Slide&, const slide_ops::AddPicture&, CompiledEdit&) { return core::fail("pending"); }
core::Result<core::Json> insert_chart(const Slide&, const slide_ops::InsertChart&, CompiledEdit&) { return core::fail("pending"); }
model::Element new_element(std::string, std::string, const Frame&) { return {}; }

}  // namespace gslides::compile
