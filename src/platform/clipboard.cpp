/*
 * Reads and writes clipboard text, either by running a helper program for each call or through the
 * shell. make_system_clipboard prefers the helpers when the environment and search path offer
 * them. A helper call makes its pipes, spawns the child, closes the child's ends on this side,
 * moves the text, and then waits for the exit status. Moving and waiting share one deadline, and a
 * child that misses it is killed and reaped.
 */
#include "platform/clipboard.h"

#include "core/env.h"
#include "core/files.h"
#include "platform/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStartFailed = "{} failed to start: {}";
constexpr std::string_view kExitedWith = "{} exited with {}";
constexpr std::string_view kWriteFailed = "{} write failed: {}";
constexpr std::string_view kWaitFailed = "{} wait failed: {}";
constexpr std::string_view kTimedOut = "{} did not answer within {} ms";

core::Error program_error(std::string_view pattern, const std::string& program, std::string_view detail) {
    // The pattern is only known at run time, so the compiler cannot check it. The program fills
    // the first placeholder and the detail the second; a third would make fmt throw.
    return core::fail(fmt::format(fmt::runtime(pattern), program, detail));
}

std::string status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    // waitpid is called without WUNTRACED, so a child that did not exit was ended by a signal.
    // Signal 9 reads "signal: 9 (SIGKILL)"; a number without a known abbreviation is written
    // alone.
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative time-out as "wait for ever". Less than one
    // millisecond left counts as 0.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Owns a descriptor so every early return closes it.
struct Fd {
    // -1 means that nothing is owned, which makes reset harmless when repeated: the callers close
    // pipe ends early and the destructor then finds nothing to do.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // The source is left at -1, so a descriptor moved into a Pipe is closed once.
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read;
    Fd write;
};

core::Result<Pipe> make_pipe() {
    int ends[2];
    // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; a stray copy
    // of a write end would hold back the end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) return core::fail(core::os_error_text(errno));
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

// Waits for the child until the deadline; a child still running then is
// killed and reaped, so no helper outlives the call as a zombie.
core::Result<int> wait_for(pid_t child, const std::string& program, Clock::time_point deadline,
                           std::chrono::milliseconds limit) {
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Asking before looking at the clock means that a
        // child which has already ended keeps its real status even past the deadline.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return program_error(kWaitFailed, program, core::os_error_text(errno));
        if (Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return program_error(kTimedOut, program, std::to_string(limit.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// For a child that has not been waited for yet; once reaped, its number may belong to another
// process. One that has already ended is simply collected.
void kill_and_reap(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Pairs the set-up and release of the spawn structures. Callers add their redirections to actions
// first and call run last, once per object.
class Spawn {
public:
    Spawn() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // The helper must not inherit the Hub's sockets and files: xclip and
    // wl-copy leave a process behind that holds the selection for as long as
    // it is owned, which can be hours.
    core::Result<pid_t> run(const std::vector<std::string>& command) {
        // File actions are carried out in the order they were added, so this must come after the
        // caller's: the pipe ends are copied onto descriptors 0 to 2 before everything from 3 up
        // is closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        const int err = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        if (err != 0) return core::fail(core::os_error_text(err));
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

class ProgramClipboard final : public Clipboard {
public:
    explicit ProgramClipboard(ClipboardPrograms programs) : programs_(std::move(programs)) {}

    core::Result<std::string> read_text() override {
        const std::string& program = programs_.paste.at(0);
        auto out = make_pipe();
        if (!out) return program_error(kStartFailed, program, out.error());
        auto err = make_pipe();
        if (!err) return program_error(kStartFailed, program, err.error());

        Spawn spawn;
        posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The copy made by dup2 does not carry O_CLOEXEC, so it stays open in the helper while the
        // original closes.
        posix_spawn_file_actions_adddup2(&spawn.actions, out->write.fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&spawn.actions, err->write.fd, STDERR_FILENO);
        const auto started = spawn.run(programs_.paste);
        if (!started) return program_error(kStartFailed, program, started.error());
        const pid_t child = *started;
        // A pipe ends only when its last writer closes. With our copies still open, drain would
        // wait until the deadline even after the helper had gone.
        out->write.reset();
        err->write.reset();

        // One deadline covers drain and wait_for: with a limit of 2000 ms, a drain of 1500 ms
        // leaves 500 ms for the exit.
        const auto deadline = Clock::now() + programs_.timeout;
        std::string text;
        std::string errors;
        if (!drain(out->read, err->read, text, errors, deadline)) {
            kill_and_reap(child);
            return program_error(kTimedOut, program, std::to_string(programs_.timeout.count()));
        }
        const int status = TRY(wait_for(child, program, deadline, programs_.timeout));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return program_error(kExitedWith, program, status_text(status));
        return text;
    }

    core::Status write_text(std::string_view text) override {
        const std::string& program = programs_.copy.at(0);
        auto in = make_pipe();
        if (!in) return program_error(kStartFailed, program, in.error());

        Spawn spawn;
        posix_spawn_file_actions_adddup2(&spawn.actions, in->read.fd, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto started = spawn.run(programs_.copy);
        if (!started) return program_error(kStartFailed, program, started.error());
        const pid_t child = *started;
        // With our read end closed, writing to a helper that has gone fails at once instead of
        // filling the pipe until the deadline.
        in->read.reset();

        const auto deadline = Clock::now() + programs_.timeout;
        if (auto written = feed(in->write, text, deadline); !written) {
            in->write.reset();
            kill_and_reap(child);
            // feed marks a passed deadline with an empty error text; system errors carry their
            // own.
            if (written.error().empty()) {
                return program_error(kTimedOut, program, std::to_string(programs_.timeout.count()));
            }
            return program_error(kWriteFailed, program, written.error());
        }
        // Closing the write end is how the helper learns that the text is complete. It must happen
        // before the wait, or a helper reading to the end of its input would run until it is
        // killed.
        in->write.reset();
        const int status = TRY(wait_for(child, program, deadline, programs_.timeout));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return program_error(kExitedWith, program, status_text(status));
        return {};
    }

private:
    // Reads both outputs to their ends; false when the deadline came first.
    static bool drain(Fd& out, Fd& err, std::string& text, std::string& errors, Clock::time_point deadline) {
        char buffer[16384];
        // Both pipes are read together, since a helper blocked on a full error pipe would never
        // finish its output. A closed one is at -1, which poll skips, leaving its revents 0.
        while (out.fd >= 0 || err.fd >= 0) {
            pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, remaining_ms(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                Fd& fd = i == 0 ? out : err;
                const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                // 0 is the end of the output, also reached after a hang-up, which sets revents
                // without POLLIN. A read error closes this side in the same way.
                if (got <= 0) {
                    fd.reset();
                    continue;
                }
                (i == 0 ? text : errors).append(buffer, static_cast<std::size_t>(got));
            }
        }
        return true;
    }

    // Hands the whole text to the helper. The failure is the system's text,
    // or empty when the deadline came first. A helper that exits early must
    // not kill the Hub with SIGPIPE, so the signal is held back on this
    // thread while writing and a pending one is swallowed afterwards.
    static core::Status feed(Fd& in, std::string_view text, Clock::time_point deadline) {
        ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) | O_NONBLOCK);
        sigset_t pipe_signal, previous;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
        core::Status result;
        while (!text.empty()) {
            // The pipe is non-blocking, so write takes what fits. Of 100000 bytes, a pipe with
            // room for 65536 takes those first, and the other 34464 wait for poll to report room.
            // An empty text skips the loop.
            const ssize_t put = ::write(in.fd, text.data(), text.size());
            if (put >= 0) {
                text.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                result = core::fail(core::os_error_text(errno));
                break;
            }
            pollfd fd{in.fd, POLLOUT, 0};
            // Only 0 means the deadline. After an error event or an interrupted poll the loop
            // writes again, and write then reports the actual error.
            if (::poll(&fd, 1, remaining_ms(deadline)) == 0) {
                result = core::fail(std::string());
                break;
            }
        }
        // The zero time-out only collects what is already pending. This must precede restoring the
        // mask, which would otherwise deliver the held SIGPIPE.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return result;
    }

    ClipboardPrograms programs_;
};

class ShellClipboard final : public Clipboard {
public:
    explicit ShellClipboard(Shell& shell) : shell_(shell) {}
    // When the shell has no text, the result is an empty string and not an error.
    core::Result<std::string> read_text() override { return shell_.clipboard_text().value_or(std::string()); }
    core::Status write_text(std::string_view text) override {
        shell_.set_clipboard_text(text);
        return {};
    }

private:
    Shell& shell_;
};

bool on_search_path(const std::string& program) {
    const auto path = core::env_var("PATH");
    if (!path) return false;
    std::string_view rest = *path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // For "/usr/bin::/opt/bin" the folders are "/usr/bin", an empty one that is skipped, and
        // "/opt/bin". Without a further colon, substr takes the whole rest.
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

std::shared_ptr<Clipboard> make_program_clipboard(ClipboardPrograms programs) {
    return std::make_shared<ProgramClipboard>(std::move(programs));
}

std::shared_ptr<Clipboard> make_shell_clipboard(Shell& shell) { return std::make_shared<ShellClipboard>(shell); }

std::optional<ClipboardPrograms> find_clipboard_programs() {
    // Both Wayland tools are needed, so reading and writing reach the same clipboard. If one is
    // missing, xclip is still tried when DISPLAY is set.
    if (core::env_var_trimmed("WAYLAND_DISPLAY") && on_search_path("wl-paste") && on_search_path("wl-copy")) {
        // wl-paste ends what it prints with a new line unless told not to.
        return ClipboardPrograms{{"wl-paste", "--no-newline"}, {"wl-copy"}};
    }
    if (core::env_var_trimmed("DISPLAY") && on_search_path("xclip")) {
        return ClipboardPrograms{{"xclip", "-selection", "clipboard", "-out"},
                                 {"xclip", "-selection", "clipboard", "-in"}};
    }
    return std::nullopt;
}

// The choice is made once, here. In the fallback the clipboard keeps a reference, so the shell
// must outlive it.
std::shared_ptr<Clipboard> make_system_clipboard(Shell& shell) {
    if (auto programs = find_clipboard_programs()) return make_program_clipboard(std::move(*programs));
    return make_shell_clipboard(shell);
}

}  // namespace platform
