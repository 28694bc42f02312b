// Test helpers for the process environment and temporary folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hubtest {

// Sets, replaces or removes environment variables for the life of the object
// and restores every touched variable afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& set(const std::string& name, const std::string& value);
    ScopedEnv& unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// An isolated Hub home: PLOTWRIGHT_EVAL=1 and PLOTWRIGHT_HOME pointing into a
// fresh temporary folder, and HOME moved there too, so nothing a test does can
// reach the real home folder. Restores the environment afterwards.
class IsolatedHome {
public:
    IsolatedHome();

    // The isolated home: the product folder in isolated mode.
    const std::filesystem::path& home() const { return home_; }
    // The application-data folder inside it.
    std::filesystem::path app_data() const { return home_ / "app-data"; }
    ScopedEnv& env() { return env_; }

private:
    TempDir dir_;
    std::filesystem::path home_;
    ScopedEnv env_;
};

// Writes bytes to a file, creating its folder; fails the current test on error.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace hubtest
