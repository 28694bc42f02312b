// A second program for the tests that need two real processes.
//
//   forward ARGS...            claim the instance; exit 0 when the launch was handed over,
//                              10 when this process became the first instead
//   serve READY OUT            become the first, create READY, write the first later launch
//                              to OUT as JSON {"args": [...], "cwd": "..."} and exit 0
//   hold READY                 become the first, create READY and wait to be killed
//   relaunch STATE             append "run N <args as JSON>" to STATE; on the first run
//                              relaunch through a headless shell, on the second exit 0
//
// Any failure prints its reason and exits 2.
#include "core/json.h"
#include "core/files.h"
#include "platform/headless_shell.h"
#include "platform/relaunch.h"
#include "platform/single_instance.h"
#include "pptx_file/write_atomic.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

int fail(const std::string& why) {
    std::fprintf(stderr, "instance_helper: %s\n", why.c_str());
    return 2;
}

void touch(const char* path) { std::ofstream(path) << "ready\n"; }

core::Json launch_json(const platform::Launch& launch) {
    return core::Json{{"args", launch.args}, {"cwd", launch.working_dir}};
}

int forward() {
    auto launch = platform::current_launch();
    if (!launch.ok()) return fail(launch.error());
    auto claim = platform::claim_single_instance(*launch, [](platform::Launch) {});
    if (!claim.ok()) return fail(claim.error());
    return claim->forwarded() ? 0 : 10;
}

int serve(const char* ready, const char* out) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<platform::Launch> received;
    auto self = platform::current_launch();
    if (!self.ok()) return fail(self.error());
    auto claim = platform::claim_single_instance(*self, [&](platform::Launch launch) {
        std::lock_guard lock(mutex);
        received = std::move(launch);
        arrived.notify_all();
    });
    if (!claim.ok()) return fail(claim.error());
    if (claim->forwarded()) return 10;
    touch(ready);
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, 20s, [&] { return received.has_value(); })) return fail("no second launch came");
    auto written = pptx_file::write_atomic(out, core::to_compact_json(launch_json(*received)));
    return written.ok() ? 0 : fail(written.error());
}

int hold(const char* ready) {
    auto self = platform::current_launch();
    if (!self.ok()) return fail(self.error());
    auto claim = platform::claim_single_instance(*self, [](platform::Launch) {});
    if (!claim.ok()) return fail(claim.error());
    if (claim->forwarded()) return 10;
    touch(ready);
    std::this_thread::sleep_for(60s);
    return fail("nobody killed this process");
}

int relaunch(const char* state) {
    auto args = platform::own_arguments();
    if (!args.ok()) return fail(args.error());
    const std::string before = core::read_file(state).value_or("");
    const int run = before.empty() ? 1 : 2;
    std::ofstream(state, std::ios::app) << "run " << run << " " << core::to_compact_json(core::Json(*args)) << "\n";
    if (run == 2) return 0;

    auto hook = platform::reexec_self_hook();
    if (!hook.ok()) return fail(hook.error());
    platform::HeadlessShellOptions options;
    options.relaunch_hook = *hook;
    platform::HeadlessShell shell(options);
    shell.relaunch();
    shell.run();
    return fail("the relaunch did not replace the process");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "forward") return forward();
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "hold" && argc == 3) return hold(argv[2]);
    if (mode == "relaunch" && argc == 3) return relaunch(argv[2]);
    return fail("unknown mode " + mode);
}
