/*
 * Writes an edited file back to the path that Recent files holds for its preview id. The command
 * gathers services, upload and time into one EditorSave and moves it into a blocking job; there
 * run_save resolves the path and save_by_kind picks the saver. The page supplies an id, the bytes
 * and perhaps a copy path, but not the path to overwrite.
 */
#include "commands/editor_save_commands.h"

#include "commands/recent_commands.h"
#include "core/json.h"
#include "document_save/document_save.h"
#include "markdown_files/markdown_files.h"
#include "paths/paths.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "slide_save/slide_save.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <filesystem>

namespace commands {
namespace {

namespace fs = std::filesystem;

struct EditorSave {
    pptx_preview::Services* services = nullptr;
    PresentationUpload upload;
    core::SystemTime now;
};

// The saver of the file's kind, first match winning.
core::Result<core::Json> save_by_kind(const fs::path& path, const fs::path& product_folder, const EditorSave& save) {
    // A view into the upload, not a copy, so the EditorSave must outlive the saver; the job's
    // closure owns it until the save returns.
    const std::string_view bytes = save.upload.bytes;
    std::optional<fs::path> copy;
    if (save.upload.copy_path) copy = fs::path(*save.upload.copy_path);
    // Markdown keeps no backup and takes no copy path.
    if (pptx_preview::is_markdown(path)) return markdown_files::save(path, bytes);
    if (slide_save::has_extension(path, "xlsx")) {
        return slide_save::save_workbook(path, product_folder / slide_save::kSpreadsheetBackups, bytes, save.now);
    }
    // A path that is neither Markdown, xlsx nor a document falls through to the presentation saver
    // below, so a new kind needs its test before that last return.
    if (pptx_preview::is_document(path)) {
        return document_save::save_document(path, copy, product_folder / slide_save::kDocumentBackups, bytes,
                                            save.now);
    }
    return slide_save::save_with_backup(path, copy, product_folder / slide_save::kPresentationBackups, bytes,
                                        save.now);
}

// An id without a Recent files entry fails here, before a saver is called.
core::Result<core::Json> run_save(const EditorSave& save) {
    const auto path = pptx_preview::recent_pane_file_by_id(*save.services, save.upload.preview_id);
    if (!path) return core::fail(std::string(kNoLongerInRecentText));
    const fs::path product_folder = TRY(paths::plotwright_dir());
    return save_by_kind(*path, product_folder, save);
}

}  // namespace

runtime::Task<Outcome> save_presentation_file(Call call) {
    auto services = call.state<pptx_preview::Services>(kPreviewServicesName);
    if (!services) co_return services.take_error();
    EditorSave save{*services, std::move(*call.upload), std::chrono::system_clock::now()};

    // The Recent files lookup may read the list file, so it runs in the job
    // with the rest of the file work.
    auto job = [save = std::move(save)] { return run_save(save); };
    std::string failure;
    try {
        auto saved = co_await runtime::run_blocking(std::move(job));
        if (!saved) co_return saved.take_error();
        co_return Answer(std::move(saved).value());
    } catch (const std::exception& e) {
        // Only a thrown exception gets the prefix: "disk full" becomes "save failed: disk full",
        // while a failure returned by run_save keeps its own text.
        failure = e.what();
    }
    co_return core::fail(fmt::format(fmt::runtime(kSaveFailedText), failure));
}

}  // namespace commands
