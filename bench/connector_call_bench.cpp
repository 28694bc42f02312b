// Tool calls through the Hub's connector client: after a warm-up, 1000
// sequential tools/call of "echo" on server-everything, over stdio (a child
// process the client starts) and over streamable HTTP (a server at the URL
// given). Prints one line per transport with the median and the 99th
// percentile in microseconds; bench/connector_call_timing.sh runs it beside
// the same calls through the SDK's own client (connector_call_sdk.mjs).
//
//   connector_call_bench --everything <mcp-server-everything> [--url <http://.../mcp>]
//                        [--calls 1000] [--warmup 100]
#include "connectors/client/client.h"
#include "core/json.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using connectors::client::Client;
using core::Json;
using Clock = std::chrono::steady_clock;

// An empty url means the HTTP run is left out, while everything must be given. The warm-up calls
// come on top of calls and are not part of it.
struct Options {
    std::string everything;
    std::string url;
    int calls = 1000;
    int warmup = 100;
};

// A failed call sets error but keeps the samples taken before it, so a reader must look at error
// first.
struct Timings {
    std::vector<double> micros;
    std::string error;
};

// Sends one call at a time, each starting after the last has been answered. The client and options
// are taken by value, so the coroutine holds its own across every suspension.
runtime::Task<Timings> call_echo(std::shared_ptr<Client> client, Options options) {
    Timings timings;
    timings.micros.reserve(static_cast<std::size_t>(options.calls));
    // With the defaults i runs from 0 to 1099, and calls 100 to 1099 are recorded.
    for (int i = 0; i < options.warmup + options.calls; ++i) {
        // Built before the clock is read, so making the arguments is not timed.
        Json arguments{{"message", "ping " + std::to_string(i)}};
        const auto start = Clock::now();
        auto called = co_await client->call_tool("echo", std::move(arguments));
        const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!called.ok()) {
            timings.error = called.error().text();
            // Leaves the loop instead of returning, so the client is still closed below.
            break;
        }
        if (i >= options.warmup) timings.micros.push_back(took);
    }
    co_await client->close();
    co_return timings;
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty,
// because size() - 1 would wrap round.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest position: for 1000 samples the median is index 500 (499.5 +
    // 0.5) and the 99th percentile is index 989 (989.51 cut down).
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs one transport's task to its end and returns 0 or 1, which main adds up. Results go to
// stdout and errors to stderr, so a script can read the timings alone.
int report(const char* transport, runtime::Runtime& runtime, runtime::Task<Timings> task) {
    auto outcome = runtime.block_on(std::move(task));
    if (!outcome) {
        std::fprintf(stderr, "%s: %s\n", transport, outcome.error().c_str());
        return 1;
    }
    const Timings& timings = *outcome;
    // Also keeps an empty list from reaching percentile.
    if (!timings.error.empty() || timings.micros.empty()) {
        std::fprintf(stderr, "%s: %s\n", transport, timings.error.c_str());
        return 1;
    }
    std::printf("%s calls=%zu median_us=%.1f p99_us=%.1f\n", transport, timings.micros.size(),
                percentile(timings.micros, 0.5), percentile(timings.micros, 0.99));
    return 0;
}

// Gives a client that could not be opened the same form as a failed call, so report handles both
// alike.
Timings failed(const connectors::client::ClientError& error) {
    Timings timings;
    timings.error = error.text();
    return timings;
}

runtime::Task<Timings> over_stdio(Options options) {
    std::vector<std::string> args{"stdio"};
    auto start = Client::stdio(options.everything, std::move(args), {});
    auto opened = co_await std::move(start);
    if (!opened.ok()) co_return failed(opened.error());
    auto timings = co_await call_echo(opened.value(), options);
    co_return timings;
}

runtime::Task<Timings> over_http(Options options) {
    auto start = Client::http(options.url, {});
    auto opened = co_await std::move(start);
    if (!opened.ok()) co_return failed(opened.error());
    auto timings = co_await call_echo(opened.value(), options);
    co_return timings;
}

// Reads name and value pairs, with later values replacing earlier ones. A name that is not known
// ends the parse with false.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--everything") {
            options.everything = value;
        } else if (name == "--url") {
            options.url = value;
        } else if (name == "--calls") {
            options.calls = std::atoi(value);
        } else if (name == "--warmup") {
            options.warmup = std::atoi(value);
        } else {
            return false;
        }
    }
    // An odd argc means every name had a value: a lone "--calls" gives argc 2, skips the loop and
    // is refused here. Text that atoi reads as 0 fails the calls > 0 test.
    return argc % 2 == 1 && !options.everything.empty() && options.calls > 0 && options.warmup >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: connector_call_bench --everything <mcp-server-everything> [--url <http://.../mcp>] "
                     "[--calls N] [--warmup N]\n");
        return 2;
    }
    runtime::Runtime runtime;
    int failures = report("stdio", runtime, over_stdio(options));
    // Runs even when stdio failed, so one broken transport does not hide the other's figures.
    if (!options.url.empty()) failures += report("http", runtime, over_http(options));
    return failures == 0 ? 0 : 1;
}
