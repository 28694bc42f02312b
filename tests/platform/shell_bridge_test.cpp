// The command bridge, events both ways, scripts, URL schemes and the
// built-in plug-ins, driven from pages as a window's page would.
#include "shell_fixture.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace platform_test;
using platform::InvokeRequest;
using platform::InvokeResponse;
using platform::Responder;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The two addresses differ in their scheme, which is what the gate below decides by.
constexpr const char* kLocal = "hubwindow://localhost/index.html";
constexpr const char* kRemote = "https://pages.example.com/index.html";

// Adds a command gate to the shell fixture and logs each question put to it, so tests can tell a
// call stopped at the gate from one that reached a handler.
class BridgeTest : public ShellTest {
protected:
    // The gate returns nothing to let a call pass and a text to refuse it; the page receives that
    // text unchanged as its error.
    BridgeTest() {
        // Local pages may call anything; remote ones nothing, as the Hub's gate does.
        shell.set_command_gate([this](const InvokeRequest& request) -> std::optional<std::string> {
            gate_saw.add(request.window_label + " " + request.origin + " " + request.command);
            if (request.origin.starts_with("hubwindow://")) return std::nullopt;
            return "Command " + request.command + " not allowed by ACL";
        });
    }
    EventLog gate_saw;
};

TEST_F(BridgeTest, a_refused_call_answers_the_gate_text_and_runs_nothing) {
    // Atomic because the handler runs on the shell's main thread while the test reads the count
    // from its own.
    std::atomic<int> ran{0};
    shell.set_command_handler([&](InvokeRequest, Responder respond) {
        ++ran;
        respond(InvokeResponse::value("ran"));
    });
    auto remote = open(window("chart-remote", kRemote));
    auto local = open(window("chart-local", kLocal));

    // The gate stands in front of the built-in plug-ins as well as the Hub's own commands, so both
    // kinds of name are tried.
    for (const char* command : {"save_chart", "plugin:store|load", "plugin:app|name"}) {
        const auto answer = remote->invoke(command, Json::object());
        EXPECT_EQ(answer.error, std::string("Command ") + command + " not allowed by ACL");
    }
    EXPECT_EQ(ran.load(), 0);

    const auto answer = local->invoke("save_chart", Json::object());
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(*answer.json, "ran");
    EXPECT_EQ(ran.load(), 1);
    // The gate is asked once per call, for refused and allowed calls alike, and sees the label and
    // address of the calling window.
    EXPECT_EQ(gate_saw.take(), (Strings{
                                   std::string("chart-remote ") + kRemote + " save_chart",
                                   std::string("chart-remote ") + kRemote + " plugin:store|load",
                                   std::string("chart-remote ") + kRemote + " plugin:app|name",
                                   std::string("chart-local ") + kLocal + " save_chart",
                               }));
}

TEST_F(BridgeTest, the_handler_answers_now_on_the_main_thread_or_later_from_another_thread) {
    // The handler adds threads on the shell's main thread and the test joins them from its own, so
    // the list needs the mutex.
    std::vector<std::thread> workers;
    std::mutex workers_mutex;
    shell.set_command_handler([&](InvokeRequest request, Responder respond) {
        const bool on_main = shell.on_main_thread();
        if (request.command == "take_hub_command") {
            respond(InvokeResponse::value(Json{{"onMain", on_main}, {"window", request.window_label}}));
            return;
        }
        std::lock_guard lock(workers_mutex);
        // The thread outlives the handler call, so it takes copies of the responder and the
        // arguments; a reference to request would dangle.
        workers.emplace_back([respond, args = request.args] {
            std::this_thread::sleep_for(20ms);
            respond(InvokeResponse::value(Json{{"echo", args}}));
        });
    });
    auto page = open("chart-1");

    const auto now = page->invoke("take_hub_command", Json::object());
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(*now.json, (Json{{"onMain", true}, {"window", "chart-1"}}));

    const auto later = page->invoke("list_workspaces", Json{{"n", 7}});
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(*later.json, (Json{{"echo", {{"n", 7}}}}));

    // The workers never take this mutex, so joining them while holding it cannot deadlock. They
    // must be joined before the vector goes, because destroying a joinable thread ends the
    // program.
    std::lock_guard lock(workers_mutex);
    for (auto& worker : workers) worker.join();
}

TEST_F(BridgeTest, raw_bodies_and_raw_answers_pass_through_unchanged) {
    std::optional<InvokeRequest> seen;
    shell.set_command_handler([&](InvokeRequest request, Responder respond) {
        // Written on the main thread and read by the test after invoke_raw() has returned, when
        // the handler is done with it.
        seen = request;
        // The length is given because the bytes contain a zero; built from the pointer alone, the
        // string would stop after four of its six bytes.
        respond(InvokeResponse::raw(std::string("\x89PNG\0\x01", 6)));
    });
    auto page = open("chart-1");
    platform::RawBody body{std::string("PK\x03\x04\0\xff", 6), {{"x-file-path", "/tmp/deck.pptx"}}};

    const auto answer = page->invoke_raw("save_presentation_file", body);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.bytes, std::string("\x89PNG\0\x01", 6));
    // A raw answer fills bytes and leaves json empty, so a caller can tell the two kinds apart.
    EXPECT_FALSE(answer.json);
    ASSERT_TRUE(seen && seen->raw);
    EXPECT_EQ(seen->raw->bytes, body.bytes);
    EXPECT_EQ(seen->raw->headers, body.headers);
    // A raw call carries its data in raw, with the headers beside it, and its JSON arguments are
    // null.
    EXPECT_TRUE(seen->args.is_null());
}

TEST_F(BridgeTest, names_nobody_takes_are_not_found) {
    auto page = open("chart-1");
    // With no handler set, the shell itself gives the same text that the Hub's handler uses below
    // for an unknown command.
    EXPECT_EQ(page->invoke("save_chart", Json::object()).error, "Command save_chart not found")
        << "no handler registered yet";

    std::atomic<int> handled{0};
    shell.set_command_handler([&](InvokeRequest request, Responder respond) {
        ++handled;
        respond(InvokeResponse::failure("Command " + request.command + " not found"));
    });
    // Tried are an unknown plug-in, a known one with a command it lacks, and a name without any
    // command part. The "plugin:" prefix alone keeps them from the handler, even when no plug-in
    // takes them.
    for (const char* name : {"plugin:nope|x", "plugin:app|hide", "plugin:store", "plugin:dialog|message"}) {
        EXPECT_EQ(page->invoke(name, Json::object()).error, std::string("Command ") + name + " not found");
    }
    EXPECT_EQ(handled.load(), 0) << "plug-in names never reach the Hub's handler";
    EXPECT_EQ(page->invoke("no_such_command", Json::object()).error, "Command no_such_command not found");
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(BridgeTest, an_unanswered_call_is_answered_once_the_handler_lets_it_go) {
    // Lives outside the handler so that one call can stay open: while a copy of the responder
    // exists, the shell cannot conclude that no answer will come.
    Responder kept;
    shell.set_command_handler([&](InvokeRequest request, Responder respond) {
        if (request.command == "keep") {
            kept = respond;
            return;
        }
        // The first answer settles the call and the second is ignored, so the page sees 1.
        if (request.command == "twice") {
            respond(InvokeResponse::value(1));
            respond(InvokeResponse::value(2));
        }
        // Anything else is dropped without an answer.
    });
    auto page = open("chart-1");

    // The handler returns without keeping its responder, and letting go of the last copy is what
    // produces this error. A page therefore does not wait for an answer that can no longer come.
    EXPECT_EQ(page->invoke("forget", Json::object()).error, "command forget got no answer");
    EXPECT_EQ(*page->invoke("twice", Json::object()).json, 1);

    // The responder is still held in kept, so the automatic error does not occur and the page's
    // own limit of 100 ms ends the wait.
    const auto waited = page->invoke("keep", Json::object(), 100ms);
    EXPECT_EQ(waited.error, "no answer to keep within 100 ms");
    // A late answer goes nowhere and harms nothing.
    ASSERT_TRUE(shell.run_on_main([&] { kept(InvokeResponse::value("late")); }, 5s));
}

TEST_F(BridgeTest, app_plugin_answers_the_identity_of_this_build) {
    auto page = open("popover-control-panel-1");
    EXPECT_EQ(*page->invoke("plugin:app|name", Json::object()).json, "Quenda");
    EXPECT_EQ(*page->invoke("plugin:app|identifier", Json::object()).json, "com.quenda.app");
    // The version changes from build to build, so it is checked just for being a text that is not
    // empty.
    const auto version = page->invoke("plugin:app|version", Json::object());
    ASSERT_TRUE(version.ok());
    EXPECT_TRUE(version.json->is_string());
    EXPECT_FALSE(version.json->get<std::string>().empty());
}

// Derives from ShellTest directly, so no command gate is set and the identity options are what
// sets this shell apart.
class NamedAppTest : public ShellTest {
protected:
    // Static because it is called for the base class argument, before any part of this object
    // exists. The identity has to be in the options when the shell is built.
    static platform::HeadlessShellOptions named() {
        auto options = quiet_options();
        options.app_name = "Quenda (run-7)";
        options.app_version = "1.2.3";
        options.app_identifier = "com.example.test";
        return options;
    }
    NamedAppTest() : ShellTest(named()) {}
};

TEST_F(NamedAppTest, app_plugin_answers_the_identity_it_was_given) {
    auto page = open("main");
    EXPECT_EQ(*page->invoke("plugin:app|name", Json::object()).json, "Quenda (run-7)");
    EXPECT_EQ(*page->invoke("plugin:app|version", Json::object()).json, "1.2.3");
    EXPECT_EQ(*page->invoke("plugin:app|identifier", Json::object()).json, "com.example.test");
}

TEST_F(BridgeTest, emit_reaches_every_page_and_emit_to_only_its_window) {
    auto a = open("chart-a");
    auto b = open("chart-b");
    // emit() names no window and goes to both pages, while emit_to() takes a label and reports
    // whether it could send.
    shell.emit("plotwright:popover-dismissed", Json{{"label", "x"}});
    ASSERT_TRUE(shell.emit_to("chart-b", "plotwright:mcp-op", Json{{"requestId", "r1"}}).ok());
    // Events are delivered after the sending call returns. Without settling first, finding nothing
    // on page a would prove little.
    settle();

    const std::vector<Json> dismissed{Json{{"label", "x"}}};
    EXPECT_EQ(a->events_named("plotwright:popover-dismissed"), dismissed);
    EXPECT_EQ(b->events_named("plotwright:popover-dismissed"), dismissed);
    EXPECT_TRUE(a->events_named("plotwright:mcp-op").empty());
    const std::vector<Json> op{Json{{"requestId", "r1"}}};
    EXPECT_EQ(b->events_named("plotwright:mcp-op"), op);
    // Page b received both events, so its last one shows that the order of sending was kept.
    EXPECT_EQ(b->events().back().name, "plotwright:mcp-op") << "events arrive in the order sent";
}

TEST_F(BridgeTest, pages_emit_to_native_listeners_with_their_label) {
    EventLog heard;
    const auto id = shell.listen("chart-ready", [&](const std::string& label, const Json& payload) {
        // The entry joins the sender's label, the payload and the thread, so one comparison checks
        // that listeners run on the main thread with the right window.
        heard.add(label + " " + core::to_compact_json(payload) + (shell.on_main_thread() ? " main" : " elsewhere"));
    });
    // This listener should stay silent. Were names not matched, "other chart-1" would turn up in
    // the log.
    shell.listen("other", [&](const std::string& label, const Json&) { heard.add("other " + label); });
    auto page = open("chart-1");

    page->emit("chart-ready", Json{{"ok", true}});
    settle();
    // take() also empties the log, so the check after unlisten() sees new entries alone.
    EXPECT_EQ(heard.take(), Strings{"chart-1 {\"ok\":true} main"});

    shell.unlisten(id);
    page->emit("chart-ready", Json{{"ok", false}});
    settle();
    EXPECT_EQ(heard.take(), Strings{});
}

TEST_F(BridgeTest, evaluated_scripts_reach_the_page_in_order_and_are_recorded) {
    auto page = open("chart-1");
    ASSERT_TRUE(shell.eval("chart-1", "window.__plotwrightMenuAction('menu:save_chart')").ok());
    ASSERT_TRUE(shell.eval("chart-1", "window.__plotwrightMenuAction('menu:zoom_in')").ok());
    // eval() returning ok does not mean the page has run the script yet, so the test waits for
    // both to arrive.
    ASSERT_TRUE(page->wait_for_scripts(2));
    const Strings expected{"window.__plotwrightMenuAction('menu:save_chart')",
                           "window.__plotwrightMenuAction('menu:zoom_in')"};
    EXPECT_EQ(page->scripts(), expected);
    // The shell keeps its own record by label beside the one in the page's driver, and the two
    // must agree.
    EXPECT_EQ(shell.evaluated_scripts("chart-1"), expected);
}

TEST_F(BridgeTest, a_page_reacts_to_an_event_by_calling_back_as_its_window) {
    EventLog reports;
    shell.set_command_handler([&](InvokeRequest request, Responder respond) {
        // The label comes from the shell: the page below passes just a command and its arguments,
        // yet "chart-7" appears in the report.
        reports.add(request.window_label + " " + request.command + " " + core::to_compact_json(request.args));
        respond(InvokeResponse::value(nullptr));
    });
    auto page = open("chart-7");
    page->react("plotwright:mcp-op", [&](platform::PageContext& ctx, const Json& op) {
        // The request id is copied out of the event into the answer, which lets the receiver match
        // the result to its operation.
        ctx.invoke({"report_mcp_op_result", Json{{"requestId", op["requestId"]}, {"ok", true}}, std::nullopt},
                   [&](InvokeResponse answer) { reports.add(answer.ok() ? "answered" : *answer.error); });
    });

    ASSERT_TRUE(shell.emit_to("chart-7", "plotwright:mcp-op", Json{{"requestId", "r9"}}).ok());
    // Settling covers the whole round trip: the event to the page, its call back, and the answer
    // to that call.
    settle();
    // The handler's entry comes first because the page hears "answered" only after the handler has
    // responded.
    EXPECT_EQ(reports.take(),
              (Strings{"chart-7 report_mcp_op_result {\"requestId\":\"r9\",\"ok\":true}", "answered"}));
}

TEST_F(BridgeTest, a_page_that_is_gone_can_no_longer_call) {
    // This handler would answer 1 to anything, so an error below shows that the call never reached
    // it.
    shell.set_command_handler([](InvokeRequest, Responder respond) { respond(InvokeResponse::value(1)); });
    auto page = open("chart-1");
    // Taken while the page is alive and used after its window is destroyed, as late code of a
    // closing page would do.
    const auto context = page->page();
    ASSERT_TRUE(shell.destroy("chart-1").ok());
    EXPECT_EQ(context->invoke_sync({"x", Json::object(), std::nullopt}, 1s).error, "the page of window chart-1 is gone");
    platform::SchemeRequest picture;
    picture.url = "pwslide://localhost/1.png";
    // No handler for this scheme is registered here, yet the error speaks of the page: whether the
    // page still exists is checked before the scheme is looked up.
    EXPECT_EQ(context->fetch_sync(picture, 1s).error(), "the page of window chart-1 is gone");
}

TEST_F(BridgeTest, pages_fetch_scheme_addresses_through_their_handlers) {
    std::vector<std::thread> renderers;
    std::mutex renderers_mutex;
    EventLog requests;
    // The responder may be called after the handler has returned and from another thread, as with
    // commands. The thread copies the address because the request ends with the handler.
    shell.register_scheme("pwslide", [&](platform::SchemeRequest request, platform::SchemeResponder respond) {
        requests.add(request.window_label + " " + request.method + " " + request.url);
        std::lock_guard lock(renderers_mutex);
        // Pictures are rendered on threads of their own and answered from there.
        renderers.emplace_back([respond, url = request.url] {
            // No status is set here, and the page sees 200, which is the default.
            platform::SchemeResponse response;
            response.headers = {{"Content-Type", "image/png"}};
            response.body = "png of " + url;
            respond(response);
        });
    });
    // Lets its responder go unused; the page then gets status 500 instead of waiting for an
    // answer.
    shell.register_scheme("dropped", [](platform::SchemeRequest, platform::SchemeResponder) {});
    // answer_at_once() wraps a function that returns its response, for handlers that need neither
    // a thread nor a responder.
    shell.register_scheme("hubwindow", platform::answer_at_once([](const platform::SchemeRequest&) {
        return platform::SchemeResponse{404, {}, "not here"};
    }));
    auto page = open("chart-1");

    // Schemes are matched without regard to case, so "PWSlide" finds the handler for "pwslide".
    // The address is handed over as the page wrote it, capitals and query included.
    auto picture = page->fetch("PWSlide://localhost/3/1.png?w=640");
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, "png of PWSlide://localhost/3/1.png?w=640");
    EXPECT_EQ(requests.take(), Strings{"chart-1 GET PWSlide://localhost/3/1.png?w=640"});

    EXPECT_EQ(page->fetch("hubwindow://localhost/missing.html")->status, 404);
    EXPECT_EQ(page->fetch("dropped://x")->status, 500);
    // A scheme without a handler is an error and not a response with a status, and so is text that
    // holds no scheme at all.
    EXPECT_EQ(page->fetch("https://example.com/").error(), "no handler for the URL scheme https");
    EXPECT_EQ(page->fetch("no scheme here").error(), "invalid URL: no scheme here");

    std::lock_guard lock(renderers_mutex);
    for (auto& renderer : renderers) renderer.join();
}

TEST_F(BridgeTest, a_stopped_page_is_reported_and_comes_back_with_reload) {
    EventLog stopped;
    shell.on_page_terminated([&](const std::string& label) { stopped.add(label); });
    auto page = open("chart-1");
    // Holds on to the first page, so its state can be checked after it has stopped.
    const auto before = page->page();

    ASSERT_TRUE(shell.terminate_page("chart-1").ok());
    ASSERT_TRUE(page->wait_for_unloads(1));
    settle();
    EXPECT_EQ(stopped.take(), Strings{"chart-1"});
    EXPECT_TRUE(shell.has_window("chart-1")) << "the window stays";
    // The handle belongs to the page that stopped and reports it as not loaded, although the
    // window is still there.
    EXPECT_FALSE(before->loaded());

    ASSERT_TRUE(shell.reload("chart-1").ok());
    // The count runs over the life of the driver: the opening load and the reload make two.
    ASSERT_TRUE(page->wait_for_loads(2));
    EXPECT_EQ(page->unloads(), 1) << "a stopped page is not unloaded twice";
}

TEST_F(BridgeTest, a_page_can_close_or_minimise_its_own_window) {
    // A close request can be vetoed by setting prevent_close through the event. The handler does
    // so for "presenter" and lets other windows close.
    shell.on_window_event([](platform::WindowEvent& e) {
        if (e.kind == platform::WindowEventKind::close_requested && e.label == "presenter") *e.prevent_close = true;
    });
    auto chart = open("chart-1");
    auto presenter = open("presenter");

    ASSERT_TRUE(chart->invoke("plugin:window|minimize", Json::object()).ok());
    EXPECT_TRUE(shell.window_info("chart-1")->minimized);
    ASSERT_TRUE(chart->invoke("plugin:window|close", Json::object()).ok());
    // The command succeeds even though the close is then vetoed: it only asks for the close, and
    // its answer does not tell whether the window went away.
    ASSERT_TRUE(presenter->invoke("plugin:window|close", Json::object()).ok());
    settle();
    EXPECT_EQ(shell.window_labels(), Strings{"presenter"}) << "the close went through the close request";
}

// Calls the store plug-in as a page would, by command name with JSON arguments, on top of the gate
// set by BridgeTest.
class StorePluginTest : public BridgeTest {
protected:
    // A failed call is recorded with its error text and yields "failed", so the test goes on
    // without reading an empty answer.
    Json call(const std::string& command, Json args) {
        const auto answer = page->invoke("plugin:store|" + command, std::move(args));
        EXPECT_TRUE(answer.ok()) << command << ": " << answer.error.value_or("");
        return answer.json.value_or(Json("failed"));
    }
    // For calls that should fail: an unexpected success comes back as "no failure" and shows up in
    // the caller's comparison.
    std::string failure(const std::string& command, Json args) {
        return page->invoke("plugin:store|" + command, std::move(args)).error.value_or("no failure");
    }
    // Opened by the member initialiser, which runs after the base class has set the gate. The
    // default address must be a local one, or the gate would refuse the store commands.
    std::shared_ptr<platform::RecordingDriver> page = open("popover-control-panel-1");
};

TEST_F(StorePluginTest, the_front_end_keeps_its_store_through_the_plugin) {
    // load answers with a whole number that stands for the open store; the later calls pass it
    // back as "rid".
    const Json rid = call("load", Json{{"path", "pw-store.json"}});
    ASSERT_TRUE(rid.is_number_integer());
    EXPECT_EQ(call("get_store", Json{{"path", "pw-store.json"}}), rid);
    EXPECT_EQ(call("load", Json{{"path", "pw-store.json"}}), rid) << "the same file gives the same store";
    // get_store looks among the stores already open and answers null for others, without opening
    // or creating anything.
    EXPECT_EQ(call("get_store", Json{{"path", "other.json"}}), nullptr);

    EXPECT_EQ(call("set", Json{{"rid", rid}, {"key", "pw_token"}, {"value", "tok"}}), nullptr);
    EXPECT_EQ(call("set", Json{{"rid", rid}, {"key", "pw_hub_user"}, {"value", {{"name", "Ada"}}}}), nullptr);
    EXPECT_EQ(call("get", Json{{"rid", rid}, {"key", "pw_token"}}), "tok");
    // A missing key reads as null and is not an error; has tells it apart from a stored null.
    EXPECT_EQ(call("get", Json{{"rid", rid}, {"key", "missing"}}), nullptr);
    EXPECT_EQ(call("has", Json{{"rid", rid}, {"key", "pw_token"}}), true);
    EXPECT_EQ(call("keys", Json{{"rid", rid}}), (Json{"pw_token", "pw_hub_user"}));
    EXPECT_EQ(call("values", Json{{"rid", rid}}), (Json{"tok", {{"name", "Ada"}}}));
    // Built with Json::array because a braced list of pairs that each start with a string would
    // become a JSON object.
    EXPECT_EQ(call("entries", Json{{"rid", rid}}),
              Json::array({Json::array({"pw_token", "tok"}), Json::array({"pw_hub_user", {{"name", "Ada"}}})}));
    EXPECT_EQ(call("length", Json{{"rid", rid}}), 2);
    EXPECT_EQ(call("delete", Json{{"rid", rid}, {"key", "pw_hub_user"}}), true);
    EXPECT_EQ(call("delete", Json{{"rid", rid}, {"key", "pw_hub_user"}}), false);

    const auto file = home.app_data() / "pw-store.json";
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before save";
    EXPECT_EQ(call("save", Json{{"rid", rid}}), nullptr);
    // The deleted user entry is absent from the file, so a save writes the current content and not
    // a log of changes.
    EXPECT_EQ(*core::parse_json(hubtest::read_file(file)), (Json{{"pw_token", "tok"}}));

    // Changed from outside while the store is open, so "from disk" can only be seen after reload.
    hubtest::write_file(file, R"({"pw_token": "from disk"})");
    EXPECT_EQ(call("reload", Json{{"rid", rid}}), nullptr);
    EXPECT_EQ(call("get", Json{{"rid", rid}, {"key", "pw_token"}}), "from disk");
    EXPECT_EQ(call("clear", Json{{"rid", rid}}), nullptr);
    EXPECT_EQ(call("length", Json{{"rid", rid}}), 0);
}

TEST_F(StorePluginTest, auto_saved_stores_write_every_change_and_reset_returns_to_defaults) {
    const auto file = home.home() / "isolated-store.json";
    // The file does not exist yet, so "theme" is answered from the defaults given here.
    const Json rid = call("load", Json{{"path", file.string()}, {"autoSave", true}, {"defaults", {{"theme", "dark"}}}});
    EXPECT_EQ(call("get", Json{{"rid", rid}, {"key", "theme"}}), "dark");
    call("set", Json{{"rid", rid}, {"key", "pw_token"}, {"value", "t"}});
    // No save was called, and the file is read right after set answers, so the write is finished
    // before the answer. The defaults are written along with the new key.
    EXPECT_EQ(*core::parse_json(hubtest::read_file(file)), (Json{{"theme", "dark"}, {"pw_token", "t"}}));
    // A reset counts as a change too, and the file loses "pw_token" at once.
    call("reset", Json{{"rid", rid}});
    EXPECT_EQ(*core::parse_json(hubtest::read_file(file)), (Json{{"theme", "dark"}}));
}

TEST_F(StorePluginTest, bad_arguments_and_unknown_stores_are_refused_with_clear_texts) {
    // A valid store for the calls below, so that the field each one leaves out or gets wrong is
    // the sole reason to fail.
    const Json rid = call("load", Json{{"path", "pw-store.json"}});
    EXPECT_EQ(failure("load", Json::object()),
              "invalid args `path` for command `plugin:store|load`: missing field \"path\"");
    EXPECT_EQ(failure("get", Json{{"rid", rid}}),
              "invalid args `key` for command `plugin:store|get`: missing field \"key\"");
    // A missing value is refused and not taken as null, which would be a legitimate value to
    // store.
    EXPECT_EQ(failure("set", Json{{"rid", rid}, {"key", "k"}}),
              "invalid args `value` for command `plugin:store|set`: missing field \"value\"");
    EXPECT_EQ(failure("get", Json{{"rid", "one"}, {"key", "k"}}),
              "invalid args `rid` for command `plugin:store|get`: field \"rid\" must be a whole number, got a string");
    // The type is right this time, but no open store has the number, so the error comes from the
    // lookup and not from the argument check.
    EXPECT_EQ(failure("get", Json{{"rid", 999}, {"key", "k"}}), "store resource 999 is not open");

    hubtest::write_file(home.app_data() / "broken.json", "{not json");
    // The store's own load error reaches the page, beginning with the words that introduce the
    // path of the damaged file.
    EXPECT_TRUE(failure("load", Json{{"path", "broken.json"}}).starts_with("the store "));
}

}  // namespace
