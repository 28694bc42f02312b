/*
 * Turns a chosen PowerPoint template into a new .pptx at the caller's path, and readies package
 * bytes for storing as a template. Both ways of creating a deck run check_target first, so a bad
 * path is refused before a template is looked up or read. write_new_deck then takes the template's
 * bytes, makes the parent folder and writes, and only after a successful write tells the remember
 * callback and records the origin. Failures are results that TRY hands straight back, so a step
 * runs only when those before it succeeded. prepare_package stands apart: it takes bytes, not a
 * path.
 */
#include "slide_templates/new_deck.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/package.h"
#include "pptx_file/write_atomic.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kTemplateMainType =
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";
constexpr std::string_view kPresentationMainType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
// The package reader's error text completes this sentence.
constexpr std::string_view kUnreadablePackageText = "This file is {}";
constexpr std::string_view kNoSlidesText =
    "This presentation has no slides. Add at least one slide, then add it again.";

constexpr std::string_view kNotAbsoluteText = "file_path must be absolute; got {}.";
constexpr std::string_view kNotPptxText = "file_path must end in .pptx; got {}.";
constexpr std::string_view kIsFolderText = "{} is a folder.";
// Used by the early check and again when the name is taken just before the write, so the caller
// reads the same message in both cases.
constexpr std::string_view kExistsText =
    "{} already exists. Choose another file_path, or pass overwrite: true to replace it.";
// The first placeholder is the name asked for, the second the list of usable names. template_named
// formats whichever of the three name messages it picks with the same two arguments, and
// fmt::runtime moves a mismatch from build time to run time, so keep the order and the count
// alike.
constexpr std::string_view kGoogleSlidesNameText =
    "\"{}\" is a Google Slides template. Leave out file_path to copy it to Google Drive, or use a PowerPoint "
    "template: {}.";
constexpr std::string_view kGoogleDocsNameText =
    "\"{}\" is a Google Docs template. Leave out file_path to copy it to Google Drive, or use a PowerPoint "
    "template: {}.";
constexpr std::string_view kUnknownNameText = "No saved PowerPoint template \"{}\". Hub has {}.";
constexpr std::string_view kFolderNotMadeText = "Could not create {}: {}";

// For text only: a lossy conversion may no longer name the same file, so file operations keep
// using the path itself.
std::string shown_path(const std::filesystem::path& path) { return core::to_utf8_lossy(path.string()); }

std::string_view name_core(std::string_view name) {
    return core::is_valid_utf8(name) ? core::trim_unicode_whitespace(name) : name;
}

// Names compare trimmed, ignoring the case of ASCII letters.
bool name_matches(std::string_view a, std::string_view b) { return core::iequals_ascii(name_core(a), name_core(b)); }

template <class T>
bool any_template_named(const std::vector<T>& templates, std::string_view name) {
    return std::any_of(templates.begin(), templates.end(), [&](const T& t) { return name_matches(t.name, name); });
}

// The steps before anything is looked up: the path itself.
core::Status check_target(const std::filesystem::path& path, bool overwrite) {
    if (!path.is_absolute()) return core::fail(fmt::format(fmt::runtime(kNotAbsoluteText), shown_path(path)));
    const std::string extension = path.extension().string();
    // Case is ignored, so "Deck.PPTX" passes; "deck" has an empty extension and "deck.pptx.bak"
    // has ".bak", so both fail.
    if (!core::is_valid_utf8(extension) || !core::iequals_ascii(extension, ".pptx")) {
        return core::fail(fmt::format(fmt::runtime(kNotPptxText), shown_path(path)));
    }
    // The error_code overload keeps the probe from throwing; a path whose status can't be read
    // counts as not a folder. A folder is refused even with overwrite set.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return core::fail(fmt::format(fmt::runtime(kIsFolderText), shown_path(path)));
    }
    if (!overwrite && std::filesystem::exists(std::filesystem::status(path, error))) {
        return core::fail(fmt::format(fmt::runtime(kExistsText), shown_path(path)));
    }
    return {};
}

// The PowerPoint template of that name (Blank included), or the message
// that says what the name is instead.
core::Result<PptxTemplate> template_named(std::string_view name) {
    // Both reads come before the search, so a store that can't be read fails the call even for a
    // name that would have matched.
    const File store = TRY(read_store());
    const std::vector<PptxTemplate> templates = TRY(list_pptx());
    // The first match wins when names repeat; a caller that already holds the record avoids the
    // ambiguity with create_pptx_from.
    for (const PptxTemplate& t : templates) {
        if (name_matches(t.name, name)) return t;
    }
    std::string names(kBlankName);
    for (const PptxTemplate& t : store.powerpoint) names += ", " + t.name;
    std::string_view message = kUnknownNameText;
    // A name found in both Google lists gets the Slides message, since that list is asked first.
    if (any_template_named(store.google_slides, name)) {
        message = kGoogleSlidesNameText;
    } else if (any_template_named(store.google_docs, name)) {
        message = kGoogleDocsNameText;
    }
    return core::fail(fmt::format(fmt::runtime(message), name, names));
}

core::Status make_parent_folder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    // A folder that already exists is no error here, so the error code decides; the returned bool
    // would only say whether something was created.
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail(fmt::format(fmt::runtime(kFolderNotMadeText), shown_path(folder), error.message()));
    return {};
}

// The checked path gets the template's bytes, joins Recent files and
// records its origin.
core::Result<core::Json> write_new_deck(const RememberFile& remember, const PptxTemplate& chosen,
                                        const std::filesystem::path& path, bool overwrite) {
    // Read before the folder is made, so a template whose bytes can't be had leaves no new folders
    // behind.
    const std::string bytes = TRY(pptx_template_bytes_of(chosen));
    TRY(make_parent_folder(path));
    if (overwrite) {
        TRY(pptx_file::write_atomic(path, bytes));
    } else if (!TRY(pptx_file::write_atomic_new(path, bytes))) {
        // Something took the name after the check above.
        return core::fail(fmt::format(fmt::runtime(kExistsText), shown_path(path)));
    }
    // The callback may be an empty std::function, and calling one of those throws.
    if (remember) remember(path);
    // One text serves the origin record and the reply, so both name the file alike.
    const std::string canonical = core::to_utf8_lossy(canonical_display(path));
    remember_origin(kPptxKind, canonical, chosen.id);
    core::Json reply = core::Json::object();
    reply["file_path"] = canonical;
    reply["slides"] = chosen.slides;
    reply["template"] = chosen.name;
    return reply;
}

}  // namespace

core::Result<core::Json> create_pptx(const RememberFile& remember, const std::optional<std::string>& template_name,
                                     const std::filesystem::path& path, bool overwrite) {
    TRY(check_target(path, overwrite));
    // An absent name means Blank; a given one, even an empty string, goes through the lookup.
    const PptxTemplate chosen = template_name ? TRY(template_named(*template_name)) : blank_template();
    return write_new_deck(remember, chosen, path, overwrite);
}

core::Result<core::Json> create_pptx_from(const RememberFile& remember, const PptxTemplate& chosen,
                                          const std::filesystem::path& path, bool overwrite) {
    TRY(check_target(path, overwrite));
    return write_new_deck(remember, chosen, path, overwrite);
}

core::Result<Prepared> prepare_package(std::string_view bytes) {
    auto package = pptx_file::Package::read(bytes);
    if (!package.ok()) return core::fail(fmt::format(fmt::runtime(kUnreadablePackageText), package.error()));
    const auto slides = TRY(package->slides());
    if (slides.empty()) return core::fail(std::string(kNoSlidesText));
    const std::string content_types(TRY(package->part_str(kContentTypesPart)));
    // The main part's content type is what marks a template package. Only that string is swapped;
    // without the type in the list, the caller's own bytes are returned instead of a rewritten
    // package.
    if (content_types.find(kTemplateMainType) == std::string::npos) {
        return Prepared{std::string(bytes), slides.size()};
    }
    package->set_part(kContentTypesPart, core::replace_all(content_types, kTemplateMainType, kPresentationMainType));
    return Prepared{TRY(package->to_bytes()), slides.size()};
}

}  // namespace slide_templates
