/*
 * Checks reading a file together with a stamp of its size, modification time and SHA-256, and
 * writing it back only while that stamp still fits. The tests take a stamp, let something happen
 * to the file, and then look at both the outcome of the checked write and the bytes on disk.
 * Others hold the file's lock on one thread while a checked write runs on another, to show when it
 * has to wait. The last one kills a child process in the middle of a write and lets the next write
 * clear up after it.
 */
#include "pptx_file/path_lock.h"
#include "pptx_file/write_atomic.h"

#include "crypto/crypto.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pptx_file::Replaced;

// 1 MiB, far above the few bytes these tests write, so the size limit does not interfere.
constexpr std::uint64_t kLimit = 1 << 20;

// A failed read is recorded and an empty stamp returned, so the caller runs on with a stamp that
// fits no real file.
pptx_file::FileStamp stamp_of(const fs::path& path) {
    auto read = pptx_file::read_stamped(path, kLimit);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read->stamp : pptx_file::FileStamp{};
}

// Gives the file the modification time it had, as `touch -r` would.
void keep_mtime(const fs::path& path, const struct timespec& mtime) {
    // The first entry is the access time, which is left as it is; the second is the modification
    // time, set to the nanosecond.
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec mtime_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
}

TEST(PathLock, reads_a_file_with_the_stamp_of_its_bytes) {
    hubtest::TempDir dir;
    const fs::path deck = dir / "deck.pptx";
    hubtest::write_file(deck, "deck bytes");
    auto read = pptx_file::read_stamped(deck, kLimit);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->bytes, "deck bytes");
    EXPECT_EQ(read->stamp.size, 10u);
    EXPECT_EQ(read->stamp.sha256, crypto::sha256("deck bytes"));
    const struct timespec mtime = mtime_of(deck);
    // Seconds and nanoseconds are joined into one count, so two writes within the same second can
    // still differ.
    EXPECT_EQ(read->stamp.mtime_ns, mtime.tv_sec * 1'000'000'000LL + mtime.tv_nsec);
}

TEST(PathLock, refuses_what_is_not_a_bounded_regular_file_without_waiting) {
    hubtest::TempDir dir;
    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so a
    // reader that waited would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.pptx").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.pptx");
    hubtest::write_file(dir / "big.pptx", std::string(100, 'x'));
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"pipe.pptx", "not a regular file"},
        {"folder.pptx", "not a regular file"},
        {"big.pptx", "larger than 99 bytes"},
        {"missing.pptx", "No such file or directory"},
    };
    for (const Case& c : cases) {
        // The limit is 99 and big.pptx has 100 bytes, one too many.
        auto read = pptx_file::read_stamped(dir / c.name, 99);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error(), c.reason) << c.name;
    }
}

// Each case changes the file between the stamp and the write. A change is not an error: the call
// succeeds and answers changed_on_disk, and whatever the other writer left stays.
TEST(PathLock, writes_only_over_the_file_it_read) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> meanwhile;  // another writer's doing
        Replaced expected;
        std::string left;  // the file's bytes afterwards
    };
    // Size and time alone do not settle it: "ORIGINAL" has the same 8 bytes of length as
    // "original" and gets its old time back, so only the hash tells them apart. The reverse holds
    // too, as a new time over the same bytes counts as a change. A removed file must not come
    // back.
    const Case cases[] = {
        {"nobody else wrote", [](const fs::path&) {}, Replaced::written, "ours"},
        {"rewritten with other bytes", [](const fs::path& p) { hubtest::write_file(p, "theirs, longer"); },
         Replaced::changed_on_disk, "theirs, longer"},
        {"same size and time, other bytes",
         [](const fs::path& p) {
             // Taken before the rewrite, which would otherwise have replaced the time to be
             // restored.
             const struct timespec before = mtime_of(p);
             hubtest::write_file(p, "ORIGINAL");
             keep_mtime(p, before);
         },
         Replaced::changed_on_disk, "ORIGINAL"},
        {"only touched", [](const fs::path& p) { keep_mtime(p, {mtime_of(p).tv_sec + 5, 0}); },
         Replaced::changed_on_disk, "original"},
        {"removed", [](const fs::path& p) { fs::remove(p); }, Replaced::changed_on_disk, ""},
    };
    for (const Case& c : cases) {
        hubtest::TempDir dir;
        const fs::path deck = dir / "deck.pptx";
        hubtest::write_file(deck, "original");
        // The stamp has to come before the other writer acts, or there would be nothing to notice.
        const pptx_file::FileStamp read = stamp_of(deck);
        c.meanwhile(deck);
        auto replaced = pptx_file::write_atomic_if_unchanged(deck, "ours", read);
        ASSERT_TRUE(replaced.ok()) << c.what << ": " << replaced.error();
        EXPECT_EQ(*replaced, c.expected) << c.what;
        if (fs::exists(deck)) {
            EXPECT_EQ(hubtest::read_file(deck), c.left) << c.what;
        } else {
            EXPECT_EQ(c.left, "") << c.what << ": the file was written back";
        }
    }
}

TEST(PathLock, a_holder_of_the_lock_keeps_a_checked_write_waiting_under_another_spelling) {
    hubtest::TempDir dir;
    fs::create_directory(dir / "sub");
    const fs::path deck = dir / "deck.pptx";
    hubtest::write_file(deck, "original");
    const pptx_file::FileStamp read = stamp_of(deck);

    // The detour through sub/.. names the same file, so it must lead to the same lock. The
    // optional lets the test release the lock partway.
    std::optional<pptx_file::PathLock> held = pptx_file::lock_path(dir / "sub" / ".." / "deck.pptx");
    auto writer = std::async(std::launch::async, [&] { return pptx_file::write_atomic_if_unchanged(deck, "ours", read); });
    // A timeout is the wanted answer here: 200 ms pass and the write has still not finished.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the checked write went ahead while the file's lock was held";
    // What the holder writes before letting go is seen by the waiting writer.
    hubtest::write_file(deck, "the holder's save");
    // Released only after the holder's bytes are on disk, so that the waiting writer is sure to
    // meet them.
    held.reset();
    auto replaced = writer.get();
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // The stamp is compared once the lock is obtained. A comparison made before the wait would
    // have passed and then overwritten the holder's save.
    EXPECT_EQ(*replaced, Replaced::changed_on_disk);
    EXPECT_EQ(hubtest::read_file(deck), "the holder's save");
}

TEST(PathLock, locks_of_different_files_do_not_wait_on_each_other) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "a.pptx", "a");
    hubtest::write_file(dir / "b.pptx", "b");
    const pptx_file::FileStamp read_b = stamp_of(dir / "b.pptx");
    const pptx_file::PathLock held = pptx_file::lock_path(dir / "a.pptx");
    auto writer = std::async(std::launch::async,
                             [&] { return pptx_file::write_atomic_if_unchanged(dir / "b.pptx", "new b", read_b); });
    // With a.pptx still locked, the write to b.pptx has to finish; the long limit only allows for
    // a slow machine.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto replaced = writer.get();
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(*replaced, Replaced::written);
    EXPECT_EQ(hubtest::read_file(dir / "b.pptx"), "new b");
}

}  // namespace

namespace {

TEST(PathLock, a_checked_write_removes_what_a_killed_write_left_beside_the_file) {
    hubtest::TempDir dir;
    const fs::path deck = dir / "deck.pptx";
    hubtest::write_file(deck, "original");
    const pptx_file::FileStamp read = stamp_of(deck);
    // A commit killed with SIGKILL once its temporary file held the bytes.
    const pid_t child = ::fork();
    // The observer is set in the child's copy of memory, so the parent's later write is not
    // killed. The exit after the write is reached only if the signal never came, and the status
    // check below then fails.
    if (child == 0) {
        pptx_file::testing::observe_written([](const fs::path&) { ::raise(SIGKILL); });
        (void)pptx_file::write_atomic_if_unchanged(deck, "killed", read);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::size_t beside = 0;
    // Adds one for each entry that is not the deck itself.
    for (const auto& entry : fs::directory_iterator(dir.path())) beside += entry.path() != deck;
    ASSERT_EQ(beside, 1u) << "the killed commit left its temporary file";

    // The stamp still fits, because the killed write never got as far as replacing the deck. Its
    // lock died with the process, so this write does not wait.
    auto replaced = pptx_file::write_atomic_if_unchanged(deck, "ours", read);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(*replaced, Replaced::written);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
    // Nothing else may remain in the folder, neither a temporary file nor a lock file.
    EXPECT_EQ(left, std::vector<fs::path>{deck});
    EXPECT_EQ(hubtest::read_file(deck), "ours");
}

}  // namespace
