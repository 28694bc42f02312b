// fake_google: the loopback fake of Google and the vendor service as a
// process of its own, for tests written in other languages.
//
//   fake_google --fixtures DIR [--session-token TOKEN]
//               [--verdict FILE_ID=KIND[:TOKEN_OR_URL]]... [--create-verdict KIND[:TOKEN_OR_URL]]
//               [--no-document-key] [--delay PATH_PREFIX=MS]...
//
// KIND is authorized, needs_permission or reauth_required. The port goes to
// standard output as one line once the fake answers; it then serves until
// its standard input closes or it is sent SIGTERM or SIGINT. Besides the
// fake's own routes it answers GET /__fake/requests (every request so far,
// as JSON) and POST /__fake/verdict (a verdict as JSON, for "file" or, with
// no file, for creation tokens) and POST /__fake/export (Drive's HTML export
// of {"document"} replaced by {"html"}, or {"markup"} added to the end of its
// body; an empty text ends either). --delay answers every GET whose path begins
// with the prefix MS milliseconds late (pictures served slowly, for timings).
//
// Two more control routes script the service's sharing side:
//   POST /__fake/fault {"path", "prefix"?, "method"?, "count", "status", "body"?}
//       answers the next `count` requests to `path` (every path that starts
//       with it when "prefix" is true; any method unless "method" names one)
//       with `status` and `body` (a text as it is, other JSON as its compact
//       text) and changes nothing, as FakeGoogle::fail() does. A fault's
//       reply to GET /api/projects can be a 200 whose body is HTML.
//   POST /__fake/sharing {"projects"?: [project...], "chart_defaults"?:
//       {project id: data}, "spaces"?: [space...]} adds the projects (a
//       project without "id" gets "p1", "p2", ...), sets the chart-defaults
//       "data" of projects and adds template spaces, in that order, and
//       answers {"project_ids": [...]}.
// Both answer 400 {"error"} for a body they cannot take, and then change nothing.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "support/fake_google.h"

namespace {

constexpr std::string_view kUsage =
    "usage: fake_google --fixtures DIR [--session-token TOKEN] [--verdict FILE_ID=KIND[:VALUE]]... "
    "[--create-verdict KIND[:VALUE]] [--no-document-key] [--delay PATH_PREFIX=MS]...\n";

// "authorized[:token]", "needs_permission[:url]", "reauth_required[:url]".
core::Result<hubtest::BrokerVerdict> parse_verdict(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string kind(text.substr(0, colon));
    const std::string value = colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
    const std::string_view member = kind == "authorized" ? "token" : "url";
    return hubtest::BrokerVerdict::from_json(core::Json{{"status", kind}, {std::string(member), value}});
}

struct Settings {
    hubtest::FakeGoogle::Options options;
    std::vector<std::string> fixture_folders;
    std::vector<std::pair<std::string, hubtest::BrokerVerdict>> verdicts;
    std::optional<hubtest::BrokerVerdict> create_verdict;
    bool document_key = true;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> delays;
};

// "PATH_PREFIX=MS".
core::Result<std::pair<std::string, std::chrono::milliseconds>> parse_delay(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) return core::fail("--delay takes PATH_PREFIX=MS");
    const auto ms = core::parse_unsigned_decimal(text.substr(equals + 1));
    if (!ms || *ms > 60000) return core::fail("--delay takes a whole number of milliseconds up to 60000");
    return std::pair{std::string(text.substr(0, equals)), std::chrono::milliseconds(*ms)};
}

core::Result<Settings> parse_arguments(int argc, char** argv) {
    Settings settings;
    settings.options.control_routes = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--no-document-key") {
            settings.document_key = false;
            continue;
        }
        if (flag != "--fixtures" && flag != "--session-token" && flag != "--verdict" && flag != "--create-verdict" &&
            flag != "--delay") {
            return core::fail("unknown option {}", flag);
        }
        if (i + 1 >= argc) return core::fail("{} needs a value", flag);
        const std::string value = argv[++i];
        if (flag == "--fixtures") {
            settings.fixture_folders.push_back(value);
        } else if (flag == "--session-token") {
            settings.options.session_token = value;
        } else if (flag == "--delay") {
            settings.delays.push_back(TRY(parse_delay(value)));
        } else if (flag == "--verdict") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) return core::fail("--verdict takes FILE_ID=KIND");
            auto verdict = TRY(parse_verdict(std::string_view(value).substr(equals + 1)));
            settings.verdicts.emplace_back(value.substr(0, equals), std::move(verdict));
        } else {
            settings.create_verdict = TRY(parse_verdict(value));
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    auto settings = parse_arguments(argc, argv);
    if (!settings) {
        std::cerr << "fake_google: " << settings.error() << "\n" << kUsage;
        return 2;
    }
    // Blocked before the server's thread starts, so that every thread leaves
    // the stop signals to the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    hubtest::FakeGoogle google(settings->options);
    for (const auto& folder : settings->fixture_folders) {
        if (const auto loaded = google.load_fixtures(folder); !loaded) {
            std::cerr << "fake_google: " << loaded.error() << "\n";
            return 2;
        }
    }
    for (auto& [file, verdict] : settings->verdicts) google.set_verdict(file, std::move(verdict));
    if (settings->create_verdict) google.set_create_verdict(std::move(*settings->create_verdict));
    google.accept_document_key(settings->document_key);
    for (const auto& [prefix, delay] : settings->delays) {
        google.delay({prefix, true, "GET"}, std::numeric_limits<int>::max(), delay);
    }

    std::cout << google.port() << std::endl;

    // End of input stops the fake as SIGTERM does.
    std::thread([] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        kill(getpid(), SIGTERM);
    }).detach();
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
