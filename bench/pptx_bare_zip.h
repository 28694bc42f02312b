// The yardstick of the package benchmark: every entry of an archive read into
// memory with libzip and nothing else (no limits, no names kept, the declared
// size trusted), the least any package reader has to do.
#pragma once

#include <zip.h>

#include <cstdint>
#include <span>
#include <vector>

namespace pptx_bench {

// Reads every file entry into its own buffer; gives the bytes kept, or -1
// when libzip refuses the archive.
inline std::int64_t read_every_entry(std::span<const std::uint8_t> bytes,
                                     std::vector<std::vector<std::uint8_t>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    return -1;
  }
  std::int64_t kept = 0;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, i, 0, &st) != 0) continue;
    const std::size_t name_len = std::char_traits<char>::length(st.name);
    if (name_len > 0 && st.name[name_len - 1] == '/') continue;
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (!file) continue;
    std::vector<std::uint8_t>& part = parts.emplace_back(st.size);
    const zip_int64_t got = zip_fread(file, part.data(), part.size());
    zip_fclose(file);
    if (got > 0) kept += got;
  }
  zip_discard(archive);
  return kept;
}

}  // namespace pptx_bench
