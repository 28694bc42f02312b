// POST /mcp/gslides/create: a new Google Slides deck or Google Doc for an
// agent, blank or copied from a saved template, or with `file_path` a new
// local .pptx from a PowerPoint template. A new deck is shown in the deck
// preview at once; a preview that fails is said in `shown` and never fails
// the creation, since the file exists by then.
#include <fmt/format.h>

#include "core/text.h"
#include "gdocs_head/create.h"
#include "gslides_head/create.h"
#include "mcp_http/file_routes.h"
#include "mcp_http/presentation_view.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "mcp_http/slides_head_context.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "slide_templates/new_deck.h"
#include "workspaces/projects.h"

namespace mcp_http {
namespace {

constexpr std::string_view kUntitledPresentation = "Untitled presentation";
constexpr std::string_view kUntitledDocument = "Untitled document";

// The text trimmed at both ends; nothing when that leaves it empty.
std::optional<std::string> given(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(core::trim_unicode_whitespace(core::to_utf8_lossy(*text)));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

struct CreateRequest {
    std::optional<std::string> title;  // trimmed, at most 200 characters
    std::optional<std::string> template_name;
    std::optional<std::string> project;
    bool document = false;
};

// Whether the request makes a Slides deck, rather than a document: a
// template may turn out to be a Docs template.
bool makes_deck(const CreateRequest& create) {
    if (create.document) return false;
    return !create.template_name || !gslides_head::is_doc_template(*create.template_name, create.project);
}

// The one of the four Google creations that the request means, run in the
// request's grant mode.
runtime::Task<RouteResult<core::Json>> create_google_file(gslides_head::App app, CreateRequest create, bool deck) {
    if (!create.template_name) {
        if (create.document) {
            auto creating = gdocs_head::create(app, create.title.value_or(std::string(kUntitledDocument)));
            auto made = co_await std::move(creating);
            co_return made;
        }
        auto creating = gslides_head::create(app, create.title.value_or(std::string(kUntitledPresentation)));
        auto made = co_await std::move(creating);
        co_return made;
    }
    if (!deck) {
        auto copying = gdocs_head::create_from_template(app, *create.template_name, create.project, create.title);
        auto made = co_await std::move(copying);
        co_return made;
    }
    auto copying = gslides_head::create_from_template(app, *create.template_name, create.project, create.title);
    auto made = co_await std::move(copying);
    co_return made;
}

// Adds `shown`: "sidebar" once the deck preview shows the new deck, else why not.
runtime::Task<void> show_new_deck(const HttpState& http, gslides_head::App app, core::Json& result) {
    const core::Json* address = core::json_member(&result, "presentation_url");
    if (!address || !address->is_string()) co_return;
    std::string presentation_url = address->get<std::string>();
    auto view = presentation_view(http);
    if (!view.ok()) {
        result["shown"] = fmt::format("no ({})", view.error().message);
        co_return;
    }
    auto showing = gslides_head::open_preview(std::nullopt, app, *view, std::move(presentation_url));
    auto shown = co_await std::move(showing);
    result["shown"] = shown.ok() ? std::string("sidebar") : fmt::format("no ({})", shown.error().message);
}

// A new local .pptx: the file written, in Recent files and its origin
// recorded, or 400 with the reason.
runtime::Task<HttpResponse> create_local_file(const HttpState& http, std::optional<std::string> template_name,
                                              std::string file_path, bool overwrite) {
    pptx_preview::Services* services = http.app.states->find<pptx_preview::Services>();
    platform::Shell& shell = http.shell();
    auto remember = [services, &shell](const std::filesystem::path& path) {
        if (services) pptx_preview::remember_file(shell, *services, path);
    };
    auto write = [&] { return slide_templates::create_pptx(remember, template_name, file_path, overwrite); };
    auto created = co_await runtime::run_blocking(write);
    if (!created.ok()) co_return text_response(400, created.error());
    core::Json result = std::move(created).value();
    // A file the editor showed already is only told that it changed.
    auto revealing = reveal_written_file(http, result);
    auto revealed = co_await std::move(revealing);
    if (revealed && !revealed->ok()) {
        result["shown"] = fmt::format("no ({})", revealed->error());
    } else if (revealed && **revealed) {
        result["shown"] = "workspace";
    }
    co_return json_response(result);
}

}  // namespace

runtime::Task<HttpResponse> route_gslides_create(const HttpState& http, HttpRequest& request) {
    auto body = GSlidesCreateBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    if (auto file_path = given(body->file_path)) {
        auto creating = create_local_file(http, given(body->template_name), std::move(*file_path), body->overwrite);
        auto answered = co_await std::move(creating);
        co_return answered;
    }
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return to_response(app.error());

    CreateRequest create;
    if (auto title = given(body->title))
        create.title = std::string(core::first_characters(*title, gslides_head::kMaxCopyName));
    create.template_name = given(body->template_name);
    // The project whose root holds the folder scopes the template lookup.
    if (auto folder = given(body->folder)) {
        auto lookup = [path = std::filesystem::path(*folder)] { return workspaces::project_of_folder(path); };
        create.project = co_await runtime::run_blocking(std::move(lookup));
    }
    create.document = body->document;

    const bool deck = makes_deck(create);
    auto creating = create_google_file(*app, std::move(create), deck);
    auto created = co_await std::move(creating);
    if (!created.ok()) co_return to_response(created.error());
    core::Json result = std::move(created).value();
    if (deck) {
        auto showing = show_new_deck(http, *app, result);
        co_await std::move(showing);
    }
    co_return json_response(result);
}

}  // namespace mcp_http
