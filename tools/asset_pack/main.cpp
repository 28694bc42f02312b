// asset_pack: run by the build to turn the front-end folder into the blob and
// index that src/assets links into the program.
//
//     asset_pack <front-end folder> <blob file> <index file> [<dependency file>]
#include "asset_pack/pack.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

core::Status write_file(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // A bare file name has no parent, and asking for an empty folder path to be created would
    // fail; skipping the call leaves `ec` clear, so the test below passes.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return core::fail("could not create {}: {}", path.parent_path().string(), ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk shows up here. A failed open also
    // leaves the stream in a failed state, so the one test below covers opening, writing and
    // closing.
    out.close();
    if (!out) return core::fail("could not write {}", path.string());
    return {};
}

core::Status run(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        return core::fail("usage: asset_pack <front-end folder> <blob file> <index file> [<dependency file>]");
    }
    const fs::path folder = argv[1];
    const fs::path blob_file = argv[2];
    const fs::path index_file = argv[3];

    // Packing comes first: when it fails, TRY returns before any output is touched. The dependency
    // file is written last, after both outputs.
    const auto packed = TRY(asset_pack::pack_folder(folder));
    TRY(write_file(blob_file, packed.blob));
    TRY(write_file(index_file, packed.index));
    if (argc == 5) TRY(write_file(argv[4], asset_pack::dependency_file(blob_file, packed.inputs)));

    fmt::print("asset_pack: {} files, {} bytes stored for {} decoded\n", packed.file_count, packed.blob.size(),
               packed.decoded_bytes);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const auto status = run(argc, argv);
    if (!status) {
        fmt::print(stderr, "asset_pack: {}\n", status.error());
        return 1;
    }
    return 0;
}
