#include "assets/asset_table.h"

// Defined by the generated assembler file (embedded_assets.S.in), which pulls
// the packed front end in with .incbin: the bytes land in read-only data
// without the compiler ever parsing them.
extern "C" {
__attribute__((visibility("hidden"))) extern const char hub_assets_index[];
__attribute__((visibility("hidden"))) extern const char hub_assets_index_end[];
__attribute__((visibility("hidden"))) extern const char hub_assets_blob[];
__attribute__((visibility("hidden"))) extern const char hub_assets_blob_end[];
}

namespace assets {

const core::Result<AssetTable>& embedded_table() {
    static const core::Result<AssetTable> table = AssetTable::from_bytes(
        std::string_view(hub_assets_index, static_cast<std::size_t>(hub_assets_index_end - hub_assets_index)),
        std::string_view(hub_assets_blob, static_cast<std::size_t>(hub_assets_blob_end - hub_assets_blob)));
    return table;
}

}  // namespace assets
