// The Chrome presence probe over folders of our own: data roots with
// profiles and "Local State", policy folders, managed-preference files read
// through a recorded plutil, configuration profiles, and the process list.
#include "chrome_policy/slides_presence.h"

#include "fake_host_tools.h"
#include "features/features.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using chrome_policy::ChromeManagement;
using slides_presence::Path;
using slides_presence::SlidesPresence;

// Enough by itself to make a browser root count as managed, without any policy list.
constexpr const char* kManagedLocalState = R"({"management": {"platform": {"enterprise_managed": true}}})";

// A probe whose sources all lie in a temporary folder. The constructor only names paths and
// creates none of them, so each test starts with nothing installed and adds just the files it
// needs. The sources hold a plain pointer to the fake tools, which live in the same fixture, and a
// test steers the outcome by changing the files or the fake's answers before it calls probe().
class ChromeFolders : public ::testing::Test {
protected:
    hubtest::TempDir dir;
    chrometest::FakeHostTools tools;
    slides_presence::Sources sources;

    ChromeFolders() {
        // The order matters to the tests, which use the index: 0 is the Hub's own root, 1 is
        // Chrome's and 2 is Chromium's.
        sources.chrome_roots = {dir / "product" / "ce-chrome", dir / "config" / "google-chrome",
                                dir / "config" / "chromium"};
        sources.extension_ids = features::allowed_chrome_extension_ids();
        sources.policy_folders = {dir / "etc-chrome" / "managed", dir / "etc-chromium" / "managed"};
        sources.managed_preference_files = {dir / "Library" / "com.google.Chrome.plist"};
        sources.tools = &tools;
    }

    // Taking the last id rather than the first means a search that stops after one id fails when
    // the list holds several.
    const std::string& an_id() const { return sources.extension_ids.back(); }

    // Lays out an extension as profile, "Extensions", id, version, manifest. The folder named
    // after the id is what the search needs to find.
    void install_extension(const Path& root, const std::string& profile, const std::string& id) {
        hubtest::write_file(root / profile / "Extensions" / id / "1.2.3_0" / "manifest.json", "{}");
    }

    // Inserts the "managed" level itself, so "etc-chrome" lands in the first policy folder of the
    // sources and "etc-chromium" in the second.
    void policy_file(const std::string& folder, const std::string& name, const std::string& text) {
        hubtest::write_file(dir / folder / "managed" / name, text);
    }

    // The raw pieces join into a force list with one "id;address" string in an array, the single
    // shape that is classified as the hub's own policy.
    std::string store_policy() const {
        return R"({"ExtensionInstallForcelist": [")" + std::string(chrome_policy::store_extension_id()) + ";" +
               std::string(chrome_policy::web_store_update_address()) + R"("]})";
    }

    // Reads everything afresh on each call, so a test can change a file and probe again.
    SlidesPresence probe() { return slides_presence::probe(sources); }
};

// plutil is asked only about a preference file that exists, while the configuration profiles are
// asked for once per probe. The fake has no answer set and fails that request, which must leave
// the result as empty as before.
TEST_F(ChromeFolders, nothing_there_is_nothing_found) {
    EXPECT_EQ(probe(), SlidesPresence{});
    EXPECT_TRUE(tools.plutil_asked.empty()) << "no preference file, no plutil";
    EXPECT_EQ(tools.profiles_asked, 1);
}

TEST_F(ChromeFolders, the_extension_counts_in_any_profile_of_any_root) {
    const struct {
        const char* what;
        int root;
        const char* profile;
        bool by_id;
        bool installed;
    } cases[] = {
        {"the Hub's own root", 0, "Default", true, true},
        {"Chrome's root, a named profile", 1, "Profile 3", true, true},
        {"Chromium's root, any folder name", 2, "Work", true, true},
        {"an extension that is not ours", 1, "Default", false, false},
    };
    for (const auto& c : cases) {
        hubtest::TempDir fresh;
        // Moves every root into this turn's own folder and keeps its last name. Without this, an
        // extension from an earlier case would still be found and the final case, which expects
        // none, would fail.
        for (auto& root : sources.chrome_roots) root = fresh.path() / root.filename();
        // The foreign id has the right form, letters a to p, so it is turned down for not being on
        // the list and not for how it looks.
        install_extension(sources.chrome_roots[c.root], c.profile,
                          c.by_id ? an_id() : std::string("abcdefghijklmnopabcdefghijklmnop"));
        EXPECT_EQ(probe().extension_installed, c.installed) << c.what;
    }
}

// Three decoys come first: a file in place of "Extensions", a file in place of the id folder, and
// a plain file beside the profiles. A missing root is simply a no.
TEST_F(ChromeFolders, extensions_must_be_folders) {
    hubtest::write_file(sources.chrome_roots[1] / "Default" / "Extensions", "not a folder");
    hubtest::write_file(sources.chrome_roots[1] / "Other" / "Extensions" / an_id(), "not a folder");
    hubtest::write_file(sources.chrome_roots[1] / "Local State", "{}");
    EXPECT_FALSE(slides_presence::profile_has_extension(sources.chrome_roots[1], sources.extension_ids));
    EXPECT_FALSE(slides_presence::profile_has_extension(dir / "missing", sources.extension_ids));
    // The decoys are still in place, so this also shows that they are skipped and do not end the
    // search.
    install_extension(sources.chrome_roots[1], "Third", an_id());
    EXPECT_TRUE(slides_presence::profile_has_extension(sources.chrome_roots[1], sources.extension_ids));
}

// The fake matches whole names against those the probe passes in, so each turn proves that one
// name is on the probe's list. "Google Chrome Helper" merely contains the browser's name and must
// not count.
TEST_F(ChromeFolders, chrome_runs_when_the_process_list_names_it) {
    for (const auto* name : {"chrome", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
        tools.running = {name};
        EXPECT_TRUE(probe().chrome_running) << name;
    }
    tools.running = {"firefox", "Google Chrome Helper"};
    EXPECT_FALSE(probe().chrome_running);
}

TEST_F(ChromeFolders, the_first_local_state_outside_the_hubs_root_decides_cloud_management) {
    // The files are written in the order 0, 2, 1 so that each new one can change the answer.
    hubtest::write_file(sources.chrome_roots[0] / "Local State", kManagedLocalState);
    EXPECT_EQ(probe().management, ChromeManagement::unmanaged) << "the Hub's own root is never managed";

    // Root 1 has no "Local State" yet, so the search passes over it and reaches root 2.
    hubtest::write_file(sources.chrome_roots[2] / "Local State", kManagedLocalState);
    EXPECT_EQ(probe().management, ChromeManagement::managed_by_other);

    // Root 2 still says managed, but the first file found settles the matter, even one that says
    // nothing about management. The broken file written next ends the search in the same way.
    hubtest::write_file(sources.chrome_roots[1] / "Local State", R"({"browser": {}})");
    EXPECT_EQ(probe().management, ChromeManagement::unmanaged) << "Chrome's own root comes first";

    hubtest::write_file(sources.chrome_roots[1] / "Local State", "not json");
    EXPECT_EQ(probe().management, ChromeManagement::unmanaged) << "unreadable is not managed";
}

// Had notes.txt been read, its "*" would have turned the verdict to managed_by_other, so the hub's
// verdict proves that it was passed over.
TEST_F(ChromeFolders, policy_files_of_either_browser_are_collected) {
    policy_file("etc-chrome", "hub.json", store_policy());
    policy_file("etc-chrome", "notes.txt", R"({"ExtensionInstallBlocklist": ["*"]})");
    policy_file("etc-chrome", "broken.json", "{");
    EXPECT_EQ(probe().management, ChromeManagement::managed_by_hub) << "other files and broken JSON add nothing";

    // Entries from both folders go into one set of lists, so a block in Chromium's folder also
    // undoes the verdict that Chrome's folder earned.
    policy_file("etc-chromium", "lockdown.json", R"({"ExtensionInstallBlocklist": "*"})");
    EXPECT_EQ(probe().management, ChromeManagement::managed_by_other);
}

TEST_F(ChromeFolders, managed_preferences_are_read_through_plutil) {
    const Path plist = sources.managed_preference_files.front();
    // The content is never converted here. The file only has to exist for plutil to be asked, and
    // the fake then answers by path.
    hubtest::write_file(plist, "bplist00 (binary)");
    const std::string recorded = chrometest::fixture("plutil-managed-preferences.json");

    // The failed conversion carries the same good text as the first case, so only its exit status
    // of 1 can make the probe discard it. An empty optional leaves the fake without an entry for
    // the file, and it then fails as a tool that did not start.
    const struct {
        const char* what;
        std::optional<presence_probe::ToolRun> answer;
        ChromeManagement expected;
    } cases[] = {
        {"recorded output", presence_probe::ToolRun{0, recorded}, ChromeManagement::managed_by_other},
        {"the hub's policy", presence_probe::ToolRun{0, store_policy()}, ChromeManagement::managed_by_hub},
        {"a failed conversion", presence_probe::ToolRun{1, recorded}, ChromeManagement::unmanaged},
        {"output that is not JSON", presence_probe::ToolRun{0, "plist error"}, ChromeManagement::unmanaged},
        {"a tool that cannot start", std::nullopt, ChromeManagement::unmanaged},
    };
    for (const auto& c : cases) {
        // Removes the previous case's answer, which the last case would otherwise be given.
        tools.plutil_answers.clear();
        if (c.answer) tools.plutil_answers[plist] = *c.answer;
        EXPECT_EQ(probe().management, c.expected) << c.what;
    }
    // One file and one probe per case make one request each. The fake notes the request before it
    // looks for an answer, so failed ones count as well.
    EXPECT_EQ(tools.plutil_asked.size(), std::size(cases));
}

// The last row repeats the opaque profile with exit status 1: unlike with plutil, a failing status
// does not turn the verdict into unmanaged.
TEST_F(ChromeFolders, configuration_profiles_count_only_when_they_concern_chrome) {
    const struct {
        const char* fixture;
        int exit_status;
        ChromeManagement expected;
    } cases[] = {
        {"profiles-show-chrome.txt", 0, ChromeManagement::managed_by_other},
        {"profiles-show-chrome-opaque.txt", 0, ChromeManagement::managed_by_other},
        {"profiles-show-wifi-only.txt", 0, ChromeManagement::unmanaged},
        {"profiles-show-chrome-opaque.txt", 1, ChromeManagement::managed_by_other},
    };
    for (const auto& c : cases) {
        tools.profiles_answer = presence_probe::ToolRun{c.exit_status, chrometest::fixture(c.fixture)};
        EXPECT_EQ(probe().management, c.expected) << c.fixture;
    }
}

TEST(ChromeRoots, are_the_hubs_own_then_chromes_and_chromiums_configuration) {
    hubtest::IsolatedHome home;
    const Path product = home.home();
    // HOME is moved below the product folder so that the two bases differ and a mix-up between
    // them would show.
    home.env().set("HOME", (product / "user").string()).unset("XDG_CONFIG_HOME");
    EXPECT_EQ(slides_presence::chrome_roots(),
              (std::vector<Path>{product / "ce-chrome", product / "user/.config/google-chrome",
                                 product / "user/.config/chromium"}));

    home.env().set("XDG_CONFIG_HOME", (product / "xdg").string());
    EXPECT_EQ(slides_presence::chrome_roots(),
              (std::vector<Path>{product / "ce-chrome", product / "xdg/google-chrome", product / "xdg/chromium"}));

    // A relative value is treated as if it were unset, so the path falls back to .config under
    // HOME.
    home.env().set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(slides_presence::chrome_roots()[1], product / "user/.config/google-chrome") << "a relative one is ignored";

    // With neither variable there is no base for the browsers' folders. They are left out rather
    // than built from an empty path, and the Hub's own root stays.
    home.env().unset("HOME").unset("XDG_CONFIG_HOME");
    EXPECT_EQ(slides_presence::chrome_roots(), std::vector<Path>{product / "ce-chrome"});

    // HOME is still unset from the step above; all three have to be gone before the list is empty.
    home.env().unset("PLOTWRIGHT_EVAL").unset("USERPROFILE");
    EXPECT_TRUE(slides_presence::chrome_roots().empty()) << "no product folder and no home";
}

TEST(ChromeRoots, the_system_sources_look_where_chrome_and_chromium_keep_policy) {
    hubtest::IsolatedHome home;
    const auto sources = slides_presence::system_sources();
    EXPECT_EQ(sources.chrome_roots, slides_presence::chrome_roots());
    EXPECT_EQ(sources.extension_ids, features::allowed_chrome_extension_ids());
    EXPECT_EQ(sources.policy_folders,
              (std::vector<Path>{"/etc/opt/chrome/policies/managed", "/etc/chromium/policies/managed"}));
    // Only the first path is pinned, so further entries would not break this.
    EXPECT_EQ(sources.managed_preference_files.front(), Path("/Library/Managed Preferences/com.google.Chrome.plist"));
    ASSERT_NE(sources.tools, nullptr);
    // The real tools are called here, not the fake, so this expectation holds on a system without
    // configuration profiles.
    EXPECT_FALSE(sources.tools->profiles_show_configuration().ok()) << "no configuration profiles on this system";
}

}  // namespace
