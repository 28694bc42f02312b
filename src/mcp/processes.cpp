#include "mcp/processes.h"

#include "core/env.h"
#include "core/files.h"
#include "core/spawn.h"

#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

namespace mcp::processes {
namespace {

std::optional<std::string> read_proc(pid_t pid, const char* entry) {
    auto bytes = core::read_file_bytes(fs::path("/proc") / std::to_string(pid) / entry);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// "/proc/<pid>/stat" is "pid (name) state ppid ...", and the name may itself
// hold blanks and parentheses: it ends at the last ")".
struct StatLine {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

std::optional<StatLine> read_stat(pid_t pid) {
    const auto stat = read_proc(pid, "stat");
    if (!stat) return std::nullopt;
    const auto open = stat->find('(');
    const auto close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    StatLine line{stat->substr(open + 1, close - open - 1), '?', 0};
    if (close + 2 < stat->size()) line.state = (*stat)[close + 2];
    // After ") " come the state letter, a blank and the parent id.
    const std::size_t ppid_at = close + 4;
    if (ppid_at >= stat->size()) return std::nullopt;
    const char* first = stat->data() + ppid_at;
    const char* last = stat->data() + stat->size();
    if (std::from_chars(first, last, line.parent).ec != std::errc()) return std::nullopt;
    return line;
}

std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\0', start);
        parts.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<fs::path> current_executable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self;
}

std::optional<pid_t> parent_of(pid_t pid) {
    const auto stat = read_stat(pid);
    if (!stat) return std::nullopt;
    return stat->parent;
}

std::optional<std::string> process_command(pid_t pid) {
    if (const auto cmdline = read_proc(pid, "cmdline"); cmdline && !cmdline->empty()) {
        auto arguments = split_nul(*cmdline);
        if (!arguments.empty() && !arguments.front().empty()) return arguments.front();
    }
    const auto stat = read_stat(pid);
    if (!stat) return std::nullopt;
    return stat->name;
}

std::vector<ProcessInfo> running_processes() {
    std::vector<ProcessInfo> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string id = entry.path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(id.data(), id.data() + id.size(), pid).ec != std::errc() || pid <= 0) continue;
        const auto stat = read_stat(pid);
        // A process that has ended but not been reaped runs no more.
        if (!stat || stat->state == 'Z') continue;
        ProcessInfo info;
        info.pid = pid;
        info.parent = stat->parent;
        info.name = stat->name;
        if (const auto cmdline = read_proc(pid, "cmdline")) info.arguments = split_nul(*cmdline);
        if (!info.arguments.empty()) info.argv0_name = last_component(info.arguments.front());
        std::error_code link_error;
        info.exe = fs::read_symlink(entry.path() / "exe", link_error);
        if (!link_error) info.exe_name = last_component(info.exe.string());
        found.push_back(std::move(info));
    }
    return found;
}

std::optional<fs::path> find_on_path(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const auto search = core::env_var("PATH");
    if (!search) return std::nullopt;
    std::string_view rest = *search;
    while (true) {
        const auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const fs::path candidate = fs::path(folder) / name;
            struct stat info{};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

core::Result<pid_t> spawn_detached(const fs::path& program, const std::vector<std::string>& arguments,
                                   const Environment& environment) {
    // A new session detaches the child from our terminal and process group.
    core::ChildLaunch launch{.program = program.string(), .args = arguments,
                             .detach = core::ChildLaunch::Detach::own_session};
    for (const auto& [name, value] : environment) launch.environment.push_back(name + "=" + value);
    return core::spawn_child(launch);
}

std::optional<int> try_wait(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    return std::nullopt;
}

void reap_when_done(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(signal);
        if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    return "wait status: " + std::to_string(wait_status);
}

}  // namespace mcp::processes
