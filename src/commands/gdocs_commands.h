// Commands of the Google Docs head and the Google editor views: a shown
// document's title, address, revision and sanitised HTML; the editor chat's
// tool profile of a file kind; and one editor tool run on a Google file.
#pragma once

#include "commands/command_table.h"

namespace commands {

runtime::Task<Outcome> gdocs_preview_doc(Call call);
// The document as HTML, a JSON string.
runtime::Task<Outcome> gdocs_preview_html(Call call);
Outcome google_editor_profile(Call& call);
// The tool's text; its error text when the tool failed.
runtime::Task<Outcome> google_chat_tool(Call call);

}  // namespace commands
