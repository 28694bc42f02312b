// The document editor's fonts.
#pragma once

#include "commands/command_table.h"

namespace commands {

// The font files of a document in Recent files, as a raw binary reply
// (document_fonts::document_fonts).
runtime::Task<Outcome> document_fonts(Call call);

}  // namespace commands
