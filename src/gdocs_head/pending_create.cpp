// Placeholder until creation lands.
#include "gdocs_head/create.h"
#include "runtime/runtime.h"

namespace gdocs_head {
// Nothing is created here: both creation tasks finish at once with a 501 failure, and created
// ignores its arguments and returns an empty JSON object.
Json created(std::string_view, std::string_view) { return Json::object(); }
runtime::Task<Outcome<Json>> create(App, std::string) { co_return gslides_head::Failure{501, "pending"}; }
runtime::Task<Outcome<Json>> create_from_template(App, std::string, std::optional<std::string>,
                                                  std::optional<std::string>) {
    co_return gslides_head::Failure{501, "pending"};
}
}  // namespace gdocs_head
