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
runtime::Task<core::Status> register_projects(RunData& run) {
    if (!run.projects || run.app->registration_off.load()) co_return core::Status();
    auto ask = [store = run.projects] { return store->unregistered(); };
    const std::vector<UnregisteredProject> unregistered = co_await runtime::run_blocking(std::move(ask));
    for (const UnregisteredProject& project : unregistered) {
        Json body = {{"name", project.name}};
        auto posting = api(*run.app, "POST", "/api/projects", std::move(body));
        auto reply = co_await std::move(posting);
        if (!reply.ok()) {
            if (!registration_refused(reply.error())) co_return reply.take_error();
            run.app->registration_off.store(true);
            break;
        }
        const std::string* id = text_member(core::json_member(&*reply, "data"), "id");
        if (!id) continue;
        auto link = [store = run.projects, workspace = project.workspace_id, service_id = *id] {
            return store->link_project(workspace, service_id);
        };
        core::Status linked = co_await runtime::run_blocking(std::move(link));
        if (!linked.ok()) co_return linked;
    }
    co_return core::Status();
}

// Step 2: the project list; names taken over, links the service no longer
// knows dropped.
runtime::Task<core::Status> read_project_list(RunData& run) {
    auto listing = api(*run.app, "GET", "/api/projects");
    auto reply = co_await std::move(listing);
    if (!reply.ok()) co_return reply.take_error();
    const Json* listed = listed_array(*reply);
    if (!listed) co_return core::fail(std::string(kNoProjectListText));
    run.listed_projects = *listed;
    if (!run.projects) co_return core::Status();

    auto ask = [store = run.projects] { return store->linked_projects(); };
    const std::map<std::string, std::string> linked = co_await runtime::run_blocking(std::move(ask));
    for (const auto& [service_id, workspace_id] : linked) {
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
            auto rename = [store = run.projects, workspace = workspace_id, name = name ? *name : std::string()] {
                store->set_name_from_backend(workspace, name);
            };
            co_await runtime::run_blocking(std::move(rename));
            continue;
        }
        auto unlink = [store = run.projects, workspace = workspace_id] {
            return store->link_project(workspace, std::nullopt);
        };
        core::Status unlinked = co_await runtime::run_blocking(std::move(unlink));
        if (!unlinked.ok()) co_return unlinked;
    }
    co_return core::Status();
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
runtime::Task<void> upload_pending(RunData& run) {
    if (!run.templates) co_return;
    auto ask = [store = run.templates] { return store->pending(); };
    const std::vector<PendingTemplate> pending = co_await runtime::run_blocking(std::move(ask));
    for (const PendingTemplate& entry : pending) {
        Json body = creation_body(entry);
        auto creating = api(*run.app, "POST", "/api/document-templates", body);
        auto created = co_await std::move(creating);
        // The service may not know the chart-defaults set; the template
        // itself is still worth sharing without it.
        if (!created.ok() && entry.chart_defaults_id) {
            body.erase("chart_defaults_id");
            auto again = api(*run.app, "POST", "/api/document-templates", std::move(body));
            created = co_await std::move(again);
        }
        if (created.ok()) continue;
        core::log_line(kRunTag, "could not upload template \"{}\": {}", entry.name, created.error());
        run.failed_uploads.push_back(entry.id);
    }
}

// Step 4: the template spaces the user can see.
runtime::Task<core::Status> read_template_listing(RunData& run) {
    auto listing = api(*run.app, "GET", "/api/document-templates");
    auto reply = co_await std::move(listing);
    if (!reply.ok()) co_return reply.take_error();
    const Json* spaces = listed_array(*reply);
    if (!spaces) co_return core::fail(std::string(kNoTemplateListingText));
    run.spaces = *spaces;
    co_return core::Status();
}

// Step 5: every listed project's chart-defaults sets; a project whose sets
// cannot be read is logged and has none in this run.
runtime::Task<void> read_chart_defaults(RunData& run) {
    for (const Json& project : run.listed_projects) {
        const std::string* id = text_member(&project, "id");
        if (!id) continue;
        const auto path = project_path(*id, "/chart-defaults");
        if (!path) {
            core::log_line(kRunTag, "chart defaults of project {}: {}", *id, kUnusableProjectIdText);
            continue;
        }
        auto reading = api(*run.app, "GET", *path);
        auto reply = co_await std::move(reading);
        if (!reply.ok()) {
            core::log_line(kRunTag, "chart defaults of project {}: {}", *id, reply.error());
            continue;
        }
        run.project_sets.push_back(project_sets_from(*id, *reply));
    }
}

// Step 6: the listed Google templates into the templates store.
runtime::Task<core::Status> apply_listed_templates(RunData& run) {
    if (!run.templates) co_return core::Status();
    auto apply = [store = run.templates, listed = remote_templates(run.spaces, run.project_sets),
                  failed = run.failed_uploads] { return store->apply_remote(listed, failed); };
    co_return co_await runtime::run_blocking(std::move(apply));
}

// Step 8: "sharing.json", rewritten whole.
runtime::Task<core::Status> write_cache(RunData& run) {
    Cache cache;
    cache.projects.assign(run.listed_projects.begin(), run.listed_projects.end());
    cache.project_sets = run.project_sets;
    cache.spaces = cached_spaces(run.spaces);
    auto write = [app = run.app, cache = std::move(cache)] { return save(*app, cache); };
    co_return co_await runtime::run_blocking(std::move(write));
}

}  // namespace

runtime::Task<core::Status> run(std::shared_ptr<Sharing> app) {
    RunData data;
    data.projects = app->projects();
    data.templates = app->templates();
    data.pptx_step = app->pptx_step();
    data.guide_refresh = app->guide_refresh();
    data.app = std::move(app);

    core::Status registered = co_await register_projects(data);
    if (!registered.ok()) co_return registered;
    core::Status listed = co_await read_project_list(data);
    if (!listed.ok()) co_return listed;
    co_await upload_pending(data);
    core::Status spaces = co_await read_template_listing(data);
    if (!spaces.ok()) co_return spaces;
    co_await read_chart_defaults(data);
    core::Status applied = co_await apply_listed_templates(data);
    if (!applied.ok()) co_return applied;
    if (data.pptx_step) {
        auto pptx = data.pptx_step(data.app, data.spaces);
        co_await std::move(pptx);
    }
    core::Status cached = co_await write_cache(data);
    if (!cached.ok()) co_return cached;
    // The guides' own failures never fail the run.
    if (data.guide_refresh) {
        auto guides = data.guide_refresh(data.app);
        co_await std::move(guides);
    }
    co_return core::Status();
}

}  // namespace sharing
