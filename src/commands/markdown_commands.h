// The Markdown preview's pictures. The command is synchronous, so it runs on
// the window shell's main thread: markdown_files reads only plain files of
// bounded size and answers a FIFO or a device at once.
#pragma once

#include "commands/command_table.h"

namespace commands {

// read_markdown_image {previewRef, src}: the picture's bytes as a raw reply.
Outcome read_markdown_image(Call& call);

}  // namespace commands
