// PENDING: Changes, removals and copies of templates on the service.
#include "support/fake_google_state.h"

namespace hubtest::fake_google {

std::optional<FakeReply> answer_template_ops(State&, const Request&) { return std::nullopt; }

}  // namespace hubtest::fake_google
