/*
 * Serves the page's template lists and the actions on them. Slide and document templates are
 * opened in the browser, while PowerPoint, Excel and Word templates are stored files that can also
 * be added and removed, and are opened with the runtime and the preview services. Excel and Word
 * share the office_ bodies, told apart by an OfficeKind. Errors from slide_templates go back to
 * the page as they are.
 */
#include "commands/template_commands.h"

#include <memory>

#include "commands/recent_commands.h"
#include "commands/session_commands.h"
#include "core/json.h"
#include "platform/browser_opener.h"
#include "pptx_preview/presentations.h"
#include "slide_templates/files.h"
#include "slide_templates/lookup.h"

namespace commands {
namespace {

using slide_templates::OfficeKind;

// Works for any record type that has a slide_templates::to_json overload, and keeps the order of
// the records. Starting from Json::array() makes an empty list come out as [] instead of null.
template <class T>
Json records_json(const std::vector<T>& records) {
    Json array = Json::array();
    for (const T& record : records) array.push_back(slide_templates::to_json(record));
    return array;
}

// Gives a plain pointer, with ownership left to the managed state. That is enough for commands
// that finish within the call; work that waits should hold the shared_ptr instead, as hub_login
// does.
core::Result<platform::BrowserOpener*> template_browser(const Call& call) {
    auto* holder = TRY(call.state<std::shared_ptr<platform::BrowserOpener>>(kBrowserName));
    return holder->get();
}

// A failure to read the list is an error, not an empty list.
Outcome office_list(OfficeKind kind) { return Answer(records_json(TRY(slide_templates::office_templates(kind)))); }

// Answers with the record made for the new template, in the same JSON form as the list's entries.
Outcome office_add(Call& call, OfficeKind kind) {
    const auto record =
        TRY(slide_templates::office_templates_add(kind, call.args.text("name"), call.args.text("path")));
    return Answer(slide_templates::to_json(record));
}

// The kind goes along with the id, so the removal is asked of one kind's templates alone.
Outcome office_remove(Call& call, OfficeKind kind) {
    TRY(slide_templates::office_templates_remove(kind, call.args.text("id")));
    return Answer{};
}

// The preview services are looked up first, so nothing is opened when they are missing.
Outcome office_open(Call& call, OfficeKind kind) {
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    TRY(slide_templates::office_templates_open(*call.app.runtime, *services, kind, call.args.text("id")));
    return Answer{};
}

}  // namespace

Outcome slide_templates_list(Call&) { return Answer(records_json(TRY(slide_templates::list()))); }

// The id alone is passed on; the page does not supply the address to open.
Outcome slide_templates_open(Call& call) {
    platform::BrowserOpener* browser = TRY(template_browser(call));
    TRY(slide_templates::open_slide_template(*browser, call.args.text("id")));
    return Answer{};
}

Outcome doc_templates_list(Call&) { return Answer(records_json(TRY(slide_templates::list_docs()))); }

Outcome doc_templates_open(Call& call) {
    platform::BrowserOpener* browser = TRY(template_browser(call));
    TRY(slide_templates::open_doc_template(*browser, call.args.text("id")));
    return Answer{};
}

Outcome pptx_templates_list(Call&) { return Answer(records_json(TRY(slide_templates::list_pptx()))); }

// Sends the file as raw bytes instead of JSON; an error still comes back as an ordinary failure.
Outcome pptx_template_file(Call& call) {
    return Answer::raw(TRY(slide_templates::pptx_template_bytes(call.args.text("id"))));
}

Outcome pptx_templates_add(Call& call) {
    const auto record = TRY(slide_templates::pptx_templates_add(call.args.text("name"), call.args.text("path")));
    return Answer(slide_templates::to_json(record));
}

Outcome pptx_templates_remove(Call& call) {
    TRY(slide_templates::pptx_templates_remove(call.args.text("id")));
    return Answer{};
}

// The PowerPoint counterpart of office_open, with its own store function and therefore no kind.
Outcome pptx_templates_open(Call& call) {
    pptx_preview::Services* services = TRY(call.state<pptx_preview::Services>(kPreviewServicesName));
    TRY(slide_templates::pptx_templates_open(*call.app.runtime, *services, call.args.text("id")));
    return Answer{};
}

// The kind is fixed by the command's name, never read from the arguments: xlsx_templates_remove
// with id "a1" calls office_templates_remove(OfficeKind::excel, "a1"). A mismatch here would act
// on the other application's templates.
Outcome xlsx_templates_list(Call&) { return office_list(OfficeKind::excel); }
Outcome xlsx_templates_add(Call& call) { return office_add(call, OfficeKind::excel); }
Outcome xlsx_templates_remove(Call& call) { return office_remove(call, OfficeKind::excel); }
Outcome xlsx_templates_open(Call& call) { return office_open(call, OfficeKind::excel); }
Outcome docx_templates_list(Call&) { return office_list(OfficeKind::word); }
Outcome docx_templates_add(Call& call) { return office_add(call, OfficeKind::word); }
Outcome docx_templates_remove(Call& call) { return office_remove(call, OfficeKind::word); }
Outcome docx_templates_open(Call& call) { return office_open(call, OfficeKind::word); }

}  // namespace commands
