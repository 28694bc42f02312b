// Reading single entries of any ZIP archive — a word-processing document, a
// workbook, an OpenDocument file — without taking it for a presentation.
// Entries are read with the same bounded reader as Package::read: a declared
// size costs nothing until the bytes arrive, and no entry is read past the
// caller's limit.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {

class ZipEntries {
public:
    // Opens the archive held in `bytes`, which must outlive this object. The
    // error is the archive reader's own text ("Not a zip archive", …), for
    // callers to word their own message.
    static core::Result<ZipEntries> open(std::string_view bytes);

    ZipEntries(ZipEntries&&) noexcept;
    ZipEntries& operator=(ZipEntries&&) noexcept;
    ~ZipEntries();

    // The names of every entry, in archive order.
    core::Result<std::vector<std::string>> names() const;

    // The first `limit` bytes at most of the entry named exactly `name`;
    // nothing when there is no such entry. The error is the reader's text.
    core::Result<std::optional<std::string>> read(std::string_view name, std::uint64_t limit) const;

private:
    struct Held;
    explicit ZipEntries(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace pptx_file
