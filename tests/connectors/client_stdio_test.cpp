#include "connectors/client_fixture.h"
#include "core/env.h"
#include "support/env.h"
#include "support/eventually.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace connectors_test {
namespace {

using connectors::client::Client;
using connectors::client::Limits;
using core::Json;
using namespace std::chrono_literals;

// The live (not yet dead) processes of a process group, from ps.
std::vector<int> live_members(int group) {
    std::vector<int> members;
    // The equals signs give the columns empty titles, so ps prints no header line and the first
    // line already parses as numbers.
    FILE* listing = ::popen("ps -e -o pid=,pgid=,stat=", "r");
    if (!listing) return members;
    int pid = 0, pgid = 0;
    // Fifteen characters from the %15s below and the terminating zero fill the buffer exactly.
    char state[16];
    while (std::fscanf(listing, "%d %d %15s", &pid, &pgid, state) == 3) {
        // Only the first letter of the state is the state itself; flags may follow it, as in "Z+".
        // A zombie has already ended and only waits to be reaped, so it does not count as live.
        if (pgid == group && state[0] != 'Z') members.push_back(pid);
    }
    ::pclose(listing);
    return members;
}

// Whether our child has ended, without reaping it.
bool has_exited(int pid) {
    // waitid with WNOHANG also returns 0 when the child is still running, and then si_pid keeps
    // the 0 set here. That is why the pid is compared as well. WNOWAIT leaves the child to be
    // reaped by the client; once that has happened, waitid fails and the answer is false.
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST_F(ClientTest, talks_to_server_everything_over_stdio) {
    auto client = open_stdio(everything_program(), {"stdio"});
    auto listed = run(client->list_tools());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    const auto& tools = listed.value();
    const auto echo = std::find_if(tools.begin(), tools.end(), [](const auto& tool) { return tool.name == "echo"; });
    ASSERT_NE(echo, tools.end());
    EXPECT_TRUE(echo->input_schema->contains("properties"));
    EXPECT_EQ(call_text(*client, "echo", Json{{"message", "hello there"}}), "Echo: hello there");
    // Far more than a pipe holds, both ways.
    const std::string long_message(3 * 1024 * 1024, 'm');
    // 3,145,728 characters must come back complete and as one message, although a pipe passes them
    // on only in pieces.
    EXPECT_EQ(call_text(*client, "echo", Json{{"message", long_message}}), "Echo: " + long_message);
    run(client->close());
}

TEST_F(ClientTest, answers_go_to_their_own_callers_when_requests_overlap) {
    auto client = open_stdio(everything_program(), {"stdio"});
    constexpr int kCalls = 16;
    // Sized once and never resized, so the references handed to the tasks below stay valid.
    std::vector<std::optional<std::string>> results(kCalls);
    std::atomic<int> done{0};
    for (int i = 0; i < kCalls; ++i) {
        // Everything reaches the coroutine as a parameter and not as a capture: parameters are
        // kept in its frame, while captures would vanish with the temporary lambda at the end of
        // this statement. Each task writes only its own element.
        runtime_.spawn([](std::shared_ptr<Client> c, std::optional<std::string>& out, std::atomic<int>& finished,
                          int n) -> runtime::Task<void> {
            Json arguments{{"message", std::to_string(n)}};
            auto called = co_await c->call_tool("echo", std::move(arguments));
            out = called.ok() ? called.value().text : called.error().text();
            // Raised only after the result is written, so a count of 16 means that all results can
            // be read from the test's thread.
            ++finished;
        }(client, results[i], done, i));
    }
    ASSERT_TRUE(hubtest::eventually([&] { return done.load() == kCalls; }, 60s));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(results[i], "Echo: " + std::to_string(i));
    run(client->close());
}

TEST_F(ClientTest, gives_the_connector_its_variables_and_none_of_the_hub_s) {
    hubtest::ScopedEnv env;
    // Set in the test's own process before the connector starts, so a plain inherited environment
    // would pass them on.
    env.set("PLOTWRIGHT_SESSION_TOKEN", "hub-secret").set("PLOTWRIGHT_URL", "https://hub.example");
    // The PATH given here must lose to the client's own search path, while CONNECTOR_FLAG must
    // arrive unchanged.
    auto client = open_stdio(everything_program(), {"stdio"},
                             {{"CONNECTOR_FLAG", "on"}, {"PATH", "/replaced/by/the/search/path"}});
    const Json seen = Json::parse(call_text(*client, "get-env"));
    EXPECT_EQ(seen.value("CONNECTOR_FLAG", ""), "on");
    EXPECT_EQ(seen.value("PATH", ""), connectors::client::login_path());
    // Checks names and values separately, so the secret would be found even if it were passed on
    // under another name.
    for (const auto& [name, value] : seen.items()) {
        EXPECT_FALSE(name.starts_with("PLOTWRIGHT_")) << name;
        EXPECT_NE(value, "hub-secret") << name;
    }
    // HOME is passed on from the hub. If it is unset, both sides are empty strings.
    EXPECT_EQ(seen.value("HOME", ""), core::env_var("HOME").value_or(""));
    run(client->close());
}

TEST_F(ClientTest, close_ends_every_process_the_connector_started) {
    // exec replaces the shell by the server under the same pid, so the client's child is the
    // server itself, with the sleep beside it as a process the client never started directly.
    const std::string script = "sleep 1000 & exec " + everything_program() + " stdio";
    auto client = open_stdio("sh", {"-c", script});
    // The child leads its own process group, so its pid is also the group's id.
    const int group = client->process_id();
    ASSERT_GT(group, 0);
    // The shell's server and its sleep share the connector's own group.
    EXPECT_GE(live_members(group).size(), 2u);
    // The groups must differ, because a signal to the connector's group would otherwise hit the
    // test process too.
    EXPECT_NE(::getpgid(group), ::getpgid(0));
    run(client->close());
    EXPECT_TRUE(hubtest::eventually([&] { return live_members(group).empty(); }, 30s)) << live_members(group).size();
    // Reaped: not even a zombie of the child is left to us.
    errno = 0;
    // Signal 0 sends nothing and only asks whether the target exists. A zombie would still exist,
    // so ESRCH right after close shows that the child was reaped.
    EXPECT_EQ(::kill(group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Closing again changes nothing and does not hang.
    run(client->close());
}

TEST_F(ClientTest, dropping_a_client_without_close_still_ends_its_group) {
    const std::string script = "sleep 1000 & exec " + everything_program() + " stdio";
    auto client = open_stdio("sh", {"-c", script});
    const int group = client->process_id();
    ASSERT_GE(live_members(group).size(), 2u);
    // Drops the test's handle without a close, so the end of the group has to follow from the
    // client's destruction.
    client.reset();
    EXPECT_TRUE(hubtest::eventually([&] { return live_members(group).empty(); }, 30s));
    // Nobody waits for the reaping here, unlike after close, so it is polled for.
    EXPECT_TRUE(hubtest::eventually(
        [&] {
            errno = 0;
            return ::kill(group, 0) == -1 && errno == ESRCH;
        },
        30s));
}

TEST_F(ClientTest, a_client_outliving_its_run_time_still_ends_its_group) {
    // Held by pointer so that the test can destroy the run time before the client.
    auto own_runtime = std::make_unique<runtime::Runtime>();
    const std::string script = "sleep 1000 & exec " + everything_program() + " stdio";
    std::vector<std::string> args{"-c", script};
    auto opened = own_runtime->block_on(Client::stdio("sh", std::move(args), {}));
    // Two results are nested: the outer one tells whether the run time completed the task, the
    // inner one whether the client opened.
    ASSERT_TRUE(opened.ok() && opened->ok());
    auto client = std::move(opened->value());
    // Overwrites the result so that no second handle to the client can stay alive in it.
    opened = core::fail("moved away");
    const int group = client->process_id();
    ASSERT_GE(live_members(group).size(), 2u);
    // The order is the point of the test: when the client is dropped, the run time it was opened
    // on no longer exists, and the group must end all the same.
    own_runtime.reset();
    client.reset();
    EXPECT_TRUE(hubtest::eventually([&] { return live_members(group).empty(); }, 30s));
}

TEST_F(ClientTest, pages_the_tool_list_at_most_twenty_times) {
    auto client = open_stdio(node_program(), sdk_peer_args());
    auto listed = run(client->list_tools());
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    ASSERT_EQ(listed.value().size(), 20u);
    // The pages are joined in the order they arrive, from tool-0 to tool-19.
    EXPECT_EQ(listed.value().front().name, "tool-0");
    EXPECT_EQ(listed.value().back().name, "tool-19");
    EXPECT_EQ(call_text(*client, "count-lists"), "20");
}

TEST_F(ClientTest, reports_an_error_answer_with_the_method_name) {
    auto client = open_stdio(node_program(), sdk_peer_args());
    auto called = run(client->call_tool("fail", Json::object()));
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().text(), "tools/call: MCP error -32602: no such thing");
    // The client is still usable afterwards.
    EXPECT_EQ(call_text(*client, "count-lists"), "0");
}

TEST_F(ClientTest, skips_log_lines_notifications_and_look_alike_answers) {
    // The peer prints a log line before its handshake answer, and before
    // this answer log lines, a notification, an answer under the id as a
    // string and a server request carrying the same id.
    auto client = open_stdio(node_program(), sdk_peer_args());
    EXPECT_EQ(call_text(*client, "chatty"), "done");
    EXPECT_EQ(call_text(*client, "chatty"), "done");
}

TEST_F(ClientTest, an_answer_holding_half_a_surrogate_pair_is_read_with_a_replacement_character) {
    auto client = open_stdio(node_program(), sdk_peer_args());
    EXPECT_EQ(call_text(*client, "cut"), "cut \uFFFD");
}

TEST_F(ClientTest, a_command_that_cannot_start_names_the_command) {
    hubtest::TempDir dir;
    // A file written through ofstream gets no execute permission, so it exists but cannot be
    // started.
    const auto not_executable = dir / "plain.txt";
    std::ofstream(not_executable) << "text";
    struct Case {
        std::string command;
        std::string prefix;
    };
    // The first command is not found at all, the second is found but may not be run.
    const std::vector<Case> cases{
        {"no-such-connector-program", "Could not start no-such-connector-program: "},
        {not_executable.string(), "Could not start " + not_executable.string() + ": "},
    };
    for (const auto& c : cases) {
        auto opened = run(Client::stdio(c.command, {}, {}));
        ASSERT_FALSE(opened.ok()) << c.command;
        EXPECT_TRUE(opened.error().text().starts_with(c.prefix)) << opened.error().text();
        // Some reason must follow the prefix; its wording is left open.
        EXPECT_GT(opened.error().text().size(), c.prefix.size());
    }
}

TEST_F(ClientTest, a_silent_server_fails_the_handshake_and_is_killed) {
    hubtest::TempDir dir;
    const auto pid_file = dir / "pid";
    // The shell writes its own pid, and exec keeps that pid for the sleep, so the file names the
    // very process the client started. It is needed because a failed opening returns no client to
    // ask.
    auto opened = run(Client::stdio("sh", {"-c", "echo $$ > " + pid_file.string() + "; exec sleep 1000"}, {},
                                    Limits{.request = 120s, .handshake = 300ms}));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "The server did not answer in time.");
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    errno = 0;
    // Checked once without polling: by the time the failure is returned, the child must already be
    // killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ClientTest, a_server_without_protocol_version_fails_the_handshake) {
    // Answers the first line with a result lacking protocolVersion, then
    // records whatever else it receives.
    hubtest::TempDir dir;
    const auto rest = dir / "rest";
    // After its one answer the script copies all further input to the file until its input ends or
    // it is killed.
    const std::string script = "read line; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{}}}'; cat > " +
                               rest.string();
    auto opened = run(Client::stdio("sh", {"-c", script}, {}));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "The server did not complete the MCP handshake.");
    std::ifstream in(rest);
    // The extra parentheses keep the compiler from reading this line as the declaration of a
    // function.
    std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received.find("notifications/initialized"), std::string::npos);
}

TEST_F(ClientTest, writes_one_compact_line_per_message_and_times_out_unmatched_answers) {
    // Records the lines it gets; answers the handshake, then answers the
    // next request under its id as a string only.
    hubtest::TempDir dir;
    const auto lines = dir / "lines";
    // The three reads take the initialize request, the initialized notification and the ping. The
    // final sleep keeps the output open, so the ping has to run into its limit instead of finding
    // the connection closed. The server's older protocol version is accepted.
    const std::string script =
        "read a; echo \"$a\" >> " + lines.string() +
        "; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2024-11-05\"}}'"
        "; read b; echo \"$b\" >> " + lines.string() +
        "; read c; echo \"$c\" >> " + lines.string() +
        "; echo '{\"jsonrpc\":\"2.0\",\"id\":\"2\",\"result\":{}}'; exec sleep 1000";
    // The short limit applies to the ping; the handshake gets 20 s so that a slow start of the
    // shell does not fail the test.
    auto client = open_stdio("sh", {"-c", script}, {}, Limits{.request = 300ms, .handshake = 20s});
    auto answer = run(client->request("ping", Json{{"n", 1}}));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), "ping timed out.");
    std::vector<std::string> got;
    // The script may still be writing when the ping times out. The result of the wait is not
    // needed, since the comparison at the end shows any missing line.
    hubtest::eventually(
        [&] {
            // Each try reads the file from its start, so the lines of the try before must go.
            got.clear();
            std::ifstream in(lines);
            for (std::string line; std::getline(in, line);) got.push_back(line);
            return got.size() >= 3;
        },
        30s);
    run(client->close());
    const std::vector<std::string> expected{
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"Quenda","version":"0.1.0"}}})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"id":2,"jsonrpc":"2.0","method":"ping","params":{"n":1}})",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(ClientTest, after_the_server_ends_requests_fail_at_once) {
    auto client = open_stdio(node_program(), sdk_peer_args());
    const int pid = client->process_id();
    ::kill(pid, SIGKILL);
    // The kill takes effect a moment later; without this wait the call could still reach a running
    // server.
    ASSERT_TRUE(hubtest::eventually([&] { return has_exited(pid); }, 30s));
    // Its standard input is closed now: the next request fails at once.
    auto called = run(client->call_tool("count-lists", Json::object()));
    ASSERT_FALSE(called.ok());
    const std::string text = called.error().text();
    // Only the prefix is fixed, because the reason after it may differ with how the client notices
    // the end.
    EXPECT_TRUE(text.starts_with("The server stopped: ")) << text;
    run(client->close());
}

TEST_F(ClientTest, a_server_that_ends_during_a_call_fails_the_call_at_once) {
    // Each answers the handshake, reads the initialized notification and the
    // call, then ends without answering: by exiting, or killed by a signal.
    const std::string handshake =
        "read a; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2024-11-05\"}}'; read b; read c; ";
    // An exit with a code and a death by signal must read the same to the caller: the error below
    // names neither.
    const std::vector<std::string> endings{"exit 3", "kill -KILL $$"};
    for (const auto& ending : endings) {
        // The default request limit is two minutes; the call must not wait it out.
        auto client = open_stdio("sh", {"-c", handshake + ending});
        const auto started = std::chrono::steady_clock::now();
        auto called = run(client->call_tool("anything", Json::object()));
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(called.ok()) << ending;
        EXPECT_EQ(called.error().text(), "The server stopped: the connection was closed") << ending;
        // Generous for a slow machine, yet far below the default limit, so a call that waited for
        // its limit would fail here.
        EXPECT_LT(waited, 20s) << ending;
        run(client->close());
    }
}

TEST_F(ClientTest, a_server_that_stops_reading_times_out_each_message) {
    // Answers the handshake, reads the initialized notification, then never
    // reads again: a long request fills its input pipe.
    const std::string script =
        "read a; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2024-11-05\"}}'; read b; "
        "exec sleep 1000";
    auto client = open_stdio("sh", {"-c", script}, {}, Limits{.request = 300ms, .handshake = 20s});
    const std::string long_message(3 * 1024 * 1024, 'm');
    // The 3 MiB message cannot fit in the pipe, so the write itself gets stuck. The limit must
    // therefore cover the sending of a request and not only the wait for its answer.
    auto called = run(client->call_tool("echo", Json{{"message", long_message}}));
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().text(), "tools/call timed out.");
    // The next request does not wait behind the first for ever either.
    auto pinged = run(client->request("ping", Json::object()));
    ASSERT_FALSE(pinged.ok());
    EXPECT_EQ(pinged.error().text(), "ping timed out.");
    run(client->close());
}

TEST_F(ClientTest, an_endless_output_line_ends_the_connector) {
    // With a request limit of 600 s, an end within the 60 s and 30 s allowed below cannot come
    // from that limit.
    auto client = open_stdio(node_program(), sdk_peer_args(), {}, Limits{.request = 600s, .handshake = 20s});
    const int pid = client->process_id();
    // The call never gets an answer; it is left running while the peer
    // floods its output.
    std::atomic<bool> finished{false};
    std::string outcome;
    // The task holds its own handle to the client until its frame is destroyed, which matters for
    // the count at the end.
    runtime_.spawn([](std::shared_ptr<Client> c, std::string& out, std::atomic<bool>& done) -> runtime::Task<void> {
        auto arguments = Json::object();
        auto called = co_await c->call_tool("flood", std::move(arguments));
        out = called.ok() ? called.value().text : called.error().text();
        // Set last, so the test reads `outcome` only once it is complete.
        done = true;
    }(client, outcome, finished));
    EXPECT_TRUE(hubtest::eventually([&] { return has_exited(pid); }, 60s));
    siginfo_t info{};
    ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
    // Killed by SIGKILL and not exited by itself: the peer did not end of its own accord.
    EXPECT_EQ(info.si_code, CLD_KILLED);
    EXPECT_EQ(info.si_status, SIGKILL);
    // The reader gave up on the connector: the waiting call ends with it,
    // long before its limit.
    ASSERT_TRUE(hubtest::eventually([&] { return finished.load(); }, 30s));
    EXPECT_EQ(outcome, "The server stopped: the connection was closed");
    run(client->close());
    // The flag is set before the task's frame, and the handle in it, are gone, so the count may
    // still be higher for a moment. At 1 only the test's own handle is left.
    EXPECT_TRUE(hubtest::eventually([&] { return client.use_count() == 1; }, 30s));
}

}  // namespace
}  // namespace connectors_test
