// The structure-aware half of the deck fuzz targets (package and import):
// instead of flipping bytes inside a compressed archive, which mostly gives
// archives the reader refuses at once, it reads the input as an archive,
// changes what a hostile deck changes, and writes a valid archive again.
//
// The changes are the ones that once cost gigabytes or broke a package:
// parts listed again (sldId, sldMasterId, relationships), groups nested
// deep with tiny child frames, floods of empty paragraphs, entries that
// inflate to far more than their size or only claim to, and entry names
// outside the root or given twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pptx_fuzz {

// One entry of an archive as written: `data` is what it unpacks to unless
// `packed` is set, in which case `packed` is stored as the compressed
// stream and `declared` as its unpacked size (a bomb, or a lie).
struct Entry {
    std::string name;
    std::string data;
    bool deflate = true;
    bool raw = false;  // `packed` and `declared` stand as they are
    std::string packed;
    std::uint64_t declared = 0;
    std::uint32_t crc = 0;
};

// A small deck that imports: one master, one layout, one slide.
std::vector<Entry> base_deck();

// The entries of a zip archive, or nothing readable (an empty list) when
// `bytes` is not one. Entries are inflated up to `max_entry` bytes; larger
// ones are kept packed as they are.
std::vector<Entry> read_archive(const std::uint8_t* bytes, std::size_t size, std::size_t max_entry = 4u << 20);

// A zip archive of `entries`, in order, names as they are (duplicates and
// all).
std::string write_archive(const std::vector<Entry>& entries);

// The kinds of change, each applied by `apply`.
enum class Change : std::uint8_t {
    relist_slides,
    relist_masters,
    relist_relationship,
    deep_group,
    paragraph_flood,
    deflate_bomb,
    declared_bomb,
    bad_name,
    twice_named,
    count
};

// Applies `change` to `entries`, sized by `amount` (a count of listings,
// levels, paragraphs or mebibytes, held to what stays small on disk).
void apply(std::vector<Entry>& entries, Change change, std::uint32_t amount);

// LLVMFuzzerCustomMutator's work: a few changes on the input read as an
// archive (or on the base deck when it is none), written back into `data`
// when the result fits `max_size`; otherwise, or now and then, libFuzzer's
// own byte mutation when the program has it. Returns the new size.
std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed);

}  // namespace pptx_fuzz
