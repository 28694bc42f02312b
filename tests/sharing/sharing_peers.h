// Helpers of the sharing tests: a signed-in (or signed-out) Hub home and the
// Python peers kept beside the tests (json_oracle.py, recording_peer.py).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/session.h"
#include "sharing/sharing.h"
#include "support/child_process.h"
#include "support/env.h"

namespace sharingtest {

inline std::filesystem::path peer_script(const std::string& name) {
    return std::filesystem::path(HUB_SHARING_TEST_DIR) / name;
}

// python3 as found on PATH, for programs started without a search of it.
inline std::string python_path() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const auto candidate = std::filesystem::path(folders.substr(start, end - start)) / "python3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return "python3";
}

// What Python's json_oracle.py prints for these arguments; fails the test
// when Python does not end well.
inline std::string python_oracle(std::vector<std::string> args) {
    args.insert(args.begin(), {"python3", peer_script("json_oracle.py").string()});
    const hubtest::Finished run = hubtest::run_to_end(std::move(args), std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

// An isolated Hub home whose session holds `token` (none: nobody signed in),
// with a fresh session state over it.
class SignedHome {
   public:
    explicit SignedHome(std::optional<std::string> token) {
        home_.env().unset("PLOTWRIGHT_URL").unset("PLOTWRIGHT_HUB_URL");
        if (token) {
            home_.env().set("PLOTWRIGHT_SESSION_TOKEN", *token);
        } else {
            home_.env().unset("PLOTWRIGHT_SESSION_TOKEN");
        }
        sessions_ = std::make_shared<session::SessionState>();
        // Read now: the session state keeps what it found, so a home made
        // later in the same test cannot change who is signed in here.
        session::load(*sessions_);
    }

    hubtest::IsolatedHome& home() { return home_; }
    const std::shared_ptr<session::SessionState>& sessions() const { return sessions_; }

   private:
    hubtest::IsolatedHome home_;
    std::shared_ptr<session::SessionState> sessions_;
};

}  // namespace sharingtest
