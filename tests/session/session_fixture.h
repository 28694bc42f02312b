// A Hub home for session tests: either isolated mode, or a desktop run whose
// home, data folder and credential store are the test's own.
#pragma once

#include "platform/credential_store.h"
#include "session/session.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sessiontest {

namespace fs = std::filesystem;

inline constexpr const char* kService = "com.quenda.app";
inline constexpr const char* kAccount = "hub-session";

// Permission bits of a file, or -1 when it is missing.
inline int mode_of(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

class SessionTest : public testing::Test {
protected:
    SessionTest() {
        for (const char* name : {"PLOTWRIGHT_EVAL", "PLOTWRIGHT_HOME", "PLOTWRIGHT_INSTANCE", "PLOTWRIGHT_SESSION_STORE",
                                 "PLOTWRIGHT_SESSION_TOKEN", "PLOTWRIGHT_SESSION_EMAIL", "PLOTWRIGHT_URL",
                                 "PLOTWRIGHT_HUB_URL", "PLOTWRIGHT_ENV", "PLOTWRIGHT_HUB_ENV", "USERPROFILE"}) {
            env_.unset(name);
        }
        env_.set("HOME", (dir_ / "user").string()).set("XDG_DATA_HOME", (dir_ / "data").string());
        fs::create_directories(dir_ / "user");
    }

    // Isolated mode: every file inside one folder, the session file by default.
    void isolate() {
        env_.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", home().string());
        fs::create_directories(home());
        isolated_ = true;
    }

    // The product folder and the front end's store of the current mode.
    fs::path home() const { return dir_ / "isolated"; }
    fs::path product_dir() const {
        return isolated_ ? home() : dir_ / "user" / ".quenda";
    }
    fs::path session_file() const { return product_dir() / "session.json"; }
    fs::path marker() const { return product_dir() / "keychain-adopted"; }
    fs::path webview_store() const {
        return isolated_ ? home() / "app-data" / "pw-store.json" : dir_ / "data" / "com.quenda.app" / "pw-store.json";
    }

    // A new run: a fresh state over the same files and credential store.
    std::unique_ptr<session::SessionState> new_run(std::chrono::milliseconds read_limit = std::chrono::seconds(5)) {
        session::SessionOptions options;
        options.credentials = credentials_;
        options.keychain_read_limit = read_limit;
        return std::make_unique<session::SessionState>(std::move(options));
    }

    std::optional<std::string> stored_item() const { return credentials_->peek(kService, kAccount); }

    hubtest::TempDir dir_;
    hubtest::ScopedEnv env_;
    bool isolated_ = false;
    std::shared_ptr<platform::MemoryCredentialStore> credentials_ =
        std::make_shared<platform::MemoryCredentialStore>();
};

}  // namespace sessiontest
