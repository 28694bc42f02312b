// How many requests the fake was answering at once.
#include <algorithm>
#include <utility>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {

void record_flight(State& state, std::string path, std::chrono::steady_clock::time_point arrival,
                   std::chrono::milliseconds delay) {
    // The server sends the reply once the delay has passed after handling.
    state.flights.push_back({std::move(path), arrival, std::chrono::steady_clock::now() + delay});
}

std::size_t peak_in_flight(const State& state, std::string_view path_prefix) {
    // +1 at an arrival, -1 when a reply is due; at equal times the reply
    // comes first, since a client can only send again after it has one.
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> changes;
    for (const auto& flight : state.flights) {
        if (!flight.path.starts_with(path_prefix)) continue;
        changes.emplace_back(flight.arrival, +1);
        changes.emplace_back(flight.reply_due, -1);
    }
    std::sort(changes.begin(), changes.end());
    std::size_t current = 0;
    std::size_t peak = 0;
    for (const auto& change : changes) {
        if (change.second > 0) {
            peak = std::max(peak, ++current);
        } else {
            --current;
        }
    }
    return peak;
}

}  // namespace hubtest::fake_google
