/*
 * Adds, copies, removes and moves templates that live as Google Slides or Google Docs files. Decks
 * and documents share one set of function templates, steered by the record type and a GoogleKind
 * value, and the public functions mostly just pick the pair. Adding first proves that Google opens
 * the file, then stores the record locally when signed out, or creates it remotely and reads back
 * what the synchronisation stored. Removal likewise asks whether the template has a remote space
 * and takes the matching path. Store work runs on the blocking pool, and its lambdas refer to the
 * coroutine's locals, so each job must be awaited before those locals go.
 */
#include "slide_templates/google_templates.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "gdocs/client.h"
#include "gdocs/gdocs.h"
#include "gdocs_head/create.h"
#include "gslides/gslides.h"
#include "gslides/operations.h"
#include "gslides_head/create.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "slide_templates/blank_google.h"
#include "slide_templates/lookup.h"
#include "slide_templates/remote.h"
#include "slide_templates/store.h"
#include "thumb_cache/templates.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// What tells the deck and the document twins apart.
struct GoogleKind {
    // Chooses the Docs or Slides calls at run time, while the record type T makes the same choice
    // at compile time. The two must agree: kDeck goes with SlideTemplate and kDocument with
    // DocTemplate.
    bool document = false;
    // The name add_remote is given for the kind.
    std::string_view service_kind;  // "gslides", "gdocs"
    // The name the thumbnail cache is given for the kind. It differs from service_kind, so the two
    // cannot be swapped.
    std::string_view thumb_kind;    // "slides", "docs"
};
// The coroutines below keep a reference to one of these across suspensions. Being constants at
// namespace scope they outlive every task; a temporary GoogleKind would not.
constexpr GoogleKind kDeck{false, "gslides", "slides"};
constexpr GoogleKind kDocument{true, "gdocs", "docs"};

// Declared without a body on purpose: only the two specialisations below exist, so another record
// type fails to link.
template <class T>
std::vector<T>& google_list(File& store);
template <>
std::vector<SlideTemplate>& google_list<SlideTemplate>(File& store) {
    return store.google_slides;
}
template <>
std::vector<DocTemplate>& google_list<DocTemplate>(File& store) {
    return store.google_docs;
}

// One name for the Google file id of either record type, so that remove_local can be written once.
const std::string& google_file_of(const SlideTemplate& record) { return record.presentation_id; }
const std::string& google_file_of(const DocTemplate& record) { return record.document_id; }

// Taking the record by value leaves the caller's own copy whole, which store_here relies on when
// it turns the record into JSON afterwards.
core::Status insert_google(File& store, SlideTemplate record) { return insert(store, std::move(record)); }
core::Status insert_google(File& store, DocTemplate record) { return insert_doc(store, std::move(record)); }

core::Result<std::string> file_id_from(const GoogleKind& kind, std::string_view link) {
    return kind.document ? gdocs::document_id(link) : gslides::presentation_id(link);
}

// The read that proves Google lets the Hub open the file; the reply is dropped.
runtime::Task<gc::GStatus> check_google_access(const GoogleKind& kind, gc::Google google, std::string file_id) {
    // For a document the check asks only for the revision; for a deck it reads the presentation.
    // In both cases only success or the error is passed on.
    if (kind.document) {
        auto reading = gdocs::client::get_revision(google, std::move(file_id));
        auto read = co_await std::move(reading);
        if (!read.ok()) co_return read.take_error();
        co_return gc::Done{};
    }
    auto reading = gc::get_presentation(google, std::move(file_id));
    auto read = co_await std::move(reading);
    if (!read.ok()) co_return read.take_error();
    co_return gc::Done{};
}

// Signed out: the record goes into the store, under its lock.
template <class T>
core::Result<core::Json> store_here(T record) {
    // The reply is built only after the update succeeded, so a refused insert comes back as an
    // error and not as a record.
    TRY(update_store([&record](File& store) -> core::Result<bool> {
        TRY(insert_google(store, record));
        return true;
    }));
    return to_json(record);
}

// Signed in: the record the synchronisation after the creation stored.
template <class T>
core::Result<core::Json> record_after_sync(const std::string& id) {
    File store = TRY(read_store());
    for (const T& record : google_list<T>(store)) {
        // An empty id matches nothing, even a record whose own id is empty. If the new record has
        // not reached the local store, the caller is told to reopen the templates, although the
        // remote creation itself went through.
        if (!id.empty() && record.id == id) return to_json(record);
    }
    return core::fail(std::string(kReopenTemplatesText));
}

template <class T>
runtime::Task<core::Result<core::Json>> add_template(const GoogleKind& kind, std::shared_ptr<sharing::Sharing> app,
                                                     gc::Google google, NewTemplate request) {
    // The name and the link are checked before any call to Google, so a typing mistake raises no
    // prompt. Errors are passed on by hand with co_return throughout this coroutine.
    auto name = clean_name(request.name);
    if (!name.ok()) co_return name.take_error();
    auto file_id = file_id_from(kind, request.url);
    if (!file_id.ok()) co_return file_id.take_error();
    // Stored and sent as the editor's own address, on the host the id
    // parsers take links from, whatever form the user pasted.
    const std::string url = pptx_preview::google_editor_url(*file_id, kind.document);

    // The user is adding this file now: a prompt announced a moment ago for
    // it is announced again, and the check waits for the grant.
    google.access.ask_again(*file_id);
    // Has to come before the access check, which may prompt for the file: by then the broker
    // should know that the id names a document.
    if (kind.document) google.access.mark_document(*file_id);
    // The waiting client holds the check until the user has answered the prompt. With the plain
    // client a first-time file could be refused before the grant was given.
    auto checking = check_google_access(kind, gc::waiting_for_grant(google), *file_id);
    auto checked = co_await std::move(checking);
    if (!checked.ok()) co_return core::fail(access_error(checked.error()));

    auto asking = sharing::signed_in(*app);
    const bool is_signed_in = co_await std::move(asking);
    // Signed out, there is only the local store, so local_only gets to refuse the requested space
    // before a record is built.
    if (!is_signed_in) {
        if (auto local = local_only(request.space); !local.ok()) co_return local.take_error();
        T record;
        // A local record gets its id here. On the signed-in path the id comes back from
        // add_remote.
        record.id = crypto::uuid_v4();
        record.name = *name;
        record.url = url;
        // Only the branch for T is compiled, so each branch can name the id field of its own
        // record type.
        if constexpr (std::is_same_v<T, SlideTemplate>) {
            record.presentation_id = *file_id;
        } else {
            record.document_id = *file_id;
        }
        // The job refers to record in this frame, and the await on the next line keeps the frame
        // alive until the job is done.
        auto storing = runtime::run_blocking([&record] { return store_here(record); });
        co_return co_await std::move(storing);
    }

    auto adding =
        add_remote(app, std::string(kind.service_kind), *name, *file_id, url, request.space, request.via_agent);
    auto added = co_await std::move(adding);
    if (!added.ok()) co_return added.take_error();
    const std::string id = *added;
    // The reply is built from the stored record and not from the request, so the caller sees what
    // the synchronisation saved.
    auto finding = runtime::run_blocking([&id] { return record_after_sync<T>(id); });
    co_return co_await std::move(finding);
}

core::Status show_copy(const pptx_preview::App& view, const core::Json& reply, std::string_view fallback_title,
                       const GoogleKind& kind) {
    return kind.document ? show_created_doc(view, reply, fallback_title)
                         : show_created_deck(view, reply, fallback_title);
}

// The local removal: every record of the id goes; the Google file's
// thumbnail too when no remaining template uses the file.
template <class T>
core::Status remove_local(const GoogleKind& kind, const std::string& id) {
    std::optional<std::string> file_id;
    bool file_still_used = false;
    TRY(update_store([&](File& store) -> core::Result<bool> {
        auto& records = google_list<T>(store);
        const auto first = std::find_if(records.begin(), records.end(), [&id](const T& t) { return t.id == id; });
        // The file id is copied out before the erase, which would leave the iterator pointing at a
        // removed or shifted record.
        if (first != records.end()) file_id = google_file_of(*first);
        const std::size_t before = records.size();
        std::erase_if(records, [&id](const T& t) { return t.id == id; });
        // Nothing was erased, so the template was already gone. The error ends the update and the
        // thumbnail is left alone.
        if (records.size() == before) return core::fail(std::string(kNoLongerSavedText));
        // Looks only at the records that remain. If templates A and B both use file F, removing A
        // keeps F's thumbnail for B, and removing B afterwards drops it.
        file_still_used = file_id && std::any_of(records.begin(), records.end(),
                                                 [&file_id](const T& t) { return google_file_of(t) == *file_id; });
        return true;
    }));
    // Done only after the update succeeded, so a failed removal does not cost a saved template its
    // thumbnail.
    if (file_id && !file_still_used) thumb_cache::forget_template(kind.thumb_kind, *file_id);
    return {};
}

template <class T>
runtime::Task<core::Status> remove_template(const GoogleKind& kind, std::shared_ptr<sharing::Sharing> app,
                                            std::string id, bool via_agent) {
    auto asking = runtime::run_blocking([&id] { return remote_space(id); });
    auto space = co_await std::move(asking);
    if (!space.ok()) co_return space.take_error();
    // Two layers are read here: the result says whether the lookup worked, the optional inside it
    // whether the template has a remote space. Without one the template is removed from the local
    // store only.
    if (*space) {
        auto removing = remove_remote(app, id, via_agent);
        co_return co_await std::move(removing);
    }
    auto removing = runtime::run_blocking([&kind, &id] { return remove_local<T>(kind, id); });
    co_return co_await std::move(removing);
}

// The saved template's name and id, whichever its kind.
struct CopySource {
    std::string id;
    std::string name;
};

// Brings both record types down to the two fields copying needs, so the coroutine below can do
// without a template parameter.
core::Result<CopySource> copy_source(const GoogleKind& kind, const std::string& id) {
    if (kind.document) {
        const DocTemplate found = TRY(find_doc(id));
        return CopySource{found.id, found.name};
    }
    const SlideTemplate found = TRY(find_slides(id));
    return CopySource{found.id, found.name};
}

// A new file from the template, made while waiting for a missing grant, then
// shown; the creation's reply.
runtime::Task<core::Result<core::Json>> copy_template(const GoogleKind& kind, gslides_head::App head,
                                                      const pptx_preview::App& view, std::string id) {
    // The template is looked up before anything is created, so an unknown id makes no file on
    // Google.
    auto finding = runtime::run_blocking([&kind, &id] { return copy_source(kind, id); });
    auto saved = co_await std::move(finding);
    if (!saved.ok()) co_return saved.take_error();
    // The same channel with a client that waits for the grant, so a missing permission leads to a
    // prompt and a pause, not to a failed copy.
    gslides_head::App waiting{head.channel, gc::waiting_for_grant(head.google)};
    auto creating = kind.document ? gdocs_head::create_from_template(waiting, saved->id, std::nullopt, std::nullopt)
                                  : gslides_head::create_from_template(waiting, saved->id, std::nullopt, std::nullopt);
    auto created = co_await std::move(creating);
    // Only the message of the creation's error is kept, since this task answers with a different
    // error type.
    if (!created.ok()) co_return core::fail(created.take_error().message);
    const core::Json reply = std::move(created).value();
    // The template's name serves as the title to fall back on when the new file is shown.
    const std::string fallback = saved->name;
    auto showing =
        runtime::run_blocking([&view, &reply, &fallback, &kind] { return show_copy(view, reply, fallback, kind); });
    auto shown = co_await std::move(showing);
    // The new file already exists by now. A failure to show it is still returned as the error, in
    // place of the creation's reply.
    if (!shown.ok()) co_return shown.take_error();
    co_return reply;
}

}  // namespace

// Not a coroutine itself: it hands back the inner task, so the arguments must be moved or copied
// into that task here. The same holds for the wrappers after it.
runtime::Task<core::Result<core::Json>> slide_templates_add(std::shared_ptr<sharing::Sharing> app, gc::Google google,
                                                            NewTemplate request) {
    return add_template<SlideTemplate>(kDeck, std::move(app), google, std::move(request));
}

runtime::Task<core::Result<core::Json>> doc_templates_add(std::shared_ptr<sharing::Sharing> app, gc::Google google,
                                                          NewTemplate request) {
    return add_template<DocTemplate>(kDocument, std::move(app), google, std::move(request));
}

// The view goes through as a reference, so whoever awaits the returned task has to keep it alive.
runtime::Task<core::Result<core::Json>> slide_templates_copy(gslides_head::App head, const pptx_preview::App& view,
                                                             std::string id) {
    return copy_template(kDeck, head, view, std::move(id));
}

runtime::Task<core::Result<core::Json>> doc_templates_copy(gslides_head::App head, const pptx_preview::App& view,
                                                           std::string id) {
    return copy_template(kDocument, head, view, std::move(id));
}

runtime::Task<core::Status> slide_templates_remove(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                   bool via_agent) {
    return remove_template<SlideTemplate>(kDeck, std::move(app), std::move(id), via_agent);
}

runtime::Task<core::Status> doc_templates_remove(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                 bool via_agent) {
    return remove_template<DocTemplate>(kDocument, std::move(app), std::move(id), via_agent);
}

runtime::Task<core::Status> document_template_move(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                   SpaceRef space) {
    // The id is lent to this job by reference and is moved away only further down, after the job
    // has ended.
    auto asking = runtime::run_blocking([&id] { return remote_space(id); });
    auto current = co_await std::move(asking);
    if (!current.ok()) co_return current.take_error();
    // A template without a remote space cannot be moved. It is refused here, before any request is
    // sent.
    if (!*current) co_return core::fail(std::string(kSavedOnlyHereText));
    core::Json body = core::Json::object();
    // Only the space is sent, for example {"space": {"type": ..., "id": ...}}, so the patch names
    // no other field of the template.
    body["space"] = core::Json{{"type", space.type}, {"id", space.id}};
    auto patching = patch_remote(std::move(app), std::move(id), std::move(body));
    co_return co_await std::move(patching);
}

runtime::Task<core::Status> document_template_copy_to(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                      std::optional<SpaceRef> space, std::optional<std::string> name,
                                                      bool via_agent) {
    // Unlike the move, this does not look up the template's present space first; copy_remote gets
    // the request as it stands. An absent space or name is passed on as absent, not filled in
    // here.
    auto copying = copy_remote(std::move(app), std::move(id), std::move(space), std::move(name), via_agent);
    co_return co_await std::move(copying);
}

}  // namespace slide_templates
