#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

bool fault_fits(const FaultTarget& target, const RecordedRequest& request) {
    if (!target.method.empty() && target.method != request.method) return false;
    const std::string path = request.path();
    return target.prefix ? path.starts_with(target.path) : path == target.path;
}

}  // namespace

std::optional<Fault> take_fault(State& state, const RecordedRequest& request) {
    for (auto it = state.faults.begin(); it != state.faults.end(); ++it) {
        if (!fault_fits(it->target, request)) continue;
        Fault used = *it;
        if (--it->remaining <= 0) state.faults.erase(it);
        return used;
    }
    return std::nullopt;
}

FakeReply with_fault(FakeReply reply, const Fault& fault) {
    reply.delay += fault.delay;
    reply.hang_up = reply.hang_up || fault.hang_up;
    return reply;
}

}  // namespace hubtest::fake_google
