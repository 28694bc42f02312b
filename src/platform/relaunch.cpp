/*
 * Reads this process's executable path and arguments from /proc up front and keeps them in a
 * closure that execs them later, so a failed lookup reaches the hook's creator while a failed exec
 * is only logged.
 */
#include "platform/relaunch.h"

#include "core/files.h"
#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform {

core::Result<std::vector<std::string>> own_arguments() {
    const std::string bytes = TRY(core::read_file("/proc/self/cmdline"));
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument ends in a NUL: "hub\0\0-v\0" gives "hub", "" and "-v". Empty arguments
    // survive, and the last NUL adds no entry because start then equals the size, 8.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        // A tail without its NUL is still kept as the last argument.
        if (end == std::string::npos) {
            args.push_back(bytes.substr(start));
            break;
        }
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) return core::fail("the command line of this process is empty");
    return args;
}

core::Result<std::filesystem::path> own_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return core::fail("could not find this program's executable: {}", ec.message());
    return path;
}

core::Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    if (args.empty()) return core::fail("no program name to start {} with", executable.string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers borrow from `args`, which must stay unchanged until execv; the cast is sound
    // because execv does not write to the strings.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv takes no count and finds the end by this null.
    argv.push_back(nullptr);
    // Output still buffered would be lost with the old image.
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    return core::fail("could not start {}: {}", executable.string(), std::strerror(errno));
}

core::Result<std::function<void()>> reexec_self_hook() {
    auto executable = TRY(own_executable());
    auto args = TRY(own_arguments());
    return std::function<void()>([executable = std::move(executable), args = std::move(args)] {
        if (auto started = exec_program(executable, args); !started.ok()) {
            core::log_line("shell", "could not relaunch: {}", started.error());
        }
    });
}

}  // namespace platform
