/*
 * Decides whether the things a test needs are present on this machine. missing() looks each item
 * up in a table read from HUB_PEERS_TABLE on first use, and the kind in its row picks the probe: a
 * PATH search, a path lookup, a folder walk or a trial import in Python. The first item that fails
 * its probe ends the search and gives a text saying how to get it. The folder functions read the
 * environment at each call and fall back to build-time defaults, and the probes and the file
 * listings both go through them.
 */
#include "support/peers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peers {
namespace {

namespace fs = std::filesystem;

// The kind picks the probe in present() and the wording in missing_text(); by is used only in the
// wording for kinds other than shared and npm.
struct Provider {
    std::string kind;
    std::string by;
};

// A row is item, tab, kind, tab, provider, and the last field runs to the end of the line. A line
// with fewer fields is dropped, and of two rows for one item the first stays. If the file cannot
// be opened the table is empty, so every item is reported as unlisted.
const std::map<std::string, Provider, std::less<>>& table() {
    static const auto rows = [] {
        std::map<std::string, Provider, std::less<>> read;
        std::ifstream in(HUB_PEERS_TABLE);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string item, kind, by;
            if (std::getline(fields, item, '\t') && std::getline(fields, kind, '\t') && std::getline(fields, by)) {
                read.emplace(item, Provider{kind, by});
            }
        }
        return read;
    }();
    return rows;
}

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Folders usually carry the execute bit too, so access() alone would accept them; the regular-file
// test rules them out.
bool executable(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool on_path(std::string_view program) {
    // As in a shell, a name with a slash is a path of its own and is not searched for.
    if (program.find('/') != std::string_view::npos) return executable(fs::path(program));
    std::istringstream dirs(env_or("PATH", ""));
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && executable(fs::path(dir) / program)) return true;
    }
    return false;
}

// Stops at the first regular file. A folder that does not exist sets the error code, which ends
// the loop and gives false instead of an exception.
bool holds_a_file(const fs::path& dir) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) return true;
    }
    return false;
}

bool python_imports(const std::string& module) {
    // Quoted for the shell only as far as the table's names need: letters,
    // digits, dots and underscores.
    if (!std::all_of(module.begin(), module.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_'; })) {
        return false;
    }
    const std::string command = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // system() gives a wait status, or -1 when no child could be started; the exit code has a
    // meaning only after WIFEXITED.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A kind not named here gives false, so its item is reported as missing.
bool present(std::string_view item, const Provider& provider) {
    const std::string name(item);
    if (provider.kind == "program") return on_path(name);
    if (provider.kind == "file") return fs::exists(name);
    if (provider.kind == "npm") return fs::is_directory(node_dir() / "node_modules" / name);
    if (provider.kind == "shared") return holds_a_file(shared(name));
    if (provider.kind == "python") return python_imports(name);
    return false;
}

std::string missing_text(std::string_view item, const Provider& provider) {
    if (provider.kind == "shared") {
        return shared(item).string() + " is missing or empty: it comes with the shared folder beside the clone (set HUB_SHARED_DIR where it is elsewhere)";
    }
    if (provider.kind == "npm") {
        return "the npm package " + std::string(item) + " is missing from " + (node_dir() / "node_modules").string() +
               ": scripts/install-deps.sh installs it (npm ci in tests/node)";
    }
    const std::string what = provider.kind == "python" ? "the Python module " + std::string(item) : std::string(item);
    return what + " is missing: scripts/install-deps.sh installs " + provider.by;
}

// A file inside a listed folder ("/usr/share/fonts/truetype/noto/x.ttf")
// is provided by what provides the folder.
std::map<std::string, Provider, std::less<>>::const_iterator find_row(std::string_view item) {
    // An item with a row of its own never takes its folder's row.
    if (const auto row = table().find(item); row != table().end()) return row;
    auto best = table().end();
    for (auto row = table().begin(); row != table().end(); ++row) {
        const std::string& folder = row->first;
        // The added slash keeps "/usr/share/fonts" from matching "/usr/share/fonts-extra/x.ttf".
        // The longest folder wins: with rows for "/usr/share/fonts" (16 characters) and
        // "/usr/share/fonts/truetype/noto" (30), a file in the latter gets the second row.
        if (row->second.kind == "file" && item.starts_with(folder + "/") &&
            (best == table().end() || folder.size() > best->first.size())) {
            best = row;
        }
    }
    return best;
}

}  // namespace

bool required() { return env_or("HUB_REQUIRE_PEERS", "") == "1"; }

std::optional<Missing> missing(std::initializer_list<std::string_view> items) {
    for (const std::string_view item : items) {
        const auto row = find_row(item);
        if (row == table().end()) {
            return Missing{std::string(item) + " is not listed in " HUB_PEERS_TABLE ": add it with what provides it", true};
        }
        // The item itself is probed, not the folder whose row it took, so an absent file counts as
        // missing even when its folder exists.
        if (!present(item, row->second)) return Missing{missing_text(item, row->second), false};
    }
    return std::nullopt;
}

fs::path shared_dir() { return env_or("HUB_SHARED_DIR", HUB_SHARED_DIR_DEFAULT); }

fs::path shared(std::string_view item) { return shared_dir() / item; }

fs::path node_dir() { return env_or("HUB_NODE_DIR", HUB_NODE_DIR_DEFAULT); }

// Looks at the folder itself, not at those below it; a folder that cannot be opened gives an empty
// list. Only the file's extension is lowered, so callers pass theirs in lower case with the dot.
std::vector<fs::path> shared_files(std::string_view folder, std::initializer_list<std::string_view> extensions) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(shared(folder), error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The list is read once per program, and a whole line must equal the file name, case included.
bool known_non_package(const fs::path& deck) {
    static const auto names = [] {
        std::vector<std::string> read;
        std::ifstream in(HUB_CORPUS_NON_PACKAGES);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != '#') read.push_back(line);
        }
        return read;
    }();
    return std::find(names.begin(), names.end(), deck.filename().string()) != names.end();
}

std::vector<fs::path> corpus_decks() { return shared_files("corpus/pptx", {".pptx", ".pptm", ".ppsx", ".potx"}); }

}  // namespace peers
