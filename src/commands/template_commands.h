// Commands of the templates store's Templates view: lists of the saved
// templates of each kind, opening them, and adding and removing PowerPoint,
// Excel and Word files as templates.
#pragma once

#include "commands/command_table.h"

namespace commands {

Outcome slide_templates_list(Call& call);
Outcome slide_templates_open(Call& call);
Outcome doc_templates_list(Call& call);
Outcome doc_templates_open(Call& call);

Outcome pptx_templates_list(Call& call);
// The template's .pptx as raw bytes.
Outcome pptx_template_file(Call& call);
Outcome pptx_templates_add(Call& call);
Outcome pptx_templates_remove(Call& call);
Outcome pptx_templates_open(Call& call);

Outcome xlsx_templates_list(Call& call);
Outcome xlsx_templates_add(Call& call);
Outcome xlsx_templates_remove(Call& call);
Outcome xlsx_templates_open(Call& call);
Outcome docx_templates_list(Call& call);
Outcome docx_templates_add(Call& call);
Outcome docx_templates_remove(Call& call);
Outcome docx_templates_open(Call& call);

}  // namespace commands
