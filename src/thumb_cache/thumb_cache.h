// The thumbnail cache: slide pictures kept as PNG files under
// "google-thumbs" in the application-data folder, one folder per deck.
// Names of files and folders come from ids made safe for a file name, and
// reads go only to files that really lie inside the cache.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace thumb_cache {

// "<application data>/google-thumbs".
core::Result<std::filesystem::path> root();

// The text made safe as one file-name piece; never empty ("_").
std::string safe_name(std::string_view text);

// "<root>/decks/<deck>/<slide>-<revision>.png", its folder made.
// "Could not store thumbnails: {}".
core::Result<std::filesystem::path> deck_png_path(std::string_view deck_id, std::string_view slide_id,
                                                  std::string_view revision);

// Deletes the folder's other files of the slide ("<slide>-<revision>..."
// with no further "-", so slide "s1" never takes slide "s1-2"'s pictures);
// failures are ignored.
void prune_deck_slide(const std::filesystem::path& deck_folder, std::string_view slide_id,
                      const std::filesystem::path& keep);

// The file's bytes when it lies inside the cache once links are resolved:
// "That image is no longer cached.", "Only images in Hub's thumbnail cache
// can be read here.", or the system's text.
core::Result<std::string> read_cached(const std::filesystem::path& path);

}  // namespace thumb_cache
