// One synchronisation's body. The service calls go out one after another,
// never in parallel; the stores of the modules above are reached through what
// they registered, each call on the blocking pool, and a step whose owner has
// not registered is skipped.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/log.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/cache.h"
#include "sharing/projects.h"
#include "sharing/run_listing.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"

namespace sharing {
namespace {

constexpr std::string_view kRunTag = "sharing";

// What one run carries from step to step. The participants are taken once,
// at the start, so a registration during the run does not change its course.
struct RunData {
    std::shared_ptr<Sharing> app;
    std::shared_ptr<ProjectStore> projects;
    std::shared_ptr<TemplateStore> templates;
    PptxStep pptx_step;
    GuideRefresh guide_refresh;

    Json listed_projects = Json::array();
    std::vector<std::string> failed_uploads;
    Json spaces = Json::array();
    std::vector<ProjectSets> project_sets;
};

// The service refused registration for good (until the next sign-in).
bool registration_refused(const std::string& error) {
    return error.size() > 2 && (error.starts_with("403") || error.starts_with("422"));
}

// "data" of a successful list reply, only when it is an array: anything else
// must not be taken for an empty list, which would unlink every project or
// drop every shared template.
const Json* listed_array(const Json& reply) {
    const Json* data = core::json_member(&reply, "data");
    return data && data->is_array() ? data : nullptr;
}

const std::string* text_member(const Json* object, std::string_view key) {
    const Json* member = core::json_member(object, key);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// Step 1: local projects the service does not know yet.
core::Status register_projects(RunData& run) {
    if (!run.projects || run.app->registration_off.load()) return core::Status();
    for (const UnregisteredProject& project : run.projects->unregistered()) {
        auto reply = api_blocking(*run.app, "POST", "/api/projects", Json{{"name", project.name}});
        if (!reply.ok()) {
            if (!registration_refused(reply.error())) return reply.take_error();
            run.app->registration_off.store(true);
            break;
        }
        const std::string* id = text_member(core::json_member(&*reply, "data"), "id");
        if (!id) continue;
        TRY(run.projects->link_project(project.workspace_id, *id));
    }
    return core::Status();
}

// Step 2: the project list; names taken over, links the service no longer
// knows dropped.
core::Status read_project_list(RunData& run) {
    auto reply = api_blocking(*run.app, "GET", "/api/projects");
    if (!reply.ok()) return reply.take_error();
    const Json* listed = listed_array(*reply);
    if (!listed) return core::fail(std::string(kNoProjectListText));
    run.listed_projects = *listed;
    if (!run.projects) return core::Status();

    for (const auto& [service_id, workspace_id] : run.projects->linked_projects()) {
        const Json* found = nullptr;
        for (const Json& project : run.listed_projects) {
            const std::string* id = text_member(&project, "id");
            if (id && *id == service_id) {
                found = &project;
                break;
            }
        }
        if (found) {
            const std::string* name = text_member(found, "name");
            run.projects->set_name_from_backend(workspace_id, name ? *name : std::string());
            continue;
        }
        TRY(run.projects->link_project(workspace_id, std::nullopt));
    }
    return core::Status();
}

Json creation_body(const PendingTemplate& pending) {
    Json body = {{"id", pending.id},
                 {"kind", pending.kind},
                 {"name", pending.name},
                 {"file_id", pending.file_id},
                 {"url", pending.url}};
    if (pending.chart_defaults_id) body["chart_defaults_id"] = *pending.chart_defaults_id;
    return body;
}

// Step 3: local Google templates not yet on the service. A failure keeps the
// template local (its id goes on the failed-upload list) and never ends the run.
void upload_pending(RunData& run) {
    if (!run.templates) return;
    for (const PendingTemplate& entry : run.templates->pending()) {
        Json body = creation_body(entry);
        auto created = api_blocking(*run.app, "POST", "/api/document-templates", body);
        // The service may not know the chart-defaults set; the template
        // itself is still worth sharing without it.
        if (!created.ok() && entry.chart_defaults_id) {
            body.erase("chart_defaults_id");
            created = api_blocking(*run.app, "POST", "/api/document-templates", body);
        }
        if (created.ok()) continue;
        core::log_line(kRunTag, "could not upload template \"{}\": {}", entry.name, created.error());
        run.failed_uploads.push_back(entry.id);
    }
}

// Step 4: the template spaces the user can see.
core::Status read_template_listing(RunData& run) {
    auto reply = api_blocking(*run.app, "GET", "/api/document-templates");
    if (!reply.ok()) return reply.take_error();
    const Json* spaces = listed_array(*reply);
    if (!spaces) return core::fail(std::string(kNoTemplateListingText));
    run.spaces = *spaces;
    return core::Status();
}

// Step 5: every listed project's chart-defaults sets; a project whose sets
// cannot be read is logged and has none in this run.
void read_chart_defaults(RunData& run) {
    for (const Json& project : run.listed_projects) {
        const std::string* id = text_member(&project, "id");
        if (!id) continue;
        const auto path = project_path(*id, "/chart-defaults");
        if (!path) {
            core::log_line(kRunTag, "chart defaults of project {}: {}", *id, kUnusableProjectIdText);
            continue;
        }
        auto reply = api_blocking(*run.app, "GET", *path);
        if (!reply.ok()) {
            core::log_line(kRunTag, "chart defaults of project {}: {}", *id, reply.error());
            continue;
        }
        run.project_sets.push_back(project_sets_from(*id, *reply));
    }
}

// Step 6: the listed Google templates into the templates store.
core::Status apply_listed_templates(RunData& run) {
    if (!run.templates) return core::Status();
    return run.templates->apply_remote(remote_templates(run.spaces, run.project_sets), run.failed_uploads);
}

// Steps 1 to 6, on the blocking pool: the requests go out one after another
// and the stores are read and written in between, so the whole stretch runs
// as one blocking call rather than hopping between the run time and the pool
// twice for every request.
core::Status projects_and_listings(RunData& run) {
    TRY(register_projects(run));
    TRY(read_project_list(run));
    upload_pending(run);
    TRY(read_template_listing(run));
    read_chart_defaults(run);
    return apply_listed_templates(run);
}

// Step 8: "sharing.json", rewritten whole.
core::Status write_cache(const RunData& run) {
    Cache cache;
    cache.projects.assign(run.listed_projects.begin(), run.listed_projects.end());
    cache.project_sets = run.project_sets;
    cache.spaces = cached_spaces(run.spaces);
    return save(*run.app, cache);
}

}  // namespace

runtime::Task<core::Status> run(std::shared_ptr<Sharing> app) {
    // Shared with the blocking calls, which run on to their end even when the
    // task goes first (the run time stopping).
    auto data = std::make_shared<RunData>();
    data->projects = app->projects();
    data->templates = app->templates();
    data->pptx_step = app->pptx_step();
    data->guide_refresh = app->guide_refresh();
    data->app = std::move(app);

    auto first_steps = [data] { return projects_and_listings(*data); };
    core::Status listed = co_await runtime::run_blocking(std::move(first_steps));
    if (!listed.ok()) co_return listed;
    if (data->pptx_step) {
        auto pptx = data->pptx_step(data->app, data->spaces);
        co_await std::move(pptx);
    }
    auto writing = [data] { return write_cache(*data); };
    core::Status cached = co_await runtime::run_blocking(std::move(writing));
    if (!cached.ok()) co_return cached;
    // The guides' own failures never fail the run.
    if (data->guide_refresh) {
        auto guides = data->guide_refresh(data->app);
        co_await std::move(guides);
    }
    co_return core::Status();
}

}  // namespace sharing
