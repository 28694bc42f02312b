/*
 * Gives the user a new Excel, Word or PowerPoint file at a place picked in a save dialog, then
 * opens the written file in the preview. The Excel and Word routes have their bytes in hand before
 * the dialog and share save_office_copy; the PowerPoint route only finds its record first and
 * leaves reading and writing to create_pptx_from. For these operations a cancelled dialog is a
 * success holding no value, which callers must tell apart from a failure. The date in suggested
 * names comes from one process-wide clock behind a mutex, which tests can replace.
 */
#include "slide_templates/office_copies.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>
#include <vector>

#include "blank_files/blank_files.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/shell.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "slide_templates/files.h"
#include "slide_templates/lookup.h"
#include "slide_templates/new_deck.h"

namespace slide_templates {
namespace {

using DateClock = std::function<std::chrono::system_clock::time_point()>;

// A function-local static is built on first use, so the order in which files initialise their
// globals doesn't matter.
std::mutex& date_clock_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference is unguarded by itself: hold date_clock_mutex for as long as it is used. An empty
// function means the system clock.
DateClock& date_clock() {
    static DateClock clock;
    return clock;
}

// The lock stays held while the clock runs, and the mutex is not recursive, so a replacement clock
// must not call date_stamp or set_date_clock_for_testing.
std::chrono::system_clock::time_point stamp_time() {
    std::lock_guard lock(date_clock_mutex());
    return date_clock() ? date_clock()() : std::chrono::system_clock::now();
}

platform::FileFilter office_filter(OfficeKind kind) {
    return platform::FileFilter{std::string(office_filter_name(kind)), {std::string(office_extension(kind))}};
}

// The save dialog with one filter and the sanitized name; no title, no
// starting folder. Nothing when the user cancels.
std::optional<std::filesystem::path> ask_save_path(platform::Shell& shell, platform::FileFilter filter,
                                                   std::string_view suggested_name) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::save_file;
    dialog.filters = {std::move(filter)};
    // Template names are free text and may hold characters, such as a slash, that a file name
    // can't.
    dialog.file_name = sanitize_file_name(suggested_name);
    platform::FileDialogAnswer chosen = shell.show_file_dialog(dialog);
    if (chosen.empty()) return std::nullopt;
    return std::move(chosen.front());
}

std::optional<std::string> ask_open_path(platform::Shell& shell, platform::FileFilter filter) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::open_file;
    dialog.filters = {std::move(filter)};
    platform::FileDialogAnswer chosen = shell.show_file_dialog(dialog);
    if (chosen.empty()) return std::nullopt;
    return chosen.front().string();
}

core::Result<pptx_preview::OpenedPreview> show_written(const pptx_preview::App& app,
                                                       const std::filesystem::path& path) {
    return pptx_preview::open_presentation_preview_inner(app, path, std::nullopt, true);
}

}  // namespace

// Any kind but excel is taken as Word, here and in office_create_blank; a third kind would need a
// change in both.
std::string_view office_filter_name(OfficeKind kind) {
    return kind == OfficeKind::excel ? kExcelFilterName : kWordFilterName;
}

std::string date_stamp() { return core::local_date(stamp_time()); }

std::filesystem::path with_default_extension(std::filesystem::path chosen, std::string_view extension) {
    // "Plan" with "pptx" becomes "Plan.pptx". A dot inside the name counts as an extension, so
    // "Plan v1.2" has ".2" and stays as chosen; in pptx_templates_copy check_target then refuses
    // it.
    if (!chosen.has_extension()) chosen += "." + std::string(extension);
    return chosen;
}

core::Result<MadeFile> save_office_copy(const pptx_preview::App& app, std::string_view bytes,
                                        std::string_view suggested_name, OfficeKind kind) {
    const auto chosen = ask_save_path(app.shell, office_filter(kind), suggested_name);
    if (!chosen) return MadeFile{};
    const std::filesystem::path path = with_default_extension(*chosen, office_extension(kind));
    // The user's file is replaced whole or not at all: a write that fails
    // half way must not leave a truncated workbook where a good one stood.
    if (auto written = pptx_file::write_atomic(path, bytes); !written.ok()) {
        return core::fail(kCouldNotWriteText, path.string(), written.error());
    }
    // The file is on disk from here on: if the preview fails, the caller gets the error but
    // nothing here removes the file.
    const pptx_preview::OpenedPreview opened = TRY(show_written(app, path));
    core::Json answer = core::Json::object();
    // The path as the preview reports it, which may be spelled differently from the picked one.
    answer["file_path"] = opened.file_path;
    answer["preview_ref"] = opened.preview_ref;
    return MadeFile{std::move(answer)};
}

core::Result<MadeFile> office_create_blank(const pptx_preview::App& app, OfficeKind kind) {
    const std::string name = fmt::format(kUntitledOfficeName, date_stamp(), office_extension(kind));
    // Made before the dialog, so a package that can't be produced fails without first asking the
    // user for a place.
    const std::string bytes = kind == OfficeKind::excel ? TRY(blank_files::package(blank_files::XLSX))
                                                        : TRY(blank_files::package(blank_files::DOCX));
    return save_office_copy(app, bytes, name, kind);
}

core::Result<MadeFile> office_templates_copy(const pptx_preview::App& app, OfficeKind kind, std::string_view id) {
    const OfficeFileTemplate record = TRY(find_office(kind, id));
    // The stored copy's reader answers the missing-copy message for any
    // failure, so the user learns which template to add again.
    const std::string bytes = TRY(office_template_bytes(office_extension(kind), record.id));
    const std::string name = fmt::format(kTemplateCopyName, record.name, date_stamp(), office_extension(kind));
    return save_office_copy(app, bytes, name, kind);
}

std::optional<std::string> office_templates_pick(platform::Shell& shell, OfficeKind kind) {
    return ask_open_path(shell, office_filter(kind));
}

core::Result<MadeFile> pptx_templates_copy(const pptx_preview::App& app, std::string_view id) {
    const PptxTemplate chosen = TRY(find_pptx(id));
    // A template "Sales" suggests "Sales", a space, the date stamp and ".pptx". The extension is
    // already there, so with_default_extension matters only when the user types another name.
    const std::string name = fmt::format(kTemplateCopyName, chosen.name, date_stamp(), kPptxExtension);
    const platform::FileFilter filter{std::string(kPptxFilterName), {std::string(kPptxExtension)}};
    const auto picked = ask_save_path(app.shell, filter, name);
    if (!picked) return MadeFile{};
    const std::filesystem::path path = with_default_extension(*picked, kPptxExtension);

    // Holds app by reference, so it must not outlive this call; create_pptx_from runs it after the
    // write.
    const RememberFile remember = [&app](const std::filesystem::path& written) {
        pptx_preview::remember_file(app.shell, app.services, written);
    };
    // With overwrite true, check_target lets an existing file through and write_new_deck takes the
    // replacing write.
    core::Json made = TRY(create_pptx_from(remember, chosen, path, true));
    // Opens the path from the reply, not the picked one. Only the preview's success counts here;
    // its reference is dropped and the answer stays as create_pptx_from made it.
    TRY(show_written(app, made["file_path"].get<std::string>()));
    return MadeFile{std::move(made)};
}

// Offers .potx as well, since prepare_package can turn a template package into a presentation.
std::optional<std::string> pptx_templates_pick(platform::Shell& shell) {
    return ask_open_path(shell, platform::FileFilter{std::string(kPptxPickFilterName),
                                                     {std::string(kPptxExtension), std::string(kPotxExtension)}});
}

void set_date_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock) {
    // The same lock stamp_time holds, so a stamp being taken finishes with the old clock before
    // the swap.
    std::lock_guard lock(date_clock_mutex());
    date_clock() = std::move(clock);
}

}  // namespace slide_templates
