// One desktop Hub per user: a second launch hands its command line to the
// running Hub and ends.
//
// Two files in the product folder (created 0700, never a shared temporary
// folder) carry it: "instance.lock", which the first process holds with an
// exclusive flock for as long as it runs, and "instance.sock", a Unix-domain
// socket on which it listens. The lock alone decides who is first: the
// kernel drops it when its holder dies, however it dies, so a socket file
// left behind by a crashed Hub is simply replaced by the next first process.
// A later launch that finds the lock held connects to the socket and sends
// its arguments and working folder; the first process acknowledges once its
// callback has taken them.
//
// Message on the socket (all counts are 32-bit big-endian):
//     "QSI1", count of arguments, for each: length and bytes,
//     length and bytes of the working folder
// answered by the single byte "K". Arguments are bytes, not necessarily UTF-8.
#pragma once

#include "core/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kInstanceLockFile = "instance.lock";
inline constexpr const char* kInstanceSocketFile = "instance.sock";

struct Launch {
    std::vector<std::string> args;  // the program name first
    std::string working_dir;
    bool operator==(const Launch&) const = default;
};

// This process's launch: its original arguments and its working folder.
core::Result<Launch> current_launch();

// Called on the guard's own thread for each later launch; hand the work to
// the shell's main thread (Shell::post) rather than doing it here, since the
// later launch waits for this call to return.
using SecondLaunchHandler = std::function<void(Launch)>;

// Held by the first process: listens for later launches until destroyed,
// then removes the socket file and releases the lock.
class SingleInstanceGuard {
public:
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    const std::filesystem::path& socket_path() const;

    struct State;
    explicit SingleInstanceGuard(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

struct InstanceClaim {
    // Set when this process is the first; empty when the launch was handed
    // to the running one and this process should end (exit code 0).
    std::unique_ptr<SingleInstanceGuard> guard;
    bool forwarded() const { return guard == nullptr; }
};

// Takes the lock, or forwards `launch` to the process that holds it. While
// the holder is still starting (lock taken, socket not yet listening) the
// forward is retried for up to `wait`; after that the claim fails with
// "another instance holds {lock} but does not answer on {socket}".
core::Result<InstanceClaim> claim_single_instance(const Launch& launch, SecondLaunchHandler on_second_launch,
                                                  std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace platform
