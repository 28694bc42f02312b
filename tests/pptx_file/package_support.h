// What the package tests share: running the command-line peers (Python's
// zipfile, unzip, zipinfo) and reaching the corpus of real decks.
#pragma once

#include "pptx_file/package.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace package_test {

struct CommandResult {
    int status = -1;     // the exit code; -1 when the command did not end normally
    std::string output;  // standard output and standard error together
};

// Runs a program with these arguments (no shell expands them).
CommandResult run(const std::vector<std::string>& args);

// The shared corpus of real decks; empty when the folder is absent.
std::filesystem::path corpus_dir();

// Every deck in the corpus, sorted by name.
std::vector<std::filesystem::path> corpus_decks();

// The one entry every readable archive needs, for make_archive's specs.
inline const nlohmann::json kPresentationEntry = {{"name", "ppt/presentation.xml"}, {"text", "<p:presentation/>"}};

// Python's zipfile writes the archive that `layout` describes (see
// tools/zip_tool.py); fails the current test when it cannot.
void make_archive(const std::filesystem::path& out, const nlohmann::json& layout);

// The bytes of the archive make_archive writes for `layout`.
std::string archive_bytes(const nlohmann::json& layout);

// The entries of an archive as Python's zipfile reads them, and the first
// entry whose CRC does not match (null when all do).
nlohmann::json inspect_archive(const std::filesystem::path& archive);

// A small package with the parts a deck needs, for tests that change it.
pptx_file::Package small_deck();

// Reads bytes the test expects to be a package; fails the test otherwise
// (and gives an empty package).
pptx_file::Package read_or_fail(const std::string& bytes);

// The bytes of a part, or "(no part NAME)": a missing part fails the
// comparison it is used in instead of ending the run.
std::string part_bytes(const pptx_file::Package& package, std::string_view name);

// The most heap memory held at once while it lives, beyond what was held
// when it began. Under AddressSanitizer the allocator's hooks count the live
// blocks, since its quarantine keeps freed blocks resident and the resident
// size would mostly measure that; elsewhere the growth of the peak resident
// size stands in. One at a time.
class HeapPeak {
public:
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    std::uint64_t bytes() const;

private:
    std::uint64_t rss_at_start_ = 0;
};

}  // namespace package_test
