/*
 * Gives tests a private environment and temporary folders, and undoes both in destructors.
 * ScopedEnv records the old value before each change; IsolatedHome combines it with a TempDir so
 * that the home variables point into that folder.
 */
#include "support/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hubtest {

ScopedEnv::~ScopedEnv() {
    // Newest first, so the oldest record wins: a variable unset at first and set twice goes back
    // to "first value", then to unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::remember(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    // Copies the value, since the pointer from getenv may not survive the next setenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hubtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in this buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec because a destructor must not throw.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped: changing permissions follows them and could reach outside the
        // folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

IsolatedHome::IsolatedHome() : home_(dir_.path() / "home") {
    std::filesystem::create_directories(home_);
    env_.set("PLOTWRIGHT_EVAL", "1")
        .set("PLOTWRIGHT_HOME", home_.string())
        .set("HOME", (dir_.path() / "user").string())
        .unset("PLOTWRIGHT_INSTANCE")
        .unset("USERPROFILE");
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Ends only this function; the calling test goes on.
    ASSERT_TRUE(out.good()) << "could not write " << path;
}

// A file that cannot be opened reads as empty, which lets wait_for_text() poll for one not yet
// made.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace hubtest
