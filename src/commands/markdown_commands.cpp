/*
 * Answers the picture's bytes raw; a missing service state or a refused picture returns early,
 * with that error as the rejection.
 */
#include "commands/markdown_commands.h"

#include "commands/recent_commands.h"
#include "markdown_files/markdown_files.h"
#include "pptx_preview/presentations.h"

namespace commands {

Outcome read_markdown_image(Call& call) {
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    return Answer::raw(TRY(markdown_files::read_markdown_image(*services, call.args.text("previewRef"), call.args.text("src"))));
}

}  // namespace commands
