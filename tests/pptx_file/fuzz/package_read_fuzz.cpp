// Package::read on any bytes: it refuses or reads, never crashes, hangs or
// allocates past its limits, and whatever it reads survives a round trip
// through to_bytes unchanged.
#include "pptx_file/package.h"
#include "support/pptx_fuzz_mutator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The parts to_bytes writes, in the order it writes them: the content types
// first, and only the first part of each name.
std::vector<const pptx_file::Part*> written_parts(const pptx_file::Package& package) {
    std::vector<const pptx_file::Part*> first;
    std::vector<const pptx_file::Part*> rest;
    std::unordered_set<std::string_view> seen;
    for (const pptx_file::Part& part : package.parts()) {
        if (!seen.insert(part.name).second) continue;
        (part.name == "[Content_Types].xml" ? first : rest).push_back(&part);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto package = pptx_file::Package::read(bytes);
    if (!package.ok()) {
        if (package.error().empty()) fault("refused without a message", "");
        return 0;
    }
    auto written = package->to_bytes();
    if (!written.ok()) fault("a package that was read cannot be written", written.error());
    auto again = pptx_file::Package::read(*written);
    if (!again.ok()) fault("a written package cannot be read", again.error());

    const auto expected = written_parts(*package);
    const auto& got = again->parts();
    if (got.size() != expected.size()) fault("the round trip changed the number of parts", "");
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].name != expected[i]->name) fault("the round trip renamed a part", expected[i]->name);
        if (*got[i].bytes != *expected[i]->bytes) fault("the round trip changed a part", expected[i]->name);
    }
    auto rewritten = again->to_bytes();
    if (!rewritten.ok() || *rewritten != *written) fault("one package gave two byte strings", "");
    return 0;
}

// Archives changed the way hostile decks are (tests/support/pptx_fuzz_mutator.h):
// parts listed again, deep groups, paragraph floods, bombs and bad names.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    return pptx_fuzz::mutate(data, size, max_size, seed);
}
