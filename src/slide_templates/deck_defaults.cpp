// A deck's chart defaults. The store is read afresh on every call and
// written only through remember_origin and clear_chart_defaults, each one
// read-modify-write under the store's lock; the Drive read happens with no
// lock held.
#include "slide_templates/deck_defaults.h"

#include <algorithm>
#include <filesystem>

#include "chart_templates/style_store.h"
#include "core/text.h"
#include "gdocs/gdocs.h"
#include "gslides/gslides.h"
#include "gslides/operations.h"
#include "pptx_file_head/preview_hooks.h"
#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// A preview_ref with one of these prefixes names a Google document or a local file. Any other ref
// is read as a Google Slides reference.
constexpr std::string_view kGdocsPrefix = "gdocs:";
constexpr std::string_view kPptxFilePrefix = "pptx-file:";

// The text trimmed; nothing when that leaves it empty.
std::optional<std::string> given_text(const std::optional<std::string>& text) {
    // Bad bytes are replaced before trimming, so the trim works on valid UTF-8. A text of blanks
    // alone, such as "  ", comes back as nothing rather than as an empty string.
    if (!text) return std::nullopt;
    std::string trimmed(core::trim_unicode_whitespace(core::to_utf8_lossy(*text)));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The target with its texts trimmed and blank ones dropped.
Target given_target(const Target& target) {
    // The initialiser is positional and must keep the order of Target's fields. Running it on an
    // already cleaned target changes nothing, which matters because chart_defaults_for_deck cleans
    // its target and chart_defaults_for_target then cleans it again.
    return Target{given_text(target.presentation_url), given_text(target.preview_ref), given_text(target.file_path),
                  given_text(target.document_url)};
}

// An absent ref matches no prefix.
bool ref_starts_with(const Target& target, std::string_view prefix) {
    return target.preview_ref && target.preview_ref->starts_with(prefix);
}

// An empty id in the store counts as no id, so callers get either a usable id or nothing.
std::optional<std::string> non_empty(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// The target's kind and key as origin records hold them, and whether it is
// a saved template.
struct Recognised {
    std::string kind;
    // A Google file id for documents and decks, the canonical path text for a local file. It is
    // compared with Origin::target as plain text, so it must be built the same way as when the
    // origin was recorded.
    std::string key;
    TemplateDefault own;
};

// The first matching record decides. A match sets is_template even when the record has no chart
// defaults, and that flag later keeps chart_defaults_id_on away from the origin records. No match
// gives the default value, where is_template is false.
template <typename Record, typename Matches>
TemplateDefault google_template_default(const std::vector<Record>& records, Matches matches) {
    const auto found = std::find_if(records.begin(), records.end(), matches);
    if (found == records.end()) return {};
    return TemplateDefault{true, effective(found->chart_defaults_id, found->shared)};
}

std::optional<Recognised> recognise_document(const File& store, const std::string& reference) {
    auto id = gdocs::document_id(reference);
    if (!id.ok() || id->empty()) return std::nullopt;
    // The lambda holds id by reference, so this search has to finish before the return below moves
    // the id out.
    TemplateDefault own = google_template_default(
        store.google_docs, [&id](const DocTemplate& record) { return record.document_id == *id; });
    return Recognised{std::string(kDocsKind), std::move(id).value(), std::move(own)};
}

std::optional<Recognised> recognise_local_file(const File& store, const std::string& path) {
    // Both this path and the stored ones go through canonical_display, so they are compared in one
    // form.
    std::string key = canonical_display(std::filesystem::path(path));
    TemplateDefault own;
    for (const PptxTemplate& record : store.powerpoint) {
        // A record whose stored path cannot be worked out is skipped, and the search goes on with
        // the next one.
        auto stored = stored_pptx(record.id);
        if (!stored.ok() || canonical_display(*stored) != key) continue;
        // The id is taken straight from the record; only the Google records go through effective()
        // with their shared part.
        own = TemplateDefault{true, record.chart_defaults_id};
        break;
    }
    // A path that matches no template is still recognised, with is_template false, so its origin
    // record can decide.
    return Recognised{std::string(kPptxKind), std::move(key), std::move(own)};
}

std::optional<Recognised> recognise_presentation(const File& store, const std::string& reference) {
    auto id = gslides::presentation_id(reference);
    if (!id.ok() || id->empty()) return std::nullopt;
    TemplateDefault own = google_template_default(
        store.google_slides, [&id](const SlideTemplate& record) { return record.presentation_id == *id; });
    return Recognised{std::string(kSlidesKind), std::move(id).value(), std::move(own)};
}

// The first of the target's forms that applies: a Google document, a local
// file, a Google Slides deck.
std::optional<Recognised> recognise(const File& store, const Target& target) {
    // The order sets which form wins when several are given: with both a document URL and a file
    // path, the document is used. The chosen form is final, so a document URL that does not parse
    // gives nothing and the other fields are not tried.
    if (target.document_url) return recognise_document(store, *target.document_url);
    if (ref_starts_with(target, kGdocsPrefix)) return recognise_document(store, *target.preview_ref);
    if (target.file_path) return recognise_local_file(store, *target.file_path);
    if (ref_starts_with(target, kPptxFilePrefix)) {
        // This kind of ref is an id from the recent presentations and holds no path itself. Once
        // the lookup no longer knows it, the target cannot be recognised.
        auto path = pptx_file_head::recent_presentation_by_id(*target.preview_ref);
        if (!path) return std::nullopt;
        return recognise_local_file(store, *path);
    }
    if (target.presentation_url) return recognise_presentation(store, *target.presentation_url);
    // The two prefixed forms have been handled above, so what is left can only be tried as a
    // Slides reference.
    if (target.preview_ref) return recognise_presentation(store, *target.preview_ref);
    return std::nullopt;
}

// The Google file the Drive fallback asks about: its kind and id.
struct GoogleFile {
    std::string_view kind;
    std::string id;
};

std::optional<GoogleFile> google_file_of(const Target& target) {
    // A local file has no Drive tag to ask for. This test comes first, so a file path rules Drive
    // out even when a Google address is given too.
    if (target.file_path || ref_starts_with(target, kPptxFilePrefix)) return std::nullopt;
    if (target.document_url || ref_starts_with(target, kGdocsPrefix)) {
        // The URL is preferred to the ref, as in recognise, so both functions settle on the same
        // document id.
        auto id = gdocs::document_id(target.document_url ? *target.document_url : *target.preview_ref);
        if (!id.ok() || id->empty()) return std::nullopt;
        return GoogleFile{kDocsKind, std::move(id).value()};
    }
    if (!target.presentation_url && !target.preview_ref) return std::nullopt;
    auto id = gslides::presentation_id(target.presentation_url ? *target.presentation_url : *target.preview_ref);
    if (!id.ok() || id->empty()) return std::nullopt;
    return GoogleFile{kSlidesKind, std::move(id).value()};
}

// Kind and key must both match: an origin recorded for a document does not count for a deck with
// the same id.
bool has_origin(const File& store, std::string_view kind, std::string_view key) {
    return std::any_of(store.origins.begin(), store.origins.end(),
                       [kind, key](const Origin& origin) { return origin.kind == kind && origin.target == key; });
}

// Whether the origin of the Google file is already recorded; an unreadable
// store path counts as recorded, so Drive is not asked for nothing.
bool origin_known(const GoogleFile& file) {
    auto store = read_store();
    if (!store.ok()) return true;
    return has_origin(*store, file.kind, file.id);
}

// Nothing comes back both when no record has the id, as after the template was deleted, and when
// the record has no chart defaults. The caller treats the two alike.
template <typename Record>
std::optional<std::string> effective_of(const std::vector<Record>& records, std::string_view template_id) {
    for (const Record& record : records) {
        if (record.id == template_id) return effective(record.chart_defaults_id, record.shared);
    }
    return std::nullopt;
}

std::optional<std::string> pptx_defaults_of(const File& store, std::string_view template_id) {
    // Blank's chart defaults sit in a field of the store itself, so its id is tested before the
    // PowerPoint records.
    if (template_id == kBlankId) return store.blank_chart_defaults_id;
    for (const PptxTemplate& record : store.powerpoint) {
        if (record.id == template_id) return record.chart_defaults_id;
    }
    return std::nullopt;
}

// Answers whether it changed the field, so the caller can tell if the store was altered at all.
bool clear_if_named(std::optional<std::string>& own, std::string_view chart_defaults_id) {
    if (!own || *own != chart_defaults_id) return false;
    own.reset();
    return true;
}

}  // namespace

std::optional<std::string> chart_defaults_id_on(const File& store, std::string_view kind, std::string_view key,
                                                const TemplateDefault& own) {
    // For a template its own setting is final. A template without chart defaults that was itself
    // made from another template gets none, not those of the other one.
    if (own.is_template) return non_empty(own.chart_defaults_id);
    // The search runs from the back because the last record counts as the newest. With origins
    // deck A from T1 and then deck A from T2, T2 decides. If T2 has been deleted the answer is
    // none, with no return to T1.
    const auto latest = std::find_if(store.origins.rbegin(), store.origins.rend(), [kind, key](const Origin& origin) {
        return origin.kind == kind && origin.target == key;
    });
    if (latest == store.origins.rend()) return std::nullopt;
    if (latest->kind == kDocsKind) return non_empty(effective_of(store.google_docs, latest->template_id));
    if (latest->kind == kPptxKind) return non_empty(pptx_defaults_of(store, latest->template_id));
    if (latest->kind == kSlidesKind) return non_empty(effective_of(store.google_slides, latest->template_id));
    return std::nullopt;
}

std::optional<std::string> chart_defaults_for_target(const Target& target) {
    auto store = read_store();
    if (!store.ok()) return std::nullopt;
    // Recognition and the lookup below use the same store value, so a write in between cannot make
    // them disagree.
    const auto recognised = recognise(*store, given_target(target));
    if (!recognised) return std::nullopt;
    auto id = chart_defaults_id_on(*store, recognised->kind, recognised->key, recognised->own);
    if (!id) return std::nullopt;
    // A chart template deleted since the store named it gives no defaults.
    if (!chart_templates::resolve_style(std::string_view(*id)).ok()) return std::nullopt;
    return id;
}

// The target is taken by value because the coroutine suspends. The lambdas below refer to locals
// of its frame, which stay alive since each blocking job is awaited before the function moves on.
runtime::Task<std::optional<std::string>> chart_defaults_for_deck(gc::Google google, Target target) {
    target = given_target(target);
    auto deciding = [&target] { return chart_defaults_for_target(target); };
    auto decided = co_await runtime::run_blocking(std::move(deciding));
    // An answer from the store ends the work here, without a call to Google.
    if (decided) co_return decided;

    const std::optional<GoogleFile> file = google_file_of(target);
    if (!file) co_return std::nullopt;
    auto looking = [&file] { return origin_known(*file); };
    // With an origin on record, the empty answer above was already the final one, for instance
    // because that template has no chart defaults. Drive could add nothing.
    if (co_await runtime::run_blocking(std::move(looking))) co_return std::nullopt;

    // The broker is told a document's id names a document.
    if (file->kind == kDocsKind) google.access.mark_document(file->id);
    auto asking = gc::access_token(google, file->id);
    auto token = co_await std::move(asking);
    // Without a token the tag cannot be read. Nothing is recorded, so a later call may try again.
    if (!token.ok()) co_return std::nullopt;
    auto reading = gc::template_tag(google, file->id);
    const std::optional<std::string> tag = co_await std::move(reading);
    // A file without a tag gets no origin record either, so the next call for it asks Drive again.
    if (!tag) co_return std::nullopt;

    // The origin is recorded first, and the second lookup reads the store afresh and so can find
    // it. Both steps touch the store, which is why they share one job on the blocking pool.
    auto recording = [&file, &tag, &target] {
        remember_origin(file->kind, file->id, *tag);
        return chart_defaults_for_target(target);
    };
    auto recorded = co_await runtime::run_blocking(std::move(recording));
    co_return recorded;
}

void clear_chart_defaults(std::string_view chart_defaults_id) {
    auto clearing = [chart_defaults_id](File& store) -> core::Result<bool> {
        // This works on the ids as the records hold them, not on the effective() ones. Origin
        // records need no change, since they name a template and not its chart defaults.
        bool changed = clear_if_named(store.blank_chart_defaults_id, chart_defaults_id);
        // The call stands left of || on purpose. With changed first, the short circuit would skip
        // the remaining records after the first hit: of three records naming the id, only one
        // would be cleared.
        for (SlideTemplate& record : store.google_slides)
            changed = clear_if_named(record.chart_defaults_id, chart_defaults_id) || changed;
        for (PptxTemplate& record : store.powerpoint)
            changed = clear_if_named(record.chart_defaults_id, chart_defaults_id) || changed;
        for (DocTemplate& record : store.google_docs)
            changed = clear_if_named(record.chart_defaults_id, chart_defaults_id) || changed;
        return changed;
    };
    // A store that cannot be written keeps the id; resolving it later finds
    // no chart template, which answers no defaults all the same.
    (void)update_store(clearing);
}

}  // namespace slide_templates
