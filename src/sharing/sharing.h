// Sharing with the service: the one place that says how the Hub calls the
// service's JSON API, the cache of what the service last said about the
// user's projects and template spaces ("sharing.json"), the front end's
// proxy to the service, and the background synchronisation that keeps local
// projects and templates in step with the service.
//
// One Sharing lives for the whole run (start-up makes it and registers it as
// a managed state). Every operation of the module takes it as its handle:
//
//     auto sharing = sharing::Sharing::create({.sessions = sessions, .runtime = &runtime, .emit = emit});
//     auto reply = co_await sharing::api(*sharing, "GET", "/api/projects");
//     sharing::kick_sync(sharing);
//
// The modules above this one (projects, templates, PowerPoint template files,
// template guides) own the stores a synchronisation updates. Each registers
// what the run needs of it (register_projects, register_templates,
// register_pptx_step, register_guide_refresh); a step whose owner has not
// registered is skipped.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {
class SessionState;
}

namespace sharing {

using Json = core::Json;

// ---------------------------------------------------------------- what the run asks of other modules

// A local project that the service does not know yet.
struct UnregisteredProject {
    std::string workspace_id;
    std::string name;
    bool operator==(const UnregisteredProject&) const = default;
};

// The projects index, as the run and the sharing state use it. Every call is
// blocking (it reads or rewrites the index) and is made on the blocking pool.
class ProjectStore {
public:
    virtual ~ProjectStore() = default;
    // Every local project without a service project id, in index order.
    virtual std::vector<UnregisteredProject> unregistered() = 0;
    // Service project id -> local project id, for every linked project.
    virtual std::map<std::string, std::string> linked_projects() = 0;
    // Sets (or, with none, clears) the project's service id and rewrites the
    // index; "That project is no longer in Hub." when there is no such project.
    virtual core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id) = 0;
    // Takes over the service's name (trimmed, at most 80 characters; an empty
    // name changes nothing). Failures are not reported.
    virtual void set_name_from_backend(std::string_view workspace_id, std::string_view name) = 0;
};

// A local Google template not yet on the service.
struct PendingTemplate {
    std::string id;
    std::string name;
    std::string file_id;
    std::string url;
    std::optional<std::string> chart_defaults_id;
    std::string kind;  // "gslides" or "gdocs"
    bool operator==(const PendingTemplate&) const = default;
};

// One template of a listed space.
struct RemoteTemplate {
    std::string kind;
    std::string id;
    std::string name;
    std::string file_id;
    std::string url;
    std::optional<std::string> chart_defaults_id;
    std::string space_type;
    std::string space_id;
    std::string space_name;
    bool can_edit = false;
    std::uint64_t version = 0;
    std::uint64_t guide_version = 0;
    // For a template of a project's space: that project's default
    // chart-defaults set, when its sets were read in this run.
    std::optional<std::string> inherited_chart_defaults_id;
    bool operator==(const RemoteTemplate&) const = default;
};

// The templates store, as the run uses it. Blocking, like ProjectStore.
class TemplateStore {
public:
    virtual ~TemplateStore() = default;
    // Every Google Slides template without a space, then every Google Docs one.
    virtual std::vector<PendingTemplate> pending() = 0;
    // Mirrors the listed Google templates into the store, keeping a local-only
    // template only when its id is among `failed_uploads`.
    virtual core::Status apply_remote(const std::vector<RemoteTemplate>& listed,
                                      const std::vector<std::string>& failed_uploads) = 0;
};

class Sharing;

// Step 7 of a run: the shared PowerPoint template files, given the listed
// spaces (the template listing's "data" array). Logs its own failures.
using PptxStep = std::function<runtime::Task<void>(std::shared_ptr<Sharing> app, Json spaces)>;
// Step 9 of a run: the template guides' refresh. Its failures are dropped.
using GuideRefresh = std::function<runtime::Task<void>(std::shared_ptr<Sharing> app)>;

// ---------------------------------------------------------------- the handle

struct Options {
    // Whose token the service calls carry; required.
    std::shared_ptr<session::SessionState> sessions;
    // Where kick_sync and the background loop run; required for those.
    runtime::Runtime* runtime = nullptr;
    // Application-wide events ("sharing-changed", ...); empty: none sent.
    std::function<void(std::string_view event, const Json& payload)> emit;
    // The application-data folder; empty: paths::app_data_dir.
    std::function<core::Result<std::filesystem::path>()> app_data_dir;
    // The background loop's pauses (3 s, 300 s, 30 s); empty: runtime::sleep.
    // Tests put virtual time here.
    std::function<runtime::Task<void>(std::chrono::milliseconds)> sleep;
};

class Sharing : public std::enable_shared_from_this<Sharing> {
public:
    static std::shared_ptr<Sharing> create(Options options);
    ~Sharing();
    Sharing(const Sharing&) = delete;
    Sharing& operator=(const Sharing&) = delete;

    const Options& options() const { return options_; }

    // The last synchronisation that ran failed (false at start; a request
    // skipped for want of a session leaves it as it was).
    std::atomic<bool> sync_failed{false};
    // The service refused to register a project; cleared by a sign-in.
    std::atomic<bool> registration_off{false};

    // Registration by the modules above; a null or empty one withdraws.
    void register_projects(std::shared_ptr<ProjectStore> store);
    void register_templates(std::shared_ptr<TemplateStore> store);
    void register_pptx_step(PptxStep step);
    void register_guide_refresh(GuideRefresh refresh);
    std::shared_ptr<ProjectStore> projects() const;
    std::shared_ptr<TemplateStore> templates() const;
    PptxStep pptx_step() const;
    GuideRefresh guide_refresh() const;

    // The application-data folder (options().app_data_dir or the default).
    core::Result<std::filesystem::path> app_data_dir() const;
    void emit(std::string_view event, const Json& payload) const;

    // The synchronisation's lock and the runs waiting for it (sync.cpp).
    struct SyncState;
    SyncState& sync_state() const { return *sync_; }

private:
    explicit Sharing(Options options);
    Options options_;
    struct Registered;
    std::unique_ptr<Registered> registered_;
    std::unique_ptr<SyncState> sync_;
};

}  // namespace sharing
