// What the template guides register at start-up with the modules below
// them: the sharing run's last step (the guide refresh) and the names the
// Google heads give new copies of a template.
#pragma once

#include <memory>

namespace sharing {
class Sharing;
}

namespace template_guides {

// Registers the guides' services for the whole process. Runs after the
// templates store has registered its own with the Google heads.
void install(std::shared_ptr<sharing::Sharing> app);
// Withdraws the refresh and the edition names.
void uninstall(sharing::Sharing& app);

}  // namespace template_guides
