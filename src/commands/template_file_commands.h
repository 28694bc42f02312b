// Commands of the template screens that make files: new Excel, Word and
// PowerPoint files placed by the user (blank or copied from a saved
// template), the pickers that choose a file to add as a template, and blank
// Google decks and documents.
//
// Dialogs, writes and the presentation view run on the blocking pool: a
// dialog left open holds neither the run time nor other commands.
#pragma once

#include "commands/command_table.h"

namespace commands {

// null when the save dialog is cancelled, else {"file_path", "preview_ref"}.
runtime::Task<Outcome> xlsx_create_blank(Call call);
runtime::Task<Outcome> docx_create_blank(Call call);
runtime::Task<Outcome> xlsx_templates_copy(Call call);
runtime::Task<Outcome> docx_templates_copy(Call call);
// null when cancelled, else the chosen path.
runtime::Task<Outcome> xlsx_templates_pick(Call call);
runtime::Task<Outcome> docx_templates_pick(Call call);

// null when cancelled, else {"file_path", "slides", "template"}.
runtime::Task<Outcome> pptx_templates_copy(Call call);
runtime::Task<Outcome> pptx_templates_pick(Call call);

// The Google head's creation object, once the new file is shown.
runtime::Task<Outcome> slide_decks_create_blank(Call call);
runtime::Task<Outcome> doc_create_blank(Call call);

}  // namespace commands
