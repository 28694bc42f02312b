// The front end's key-value store file: where it lives, who may read it,
// how it is rewritten and what a damaged file does.
#include "platform/kv_store.h"

#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "support/env.h"
#include "support/unreadable_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using core::Json;
using platform::KvStore;
using pptx_file::testing::FaultStep;
using Strings = std::vector<std::string>;

// lstat reports a link's own mode instead of its target's. The mask 07777 keeps the set-id and
// sticky bits, so a stray one would show up in the comparison.
unsigned mode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

Strings entries(const fs::path& folder) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Lets a test run under a permissive umask, as a careless launcher might
// start the Hub, and puts the old one back.
class ScopedUmask {
public:
    // umask() returns the previous mask while setting the new one. The mask belongs to the whole
    // process, hence the restoring destructor.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

class KvStoreTest : public testing::Test {
protected:
    // The injected fault is shared state outside the fixture. A failing ASSERT returns from the
    // test before its own reset line, and without this the fault would hit the next test.
    ~KvStoreTest() override { pptx_file::testing::inject_fault(FaultStep::none); }
    hubtest::IsolatedHome home;
    // Declared after home because its initialiser uses it. This only names the path; the folder
    // does not exist yet.
    fs::path store_file = home.app_data() / "pw-store.json";
};

TEST_F(KvStoreTest, a_new_store_is_made_private_even_under_a_permissive_umask) {
    // With mask 0 a file gets exactly the mode asked for at creation, so 0600 below must come from
    // the store and not from the environment.
    ScopedUmask careless(0);
    auto store = KvStore::load("pw-store.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->path(), store_file) << "a relative name lives in the application-data folder";
    EXPECT_FALSE(fs::exists(home.app_data())) << "loading writes nothing";

    store->set("pw_token", "secret");
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(mode_of(store_file), 0600u);
    EXPECT_EQ(mode_of(home.app_data()), 0700u) << "a folder the store makes is private too";
    EXPECT_EQ(*core::parse_json(hubtest::read_file(store_file)), (Json{{"pw_token", "secret"}}));
}

TEST_F(KvStoreTest, an_existing_file_ends_up_private_whatever_its_mode_was) {
    // Mode 0400 is the telling case: the owner may not write to the file, yet the save succeeds,
    // since replacing a file needs write access to its folder and not to the file.
    for (const unsigned mode : {0644u, 0666u, 0600u, 0400u}) {
        hubtest::write_file(store_file, R"({"old": 1})");
        ASSERT_EQ(::chmod(store_file.c_str(), mode), 0);
        auto store = KvStore::load(store_file.string());
        ASSERT_TRUE(store.ok()) << store.error();
        store->set("pw_token", "t");
        ASSERT_TRUE(store->save().ok()) << std::oct << mode;
        EXPECT_EQ(mode_of(store_file), 0600u) << "was " << std::oct << mode;
        EXPECT_EQ(*core::parse_json(hubtest::read_file(store_file)), (Json{{"old", 1}, {"pw_token", "t"}}));
    }
}

TEST_F(KvStoreTest, a_store_file_that_cannot_be_read_is_named_at_once_and_reads_again_once_gone) {
    // Opening something that is not a regular file can block, as a FIFO without a writer does, so
    // the test runs under a limit of 60 seconds.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the key-value store");
    fs::create_directories(home.app_data());
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        shape.make(store_file);
        auto store = KvStore::load(store_file.string());
        ASSERT_FALSE(store.ok());
        EXPECT_TRUE(store.error().find("could not read " + store_file.string() + ": ") != std::string::npos)
            << store.error();
        // The odd entry must go before a regular file can be written to the same path; the second
        // load then shows that the earlier failure left nothing behind.
        hubtest::remove_shape(store_file);
        hubtest::write_file(store_file, R"({"kept": 1})");
        auto again = KvStore::load(store_file.string());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->get("kept"), std::optional<Json>(Json(1)));
        fs::remove(store_file);
    }
}

TEST_F(KvStoreTest, a_link_at_the_store_path_is_replaced_and_its_target_left_alone) {
    const fs::path elsewhere = home.home() / "elsewhere.json";
    hubtest::write_file(elsewhere, R"({"theirs": true})");
    // Readable by others on purpose, so the 0600 checked below can only belong to the new file.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
    fs::create_directories(store_file.parent_path());
    fs::create_symlink(elsewhere, store_file);

    auto store = KvStore::load(store_file.string());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->get("theirs"), Json(true)) << "reading follows the link";
    store->set("pw_token", "t");
    ASSERT_TRUE(store->save().ok());

    // The save puts a new file in the place of the link instead of writing through it, so the
    // private token never lands in the file it pointed to.
    EXPECT_FALSE(fs::is_symlink(store_file));
    EXPECT_EQ(mode_of(store_file), 0600u);
    EXPECT_EQ(hubtest::read_file(elsewhere), R"({"theirs": true})");
}

TEST_F(KvStoreTest, names_resolve_in_the_application_data_folder_unless_absolute) {
    // Any value but "1" switches isolated mode off, so the folder now comes from XDG_DATA_HOME.
    home.env().set("PLOTWRIGHT_EVAL", "0").set("XDG_DATA_HOME", (home.home() / "xdg").string());
    EXPECT_EQ(*KvStore::resolve("pw-store.json"), home.home() / "xdg" / "com.quenda.app" / "pw-store.json");
    // An absolute name is taken as it stands, whether or not the file exists.
    EXPECT_EQ(*KvStore::resolve("/srv/iso/app-data/pw-store.json"), fs::path("/srv/iso/app-data/pw-store.json"));
    EXPECT_EQ(KvStore::resolve("").error(), "the store file name is empty");
}

TEST_F(KvStoreTest, a_failed_rewrite_leaves_the_old_file_whole) {
    auto store = KvStore::load("pw-store.json");
    ASSERT_TRUE(store.ok());
    store->set("pw_token", "first");
    ASSERT_TRUE(store->save().ok());

    store->set("pw_token", "second");
    // The fault hits the step that swaps the new file in, after the new content has been written
    // aside.
    pptx_file::testing::inject_fault(FaultStep::replace);
    const auto saved = store->save();
    pptx_file::testing::inject_fault(FaultStep::none);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("could not replace ")) << saved.error();
    EXPECT_EQ(*core::parse_json(hubtest::read_file(store_file)), (Json{{"pw_token", "first"}}));
    EXPECT_EQ(entries(home.app_data()), Strings{"pw-store.json"}) << "no temporary file is left";

    // The failed save did not drop the change from memory, so saving again without another set()
    // writes "second".
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(*core::parse_json(hubtest::read_file(store_file)), (Json{{"pw_token", "second"}}));
}

TEST_F(KvStoreTest, a_first_save_that_fails_leaves_an_empty_private_file_that_reads_as_empty) {
    auto store = KvStore::load("pw-store.json");
    ASSERT_TRUE(store.ok());
    store->set("pw_token", "t");
    // This fault comes earlier than the swap, and there is no old file to keep.
    pptx_file::testing::inject_fault(FaultStep::write);
    ASSERT_FALSE(store->save().ok());
    pptx_file::testing::inject_fault(FaultStep::none);

    EXPECT_EQ(hubtest::read_file(store_file), "");
    EXPECT_EQ(mode_of(store_file), 0600u);
    auto again = KvStore::load("pw-store.json");
    ASSERT_TRUE(again.ok()) << again.error();
    // A file of zero bytes is not valid JSON, but it is read as an empty store; otherwise one
    // failed first save would block later loads.
    EXPECT_EQ(again->length(), 0u);
}

TEST_F(KvStoreTest, a_damaged_file_is_refused_with_its_path_and_left_untouched) {
    struct Case {
        std::string bytes;
        std::string error_start;
    };
    const std::string prefix = "the store " + store_file.string();
    // The first case is JSON cut off in the middle; the other two parse well but hold an array and
    // a string, where a store needs an object at the top.
    const Case cases[] = {
        {"{\"pw_token\": ", prefix + " is not valid JSON: invalid JSON: "},
        {"[1, 2]", prefix + " does not hold a JSON object"},
        {"\"text\"", prefix + " does not hold a JSON object"},
    };
    for (const auto& c : cases) {
        hubtest::write_file(store_file, c.bytes);
        const auto store = KvStore::load("pw-store.json");
        ASSERT_FALSE(store.ok()) << c.bytes;
        EXPECT_TRUE(store.error().starts_with(c.error_start)) << store.error();
        // Refusing must not rewrite the file, so what is left in it can still be rescued by hand.
        EXPECT_EQ(hubtest::read_file(store_file), c.bytes);
    }
}

TEST_F(KvStoreTest, a_reload_that_fails_keeps_what_the_store_held) {
    hubtest::write_file(store_file, R"({"a": 1})");
    auto store = KvStore::load("pw-store.json");
    ASSERT_TRUE(store.ok());
    // Changed behind the store's back, so the new values can only arrive through reload().
    hubtest::write_file(store_file, R"({"a": 2, "b": 3})");
    ASSERT_TRUE(store->reload().ok());
    EXPECT_EQ(store->data(), (Json{{"a", 2}, {"b", 3}}));

    hubtest::write_file(store_file, "{broken");
    EXPECT_FALSE(store->reload().ok());
    // The held data is replaced only after the file has parsed, so a broken file costs nothing.
    EXPECT_EQ(store->data(), (Json{{"a", 2}, {"b", 3}}));

    fs::remove(store_file);
    ASSERT_TRUE(store->reload().ok());
    EXPECT_EQ(store->length(), 0u) << "a missing file holds the defaults";
}

TEST_F(KvStoreTest, keeps_members_in_order_and_resets_to_its_defaults) {
    // No file exists, so the store starts out with the defaults as its content.
    auto store = KvStore::load("pw-store.json", Json{{"theme", "system"}});
    ASSERT_TRUE(store.ok());
    store->set("pw_token", "t");
    store->set("pw_hub_user", Json{{"name", "Ada"}, {"email", "ada@example.com"}});
    store->set("theme", "dark");

    // Setting "theme" again changed its value but not its place, so it stays first.
    EXPECT_EQ(store->keys(), (Strings{"theme", "pw_token", "pw_hub_user"}));
    EXPECT_EQ(store->values()[1], "t");
    EXPECT_EQ(store->entries()[2].first, "pw_hub_user");
    EXPECT_EQ(store->length(), 3u);
    EXPECT_TRUE(store->has("pw_token"));
    EXPECT_EQ(store->get("nothing"), std::nullopt);
    EXPECT_EQ(store->get("theme"), Json("dark"));

    EXPECT_TRUE(store->remove("pw_token"));
    // The result tells whether the key was there, hence false the second time.
    EXPECT_FALSE(store->remove("pw_token"));
    // reset() goes back to the defaults, while clear() below empties the store and drops even
    // those.
    store->reset();
    EXPECT_EQ(store->data(), (Json{{"theme", "system"}}));
    store->clear();
    EXPECT_EQ(store->length(), 0u);
    // Defaults are checked for their type before they are used; an array has no keys to hold.
    EXPECT_EQ(KvStore::load("x.json", Json::array()).error(), "the defaults of a store must be a JSON object");
}

}  // namespace
