/*
 * Brings a PowerPoint presentation to the front or opens the install guide, both through the
 * shared file opener that start-up registered. Each command fetches the opener first, then does
 * its work in a blocking job, and answers null on success.
 */
#include "commands/pptx_guide_commands.h"

#include "pptx_guide/guide.h"
#include "presence_probe/host_tools.h"
#include "runtime/runtime.h"

#include <memory>

namespace commands {
namespace {

core::Result<std::shared_ptr<platform::FileOpener>> guide_opener(const Call& call) {
    auto* holder = TRY(call.state<std::shared_ptr<platform::FileOpener>>(kOpenerName));
    // Copies the shared pointer, not the opener; the job then holds its own share for as long as
    // it runs.
    return *holder;
}

}  // namespace

runtime::Task<Outcome> focus_powerpoint_presentation(Call call) {
    auto opener = guide_opener(call);
    if (!opener.ok()) co_return opener.take_error();
    auto focus = [opener = std::move(opener).value(), title = call.args.text("title"),
                  id = call.args.optional_text("presentationId")] {
        return pptx_guide::focus_powerpoint_presentation(*opener, presence_probe::system_host_tools(), title, id);
    };
    auto focused = co_await runtime::run_blocking(std::move(focus));
    if (!focused.ok()) co_return focused.take_error();
    co_return Answer{};
}

runtime::Task<Outcome> open_powerpoint_install_guide(Call call) {
    auto opener = guide_opener(call);
    if (!opener.ok()) co_return opener.take_error();
    auto open = [opener = std::move(opener).value()] {
        // The folders are looked up inside the job, so that work stays off the task's thread as
        // well.
        return pptx_guide::open_powerpoint_install_guide(*opener, pptx_guide::install_guide_folders());
    };
    auto opened = co_await runtime::run_blocking(std::move(open));
    if (!opened.ok()) co_return opened.take_error();
    co_return Answer{};
}

}  // namespace commands
