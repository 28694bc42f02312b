// Which way a shared PowerPoint template file travels in a synchronisation,
// decided from three checksums and one right:
//   L  the stored file's SHA-256 (none when it cannot be read),
//   R  the checksum the service lists (may be empty),
//   S  the checksum recorded at the last synchronisation (none, or empty,
//      when nothing was recorded),
//   E  whether the user may edit the template.
// Rules, first that applies:
//   1. no L, R given                     download
//   2. no L, R empty                     nothing
//   3. L = R                             record
//   4. S, L != S, E, S = R               upload (the local edit is sent)
//   5. S, L != S, E, S != R              keep aside and pull (both changed)
//   6. R empty                           record
//   7. otherwise L != R: a plain download only when L = S (the local file is
//      what was last synchronised); a file edited here (L != S, or nothing
//      recorded) is kept aside and pulled, whether or not the user may
//      edit, so no local edit is lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pptx_template_sync {

enum class Action { nothing, download, record, upload, keep_aside_and_pull };

std::string_view action_name(Action action);

Action decide(const std::optional<std::string>& local, std::string_view listed,
              const std::optional<std::string>& recorded, bool can_edit);

}  // namespace pptx_template_sync
