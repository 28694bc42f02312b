// PENDING: The files of shared PowerPoint templates and their signed addresses.
#include "support/fake_google_state.h"

namespace hubtest::fake_google {

std::optional<FakeReply> answer_template_files(State&, const Request&) { return std::nullopt; }

}  // namespace hubtest::fake_google
