// Commands of shared PowerPoint template files: sharing a template with a
// project or replacing its file, sending and finding the copy kept aside
// after a conflict, what can still be shared, and a guide's orphaned slides.
#pragma once

#include "commands/command_table.h"

namespace commands {

// {id, projectId, path?, viaAgent?}: the service's file object.
runtime::Task<Outcome> pptx_templates_upload(Call call);
// {id, viaAgent?}: the service's file object.
runtime::Task<Outcome> pptx_templates_upload_unsynced(Call call);
Outcome pptx_templates_shareable(Call& call);
Outcome pptx_templates_reveal_unsynced(Call& call);
// {id}: [{"key", "title"}].
runtime::Task<Outcome> pptx_template_orphans(Call call);

}  // namespace commands
