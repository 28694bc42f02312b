// Reading Chrome's policy: the list forms, managed-preference files,
// configuration-profile output, "Local State", and the verdict.
#include "chrome_policy/policy.h"
#include "fake_host_tools.h"

#include "core/json.h"
#include "features/features.h"
#include "support/env.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using chrome_policy::ChromeManagement;
using chrome_policy::PolicyLists;
using Strings = std::vector<std::string>;

// The id that the recorded plutil and profiles outputs carry. Tests on those recordings compare
// with this constant and not with store_extension_id(), so it has to change together with the
// fixture files.
constexpr const char* kStoreIdInFixtures = "bgkdpmcjhfaolnehkipcmgdjbafleoim";
constexpr const char* kOtherId = "ghbmnnjooekpmoecnnnilnnbdlolhkhi";

using hubtest::json_text;

using chrometest::fixture;

// Builds an entry in the "id;update address" form of the force list. Both halves come from the
// functions under test, so the expectations follow when the store id or the address changes.
std::string store_entry() {
    return std::string(chrome_policy::store_extension_id()) + ";" + std::string(chrome_policy::web_store_update_address());
}

// Member names count as unsigned 32-bit numbers: 4294967295 is kept and 4294967296 dropped, a
// leading plus or zeros are fine, a minus or a blank is not. Sorting is by value, so "10" follows
// "2". Names of equal value must stay in document order: "1", "+1", "01" gives one, plus one, zero
// one, whereas a parser that sorted names as text would put "+1" first and fail the case.
TEST(StringList, reads_every_form_chrome_accepts) {
    const struct {
        const char* what;
        const char* value;
        Strings expected;
    } cases[] = {
        {"a string split at commas and line feeds", R"("a, b\n c,,\n")", {"a", "b", "c"}},
        {"a string of blanks", R"("  ,\n ")", {}},
        {"an array of strings, trimmed", R"([" a ", "", "  ", 5, null, "b"])", {"a", "b"}},
        {"numbered members in number order", R"({"2": "second", "1": "first", "10": "tenth"})", {"first", "second", "tenth"}},
        {"a plus sign and leading zeros", R"({"+3": "c", "01": "a", "2": "b"})", {"a", "b", "c"}},
        {"names that are not numbers are ignored", R"({"x": "no", "-1": "no", "1 ": "no", "": "no", "4294967296": "no", "4294967295": "max"})", {"max"}},
        {"equal numbers keep their order", R"({"1": "one", "+1": "plus one", "01": "zero one"})", {"one", "plus one", "zero one"}},
        {"blank and non-text values are dropped", R"({"1": " ", "2": 7, "3": " kept "})", {"kept"}},
        {"a number", "42", {}},
        {"null", "null", {}},
    };
    for (const auto& c : cases) {
        // string_list takes a pointer so that an absent member can be passed as nullptr, which is
        // distinct from a JSON null. Both give an empty list. The value needs a name here because
        // its address is taken.
        const auto value = json_text(c.value);
        EXPECT_EQ(chrome_policy::string_list(&value), c.expected) << c.what;
    }
    EXPECT_TRUE(chrome_policy::string_list(nullptr).empty()) << "an absent member";
}

// The \n inside the raw literal is a JSON escape, so the parser sees a real line feed. In
// "u1,\nbbb" the comma and the line feed are two separators with an empty piece between them,
// which is dropped. Each entry keeps its semicolon and address uncut.
TEST(PolicyJson, takes_the_force_and_block_lists) {
    const auto lists = chrome_policy::parse_policy_json(json_text(R"({
        "ExtensionInstallForcelist": "aaa;https://u1,\nbbb;https://u2\nccc",
        "ExtensionInstallBlocklist": {"1": "*"},
        "ExtensionInstallAllowlist": ["ddd"]})"));
    // Comparing whole structs also shows that the allow list leaves no trace and that the cloud
    // and unreadable-profile flags stay off.
    EXPECT_EQ(lists, (PolicyLists{.forced_extensions = {"aaa;https://u1", "bbb;https://u2", "ccc"},
                                  .blocked_extensions = {"*"}}));
    EXPECT_EQ(chrome_policy::parse_policy_json(json_text("[1, 2]")), PolicyLists{}) << "not an object";
}

TEST(PolicyJson, reads_what_plutil_prints_for_managed_preferences) {
    const auto lists = chrome_policy::parse_policy_json(json_text(fixture("plutil-managed-preferences.json")));
    EXPECT_EQ(lists.forced_extensions,
              Strings{std::string(kStoreIdInFixtures) + ";https://clients2.google.com/service/update2/crx"});
    EXPECT_EQ(lists.blocked_extensions, Strings{"*"});
    // The "*" in the block list is enough for this verdict, whichever extension the recording
    // forces.
    EXPECT_EQ(chrome_policy::classify_chrome_policy(lists), ChromeManagement::managed_by_other);
}

// Each pair comes back as one "id;address" entry, in the order of the output. One readable pair or
// more means unreadable_profile stays false, which the struct comparison checks too.
TEST(ProfilesShow, finds_the_forced_extensions_of_a_chrome_profile) {
    const auto lists = chrome_policy::parse_profiles_show(fixture("profiles-show-chrome.txt"));
    const std::string update = ";https://clients2.google.com/service/update2/crx";
    EXPECT_EQ(lists, (PolicyLists{.forced_extensions = {kStoreIdInFixtures + update, kOtherId + update}}));
}

// There are three outcomes. Output that never names com.google.chrome, in any case, gives empty
// lists. Output that names it and holds a usable pair gives that pair. Output that names it
// without one sets unreadable_profile, so that a profile nobody could interpret is not mistaken
// for no policy. A usable pair needs an id of letters a to p and an http or https address, which
// may run to the very end of the text.
TEST(ProfilesShow, flags_chrome_profiles_it_cannot_read_and_ignores_others) {
    const struct {
        const char* what;
        std::string text;
        PolicyLists expected;
    } cases[] = {
        {"a Chrome profile without pairs", fixture("profiles-show-chrome-opaque.txt"), PolicyLists{.unreadable_profile = true}},
        {"no Chrome profile", fixture("profiles-show-wifi-only.txt"), PolicyLists{}},
        {"no output", "", PolicyLists{}},
        {"Chrome named in any case, an id without an address",
         std::string("COM.GOOGLE.CHROME ") + kOtherId + ";not-an-address", PolicyLists{.unreadable_profile = true}},
        {"an address that ends the output",
         std::string("com.google.Chrome ") + kOtherId + ";http://u", PolicyLists{.forced_extensions = {std::string(kOtherId) + ";http://u"}}},
        {"an id with nothing after the semicolon", std::string("com.google.Chrome ") + kOtherId + ";",
         PolicyLists{.unreadable_profile = true}},
        {"letters beyond p are no id", "com.google.Chrome zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz;https://u",
         PolicyLists{.unreadable_profile = true}},
    };
    for (const auto& c : cases) EXPECT_EQ(chrome_policy::parse_profiles_show(c.text), c.expected) << c.what;
}

// Types are strict: enterprise_managed must be the boolean true, not the text "true", and a token
// must be text that is not blank, so " tok " counts while "  " and 5 do not. A member of the wrong
// kind, such as an array for cloud_management or for the whole document, reads as not managed and
// is no error.
TEST(LocalState, sees_enterprise_and_cloud_management) {
    const struct {
        const char* local_state;
        bool managed;
    } cases[] = {
        {R"({"management": {"platform": {"enterprise_managed": true}}})", true},
        {R"({"management": {"platform": {"enterprise_managed": false}}})", false},
        {R"({"management": {"platform": {"enterprise_managed": "true"}}})", false},
        {R"({"browser": {"cloud_management": {"enrollment_token": " tok "}}})", true},
        {R"({"browser": {"cloud_management": {"enrollment_token": "  "}}})", false},
        {R"({"browser": {"cloud_management": {"dm_token": "dm"}}})", true},
        {R"({"browser": {"cloud_management": {"dm_token": 5}}})", false},
        {R"({"browser": {"cloud_management": []}})", false},
        {R"({"browser": {"enabled_labs_experiments": []}, "profile": {}})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chrome_policy::local_state_is_cloud_managed(json_text(c.local_state)), c.managed) << c.local_state;
    }
}

// The id is compared without regard to case and blanks around either half are ignored, but the
// address must match exactly: one extra slash makes the policy somebody else's. Blank entries are
// discarded before the verdict, so lists holding nothing else count as unmanaged. A block entry,
// cloud management or an unreadable profile each outweighs a matching force entry or needs none.
TEST(Classify, only_a_policy_that_forces_the_store_extension_alone_is_the_hubs) {
    std::string upper_id(chrome_policy::store_extension_id());
    // The arithmetic suits an id made only of lower-case letters; a digit or a dash would come out
    // as a different character.
    std::transform(upper_id.begin(), upper_id.end(), upper_id.begin(), [](char c) { return c - 'a' + 'A'; });
    const std::string update(chrome_policy::web_store_update_address());
    const struct {
        const char* what;
        PolicyLists lists;
        ChromeManagement expected;
    } cases[] = {
        {"nothing", {}, ChromeManagement::unmanaged},
        {"blank entries only", {.forced_extensions = {" "}, .blocked_extensions = {"", "  "}}, ChromeManagement::unmanaged},
        {"the store extension", {.forced_extensions = {store_entry()}}, ChromeManagement::managed_by_hub},
        {"in upper case, spaced", {.forced_extensions = {" " + upper_id + " ; " + update + " "}}, ChromeManagement::managed_by_hub},
        {"another update address", {.forced_extensions = {std::string(chrome_policy::store_extension_id()) + ";https://example.com/crx"}}, ChromeManagement::managed_by_other},
        {"the update address with a final slash", {.forced_extensions = {store_entry() + "/"}}, ChromeManagement::managed_by_other},
        {"no update address", {.forced_extensions = {std::string(chrome_policy::store_extension_id())}}, ChromeManagement::managed_by_other},
        {"another extension beside it", {.forced_extensions = {store_entry(), std::string(kOtherId) + ";" + update}}, ChromeManagement::managed_by_other},
        {"a blocked entry", {.forced_extensions = {store_entry()}, .blocked_extensions = {"*"}}, ChromeManagement::managed_by_other},
        {"cloud managed", {.cloud_managed = true}, ChromeManagement::managed_by_other},
        {"an unreadable profile", {.forced_extensions = {store_entry()}, .unreadable_profile = true}, ChromeManagement::managed_by_other},
    };
    for (const auto& c : cases) EXPECT_EQ(chrome_policy::classify_chrome_policy(c.lists), c.expected) << c.what;
}

// These words are compared literally, so renaming one changes what the front end receives. The two
// offers are the same words that install_chrome_extension answers as its "path".
TEST(Classify, words_for_the_front_end) {
    EXPECT_EQ(chrome_policy::to_text(ChromeManagement::unmanaged), "unmanaged");
    EXPECT_EQ(chrome_policy::to_text(ChromeManagement::managed_by_other), "managed_by_other");
    EXPECT_EQ(chrome_policy::to_text(ChromeManagement::managed_by_hub), "managed_by_hub");
    EXPECT_EQ(chrome_policy::to_text(chrome_policy::install_offer(true)), "none");
    EXPECT_EQ(chrome_policy::to_text(chrome_policy::install_offer(false)), "web_store");
}

// The presence probe searches for the allow-listed ids. If the store's id were not among them, an
// extension installed from the store page would never be found and the page would be offered
// again.
TEST(WebStore, the_store_id_is_an_allow_listed_id_and_its_page_is_in_the_store) {
    const auto& allowed = features::allowed_chrome_extension_ids();
    const std::string id(chrome_policy::store_extension_id());
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), id), allowed.end());
    const std::string page = chrome_policy::web_store_page_address();
    // Both ends are tested in one expectation so that a failure prints the full address. The part
    // in between is left free to change.
    EXPECT_TRUE(page.starts_with("https://") && page.ends_with("/detail/" + id)) << page;
    const std::string_view update = chrome_policy::web_store_update_address();
    EXPECT_TRUE(update.starts_with("https://") && update.ends_with("/service/update2/crx")) << update;
}

}  // namespace
