// Placeholder until the edit requests land.
#include "gdocs_head/requests.h"

namespace gdocs_head {

// Checks and builders that can report an error do so with one fixed text, whatever the input.
// named_style and rgb report no match and image_request gives an empty object, so no usable
// request comes out.
core::Result<std::optional<std::int64_t>> int_arg(const Json&, std::string_view, const Doc&) {
    return core::fail("not built yet");
}
std::optional<std::string> check_range(const Doc&, std::int64_t, std::int64_t) { return "not built yet"; }
core::Result<Json> style_request(std::string_view, const Json&, const Doc&) { return core::fail("not built yet"); }
std::optional<std::string> named_style(std::string_view) { return std::nullopt; }
std::optional<Json> rgb(std::string_view) { return std::nullopt; }
Json image_request(std::string_view, std::int64_t, double, double) { return Json::object(); }

}  // namespace gdocs_head
