// Builds a small package in memory with libzip, for tests that read parts
// through a real `opc::Package`.
#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ctx_zip {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries into a growable memory buffer, closes the archive to complete it, and reads
// the buffer back. Failures while writing throw.
inline std::vector<std::uint8_t> zip(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) throw std::runtime_error("cannot start an archive");
  // Closing the archive releases its reference to the buffer; this second one keeps the bytes
  // readable afterwards.
  zip_source_keep(buffer);
  for (const auto& [name, text] : entries) {
    // With 0 as the last argument libzip neither copies nor frees the text, so the entries must
    // stay alive until the archive is closed.
    zip_source_t* data = zip_source_buffer(archive, text.data(), text.size(), 0);
    if (!data || zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("cannot add " + name);
  }
  if (zip_close(archive) < 0) throw std::runtime_error("cannot finish the archive");
  std::vector<std::uint8_t> bytes;
  zip_stat_t stat;
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(stat.size);
    zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

}  // namespace ctx_zip
