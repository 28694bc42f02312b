// Placeholder until the cache lands.
#include "thumb_cache/thumb_cache.h"

namespace thumb_cache {
// The functions here that return a Result fail with the text "pending", so a caller gets neither a
// path nor picture bytes.
core::Result<std::filesystem::path> root() { return core::fail("pending"); }
std::string safe_name(std::string_view) { return "_"; }
core::Result<std::filesystem::path> deck_png_path(std::string_view, std::string_view, std::string_view) {
    return core::fail("pending");
}
// Deletes nothing, whatever it is given.
void prune_deck_slide(const std::filesystem::path&, std::string_view, const std::filesystem::path&) {}
core::Result<std::string> read_cached(const std::filesystem::path&) { return core::fail("pending"); }
}  // namespace thumb_cache
