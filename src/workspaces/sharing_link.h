// What the sharing run asks of the projects index, registered with the
// Sharing handle at start-up.
#pragma once

#include <memory>

namespace sharing {
class ProjectStore;
class Sharing;
}  // namespace sharing

namespace workspaces {

// The projects index as the sharing run's ProjectStore.
std::shared_ptr<sharing::ProjectStore> project_store();
// Registers project_store() with the handle.
void register_project_store(sharing::Sharing& app);

}  // namespace workspaces
