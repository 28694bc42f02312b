/*
 * Hands each command to the module that does the work and wraps the result in an Answer; a failure
 * leaves early through TRY as the command's error.
 */
#include "commands/clipboard_commands.h"

#include "clipboard/clipboard.h"
#include "drag_export/drag_export.h"
#include "page_crash/page_crash.h"
#include "platform/clipboard.h"

#include <memory>

namespace commands {
namespace {

std::shared_ptr<platform::Clipboard> clipboard_of(const Call& call) {
    if (call.app.states) {
        // An entry that holds an empty pointer counts as not registered and falls through to the
        // shell's clipboard.
        if (auto* registered = call.app.states->find<std::shared_ptr<platform::Clipboard>>(); registered && *registered) {
            return *registered;
        }
    }
    return platform::make_shell_clipboard(*call.app.shell);
}

}  // namespace

Outcome clipboard_read_text(Call& call) {
    // The temporary shared_ptr keeps the clipboard alive until the read returns.
    auto text = TRY(clipboard::clipboard_read_text(*clipboard_of(call)));
    return Answer(Json(std::move(text)));
}

Outcome clipboard_write_text(Call& call) {
    TRY(clipboard::clipboard_write_text(*clipboard_of(call), call.args.text("text")));
    return Answer{};
}

Outcome prepare_drag_export_files(Call& call) {
    drag_export::DragFolders* folders = TRY(call.state<drag_export::DragFolders>(kDragFoldersName));
    // A missing file name or icon is passed on as missing; no default is filled in here.
    const drag_export::DragExportRequest request{call.args.text("pngBase64"), call.args.optional_text("fileName"),
                                                 call.args.optional_text("iconPngBase64"), call.window_label};
    const auto paths = TRY(drag_export::prepare_drag_export_files(*folders, request));
    return Answer(drag_export::to_json(paths));
}

Outcome take_page_crash(Call& call) {
    page_crash::CrashMarks* marks = TRY(call.state<page_crash::CrashMarks>(kCrashMarksName));
    return Answer(Json(page_crash::take_page_crash(*marks, call.window_label)));
}

}  // namespace commands
