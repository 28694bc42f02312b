/*
 * Connects a page's events to the shared Editor. A call event is parsed, acknowledged, then handed
 * to a spawned answer_and_reply, which awaits the editor and sends the reply through the page the
 * call came in on. Events count only between on_load and on_unload, since page_ is empty
 * otherwise.
 */
#include "deck_editor/editor_page.h"

#include "core/log.h"
#include "editor_stand_in/editor_page.h"
#include "runtime/runtime.h"

#include <utility>

namespace deck_editor {
namespace {

constexpr std::string_view kLogTag = "deck_editor";

runtime::Task<void> answer_and_reply(std::shared_ptr<Editor> editor, std::shared_ptr<platform::PageContext> page, Call call) {
    // Copied first, because the next line moves the call away and the reply still needs its id.
    const std::string request_id = call.request_id;
    Json reply = co_await editor->answer(std::move(call));
    // Set member by member: a brace list would copy the reply, picture and all.
    Json args = Json::object();
    args["requestId"] = request_id;
    args["reply"] = std::move(reply);
    editor_stand_in::invoke_as(*page, kReplyCommand, std::move(args));
}

}  // namespace

EditorPage::EditorPage(runtime::Runtime& runtime, std::shared_ptr<Editor> editor)
    : runtime_(runtime), editor_(std::move(editor)) {}

void EditorPage::on_load(const std::shared_ptr<platform::PageContext>& page) {
    page_ = page;
    // Ids are remembered per load: after a reload, a request announced again is taken and answered
    // anew.
    handled_.clear();
}

void EditorPage::on_unload() { page_.reset(); }

void EditorPage::on_event(const std::string& event, const Json& payload) {
    if (!page_) return;
    if (event == kWorkspacesChangedEvent) {
        editor_->note_created_workspace();
        return;
    }
    if (event != kCallEvent) return;
    auto call = parse_call(payload);
    if (!call.ok()) {
        core::log_line(kLogTag, "{}; there is nobody to answer", call.error());
        return;
    }
    // insert reports false for an id already held, so a repeat is dropped before a second
    // acknowledgement.
    if (!handled_.insert(call->request_id).second) return;
    editor_stand_in::invoke_as(*page_, kAckCommand, Json{{"requestId", call->request_id}});
    // The task gets its own shared pointers, so on_unload resetting page_ does not take the page
    // from a pending answer.
    runtime_.spawn(answer_and_reply(editor_, page_, std::move(call).value()));
}

void install_deck_editor(platform::HeadlessShell& shell, runtime::Runtime& runtime, std::shared_ptr<Editor> editor) {
    // The runtime is captured by reference and must outlive the factory and its pages.
    shell.set_driver_factory(std::string(kHubWindowPrefix),
                             [&runtime, editor = std::move(editor)](const platform::WindowOptions& window)
                                 -> std::shared_ptr<platform::PageDriver> {
                                 if (!window.label.starts_with(kHubWindowPrefix)) return nullptr;
                                 return std::make_shared<EditorPage>(runtime, editor);
                             });
}

}  // namespace deck_editor
