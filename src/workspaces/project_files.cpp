/*
 * Creates files inside a workspace, opens them for display and lists the presentation templates.
 * The workspace calls first turn an id into a root folder and a given path into a target under it,
 * and answer with paths relative to that root. Creation then branches by kind to a Markdown
 * writer, to create_pane_file or to a copy of a stored template. Opening checks the resolved path
 * and records it in the shared state, so that a short id can stand for it.
 */
#include "workspaces/project_files.h"

#include "core/files.h"
#include "core/text.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "slide_templates/files.h"
#include "slide_templates/lookup.h"
#include "slide_templates/new_deck.h"
#include "workspaces/attachments.h"
#include "workspaces/google_files.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"
#include "workspaces/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <utility>

namespace workspaces {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Matched exactly, so "PPTX" or ".pptx" is refused.
constexpr std::array<std::string_view, 4> kNewFileKinds = {"pptx", "xlsx", "docx", "md"};

// lstat does not follow links, so a link that leads nowhere still counts as taken. This is an
// early answer, not a claim on the name: another process can take it before the write.
bool name_taken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

core::Status make_parent_folder(const fs::path& path) {
    std::error_code ec;
    const fs::path parent = path.parent_path();
    // An existing folder makes this return false without an error, so success is read from ec and
    // not from the return value.
    fs::create_directories(parent, ec);
    if (ec) return core::fail(fmt::runtime(kCouldNotCreateText), pptx_preview::path_text(parent), ec.message());
    return {};
}

// A stored Excel or Word template copied to a path where nothing is yet.
core::Status copy_office_template(const fs::path& target, const fs::path& root, std::string_view kind,
                                  std::string_view template_id) {
    // Read before the folder is made, so a template that can't be read leaves no empty folder
    // behind.
    const std::string bytes = TRY(slide_templates::office_template_bytes(kind, template_id));
    TRY(make_parent_folder(target));
    auto written = pptx_file::write_atomic_new(target, bytes);
    if (!written) {
        return core::fail(fmt::runtime(kCouldNotWriteFileText), pptx_preview::path_text(target), written.error());
    }
    // The write itself worked as a call but found the name taken, which is reported apart from an
    // I/O error.
    if (!*written) return core::fail(fmt::runtime(kAlreadyInWorkspaceText), relative_text(target, root));
    return {};
}

// Looks only among the files linked to this workspace, comparing the whole reference; the prefix
// is stripped just for the recent list. `recent` may be null, and then nothing is remembered.
core::Result<Json> open_linked_google_file(pptx_preview::Services* recent, std::string_view workspace_id,
                                           std::string_view reference) {
    for (const GoogleFile& file : google_files(workspace_id)) {
        if (file.preview_ref != reference) continue;
        if (recent) {
            pptx_preview::remember_google(*recent, std::string(pptx_preview::strip_reference(reference)), file.title,
                                          is_google_document(file));
        }
        return google_tab(file);
    }
    return core::fail(fmt::runtime(kNotLinkedGoogleText), reference);
}

Json template_summary(const slide_templates::PptxTemplate& record) {
    Json summary{{"builtin", record.builtin}, {"name", record.name}, {"slides", record.slides}};
    // The key is absent, not null, for a template that isn't shared.
    if (record.shared_file) summary["space"] = slide_templates::space_label(record.shared_file->space);
    return summary;
}

}  // namespace

core::Status create_markdown_file(const fs::path& path) {
    TRY(make_parent_folder(path));
    // The stem loses only the last extension: "plan.v2.md" starts with "# plan.v2" and an empty
    // line. File names may hold bytes that aren't UTF-8, hence the lossy conversion.
    const std::string heading = fmt::format("# {}\n\n", core::to_utf8_lossy(path.stem().native()));
    if (const auto failed = write_new_file(AT_FDCWD, path.native(), heading)) {
        return core::fail(fmt::runtime(failed->creating ? kCouldNotCreateText : kCouldNotWriteFileText),
                          pptx_preview::path_text(path), core::os_error_text(failed->error));
    }
    return {};
}

core::Result<Json> create_workspace_file(const RememberFile& remember, std::string_view workspace_id,
                                         std::string_view kind, std::string_view name,
                                         const std::optional<std::string>& template_id) {
    const fs::path root = TRY(workspace_root(workspace_id));
    if (std::find(kNewFileKinds.begin(), kNewFileKinds.end(), kind) == kNewFileKinds.end()) {
        return core::fail(std::string(kFileKindText));
    }
    const fs::path target = TRY(workspace_target(root, name, kind));
    const std::string relative = relative_text(target, root);
    // Checked before any branch so that every kind gives the same message with the relative path;
    // create_pane_file would name the full path.
    if (name_taken(target)) return core::fail(fmt::runtime(kAlreadyInWorkspaceText), relative);
    // Only the exact "blank" means Blank here: a template may be called "Blank".
    std::optional<std::string> chosen;
    if (template_id && !template_id->empty() && *template_id != "blank") chosen = *template_id;

    if (kind == "md") {
        TRY(create_markdown_file(target));
    } else if (kind == "pptx") {
        std::optional<std::string> template_name;
        // create_pane_file takes a template's name, while callers here pass its id.
        if (chosen) template_name = TRY(slide_templates::pptx_template_name(*chosen));
        TRY(create_pane_file(remember, target, template_name));
    } else if (!chosen) {
        // create_pane_file picks the format from the target's extension and never sees `kind`, so
        // the two must agree.
        TRY(create_pane_file(remember, target, std::nullopt));
    } else {
        TRY(copy_office_template(target, root, kind, *chosen));
    }
    return Json{{"path", relative}};
}

core::Result<Json> create_workspace_spreadsheet(const RememberFile& remember, std::string_view workspace_id,
                                                std::string_view path) {
    const fs::path root = TRY(workspace_root(workspace_id));
    const fs::path target = TRY(workspace_target(root, path, "xlsx"));
    // No earlier check for a taken name here: create_pane_file refuses one itself.
    TRY(create_pane_file(remember, target, std::nullopt));
    return Json{{"path", relative_text(target, root)}};
}

core::Result<Json> create_workspace_presentation(const RememberFile& remember, std::string_view workspace_id,
                                                 std::string_view path,
                                                 const std::optional<std::string>& template_name) {
    const fs::path root = TRY(workspace_root(workspace_id));
    const fs::path target = TRY(workspace_target(root, path, "pptx"));
    // Called directly, not through create_pane_file, which also serves the other formats; the
    // slides and template in the answer come from this result.
    const Json made = TRY(slide_templates::create_pptx(remember, chosen_template(template_name), target, false));
    // A missing member becomes null, so both keys are present in the answer.
    const auto value_of = [&](std::string_view key) {
        const Json* value = core::json_member(&made, key);
        return value ? *value : Json(nullptr);
    };
    return Json{{"path", relative_text(target, root)}, {"slides", value_of("slides")}, {"template", value_of("template")}};
}

core::Result<Json> workspace_presentation_templates() {
    Json summaries = Json::array();
    for (const auto& record : TRY(slide_templates::list_pptx())) summaries.push_back(template_summary(record));
    return summaries;
}

core::Result<Json> open_workspace_file(pptx_preview::Services* recent, std::string_view workspace_id,
                                       std::string_view path) {
    // Comes first because a Google reference is not a path and must not be resolved against the
    // root.
    if (is_google_ref(path)) return open_linked_google_file(recent, workspace_id, path);
    const fs::path root = TRY(workspace_root(workspace_id));
    const fs::path given{std::string(path)};
    std::error_code ec;
    // Resolves links and ".." before the containment check, which has to see the real location:
    // under /w, "a/../../x.docx" becomes /x.docx and is refused. It also fails when nothing exists
    // there.
    const fs::path canonical = fs::canonical(given.is_absolute() ? given : root / given, ec);
    if (ec) return core::fail(fmt::runtime(kNoFileInWorkspaceText), path);
    if (!path_inside(canonical, root)) return core::fail(fmt::runtime(kOutsideWorkspaceText), path);
    const std::string_view kind = pptx_preview::file_kind(canonical);
    // A folder named like a document is refused here, since its extension alone would pass for a
    // kind.
    if (!fs::is_regular_file(canonical, ec) || !is_pane_kind(kind)) {
        return core::fail(fmt::runtime(pptx_preview::kNotShownKindText), path);
    }

    std::string id = pptx_preview::preview_id(canonical);
    {
        // The returned reference carries only the id, so the path must be stored before the caller
        // gets it. The lock covers just this write, and opening the same id again replaces its
        // entry.
        std::lock_guard lock(state::STATE());
        state::data().opened_files[id] = pptx_preview::path_text(canonical);
    }
    return Json{{"file_name", pptx_preview::file_name(canonical)},
                {"file_path", pptx_preview::path_text(canonical)},
                {"kind", kind},
                {"path", relative_text(canonical, root)},
                {"preview_ref", fmt::format("{}{}", pptx_preview::kLocalPrefix, id)}};
}

core::Result<fs::path> project_entry(std::string_view workspace_id, std::string_view path) {
    const fs::path root = TRY(workspace_root(workspace_id));
    return existing_inside(root, path);
}

}  // namespace workspaces
