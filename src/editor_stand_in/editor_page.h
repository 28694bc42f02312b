// The hub window's editor stand-in: what the web front end's editor does with
// the editor relay's requests, played natively from a JSON script, so that
// agents' file, project and office tools run end to end where there are no
// web views.
//
// It stands where the real page stands and talks to the Hub the same way:
// it hears "mcp-editor-call" in the hub window and answers by invoking the
// commands mcp_editor_ack {requestId} and mcp_editor_reply {requestId, reply}
// as its window. It reaches no Hub module directly.
//
// The script, a JSON object:
//
//   {
//     "seen": "/abs/path/seen.jsonl",
//     "answers": [
//       {"action": "project_call", "tool": "get_project_settings",
//        "reply": {"ok": true, "text": "{\"goal\": \"…\"}"}},
//       {"tool": "list_files", "reply": {"ok": false, "error": "No such folder."},
//        "delay_ms": 200},
//       {"action": "save", "ack": false},
//       {"action": "close"}
//     ],
//     "otherwise": {"reply": {"ok": true, "text": "done"}}
//   }
//
//   seen       optional; a file to which every request is appended once, as
//              its "mcp-editor-call" payload in compact JSON on a line of its
//              own (JSON Lines), when it is first heard.
//   answers    rules, tried in order; the first whose "action" and "tool"
//              (each only when given) equal the request's decides.
//   otherwise  optional; the rule for a request no entry matches. Without
//              it such a request is taken and answered {"ok": false, "error":
//              "The editor stand-in has no answer for {action} {tool}."}.
//
//   A rule: "ack" (default true) takes the request; false leaves it untaken
//   and unanswered, as a page that never loaded its editor. "reply" (any
//   JSON) is the answer; a rule without one takes the request and never
//   answers. "delay_ms" (default 0) waits that long before answering.
//
// Each request id is handled once per page load: the relay announces a
// request again until it is taken, and the repeats are ignored.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "platform/headless_shell.h"
#include "platform/page_driver.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace editor_stand_in {

using core::Json;

// The hub window is the popover of kind "control-panel".
inline constexpr std::string_view kHubWindowPrefix = "popover-control-panel-";
inline constexpr std::string_view kCallEvent = "mcp-editor-call";
inline constexpr std::string_view kAckCommand = "mcp_editor_ack";
inline constexpr std::string_view kReplyCommand = "mcp_editor_reply";
inline constexpr const char* kScriptVariable = "PLOTWRIGHT_EVAL_EDITOR_SCRIPT";

struct Rule {
    std::optional<std::string> action;
    std::optional<std::string> tool;
    bool ack = true;
    std::optional<Json> reply;
    std::chrono::milliseconds delay{0};
};

struct Script {
    std::optional<std::filesystem::path> seen;
    std::vector<Rule> answers;
    std::optional<Rule> otherwise;
};

core::Result<Script> parse_script(const Json& script);
core::Result<Script> read_script(const std::filesystem::path& file);

// The rule for a request: the first matching answer, else `otherwise`, else
// the refusal described above.
Rule rule_for(const Script& script, std::string_view action, const std::optional<std::string>& tool);

class EditorPage final : public platform::PageDriver {
public:
    explicit EditorPage(std::shared_ptr<const Script> script);
    ~EditorPage() override;

    void on_load(const std::shared_ptr<platform::PageContext>& page) override;
    void on_event(const std::string& event, const Json& payload) override;
    void on_unload() override;

private:
    void write_seen(const Json& payload);
    void invoke(std::string_view command, Json args);
    // Answers after the rule's delay on a thread of its own, so the page
    // goes on hearing other requests meanwhile.
    void answer_later(std::string request_id, Json reply, std::chrono::milliseconds delay);
    void stop_waiting_answers();

    const std::shared_ptr<const Script> script_;
    // Touched only on the page thread, where every callback runs.
    std::shared_ptr<platform::PageContext> page_;
    std::set<std::string> handled_;

    std::mutex later_mutex_;
    std::condition_variable_any later_wake_;
    std::vector<std::jthread> later_;
};

// Invokes a command as the page without waiting for its answer, as the
// front end does; a failed command is logged. The shell runs a page's calls
// in the order they were made, so a reply never overtakes its
// acknowledgement.
void invoke_as(platform::PageContext& page, std::string_view command, Json args);

// Makes an EditorPage for the hub window and nothing for any other window.
platform::PageDriverFactory editor_page_factory(std::shared_ptr<const Script> script);
void install_editor_page(platform::HeadlessShell& shell, std::shared_ptr<const Script> script);

// In isolated evaluation mode (PLOTWRIGHT_EVAL exactly "1") with
// PLOTWRIGHT_EVAL_EDITOR_SCRIPT naming a script: installs the stand-in and
// says so in the log. Otherwise it does nothing; a script that cannot be
// read is logged and leaves the hub window without a stand-in.
void install_from_environment(platform::HeadlessShell& shell);

}  // namespace editor_stand_in
