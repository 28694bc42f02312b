// A program started by a test, as a user or an agent would start it: no
// shell, and its standard streams on files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hubtest {

// Where a child's standard streams go.
struct ChildStreams {
    std::filesystem::path in = "/dev/null";
    std::filesystem::path out = "/dev/null";  // made or emptied first, as is `err`
    std::filesystem::path err = "/dev/null";
};

class Child {
public:
    Child(std::vector<std::string> args, const ChildStreams& streams);
    // Standard error to `log`, standard output discarded.
    Child(std::vector<std::string> args, const std::filesystem::path& log)
        : Child(std::move(args), ChildStreams{.err = log}) {}
    // Kills the program when it is still running.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }
    void signal(int number);

    // The exit code, or nothing when it did not end in time (or ended by a signal).
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool reaped_ = false;
};

// A program run to its end: what it printed, and its exit code (none when
// it could not start, ended by a signal or ran past the limit).
struct Finished {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};

// Runs the program, found on PATH, with no input.
Finished run_to_end(std::vector<std::string> args, std::chrono::milliseconds limit);

// True when PATH holds an executable of this name: a peer a test can run.
bool on_path(const std::string& name);

// Waits until the file holds `text`; false on time-out.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit);

}  // namespace hubtest
