#include "popup/staged.h"

#include "popup/locked.h"

#include <unordered_set>

namespace popup {

namespace {

// Made on first use, so no order of static initialisation can reach it
// unmade.
Locked<std::unordered_set<std::string>>& staged_labels() {
    static Locked<std::unordered_set<std::string>> labels;
    return labels;
}

}  // namespace

bool is_staged(std::string_view label) {
    bool found = false;
    staged_labels().try_with([&](auto& labels) { found = labels.contains(std::string(label)); });
    return found;
}

namespace staged {

bool add(const std::string& label) {
    bool added = false;
    staged_labels().try_with([&](auto& labels) { added = labels.insert(label).second; });
    return added;
}

bool remove(std::string_view label) {
    bool removed = false;
    staged_labels().try_with([&](auto& labels) { removed = labels.erase(std::string(label)) > 0; });
    return removed;
}

}  // namespace staged

}  // namespace popup
