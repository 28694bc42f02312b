#include "pptx_template_sync/decide.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace pptx_template_sync {
namespace {

// Three distinct checksums: what the service lists, what was recorded at the
// last synchronisation when that differs, and a local edit.
const std::string kListed(64, 'a');
const std::string kRecorded(64, 'b');
const std::string kEdited(64, 'c');

struct DecisionCase {
    const char* story;
    std::optional<std::string> local;
    std::string listed;
    std::optional<std::string> recorded;
    bool can_edit;
    Action expected;
};

const DecisionCase kDecisions[] = {
    // No stored file: fetch the listed one, if there is one to fetch.
    {"missing file, listed, nothing recorded", std::nullopt, kListed, std::nullopt, false, Action::download},
    {"missing file, listed, recorded equals listed", std::nullopt, kListed, kListed, true, Action::download},
    {"missing file, listed, recorded differs", std::nullopt, kListed, kRecorded, true, Action::download},
    {"missing file, nothing listed", std::nullopt, "", std::nullopt, true, Action::nothing},
    {"missing file, nothing listed, something recorded", std::nullopt, "", kRecorded, true, Action::nothing},
    // The file is what the service lists: only the record is brought up to date.
    {"in step, nothing recorded", kListed, kListed, std::nullopt, false, Action::record},
    {"in step, recorded empty", kListed, kListed, std::string(), true, Action::record},
    {"in step, recorded equals listed", kListed, kListed, kListed, true, Action::record},
    {"in step, recorded differs", kListed, kListed, kRecorded, true, Action::record},
    // Edited here while the service kept the version last seen: send it.
    {"edited, service unchanged, may edit", kEdited, kListed, kListed, true, Action::upload},
    // Both sides moved on.
    {"edited, service changed, may edit", kEdited, kListed, kRecorded, true, Action::keep_aside_and_pull},
    {"edited, nothing listed, may edit", kEdited, "", kRecorded, true, Action::keep_aside_and_pull},
    // Nothing listed to compare with: the local file is recorded as it is.
    {"nothing listed, nothing recorded", kEdited, "", std::nullopt, true, Action::record},
    {"nothing listed, recorded empty", kEdited, "", std::string(), false, Action::record},
    {"nothing listed, recorded equals file", kEdited, "", kEdited, true, Action::record},
    {"edited, nothing listed, read only", kEdited, "", kRecorded, false, Action::record},
    // The service's file wins; a plain download only replaces the file that
    // was last synchronised.
    {"unchanged here, service changed, may edit", kRecorded, kListed, kRecorded, true, Action::download},
    {"unchanged here, service changed, read only", kRecorded, kListed, kRecorded, false, Action::download},
    // ... and a local edit is kept aside rather than lost.
    {"edited, never synchronised, may edit", kEdited, kListed, std::nullopt, true, Action::keep_aside_and_pull},
    {"edited, never synchronised, read only", kEdited, kListed, std::nullopt, false, Action::keep_aside_and_pull},
    {"edited, recorded empty, read only", kEdited, kListed, std::string(), false, Action::keep_aside_and_pull},
    {"edited, service unchanged, read only", kEdited, kListed, kListed, false, Action::keep_aside_and_pull},
    {"edited, service changed, read only", kEdited, kListed, kRecorded, false, Action::keep_aside_and_pull},
};

TEST(Decide, picks_the_first_rule_that_applies) {
    for (const DecisionCase& row : kDecisions) {
        EXPECT_EQ(action_name(decide(row.local, row.listed, row.recorded, row.can_edit)), action_name(row.expected))
            << row.story;
    }
}

TEST(Decide, compares_checksums_exactly) {
    // A checksum that is a prefix of the listed one, or differs only in case,
    // is not the listed one.
    const std::string shorter = kListed.substr(0, 63);
    EXPECT_EQ(decide(shorter, kListed, shorter, true), Action::download);
    const std::string upper(64, 'A');
    EXPECT_EQ(decide(upper, kListed, upper, true), Action::download);
    EXPECT_EQ(decide(upper, kListed, kListed, true), Action::upload);
}

TEST(Decide, names_every_action_apart) {
    const Action actions[] = {Action::nothing, Action::download, Action::record, Action::upload,
                              Action::keep_aside_and_pull};
    std::set<std::string_view> names;
    for (Action action : actions) names.insert(action_name(action));
    EXPECT_EQ(names.size(), std::size(actions));
    EXPECT_EQ(action_name(Action::keep_aside_and_pull), "keep aside and pull");
    EXPECT_EQ(action_name(Action::download), "download");
}

}  // namespace
}  // namespace pptx_template_sync
