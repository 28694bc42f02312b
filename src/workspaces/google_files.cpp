/*
 * Links Google Slides and Google Docs files to projects by a reference whose prefix tells the two
 * kinds apart; file id, kind and editor address are all derived from that reference. Linking an
 * existing file and creating a new one take the same path: check the project, wait for Google
 * without the index lock, then store the result through add_google_file. That function looks the
 * project up again, because it may have been removed during the wait. The front end gets back a
 * tab object built from the stored link.
 */
#include "workspaces/google_files.h"

#include "core/text.h"
#include "gdocs/client.h"
#include "gdocs/gdocs.h"
#include "gdocs_head/create.h"
#include "gslides/gslides.h"
#include "gslides/operations.h"
#include "gslides_head/create.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "workspaces/projects.h"
#include "workspaces/walk.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace workspaces {

using core::Json;
namespace gc = gslides::client;

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The reference without its prefix: "gslides:abc" gives "abc", and a reference with neither prefix
// gives an empty view. The view points into file.preview_ref, so it must not outlive the file.
std::string_view file_id_of(const GoogleFile& file) {
    if (file.preview_ref.starts_with(pptx_preview::kDocsPrefix)) {
        return std::string_view(file.preview_ref).substr(pptx_preview::kDocsPrefix.size());
    }
    if (file.preview_ref.starts_with(pptx_preview::kSlidesPrefix)) {
        return std::string_view(file.preview_ref).substr(pptx_preview::kSlidesPrefix.size());
    }
    return {};
}

std::string_view kind_of(const GoogleFile& file) {
    return is_google_document(file) ? pptx_preview::kDocumentKind : pptx_preview::kPresentationKind;
}

// The editor address people are told to pass, its id left as an ellipsis.
std::string address_pattern(bool document) {
    return fmt::format("{}/{}/d/{}", pptx_preview::kGoogleEditorHost, document ? "document" : "presentation",
                       kEllipsis);
}

// Shows both accepted address forms, presentation first and document second, in the order the
// text's placeholders expect after the link itself.
std::string not_a_link(std::string_view link) {
    return fmt::format(fmt::runtime(kNotGoogleLinkText), link, address_pattern(false), address_pattern(true));
}

// The title a read reply gives the file: its own, even when empty, else the
// kind's fallback.
std::string read_title(const Json& reply, bool document) {
    if (const Json* title = gc::member_of(reply, "title"); title && title->is_string()) {
        return title->get<std::string>();
    }
    return std::string(document ? pptx_preview::kUntitledGoogleDoc : pptx_preview::kUntitledGoogleDeck);
}

// Without a template the file is created under the given title or the kind's untitled name, and
// `project` is not used. With a template, a missing title is passed on as missing, so the fallback
// name is not forced on the copy.
runtime::Task<gslides_head::Outcome<Json>> create_in_google(gslides_head::App head, bool document,
                                                            std::optional<std::string> title,
                                                            std::optional<std::string> template_name,
                                                            std::optional<std::string> project) {
    // Keeps the caller's channel but swaps in a Google client that waits for a missing grant, so
    // both ways of creating a file wait alike.
    gslides_head::App waiting{head.channel, gc::waiting_for_grant(head.google)};
    if (!template_name) {
        std::string name = title.value_or(std::string(document ? kUntitledDocument : kUntitledPresentation));
        auto creating = document ? gdocs_head::create(std::move(waiting), std::move(name))
                                 : gslides_head::create(std::move(waiting), std::move(name));
        co_return co_await std::move(creating);
    }
    auto copying = document ? gdocs_head::create_from_template(std::move(waiting), std::move(*template_name),
                                                               std::move(project), std::move(title))
                            : gslides_head::create_from_template(std::move(waiting), std::move(*template_name),
                                                                 std::move(project), std::move(title));
    co_return co_await std::move(copying);
}

}  // namespace

std::optional<std::string> chosen_template(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    const std::string_view trimmed = slide_templates::trim_text(*given);
    // "BLANK" and an empty text both mean no template, while "blank deck" is kept as a template
    // name. The result is a copy because `trimmed` only points into `given`.
    if (trimmed.empty() || core::iequals_ascii(trimmed, "blank")) return std::nullopt;
    return std::string(trimmed);
}

bool is_google_ref(std::string_view text) {
    return text.starts_with(pptx_preview::kSlidesPrefix) || text.starts_with(pptx_preview::kDocsPrefix);
}

bool is_google_document(const GoogleFile& file) { return file.preview_ref.starts_with(pptx_preview::kDocsPrefix); }

std::string google_url(const GoogleFile& file) {
    return pptx_preview::google_editor_url(file_id_of(file), is_google_document(file));
}

// A linked file has no place on disk, so "file_path" carries its web address, while "path" and
// "preview_ref" both carry the reference.
Json google_tab(const GoogleFile& file) {
    return Json{{"file_name", file.title},       {"file_path", google_url(file)}, {"google", true},
                {"kind", kind_of(file)},         {"path", file.preview_ref},      {"preview_ref", file.preview_ref}};
}

std::vector<GoogleFile> google_files(std::string_view workspace_id) {
    // The list is copied before the lock is released, so callers can go through the result while
    // others change the index.
    std::lock_guard lock(state::STATE());
    const Workspace* workspace = find_workspace(index_mut(), workspace_id);
    return workspace ? workspace->google_files : std::vector<GoogleFile>{};
}

Json google_entries(std::string_view workspace_id, std::string_view query) {
    const std::string_view wanted = core::trim_unicode_whitespace(query);
    Json entries = Json::array();
    for (const GoogleFile& file : google_files(workspace_id)) {
        // Only the title is lowered here, so the caller must lower the query: "plan" finds "Plan
        // 2", but "Plan" would not.
        if (!wanted.empty() && core::lower_unicode(file.title).find(wanted) == std::string::npos) continue;
        entries.push_back(Json{{"google", true},
                               {"kind", kind_of(file)},
                               {"name", file.title},
                               {"path", file.preview_ref},
                               {"url", google_url(file)}});
    }
    return entries;
}

// The two errors a person can settle in Hub are answered with what to do there; other errors keep
// their own message.
std::string google_message(const gc::GError& error) {
    if (error.is<gc::NeedsPermission>()) return std::string(kNoPickerText);
    if (error.is<gc::ReauthRequired>()) return std::string(kConnectGoogleText);
    return error.message();
}

std::optional<std::string> google_title(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    // Trimming comes before the cut, so blanks in front do not use up the limit: three blanks and
    // 250 letters give the first 200 letters. Working by characters keeps a multi-byte character
    // from being split.
    const std::string_view cut = core::first_characters(core::trim_unicode_whitespace(*title), kMaxGoogleTitle);
    if (cut.empty()) return std::nullopt;
    return std::string(cut);
}

core::Status add_google_file(pptx_preview::Services* recent, std::string_view workspace_id, GoogleFile file) {
    {
        std::lock_guard lock(state::STATE());
        Index& index = index_mut();
        Workspace* workspace = find_workspace(index, workspace_id);
        if (!workspace) return core::fail(std::string(kWorkspaceGoneText));
        // Linking a file again replaces its entry, and with it the title: adding A to the list B,
        // A gives A, B.
        std::erase_if(workspace->google_files,
                      [&](const GoogleFile& linked) { return linked.preview_ref == file.preview_ref; });
        // Copied rather than moved, since the reference and title are needed again for Recent
        // files below.
        workspace->google_files.insert(workspace->google_files.begin(), file);
        // A failed save returns from here, which releases the lock and leaves Recent files
        // untouched.
        TRY(save_index(index));
    }
    // Recent files take their own lock, which comes before the index lock:
    // the index lock is let go first.
    if (recent) {
        pptx_preview::remember_google(*recent, std::string(file_id_of(file)), file.title, is_google_document(file));
    }
    return {};
}

runtime::Task<core::Result<Json>> add_workspace_google_file(gc::Google google, pptx_preview::Services* recent,
                                                            std::string workspace_id, std::string link) {
    if (auto root = workspace_root(workspace_id); !root) co_return root.take_error();
    const std::string trimmed(core::trim_unicode_whitespace(link));
    // Accepts a stored reference as well as a web address. A "gdocs:" start or "/document/"
    // anywhere in the text selects Docs; other text is tried as a presentation.
    const bool document =
        trimmed.starts_with(pptx_preview::kDocsPrefix) || trimmed.find("/document/") != std::string::npos;
    const gc::Google waiting = gc::waiting_for_grant(google);

    std::string id;
    // Each branch below either replaces this null with Google's answer or returns early, so the
    // null itself is never used as a reply.
    gc::GResult<Json> reply = Json(nullptr);
    if (document) {
        auto parsed = gdocs::document_id(trimmed);
        if (!parsed) co_return parsed.take_error();
        id = std::move(*parsed);
        auto reading = gdocs::client::get_revision(waiting, id);
        reply = co_await std::move(reading);
    } else {
        auto parsed = gslides::presentation_id(trimmed);
        // Text that reaches this branch may be no Google link at all, so the message names both
        // address forms instead of passing on the parser's Slides error.
        if (!parsed) co_return core::fail(not_a_link(trimmed));
        id = std::move(*parsed);
        auto reading = gc::get_presentation(waiting, id);
        reply = co_await std::move(reading);
    }
    // A file that Google will not hand over is not linked. From a good reply only the title is
    // taken, as the id already came from the link.
    if (!reply) co_return core::fail(google_message(reply.error()));

    GoogleFile file{pptx_preview::google_reference(id, document), read_title(*reply, document)};
    if (auto linked = add_google_file(recent, workspace_id, file); !linked) co_return linked.take_error();
    co_return google_tab(file);
}

runtime::Task<core::Result<Json>> create_workspace_google_file(gslides_head::App head, pptx_preview::Services* recent,
                                                               std::string workspace_id, std::string kind,
                                                               std::optional<std::string> title,
                                                               std::optional<std::string> template_name) {
    if (auto root = workspace_root(workspace_id); !root) co_return root.take_error();
    std::optional<std::string> project = workspace_project(workspace_id);
    // A blank title and a blank template both become none here, which is what create_in_google
    // tests to choose its fallback name and its way of creating the file.
    std::optional<std::string> name = google_title(title);
    std::optional<std::string> chosen = chosen_template(template_name);
    // Compared exactly, so "Docs" is refused, and refused before Google is asked to create
    // anything.
    if (kind != "slides" && kind != "docs") co_return core::fail(std::string(kGoogleKindText));
    const bool document = kind == "docs";

    auto creating = create_in_google(std::move(head), document, std::move(name), std::move(chosen), std::move(project));
    auto created = co_await std::move(creating);
    if (!created) co_return core::fail(created.error().message);

    const Json* reference = gc::member_of(*created, "preview_ref");
    // Address, kind and id are later all read from this reference, so a reply without one of the
    // two known prefixes is turned down before it can enter the index.
    if (!reference || !reference->is_string() || !is_google_ref(reference->get<std::string>())) {
        co_return core::fail(std::string(kNoGoogleFileText));
    }
    const Json* reply_title = gc::member_of(*created, "title");
    GoogleFile file{reference->get<std::string>(),
                    reply_title && reply_title->is_string()
                        ? reply_title->get<std::string>()
                        : std::string(document ? kUntitledDocument : kUntitledPresentation)};
    // The file already exists at Google by now. If the project was removed meanwhile, the error is
    // returned and the file stays there without a link.
    if (auto linked = add_google_file(recent, workspace_id, file); !linked) co_return linked.take_error();

    Json tab = google_tab(file);
    const Json* slides = gc::member_of(*created, "slides");
    const Json* template_value = gc::member_of(*created, "template");
    // Both keys are set on every tab made here, with null when the reply lacks the value, so a
    // reader can tell them from the plain tab of a linked file.
    tab["slides"] = slides ? *slides : Json(nullptr);
    tab["template"] = template_value ? *template_value : Json(nullptr);
    co_return tab;
}

// Removes only the link: the file at Google and its entry in Recent files are not touched. A
// reference that is not in the list is no error, and the index is saved all the same.
core::Status remove_workspace_google_file(std::string_view workspace_id, std::string_view preview_ref) {
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    Workspace* workspace = find_workspace(index, workspace_id);
    if (!workspace) return core::fail(std::string(kWorkspaceGoneText));
    std::erase_if(workspace->google_files, [&](const GoogleFile& file) { return file.preview_ref == preview_ref; });
    return save_index(index);
}

}  // namespace workspaces
