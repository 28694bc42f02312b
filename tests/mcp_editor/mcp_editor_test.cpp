// The editor relay on short timings, against a headless shell whose hub
// window is a recording page that plays the editor: it takes and answers
// requests as the test tells it, calling the relay's ack and reply as the
// front end's commands do.
#include "mcp_editor/mcp_editor.h"
#include "mcp_editor/tables.h"

#include "core/json.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "support/env.h"
#include "support/eventually.h"
#include "workspaces/conversations.h"
#include "workspaces/mcp_log.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::Json;
using namespace std::chrono_literals;

constexpr const char* kCall = "mcp-editor-call";

// The fixture ends the shell itself with request_exit, so a window that closes during a test must
// not end it first.
platform::HeadlessShellOptions quiet_shell() {
    platform::HeadlessShellOptions options;
    options.exit_when_last_window_closes = false;
    return options;
}

// In order: the pause between announcements, the deadline for ordinary calls and the longer one
// for project_call. A call nobody takes is announced again about every 50 ms, so tests that sleep
// for reemit * 6 wait 300 ms, well inside the 3 s deadline.
mcp_editor::Timings quick() { return mcp_editor::Timings{50ms, 3000ms, 6000ms}; }

// Each test gets its own home, project folder, shell and page. The order of the members matters:
// home is built first and destroyed last, so the shell, runtime and project index live entirely
// inside the isolated home. The page's reaction uses mutex, heard and on_call, which are destroyed
// before the shell, so the destructor stops the shell while they still exist.
class Relay : public testing::Test {
protected:
    // How the page treats a call it hears for the first time.
    using OnCall = std::function<void(const Json& payload)>;

    Relay() : shell(quiet_shell()), runtime(runtime::RuntimeOptions{4, 16}) {
        workspaces::reset_for_testing();
        page = std::make_shared<platform::RecordingDriver>();
        // The relay repeats an announcement under the same requestId until it is taken. Only the
        // first one reaches the handler, so a handler runs once per call however often the page
        // hears it; calls() still holds the repeats.
        page->react(kCall, [this](platform::PageContext&, const Json& payload) {
            const std::string id = payload.value("requestId", "");
            OnCall handler;
            {
                // The lock covers heard and on_call only. The handler is copied out and runs
                // without the mutex, so it can call back into the relay, or take its time, without
                // holding up answer_with.
                std::lock_guard lock(mutex);
                if (!heard.insert(id).second) return;
                handler = on_call;
            }
            if (handler) handler(payload);
        });
        // The factory hands out the one shared page each time, so a test can look at its events
        // through `page` whichever window the relay sends to.
        shell.set_driver_factory("popover-control-panel-", [this](const auto&) { return page; });
        EXPECT_TRUE(shell.start());
        std::filesystem::create_directories(dir / "project" / "inner");
        // The relay answers with canonical paths. Resolving the folder here keeps the comparisons
        // true where the temporary directory is reached through a symlink.
        root = std::filesystem::canonical(dir / "project");
        deck = make_file(root / "inner" / "deck.pptx");
        project_id = add_project(root);
    }

    // The shell must stop before any member goes, since the page's reaction holds `this`. The
    // index is cleared last, so the next test does not start with this test's project.
    ~Relay() override {
        shell.request_exit(0);
        static_cast<void>(shell.wait_for_exit(10s));
        workspaces::reset_for_testing();
    }

    // The file is written first because canonical throws for a path that does not exist. The
    // content need not be a real document: the page plays the editor and never parses it.
    static std::string make_file(const std::filesystem::path& path) {
        hubtest::write_file(path, "not really a deck");
        return std::filesystem::canonical(path).string();
    }

    // Registers the folder as a project by hand, so calls on files inside it find a project
    // instead of making one. The index is shared state, so the lock is held from the first access
    // until it is saved. Failures are recorded with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    static std::string add_project(const std::filesystem::path& folder) {
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Index& index = workspaces::index_mut();
        workspaces::Workspace project;
        project.id = workspaces::new_id();
        project.name = folder.filename().string();
        project.root = folder;
        project.added_at_ms = workspaces::now_ms();
        index.workspaces.push_back(project);
        EXPECT_TRUE(workspaces::save_index(index).ok());
        return project.id;
    }

    // Replaces the handler for calls not heard yet. A call whose id is already in `heard` is not
    // handed to the new handler, even if it is announced again.
    void answer_with(OnCall handler) {
        std::lock_guard lock(mutex);
        on_call = std::move(handler);
    }
    // Takes every call and answers it with `reply`.
    void reply_with(Json reply) {
        // The reply is captured by copy because the handler runs long after this function has
        // returned.
        answer_with([reply](const Json& payload) {
            const std::string id = payload["requestId"];
            mcp_editor::mcp_editor_ack(id);
            mcp_editor::mcp_editor_reply(id, reply);
        });
    }

    mcp_editor::App app(mcp_editor::Timings timings = quick()) { return mcp_editor::App{shell, windows, timings}; }

    // The answer once the call's log entry is written, which the answer
    // itself does not wait for.
    core::Result<Json> relay(mcp_editor::Request request, mcp_editor::Timings timings = quick()) {
        auto answer = runtime.block_on(mcp_editor::run(app(timings), std::move(request)));
        EXPECT_TRUE(mcp_editor::wait_for_log(10s));
        return answer;
    }
    // Runs the blocking relay on a thread of its own, so the test can act as the editor meanwhile.
    // std::launch::async is needed: a deferred task would not start before get(), and the test
    // would wait for an announcement that never comes. The future's destructor waits for the
    // thread, so a call cannot outlive the fixture even when an ASSERT leaves the test early.
    std::future<core::Result<Json>> relay_later(mcp_editor::Request request) {
        return std::async(std::launch::async, [this, request] { return relay(request); });
    }

    std::vector<Json> calls() const { return page->events_named(kCall); }
    // The distinct calls behind the announcements: one call announced five times counts once.
    std::set<std::string> call_ids() const {
        std::set<std::string> ids;
        for (const Json& payload : calls()) ids.insert(payload["requestId"].get<std::string>());
        return ids;
    }

    std::string conversation() {
        auto place = workspaces::mcp_project_place(root);
        EXPECT_TRUE(place.ok()) << place.error();
        return place.ok() ? (*place)["conversation_id"].get<std::string>() : std::string();
    }
    // A conversation without a log reads as an empty array, so tests can ask for its size before
    // anything was logged. Calling back() on the result needs at least one entry.
    Json log_of(const std::string& conversation_id) {
        auto file = workspaces::conversation_path(conversation_id);
        EXPECT_TRUE(file.ok()) << file.error();
        if (!file.ok()) return Json::array();
        Json body = workspaces::read_body(*file).value();
        return body.is_object() && body.contains("mcp_log") ? body["mcp_log"] : Json::array();
    }

    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
    popup::AppState windows;
    std::shared_ptr<platform::RecordingDriver> page;
    std::filesystem::path root;
    std::string deck;
    std::string project_id;

    // Guards heard and on_call, which the page's reaction and the test can reach from different
    // threads.
    std::mutex mutex;
    std::set<std::string> heard;
    OnCall on_call;
};

mcp_editor::Request call_on(std::string path, std::string tool = "inspect", Json args = Json{{"slide", 1}}) {
    return mcp_editor::Request{"call", std::move(path), std::move(tool), std::move(args), std::nullopt};
}

TEST_F(Relay, hands_the_call_to_the_editor_and_answers_its_reply_with_the_file_and_project) {
    reply_with(Json{{"ok", true}, {"text", "3 slides"}, {"image_png", "iVBOR"}});
    auto answer = relay(call_on(deck));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The editor's own fields come back untouched, and the relay adds file_path and workspace to
    // them.
    EXPECT_EQ(*answer, (Json{{"ok", true}, {"text", "3 slides"}, {"image_png", "iVBOR"}, {"file_path", deck},
                             {"workspace", root.string()}}));

    const std::vector<Json> announced = calls();
    ASSERT_FALSE(announced.empty());
    const Json& payload = announced.front();
    EXPECT_EQ(payload["action"], "call");
    EXPECT_EQ(payload["workspaceId"], project_id);
    EXPECT_EQ(payload["conversationId"], conversation());
    EXPECT_EQ(payload["path"], deck);
    EXPECT_EQ(payload["tool"], "inspect");
    EXPECT_EQ(payload["args"], (Json{{"slide", 1}}));
    EXPECT_EQ(payload["requestId"].get<std::string>().size(), 36u);

    const Json log = log_of(conversation());
    ASSERT_EQ(log.size(), 1u) << log.dump();
    const Json& entry = log[0];
    EXPECT_EQ(entry["tool"], "inspect");
    // The log names the file relative to the project root, while the answer and the announcement
    // carry the full path.
    EXPECT_EQ(entry["file"], "inner/deck.pptx");
    // Arguments are logged as serialized text, not as a JSON object, which is what lets a long one
    // be clipped.
    EXPECT_EQ(entry["args"], R"({"slide":1})");
    EXPECT_EQ(entry["ok"], true);
    EXPECT_EQ(entry["result"], "3 slides");
    // The log only notes that there was an image; the image data stays out of the entry.
    EXPECT_EQ(entry["image"], true);
    EXPECT_GE(entry["duration_ms"].get<std::int64_t>(), 0);
    EXPECT_NEAR(static_cast<double>(entry["at_ms"].get<std::int64_t>()),
                static_cast<double>(workspaces::now_ms()), 60'000.0);
    // Checks the order of the keys as well as the set. It holds only while Json keeps insertion
    // order: sorted by name, "args" would come before "at_ms".
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"at_ms", "tool", "file", "args", "ok", "result", "image", "duration_ms"}));

    // The open conversation hears of the entry; the request leaves the table.
    ASSERT_TRUE(page->wait_for_events("mcp-log-appended", 1));
    EXPECT_EQ(page->events_named("mcp-log-appended")[0], (Json{{"conversation_id", conversation()}, {"entry", entry}}));
    std::lock_guard lock(mcp_editor::pending::P().mutex);
    EXPECT_FALSE(mcp_editor::pending::P().value.contains(payload["requestId"].get<std::string>()));
}

// The tool's name is the label for call, office_call and project_call when one is given. Otherwise
// the label is the action plus "_file", so project_call without a tool becomes project_call_file.
// Two rows stand apart: "tools" is logged as file_tools, and "open" ignores the tool it was given.
// A call on the project folder itself is logged under the folder's own name.
TEST_F(Relay, names_each_call_in_the_log_by_its_tool_or_action) {
    reply_with(Json{{"ok", true}});
    struct Case {
        std::string action;
        std::optional<std::string> tool;
        bool on_folder;
        std::string tool_label;
        std::string file_label;
    };
    const std::vector<Case> cases{
        {"tools", std::nullopt, false, "file_tools", "inner/deck.pptx"},
        {"call", "render_slide", false, "render_slide", "inner/deck.pptx"},
        {"call", std::nullopt, false, "call_file", "inner/deck.pptx"},
        {"open", "ignored", false, "open_file", "inner/deck.pptx"},
        {"save", std::nullopt, false, "save_file", "inner/deck.pptx"},
        {"close", std::nullopt, false, "close_file", "inner/deck.pptx"},
        {"office_call", "list_files", true, "list_files", "project"},
        {"project_call", "get_project_settings", true, "get_project_settings", "project"},
        {"project_call", std::nullopt, true, "project_call_file", "project"},
    };
    for (const Case& c : cases) {
        mcp_editor::Request request{c.action, c.on_folder ? root.string() : deck, c.tool, Json(nullptr), std::nullopt};
        auto answer = relay(request);
        ASSERT_TRUE(answer.ok()) << c.action << ": " << answer.error();
        // The log grows through the loop because all cases share one project, so the newest entry
        // belongs to this case.
        const Json last = log_of(conversation()).back();
        EXPECT_EQ(last["tool"], c.tool_label) << c.action;
        EXPECT_EQ(last["file"], c.file_label) << c.action;
        EXPECT_EQ(last["args"], "null") << c.action;
    }
    EXPECT_EQ(log_of(conversation()).size(), cases.size());
}

TEST_F(Relay, logs_what_the_reply_says_and_passes_the_reply_on) {
    struct Case {
        Json reply;
        Json answer;
        bool ok;
        std::string result;
        bool image;
    };
    // Only a boolean true counts as success, so "ok": "yes" is logged as failed although it is
    // passed on unchanged. A failure takes its result from "error", or "Failed." when there is
    // none, and its "text" is not used. An image_png that is not a string does not count as an
    // image. Replies that are not objects have no place for file_path and workspace, so they go
    // back exactly as they came.
    const std::vector<Case> cases{
        {Json{{"ok", true}}, Json{{"ok", true}, {"file_path", deck}, {"workspace", root.string()}}, true, "", false},
        {Json{{"ok", false}, {"error", "No slide 9."}},
         Json{{"ok", false}, {"error", "No slide 9."}, {"file_path", deck}, {"workspace", root.string()}}, false,
         "No slide 9.", false},
        {Json{{"ok", false}, {"image_png", 7}},
         Json{{"ok", false}, {"image_png", 7}, {"file_path", deck}, {"workspace", root.string()}}, false, "Failed.",
         false},
        {Json{{"ok", "yes"}, {"text", "?"}},
         Json{{"ok", "yes"}, {"text", "?"}, {"file_path", deck}, {"workspace", root.string()}}, false, "Failed.", false},
        {Json("just text"), Json("just text"), false, "Failed.", false},
        {Json::array({1, 2}), Json::array({1, 2}), false, "Failed.", false},
    };
    for (const Case& c : cases) {
        reply_with(c.reply);
        auto answer = relay(call_on(deck));
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, c.answer) << c.reply.dump();
        const Json last = log_of(conversation()).back();
        EXPECT_EQ(last["ok"], c.ok) << c.reply.dump();
        EXPECT_EQ(last["result"], c.result) << c.reply.dump();
        EXPECT_EQ(last["image"], c.image) << c.reply.dump();
    }
}

TEST_F(Relay, announces_the_call_again_until_the_editor_takes_it) {
    // Taken at the third announcement, answered once the test has seen the
    // announcements stop.
    std::promise<std::string> taken;
    std::atomic<int> heard_before_taking{0};
    // on_call is unset in this test, so the fixture's own reaction answers nothing, and the only
    // ack comes from here.
    page->react(kCall, [&](platform::PageContext&, const Json& payload) {
        // Equality, not "at least": set_value throws when called twice, and a fourth announcement
        // may already be on its way when the ack is given.
        if (++heard_before_taking == 3) {
            mcp_editor::mcp_editor_ack(payload["requestId"].get<std::string>());
            taken.set_value(payload["requestId"]);
        }
    });
    auto answer = relay_later(call_on(deck));
    auto taken_id = taken.get_future();
    ASSERT_EQ(taken_id.wait_for(10s), std::future_status::ready);
    const std::string id = taken_id.get();
    const std::size_t when_taken = calls().size();
    // Time for about six more announcements at 50 ms each. If the ack did not stop them, the count
    // below would rise by more than the one allowed.
    std::this_thread::sleep_for(quick().reemit * 6);
    // One announcement may have been on its way as the ack came.
    EXPECT_LE(calls().size(), when_taken + 1);
    EXPECT_GE(when_taken, 3u);
    // Taking a call and answering it are separate steps. The reply comes some 300 ms after the ack
    // and still reaches the waiting caller, because the call's deadline has not passed.
    mcp_editor::mcp_editor_reply(id, Json{{"ok", true}, {"text", "late but fine"}});
    auto answered = answer.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ((*answered)["text"], "late but fine");
}

TEST_F(Relay, times_out_with_the_text_of_the_action_and_logs_it) {
    // The two deadlines differ so that the lower bound on the waiting time can tell them apart: a
    // project_call that gave up after the ordinary 300 ms would fail the 700 ms check.
    const mcp_editor::Timings timings{50ms, 300ms, 700ms};
    struct Case {
        std::string action;
        bool take;
        std::string text;
        std::chrono::milliseconds deadline;
    };
    // An untaken call gets the same text whatever the action. Once a call is taken the text
    // depends on the action: project_call waits for a person to click Apply, so it says that
    // nothing was applied, while the others say that the file stays open.
    const std::vector<Case> cases{
        {"open", false, "Hub's main window did not take the request. Open Quenda and call again.", timings.deadline},
        {"open", true, "Hub's editor did not finish in time. The file stays open in Hub; call again.",
         timings.deadline},
        {"office_call", true, "Hub's editor did not finish in time. The file stays open in Hub; call again.",
         timings.deadline},
        {"project_call", false, "Hub's main window did not take the request. Open Quenda and call again.",
         timings.project_deadline},
        {"project_call", true,
         "Not applied: nobody answered in Hub in time. Ask the user to click Apply in the project's MCP tool calls "
         "conversation, then call again.",
         timings.project_deadline},
    };
    for (const Case& c : cases) {
        const bool take = c.take;
        // Takes the call or ignores it, but never replies, so each case runs into its deadline.
        // `take` is copied into the handler, which stays installed after this round of the loop.
        answer_with([take](const Json& payload) {
            if (take) mcp_editor::mcp_editor_ack(payload["requestId"].get<std::string>());
        });
        // office_call and project_call work on a folder and would be refused for a file; open
        // needs the file.
        const std::string path = c.action.ends_with("_call") ? root.string() : deck;
        const auto started = std::chrono::steady_clock::now();
        auto answer = relay(mcp_editor::Request{c.action, path, "t", Json::object(), std::nullopt}, timings);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(answer.ok()) << c.action;
        EXPECT_EQ(answer.error(), c.text) << c.action;
        EXPECT_GE(waited, c.deadline) << c.action;
        // A timeout comes back to the caller as an error, not as a reply, yet it is logged with
        // the same text.
        const Json last = log_of(conversation()).back();
        EXPECT_EQ(last["ok"], false);
        EXPECT_EQ(last["result"], c.text);
    }
}

TEST_F(Relay, runs_calls_on_one_file_one_after_the_other_and_on_other_files_side_by_side) {
    // Taken at once, answered when the test says.
    answer_with([](const Json& payload) { mcp_editor::mcp_editor_ack(payload["requestId"].get<std::string>()); });
    auto first = relay_later(call_on(deck, "first"));
    // Waits until the first call is announced, so that it surely holds the file before the second
    // one starts. Started together, either could win, and the checks by name below would fail at
    // random.
    ASSERT_TRUE(hubtest::eventually([&] { return call_ids().size() == 1; }));
    auto second = relay_later(call_on(deck, "second"));
    const std::string other = make_file(root / "other.xlsx");
    auto beside = relay_later(call_on(other, "beside"));
    ASSERT_TRUE(hubtest::eventually([&] { return call_ids().size() == 2; }));
    // Gives the second call time to be announced wrongly. Without the pause the test could pass
    // merely because it looked too early.
    std::this_thread::sleep_for(quick().reemit * 6);

    std::map<std::string, std::string> id_of_tool;
    // Repeats of a call carry the same id, so the map ends with one id per tool. Two tools are
    // expected here: "first" and "beside", with "second" still held back.
    for (const Json& payload : calls()) id_of_tool[payload["tool"]] = payload["requestId"];
    ASSERT_EQ(id_of_tool.size(), 2u) << "the second call on the file was announced before the first ended";
    EXPECT_TRUE(id_of_tool.contains("first"));
    EXPECT_TRUE(id_of_tool.contains("beside"));

    // Answering the other file first shows that it does not depend on the call still open on the
    // deck.
    mcp_editor::mcp_editor_reply(id_of_tool["beside"], Json{{"ok", true}});
    ASSERT_TRUE(beside.get().ok());
    mcp_editor::mcp_editor_reply(id_of_tool["first"], Json{{"ok", true}, {"text", "one"}});
    ASSERT_TRUE(first.get().ok());
    // The third id may appear only now: the end of the first call lets the second one on the same
    // file go ahead.
    ASSERT_TRUE(hubtest::eventually([&] { return call_ids().size() == 3; }));
    for (const Json& payload : calls()) id_of_tool[payload["tool"]] = payload["requestId"];
    mcp_editor::mcp_editor_reply(id_of_tool["second"], Json{{"ok", true}, {"text", "two"}});
    auto answered = second.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ((*answered)["text"], "two");
}

TEST_F(Relay, the_first_reply_answers_and_later_ones_or_strangers_are_dropped) {
    answer_with([](const Json& payload) {
        const std::string id = payload["requestId"];
        // An ack or a reply for an unknown id must neither fail nor touch the real call, although
        // it comes first and says "ok": false.
        mcp_editor::mcp_editor_ack("no-such-request");
        mcp_editor::mcp_editor_reply("no-such-request", Json{{"ok", false}});
        mcp_editor::mcp_editor_ack(id);
        mcp_editor::mcp_editor_reply(id, Json{{"ok", true}, {"text", "first"}});
        mcp_editor::mcp_editor_reply(id, Json{{"ok", true}, {"text", "second"}});
    });
    auto answer = relay(call_on(deck));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The second reply comes right behind the first for the same id. It must change neither the
    // answer nor the log entry.
    EXPECT_EQ((*answer)["text"], "first");
    EXPECT_EQ(log_of(conversation()).back()["result"], "first");
}

TEST_F(Relay, calls_answered_before_their_entries_are_written_are_logged_in_the_order_they_ran) {
    reply_with(Json{{"ok", true}});
    constexpr int kCalls = 12;
    std::vector<std::future<core::Result<Json>>> running;
    for (int n = 0; n < kCalls; ++n) {
        running.push_back(std::async(std::launch::async, [this, n] {
            // Calls run directly instead of relay(), which would wait for the log after each call
            // and so remove the overlap between answers and log writes that is tested here.
            return runtime.block_on(mcp_editor::run(app(), call_on(deck, "call-" + std::to_string(n))));
        }));
    }
    for (auto& call : running) ASSERT_TRUE(call.get().ok());
    // The calls have their answers by now, but their entries may still be waiting to be written.
    ASSERT_TRUE(mcp_editor::wait_for_log(10s));

    // The path's lock ran the calls one by one in some order: the log and
    // the announcements of the entries follow it.
    std::vector<std::string> announced;
    std::set<std::string> ids;
    for (const Json& payload : calls()) {
        // The first announcement of each id gives the order the calls ran in, since the next call
        // on the file is announced only after the one before has ended. Repeats are skipped.
        if (ids.insert(payload["requestId"].get<std::string>()).second) announced.push_back(payload["tool"]);
    }
    ASSERT_EQ(announced.size(), static_cast<std::size_t>(kCalls));
    std::vector<std::string> logged;
    for (const Json& entry : log_of(conversation())) logged.push_back(entry["tool"]);
    EXPECT_EQ(logged, announced);
    ASSERT_TRUE(page->wait_for_events("mcp-log-appended", kCalls));
    std::vector<std::string> heard;
    for (const Json& event : page->events_named("mcp-log-appended")) heard.push_back(event["entry"]["tool"]);
    EXPECT_EQ(heard, announced);
}

TEST_F(Relay, a_log_that_cannot_be_written_costs_the_call_nothing_and_the_next_entry_is_written) {
    reply_with(Json{{"ok", true}, {"text", "done"}});
    const std::string conversation_id = conversation();
    const auto file = workspaces::conversation_path(conversation_id).value();
    // A folder where the conversation file goes: its write fails.
    std::filesystem::create_directories(file / "in-the-way");
    auto answer = relay(call_on(deck, "unlogged"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["text"], "done");
    // The event tells of an entry that was written, so a failed write sends none.
    EXPECT_TRUE(page->events_named("mcp-log-appended").empty());

    std::filesystem::remove_all(file);
    ASSERT_TRUE(relay(call_on(deck, "logged")).ok());
    const Json log = log_of(conversation_id);
    // One entry, not two: the entry that could not be written is dropped and not tried again
    // later.
    ASSERT_EQ(log.size(), 1u) << log.dump();
    EXPECT_EQ(log[0]["tool"], "logged");
    EXPECT_TRUE(page->wait_for_events("mcp-log-appended", 1));
}

TEST_F(Relay, the_501st_entry_pushes_out_the_oldest) {
    const std::string conversation_id = conversation();
    // Fills the log directly, which is much quicker than 500 relayed calls. The numbers 0 to 499
    // show afterwards which entry was pushed out.
    for (int n = 0; n < 500; ++n) {
        ASSERT_TRUE(workspaces::append_mcp_log(conversation_id, Json{{"n", n}}).ok());
    }
    reply_with(Json{{"ok", true}, {"text", "newest"}});
    ASSERT_TRUE(relay(call_on(deck)).ok());
    const Json log = log_of(conversation_id);
    ASSERT_EQ(log.size(), 500u);
    // With 500 entries in place, the relayed call is the 501st. The entry with n = 0 goes, n = 1
    // becomes the oldest and the size stays at 500.
    EXPECT_EQ(log.front(), (Json{{"n", 1}}));
    EXPECT_EQ(log.back()["result"], "newest");
}

TEST_F(Relay, a_long_result_is_clipped_in_the_log_only) {
    const std::string long_text = std::string(600, 'a') + "\u00e9";  // 601 characters, 602 bytes
    reply_with(Json{{"ok", true}, {"text", long_text}});
    const std::string long_arg(700, 'x');
    auto answer = relay(call_on(deck, "inspect", Json{{"q", long_arg}}));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["text"], long_text);
    const Json last = log_of(conversation()).back();
    // The limit is 600 characters and the ellipsis comes on top, so a clipped result has 601. Only
    // the accented letter at the end was over the limit.
    EXPECT_EQ(last["result"], std::string(600, 'a') + "\u2026");
    // The limit applies to the serialized text: {"q":" takes 6 characters, so 594 of the 700 x's
    // remain before the ellipsis. A clipped args text is therefore no longer valid JSON.
    EXPECT_EQ(last["args"], (R"({"q":")" + long_arg).substr(0, 600) + "\u2026");
}

TEST(Clip, keeps_600_characters_and_marks_what_it_cut) {
    const std::string accented(600, 'a');
    // Covers both sides of the limit: 600 characters stay as they are, and 601 are cut to 600 plus
    // the mark. The last two rows repeat this with two-byte letters, where a count of bytes would
    // already cut the 1200 bytes of the first.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {accented, accented},
        {accented + "b", accented + "\u2026"},
        // Characters, not bytes: 600 two-byte letters stay whole.
        {fmt::format("{}", fmt::join(std::vector<std::string>(600, "\u00e9"), "")),
         fmt::format("{}", fmt::join(std::vector<std::string>(600, "\u00e9"), ""))},
        {fmt::format("{}", fmt::join(std::vector<std::string>(601, "\u00e9"), "")),
         fmt::format("{}", fmt::join(std::vector<std::string>(600, "\u00e9"), "")) + "\u2026"},
    };
    // size() counts bytes, so a failure in the last two rows shows 1200 or 1202, not 600 or 601.
    for (const auto& [text, clipped] : cases) EXPECT_EQ(mcp_editor::clip(text), clipped) << text.size();
}

TEST_F(Relay, a_new_project_is_announced_before_the_first_call) {
    reply_with(Json{{"ok", true}});
    hubtest::TempDir elsewhere;
    // The file lies outside every known project, so the relay has to make one, and it uses the
    // file's own folder as the root.
    const std::string loose = make_file(elsewhere / "loose.docx");
    auto answer = relay(mcp_editor::Request{"open", loose, std::nullopt, Json::object(), std::nullopt});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["workspace"], std::filesystem::canonical(elsewhere.path()).string());
    std::vector<std::string> order;
    for (const auto& event : page->events()) {
        if (event.name == "workspaces-changed" || event.name == kCall) order.push_back(event.name);
    }
    ASSERT_GE(order.size(), 2u);
    // The order matters to the front end: the call names a workspaceId that it can only find once
    // it knows of the new project.
    EXPECT_EQ(order[0], "workspaces-changed");
    EXPECT_EQ(order[1], kCall);
    EXPECT_EQ(page->events_named("workspaces-changed").front(), Json(nullptr));

    // The project exists now: a second call in the same folder makes none.
    ASSERT_TRUE(relay(mcp_editor::Request{"open", loose, std::nullopt, Json::object(), std::nullopt}).ok());
    EXPECT_EQ(page->events_named("workspaces-changed").size(), 1u);
}

TEST_F(Relay, refuses_before_announcing_anything) {
    reply_with(Json{{"ok", true}});
    // The upper-case extension checks that Markdown files are recognized whatever the case of
    // their ending.
    make_file(root / "NOTES.MD");
    const std::string spaced = "  " + deck + " ";
    // The system would read this path as far as its NUL: fresh.pptx.
    const std::string cut = (root / "fresh.pptx").string() + std::string(1, '\0') + "/../other.pptx";
    struct Case {
        std::string action;
        std::string path;
        std::string error;
    };
    // Messages quote the path as the caller sent it, blanks included, which is why two spaces
    // stand before relative.pptx and after "No file at". The actions themselves are
    // case-sensitive, so "Open" is unknown. The NUL is added through std::string(1, '\0') because
    // a plain literal would end there.
    const std::vector<Case> cases{
        {"open", "inner/deck.pptx", "file_path must be an absolute path; got inner/deck.pptx."},
        {"open", " relative.pptx", "file_path must be an absolute path; got  relative.pptx."},
        {"project_call", deck, fmt::format("folder must be a project folder in Hub; {} is not a folder.", deck)},
        {"office_call", (root / "missing").string(),
         fmt::format("folder must be a project folder in Hub; {} is not a folder.", (root / "missing").string())},
        {"open", (root / "NOTES.MD").string(),
         "Hub's file tools don't work on Markdown files. Use read_markdown, find_in_markdown, edit_markdown and "
         "write_markdown (file_path and project as list_files gives them), or your own file tools; Hub reloads the "
         "file in its pane when it changes."},
        {"save", " " + (root / "gone.pptx").string(), fmt::format("No file at  {}.", (root / "gone.pptx").string())},
        {"Open", deck, "Unknown action Open."},
        {"create", cut, "file_path must not hold a NUL character."},
        {"open", deck + std::string(1, '\0'), "file_path must not hold a NUL character."},
    };
    for (const Case& c : cases) {
        auto answer = relay(mcp_editor::Request{c.action, c.path, std::nullopt, Json::object(), std::nullopt});
        ASSERT_FALSE(answer.ok()) << c.action << " " << c.path;
        EXPECT_EQ(answer.error(), c.error);
    }
    // "create" on a file that is there already: the file maker's refusal.
    auto exists = relay(mcp_editor::Request{"create", deck, std::nullopt, Json::object(), std::nullopt});
    ASSERT_FALSE(exists.ok());
    EXPECT_NE(exists.error().find("already exists."), std::string::npos) << exists.error();
    // The page is ready to answer, so a request that slipped through would show up here. A refusal
    // leaves no log entry either: only calls that get as far as the editor are logged.
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_of(conversation()).empty());
    EXPECT_FALSE(std::filesystem::exists(root / "fresh.pptx"));

    // Blanks around a good path are no fault.
    auto answered = relay(mcp_editor::Request{"open", spaced, std::nullopt, Json::object(), std::nullopt});
    ASSERT_TRUE(answered.ok()) << answered.error();
    // The answer carries the trimmed path, not the one that was sent.
    EXPECT_EQ((*answered)["file_path"], deck);
}

TEST_F(Relay, create_makes_the_file_before_the_editor_hears_of_it) {
    std::atomic<bool> existed_when_heard{false};
    // The folder "new" does not exist yet, so create has to make the parent folder as well as the
    // file.
    const std::filesystem::path made = root / "new" / "made.docx";
    answer_with([&](const Json& payload) {
        // Looked up before the ack and the reply: a check after the answer could not show that the
        // file was there when the editor first heard of it.
        existed_when_heard = std::filesystem::is_regular_file(made);
        mcp_editor::mcp_editor_ack(payload["requestId"].get<std::string>());
        mcp_editor::mcp_editor_reply(payload["requestId"].get<std::string>(), Json{{"ok", true}});
    });
    auto answer = relay(mcp_editor::Request{"create", made.string(), std::nullopt, Json::object(), std::nullopt});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(existed_when_heard);
    EXPECT_EQ(log_of(conversation()).back()["tool"], "create_file");
    EXPECT_EQ(log_of(conversation()).back()["file"], "new/made.docx");
}

TEST_F(Relay, reveal_opens_a_file_the_editor_never_showed_and_tells_it_of_one_it_did) {
    reply_with(Json{{"ok", true}});
    const std::string fresh = make_file(root / "fresh.pptx");
    auto opened = runtime.block_on(mcp_editor::reveal_edited_file(app(), fresh));
    ASSERT_TRUE(opened.ok()) << opened.error();
    // True means the file was opened through an ordinary "open" call; false, further down, means
    // the editor was only told that a file it had shown was rewritten.
    EXPECT_TRUE(*opened);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0]["action"], "open");
    EXPECT_EQ(calls()[0]["args"], Json::object());
    EXPECT_EQ(calls()[0]["tool"], Json(nullptr));

    // A file closed by the editor still counts as shown.
    ASSERT_TRUE(relay(mcp_editor::Request{"close", deck, std::nullopt, Json(nullptr), std::nullopt}).ok());
    // The close call has been announced too, so the count is taken after it; a reveal that opened
    // the file again would raise it.
    const std::size_t announced = calls().size();
    auto told = runtime.block_on(mcp_editor::reveal_edited_file(app(), " " + deck));
    ASSERT_TRUE(told.ok()) << told.error();
    EXPECT_FALSE(*told);
    EXPECT_EQ(calls().size(), announced);
    ASSERT_TRUE(page->wait_for_events("mcp-file-rewritten", 1));
    // The blank before the path is trimmed here as well. This event spells its key conversationId,
    // like the call itself, whereas mcp-log-appended uses conversation_id.
    EXPECT_EQ(page->events_named("mcp-file-rewritten")[0], (Json{{"conversationId", conversation()}, {"path", deck}}));

    auto missing = runtime.block_on(mcp_editor::reveal_edited_file(app(), (root / "nope.pptx").string()));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), fmt::format("No file at {}.", (root / "nope.pptx").string()));
    auto relative = runtime.block_on(mcp_editor::reveal_edited_file(app(), "nope.pptx"));
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error(), "file_path must be an absolute path; got nope.pptx.");
}

}  // namespace
