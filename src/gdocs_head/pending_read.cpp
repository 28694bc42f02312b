// Placeholder until reading, probes and inspection land.
#include "gdocs_head/head.h"
#include "runtime/runtime.h"

namespace gdocs_head {

// Nothing is fetched or inspected here: read fails with 501, probes report no chart data, and the
// JSON builders return empty objects. Only parse uses its input, copying the id into an otherwise
// default Doc.
runtime::Task<Outcome<Doc>> read(App, std::string) { co_return Failure{501, "not built yet"}; }
Doc parse(std::string_view id, const Json&) {
    Doc doc;
    doc.id = std::string(id);
    return doc;
}
void walk(const Json&, bool, const Json&, Doc&) {}
double magnitude_pt(const Json*) { return 0; }
runtime::Task<std::optional<Json>> probe(App, std::string, Image) { co_return std::nullopt; }
runtime::Task<ChartDataMap> probe_images(App, Doc) { co_return ChartDataMap{}; }
Json inspect_json(const App&, const Doc&, const ChartDataMap&) { return Json::object(); }
Json image_json(const Doc&, const Image&, const ChartDataMap&) { return Json::object(); }

}  // namespace gdocs_head
