// The hub window's editor stand-in: its script, and the page it plays in a
// headless shell whose command handler records what the page invokes.
#include "editor_stand_in/editor_page.h"

#include "core/json.h"
#include "support/env.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

namespace {

using core::Json;
using namespace std::chrono_literals;

// One request as the hub announces it. The id, action and tool are what the tests vary; a null
// `tool` stands for a request without one.
Json call_payload(const std::string& id, const std::string& action, Json tool) {
    return Json{{"requestId", id}, {"action", action}, {"workspaceId", "w1"}, {"conversationId", "c1"},
                {"path", "/p/deck.pptx"},  {"tool", std::move(tool)}, {"args", Json::object()}};
}

TEST(EditorScript, reads_rules_and_refuses_what_it_cannot_follow) {
    auto read = editor_stand_in::parse_script(Json::parse(R"({
        "seen": "/tmp/seen.jsonl",
        "answers": [{"action": "project_call", "tool": "t", "reply": {"ok": true}, "delay_ms": 20},
                    {"action": "open", "ack": false}],
        "otherwise": {"reply": "fine"}})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->seen, std::filesystem::path("/tmp/seen.jsonl"));
    ASSERT_EQ(read->answers.size(), 2u);
    EXPECT_EQ(read->answers[0].delay, 20ms);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(read->answers[0].reply, (Json{{"ok", true}}));
    // This rule leaves out the reply as well, so it describes an editor that stays silent.
    EXPECT_FALSE(read->answers[1].ack);
    EXPECT_FALSE(read->answers[1].reply.has_value());
    ASSERT_TRUE(read->otherwise.has_value());

    // Errors in a rule name its position, counted from 0. The case with delay -5 is reported for
    // answers[1], which also shows that the empty rule {} before it is accepted.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"[]", "the editor script must be a JSON object"},
        {R"({"answers": {}})", "the editor script's \"answers\" must be a list"},
        {R"({"answers": [1]})", "answers[0] must be an object"},
        {R"({"answers": [{"ack": "no"}]})", "answers[0]: \"ack\" must be true or false"},
        {R"({"answers": [{}, {"delay_ms": -5}]})", "answers[1]: \"delay_ms\" must be a whole number"},
        {R"({"answers": [{"tool": 3}]})", "answers[0]: \"tool\" must be text"},
        {R"({"otherwise": []})", "otherwise must be an object"},
        {R"({"seen": 1})", "the editor script: \"seen\" must be text"},
    };
    for (const auto& [text, error] : refusals) {
        auto refused = editor_stand_in::parse_script(Json::parse(text));
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error(), error);
    }
}

TEST(EditorScript, the_first_matching_rule_decides_then_otherwise_then_a_refusal) {
    auto script = editor_stand_in::parse_script(Json::parse(R"({
        "answers": [{"action": "call", "tool": "a", "reply": 1},
                    {"tool": "a", "reply": 2},
                    {"action": "call", "reply": 3}]})"));
    ASSERT_TRUE(script.ok());
    // The rules are tried in order, and a field left out of a rule matches anything. "call" with
    // tool a fits all three and gets 1 from the first. "office_call" with a fits just the second,
    // which names no action. "call" without a tool falls to the third. "open" fits none, and the
    // refusal names the tool when there is one.
    const std::vector<std::tuple<std::string, std::optional<std::string>, Json>> cases{
        {"call", "a", 1}, {"office_call", "a", 2}, {"call", "b", 3}, {"call", std::nullopt, 3},
        {"open", std::nullopt, Json{{"ok", false}, {"error", "The editor stand-in has no answer for open."}}},
        {"open", "z", Json{{"ok", false}, {"error", "The editor stand-in has no answer for open z."}}},
    };
    for (const auto& [action, tool, reply] : cases) {
        EXPECT_EQ(editor_stand_in::rule_for(*script, action, tool).reply, reply) << action;
    }
    // With a fallback set, the same request that was refused above gets this reply instead.
    script->otherwise = editor_stand_in::Rule{};
    script->otherwise->reply = Json("otherwise");
    EXPECT_EQ(editor_stand_in::rule_for(*script, "open", std::nullopt).reply, Json("otherwise"));
}

// Runs a headless shell that records the commands its pages invoke. Tests open a window, emit
// requests to it and compare what calls() returns, in order.
class EditorPage : public testing::Test {
protected:
    EditorPage() {
        platform::HeadlessShellOptions options;
        options.exit_when_last_window_closes = false;
        shell.emplace(options);
        shell->set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
            {
                // The shell may call the handler while the test reads the list, so both sides take
                // the mutex. The inner block frees it before the response is sent.
                std::lock_guard lock(mutex);
                invoked.push_back(Json{{"command", request.command}, {"args", request.args}, {"window", request.window_label}});
            }
            respond(platform::InvokeResponse::value(Json(nullptr)));
        });
        EXPECT_TRUE(shell->start());
    }
    // The handler captures `this`, so the shell is asked to stop, and given up to 10 seconds for
    // it, before the members the handler writes to are destroyed.
    ~EditorPage() override {
        shell->request_exit(0);
        static_cast<void>(shell->wait_for_exit(10s));
    }

    void open_hub_window(const std::string& label = "popover-control-panel-1") {
        platform::WindowOptions window;
        window.label = label;
        window.url = "hubwindow://localhost/control-panel.html";
        ASSERT_TRUE(shell->create_window(window).ok());
    }

    // Returns a copy made under the lock, so the caller can walk through it while more calls
    // arrive.
    std::vector<Json> calls() {
        std::lock_guard lock(mutex);
        return invoked;
    }

    hubtest::TempDir dir;
    std::mutex mutex;
    std::vector<Json> invoked;
    // Declared last and so destroyed first, while the mutex and the list its handler uses still
    // exist.
    std::optional<platform::HeadlessShell> shell;
};

TEST_F(EditorPage, takes_and_answers_each_request_once_and_notes_what_it_heard) {
    const auto seen = dir / "seen.jsonl";
    // One rule for each way to react: list_files is taken and answered, save is met with silence,
    // close is taken but gets no reply, and call is answered after 150 ms.
    auto script = editor_stand_in::parse_script(Json{
        {"seen", seen.string()},
        {"answers", Json::array({Json{{"tool", "list_files"}, {"reply", {{"ok", false}, {"error", "no"}}}},
                                 Json{{"action", "save"}, {"ack", false}},
                                 Json{{"action", "close"}},
                                 Json{{"action", "call"}, {"reply", {{"ok", true}}}, {"delay_ms", 150}}})}});
    ASSERT_TRUE(script.ok()) << script.error();
    editor_stand_in::install_editor_page(*shell, std::make_shared<const editor_stand_in::Script>(*script));
    open_hub_window();

    // Announced until taken: the page is loaded once one reaches it.
    const Json first = call_payload("r1", "office_call", "list_files");
    // An event emitted before the page listens is lost, so r1 is repeated until its two calls, ack
    // and reply, have come in. The page may hear it many times by then and must still answer it
    // once.
    ASSERT_TRUE(hubtest::eventually([&] {
        shell->emit("mcp-editor-call", first);
        return calls().size() >= 2;
    }));
    shell->emit("mcp-editor-call", first);
    shell->emit("mcp-editor-call", call_payload("r2", "save", nullptr));
    shell->emit("mcp-editor-call", call_payload("r3", "close", nullptr));
    // Taken before the request is sent, so the measured time cannot come out shorter than the
    // delay itself.
    const auto sent = std::chrono::steady_clock::now();
    shell->emit("mcp-editor-call", call_payload("r4", "call", "inspect"));
    // Five calls are due: two for r1, none for r2, one for r3 and two for r4.
    ASSERT_TRUE(hubtest::eventually([&] { return calls().size() >= 5; }));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
    // Leaves time for a surplus call, such as a second answer to r1, to arrive and spoil the exact
    // comparison below.
    std::this_thread::sleep_for(100ms);

    const std::vector<Json> expected{
        Json{{"command", "mcp_editor_ack"}, {"args", {{"requestId", "r1"}}}, {"window", "popover-control-panel-1"}},
        Json{{"command", "mcp_editor_reply"}, {"args", {{"requestId", "r1"}, {"reply", {{"ok", false}, {"error", "no"}}}}},
             {"window", "popover-control-panel-1"}},
        Json{{"command", "mcp_editor_ack"}, {"args", {{"requestId", "r3"}}}, {"window", "popover-control-panel-1"}},
        Json{{"command", "mcp_editor_ack"}, {"args", {{"requestId", "r4"}}}, {"window", "popover-control-panel-1"}},
        Json{{"command", "mcp_editor_reply"}, {"args", {{"requestId", "r4"}, {"reply", {{"ok", true}}}}},
             {"window", "popover-control-panel-1"}},
    };
    EXPECT_EQ(calls(), expected);

    // The log has one JSON object per line. It notes r2 although that got no answer, and r1 once
    // despite the repeats.
    std::istringstream lines(hubtest::read_file(seen));
    std::vector<std::string> heard;
    for (std::string line; std::getline(lines, line);) heard.push_back(Json::parse(line)["requestId"]);
    EXPECT_EQ(heard, (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
}

TEST_F(EditorPage, plays_only_the_hub_window) {
    // Even an empty script answers in the hub window, with the refusal for unmatched requests. The
    // silence below therefore comes from the window's label.
    editor_stand_in::install_editor_page(*shell, std::make_shared<const editor_stand_in::Script>());
    open_hub_window("popover-menu-1");
    // Repeats the request for about 200 ms, so that a page slow to load would still hear it.
    for (int turn = 0; turn < 20; ++turn) {
        shell->emit("mcp-editor-call", call_payload("r1", "open", nullptr));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(EditorPage, is_installed_from_the_environment_only_in_isolated_mode_with_a_readable_script) {
    hubtest::write_file(dir / "good.json", R"({"otherwise": {"reply": {"ok": true}}})");
    hubtest::write_file(dir / "bad.json", R"({"answers": 1})");
    struct Case {
        std::optional<std::string> eval;
        std::optional<std::string> script;
        bool installed;
    };
    const std::vector<Case> cases{
        {"1", (dir / "good.json").string(), true},
        {"1", " " + (dir / "good.json").string() + " ", true},
        {"0", (dir / "good.json").string(), false},
        {std::nullopt, (dir / "good.json").string(), false},
        {"1", std::nullopt, false},
        {"1", (dir / "bad.json").string(), false},
        {"1", (dir / "missing.json").string(), false},
    };
    int window = 0;
    for (const Case& c : cases) {
        // Declared inside the loop so that each case's settings end with it and do not reach the
        // next.
        hubtest::ScopedEnv env;
        c.eval ? env.set("PLOTWRIGHT_EVAL", *c.eval) : env.unset("PLOTWRIGHT_EVAL");
        c.script ? env.set(editor_stand_in::kScriptVariable, *c.script) : env.unset(editor_stand_in::kScriptVariable);
        // Each case starts from a shell without the stand-in.
        shell->set_driver_factory("popover-control-panel-", nullptr);
        editor_stand_in::install_from_environment(*shell);
        // Windows of earlier cases stay open and may still answer, and `invoked` is not cleared
        // between cases. A new label for each case lets the search below count this window's calls
        // alone.
        const std::string label = "popover-control-panel-" + std::to_string(++window);
        open_hub_window(label);
        const std::string id = "case-" + std::to_string(window);
        // A case that expects an answer stops waiting at the first one, so its limit can be
        // generous. A case that expects none has to wait out its whole limit, which is why that
        // one is short.
        const bool answered = hubtest::eventually(
            [&] {
                shell->emit("mcp-editor-call", call_payload(id, "open", nullptr));
                const auto made = calls();
                return std::any_of(made.begin(), made.end(), [&](const Json& call) { return call["window"] == label; });
            },
            c.installed ? 5000ms : 300ms);
        EXPECT_EQ(answered, c.installed) << c.eval.value_or("-") << " " << c.script.value_or("-");
    }
}

}  // namespace
