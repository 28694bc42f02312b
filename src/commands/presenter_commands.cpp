#include "commands/presenter_commands.h"

#include "platform/shell.h"
#include "presenter/presenter.h"
#include "runtime/runtime.h"

#include <string>
#include <utility>

namespace commands {

// The presenter view waits for full-screen animations with plain sleeps and
// talks to a shell that may wait for its main thread, so every body runs it
// on the blocking pool. Lambdas are named before their co_await (GCC 12).

runtime::Task<Outcome> present_start(Call call) {
    platform::Shell* shell = call.app.shell;
    auto start = [shell, label = std::move(call.window_label)] { return presenter::present_start(*shell, label); };
    auto started = co_await runtime::run_blocking(std::move(start));
    if (!started) co_return started.take_error();
    co_return Answer(presenter::to_json(*started));
}

runtime::Task<Outcome> present_swap(Call call) {
    platform::Shell* shell = call.app.shell;
    auto swap = [shell] { return presenter::present_swap(*shell); };
    auto swapped = co_await runtime::run_blocking(std::move(swap));
    if (!swapped) co_return swapped.take_error();
    co_return Answer{};
}

runtime::Task<Outcome> present_end(Call call) {
    platform::Shell* shell = call.app.shell;
    auto end = [shell] { presenter::present_end(*shell); };
    co_await runtime::run_blocking(std::move(end));
    co_return Answer{};
}

}  // namespace commands
