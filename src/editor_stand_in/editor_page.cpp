/*
 * Plays the editor's side of a hub window from a JSON script. on_event notes each new request,
 * lets rule_for choose a rule, and sends the acknowledgement and then the reply, either at once or
 * from a waiting thread. A page has to be loaded first, since requests without one are dropped.
 * The waiting threads use the mutex and condition variable of their EditorPage, so on_unload and
 * the destructor stop and join them. The parsed script is never changed and is shared by the pages
 * of all windows the factory serves.
 */
#include "editor_stand_in/editor_page.h"

#include "core/env.h"
#include "core/files.h"
#include "core/log.h"

#include <fmt/format.h>

#include <fstream>
#include <utility>

namespace editor_stand_in {
namespace {

constexpr std::string_view kLogTag = "editor_stand_in";

// A missing key and a null both give an empty optional, which in a rule means that any value
// matches. Any other type that is not text is an error.
core::Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key, std::string_view where) {
    const Json* value = core::json_member(&object, key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return core::fail("{}: \"{}\" must be text", where, key);
    return std::optional<std::string>(value->get<std::string>());
}

core::Result<Rule> parse_rule(const Json& entry, std::string_view where) {
    if (!entry.is_object()) return core::fail("{} must be an object", where);
    Rule rule;
    rule.action = TRY(optional_text(entry, "action", where));
    rule.tool = TRY(optional_text(entry, "tool", where));
    // Unlike "action" and "tool", a null is refused here. A key that is left out keeps the default
    // of Rule.
    if (const Json* ack = core::json_member(&entry, "ack")) {
        if (!ack->is_boolean()) return core::fail("{}: \"ack\" must be true or false", where);
        rule.ack = ack->get<bool>();
    }
    if (const Json* reply = core::json_member(&entry, "reply")) rule.reply = *reply;
    if (const Json* delay = core::json_member(&entry, "delay_ms")) {
        // The type is tested first because get would throw on text. 1.5, "250" and -1 are refused;
        // 0 is accepted and means a reply without waiting.
        if (!delay->is_number_integer() || delay->get<std::int64_t>() < 0) {
            return core::fail("{}: \"delay_ms\" must be a whole number", where);
        }
        rule.delay = std::chrono::milliseconds(delay->get<std::int64_t>());
    }
    return rule;
}

std::string describe(std::string_view action, const std::optional<std::string>& tool) {
    return tool ? fmt::format("{} {}", action, *tool) : std::string(action);
}

// A field the rule leaves out matches everything, so {} fits every request. A rule that names a
// tool does not fit a request without one, as an empty optional differs from any value.
bool matches(const Rule& rule, std::string_view action, const std::optional<std::string>& tool) {
    if (rule.action && *rule.action != action) return false;
    if (rule.tool && rule.tool != tool) return false;
    return true;
}

}  // namespace

void invoke_as(platform::PageContext& page, std::string_view command, Json args) {
    platform::PageCall call;
    call.command = std::string(command);
    call.args = std::move(args);
    // The callback keeps its own copy of the command, because the answer may come after the
    // caller's text is gone. A failed call is logged and not tried again.
    page.invoke(std::move(call), [command = std::string(command)](platform::InvokeResponse answer) {
        if (answer.error) core::log_line(kLogTag, "{} failed: {}", command, *answer.error);
    });
}

core::Result<Script> parse_script(const Json& script) {
    if (!script.is_object()) return core::fail("the editor script must be a JSON object");
    Script parsed;
    if (auto seen = TRY(optional_text(script, "seen", "the editor script"))) parsed.seen = std::filesystem::path(*seen);
    if (const Json* answers = core::json_member(&script, "answers")) {
        if (!answers->is_array()) return core::fail("the editor script's \"answers\" must be a list");
        // The index goes into the error text, as in "answers[2]: "ack" must be true or false". The
        // first bad rule ends the parsing.
        for (std::size_t at = 0; at < answers->size(); ++at) {
            parsed.answers.push_back(TRY(parse_rule((*answers)[at], fmt::format("answers[{}]", at))));
        }
    }
    if (const Json* otherwise = core::json_member(&script, "otherwise")) {
        parsed.otherwise = TRY(parse_rule(*otherwise, "otherwise"));
    }
    return parsed;
}

core::Result<Script> read_script(const std::filesystem::path& file) {
    const std::string text = TRY(core::read_file(file));
    const Json script = TRY(core::parse_json(text));
    return parse_script(script);
}

// The first matching rule wins, so a rule with only an action hides a later one with the same
// action and a tool. Narrow rules belong before wide ones.
Rule rule_for(const Script& script, std::string_view action, const std::optional<std::string>& tool) {
    for (const Rule& rule : script.answers) {
        if (matches(rule, action, tool)) return rule;
    }
    if (script.otherwise) return *script.otherwise;
    // The refusal is an ordinary Rule, so on_event handles it just like a scripted one.
    Rule refusal;
    refusal.reply = Json{{"ok", false},
                         {"error", fmt::format("The editor stand-in has no answer for {}.", describe(action, tool))}};
    return refusal;
}

EditorPage::EditorPage(std::shared_ptr<const Script> script) : script_(std::move(script)) {}

EditorPage::~EditorPage() { stop_waiting_answers(); }

void EditorPage::on_load(const std::shared_ptr<platform::PageContext>& page) {
    page_ = page;
    // Ids are remembered per load: after a reload, an id seen before counts as a new request.
    handled_.clear();
}

void EditorPage::on_unload() {
    // Returns only when the threads have ended, so no delayed reply is sent once the page is
    // unloaded.
    stop_waiting_answers();
    page_.reset();
}

void EditorPage::on_event(const std::string& event, const Json& payload) {
    if (event != kCallEvent || !page_ || !payload.is_object()) return;
    const Json* id = core::json_member(&payload, "requestId");
    if (!id || !id->is_string()) {
        core::log_line(kLogTag, "a request without a requestId; there is nobody to answer");
        return;
    }
    const std::string request_id = id->get<std::string>();
    // A request delivered twice is noted and answered once. As the id is checked first, a request
    // without one is not written to the seen file either.
    if (!handled_.insert(request_id).second) return;
    write_seen(payload);

    const Json* action = core::json_member(&payload, "action");
    const Json* tool = core::json_member(&payload, "tool");
    // An action that is not text counts as empty, and a tool that is not text as absent, so such
    // requests can still meet a wide rule or the refusal.
    const Rule rule = rule_for(*script_, action && action->is_string() ? action->get<std::string>() : std::string(),
                               tool && tool->is_string() ? std::optional(tool->get<std::string>()) : std::nullopt);
    // Without an acknowledgement nothing is sent at all, even if the rule has a reply. With one,
    // it goes out at once and "delay_ms" holds back only the reply.
    if (!rule.ack) return;
    invoke(kAckCommand, Json{{"requestId", request_id}});
    if (!rule.reply) return;
    if (rule.delay.count() > 0) {
        answer_later(request_id, *rule.reply, rule.delay);
        return;
    }
    invoke(kReplyCommand, Json{{"requestId", request_id}, {"reply", *rule.reply}});
}

void EditorPage::write_seen(const Json& payload) {
    if (!script_->seen) return;
    // Opened anew for each request and appended to, one compact JSON value per line, so lines of
    // earlier runs stay. A failed write is logged and the request is still answered.
    std::ofstream out(*script_->seen, std::ios::app | std::ios::binary);
    out << core::to_compact_json(payload) << '\n';
    if (!out) core::log_line(kLogTag, "could not append to {}", script_->seen->string());
}

void EditorPage::invoke(std::string_view command, Json args) { invoke_as(*page_, command, std::move(args)); }

void EditorPage::answer_later(std::string request_id, Json reply, std::chrono::milliseconds delay) {
    std::lock_guard lock(later_mutex_);
    // The thread holds its own pointer to the page context but uses this object's mutex and
    // condition variable, so the EditorPage must not go before the thread is joined.
    later_.emplace_back([this, page = page_, request_id = std::move(request_id), reply = std::move(reply),
                         delay](std::stop_token stop) {
        {
            std::unique_lock wait(later_mutex_);
            // The condition is never true, so a stray wake-up goes back to waiting and only the
            // full delay or a stop request ends it. Waiting releases the mutex, so several delays
            // run side by side.
            later_wake_.wait_for(wait, stop, delay, [] { return false; });
        }
        if (stop.stop_requested()) return;
        invoke_as(*page, kReplyCommand, Json{{"requestId", request_id}, {"reply", reply}});
    });
}

void EditorPage::stop_waiting_answers() {
    std::vector<std::jthread> waiting;
    {
        std::lock_guard lock(later_mutex_);
        // Taken out under the lock but joined after it: a woken thread needs this mutex to leave
        // its wait, and joining while holding it would never end.
        waiting.swap(later_);
    }
    // All are told to stop before the first join, so they wake together. A second call finds the
    // list empty and does nothing.
    for (auto& thread : waiting) thread.request_stop();
    // Joined as they go, outside the lock the threads wait under.
}

// Each matching window gets an EditorPage of its own, with its own handled ids and waiting
// replies; other windows get a null driver.
platform::PageDriverFactory editor_page_factory(std::shared_ptr<const Script> script) {
    return [script](const platform::WindowOptions& window) -> std::shared_ptr<platform::PageDriver> {
        if (!window.label.starts_with(kHubWindowPrefix)) return nullptr;
        return std::make_shared<EditorPage>(script);
    };
}

void install_editor_page(platform::HeadlessShell& shell, std::shared_ptr<const Script> script) {
    shell.set_driver_factory(std::string(kHubWindowPrefix), editor_page_factory(std::move(script)));
}

void install_from_environment(platform::HeadlessShell& shell) {
    // The value must be exactly "1"; an unset variable is an empty optional and so differs too.
    if (core::env_var("PLOTWRIGHT_EVAL") != std::optional<std::string>("1")) return;
    const auto file = core::env_var_trimmed(kScriptVariable);
    if (!file) return;
    auto script = read_script(*file);
    // A script that cannot be read or parsed is logged and no driver is installed, but start-up
    // goes on.
    if (!script.ok()) {
        core::log_line(kLogTag, "no editor stand-in: {}: {}", *file, script.error());
        return;
    }
    install_editor_page(shell, std::make_shared<const Script>(std::move(script).value()));
    core::log_line(kLogTag, "the hub window's editor is played by the script {}", *file);
}

}  // namespace editor_stand_in
