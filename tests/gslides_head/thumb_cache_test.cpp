// The thumbnail cache on disk: names that cannot leave their folder, pruning
// a slide's older pictures, and reads that stay inside the cache.
#include "thumb_cache/thumb_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/env.h"

namespace thumb_cache_test {

namespace fs = std::filesystem;

// The parent folder has to exist before the call, because an ofstream creates the file but not its
// directories. Binary mode keeps the "\r\n" inside the PNG signature as written on platforms that
// translate line ends.
void put_cache_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// directory_iterator gives entries in no fixed order, so the names go into a set and a comparison
// depends only on which files are there. Subfolders are listed by name but not entered.
std::set<std::string> cache_folder_names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(ThumbCacheNames, every_character_but_letters_digits_and_dash_becomes_an_underscore) {
    const struct {
        std::string_view text;
        std::string_view safe;
    } cases[] = {
        {"g1a2-B3", "g1a2-B3"},
        {"", "_"},
        {"..", "__"},
        {"../etc/passwd", "___etc_passwd"},
        {"s1.png", "s1_png"},
        {"a_b c", "a_b_c"},
        {"caf\xC3\xA9", "caf_"},  // one character, two bytes: one "_"
        {"\xF0\x9F\x93\x8A"
         "x",
         "_x"},  // four bytes
        {"a\\b:c", "a_b_c"},
        {std::string_view("a\0b", 3), "a_b"},
    };
    // One "_" stands for one character, not one byte, and an empty text still gives "_", so a name
    // is never empty. The case with a NUL is built with an explicit length of 3, since a plain
    // literal would end at the NUL.
    for (const auto& c : cases) EXPECT_EQ(thumb_cache::safe_name(c.text), c.safe) << c.text;
}

class ThumbCacheFiles : public testing::Test {
   protected:
    hubtest::IsolatedHome home;
    // Spells out the expected place instead of asking thumb_cache::root(), so that the tests
    // compare two independent answers.
    fs::path cache_root() const { return home.app_data() / "google-thumbs"; }
};

TEST_F(ThumbCacheFiles, a_deck_picture_lies_in_its_deck_folder_under_safe_names) {
    const auto path = thumb_cache::deck_png_path("deck/../x", "s.1", "");
    ASSERT_TRUE(path.ok()) << path.error();
    // Slash, two dots and slash make the four underscores of "deck____x". The empty signature
    // becomes "_" after the joining dash, which gives "s_1-_.png".
    EXPECT_EQ(*path, cache_root() / "decks" / "deck____x" / "s_1-_.png");
    EXPECT_TRUE(fs::is_directory(path->parent_path()));
    const auto root = thumb_cache::root();
    ASSERT_TRUE(root.ok()) << root.error();
    EXPECT_EQ(*root, cache_root());
}

TEST_F(ThumbCacheFiles, a_cache_that_cannot_be_made_says_so) {
    fs::create_directories(home.app_data());
    // A regular file now holds the name of the cache root, so no folder can be made beneath it.
    // The parent is created first, or this write would have nowhere to go.
    put_cache_file(cache_root(), "a file where the folder belongs");
    const auto path = thumb_cache::deck_png_path("d", "s", "r");
    ASSERT_FALSE(path.ok());
    EXPECT_TRUE(path.error().starts_with("Could not store thumbnails: ")) << path.error();
}

TEST_F(ThumbCacheFiles, pruning_deletes_only_the_older_pictures_of_that_slide) {
    const auto keep = thumb_cache::deck_png_path("d", "s1", "new");
    ASSERT_TRUE(keep.ok()) << keep.error();
    const fs::path folder = keep->parent_path();
    // The near misses matter here. "s10-old.png" does not start with "s1-", but "s1-2-old.png"
    // does and belongs to slide "s1-2", so a bare prefix test would delete too much. The temporary
    // file of the kept picture must survive as well.
    for (const char* name :
         {"s1-new.png", "s1-old.png", "s1-older.png", "s10-old.png", "s1-2-old.png", "s2-old.png", ".s1-new.png.tmp"}) {
        put_cache_file(folder / name, "png");
    }
    thumb_cache::prune_deck_slide(folder, "s1", *keep);
    EXPECT_EQ(cache_folder_names(folder),
              (std::set<std::string>{"s1-new.png", "s10-old.png", "s1-2-old.png", "s2-old.png", ".s1-new.png.tmp"}));
    // A folder that does not exist is no error.
    thumb_cache::prune_deck_slide(folder / "missing", "s1", *keep);
}

TEST_F(ThumbCacheFiles, reads_stay_inside_the_cache) {
    const auto inside = thumb_cache::deck_png_path("d", "s1", "r");
    ASSERT_TRUE(inside.ok()) << inside.error();
    put_cache_file(*inside, std::string("\x89PNG\r\n\x1a\n", 8) + "body");
    const fs::path outside = home.home() / "secret.png";
    put_cache_file(outside, "secret");
    // The link lies in the deck folder by name but leads out of the cache, so it is refused only
    // if links are resolved before the path is compared with the root.
    fs::create_symlink(outside, inside->parent_path() / "s9-link.png");
    // This neighbour's path begins with the same characters as the cache root, so comparing the
    // paths as plain strings would take it for a folder inside the cache.
    fs::create_directories(home.app_data() / "google-thumbs-other");
    put_cache_file(home.app_data() / "google-thumbs-other" / "x.png", "neighbour");

    const auto read = thumb_cache::read_cached(*inside);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, std::string("\x89PNG\r\n\x1a\n", 8) + "body");

    const std::string outside_text = "Only images in Hub's thumbnail cache can be read here.";
    // The first four paths end outside the cache, and their files were written above where the
    // test needs them. The last one lies inside but has no file, and its different message shows
    // that a missing picture is told apart from a forbidden path.
    const struct {
        fs::path path;
        std::string error;
    } refused[] = {
        {outside, outside_text},
        {inside->parent_path() / "s9-link.png", outside_text},
        {cache_root() / ".." / "google-thumbs-other" / "x.png", outside_text},
        {cache_root() / "decks" / ".." / ".." / ".." / "secret.png", outside_text},
        {inside->parent_path() / "s1-gone.png", "That image is no longer cached."},
    };
    for (const auto& c : refused) {
        const auto answer = thumb_cache::read_cached(c.path);
        ASSERT_FALSE(answer.ok()) << c.path;
        EXPECT_EQ(answer.error(), c.error) << c.path;
    }
}

}  // namespace thumb_cache_test
