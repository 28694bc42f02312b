#include "document_fonts/fonts_command.h"

#include "document_fonts/document_fonts.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"

#include <exception>
#include <fmt/format.h>
#include <utility>

namespace document_fonts {

runtime::Task<core::Result<std::string>> document_fonts(pptx_preview::Services& services, std::string preview_ref) {
    auto reading = document_fonts(services, std::move(preview_ref), font_folders());
    co_return co_await std::move(reading);
}

runtime::Task<core::Result<std::string>> document_fonts(pptx_preview::Services& services, std::string preview_ref,
                                                        std::vector<std::filesystem::path> folders) {
    std::string_view id = preview_ref;
    if (id.starts_with(pptx_preview::kLocalPrefix)) id.remove_prefix(pptx_preview::kLocalPrefix.size());
    // The Recent files' lock is held for the lookup alone.
    auto path = pptx_preview::recent_pane_file_by_id(services, id);
    if (!path) co_return core::fail(std::string(kNoLongerInRecentText));
    if (!pptx_preview::is_document(*path)) {
        co_return core::fail(fmt::format(fmt::runtime(kNotADocumentText), pptx_preview::path_text(*path)));
    }
    // What throws inside the job is the job failing; a cancelled wait still
    // unwinds the task as the run time expects.
    auto read = [document = std::move(*path), folders = std::move(folders)]() -> core::Result<std::string> {
        try {
            return document_font_reply(document, folders);
        } catch (const std::exception& error) {
            return core::fail(fmt::format(fmt::runtime(kReadingFailedText), error.what()));
        }
    };
    auto reply = co_await runtime::run_blocking(std::move(read));
    co_return reply;
}

}  // namespace document_fonts
