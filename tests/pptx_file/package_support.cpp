/*
 * Runs outside programs for the package tests, builds small packages and measures heap use. A test
 * describes an archive as JSON; make_archive hands it to a Python script through run,
 * archive_bytes reads the resulting file back, and inspect_archive goes the other way, from an
 * archive to JSON. HeapPeak is compiled in one of two forms: with AddressSanitizer it counts
 * allocations in counters shared by the whole process, which each new object resets, and otherwise
 * it reads the process's peak resident size.
 */
#include "pptx_file/package_support.h"
#include "support/peers.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace package_test {
namespace fs = std::filesystem;

namespace {

// Between single quotes a shell takes everything literally except a single quote, so each one
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

const fs::path kZipTool = fs::path(HUB_PPTX_FILE_TEST_DIR) / "tools" / "zip_tool.py";

}  // namespace

// popen passes one string to a shell, so each argument is quoted to arrive as it was given, with
// wildcards and spaces intact. A program the shell can't find shows as status 127 with the shell's
// message in the output.
CommandResult run(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& arg : args) command += shell_quoted(arg) + " ";
    command += "2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    CommandResult result;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    // Comes after the output is read to its end, since a child facing a full pipe would never exit
    // and pclose would wait for it forever.
    const int status = ::pclose(pipe);
    // The exit code means something only after a normal exit; a command ended by a signal gives
    // -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path corpus_dir() {
    const fs::path dir = peers::shared("corpus/pptx");
    return fs::is_directory(dir) ? dir : fs::path();
}

std::vector<fs::path> corpus_decks() { return peers::corpus_decks(); }

// The layout travels as a single command-line argument. A failed ASSERT leaves only this function,
// so the caller goes on and may find no file at out.
void make_archive(const fs::path& out, const nlohmann::json& layout) {
    const CommandResult made = run({"/usr/bin/python3", kZipTool.string(), "make", out.string(), layout.dump()});
    ASSERT_EQ(made.status, 0) << made.output;
}

std::string archive_bytes(const nlohmann::json& layout) {
    hubtest::TempDir dir;
    make_archive(dir / "deck.zip", layout);
    // Read while dir is still in scope, since the caller gets the bytes and never the path.
    return hubtest::read_file(dir / "deck.zip");
}

nlohmann::json inspect_archive(const fs::path& archive) {
    const CommandResult listed = run({"/usr/bin/python3", kZipTool.string(), "inspect", archive.string()});
    EXPECT_EQ(listed.status, 0) << listed.output;
    // With exceptions turned off, output that isn't JSON gives a discarded value instead of a
    // throw. Standard error is part of the output, so a warning from Python would also spoil the
    // parse.
    return nlohmann::json::parse(listed.output, nullptr, false);
}

// The parts refer to one another: the slide list names rId2, which the relationships part resolves
// to slides/slide1.xml, relative to ppt/. Change an id or a name in one and the others must
// follow. The content types are set first.
pptx_file::Package small_deck() {
    pptx_file::Package package;
    package.set_part("[Content_Types].xml",
                     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\n"
                     R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                     R"(<Default Extension="xml" ContentType="application/xml"/>)"
                     R"(<Default Extension="PNG" ContentType="image/png"/>)"
                     R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
                     "</Types>");
    package.set_part("ppt/presentation.xml",
                     R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
                     R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                     R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst></p:presentation>)");
    package.set_part("ppt/_rels/presentation.xml.rels",
                     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/>)"
                     "</Relationships>");
    package.set_part("ppt/slides/slide1.xml", R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)");
    return package;
}

pptx_file::Package read_or_fail(const std::string& bytes) {
    auto package = pptx_file::Package::read(bytes);
    EXPECT_TRUE(package.ok()) << package.error();
    return package.ok() ? std::move(package).value() : pptx_file::Package();
}

namespace {

// Linux gives ru_maxrss in KiB, hence the factor of 1024. The value is the highest the process has
// reached so far and never falls.
[[maybe_unused]] std::uint64_t peak_rss_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(HUB_TESTS_LINK_ASAN)
}  // namespace package_test

// The allocator interface of the sanitizers' run time (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}

namespace package_test {
namespace {

// Lets the hooks, which stay installed for the rest of the process, ignore allocations made while
// no HeapPeak is measuring.
std::atomic<bool> counting{false};
// Signed, because a block allocated before counting began may be freed during it and take the sum
// below zero.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void on_malloc(const volatile void*, std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return;
    // fetch_add returns the value before the addition, so the size is added once more: 100 live
    // bytes and a block of 50 give 150.
    const std::int64_t now = live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = peak_bytes.load();
    // Threads may allocate at the same moment. A failed exchange loads the current peak into peak,
    // so the loop ends when this thread has stored its value or another has stored one at least as
    // high.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
}

void on_free(const volatile void* block) {
    if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
    // The hook gets only the address, so the size has to come from the allocator.
    live_bytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)));
}

}  // namespace

HeapPeak::HeapPeak() {
    // A static local is initialised once, so later objects reuse the hooks and don't install them
    // again.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed) << "the allocator hooks could not be installed";
    // Both counters are cleared before counting is switched on, so that no allocation of this
    // measurement is wiped out.
    live_bytes = 0;
    peak_bytes = 0;
    counting = true;
}

HeapPeak::~HeapPeak() { counting = false; }

std::uint64_t HeapPeak::bytes() const { return static_cast<std::uint64_t>(peak_bytes.load()); }
#else
HeapPeak::HeapPeak() : rss_at_start_(peak_rss_bytes()) {}
HeapPeak::~HeapPeak() = default;
// Gives only growth past the highest resident size reached before this object was made; memory
// that fits under that earlier peak adds nothing.
std::uint64_t HeapPeak::bytes() const { return peak_rss_bytes() - rss_at_start_; }
#endif

std::string part_bytes(const pptx_file::Package& package, std::string_view name) {
    const pptx_file::PartBytes bytes = package.part(name);
    return bytes ? *bytes : fmt::format("(no part {})", name);
}

}  // namespace package_test
