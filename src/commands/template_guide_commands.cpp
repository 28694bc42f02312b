/*
 * Connects the guide views to the template_guides functions, turning call arguments into plain
 * values and results into answers. Reading and saving a guide, matching a file and listing
 * editions work through the sharing handle, while slide maps and thumbnails need the Google head.
 * In both groups the handle is resolved first, and a failure there ends the command before
 * template_guides is called. The list is the one command that answers at once instead of returning
 * a task.
 */
#include "commands/template_guide_commands.h"

#include <memory>
#include <utility>

#include "commands/google_head_commands.h"
#include "commands/sharing_commands.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "template_guides/guide_commands.h"
#include "template_guides/slide_maps.h"

namespace commands {

Outcome template_guides_list(Call& call) {
    sharing::Sharing* app = TRY(call.state<sharing::Sharing>(kSharingName));
    return Answer(template_guides::guides_list(*app));
}

runtime::Task<Outcome> template_guide_get(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    // An absent flag means false, so a caller has to ask for a fresh read explicitly.
    const bool fresh = call.args.optional_boolean("fresh").value_or(false);
    auto reading = template_guides::guide_get(std::move(*app), call.args.text("template"), fresh);
    co_return json_answer(co_await std::move(reading));
}

runtime::Task<Outcome> template_guide_save(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    const auto version = static_cast<std::uint64_t>(call.args.integer("version"));
    // The version from the caller travels with the guide, so guide_save gets both the new content
    // and the version the caller named for it.
    auto saving = template_guides::guide_save(std::move(*app), call.args.text("template"), call.args.json("guide"),
                                              version, via_agent_flag(call));
    co_return json_answer(co_await std::move(saving));
}

runtime::Task<Outcome> template_guide_for_file(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    auto finding = template_guides::guide_for_file(std::move(*app), call.args.text("reference"));
    co_return json_answer(co_await std::move(finding));
}

runtime::Task<Outcome> template_editions(Call call) {
    auto app = sharing_handle(call);
    if (!app.ok()) co_return app.take_error();
    auto listing = template_guides::editions(std::move(*app), call.args.text("template"));
    co_return json_answer(co_await std::move(listing));
}

runtime::Task<Outcome> template_guide_slides(Call call) {
    auto head = slides_head_of(call);
    if (!head.ok()) co_return head.take_error();
    // The head is passed from a local that stays in this coroutine's frame until the await below
    // has finished.
    auto mapping = template_guides::template_slides(*head, call.args.text("template"));
    co_return json_answer(co_await std::move(mapping));
}

runtime::Task<Outcome> template_guide_thumbnail(Call call) {
    auto head = slides_head_of(call);
    if (!head.ok()) co_return head.take_error();
    auto drawing = template_guides::template_thumbnail(*head, call.args.text("template"), call.args.text("key"));
    auto png = co_await std::move(drawing);
    // Unpacked by hand because the picture is answered as raw bytes; json_answer serves the
    // commands that answer JSON.
    if (!png.ok()) co_return png.take_error();
    co_return Answer::raw(std::move(png).value());
}

runtime::Task<Outcome> deck_slide_map(Call call) {
    auto head = slides_head_of(call);
    if (!head.ok()) co_return head.take_error();
    auto mapping = template_guides::deck_slide_map(*head, call.args.text("reference"));
    co_return json_answer(co_await std::move(mapping));
}

}  // namespace commands
