/*
 * Brings a local or Google file into the hub window and keeps track of which one is active there.
 * An opening updates the recent list and the pending request under the presentations lock, then,
 * with the lock released, reveals the window and sends the events. Since the request is stored as
 * well as sent, a view that missed the event can still fetch it. Activating a reference then
 * replaces the active record and, for a local file not already active, starts a new watcher.
 */
#include "pptx_preview/view.h"

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "lifecycle/lifecycle.h"
#include "platform/shell.h"
#include "popover/popover.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/recent.h"
#include "pptx_file/package.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

namespace pptx_preview {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr std::string_view kViewTag = "presentations";
// The signature that opens a ZIP archive's first local file header. An archive without entries
// starts with a different one, so it is refused.
constexpr std::string_view kZipSignature{"PK\x03\x04", 4};

core::Error failure(std::string_view text, const fs::path& path) {
    return core::fail(fmt::format(fmt::runtime(text), path_text(path)));
}

// The canonical path of a file the view may show, with the messages of the
// kind that the path names.
core::Result<fs::path> shown_file(const fs::path& path) {
    if (has_extension(path, "xlsx") || is_document(path) || is_markdown(path)) {
        // Tested before fs::canonical, which would resolve a relative path against the process's
        // working directory.
        if (!path.is_absolute()) return failure(kNotAbsoluteText, path);
        std::error_code ec;
        fs::path canonical = fs::canonical(path, ec);
        if (ec) return failure(kNoFileText, path);
        // fs::canonical also succeeds for a folder, so one named `notes.md` is stopped here.
        if (!fs::is_regular_file(canonical, ec)) return failure(kNotAFileText, path);
        return canonical;
    }
    auto deck = validate_pptx_path(path);
    // For a .pptx the validator's own error is returned. For another extension, such as .txt, it
    // is replaced by the text that lists the kinds the view shows.
    if (deck || has_extension(path, "pptx")) return deck;
    return failure(kNotShownFileText, path);
}

// Word's binary and RTF documents and Markdown are not ZIP archives.
bool is_zip_kind(const fs::path& path) {
    // Only the exceptions are named, so a kind newly let through by shown_file counts as ZIP until
    // it is added here.
    return !(has_extension(path, "doc") || has_extension(path, "rtf") || is_markdown(path));
}

// Sends the two events of an opening, in the order the view expects them.
void announce_opening(platform::Shell& shell, const OpenRequest& request) {
    shell.emit(kRecentChangedEvent, nullptr);
    shell.emit(kPresentationOpenEvent, to_json(request));
}

// View descriptions are generic JSON objects: their keys go in byte order.
Json local_description(std::string_view reference, const fs::path& path) {
    std::error_code ec;
    return Json{{"exists", fs::is_regular_file(path, ec)},
                {"file_name", file_name(path)},
                {"file_path", path_text(path)},
                {"kind", file_kind(path)},
                {"preview_ref", reference}};
}

Json google_description(std::string_view reference, const GoogleFile& google) {
    return Json{{"exists", true},
                {"file_name", google.title},
                {"file_path", google_editor_url(google.id, google.document)},
                {"kind", google.document ? kGoogleDocsKind : kGoogleSlidesKind},
                {"preview_ref", reference}};
}

}  // namespace

std::vector<platform::FileFilter> open_dialog_filters() {
    return {
        {std::string(kAnyShownFilter), {"pptx", "xlsx", "docx", "doc", "odt", "rtf", "md", "markdown"}},
        {std::string(kPowerPointFilter), {"pptx"}},
        {std::string(kExcelFilter), {"xlsx"}},
        {std::string(kWordFilter), {"docx", "doc", "odt", "rtf"}},
        {std::string(kMarkdownFilter), {"md", "markdown"}},
    };
}

core::Result<OpenedPreview> open_presentation_preview_inner(const App& app, const fs::path& path,
                                                            std::optional<std::uint32_t> slide, bool focus) {
    // The checks on the file come before the record is touched, so a refused file leaves the
    // recent list, the pending request and the window as they were.
    fs::path canonical = TRY(shown_file(path));
    auto bytes = core::read_file_bytes(canonical);
    if (!bytes) return core::fail(fmt::format(fmt::runtime(kCouldNotReadText), path_text(canonical), bytes.error()));
    // For .xlsx, .docx and .odt this signature is the only look at the content; a deck goes on to
    // the package check.
    if (is_zip_kind(canonical) && !bytes->starts_with(kZipSignature)) return failure(kNotZipText, canonical);
    const bool deck = has_extension(canonical, "pptx");
    // A deck the editing tools would refuse (damaged, a bomb, names outside
    // its root) is refused here with their words, before the view is told.
    if (deck) TRY(pptx_file::Package::check(*bytes));
    const auto slides = deck ? count_slides(*bytes) : std::nullopt;

    std::string id = preview_id(canonical);
    const OpenRequest request{fmt::format("{}{}", kLocalPrefix, id), slide};
    bool reused = false;
    {
        auto held = app.services.presentations.lock();
        // Compared before the next line moves `id` away. `request` was formatted earlier and holds
        // its own copy.
        reused = held->active && held->active->id == id;
        push_recent(*held, std::move(id), canonical);
        held->pending = request;
    }
    // The block above has ended, so the lock is free while window code and event handlers run. If
    // the reveal fails, no event is sent, but the file stays in the recent list and the request
    // stays pending.
    TRY(reveal_main_window(app, focus));
    announce_opening(app.shell, request);
    return OpenedPreview{slides, request.preview_ref, path_text(canonical), reused};
}

core::Status open_presentation_from_dialog(const App& app) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::open_file;
    dialog.filters = open_dialog_filters();
    const auto chosen = app.shell.show_file_dialog(dialog);
    // An empty choice means the user cancelled, which is not an error.
    if (chosen.empty()) return {};
    TRY(open_presentation_preview_inner(app, chosen.front(), std::nullopt, true));
    return {};
}

core::Result<bool> open_google_file(const App& app, std::string id, std::string title, bool document,
                                    std::optional<std::uint32_t> slide, bool focus) {
    // Built first, because `id` is moved into the list entry below.
    const OpenRequest request{google_reference(id, document), slide};
    bool reused = false;
    {
        auto held = app.services.presentations.lock();
        reused = held->active && held->active->id == id;
        // insert_recent is called directly because remember_google takes the lock itself, and it
        // is already held here.
        insert_recent(*held, RecentEntry{std::move(id), {}, core::unix_millis_now(), GoogleDeck{std::move(title), document}});
        held->pending = request;
    }
    TRY(reveal_main_window(app, focus));
    announce_opening(app.shell, request);
    return reused;
}

core::Status reveal_main_window(const App& app, bool focus) {
    const popup::App windows{app.shell, app.windows};
    // Without focus an agent's preview never takes the user's focus: the
    // application stays where it was.
    if (!focus) return popover::open_control_panel_inner(windows, false);
    lifecycle::enter_foreground(lifecycle::App{app.shell, app.windows, app.lifecycle, app.runtime});
    TRY(popover::open_control_panel_inner(windows, true));
    // Comes after the panel is opened, so that the queued task finds a window to focus.
    bring_hub_to_front(app.shell, app.windows);
    return {};
}

void bring_hub_to_front(platform::Shell& shell, popup::AppState& windows) {
    // The task can run after this function has returned and captures by reference, so the shell
    // and the window state must outlive it. The popup::App is built inside the task, as a local
    // one out here would be gone by then.
    shell.post([&shell, &windows] {
        if (shell.on_main_thread()) shell.activate_app();
        popover::focus_control_panel(popup::App{shell, windows});
    });
}

std::optional<std::pair<std::string, fs::path>> active_presentation(Presentations& record) {
    auto held = record.lock();
    const auto& active = held->active;
    // An active Google file has an empty path and its flag set. The pair returned holds copies, so
    // it stays valid after the lock is released.
    if (!active || active->google || !has_extension(active->path, "pptx")) return std::nullopt;
    return std::make_pair(fmt::format("{}{}", kLocalPrefix, active->id), active->path);
}

bool google_deck_on_screen(std::string_view id, Presentations& record) {
    auto held = record.lock();
    // Testing the flag keeps out a local file. Google documents count as well as decks, since
    // activate_presentation sets the flag for both.
    return held->active && held->active->google && held->active->id == id;
}

// ---------------------------------------------------------------- front-end commands

core::Result<Json> activate_presentation(const App& app, std::string_view reference) {
    // The watcher being replaced goes once the lock is released.
    std::optional<ActiveWatch> replaced;
    // Locals are destroyed in reverse order, so the lock, declared after `replaced`, goes first.
    // Swapping the two declarations would stop the old watcher while the lock is held.
    auto held = app.services.presentations.lock();
    if (auto google = google_entry(*held, reference)) {
        held->pending.reset();
        // Moving from an optional leaves it engaged with a moved-from value; the emplace below
        // then puts the new one in its place.
        replaced = std::move(held->active);
        held->active.emplace(google->id, fs::path(), nullptr, true);
        return google_description(reference, *google);
    }
    // A failure leaves here before anything is changed: the pending request and the active file
    // both stay.
    fs::path path = TRY(recent_presentation_for(app.services, *held, reference));
    const std::string id(strip_reference(reference));
    held->pending.reset();
    // Activating the same file again keeps its running watcher. The path is compared as well, so
    // an id that now leads elsewhere gets a new one.
    const bool same_file = held->active && held->active->id == id && held->active->path == path;
    if (!same_file) {
        auto watcher = start_watcher(app.shell, app.runtime, std::string(reference), path,
                                     app.services.timings.reload_quiet);
        // A watcher that cannot start does not stop the activation: the file is shown with a null
        // watcher and without live reload.
        if (!watcher) core::log_line(kViewTag, fmt::runtime(kReloadOffText), path_text(path), watcher.error());
        replaced = std::move(held->active);
        held->active.emplace(id, path, watcher ? std::move(watcher).value() : nullptr, false);
    }
    return local_description(reference, path);
}

void deactivate_presentation(Services& services) {
    std::optional<ActiveWatch> dropped;
    auto held = services.presentations.lock();
    // Declared before the lock, `dropped` outlives it, so the watcher ends after the release. The
    // reset is still needed, because the moved-from optional would otherwise count as an active
    // file.
    dropped = std::move(held->active);
    held->active.reset();
}

Json take_pending_presentation(Services& services) {
    auto held = services.presentations.lock();
    if (!held->pending) return Json(nullptr);
    // Converted before the reset, which destroys the request. A second call finds nothing and
    // answers null, so one opening is not handled twice.
    Json request = to_json(*held->pending);
    held->pending.reset();
    return request;
}

}  // namespace pptx_preview
