// The adapter's MCP server as a client drives it: bytes in on one pipe,
// bytes out on another.
#include "core/json.h"
#include "mcp/catalog.h"
#include "mcp/dispatch.h"
#include "mcp/hub_client.h"
#include "mcp/project_tools.h"
#include "mcp/stdio.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

// What one run of the server left behind. An empty `fatal` means the server came to the end of its
// input in good order, so a test can tell a normal end from a framing fault that left the same
// output.
struct Served {
    std::string output;
    std::optional<std::string> fatal;  // the error that ended the server
};

// Runs the real server loop in this process, with pipes in place of the client. Each test gets a
// fresh home without a port file, so the server finds no Hub to tell about its client unless a
// derived fixture writes one.
class StdioTest : public testing::Test {
protected:
    // Whether the Hub was told about the client is remembered outside this fixture and would carry
    // over from test to test. The reset happens once per test, so several serve() calls within one
    // test still share that memory.
    StdioTest() { mcp::stdio::testing::reset_notice(); }

    // Feeds `input` to the server and collects everything it writes.
    Served serve(const std::string& input) {
        // Index 0 is the read end and index 1 the write end: the server gets in[0] and out[1], the
        // two threads use in[1] and out[0].
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        // A pipe holds only a limited amount, so writing a 65 MiB input from this thread would
        // block before the server had started to read. Closing in[1] at the end is what gives the
        // server its end of input; without it the server would wait for another message.
        std::thread feeder([&] {
            std::string_view rest = input;
            while (!rest.empty()) {
                // A write may take only part of what it is offered, so `rest` moves on by the
                // count returned and the loop offers the remainder.
                const ssize_t n = ::write(in[1], rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(in[1]);
        });
        std::string output;
        // Drains the replies while the server runs. Otherwise a long output would fill the pipe,
        // the server would block in its write and stop reading, and the feeder would be stuck as
        // well.
        std::thread reader([&] {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<std::size_t>(n));
        });
        // Runs on the test's own thread and returns at the end of the input or at a fault. out[1]
        // has to be closed before the reader is joined, because the reader's loop ends only once
        // no write end is left open.
        auto status = mcp::stdio::serve(in[0], out[1], client, runtime);
        ::close(out[1]);
        // in[0] stays open until the feeder is done, so closing it cannot raise SIGPIPE in a
        // feeder that is still writing. It also means that an input which stops the server early
        // has to fit into the pipe, as the short ones of the framing faults do.
        feeder.join();
        reader.join();
        ::close(in[0]);
        ::close(out[0]);
        // `output` is filled by the reader thread and may be read here only because that thread
        // has been joined.
        return {output, status.ok() ? std::nullopt : std::optional<std::string>(status.error())};
    }

    // The order matters at the end of a test: members are destroyed in reverse, so the client goes
    // first, then the runtime, and the isolated home last.
    hubtest::IsolatedHome home;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    mcp::HubClient client;
};

// The length counts bytes of the body alone, and no line feed follows it: the next message starts
// right after the last byte.
std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// 40 bytes, the number that cases with a handwritten Content-Length announce. Changing this text
// means changing those numbers too.
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// 36 bytes. Replies are compared as exact text, with their members in byte order: id, jsonrpc,
// result.
constexpr const char* kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
// The id is null because a message that cannot be parsed has no id to give back.
constexpr const char* kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// A reply takes the framing of the message it answers, even when the two framings alternate on one
// stream. After a message that is not JSON the server goes on, which the cases show by putting a
// ping behind the bad message and expecting its answer.
TEST_F(StdioTest, answers_each_message_in_its_own_framing) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // In the case with two lengths, 5 comes first and +40 last. Taking 5 would cut the ping short
    // and give a parse error, so the single pong proves that 40 was used.
    const Case cases[] = {
        {"line", std::string(kPing) + "\n", std::string(kPong) + "\n"},
        {"content-length", framed(kPing), "Content-Length: 36\r\n\r\n" + std::string(kPong)},
        {"mixed", framed(kPing) + "\r\n" + kPing + "\n" + framed(kPing),
         framed(kPong) + kPong + "\n" + framed(kPong)},
        {"blank lines and white-space lines skipped", "\n\r\n  \n" + std::string(kPing) + "\n \t \n\n" + framed(kPing),
         std::string(kPong) + "\n" + framed(kPong)},
        {"last line without a line feed", kPing, std::string(kPong) + "\n"},
        {"header name in any case, no blank, other headers, last length wins, plus sign",
         "CONTENT-LENGTH:5\r\ncontent-type: application/json\r\ncontent-length: +40\r\n\r\n" + std::string(kPing),
         framed(kPong)},
        {"a line of blanks in the headers is not the end of them",
         "Content-Length: 40\r\n   \r\n\r\n" + std::string(kPing), framed(kPong)},
        {"empty body is a parse error in its framing", "Content-Length: 0\r\n\r\n" + std::string(kPing) + "\n",
         framed(kParseError) + kPong + "\n"},
        {"lone brace", "{\n" + std::string(kPing) + "\n", std::string(kParseError) + "\n" + kPong + "\n"},
        {"two values", std::string(kPing) + " " + kPing + "\n", std::string(kParseError) + "\n"},
        {"trailing garbage", std::string(kPing) + "x\n", std::string(kParseError) + "\n"},
        {"text after a NUL byte", std::string(kPing) + std::string(1, '\0') + "x\n" + kPing + "\n",
         std::string(kParseError) + "\n" + kPong + "\n"},
        // Bytes that are not UTF-8 are a message that is not JSON, not the end.
        {"line not UTF-8", "\"\xc3\x28\"\n" + std::string(kPing) + "\n", std::string(kParseError) + "\n" + kPong + "\n"},
        {"body not UTF-8", "Content-Length: 3\r\n\r\n\"\xff\"" + framed(kPing), framed(kParseError) + framed(kPong)},
        // An escaped half of a surrogate pair is JSON a client's string
        // cut between the halves gives: the request is answered.
        {"a lone surrogate escape", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"note":"cut \ud83d"}})" "\n",
         std::string(kPong) + "\n"},
    };
    // Each case has a server and pipes of its own, so bytes left over from one case cannot reach
    // the next.
    for (const auto& c : cases) {
        const auto served = serve(c.input);
        EXPECT_EQ(served.output, c.output) << c.name;
        EXPECT_FALSE(served.fatal) << c.name << ": " << served.fatal.value_or("");
    }
}

// Faults in the framing leave no known place where the next message starts, so they end the
// server, whereas a bad message inside sound framing only gets an error reply.
TEST_F(StdioTest, framing_faults_end_the_server_with_their_text) {
    struct Case {
        const char* name;
        std::string input;
        std::string fatal;
    };
    // The last case pads an otherwise valid header to 18 + 9000 = 9018 bytes, past the limit of
    // 8192. The case that ends in the body delivers 7 of the 36 bytes announced.
    const Case cases[] = {
        {"negative length", "Content-Length: -5\r\n\r\n", "invalid Content-Length: -5"},
        {"words for a length", "Content-Length: ten\r\n\r\n", "invalid Content-Length: ten"},
        {"too large for 64 bits", "Content-Length: 99999999999999999999\r\n\r\n",
         "invalid Content-Length: 99999999999999999999"},
        {"blank before the colon", "Content-Length : 36\r\n\r\n" + std::string(kPing),
         "Content-Length framing missing Content-Length header"},
        {"input ends in the headers", "Content-Length: 36\r\n", "stdin closed while reading Content-Length headers"},
        {"input ends in the body", "Content-Length: 36\r\n\r\n{\"id\":1", "stdin body read error: unexpected end of input"},
        {"header line past its limit", "Content-Length: 36" + std::string(9000, ' ') + "\r\n\r\n" + std::string(kPing),
         "stdin header read error: a header line is longer than 8192 bytes"},
    };
    for (const auto& c : cases) {
        const auto served = serve(c.input);
        // "(none)" stands in for a server that ended normally, so such a case fails with a
        // readable difference.
        EXPECT_EQ(served.fatal.value_or("(none)"), c.fatal) << c.name;
    }
}

TEST_F(StdioTest, refuses_a_huge_content_length_without_allocating_it_and_stays_in_step) {
    // 65 MiB announced and sent: skipped in small pieces, answered with an
    // error, and the next message is read from the right place.
    const std::size_t huge = std::size_t{65} * 1024 * 1024;
    // 65 MiB is 68157440 bytes, one MiB over the limit of 67108864. The announced length and the
    // blanks sent agree, so the framing itself is sound and only the size is refused.
    std::string input = "Content-Length: " + std::to_string(huge) + "\r\n\r\n";
    input.append(huge, ' ');
    // The ping begins right behind the last blank. Skipping one byte too few or too many would
    // spoil its header and the pong would be missing.
    input += framed(kPing);
    const auto served = serve(input);
    EXPECT_FALSE(served.fatal);
    EXPECT_EQ(served.output,
              framed(R"({"error":{"code":-32600,"message":"Content-Length 68157440 exceeds the limit of 67108864 bytes"},"id":null,"jsonrpc":"2.0"})") +
                  framed(kPong));
}

TEST_F(StdioTest, refuses_a_line_over_the_limit_without_holding_it_and_stays_in_step) {
    // No line feed comes before the limit is passed, so the server has to refuse the line before
    // it knows where it ends, then drop the rest up to the line feed added below.
    std::string input(std::size_t{65} * 1024 * 1024, 'x');
    input += "\n";
    input += std::string(kPing) + "\n";
    const auto served = serve(input);
    EXPECT_FALSE(served.fatal);
    EXPECT_EQ(served.output,
              std::string(R"({"error":{"code":-32600,"message":"message line exceeds the limit of 67108864 bytes"},"id":null,"jsonrpc":"2.0"})") +
                  "\n" + kPong + "\n");
}

// Whether a reply is due depends on both the id and the method. A null id counts as an id, a ping
// without any id gets silence, and `initialized` gets none even with an id.
TEST_F(StdioTest, replies_follow_the_method_table) {
    struct Case {
        const char* name;
        const char* request;
        const char* reply;  // "" for none
    };
    // The two unknown names near the end differ in kind: an unknown resource is a JSON-RPC error,
    // while an unknown tool is a successful reply whose result carries isError, with the text as
    // its content.
    const Case cases[] = {
        {"text id", R"({"id":"a","method":"ping"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
        {"null id", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {"object id", R"({"id":{"k":[1]},"method":"ping"})", R"({"id":{"k":[1]},"jsonrpc":"2.0","result":{}})"},
        {"number id in its shortest form", R"({"id":1.50,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {"ping without id", R"({"method":"ping"})", ""},
        {"tools/call without id", R"({"method":"tools/call","params":{"name":"x"}})", ""},
        {"unknown notification", R"({"method":"prompts/list"})", ""},
        {"initialized with an id", R"({"id":3,"method":"initialized"})", ""},
        {"notifications/initialized", R"({"method":"notifications/initialized"})", ""},
        {"batch", R"([{"id":1,"method":"ping"}])", ""},
        {"number", "42", ""},
        {"unknown method", R"({"id":4,"method":"prompts/list"})",
         R"({"error":{"code":-32601,"message":"Method not found: prompts/list"},"id":4,"jsonrpc":"2.0"})"},
        {"no method", R"({"id":5})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":5,"jsonrpc":"2.0"})"},
        {"method of another case", R"({"id":6,"method":"PING"})",
         R"({"error":{"code":-32601,"message":"Method not found: PING"},"id":6,"jsonrpc":"2.0"})"},
        {"unknown resource", R"({"id":7,"method":"resources/read","params":{"uri":"plotwright://guide/Workflow"}})",
         R"({"error":{"code":-32602,"message":"Unknown resource: plotwright://guide/Workflow"},"id":7,"jsonrpc":"2.0"})"},
        {"unknown tool", R"({"id":8,"method":"tools/call","params":{"name":"read_file"}})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: read_file","type":"text"}],"isError":true}})"},
    };
    for (const auto& c : cases) {
        const auto served = serve(std::string(c.request) + "\n");
        // `*c.reply` looks at the first character, so an empty string means that nothing at all
        // may be written, not even a line feed.
        EXPECT_EQ(served.output, *c.reply ? std::string(c.reply) + "\n" : "") << c.name;
    }
}

TEST_F(StdioTest, tools_list_answers_the_catalog_without_the_tools_this_channel_hides_in_the_brand_s_words) {
    // With both variables unset the default channel is in force, whatever the environment of the
    // test run says.
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_ENV");
    env.unset("PLOTWRIGHT_HUB_ENV");
    const auto served = serve(R"({"id":9,"method":"tools/list"})" "\n");
    auto reply = core::read_json(served.output);
    ASSERT_TRUE(reply.ok()) << served.output;
    const core::Json& tools = (*reply)["result"]["tools"];
    std::vector<std::string> expected;
    for (const core::Json& tool : mcp::tools::catalog()) {
        const std::string name = tool["name"];
        // These are the tools the default channel leaves out. A tool that becomes hidden or
        // visible there has to be changed here as well.
        if (name != "list_open_presentations" && name != "place_chart" && name != "explain_label_placement") {
            expected.push_back(name);
        }
    }
    std::vector<std::string> names;
    for (const core::Json& tool : tools) names.push_back(tool["name"]);
    // Comparing the lists as a whole also fixes the order, which has to be the catalog's.
    EXPECT_EQ(names, expected);
    // The brand rewrite is checked on the raw output, so a leftover in any description or schema
    // is found, not just one in a name.
    EXPECT_EQ(served.output.find("Plotwright Hub"), std::string::npos);
    EXPECT_EQ(served.output.find("~/.plotwright/"), std::string::npos);
    EXPECT_NE(served.output.find("~/.quenda/exports/"), std::string::npos);
}

// The list is written once per channel; the channel, read from the
// environment at every call, is the one thing it depends on that can change
// while the adapter runs. Each change, back and forth, gives the list of the
// channel now in force, written as the reply value would be written.
TEST_F(StdioTest, the_tool_list_is_written_afresh_for_the_channel_in_force_at_each_call) {
    // An empty optional means the variable is unset, which is a different state from an empty
    // value.
    struct Step {
        std::optional<std::string> env;
        std::optional<std::string> hub_env;
        bool acceptance;
    };
    // PLOTWRIGHT_ENV decides when it is set: "production" beats a hub_env of "acceptance". With it
    // unset PLOTWRIGHT_HUB_ENV counts, and " Acceptance " shows that blanks and case do not matter
    // there. Returning to the default between the steps would expose a list kept from the channel
    // before.
    const Step steps[] = {
        {std::nullopt, std::nullopt, false},  {"acceptance", std::nullopt, true},
        {std::nullopt, std::nullopt, false},  {std::nullopt, " Acceptance ", true},
        {"production", "acceptance", false},  {std::nullopt, "acceptance", true},
        {"staging", std::nullopt, false},
    };
    // One id of each shape, since the id is the part of the reply that differs between calls on
    // one channel. The null id is present in the request and so gets its reply.
    const core::Json ids[] = {1, "a", nullptr, core::Json{{"x", {1, "y"}}}, 1.5, -7};
    hubtest::ScopedEnv env;
    for (const Step& step : steps) {
        step.env ? env.set("PLOTWRIGHT_ENV", *step.env) : env.unset("PLOTWRIGHT_ENV");
        step.hub_env ? env.set("PLOTWRIGHT_HUB_ENV", *step.hub_env) : env.unset("PLOTWRIGHT_HUB_ENV");
        for (const core::Json& id : ids) {
            const core::Json request{{"id", id}, {"jsonrpc", "2.0"}, {"method", "tools/list"}};
            // The same request goes two ways: written_reply gives finished text, handle_message a
            // value. They have to agree byte for byte once the value is written with sorted
            // members.
            const auto written = mcp::dispatch::written_reply(request);
            ASSERT_TRUE(written.has_value());
            const auto reply = runtime.block_on(mcp::dispatch::handle_message(request, client));
            ASSERT_TRUE(reply.ok() && reply->has_value());
            EXPECT_EQ(*written, core::to_sorted_json(**reply)) << id.dump();
            // list_open_presentations is listed on the acceptance channel only, so its presence
            // tells which channel the text was written for.
            const bool preview_listed =
                written->find(R"("name":"list_open_presentations")") != std::string::npos;
            EXPECT_EQ(preview_listed, step.acceptance) << step.env.value_or("-") << " " << step.hub_env.value_or("-");
        }
    }
    // Through the server, in both framings.
    env.set("PLOTWRIGHT_ENV", "acceptance");
    // The raw string holds real line breaks, so the header lines of the second message end in a
    // bare line feed. Its body is 30 bytes long, as announced.
    const auto served = serve(R"({"id":3,"method":"tools/list"})" "\n" R"(Content-Length: 30

{"id":4,"method":"tools/list"})");
    const core::Json request{{"id", 3}, {"method", "tools/list"}};
    const std::string line = *mcp::dispatch::written_reply(request);
    // This name hides the function framed() for the rest of the test, hence the header written out
    // in the comparison below.
    const std::string framed = *mcp::dispatch::written_reply(core::Json{{"id", 4}, {"method", "tools/list"}});
    EXPECT_EQ(served.output, line + "\n" + fmt::format("Content-Length: {}\r\n\r\n", framed.size()) + framed);
}

TEST(ToolList, only_a_tools_list_request_has_a_written_reply) {
    // The first message has the right method but no id. The others have another method, one that
    // differs in case, one that is not text, none at all, or are no object. Each has to give an
    // empty result and not fail.
    const char* const messages[] = {
        R"({"method":"tools/list"})", R"({"id":1,"method":"ping"})", R"({"id":1,"method":"tools/List"})",
        R"({"id":1,"method":["tools/list"]})", R"({"id":1})", R"(["tools/list"])", R"("tools/list")",
    };
    for (const char* message : messages) {
        EXPECT_FALSE(mcp::dispatch::written_reply(core::read_json(message).value()).has_value()) << message;
    }
}

// A picture's reply is larger than any pipe the client may have left small:
// the framing and the body arrive whole and in order however many turns the
// writes take.
TEST(StdioOutput, a_reply_larger_than_the_pipe_arrives_whole_in_either_framing) {
    std::string body = R"({"id":7,"jsonrpc":"2.0","result":{"data":")";
    // The repeating alphabet makes misplaced pieces visible: 4096 is no multiple of 26, so two
    // swapped pages would not match.
    for (int i = 0; i < 300'000; ++i) body += static_cast<char>('A' + i % 26);
    body += R"("}})";
    const struct {
        bool content_length;
        // The body is 42 + 300000 + 3 = 300045 bytes, which is the length the header has to
        // announce.
        std::string expected;
    } cases[] = {{true, fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body)}, {false, body + "\n"}};
    for (const auto& c : cases) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // The smallest pipe there is, so that every write is partial.
        ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        std::string received;
        // Has to run before the write below, which cannot finish until somebody empties the pipe.
        std::thread reader([&] {
            char chunk[1000];
            ssize_t n;
            while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
        });
        const auto written = mcp::stdio::write_message_text(out[1], body, c.content_length);
        ::close(out[1]);
        reader.join();
        ::close(out[0]);
        EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
        // The sizes are compared by value and the texts only as true or false, so a failure prints
        // two numbers and not 300 KB of letters.
        EXPECT_EQ(received.size(), c.expected.size()) << c.content_length;
        EXPECT_TRUE(received == c.expected) << c.content_length;
    }
}

TEST(StdioOutput, a_pipe_is_enlarged_for_a_picture_and_anything_else_left_alone) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const int before = ::fcntl(out[1], F_GETPIPE_SZ);
    // Returns nothing to check, so the pipe's size before and after is the only evidence of what
    // it did.
    mcp::stdio::enlarge_output_pipe(out[1]);
    const int after = ::fcntl(out[1], F_GETPIPE_SZ);
    // The system's limit for unprivileged processes decides how far it grows.
    long limit = 0;
    // When the limit cannot be read it stays 0, and unless the test runs as root only the weaker
    // check applies.
    if (FILE* file = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(file, "%ld", &limit) != 1) limit = 0;
        std::fclose(file);
    }
    // Root can go past the limit, so the full 1 MiB is expected there too. Elsewhere the request
    // may be refused, and all that is required is that the pipe did not shrink.
    if (limit >= 1024 * 1024 || ::geteuid() == 0) {
        EXPECT_EQ(after, 1024 * 1024);
    } else {
        EXPECT_GE(after, before);
    }
    ::close(out[0]);
    ::close(out[1]);

    // A descriptor that is no pipe is not touched, and the call does not fail.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null_fd, 0);
    mcp::stdio::enlarge_output_pipe(null_fd);
    // -1 confirms that /dev/null really is a descriptor without a pipe size, so the call above did
    // meet that case.
    EXPECT_EQ(::fcntl(null_fd, F_GETPIPE_SZ), -1);
    ::close(null_fd);
}

// An initialize without an id is answered, unlike a ping without one, and the reply carries a null
// id.
TEST_F(StdioTest, initialize_answers_its_own_protocol_version_with_null_id_when_asked_without_one) {
    const auto served = serve(R"({"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
    auto reply = core::read_json(served.output);
    ASSERT_TRUE(reply.ok()) << served.output;
    EXPECT_TRUE((*reply)["id"].is_null());
    const auto& result = (*reply)["result"];
    // The client asked for 2025-06-18; the server names the version it speaks and does not echo
    // the request.
    EXPECT_EQ(result["protocolVersion"], "2024-11-05");
    // Whole objects are compared here and in the next check, so an added member fails the test as
    // a missing one does.
    EXPECT_EQ(result["serverInfo"], core::Json({{"name", "quenda"}, {"version", "0.1.0"}}));
    EXPECT_EQ(result["capabilities"], core::Json({{"resources", core::Json::object()}, {"tools", core::Json::object()}}));
    const std::string instructions = result["instructions"];
    EXPECT_NE(instructions.find("quenda --mcp"), std::string::npos);
    EXPECT_EQ(instructions.find("Plotwright Hub"), std::string::npos);
    // The rewrite replaces particular phrases, not every "Plotwright": the name of the Chrome
    // extension has to survive it.
    EXPECT_NE(instructions.find("Plotwright Chrome extension"), std::string::npos);
    // The generated tool set's guide follows after an empty line; it names
    // no product word, so the brand rewrite leaves it as it is.
    const std::string generated = mcp::project_tools::generated_instructions().value_or("");
    // Without this check an empty guide would reduce the next one to a search for two line feeds
    // at the end.
    EXPECT_FALSE(generated.empty());
    EXPECT_TRUE(instructions.ends_with("\n\n" + generated));
}

// Adds a fake Hub and the two files through which the server finds it. The files are written in
// the constructor body, when the home and the fake both exist and the port is known.
class ClientNoticeTest : public StdioTest {
protected:
    ClientNoticeTest() {
        hubtest::write_file(home.home() / "mcp-port", std::to_string(hub.port()) + "\n");
        hubtest::write_file(home.home() / "mcp-token", "0123456789abcdef0123456789abcdef\n");
    }
    hubtest::FakeHttpServer hub;
};

// The first line fails to parse and must not use up the one notice. The second sends it, and the
// third, from another client name, must not replace it.
TEST_F(ClientNoticeTest, the_first_message_with_a_method_tells_the_hub_once) {
    hub.expect("POST", "/mcp/client_seen")
        .header("X-Plotwright-Token", "0123456789abcdef0123456789abcdef")
        .header("Content-Type", "application/json")
        .reply(200, R"({"ok":true})");
    const std::string input = std::string("{\n") +  // not JSON: no notice
                              R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})" "\n"
                              R"({"id":2,"method":"initialize","params":{"clientInfo":{"name":"cursor"}}})" "\n";
    const auto served = serve(input);
    EXPECT_FALSE(served.fatal);
    ASSERT_TRUE(hub.verify());
    // The notice is the first request to reach the fake, so no liveness probe comes before it.
    // verify() is asserted first, so at(0) has a request to return.
    const auto notice = core::read_json(hub.requests().at(0).body);
    ASSERT_TRUE(notice.ok());
    EXPECT_EQ((*notice)["clientName"], "claude-code");
    // The ancestors begin with this process's own command.
    const std::string ancestors = (*notice)["ancestors"];
    // The test program's own name is expected here, so renaming the executable means changing this
    // text.
    EXPECT_NE(ancestors.find("test_mcp"), std::string::npos) << ancestors;
    // Answers went out for all three messages.
    EXPECT_EQ(std::count(served.output.begin(), served.output.end(), '\n'), 3);
}

// A notification counts as a message with a method and so triggers the notice. The 500 stays out
// of the client's output, and the ping after it gets its normal answer.
TEST_F(ClientNoticeTest, a_failed_notice_is_not_retried_and_a_nameless_client_sends_an_empty_name) {
    hub.expect("POST", "/mcp/client_seen").reply(500, "boom");
    const auto served = serve(R"({"method":"notifications/initialized"})" "\n" R"({"id":1,"method":"ping"})" "\n");
    EXPECT_EQ(served.output, std::string(kPong) + "\n");
    ASSERT_TRUE(hub.verify());
    EXPECT_EQ(core::read_json(hub.requests().at(0).body).value()["clientName"], "");
}

// The initialize would trigger a notice, but this fixture writes no mcp-port. The reply still goes
// out, and neither a launch lock nor a port file may appear in the home.
TEST_F(StdioTest, without_a_port_file_the_notice_is_skipped_and_nothing_is_launched) {
    const auto served = serve(R"({"id":1,"method":"initialize"})" "\n");
    EXPECT_NE(served.output.find("\"protocolVersion\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.home() / "mcp-launch.lock"));
    EXPECT_FALSE(std::filesystem::exists(home.home() / "mcp-port"));
}

TEST(ProcessAncestors, lists_this_process_first_then_its_parents) {
    const std::string ancestors = mcp::stdio::process_ancestors();
    ASSERT_FALSE(ancestors.empty());
    // Only the text before the first blank is searched, so the name must be in the first entry and
    // not merely in some parent's command.
    EXPECT_NE(ancestors.substr(0, ancestors.find(' ')).find("test_mcp"), std::string::npos) << ancestors;
}

}  // namespace
