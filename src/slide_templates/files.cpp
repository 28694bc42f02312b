/*
 * Takes Office files in as templates and later opens, removes or hands out the stored copies; for
 * Google templates it only looks up the address and opens it in the browser. A template is a
 * record in the store plus a file whose path is derived from the record's id. Adding checks and
 * reads the chosen file first, then inserts the record and writes the copy inside one store
 * update. Removing goes the other way: the record goes first, then the file. Opening and reading
 * start from the record, so an unknown id fails before a file is touched.
 */
#include "slide_templates/files.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "links/links.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/outside_apps.h"
#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "slide_templates/new_deck.h"
#include "slide_templates/store.h"
#include "slide_templates/theme.h"

namespace slide_templates {

std::string_view office_extension(OfficeKind kind) { return kind == OfficeKind::excel ? "xlsx" : "docx"; }

namespace {

// The entry every file of the kind holds.
std::string_view office_main_entry(OfficeKind kind) {
    return kind == OfficeKind::excel ? "xl/workbook.xml" : "word/document.xml";
}

std::string_view office_noun(OfficeKind kind) { return kind == OfficeKind::excel ? "Excel workbook" : "Word document"; }

// The path's extension without its dot, as the file names it.
std::string extension_of(const std::filesystem::path& path) {
    // "Deck.PPTX" gives "PPTX" with its case kept, so callers compare without regard to case. The
    // empty case needs its own branch because substr(1) on an empty string throws.
    std::string extension = path.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// The last component of the path as UTF-8 text, bad bytes replaced.
std::string added_file_name(const std::filesystem::path& path) { return core::to_utf8_lossy(path.filename().string()); }

// The file a person chose, read whole: a plain file of bounded size only.
core::Result<std::string> read_chosen_file(const std::filesystem::path& path) {
    // A missing, unreadable or oversized file all end in the same message, which names the path.
    auto bytes = core::read_bounded_file(path, kMaxTemplateFileBytes);
    if (!bytes.ok()) return core::fail(kCouldNotReadText, path.string());
    return std::move(bytes).value();
}

bool zip_has_entry(std::string_view bytes, std::string_view entry) {
    if (bytes.empty()) return false;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It does not copy the bytes either, so they must
    // outlive the archive, which is discarded before this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // zip_open_from_source takes over the source only when it succeeds. After a failure it
        // still belongs to this function and has to be freed here.
        if (source) zip_source_free(source);
        return false;
    }
    // The name is matched exactly, case included, and a missing entry gives -1. The temporary
    // string supplies the terminating null that a string_view does not promise.
    const bool found = zip_name_locate(archive, std::string(entry).c_str(), 0) >= 0;
    // Closes the archive without writing anything and releases the source with it.
    zip_discard(archive);
    return found;
}

core::Status open_address(platform::BrowserOpener& browser, std::string_view url) {
    return links::open_in_browser(browser, url);
}

core::Status open_stored(runtime::Runtime& runtime, const pptx_preview::Services& services,
                         const std::filesystem::path& path, std::string_view name) {
    // With the error code a failed check counts as a missing file and does not throw. The message
    // then carries the template's name, which the user knows, and not the stored path.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return core::fail(kCopyMissingText, name);
    return runtime.block_on(pptx_preview::open_with_app(services, path));
}

// Removes every record of `list` with the id; kNoLongerSavedText when none.
template <class T>
core::Status remove_records(std::vector<T>& list, std::string_view id) {
    // Run inside a store update, so an id that matches nothing turns the whole update into an
    // error and the caller never gets to deleting the file.
    const auto removed = std::erase_if(list, [&](const T& t) { return t.id == id; });
    if (removed == 0) return core::fail(std::string(kNoLongerSavedText));
    return {};
}

// Used once the record is gone. A file that cannot be deleted is merely left over, with no record
// pointing to it, so the removal still counts as done.
void delete_quietly(const core::Result<std::filesystem::path>& path) {
    if (!path.ok()) return;
    std::error_code ec;
    std::filesystem::remove(*path, ec);
}

}  // namespace

core::Status open_slide_template(platform::BrowserOpener& browser, std::string_view id) {
    return open_address(browser, TRY(find_slides(id)).url);
}

core::Status open_doc_template(platform::BrowserOpener& browser, std::string_view id) {
    return open_address(browser, TRY(find_doc(id)).url);
}

core::Result<PptxTemplate> pptx_templates_add(std::string_view name, std::string_view path_text) {
    // The name and the extension are checked before the file is read, so a bad request is refused
    // without loading up to 512 MB.
    std::string clean = TRY(clean_name(name));
    const std::filesystem::path path(std::string(trim_text(path_text)));
    const std::string extension = extension_of(path);
    if (!core::iequals_ascii(extension, "pptx") && !core::iequals_ascii(extension, "potx")) {
        return core::fail(std::string(kChooseDeckText));
    }
    const std::string bytes = TRY(read_chosen_file(path));
    // Preparing the package can take time and can fail, so it happens before the store update
    // begins.
    Prepared prepared = TRY(prepare_package(bytes));

    PptxTemplate record;
    record.id = crypto::uuid_v4();
    record.name = std::move(clean);
    record.file_name = added_file_name(path);
    record.slides = prepared.slides;
    // The colours come from the prepared bytes, the same ones that are stored, so the record
    // describes the copy and not the chosen file.
    record.colors = theme_accents(prepared.bytes);
    // The record is inserted before the file is written, so a refused insert leaves no stray file.
    // A failed write returns its error from the update, and the caller gets no record.
    TRY(update_store([&](File& store) -> core::Result<bool> {
        TRY(insert_pptx(store, record));
        const std::filesystem::path stored = TRY(stored_pptx(record.id));
        TRY(pptx_file::write_atomic(stored, prepared.bytes));
        return true;
    }));
    return record;
}

core::Status pptx_templates_remove(std::string_view id) {
    // Blank is refused by its id before the store is touched.
    if (id == kBlankId) return core::fail(std::string(kBlankStaysText));
    TRY(update_store([&](File& store) -> core::Result<bool> {
        TRY(remove_records(store.powerpoint, id));
        return true;
    }));
    // Deleted only after the update succeeded. The other order could leave a record whose file is
    // gone.
    delete_quietly(stored_pptx(id));
    return {};
}

core::Status pptx_templates_open(runtime::Runtime& runtime, const pptx_preview::Services& services,
                                 std::string_view id) {
    const PptxTemplate record = TRY(find_pptx(id));
    // Blank is refused here, before a stored path is asked for.
    if (record.builtin) return core::fail(std::string(kBlankBuiltInText));
    const std::filesystem::path path = TRY(stored_pptx(record.id));
    return open_stored(runtime, services, path, record.name);
}

core::Result<OfficeFileTemplate> office_templates_add(OfficeKind kind, std::string_view name,
                                                      std::string_view path_text) {
    std::string clean = TRY(clean_name(name));
    const std::filesystem::path path(std::string(trim_text(path_text)));
    // Just one extension fits each kind, in any case: "Plan.XLSX" is accepted as a workbook,
    // "Plan.xlsm" is not.
    if (!core::iequals_ascii(extension_of(path), office_extension(kind))) {
        return core::fail(fmt::runtime(kChooseOfficeText), office_extension(kind));
    }
    const std::string bytes = TRY(read_chosen_file(path));
    // The extension alone proves little. A Word file renamed to .xlsx has word/document.xml but no
    // xl/workbook.xml, and is turned away here.
    if (!zip_has_entry(bytes, office_main_entry(kind))) return core::fail(kNotOfficeText, office_noun(kind));

    OfficeFileTemplate record{crypto::uuid_v4(), std::move(clean), added_file_name(path)};
    // Insert and write share one update, as for decks, but the bytes are stored exactly as they
    // were read.
    TRY(update_store([&](File& store) -> core::Result<bool> {
        TRY(insert_office(store, kind, record));
        const std::filesystem::path stored = TRY(stored_office(kind, record.id));
        TRY(pptx_file::write_atomic(stored, bytes));
        return true;
    }));
    return record;
}

core::Status office_templates_remove(OfficeKind kind, std::string_view id) {
    TRY(update_store([&](File& store) -> core::Result<bool> {
        TRY(remove_records(store.office(kind), id));
        return true;
    }));
    // As with decks, the file goes only after its record.
    delete_quietly(stored_office(kind, id));
    return {};
}

core::Status office_templates_open(runtime::Runtime& runtime, const pptx_preview::Services& services, OfficeKind kind,
                                   std::string_view id) {
    const OfficeFileTemplate record = TRY(find_office(kind, id));
    const std::filesystem::path path = TRY(stored_office(kind, record.id));
    return open_stored(runtime, services, path, record.name);
}

core::Result<std::string> pptx_template_bytes(std::string_view id) {
    return pptx_template_bytes_of(TRY(find_pptx(id)));
}

core::Result<std::string> pptx_template_name(std::string_view id) { return TRY(find_pptx(id)).name; }

core::Result<std::string> office_template_bytes(std::string_view kind_text, std::string_view id) {
    const OfficeKind kind = kind_text == "xlsx" ? OfficeKind::excel : OfficeKind::word;
    const OfficeFileTemplate record = TRY(find_office(kind, id));
    const std::filesystem::path path = TRY(stored_office(kind, record.id));
    // The size limit from adding applies again on reading. Any failure is reported as a missing
    // copy under the template's name.
    auto bytes = core::read_bounded_file(path, kMaxTemplateFileBytes);
    if (!bytes.ok()) return core::fail(kCopyMissingText, record.name);
    return std::move(bytes).value();
}

}  // namespace slide_templates
