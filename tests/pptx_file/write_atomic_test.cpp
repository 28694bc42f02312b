/*
 * Drives the atomic file writer against real folders and judges it by what is left on disk: the
 * target's bytes, its permission bits and a sorted folder listing that would expose a forgotten
 * temporary file. Two process-wide test hooks steer the writer from outside: an injected fault
 * makes a chosen step fail, and an observer runs once the bytes are in the temporary file but
 * before it takes the target's name. Tests use that moment to kill, pause or race a write. The
 * fixture clears the fault, while a test that installs an observer in this process has to remove
 * it itself. Later tests cover the variants that refuse to replace, set a file aside or sweep up
 * after killed writers.
 */
#include "pptx_file/write_atomic.h"

#include "support/env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using pptx_file::testing::FaultStep;

// Directory iteration has no defined order, so the names are sorted to compare equal to a literal
// list. Hidden names are included, which is what lets such a comparison prove that no temporary
// file was left.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at the path itself through lstat, so a symbolic link would report its own mode and not
// that of the file behind it. The mask drops the file type: 0100644 becomes 0644.
unsigned mode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The temporary file a write of `target` leaves when its process is killed
// (SIGKILL) once the bytes are written: what `kill -9` mid-commit leaves.
fs::path killed_write(const fs::path& target) {
    // The observer is installed in the forked child only, so the parent's hooks stay as they were.
    // SIGKILL cannot be caught, hence no cleanup code runs in the child; should the hook not fire,
    // the child exits normally and the signal check below fails.
    const pid_t child = ::fork();
    if (child == 0) {
        pptx_file::testing::observe_written([](const fs::path&) { ::raise(SIGKILL); });
        (void)pptx_file::write_atomic(target, "half of a commit");
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The uuid in the name is random, so the leftover is found by its prefix: for deck.pptx that
    // is a dot, the full file name and the fixed tag.
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("." + target.filename().string() + ".plotwright-")) return entry.path();
    }
    // Records a failure without leaving the test, so the caller gets an empty path and has to
    // check for it before using it.
    ADD_FAILURE() << "the killed write left nothing";
    return {};
}

class WriteAtomicTest : public testing::Test {
protected:
    // Done in the destructor because a failed ASSERT returns from the test body early; a fault
    // still armed would then reach into the next test.
    ~WriteAtomicTest() override { pptx_file::testing::inject_fault(FaultStep::none); }
    hubtest::TempDir dir;
};

TEST_F(WriteAtomicTest, writes_a_new_file_and_replaces_an_old_one) {
    const fs::path target = dir / "deck.pptx";
    ASSERT_TRUE(pptx_file::write_atomic(target, "first").ok());
    EXPECT_EQ(hubtest::read_file(target), "first");
    // The length is passed because the text holds a zero byte: 3 + 1 + 3 = 7. Built from the bare
    // literal, the string would end after "sec" and the test would say nothing about binary
    // content.
    ASSERT_TRUE(pptx_file::write_atomic(target, std::string("sec\0ond", 7)).ok());
    EXPECT_EQ(hubtest::read_file(target), std::string("sec\0ond", 7));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"deck.pptx"});
}

TEST_F(WriteAtomicTest, a_write_removes_its_own_stale_leftovers_and_nothing_else) {
    const fs::path target = dir / "deck.pptx";
    const std::string uuid = "0b7d2a6e-5c1f-4e8a-9f3b-2d4c6e8a0b1c";
    const std::string fresh_uuid = "1c8e3b7f-6d2a-4f9b-8a4c-3e5d7f9b1c2d";
    struct Placed {
        std::string name;
        std::chrono::minutes age;
        bool removed;
    };
    // Each row differs from the removable one in a single respect that matters. The ages 61 and 59
    // minutes lie on either side of one hour, another row belongs to a different target, one has a
    // uuid that is a character short, and the last lacks the naming pattern altogether.
    const Placed placed[] = {
        {".deck.pptx.plotwright-" + uuid + ".tmp", std::chrono::minutes(61), true},
        {".deck.pptx.plotwright-" + fresh_uuid + ".tmp", std::chrono::minutes(59), false},
        {".other.pptx.plotwright-" + uuid + ".tmp", std::chrono::minutes(120), false},
        {".deck.pptx.plotwright-" + uuid.substr(1) + ".tmp", std::chrono::minutes(120), false},
        {".x.tmp", std::chrono::minutes(120), false},
    };
    for (const Placed& file : placed) {
        hubtest::write_file(dir / file.name, "partial");
        // The age is set after the content, since writing the file would move its modification
        // time back to now.
        fs::last_write_time(dir / file.name, fs::file_time_type::clock::now() - file.age);
    }
    // A link under a stale temporary's name is left alone, and so is what it
    // points to.
    const std::string link = ".deck.pptx.plotwright-2d9f4c8a-7e3b-4a0c-9b5d-4f6e8a0c2d3e.tmp";
    // The link points at a file that was dated back 120 minutes, so a cleanup that followed links
    // when judging age would take it for stale.
    fs::create_symlink(dir / ".x.tmp", dir / link);

    ASSERT_TRUE(pptx_file::write_atomic(target, "deck").ok());
    for (const Placed& file : placed) EXPECT_EQ(fs::exists(dir / file.name), !file.removed) << file.name;
    EXPECT_TRUE(fs::is_symlink(dir / link));
}

TEST_F(WriteAtomicTest, a_failure_at_any_step_leaves_the_target_and_no_temporary_file) {
    const fs::path target = dir / "deck.pptx";
    hubtest::write_file(target, "original");
    struct Case { FaultStep step; std::string prefix; };
    // The expected texts stop before the uuid, which differs on each write. A failed replace names
    // the target instead of the temporary file, because that is the path that could not be
    // changed.
    const Case cases[] = {
        {FaultStep::create, "could not create " + (dir / ".deck.pptx.plotwright-").string()},
        {FaultStep::write, "could not write " + (dir / ".deck.pptx.plotwright-").string()},
        {FaultStep::flush, "could not flush " + (dir / ".deck.pptx.plotwright-").string()},
        {FaultStep::replace, "could not replace " + target.string() + ": "},
    };
    for (const auto& c : cases) {
        // Armed anew for each case. The target has to hold "original" after every round, so a step
        // that damaged it would also show in the rounds that follow.
        pptx_file::testing::inject_fault(c.step);
        const auto result = pptx_file::write_atomic(target, "new bytes");
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with(c.prefix)) << result.error();
        EXPECT_NE(result.error().find("Input/output error"), std::string::npos) << result.error();
        EXPECT_EQ(hubtest::read_file(target), "original");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"deck.pptx"});
    }
}

// The unflushed write skips only the flush: it still replaces whole files,
// and fails cleanly at every other step.
TEST_F(WriteAtomicTest, an_unflushed_write_replaces_whole_files_without_flushing) {
    const fs::path target = dir / "mcp-port";
    // With the flush step set to fail, the two successful writes below show that this variant does
    // not go through that step at all. The second content is one byte longer than the first, so
    // both bytes and length have to be replaced.
    pptx_file::testing::inject_fault(FaultStep::flush);
    ASSERT_TRUE(pptx_file::write_atomic_unflushed(target, "5847\n").ok());
    EXPECT_EQ(hubtest::read_file(target), "5847\n");
    ASSERT_TRUE(pptx_file::write_atomic_unflushed(target, "40001\n").ok());
    EXPECT_EQ(hubtest::read_file(target), "40001\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"mcp-port"});

    // Flush is left out of this list because it is the one step whose fault must not matter here.
    for (const FaultStep step : {FaultStep::create, FaultStep::write, FaultStep::replace}) {
        pptx_file::testing::inject_fault(step);
        EXPECT_FALSE(pptx_file::write_atomic_unflushed(target, "1\n").ok());
        EXPECT_EQ(hubtest::read_file(target), "40001\n");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"mcp-port"});
    }
}

TEST_F(WriteAtomicTest, temporary_file_is_hidden_beside_the_target_with_a_uuid) {
    // A failed write is used because its message carries the full temporary path, which is gone
    // from disk by the time the call returns. The pattern fixes the uuid's version digit to 4 and
    // its variant digit to 8, 9, a or b.
    pptx_file::testing::inject_fault(FaultStep::write);
    const auto result = pptx_file::write_atomic(dir / "deck.pptx", "x");
    const std::regex form("could not write .*/\\.deck\\.pptx\\.plotwright-"
                          "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp: .*");
    EXPECT_TRUE(std::regex_match(result.error(), form)) << result.error();
}

TEST_F(WriteAtomicTest, a_real_write_error_is_reported_and_cleaned_up) {
    // A file-size limit makes write(2) fail with EFBIG even for root.
    const fs::path target = dir / "big.bin";
    hubtest::write_file(target, "small");
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit also raises SIGXFSZ, whose default action ends the process. It has to be
    // ignored before the limit is lowered, so that write(2) returns an error instead.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 65536 bytes cannot fit under the 4096 limit, so the failure comes part-way through the
    // content. The limit and the signal handler are put back before the first ASSERT, which could
    // otherwise leave the whole test process restricted.
    const auto result = pptx_file::write_atomic(target, std::string(65536, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("could not write ")) << result.error();
    EXPECT_EQ(hubtest::read_file(target), "small");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"big.bin"});
}

TEST_F(WriteAtomicTest, missing_folder_fails_at_create) {
    // The parent folder is not made on demand: the temporary file belongs beside the target, so
    // its creation is the first step to fail.
    const auto result = pptx_file::write_atomic(dir / "no-such" / "deck.pptx", "x");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("could not create " + (dir / "no-such" / ".deck.pptx.plotwright-").string()))
        << result.error();
    EXPECT_NE(result.error().find("No such file or directory"), std::string::npos);
}

TEST_F(WriteAtomicTest, a_folder_as_target_fails_at_replace_and_leaves_nothing) {
    fs::create_directory(dir / "folder");
    // The temporary file goes beside the folder, not into it, and can be written in full. Only the
    // final rename fails, because a regular file cannot take the place of a directory.
    const auto result = pptx_file::write_atomic(dir / "folder", "x");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("could not replace " + (dir / "folder").string())) << result.error();
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// The replacement is a new file, so the old permission bits have to be carried over explicitly.
// Losing them would open a 0600 file to other users under a common umask.
TEST_F(WriteAtomicTest, keeps_the_permission_bits_of_the_replaced_file) {
    const fs::path target = dir / "secret.json";
    hubtest::write_file(target, "{}");
    ::chmod(target.c_str(), 0600);
    ASSERT_TRUE(pptx_file::write_atomic(target, "{\"a\":1}").ok());
    EXPECT_EQ(mode_of(target), 0600u);
}

// Runs `write` as a user without privileges: in a child that takes the
// "nobody" ids when the tests run as root (whom no permission bit stops), in
// this process otherwise. What `write` answered: 0 written, 1 refused as
// read-only, 2 any other failure.
int unprivileged(const std::function<core::Result<void>()>& write) {
    // The outcome is reduced to a small number because a forked child can hand back little more
    // than its exit status.
    const auto code = [&write] {
        auto written = write();
        if (written.ok()) return 0;
        return written.error().find("the file is read-only") != std::string::npos ? 1 : 2;
    };
    if (::geteuid() != 0) return code();
    const pid_t child = ::fork();
    // Groups are dropped before the user id, since after setuid the process would no longer have
    // the right to change them. Status 3 means the drop failed and 4 that the child did not exit
    // normally; neither equals an expected result, so both fail the test. Using _exit keeps the
    // child from running the test program's exit handlers.
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(code());
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST_F(WriteAtomicTest, a_file_the_user_may_not_write_is_left_as_it_was) {
    // A folder everyone may write, so that only the file's own bits decide.
    const fs::path folder = dir / "shared";
    // The modes are set by chmod because the umask would trim those given at creation. 0711 on the
    // outer folder lets the unprivileged user pass through it without listing it.
    fs::create_directory(folder);
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(folder.c_str(), 0777);
    // Each file belongs to the user who writes it.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    struct Case {
        const char* name;
        mode_t mode;
        uid_t file_owner;
        int expected;
    };
    // The writable row guards against a check that refuses everything. In a folder open to all, a
    // rename would succeed whatever the file's mode, so the refusals must come from looking at the
    // file itself.
    std::vector<Case> cases = {
        {"writable.pptx", 0644, owner, 0},
        {"read-only.pptx", 0444, owner, 1},
        {"nobody-may-write.pptx", 0000, owner, 1},
    };
    // Only root can give a file to someone else.
    if (::geteuid() == 0) cases.push_back({"another-users.pptx", 0644, 0, 1});
    for (const Case& c : cases) {
        const fs::path target = folder / c.name;
        hubtest::write_file(target, "the deck as it was");
        if (::geteuid() == 0) {
            // A group of -1 leaves the group unchanged, so only the owner varies between cases.
            ASSERT_EQ(::chown(target.c_str(), c.file_owner, static_cast<gid_t>(-1)), 0);
        }
        ::chmod(target.c_str(), c.mode);
        EXPECT_EQ(unprivileged([&target] { return pptx_file::write_atomic(target, "an edited deck"); }), c.expected)
            << c.name;
        // The mode is compared before the chmod that follows, which is needed so that an ordinary
        // user can read back a file with mode 0000.
        EXPECT_EQ(mode_of(target), static_cast<unsigned>(c.mode)) << c.name;
        ::chmod(target.c_str(), 0644);
        EXPECT_EQ(hubtest::read_file(target), c.expected == 0 ? "an edited deck" : "the deck as it was") << c.name;
    }
    // Nothing left beside them.
    std::vector<std::string> names;
    for (const Case& c : cases) names.emplace_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(folder), names);
}

TEST_F(WriteAtomicTest, new_files_get_the_umask_default_and_temporary_files_stay_private) {
    // A new file starts from 0666, and the mask 027 takes away group write and all access for
    // others: 0666 & ~027 = 0640. The umask applies to the whole process, so it is restored before
    // anything is asserted.
    const mode_t old_mask = ::umask(027);
    const auto result = pptx_file::write_atomic(dir / "new.txt", "token");
    ::umask(old_mask);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(mode_of(dir / "new.txt"), 0640u);

    // While the bytes are written the temporary file is private, even when
    // the file it replaces is readable by everyone.
    hubtest::write_file(dir / "shared.txt", "x");
    ::chmod((dir / "shared.txt").c_str(), 0644);
    unsigned temp_mode = 0;
    // The mode has to be taken inside the hook, because the temporary name no longer exists once
    // the write returns. The lambda refers to a local variable, so the observer is removed
    // straight after the write.
    pptx_file::testing::observe_written([&](const fs::path& temp) { temp_mode = mode_of(temp); });
    const auto replaced = pptx_file::write_atomic(dir / "shared.txt", "secret");
    pptx_file::testing::observe_written({});
    ASSERT_TRUE(replaced.ok());
    // 0600 during the write and 0644 afterwards mean that the old file's wider bits are applied
    // only once the content is complete.
    EXPECT_EQ(temp_mode, 0600u);
    EXPECT_EQ(mode_of(dir / "shared.txt"), 0644u);
}

TEST_F(WriteAtomicTest, replaces_a_symbolic_link_instead_of_following_it) {
    const fs::path real = dir / "real.pptx";
    const fs::path link = dir / "link.pptx";
    hubtest::write_file(real, "pointed-to");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);

    ASSERT_TRUE(pptx_file::write_atomic(link, "new").ok());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(hubtest::read_file(link), "new");
    EXPECT_EQ(hubtest::read_file(real), "pointed-to");
    // The link gives way to a regular file, yet the mode comes from the file it pointed to: 0640
    // was set on the real file, whereas a link's own mode on Linux reads 0777.
    EXPECT_EQ(mode_of(link), 0640u);
}

TEST_F(WriteAtomicTest, concurrent_writers_never_mix_their_bytes) {
    const fs::path target = dir / "shared.bin";
    std::vector<std::string> contents;
    // Six contents of 200000 equal letters each make a mixture easy to detect: a file with bytes
    // from two writers, or a shorter one, matches none of them. Each is written five times, giving
    // 30 competing replacements.
    for (char c = 'a'; c < 'a' + 6; ++c) contents.emplace_back(200000, c);
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const auto& content : contents) {
        writers.emplace_back([&, content] {
            for (int i = 0; i < 5; ++i) {
                // Failures are counted in an atomic and asserted after the join, which keeps the
                // threads free of shared test state.
                if (!pptx_file::write_atomic(target, content).ok()) ++failures;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final_bytes = hubtest::read_file(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_bytes), contents.end());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shared.bin"});
}

TEST_F(WriteAtomicTest, bare_names_and_odd_paths) {
    const fs::path old_cwd = fs::current_path();
    // A bare name has an empty parent path, so this shows it is taken as relative to the working
    // directory. That directory is process-wide and is restored before the ASSERT.
    fs::current_path(dir.path());
    const auto bare = pptx_file::write_atomic("bare.txt", "in cwd");
    fs::current_path(old_cwd);
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(hubtest::read_file(dir / "bare.txt"), "in cwd");

    EXPECT_EQ(pptx_file::write_atomic("/", "x").error(), "the file has no parent directory");
    EXPECT_EQ(pptx_file::write_atomic("", "x").error(), "the file has no parent directory");
    // The folder "a" does not exist, so the refusal rests on the path ending in "..", not on
    // anything found on disk.
    EXPECT_EQ(pptx_file::write_atomic(dir / "a" / "..", "x").error(), "the path has no file name");
}

}  // namespace

namespace {

TEST_F(WriteAtomicTest, without_replacing_writes_only_while_nothing_has_the_name) {
    const fs::path target = dir / "new.pptx";
    auto first = pptx_file::write_atomic_new(target, "first");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(*first);
    EXPECT_EQ(hubtest::read_file(target), "first");

    // A taken name is an expected answer and not an error: the call succeeds and carries false.
    // Callers have to look at both the result and the value inside it.
    auto second = pptx_file::write_atomic_new(target, "second");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second);
    EXPECT_EQ(hubtest::read_file(target), "first");

    // A link, even one that leads nowhere, holds the name too.
    fs::create_symlink(dir / "nowhere", dir / "link.pptx");
    auto linked = pptx_file::write_atomic_new(dir / "link.pptx", "third");
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_FALSE(*linked);
    // An existence test that follows links would call the dangling link's name free. Nothing may
    // appear at its destination either, which would mean that the write went through the link.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link.pptx", "new.pptx"}));
}

TEST_F(WriteAtomicTest, without_replacing_a_file_made_while_writing_is_left_alone) {
    const fs::path target = dir / "race.pptx";
    // The rival file appears after the bytes are written, so a check made only at the start would
    // miss it. The name has to be claimed in a step that itself refuses to replace.
    pptx_file::testing::observe_written([&](const fs::path&) { hubtest::write_file(target, "theirs"); });
    auto written = pptx_file::write_atomic_new(target, "ours");
    pptx_file::testing::observe_written({});
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_FALSE(*written);
    EXPECT_EQ(hubtest::read_file(target), "theirs");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"race.pptx"});
}

TEST_F(WriteAtomicTest, without_replacing_a_failed_placing_is_reported_and_cleaned_up) {
    const fs::path target = dir / "deck.pptx";
    pptx_file::testing::inject_fault(FaultStep::replace);
    auto written = pptx_file::write_atomic_new(target, "bytes");
    ASSERT_FALSE(written.ok());
    // The same fault step reads "could not create" here, where the replacing write says "could not
    // replace", since no earlier file is involved.
    EXPECT_EQ(written.error(), "could not create " + target.string() + ": Input/output error");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(WriteAtomicTest, renaming_without_replacing_keeps_both_files_when_the_name_is_taken) {
    hubtest::write_file(dir / "a", "a");
    hubtest::write_file(dir / "b", "b");
    auto taken = pptx_file::rename_without_replacing(dir / "a", dir / "b");
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_FALSE(*taken);
    EXPECT_EQ(hubtest::read_file(dir / "a"), "a");
    EXPECT_EQ(hubtest::read_file(dir / "b"), "b");
    auto moved = pptx_file::rename_without_replacing(dir / "a", dir / "c");
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_TRUE(*moved);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"b", "c"}));
    // A missing source is an error, unlike a taken destination, which is a success carrying false.
    EXPECT_FALSE(pptx_file::rename_without_replacing(dir / "gone", dir / "d").ok());
}

TEST(RenameToFreeName, takes_the_first_free_name_and_replaces_nothing) {
    hubtest::TempDir dir;
    const auto name_for = [](std::uint64_t n) { return "kept-" + std::to_string(n); };
    hubtest::write_file(dir / "a", "a");
    hubtest::write_file(dir / "kept-7", "seven");
    hubtest::write_file(dir / "kept-8", "eight");

    // The last two arguments are the first number and how many to try. Counting from 7, kept-7 and
    // kept-8 are taken, so the third of five attempts succeeds with kept-9.
    auto moved = pptx_file::rename_to_free_name(dir / "a", name_for, 7, 5);
    ASSERT_TRUE(moved.ok()) << moved.error();
    ASSERT_TRUE(moved->has_value());
    EXPECT_EQ(**moved, dir / "kept-9");
    EXPECT_EQ(hubtest::read_file(dir / "kept-9"), "a");
    EXPECT_EQ(hubtest::read_file(dir / "kept-7"), "seven");

    hubtest::write_file(dir / "b", "b");
    // Three attempts cover 7, 8 and 9, and the move above has just filled 9. Running out of names
    // gives a success with an empty optional, and the source stays where it was.
    auto none_free = pptx_file::rename_to_free_name(dir / "b", name_for, 7, 3);
    ASSERT_TRUE(none_free.ok()) << none_free.error();
    EXPECT_FALSE(none_free->has_value());
    EXPECT_EQ(hubtest::read_file(dir / "b"), "b");

    EXPECT_FALSE(pptx_file::rename_to_free_name(dir / "gone", name_for, 1, 3).ok());
}

}  // namespace

namespace {

TEST(KeepAside, tells_kept_gone_no_free_name_and_failure_apart) {
    hubtest::TempDir dir;
    const auto name_for = [](std::uint64_t n) { return "kept-" + std::to_string(n); };
    hubtest::write_file(dir / "a", "a");
    hubtest::write_file(dir / "kept-1", "one");

    // Two fields separate the outcomes that are not errors: a path means kept, no path with the
    // flag unset means the file was gone, and no path with the flag set means that every tried
    // name was taken.
    auto kept = pptx_file::keep_aside(dir / "a", name_for, 1, 3);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->path, dir / "kept-2");
    EXPECT_FALSE(kept->no_free_name);
    EXPECT_EQ(hubtest::read_file(dir / "kept-2"), "a");
    EXPECT_EQ(hubtest::read_file(dir / "kept-1"), "one");

    // The file is gone: nothing to keep, and no error.
    auto gone = pptx_file::keep_aside(dir / "a", name_for, 1, 3);
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_FALSE(gone->path.has_value());
    EXPECT_FALSE(gone->no_free_name);

    hubtest::write_file(dir / "b", "b");
    // Numbers 1 and 2 are both in use by now, the second through the first call of this test.
    auto taken = pptx_file::keep_aside(dir / "b", name_for, 1, 2);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_FALSE(taken->path.has_value());
    EXPECT_TRUE(taken->no_free_name);
    EXPECT_EQ(hubtest::read_file(dir / "b"), "b");

    // A file that is there but cannot be moved is an error, not "gone".
    const auto into_missing_folder = [](std::uint64_t n) { return "missing/kept-" + std::to_string(n); };
    // Renaming into a missing folder gives the same "no such file" error as a missing source, so
    // the error code alone cannot tell this case from "gone".
    auto failed = pptx_file::keep_aside(dir / "b", into_missing_folder, 1, 2);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(hubtest::read_file(dir / "b"), "b");
}

TEST(KeepAside, a_dated_name_carries_the_unix_seconds) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "store.json", "{");
    auto kept = pptx_file::keep_aside(dir / "store.json", "store.damaged-{}.json");
    ASSERT_TRUE(kept.ok()) << kept.error();
    ASSERT_TRUE(kept->path.has_value());
    // The braces in the pattern are replaced by the time; exactly ten digits fits seconds, while
    // milliseconds would need thirteen.
    EXPECT_TRUE(std::regex_match(kept->path->filename().string(), std::regex(R"(store\.damaged-[0-9]{10}\.json)")));
    EXPECT_EQ(hubtest::read_file(*kept->path), "{");
    EXPECT_FALSE(fs::exists(dir / "store.json"));
}

}  // namespace

namespace {

TEST_F(WriteAtomicTest, only_the_leftovers_of_killed_writes_of_that_file_are_removed) {
    const fs::path deck = dir / "deck.pptx";
    hubtest::write_file(deck, "deck");
    // The forks happen before the writer thread starts, so each child is copied from a process
    // without a second writer at work.
    const fs::path leftover = killed_write(deck);
    ASSERT_FALSE(leftover.empty());
    EXPECT_EQ(hubtest::read_file(leftover), "half of a commit");
    const fs::path other = killed_write(dir / "other.pptx");
    // Names that only look like a temporary file of the deck.
    hubtest::write_file(dir / ".deck.pptx.plotwright-notauuid.tmp", "x");
    hubtest::write_file(dir / "deck.pptx.plotwright-0b6c7f2e-1d7a-4c36-9a51-5d3e0f1a2b3c.tmp", "x");
    // An empty one this young may be a writer between creating and locking it.
    const std::string fresh = ".deck.pptx.plotwright-0b6c7f2e-1d7a-4c36-9a51-5d3e0f1a2b3c.tmp";
    hubtest::write_file(dir / fresh, "");

    // A writer of the deck at work, paused once its bytes are in its file.
    std::promise<fs::path> written;
    std::promise<void> resume;
    pptx_file::testing::observe_written([&](const fs::path& temp) {
        written.set_value(temp);
        resume.get_future().wait();
    });
    std::thread writer([&] { EXPECT_TRUE(pptx_file::write_atomic(deck, "live").ok()); });
    const fs::path live = written.get_future().get();

    // Only the killed write counts. The live file is just as young and also has content, so what
    // sets it apart is that its writer still holds it.
    EXPECT_EQ(pptx_file::remove_killed_writes(deck), 1u);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(live)) << "its writer still holds it";
    // The writer is released and joined before the observer is removed, as the hook refers to the
    // promises and runs on that thread.
    resume.set_value();
    writer.join();
    pptx_file::testing::observe_written({});
    EXPECT_EQ(hubtest::read_file(deck), "live");
    // Listed in sorted order, where a leading dot comes before letters. The other deck's leftover,
    // the empty young file and both lookalikes remain, and a second sweep finds nothing more to
    // remove.
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{fresh, ".deck.pptx.plotwright-notauuid.tmp", other.filename().string(), "deck.pptx",
                                        "deck.pptx.plotwright-0b6c7f2e-1d7a-4c36-9a51-5d3e0f1a2b3c.tmp"}));
    EXPECT_EQ(pptx_file::remove_killed_writes(deck), 0u);
}

}  // namespace
