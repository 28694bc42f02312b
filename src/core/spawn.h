// Starting a program as a child process without a shell: the program file
// and its arguments as given, the whole environment as given, standard
// streams on descriptors of ours or on /dev/null and no other descriptor of
// ours, every signal back to its default and none blocked, and the child in a
// process group or session of its own so that it can be ended together with
// what it starts.
#pragma once

#include "core/result.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace core {

struct ChildLaunch {
    enum class Detach { own_group, own_session };

    // The program file (no PATH search) and its arguments after argv[0].
    std::string program;
    std::vector<std::string> args;
    // "NAME=value" entries: the child's whole environment.
    std::vector<std::string> environment;
    // Descriptors that become the child's standard input and output; -1
    // means /dev/null. Standard error always goes to /dev/null.
    int stdin_fd = -1;
    int stdout_fd = -1;
    Detach detach = Detach::own_group;
};

// The child's process id, or the system's reason it could not start.
Result<pid_t> spawn_child(const ChildLaunch& launch);

}  // namespace core
