// Reading files that others name: only plain files of bounded size, never a
// wait on a FIFO or a device.
#include "core/files.h"
#include "support/env.h"
#include "support/unreadable_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(BoundedFile, reads_plain_files_within_the_limit_and_refuses_the_rest) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "small", "0123456789");
    hubtest::write_file(dir / "exact", std::string(16, 'x'));
    hubtest::write_file(dir / "over", std::string(17, 'x'));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "small", dir / "link");
    struct Case {
        fs::path path;
        std::string bytes;  // or the error
        bool ok;
    };
    const Case cases[] = {
        {dir / "small", "0123456789", true},
        {dir / "exact", std::string(16, 'x'), true},
        {dir / "link", "0123456789", true},
        {dir / "over", "larger than 16 bytes", false},
        {dir / "fifo", "not a regular file", false},
        {"/dev/zero", "not a regular file", false},
        {dir / "folder", "not a regular file", false},
        {dir / "missing", "No such file or directory", false},
        {(dir / "small").string() + std::string(1, '\0') + "tail", "the path holds a NUL byte", false},
    };
    for (const auto& c : cases) {
        const auto read = core::read_bounded_file(c.path, 16);
        ASSERT_EQ(read.ok(), c.ok) << c.path << ": " << (read.ok() ? *read : read.error());
        EXPECT_EQ(read.ok() ? *read : read.error(), c.bytes) << c.path;
    }
}

TEST(BoundedFile, reads_the_whole_file_when_the_limit_is_the_largest_count) {
    hubtest::TempDir dir;
    const auto path = dir / "whole.bin";
    hubtest::write_file(path, "all of it");
    const auto read = core::read_bounded_file(path, std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, "all of it");
}

TEST(BoundedFile, refuses_a_link_in_the_last_component_when_asked_and_follows_links_above_it) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "real" / "picture.png", "png");
    fs::create_symlink(dir / "real" / "picture.png", dir / "real" / "link.png");
    fs::create_directory_symlink(dir / "real", dir / "folder-link");
    using Last = core::BoundedFile::LastLink;

    const auto linked = core::BoundedFile::open(dir / "real" / "link.png", 16, Last::refuse);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error(), core::os_error_text(ELOOP));
    const auto through_folder = core::BoundedFile::open(dir / "folder-link" / "picture.png", 16, Last::refuse);
    ASSERT_TRUE(through_folder.ok()) << through_folder.error();
    EXPECT_EQ(*core::BoundedFile::open(dir / "real" / "link.png", 16)->read_rest(), "png");
}

TEST(BoundedFile, reads_in_pieces_and_notices_a_file_that_grew_past_the_limit) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "f", "abcdefgh");
    auto file = core::BoundedFile::open(dir / "f", 10);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->size(), 8u);
    EXPECT_EQ(*file->read(3), "abc");
    // Grown since it was opened: more than the limit is never taken.
    hubtest::write_file(dir / "f", "abcdefghijklmnop");
    const auto rest = file->read_rest();
    ASSERT_FALSE(rest.ok());
    EXPECT_EQ(rest.error(), "larger than 10 bytes");
}

TEST(OwnFile, is_missing_only_when_nothing_is_there_and_names_what_does_not_read) {
    hubtest::TempDir dir;
    const hubtest::HangGuard guard(std::chrono::seconds(20), "reading an unreadable own file");
    const fs::path file = dir / "store.json";
    EXPECT_EQ(core::read_own_file(file, 16).value(), std::nullopt);
    hubtest::write_file(file, std::string(16, 'x'));
    EXPECT_EQ(core::read_own_file(file, 16).value(), std::string(16, 'x'));
    hubtest::write_file(file, std::string(17, 'x'));
    EXPECT_EQ(core::read_own_file(file, 16).error(), "could not read " + file.string() + ": larger than 16 bytes");
    fs::remove(file);
    fs::create_symlink(dir / "gone", file);
    EXPECT_EQ(core::read_own_file(file, 16).error(),
              "could not read " + file.string() + ": No such file or directory");
    fs::remove(file);
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        shape.make(file);
        const auto read = core::read_own_file(file, 16);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().starts_with("could not read " + file.string() + ": ")) << read.error();
        hubtest::remove_shape(file);
        hubtest::write_file(file, "{}");
        EXPECT_EQ(core::read_own_file(file, 16).value(), "{}");
        fs::remove(file);
    }
}

}  // namespace
