// Waiting in a test for something another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace hubtest {

// Asks `ready` every few milliseconds until it holds or `limit` has passed;
// whether it came to hold.
template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace hubtest
