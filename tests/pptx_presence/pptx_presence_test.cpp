// PowerPoint's presence: the add-in found in PowerPoint's add-in folders,
// made here under the isolated home as PowerPoint lays them out, and
// PowerPoint found in the process list.
#include "pptx_presence/pptx_presence.h"

#include "core/json.h"
#include "core/text.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using pptx_presence::PptxPresence;

// The add-in ids as the build's configuration files give them, read here
// rather than through the module.
core::Json config(const std::string& name) {
    // The files are parsed anew on each call, so a test compares the module with the configuration
    // as it is on disk.
    return core::Json::parse(hubtest::read_file(fs::path(HUB_CONFIG_DIR) / name));
}

// The JSON value is converted to a string on return, so nothing points into the parsed document,
// which is gone by then.
std::string production_id() { return config("pptx-channels.json")["production"]["id"]; }
std::string asset_id() { return config("powerpoint-store.json")["assetId"]; }

std::string upper(std::string text) {
    // std::toupper is defined for values of unsigned char and EOF. A plain char may be negative,
    // hence the inner cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A text of exactly `size` bytes that ends with `tail`, so only a whole read finds it.
std::string padded_to(std::size_t size, const std::string& tail) { return std::string(size - tail.size(), ' ') + tail; }

// One entry of an add-in folder: a file with its bytes, a folder (a path
// ending in "/"), or a symbolic link (`link_to` set, relative to the root).
struct Entry {
    // Relative to the root handed to make_tree. The final slash is what tells an empty folder from
    // an empty file.
    std::string path;
    std::string bytes;
    std::string link_to;
};

// Can be called again on the same root: what is there stays and the new entries are added, which
// the link test relies on.
void make_tree(const fs::path& root, const std::vector<Entry>& entries) {
    fs::create_directories(root);
    for (const auto& entry : entries) {
        const fs::path target = root / entry.path;
        // The link is looked for first, so an entry with link_to set becomes a link whatever its
        // bytes are.
        if (!entry.link_to.empty()) {
            // create_symlink does not make missing parent folders.
            fs::create_directories(target.parent_path());
            // The target is written with the root in front. A relative target would be resolved
            // from the folder holding the link, which differs from entry to entry.
            fs::create_symlink(root / entry.link_to, target);
        } else if (entry.path.ends_with('/')) {
            fs::create_directories(target);
        } else {
            hubtest::write_file(target, entry.bytes);
        }
    }
}

struct WalkCase {
    // Also becomes the test's name through the lambda at the end of the list, so it must be unique
    // and use letters, digits and underscores alone.
    const char* what;
    std::vector<Entry> entries;
    bool found;
};

// Host tools that count how often the process list was asked.
struct CountingTools final : presence_probe::HostTools {
    bool running = false;
    int asked = 0;
    bool process_running(std::span<const std::string_view> names) override {
        // Counted before the answer is worked out, so a question counts even when PowerPoint is
        // not running.
        ++asked;
        // The flag alone is not enough: the caller must also ask for PowerPoint's process name, so
        // a probe that asks for something else gets no.
        return running && std::find(names.begin(), names.end(), pptx_presence::kPowerPointProcess) != names.end();
    }
    core::Result<presence_probe::ToolRun> plutil_json(const fs::path&) override { return core::fail("unused"); }
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override { return core::fail("unused"); }
    core::Result<presence_probe::ToolRun> osascript(std::string_view) override { return core::fail("unused"); }
};

// Relative on purpose; each test puts its own home folder in front.
const fs::path kContainer = "Library/Containers/com.microsoft.Powerpoint/Data";

// Each case lays out PowerPoint's first add-in folder in the isolated home
// folder and asks the probe, as the status menu does.
class ScanTree : public testing::TestWithParam<WalkCase> {};

TEST_P(ScanTree, finds_the_add_in_exactly_where_powerpoint_keeps_its_manifests) {
    // Must come before HOME is read on the next line, so that the tree lands in the isolated
    // folder and not in the home of whoever runs the test.
    hubtest::IsolatedHome home;
    make_tree(fs::path(std::getenv("HOME")) / kContainer / "Documents" / "wef", GetParam().entries);
    CountingTools tools;
    EXPECT_EQ(pptx_presence::probe(tools).addin_installed, GetParam().found);
}

// In the spelling of the configuration file, whereas addin_ids() gives lower case. Cases that use
// upper(kId) show that names and contents are matched without regard to case.
const std::string kId = production_id();
// Folder a is at depth 1 and g at depth 7, so a manifests folder right below is at depth 8, and
// one more folder in between puts it at 9.
const std::string kDeep = "a/b/c/d/e/f/g/";  // seven folders: what lies below is at depth 8

// An id counts as part of an entry's name in the root or in a manifests folder, or inside a file
// in such a folder. Most cases that expect nothing place the id where a looser rule would find it.
// The size cases put it in the last bytes, so that reading just the start of a file would miss it.
// In the case of the folders not entered, a single one that was walked would turn the result.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ScanTree,
    testing::Values(
        WalkCase{"an_add_in_folder_named_in_upper_case_in_the_root", {{upper(kId) + "/", "", ""}}, true},
        WalkCase{"a_file_named_by_the_store_asset_id_in_the_root", {{"cache-" + upper(asset_id()) + ".dat", "", ""}}, true},
        WalkCase{"an_entry_named_by_an_id_in_a_manifests_folder_of_any_case",
                 {{"account/MaNiFeStS/" + kId + ".manifest", "", ""}}, true},
        WalkCase{"the_same_name_in_a_folder_of_another_name", {{"account/cache/" + kId + ".manifest", "", ""}}, false},
        WalkCase{"a_manifests_folder_below_a_folder_of_another_name",
                 {{"account/cache/manifests/" + kId + "/", "", ""}}, true},
        WalkCase{"an_id_inside_a_manifest_file", {{"x/Manifests/addin.xml", "<Id>" + upper(kId) + "</Id>", ""}}, true},
        WalkCase{"an_id_inside_a_file_outside_any_manifests_folder", {{"x/cache/addin.xml", kId, ""}}, false},
        WalkCase{"a_manifest_of_exactly_the_largest_size",
                 {{"x/manifests/addin.xml", padded_to(pptx_presence::kLargestManifestBytes, kId), ""}}, true},
        WalkCase{"a_manifest_one_byte_too_large",
                 {{"x/manifests/addin.xml", padded_to(pptx_presence::kLargestManifestBytes + 1, kId), ""}}, false},
        WalkCase{"the_finder_file_holding_an_id", {{".DS_Store", kId, ""}, {"x/manifests/.ds_STORE", kId, ""}}, false},
        WalkCase{"resources_html_and_appstates_are_not_entered",
                 {{"Resources/manifests/" + kId + "/", "", ""},
                  {"HTML/manifests/addin.xml", kId, ""},
                  {"x/AppStates/manifests/" + kId + ".json", "", ""},
                  {"tokens/manifests/" + kId + "/", "", ""},
                  {"JavaScript/manifests/" + kId + "/", "", ""},
                  {"ExtendedManifestResources/manifests/" + kId + "/", "", ""}},
                 false},
        WalkCase{"a_manifests_folder_at_depth_8_is_listed", {{kDeep + "manifests/" + kId + ".xml", "", ""}}, true},
        WalkCase{"a_manifests_folder_at_depth_9_is_not", {{kDeep + "h/manifests/" + kId + ".xml", "", ""}}, false}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.what); });

TEST(ScanTreeRoots, a_missing_root_or_a_file_in_its_place_finds_nothing) {
    hubtest::TempDir dir;
    EXPECT_FALSE(pptx_presence::scan_tree(dir / "missing", pptx_presence::addin_ids()));
    // The file's whole content is the id, so reading the root as if it were a manifest would give
    // a wrong yes.
    hubtest::write_file(dir / "wef", kId);
    EXPECT_FALSE(pptx_presence::scan_tree(dir / "wef", pptx_presence::addin_ids()));
}

// Beside the root lies a folder that holds the id both in a manifest file
// and as a manifests folder's entry: following either link would find it.
TEST(ScanTreeRoots, links_are_not_followed_but_a_link_named_by_an_id_counts_by_its_name) {
    hubtest::TempDir dir;
    const fs::path root = dir / "Wef";
    hubtest::write_file(dir / "outside" / "addin.xml", kId);
    fs::create_directories(dir / "outside" / "manifests" / kId);
    // Neither link has an id in its own name. The first would lead to a manifest with the id, the
    // second to a folder whose manifests folder has an entry named by it.
    make_tree(root, {{"x/manifests/addin.xml", "", "../outside/addin.xml"}, {"x/shortcut", "", "../outside"}});
    EXPECT_FALSE(pptx_presence::scan_tree(root, pptx_presence::addin_ids()));

    // The two links from before are still there and were just shown to find nothing, so the new
    // link's name is what turns the answer.
    make_tree(root, {{"y/manifests/" + kId + ".xml", "", "../outside/addin.xml"}});
    EXPECT_TRUE(pptx_presence::scan_tree(root, pptx_presence::addin_ids()));
}

TEST(ScanTreeRoots, a_root_written_with_a_final_slash_is_still_a_manifest_folder) {
    hubtest::TempDir dir;
    make_tree(dir / "wef", {{kId + "/", "", ""}});
    // The slash is added as text to make sure it is there. A path that ends in a slash has an
    // empty filename(), so a walk that went by the root's last component would not recognise the
    // folder.
    EXPECT_TRUE(pptx_presence::scan_tree((dir / "wef").string() + "/", pptx_presence::addin_ids()));
}

TEST(AddinIds, are_every_channels_id_in_key_order_then_the_store_asset_id_all_in_lower_case) {
    std::map<std::string, std::string> by_channel;
    // Kept in a variable because items() refers to the document, which must outlive the loop.
    const core::Json channels = config("pptx-channels.json");
    for (const auto& [channel, identity] : channels.items()) {
        by_channel[channel] = core::ascii_lower(identity["id"].get<std::string>());
    }
    // A std::map is walked in key order, so the expectation does not depend on the order of the
    // channels in the file. The asset id is added last and takes no part in the sorting.
    std::vector<std::string> expected;
    for (const auto& [channel, id] : by_channel) expected.push_back(id);
    expected.push_back(core::ascii_lower(asset_id()));
    EXPECT_EQ(pptx_presence::addin_ids(), expected);
}

// ---------------------------------------------------------------- the probe

TEST(PptxPresence, finds_the_add_in_in_either_of_powerpoints_folders_under_the_home_folder) {
    for (const fs::path& wef : {fs::path("Documents/wef"), fs::path("Library/Application Support/Microsoft/Office/16.0/Wef")}) {
        SCOPED_TRACE(wef.string());
        // A new home for each round: an add-in left from the first folder would otherwise make the
        // second round pass by itself.
        hubtest::IsolatedHome home;
        const fs::path user_home = std::getenv("HOME");
        CountingTools tools;
        // Asked once before the file exists, so the yes further down can only come from that file.
        EXPECT_EQ(pptx_presence::probe(tools), PptxPresence{});
        hubtest::write_file(user_home / kContainer / wef / "16" / "Manifests" / "addin.xml", "<Id>" + kId + "</Id>");
        EXPECT_EQ(pptx_presence::probe(tools), (PptxPresence{.addin_installed = true, .powerpoint_running = false}));
    }
}

TEST(PptxPresence, takes_the_home_folder_from_home_then_userprofile_and_without_either_finds_no_add_in) {
    hubtest::IsolatedHome home;
    hubtest::TempDir profile;
    // The add-in lies under the profile folder alone, so a yes proves that USERPROFILE was used.
    hubtest::write_file(profile / kContainer / "Documents/wef" / (kId + ".manifest"), "");
    CountingTools tools;
    home.env().unset("HOME").set("USERPROFILE", profile.path().string());
    EXPECT_TRUE(pptx_presence::probe(tools).addin_installed);
    // HOME is still unset here, so no home folder is left to search. The answer must be no rather
    // than a failure.
    home.env().unset("USERPROFILE");
    EXPECT_FALSE(pptx_presence::probe(tools).addin_installed);
    EXPECT_EQ(tools.asked, 2) << "the process list is asked whatever the home folder";
}

TEST(PptxPresence, powerpoint_runs_when_the_process_list_names_it_in_full) {
    hubtest::IsolatedHome home;
    hubtest::TempDir proc;
    // The process list is read from a folder made here in place of /proc, so the programs running
    // on the machine do not matter.
    auto tools = presence_probe::make_linux_host_tools(proc.path());
    EXPECT_EQ(pptx_presence::probe(*tools), PptxPresence{});

    // The kernel cuts the short name at 15 bytes; the program's path holds it whole.
    hubtest::write_file(proc / "40" / "comm", "Microsoft Power\n");
    // The s suffix keeps the NUL that ends an argument in cmdline; a plain literal would be cut
    // off there. The comm file above has just the 15 characters "Microsoft Power", so the full
    // name can only come from this path.
    hubtest::write_file(proc / "40" / "cmdline", "/opt/Microsoft PowerPoint\0"s);
    EXPECT_EQ(pptx_presence::probe(*tools), (PptxPresence{.addin_installed = false, .powerpoint_running = true}));
}

TEST(PptxPresence, a_result_younger_than_two_seconds_is_reused_without_walking_or_asking_again) {
    hubtest::IsolatedHome home;
    const fs::path user_home = std::getenv("HOME");
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The clock reads now by reference, so the test moves time by changing the variable and never
    // sleeps. now is declared first and so outlives the cache.
    presence_probe::ProbeCache<PptxPresence> cache([&now] { return now; });
    CountingTools tools;

    EXPECT_EQ(pptx_presence::cached_probe(cache, tools), PptxPresence{});
    // PowerPoint starts and the add-in appears within the window: not seen yet.
    tools.running = true;
    hubtest::write_file(user_home / kContainer / "Documents/wef" / (kId + ".manifest"), "");
    // 1999 ms after the first probe is still inside the window, so the old answer is expected
    // although both facts have changed.
    now += std::chrono::milliseconds(1999);
    EXPECT_EQ(pptx_presence::cached_probe(cache, tools), PptxPresence{});
    EXPECT_EQ(tools.asked, 1);

    // The age is now exactly 2000 ms, and that is already too old: a result is reused below two
    // seconds, not at two seconds.
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(pptx_presence::cached_probe(cache, tools), (PptxPresence{.addin_installed = true, .powerpoint_running = true}));
    EXPECT_EQ(tools.asked, 2);
}

}  // namespace
