// The page that plays the hub window's deck editor in the headless shell: it
// hears "mcp-editor-call", takes the request (mcp_editor_ack) and answers it
// (mcp_editor_reply) as its window, as the web front end's editor does. The
// answer is worked out on the run time, so the page goes on hearing other
// requests meanwhile; a request is handled once however often the relay
// announces it.
#pragma once

#include "deck_editor/deck_editor.h"
#include "editor_stand_in/editor_page.h"
#include "platform/headless_shell.h"
#include "platform/page_driver.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace runtime {
class Runtime;
}

namespace deck_editor {

using editor_stand_in::kAckCommand;
using editor_stand_in::kCallEvent;
using editor_stand_in::kHubWindowPrefix;
using editor_stand_in::kReplyCommand;
inline constexpr std::string_view kWorkspacesChangedEvent = "workspaces-changed";

class EditorPage final : public platform::PageDriver {
public:
    EditorPage(runtime::Runtime& runtime, std::shared_ptr<Editor> editor);

    void on_load(const std::shared_ptr<platform::PageContext>& page) override;
    void on_event(const std::string& event, const Json& payload) override;
    void on_unload() override;

private:
    runtime::Runtime& runtime_;
    const std::shared_ptr<Editor> editor_;
    // Touched only on the page thread, where every callback runs.
    std::shared_ptr<platform::PageContext> page_;
    std::set<std::string> handled_;
};

// Makes the hub window's page an EditorPage. A later factory for the same
// windows (the scripted stand-in's) replaces it.
void install_deck_editor(platform::HeadlessShell& shell, runtime::Runtime& runtime, std::shared_ptr<Editor> editor);

}  // namespace deck_editor
