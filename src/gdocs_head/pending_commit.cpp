// Placeholder until the commit lands.
#include "gdocs_head/commit.h"
#include "runtime/runtime.h"

namespace gdocs_head {

runtime::Task<Outcome<Json>> commit(App, std::optional<std::string>, std::vector<Json>, bool) {
    co_return Failure{501, "not built yet"};
}

}  // namespace gdocs_head
