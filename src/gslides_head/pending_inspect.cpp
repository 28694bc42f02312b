// Placeholder until the inspection lands.
#include "gslides_head/inspect.h"
#include "runtime/runtime.h"

namespace gslides_head {
// Answers the inspection calls with empty values: empty objects, a zero count, and an overview
// whose two arrays are present but empty. The list call fails with 501 instead, and chart_ref does
// build its reference from the arguments.
Json inspect_json(const Deck&, const std::vector<std::uint64_t>&, const ProbeMap&) { return Json::object(); }
GSlidesRef chart_ref(std::string_view presentation_id, std::string_view slide_id, const Element& picture) {
    return GSlidesRef{std::string(presentation_id), std::string(slide_id), picture.object_id};
}
Json summary(std::string_view, const Page&, const Element&, const Probe*) { return Json::object(); }
Json overview(const App&) { return Json{{"open_in_chrome", Json::array()}, {"sessions", Json::array()}}; }
runtime::Task<Outcome<Json>> list(App, std::string) { co_return Failure{501, "pending"}; }
std::size_t count_kind(const std::vector<Element>&, std::string_view) { return 0; }
// Leaves `boxes` as the caller passed it, so earlier entries stay.
void collect_text_boxes(const std::vector<Element>&, std::vector<TextBox>&) {}
}  // namespace gslides_head
