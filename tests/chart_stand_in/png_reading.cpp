/*
 * Reads PNG files strictly, so that a test fails on a damaged picture instead of measuring it. The
 * bytes are first split into chunks with their lengths and checksums verified; the pixel reader
 * builds on that, joins the image data, inflates it and undoes the row filters. Failures travel up
 * as results with a message. Independently of this reader, two command-line programs can be asked
 * for their verdict on a PNG or an SVG.
 */
#include "png_reading.h"

#include "support/env.h"

#include <fmt/format.h>
#include <zlib.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace chart_stand_in_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};

// Reads a big-endian number, so 00 00 01 00 is 256. The casts stop bytes from 0x80 up from being
// sign-extended; the caller makes sure that four bytes are there.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

core::Result<std::string> inflate_all(std::string_view stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return core::fail("inflateInit failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char buffer[65536];
    int status = Z_OK;
    // Each round refills the buffer and appends what was produced. A stream that is cut short
    // makes inflate return something other than Z_OK, which ends the loop too.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    // Must be read before inflateEnd, and requires both the end marker and that no input is left
    // over.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return core::fail("the zlib stream is damaged or has trailing bytes (status {})", status);
    return out;
}

std::optional<fs::path> find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / program;
        // With an error code, a folder that cannot be read counts as no match and throws nothing.
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

core::Result<std::vector<CheckedChunk>> checked_chunks(std::string_view png) {
    if (!png.starts_with(kSignature)) return core::fail("no PNG signature");
    std::vector<CheckedChunk> chunks;
    std::size_t at = kSignature.size();
    while (at < png.size()) {
        // A chunk takes at least 12 bytes: length, type and CRC of four bytes each.
        if (png.size() - at < 12) return core::fail("{} stray bytes at the end", png.size() - at);
        const std::uint32_t length = be32(png, at);
        // Subtracting from what is left, known to be 12 or more, avoids the overflow that adding a
        // huge length could cause.
        if (png.size() - at - 12 < length) return core::fail("a chunk runs past the end");
        // The CRC covers the type and the data but not the length field.
        const std::string_view typed = png.substr(at + 4, 4 + length);
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        if (crc != be32(png, at + 8 + length)) return core::fail("chunk {} has a wrong CRC", typed.substr(0, 4));
        chunks.push_back({std::string(typed.substr(0, 4)), std::string(typed.substr(4))});
        // An IHDR with 13 data bytes moves the position by 25, from 8 to 33.
        at += 12 + length;
        if (chunks.back().type == "IEND" && at != png.size()) return core::fail("bytes after IEND");
    }
    return chunks;
}

core::Result<RgbaPixels> rgba_pixels(std::string_view png) {
    const auto chunks = TRY(checked_chunks(png));
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().data.size() != 13) {
        return core::fail("the first chunk is not a 13-byte IHDR");
    }
    const std::string& header = chunks.front().data;
    RgbaPixels pixels{be32(header, 0), be32(header, 4), {}};
    // The length 5 is given because the string holds zero bytes, at which it would otherwise end.
    if (header.substr(8) != std::string("\x08\x06\x00\x00\x00", 5)) {
        return core::fail("not 8-bit RGBA without interlace");
    }
    std::string stream;
    for (const auto& chunk : chunks) {
        // One zlib stream may be spread over several IDAT chunks, so they are joined before
        // inflating.
        if (chunk.type == "IDAT") stream += chunk.data;
    }
    const std::string filtered = TRY(inflate_all(stream));
    const std::size_t stride = std::size_t{pixels.width} * 4;
    // Each row has one filter byte before its pixels: 2 by 3 pixels need (8 + 1) * 3 = 27 bytes.
    if (filtered.size() != (stride + 1) * pixels.height) return core::fail("{} bytes of image data", filtered.size());
    // The row above the first one counts as zeros.
    std::string previous(stride, '\0');
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const char filter = filtered[y * (stride + 1)];
        std::string row = filtered.substr(y * (stride + 1) + 1, stride);
        if (filter < 0 || filter > 4) {
            return core::fail("row {} names filter {}, which PNG does not have", y, int{filter});
        }
        for (std::size_t x = 0; x < stride; ++x) {
            // Reads the byte of the same channel one pixel back from the row being restored, so
            // the bytes must be handled from left to right.
            const int left = x >= 4 ? static_cast<unsigned char>(row[x - 4]) : 0;
            const int up = static_cast<unsigned char>(previous[x]);
            const int up_left = x >= 4 ? static_cast<unsigned char>(previous[x - 4]) : 0;
            int predicted = 0;
            switch (filter) {
                case 1: predicted = left; break;
                case 2: predicted = up; break;
                case 3: predicted = (left + up) / 2; break;
                case 4: {
                    // The neighbour nearest to p wins, and ties go to left, then up. With left 10,
                    // up 20 and up_left 12, p is 18, the distances are 8, 2 and 6, and up is
                    // chosen.
                    const int p = left + up - up_left;
                    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - up_left);
                    predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
                    break;
                }
                default: break;
            }
            // The sum wraps at 256, as PNG filters require: 250 + 10 gives 4.
            row[x] = static_cast<char>(static_cast<unsigned char>(row[x]) + predicted);
        }
        pixels.bytes += row;
        previous = std::move(row);
    }
    return pixels;
}

namespace {

// Runs an outside checker on the bytes written to a file named `name`; its
// output when it exits with 0.
core::Result<std::string> outside_check(std::string_view program_name, std::string_view options, std::string_view name,
                                        std::string_view bytes) {
    const auto program = find_on_path(std::string(program_name));
    // A missing program is a failure with advice, so a check never passes unnoticed without having
    // run.
    if (!program) return core::fail("{} is not installed: run scripts/install-deps.sh", program_name);
    hubtest::TempDir dir;
    const fs::path file = dir / std::string(name);
    hubtest::write_file(file, std::string(bytes));
    // Error output is merged into the pipe, so the checker's complaint ends up in the failure
    // message.
    const std::string command = fmt::format("'{}' {} '{}' 2>&1", program->string(), options, file.string());
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return core::fail("could not start {}", program_name);
    std::string output;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A checker killed by a signal has no exit code and counts as a refusal too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return core::fail("{} refused the picture:\n{}", program_name, output);
    return output;
}

}  // namespace

core::Result<std::string> pngcheck(std::string_view png) { return outside_check("pngcheck", "-v", "checked.png", png); }

// The --noout option keeps xmllint from printing the document back, so the output holds only its
// messages.
core::Result<std::string> xmllint(std::string_view svg) { return outside_check("xmllint", "--noout", "checked.svg", svg); }

}  // namespace chart_stand_in_test
