#include "pptx_template_sync/decide.h"

namespace pptx_template_sync {

std::string_view action_name(Action action) {
    switch (action) {
        case Action::nothing:
            return "nothing";
        case Action::download:
            return "download";
        case Action::record:
            return "record";
        case Action::upload:
            return "upload";
        case Action::keep_aside_and_pull:
            return "keep aside and pull";
    }
    return "unknown";
}

Action decide(const std::optional<std::string>& local, std::string_view listed,
              const std::optional<std::string>& recorded, bool can_edit) {
    if (!local) return listed.empty() ? Action::nothing : Action::download;
    if (*local == listed) return Action::record;
    // An empty recorded checksum is no record at all.
    const bool has_record = recorded && !recorded->empty();
    const bool edited_here = !has_record || *local != *recorded;
    if (has_record && edited_here && can_edit) {
        return *recorded == listed ? Action::upload : Action::keep_aside_and_pull;
    }
    if (listed.empty()) return Action::record;
    // The service's file wins, but a local edit is kept aside rather than
    // overwritten.
    return edited_here ? Action::keep_aside_and_pull : Action::download;
}

}  // namespace pptx_template_sync
