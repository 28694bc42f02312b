/*
 * Finds, names and records templates on top of the store: read-only lookups work on a snapshot
 * from read_store, while changes run inside update_store or on a File the caller passes in. A
 * reference typed by a person goes through select_among, which tries id, then name, then "space /
 * name", and answers with nothing, one template or an ambiguity error; the find functions turn
 * "nothing" into a message that says what to do instead. Names are compared trimmed and without
 * ASCII case throughout, for lookups and for the clash check before an insert. The origins list is
 * a bounded journal, appended at the end and read newest first.
 */
#include "slide_templates/lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/clock.h"
#include "core/text.h"
#include "slide_templates/store.h"
#include "slide_templates/theme.h"

namespace slide_templates {
namespace {

// Texts used through fmt::runtime are not checked against their arguments when compiling, so the
// number and order of the {} must be kept in step with the calls by hand.
constexpr std::string_view kAmbiguousText = "More than one template is called \"{}\": {}. Pass the one you mean.";
constexpr std::string_view kIsPptxTemplateText =
    "\"{}\" is a PowerPoint template. Pass file_path (an absolute .pptx path) to create a PowerPoint file from it.";
constexpr std::string_view kIsDocsTemplateText =
    "\"{}\" is a Google Docs template; create_presentation makes a Google Doc from it when file_path is left out.";
constexpr std::string_view kNoSuchSlidesText = "No saved template \"{}\". Hub has {}.";
constexpr std::string_view kNoSlidesTemplatesText =
    "No Google Slides templates are saved in Hub. Add \"{}\" under Templates, then retry.";
constexpr std::string_view kNoSuchDocsText = "No saved Google Docs template \"{}\". Hub has {}.";
constexpr std::string_view kNoDocsTemplatesText =
    "No Google Docs templates are saved in Hub. Add \"{}\" under Templates \u2192 Google Docs, then retry.";
constexpr std::string_view kDeckSavedText = "This deck is already saved as \"{}\".";
constexpr std::string_view kDocumentSavedText = "This document is already saved as \"{}\".";
constexpr std::string_view kThisProjectSuffix = "(this project)";
constexpr std::string_view kPersonalLabel = "Personal";
constexpr std::string_view kOrganizationWord = "Organization";

// " weekly " equals "Weekly", but letters outside ASCII must match exactly, so "É" and "é" are
// different names.
bool same_name(std::string_view a, std::string_view b) { return core::iequals_ascii(trim_text(a), trim_text(b)); }

template <class T>
std::string quoted_labels(const std::vector<T>& templates) {
    std::string out;
    for (const T& t : templates) {
        if (!out.empty()) out += ", ";
        out += fmt::format("\"{}\"", shared_label(t.shared, t.name));
    }
    return out;
}

// The order of the steps decides who wins: an exact id beats a name, and a whole name beats the
// "space / name" reading. A later step runs only when the earlier ones found nothing, so a
// template whose own name contains " / " can still be reached by that name.
template <class T>
Selection<T> select_among(const std::vector<T>& templates, std::string_view reference,
                          const std::optional<std::string>& project_id) {
    std::string_view wanted = trim_text(reference);
    for (const T& t : templates) {
        if (t.id == wanted) return t;
    }
    std::vector<T> found;
    for (const T& t : templates) {
        if (same_name(t.name, wanted)) found.push_back(t);
    }
    if (found.empty()) {
        // Splits at the last separator, since a space's name may hold one too: "Sales / EU /
        // Weekly" gives the space "Sales / EU" and the name "Weekly". The 3 below is the length of
        // " / ".
        std::size_t cut = wanted.rfind(" / ");
        if (cut == std::string_view::npos) return NoTemplate{};
        std::string_view space_text = wanted.substr(0, cut);
        std::string_view name = wanted.substr(cut + 3);
        for (const T& t : templates) {
            if (same_name(t.name, name) && in_space(t.shared, space_text)) found.push_back(t);
        }
    }
    // The project only breaks ties. A single match in another space is returned as it is, and two
    // matches within the project remain ambiguous.
    if (project_id && found.size() > 1) {
        std::vector<T> of_project;
        for (const T& t : found) {
            if (t.shared.space && t.shared.space->type == "project" && t.shared.space->id == *project_id) {
                of_project.push_back(t);
            }
        }
        // With no match in the project the full set is kept, so the error can list every
        // candidate.
        if (!of_project.empty()) found = std::move(of_project);
    }
    if (found.empty()) return NoTemplate{};
    if (found.size() == 1) return found.front();
    return core::fail(fmt::runtime(kAmbiguousText), wanted, quoted_labels(found));
}

template <class T>
bool any_named(const std::vector<T>& templates, std::string_view name) {
    return std::any_of(templates.begin(), templates.end(), [&](const T& t) { return same_name(t.name, name); });
}

// Returns the name as it was saved, not as typed, so a clash message shows the existing spelling.
template <class T>
std::optional<std::string> first_named(const std::vector<T>& templates, std::string_view name) {
    for (const T& t : templates) {
        if (same_name(t.name, name)) return t.name;
    }
    return std::nullopt;
}

// `list` must be one of `store`'s own lists: the name is checked against the whole store, then the
// record goes into that list. A refused record leaves the store unchanged.
template <class T>
core::Status insert_named(File& store, std::vector<T>& list, T record) {
    if (auto taken = name_taken(store, record.name)) return core::fail(kNameTakenText, *taken);
    list.push_back(std::move(record));
    return {};
}


// The guide version and template file hash recorded with a new origin.
std::pair<std::uint64_t, std::string> versions_at_copy(const File& store, std::string_view template_id) {
    // An id found in no list gives version 0 and an empty hash. Only a PowerPoint template with a
    // shared file supplies a hash; for a Google template the version comes from its shared part.
    std::uint64_t guide_version = 0;
    std::string sha;
    for (const PptxTemplate& t : store.powerpoint) {
        if (t.id != template_id) continue;
        if (t.shared_file) {
            guide_version = t.shared_file->guide_version;
            sha = t.shared_file->sha256;
        }
        break;
    }
    auto slides = std::find_if(store.google_slides.begin(), store.google_slides.end(),
                               [&](const SlideTemplate& t) { return t.id == template_id; });
    if (slides != store.google_slides.end()) return {slides->shared.guide_version, sha};
    auto docs = std::find_if(store.google_docs.begin(), store.google_docs.end(),
                             [&](const DocTemplate& t) { return t.id == template_id; });
    if (docs != store.google_docs.end()) return {docs->shared.guide_version, sha};
    return {guide_version, sha};
}

// The origins of `store` with their places, newest time first, the later
// recorded first among equal times.
std::vector<const Origin*> origins_newest_first(const File& store) {
    // The pointers refer into `store`, which must outlive the result and stay unchanged while it
    // is used.
    std::vector<const Origin*> ordered;
    // Reversing before the stable sort is what settles ties. With A at 5, B at 7 and C at 7, the
    // reversed order C, B, A survives the sort, so C comes before B although their times are
    // equal.
    for (auto it = store.origins.rbegin(); it != store.origins.rend(); ++it) ordered.push_back(&*it);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Origin* a, const Origin* b) { return a->at > b->at; });
    return ordered;
}

}  // namespace

// White space trimmed at both ends; text that is not UTF-8 loses ASCII
// blanks only.
std::string_view trim_text(std::string_view text) {
    // The result is a view into the caller's text and must not outlive it.
    if (core::is_valid_utf8(text)) return core::trim_unicode_whitespace(text);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// ------------------------------------------------------------------ lists

core::Result<std::vector<SlideTemplate>> list() { return TRY(read_store()).google_slides; }

core::Result<std::vector<DocTemplate>> list_docs() { return TRY(read_store()).google_docs; }

core::Result<std::vector<OfficeFileTemplate>> office_templates(OfficeKind kind) {
    return TRY(read_store()).office(kind);
}

// Listing may write: the colours are read from the stored files inside update_store, and the
// callback returns true only when it filled some in.
core::Result<std::vector<PptxTemplate>> list_pptx() {
    std::optional<std::vector<PptxTemplate>> answer;
    auto filled_in = update_store([&](File& store) -> core::Result<bool> {
        bool changed = false;
        for (PptxTemplate& t : store.powerpoint) {
            if (!t.colors.empty()) continue;
            auto bytes = pptx_template_bytes_of(t);
            // A file that cannot be read, or has no accents, is skipped without failing the list.
            // Its colours stay empty, so the next call tries it again.
            if (!bytes.ok()) continue;
            std::vector<std::string> accents = theme_accents(*bytes);
            if (accents.empty()) continue;
            t.colors = std::move(accents);
            changed = true;
        }
        // Blank is built here and put only into the answer, never into store.powerpoint, so it is
        // not saved as a record. Its chart defaults live in a field of the store itself.
        PptxTemplate blank = blank_template();
        blank.chart_defaults_id = store.blank_chart_defaults_id;
        answer.emplace();
        answer->reserve(store.powerpoint.size() + 1);
        answer->push_back(std::move(blank));
        answer->insert(answer->end(), store.powerpoint.begin(), store.powerpoint.end());
        return changed;
    });
    // The colours are only a cache of the files' themes: a failed write of
    // them does not fail the list.
    if (answer) return std::move(*answer);
    // Reached only when the callback never got as far as building the answer, so there is no list
    // to give and the store's error is returned.
    return filled_in.take_error();
}

// ------------------------------------------------------------------ by id

core::Result<SlideTemplate> find_slides(std::string_view id) {
    for (SlideTemplate& t : TRY(list())) {
        // The list is this call's own copy, so the match can be moved out of it.
        if (t.id == id) return std::move(t);
    }
    return core::fail(std::string(kNoLongerSavedText));
}

core::Result<DocTemplate> find_doc(std::string_view id) {
    for (DocTemplate& t : TRY(list_docs())) {
        if (t.id == id) return std::move(t);
    }
    return core::fail(std::string(kNoLongerSavedText));
}

core::Result<PptxTemplate> find_pptx(std::string_view id) {
    // Goes through list_pptx rather than the raw store, which is how "blank" is found; it also
    // means that a lookup by id can fill in and save missing colours.
    for (PptxTemplate& t : TRY(list_pptx())) {
        if (t.id == id) return std::move(t);
    }
    return core::fail(std::string(kNoLongerSavedText));
}

core::Result<OfficeFileTemplate> find_office(OfficeKind kind, std::string_view id) {
    for (OfficeFileTemplate& t : TRY(office_templates(kind))) {
        if (t.id == id) return std::move(t);
    }
    return core::fail(std::string(kNoLongerSavedText));
}

// ------------------------------------------------------------------ by name

std::string space_label(const TemplateSpace& space) {
    if (space.type == "project") return space.name;
    if (space.type == "organization") return fmt::format("Organization ({})", space.name);
    // Any type other than project or organization ends up here.
    return std::string(kPersonalLabel);
}

std::string shared_label(const Shared& shared, std::string_view name) {
    if (!shared.space) return std::string(name);
    return fmt::format("{} / {}", space_label(*shared.space), name);
}

// Takes the forms a space may be written in: its label, its bare name, its id, or just
// "Organization". A template without a space answers only to "Personal".
bool in_space(const Shared& shared, std::string_view space_text) {
    std::string_view text = trim_text(space_text);
    // "Marketing (this project)" is reduced to "Marketing". The strict comparison leaves a text
    // that is nothing but the suffix alone, as stripping it would leave an empty space name.
    if (text.size() > kThisProjectSuffix.size() && text.ends_with(kThisProjectSuffix)) {
        text = trim_text(text.substr(0, text.size() - kThisProjectSuffix.size()));
    }
    // The label carries the organization's name, as in "Organization (North)", so the bare word
    // would not match it below.
    if (shared.space && shared.space->type == "organization" && core::iequals_ascii(text, kOrganizationWord)) {
        return true;
    }
    std::string label = shared.space ? space_label(*shared.space) : std::string(kPersonalLabel);
    if (core::iequals_ascii(trim_text(label), text)) return true;
    if (!shared.space) return false;
    // Names ignore ASCII case, while the id must match exactly.
    return core::iequals_ascii(trim_text(shared.space->name), text) || text == shared.space->id;
}

Selection<SlideTemplate> select(const std::vector<SlideTemplate>& templates, std::string_view reference,
                                const std::optional<std::string>& project_id) {
    return select_among(templates, reference, project_id);
}

Selection<DocTemplate> select(const std::vector<DocTemplate>& templates, std::string_view reference,
                              const std::optional<std::string>& project_id) {
    return select_among(templates, reference, project_id);
}

core::Result<SlideTemplate> find_by_name(std::string_view reference, const std::optional<std::string>& project_id) {
    File store = TRY(read_store());
    auto found = select(store.google_slides, reference, project_id);
    if (auto* one = std::get_if<SlideTemplate>(&found)) return std::move(*one);
    // An ambiguity ends the search here; the hints below are for a reference that matched no
    // Slides template at all.
    if (auto* error = std::get_if<core::Error>(&found)) return std::move(*error);
    // The more specific hints come first: a PowerPoint name, then a Docs name, then the list of
    // what is saved. Blank needs its own test because it is not among store.powerpoint. These
    // hints compare the whole reference as a name, so "Marketing / Weekly" does not trigger them
    // for a template named "Weekly".
    if (core::iequals_ascii(trim_text(reference), kBlankName) || any_named(store.powerpoint, reference)) {
        return core::fail(fmt::runtime(kIsPptxTemplateText), reference);
    }
    if (any_named(store.google_docs, reference)) return core::fail(fmt::runtime(kIsDocsTemplateText), reference);
    if (!store.google_slides.empty()) {
        return core::fail(fmt::runtime(kNoSuchSlidesText), reference, quoted_labels(store.google_slides));
    }
    return core::fail(fmt::runtime(kNoSlidesTemplatesText), reference);
}

core::Result<DocTemplate> find_doc_by_name(std::string_view reference, const std::optional<std::string>& project_id) {
    File store = TRY(read_store());
    auto found = select(store.google_docs, reference, project_id);
    if (auto* one = std::get_if<DocTemplate>(&found)) return std::move(*one);
    if (auto* error = std::get_if<core::Error>(&found)) return std::move(*error);
    if (!store.google_docs.empty()) {
        return core::fail(fmt::runtime(kNoSuchDocsText), reference, quoted_labels(store.google_docs));
    }
    return core::fail(fmt::runtime(kNoDocsTemplatesText), reference);
}

// Answers false when the store cannot be read.
bool is_doc_template(std::string_view reference, const std::optional<std::string>& project_id) {
    auto store = read_store();
    if (!store.ok()) return false;
    // A single Slides match takes precedence over a Docs template of the same name. An ambiguous
    // Slides reference does not count as one, so the Docs list still decides.
    if (std::holds_alternative<SlideTemplate>(select(store->google_slides, reference, project_id))) return false;
    // An ambiguous Docs reference counts as true, which leaves it to find_doc_by_name to report
    // the candidates.
    return !std::holds_alternative<NoTemplate>(select(store->google_docs, reference, project_id));
}

// ------------------------------------------------------------------ names

core::Result<std::string> clean_name(std::string_view name) {
    std::string_view trimmed = trim_text(name);
    if (trimmed.empty()) return core::fail(std::string(kGiveNameText));
    // Trimming comes first, so leading blanks do not use up any of the 80 characters.
    return std::string(core::first_characters(trimmed, kMaxNameChars));
}

// All five lists share one set of names and the space plays no part: an Excel template called
// "Weekly" blocks a Google Docs one called "weekly". "Blank" is reserved although no record holds
// it.
std::optional<std::string> name_taken(const File& store, std::string_view name) {
    if (core::iequals_ascii(trim_text(name), kBlankName)) return std::string(kBlankName);
    if (auto taken = first_named(store.google_slides, name)) return taken;
    if (auto taken = first_named(store.powerpoint, name)) return taken;
    if (auto taken = first_named(store.google_docs, name)) return taken;
    if (auto taken = first_named(store.excel, name)) return taken;
    return first_named(store.word, name);
}

core::Status insert(File& store, SlideTemplate record) {
    if (auto taken = name_taken(store, record.name)) return core::fail(kNameTakenText, *taken);
    // A deck can be saved once only, even under a new name. Both checks run before the push, so a
    // refusal leaves the store as it was.
    for (const SlideTemplate& t : store.google_slides) {
        if (t.presentation_id == record.presentation_id) return core::fail(kDeckSavedText, t.name);
    }
    store.google_slides.push_back(std::move(record));
    return {};
}

core::Status insert_doc(File& store, DocTemplate record) {
    if (auto taken = name_taken(store, record.name)) return core::fail(kNameTakenText, *taken);
    // The same rule for documents: one template per document id, with the message naming the one
    // that exists.
    for (const DocTemplate& t : store.google_docs) {
        if (t.document_id == record.document_id) return core::fail(kDocumentSavedText, t.name);
    }
    store.google_docs.push_back(std::move(record));
    return {};
}

core::Status insert_pptx(File& store, PptxTemplate record) {
    return insert_named(store, store.powerpoint, std::move(record));
}

core::Status insert_office(File& store, OfficeKind kind, OfficeFileTemplate record) {
    // store.office(kind) picks the list of that kind, while the name is still checked against
    // every kind.
    return insert_named(store, store.office(kind), std::move(record));
}

// ------------------------------------------------------------------ chart defaults

core::Status assign(File& store, std::string_view template_id, const std::optional<std::string>& chart_defaults_id) {
    // A value of blanks only becomes no value, which clears the setting. Any other value is stored
    // as given, without trimming.
    std::optional<std::string> value = chart_defaults_id;
    if (value && trim_text(*value).empty()) value.reset();
    // Blank has no record to search for, so its setting goes straight into the store's own field.
    if (template_id == kBlankId) {
        store.blank_chart_defaults_id = std::move(value);
        return {};
    }
    for (SlideTemplate& t : store.google_slides) {
        if (t.id != template_id) continue;
        t.chart_defaults_id = std::move(value);
        return {};
    }
    for (PptxTemplate& t : store.powerpoint) {
        if (t.id != template_id) continue;
        t.chart_defaults_id = std::move(value);
        return {};
    }
    for (DocTemplate& t : store.google_docs) {
        if (t.id != template_id) continue;
        t.chart_defaults_id = std::move(value);
        return {};
    }
    // Only the Slides, PowerPoint and Docs lists are searched, so the id of an Excel or Word
    // template ends here too.
    return core::fail(std::string(kNoLongerSavedText));
}

std::optional<std::string> filled(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view trimmed = trim_text(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> effective(const std::optional<std::string>& own, const Shared& shared) {
    // Empty text counts as unset, so the space's value applies then as well.
    if (own && !own->empty()) return own;
    return shared.inherited_chart_defaults_id;
}

// 0 also stands for a store that cannot be read and for the id of a PowerPoint, Excel or Word
// template, so it does not prove that the template is gone.
std::uint64_t template_version(std::string_view id) {
    auto store = read_store();
    if (!store.ok()) return 0;
    for (const SlideTemplate& t : store->google_slides) {
        if (t.id == id) return t.shared.version;
    }
    for (const DocTemplate& t : store->google_docs) {
        if (t.id == id) return t.shared.version;
    }
    return 0;
}

// ------------------------------------------------------------------ origins

void remember_origin(std::string_view kind, std::string_view target, std::string_view template_id) {
    // The target is stored trimmed but origin_of compares exactly, so a lookup has to use the
    // trimmed form.
    std::string_view key = trim_text(target);
    if (key.empty() || trim_text(template_id).empty()) return;
    // Not reported: the file or deck was made whatever the journal says.
    (void)update_store([&](File& store) -> core::Result<bool> {
        // Keeps one origin per kind and target: a file made again at the same path replaces its
        // old entry and moves to the end of the list.
        std::erase_if(store.origins, [&](const Origin& o) { return o.kind == kind && o.target == key; });
        // Read in the same update that adds the origin, so the version and hash belong to the
        // template as the store holds it at that moment.
        auto [guide_version, sha] = versions_at_copy(store, template_id);
        store.origins.push_back(Origin{std::string(kind), std::string(key), std::string(template_id), guide_version,
                                       std::move(sha), core::unix_seconds_now()});
        // New entries go to the end, so the excess is cut from the front, where the earliest
        // recorded are. With 400 saved, adding one makes 401 and drops the first.
        if (store.origins.size() > kMaxOrigins) {
            store.origins.erase(store.origins.begin(), store.origins.begin() + static_cast<std::ptrdiff_t>(
                                                                                   store.origins.size() - kMaxOrigins));
        }
        return true;
    });
}

std::optional<CopyOrigin> origin_of(std::string_view kind, std::string_view target) {
    auto store = read_store();
    if (!store.ok()) return std::nullopt;
    // The first match is the newest, so an older entry for the same target would be passed over.
    for (const Origin* o : origins_newest_first(*store)) {
        if (o->kind == kind && o->target == target) {
            return CopyOrigin{o->template_id, o->template_sha, o->guide_version, o->at};
        }
    }
    return std::nullopt;
}

// An empty list means either no recorded copies or a store that could not be read. Copies whose
// origins were cut from the journal are missing from it.
std::vector<Copy> copies_of(std::string_view template_id) {
    std::vector<Copy> copies;
    auto store = read_store();
    if (!store.ok()) return copies;
    for (const Origin* o : origins_newest_first(*store)) {
        if (o->template_id == template_id) copies.push_back(Copy{o->kind, o->target, o->at});
    }
    return copies;
}

// ------------------------------------------------------------------ paths

std::string canonical_display(const std::filesystem::path& path) {
    std::error_code ec;
    // canonical needs the path to exist and resolves links; the error_code overload reports a
    // missing file through ec instead of throwing, which leads to the fallback.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return path.string();
    return canonical.string();
}

std::string sanitize_file_name(std::string_view text) {
    std::string out(text);
    // Replaces byte by byte, so the length stays the same: "Q1/Q2: plan" becomes "Q1-Q2- plan".
    // Multi-byte UTF-8 characters pass through whole, as none of their bytes is an ASCII
    // character.
    for (char& c : out) {
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '-';
    }
    return out;
}

}  // namespace slide_templates
