// PENDING: The signed-in user and the chart-defaults store on the service.
#include "support/fake_google_state.h"

namespace hubtest::fake_google {

std::optional<FakeReply> answer_chart_defaults_sync(State&, const Request&) { return std::nullopt; }

}  // namespace hubtest::fake_google
