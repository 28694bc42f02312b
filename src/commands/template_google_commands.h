// Commands of the Google templates in the Templates screen: saving a deck or
// a document as a template, new decks and documents from one, removing,
// moving and copying templates between spaces, their chart defaults and the
// chart defaults of the file on screen, and where a template's Google file
// lives in Drive.
#pragma once

#include "commands/command_table.h"

namespace commands {

// The stored record.
runtime::Task<Outcome> slide_templates_add(Call call);
runtime::Task<Outcome> doc_templates_add(Call call);
// The creation's reply; the new file is shown too.
runtime::Task<Outcome> slide_templates_copy(Call call);
runtime::Task<Outcome> doc_templates_copy(Call call);
// null.
runtime::Task<Outcome> slide_templates_remove(Call call);
runtime::Task<Outcome> doc_templates_remove(Call call);
runtime::Task<Outcome> document_template_move(Call call);
runtime::Task<Outcome> document_template_copy_to(Call call);
runtime::Task<Outcome> presentation_template_set_chart_defaults(Call call);
// The id, or null; never a rejection.
runtime::Task<Outcome> chart_defaults_for_file(Call call);
// {"owned_by_me", "owner", "shared_drive"}, read without any grant prompt.
runtime::Task<Outcome> template_drive_location(Call call);

// The answer of template_drive_location from Drive's reply.
Json drive_location_answer(const Json& reply);

}  // namespace commands
