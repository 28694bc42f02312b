/*
 * Answers the fonts of the referenced document as raw bytes rather than JSON; a missing service
 * state or a failed reading ends the task early, with that error as the rejection.
 */
#include "commands/document_font_commands.h"

#include "commands/recent_commands.h"
#include "document_fonts/fonts_command.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"

namespace commands {

runtime::Task<Outcome> document_fonts(Call call) {
    auto services = call.state<pptx_preview::Services>(kPreviewServicesName);
    if (!services.ok()) co_return services.take_error();
    auto reading = ::document_fonts::document_fonts(**services, call.args.text("previewRef"));
    auto reply = co_await std::move(reading);
    if (!reply.ok()) co_return reply.take_error();
    co_return Answer::raw(std::move(reply).value());
}

}  // namespace commands
