/*
 * Adapts the functions of the projects index to the interface the sharing run calls. The adapter
 * holds no state: each method forwards to the function of the same name, which locks the index
 * itself, so callers must not hold that lock.
 */
#include "workspaces/sharing_link.h"

#include "sharing/sharing.h"
#include "workspaces/projects.h"

namespace workspaces {
namespace {

class IndexProjectStore final : public sharing::ProjectStore {
public:
    std::vector<sharing::UnregisteredProject> unregistered() override {
        std::vector<sharing::UnregisteredProject> out;
        // The list is a temporary of this loop, so its strings can be moved out. Without the
        // workspaces:: the call would find this method again.
        for (auto& [id, name] : workspaces::unregistered()) out.push_back({std::move(id), std::move(name)});
        return out;
    }
    std::map<std::string, std::string> linked_projects() override { return workspaces::linked_projects(); }
    core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id) override {
        return workspaces::link_project(workspace_id, std::move(project_id));
    }
    void set_name_from_backend(std::string_view workspace_id, std::string_view name) override {
        workspaces::set_name_from_backend(workspace_id, name);
    }
};

}  // namespace

std::shared_ptr<sharing::ProjectStore> project_store() { return std::make_shared<IndexProjectStore>(); }

void register_project_store(sharing::Sharing& app) { app.register_projects(project_store()); }

}  // namespace workspaces
