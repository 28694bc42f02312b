/*
 * Holds the handle that the sharing operations work through: options fixed at creation, and slots
 * that other modules may fill, replace or empty at any time. One mutex guards the slots, and
 * reading one returns a copy, so a caller keeps what it fetched even if the slot changes
 * meanwhile, and the mutex is not held while a store or step is used.
 */
#include "sharing/sharing.h"

#include "core/json.h"
#include "paths/paths.h"
#include "sharing/sync_state.h"

#include <mutex>
#include <utility>

namespace sharing {

struct Sharing::Registered {
    mutable std::mutex mutex;
    std::shared_ptr<ProjectStore> projects;
    std::shared_ptr<TemplateStore> templates;
    PptxStep pptx_step;
    GuideRefresh guide_refresh;
};

std::shared_ptr<Sharing> Sharing::create(Options options) {
    // The constructor is private, which rules out make_shared; owning the object through a
    // shared_ptr is also what makes shared_from_this work.
    return std::shared_ptr<Sharing>(new Sharing(std::move(options)));
}

Sharing::Sharing(Options options)
    : options_(std::move(options)), registered_(std::make_unique<Registered>()), sync_(std::make_unique<SyncState>()) {}

// Defined here because the header only declares Registered and SyncState, and unique_ptr needs the
// complete types to delete them.
Sharing::~Sharing() = default;

void Sharing::register_projects(std::shared_ptr<ProjectStore> store) {
    std::lock_guard guard(registered_->mutex);
    registered_->projects = std::move(store);
}

void Sharing::register_templates(std::shared_ptr<TemplateStore> store) {
    std::lock_guard guard(registered_->mutex);
    registered_->templates = std::move(store);
}

void Sharing::register_pptx_step(PptxStep step) {
    std::lock_guard guard(registered_->mutex);
    registered_->pptx_step = std::move(step);
}

void Sharing::register_guide_refresh(GuideRefresh refresh) {
    std::lock_guard guard(registered_->mutex);
    registered_->guide_refresh = std::move(refresh);
}

std::shared_ptr<ProjectStore> Sharing::projects() const {
    std::lock_guard guard(registered_->mutex);
    return registered_->projects;
}

std::shared_ptr<TemplateStore> Sharing::templates() const {
    std::lock_guard guard(registered_->mutex);
    return registered_->templates;
}

PptxStep Sharing::pptx_step() const {
    std::lock_guard guard(registered_->mutex);
    return registered_->pptx_step;
}

GuideRefresh Sharing::guide_refresh() const {
    std::lock_guard guard(registered_->mutex);
    return registered_->guide_refresh;
}

core::Result<std::filesystem::path> Sharing::app_data_dir() const {
    // An error from the configured function is returned as it is; the default folder is not tried
    // instead.
    if (options_.app_data_dir) return options_.app_data_dir();
    return paths::app_data_dir();
}

void Sharing::emit(std::string_view event, const Json& payload) const {
    if (options_.emit) options_.emit(event, payload);
}

}  // namespace sharing
