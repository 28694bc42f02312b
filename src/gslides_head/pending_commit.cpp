// Placeholder until the commit lands.
#include "gslides_head/commit.h"
#include "runtime/runtime.h"

namespace gslides_head {
runtime::Task<Outcome<Json>> commit(App, CommitRequest) { co_return Failure{501, "pending"}; }
Json edit_result(const gslides::compile::CompiledEdit&, std::string_view) { return Json::object(); }
}  // namespace gslides_head
