/*
 * Builds fonts, collections and padded font files for the tests by editing the bytes of a real
 * font, and takes replies apart again. with_names() appends a new naming table and points the
 * font's table directory at it; collection() joins such fonts and moves their offsets;
 * write_padded() puts one on disk at an exact size. All of them grow a string at its end and use
 * its current size as the next offset, so an offset must be taken before the bytes it points to
 * are appended. Numbers inside fonts are big-endian, those in a reply little-endian.
 */
#include "font_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fontfix {
namespace {

// A table record is a tag, a checksum, an offset and a length of four bytes each, so the offset
// sits at record + 8 and the length at record + 12. The records follow the 12-byte header, whose
// bytes 4 and 5 hold their number.
constexpr std::size_t kTableRecordSize = 16;
constexpr std::size_t kOffsetTableSize = 12;

std::uint32_t get32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("font cut short");
    // Each char goes through uint8_t first: where char is signed, a byte from 0x80 up would
    // otherwise spread ones over the higher bits.
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::uint16_t get16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error("font cut short");
    return static_cast<std::uint16_t>((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1]));
}

// Overwrites four bytes in place, highest first, without a bounds check; the caller must already
// have made room for them.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

void append16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void append32(std::string& out, std::uint32_t value) {
    append16(out, static_cast<std::uint16_t>(value >> 16));
    append16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Tables start on a multiple of four: 4098 bytes grow to 4100, while 4100 stay as they are.
void pad4(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

std::string name_table(const std::vector<NameRecord>& records) {
    std::string table;
    append16(table, 0);
    append16(table, static_cast<std::uint16_t>(records.size()));
    // Where the strings begin: after the 6-byte header and 12 bytes for each record, so 30 for two
    // records.
    append16(table, static_cast<std::uint16_t>(6 + 12 * records.size()));
    std::string storage;
    for (const NameRecord& record : records) {
        append16(table, record.platform);
        append16(table, record.encoding);
        append16(table, record.language);
        append16(table, record.name_id);
        append16(table, static_cast<std::uint16_t>(record.text.size()));
        // Offsets count from the start of the strings, so this one is taken before the text is
        // appended. Lengths and offsets have 16 bits, which limits the text of one table to less
        // than 64 KiB.
        append16(table, static_cast<std::uint16_t>(storage.size()));
        storage += record.text;
    }
    return table + storage;
}

}  // namespace

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE needs a function returning void and leaves only this one; a caller carries on
    // after a failed write.
    ASSERT_TRUE(out.good()) << "could not write " << path;
}

// Units are copied one by one without checking pairs, so tests can also encode lone surrogates.
std::string utf16be(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) append16(out, static_cast<std::uint16_t>(unit));
    return out;
}

std::vector<NameRecord> windows_family(std::u16string_view family) {
    // Both records hold the same text, so a reader that lists every family record gives the name
    // twice.
    return {NameRecord{3, 1, 0x409, 16, utf16be(family)}, NameRecord{3, 1, 0x409, 1, utf16be(family)}};
}

std::string with_names(std::string_view font, const std::vector<NameRecord>& records) {
    std::string out(font);
    pad4(out);
    const std::size_t table_offset = out.size();
    const std::string table = name_table(records);
    out += table;
    const std::uint16_t tables = get16(font, 4);
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = kOffsetTableSize + i * kTableRecordSize;
        if (font.substr(record, 4) != "name") continue;
        // Only the offset and the length change. The old table stays in the file with nothing
        // pointing at it, and the checksum in the record is left as it was.
        put32(out, record + 8, static_cast<std::uint32_t>(table_offset));
        put32(out, record + 12, static_cast<std::uint32_t>(table.size()));
        return out;
    }
    throw std::runtime_error("the font has no naming table");
}

std::string collection(const std::vector<std::string>& fonts) {
    std::string out = "ttcf";
    append32(out, 0x00010000);
    append32(out, static_cast<std::uint32_t>(fonts.size()));
    const std::size_t offsets_at = out.size();
    // Room for the offsets, filled in below once each font's position is known. With two fonts the
    // header takes 12 + 8 = 20 bytes, so the first font starts at 20.
    out.append(4 * fonts.size(), '\0');
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        pad4(out);
        const std::size_t base = out.size();
        put32(out, offsets_at + 4 * index, static_cast<std::uint32_t>(base));
        out += fonts[index];
        // A collection's table offsets count from the start of the file.
        const std::uint16_t tables = get16(fonts[index], 4);
        for (std::size_t i = 0; i < tables; ++i) {
            const std::size_t record = base + kOffsetTableSize + i * kTableRecordSize;
            // A table at offset 300 of a font placed at 20 is at 320 of the collection.
            put32(out, record + 8, get32(out, record + 8) + static_cast<std::uint32_t>(base));
        }
    }
    return out;
}

void write_padded(const std::filesystem::path& path, std::string_view font, std::uint64_t size, char mark) {
    // Strictly larger, since the last byte is the mark; a smaller size would make ftruncate cut
    // the font itself.
    ASSERT_GT(size, font.size());
    write_bytes(path, font);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Extends the file to one byte less than wanted, and the mark then completes it: for a size of
    // 100, bytes up to 98 exist and the mark goes to offset 99.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - 1)), 0);
    ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(size - 1)), 1);
    ::close(fd);
}

Files unpack_reply(std::string_view reply) {
    // Does no bounds check, so each use must first make sure that four bytes are there.
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | std::uint8_t(reply[at + i]);
        return value;
    };
    Files files;
    if (reply.size() < 4) {
        ADD_FAILURE() << "a reply of " << reply.size() << " bytes";
        return files;
    }
    std::size_t at = 4;
    for (std::uint32_t i = 0, count = u32(0); i < count; ++i) {
        // The first test guards the read in the second. The length is compared with what remains
        // instead of being added to `at`: in a reply of 10 bytes, a file whose length stands at 4
        // may have at most 2.
        if (at + 4 > reply.size() || u32(at) > reply.size() - at - 4) {
            ADD_FAILURE() << "file " << i << " runs past the reply";
            return files;
        }
        files.emplace_back(reply.substr(at + 4, u32(at)));
        at += 4 + files.back().size();
    }
    EXPECT_EQ(at, reply.size()) << "bytes after the last file";
    return files;
}

}  // namespace fontfix
