// Package::read and Package::to_bytes, and ZipEntries: the ZIP side of the
// package and of other Office files, over libzip. Everything happens in memory; no temporary file is made.
#include "pptx_file/package.h"
#include "pptx_file/relationships.h"
#include "pptx_file/zip_entries.h"

#include "core/text.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace pptx_file {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kPresentationPart = "ppt/presentation.xml";
constexpr std::string_view kNoPresentationText = "the package has no ppt/presentation.xml, so it is not a presentation.";

// An entry's first buffer is never larger than this, whatever size the
// archive declares for it: a declared size costs nothing until the bytes
// really arrive.
constexpr std::uint64_t kFirstBufferCap = 16ull << 20;
constexpr std::size_t kReadChunk = 256u << 10;
constexpr std::uint64_t kMinGrowth = 64u << 10;

constexpr std::array<std::string_view, 7> kStoredExtensions = {".png", ".jpg", ".jpeg", ".gif",
                                                               ".mp4", ".m4a", ".mp3"};

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

// zip_error_t's text, and the error released.
std::string take_error_text(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// ---- reading ----

constexpr std::string_view kNotZip = "not a PowerPoint package (.pptx files are zip archives): {}";

// The archive in `bytes`; the error is libzip's own text.
core::Result<Archive> open_any_archive(std::string_view bytes) {
    zip_error_t error;
    // libzip takes no bytes at all for an empty archive; an empty file is no
    // archive (even an empty one has its closing record), and says so.
    if (bytes.empty()) {
        zip_error_init_with_code(&error, ZIP_ER_NOZIP);
        return core::fail(take_error_text(error));
    }
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        if (source) zip_source_free(source);
        return core::fail(take_error_text(error));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

core::Result<Archive> open_archive(std::string_view bytes) {
    auto archive = open_any_archive(bytes);
    if (!archive) return core::fail(kNotZip, archive.error());
    return archive;
}

bool is_folder_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

struct EntryInfo {
    std::string name;
    std::uint64_t declared_size = 0;
    // The most bytes the entry's compressed data can unpack to.
    std::uint64_t producible_size = std::numeric_limits<std::uint64_t>::max();
};

// Deflate turns one byte into at most 1032; stored data is its own size.
// A declared size beyond what the data can give is a lie and sizes nothing.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

core::Result<EntryInfo> entry_info(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_STRICT, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
        return core::fail("unreadable zip entry: {}", zip_strerror(archive));
    }
    EntryInfo info{.name = stat.name};
    if (stat.valid & ZIP_STAT_SIZE) info.declared_size = stat.size;
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && (stat.valid & ZIP_STAT_COMP_METHOD)) {
        if (stat.comp_method == ZIP_CM_STORE) info.producible_size = stat.comp_size;
        if (stat.comp_method == ZIP_CM_DEFLATE && stat.comp_size < info.producible_size / kDeflateMaxRatio) {
            info.producible_size = stat.comp_size * kDeflateMaxRatio;
        }
    }
    return info;
}

// Moves the bytes into a buffer of exactly `capacity` bytes: std::string's own
// growth may round up to twice the old size, and a part must end up holding
// only what it needs.
void regrow(std::string& data, std::size_t capacity) {
    std::string bigger;
    bigger.reserve(capacity);
    bigger.append(data);
    data.swap(bigger);
}

// The capacity an entry's buffer grows to when `needed` bytes must fit. Once
// the first buffer is full, a declared size the bytes have not yet belied is
// taken at its word: the buffer grows once, to it, instead of copying a large
// part through every doubling on the way and holding two large buffers at the
// last one. What is reserved but never written costs address space, not
// memory, and the part is shrunk to what came. Past a declared size, the
// buffer doubles.
std::size_t next_capacity(std::uint64_t size, std::uint64_t needed, std::uint64_t declared, std::uint64_t limit) {
    std::uint64_t want = std::max({needed, size * 2, kMinGrowth});
    if (declared >= needed) want = declared;
    return static_cast<std::size_t>(std::min(want, limit));
}

// What a bounded read does with the bytes past its limit.
enum class PastLimit {
    refuse,    // the entry is refused: nothing more is kept, nor grown for
    truncate,  // the caller takes the first `limit` bytes
};

// What a bounded read does with the bytes within its limit.
enum class Keep { bytes, count_only };

struct EntryRead {
    std::string data;        // empty when only counting
    std::uint64_t size = 0;  // the bytes that came, at most the limit
    bool past_limit = false;
};

// Reads one entry's data, at most `limit` bytes, and tells whether more
// came. The buffer never grows past what the limit allows: an entry that
// runs over is found out with the bytes in hand, before the buffer is
// grown for them. libzip checks the CRC when the data ends.
core::Result<EntryRead> read_entry_data(zip_file_t* entry, const EntryInfo& info, std::uint64_t limit,
                                        std::string& chunk, PastLimit past, Keep keep = Keep::bytes) {
    const std::uint64_t declared = std::min(info.declared_size, info.producible_size);
    EntryRead read;
    std::string& data = read.data;
    if (keep == Keep::bytes) data.reserve(static_cast<std::size_t>(std::min({declared, limit, kFirstBufferCap})));
    // One byte past the limit is enough to tell "more" from "exactly".
    while (read.size <= limit) {
        const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), limit + 1 - read.size);
        const zip_int64_t got = zip_fread(entry, chunk.data(), want);
        if (got < 0) return core::fail("could not read {}: {}", info.name, zip_file_strerror(entry));
        if (got == 0) break;
        std::uint64_t take = static_cast<std::uint64_t>(got);
        if (read.size + take > limit) {
            read.past_limit = true;
            if (past == PastLimit::refuse) return read;
            take = limit - read.size;
        }
        if (keep == Keep::bytes) {
            const std::uint64_t needed = read.size + take;
            if (needed > data.capacity()) regrow(data, next_capacity(read.size, needed, declared, limit));
            data.append(chunk.data(), static_cast<std::size_t>(take));
        }
        read.size += take;
        if (read.past_limit) break;
    }
    if (data.capacity() > data.size()) data.shrink_to_fit();
    return read;
}

// The most a file may unpack to in all: its own size and 512 MiB more, and
// never past the package's absolute limit. A few KiB of deflated zeros can
// then not claim gigabytes, while any real deck, whose media is stored or
// barely compresses, fits.
std::uint64_t unpacked_cap(std::uint64_t file_size) {
    return std::min(file_size + Package::kMaxPartBytes, Package::kMaxTotalBytes);
}

std::string too_large(std::string_view name, std::uint64_t cap) {
    return fmt::format("{} unpacks to more than Hub opens ({} MB per part, {} MB in all for this file).", name,
                       Package::kMaxPartBytes >> 20, cap >> 20);
}

// ---- entry names ----

// Whether a name, taken as a path below the archive's root, leaves it: a
// leading separator or drive, or more ".." segments than folders before them.
// Both separators count, as some unpackers take either.
bool leaves_root(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment == "..") {
            if (depth == 0) return true;
            --depth;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// ---- the process-wide lock of large reads ----

// Reads that may unpack more than this wait for one another, so several
// large decks read at once cannot add their peaks up.
constexpr std::uint64_t kSharedReadBytes = 64ull << 20;

std::mutex& large_read_mutex() {
    static std::mutex mutex;
    return mutex;
}

// ---- reading a whole package ----

// What Package::read checks, entry by entry, with the parts handed to the
// caller or only counted.
class PackageReader {
public:
    PackageReader(zip_t* archive, std::uint64_t file_size, Keep keep)
        : archive_(archive), cap_(unpacked_cap(file_size)), keep_(keep), chunk_(kReadChunk, '\0') {}

    // The most this archive's entries can unpack to, from what its
    // directory says of their compressed data.
    std::uint64_t read_bound(zip_uint64_t count) const {
        std::uint64_t bound = 0;
        for (zip_uint64_t index = 0; index < count && bound < cap_; ++index) {
            auto info = entry_info(archive_, index);
            bound += info.ok() ? std::min(info->producible_size, Package::kMaxPartBytes) : 0;
        }
        return std::min(bound, cap_);
    }

    core::Result<void> read_all(zip_uint64_t count, std::vector<Part>& parts) {
        std::unordered_set<std::string> names;
        for (zip_uint64_t index = 0; index < count; ++index) {
            EntryInfo info = TRY(entry_info(archive_, index));
            Entry entry(zip_fopen_index(archive_, index, 0));
            if (!entry) return core::fail("unreadable zip entry: {}", zip_strerror(archive_));
            if (is_folder_entry(info.name)) continue;
            if (leaves_root(info.name)) {
                return core::fail("the package has an entry named \"{}\" outside its root.", info.name);
            }
            if (!names.insert(info.name).second) {
                return core::fail("the package has two entries named \"{}\".", info.name);
            }

            const std::uint64_t limit = std::min(Package::kMaxPartBytes, cap_ - total_);
            EntryRead read = TRY(read_entry_data(entry.get(), info, limit, chunk_, PastLimit::refuse, keep_));
            if (read.past_limit) return core::fail("{}", too_large(info.name, cap_));
            total_ += read.size;
            if (keep_ == Keep::bytes) {
                parts.push_back(Part{std::move(info.name), std::make_shared<const std::string>(std::move(read.data))});
            } else {
                parts.push_back(Part{std::move(info.name), std::make_shared<const std::string>()});
            }
        }
        return {};
    }

private:
    zip_t* archive_;
    std::uint64_t cap_;
    Keep keep_;
    std::string chunk_;
    std::uint64_t total_ = 0;
};

// Package::read and Package::check: the archive, its entry count, every
// entry in turn, then the presentation part.
core::Result<std::vector<Part>> read_parts(std::string_view bytes, Keep keep) {
    Archive archive = TRY(open_archive(bytes));
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return core::fail(kNotZip, zip_strerror(archive.get()));
    if (static_cast<std::uint64_t>(count) > Package::kMaxEntries) {
        return core::fail("the package has {} entries; more than {} is not a presentation Hub opens.", count,
                          Package::kMaxEntries);
    }
    const auto entries = static_cast<zip_uint64_t>(count);
    PackageReader reader(archive.get(), bytes.size(), keep);
    std::unique_lock<std::mutex> shared;
    if (reader.read_bound(entries) > kSharedReadBytes) shared = std::unique_lock(large_read_mutex());

    std::vector<Part> parts;
    parts.reserve(entries);
    TRY(reader.read_all(entries, parts));
    const bool presentation = std::any_of(parts.begin(), parts.end(), [](const Part& part) {
        return part.name == kPresentationPart;
    });
    if (!presentation) return core::fail(std::string(kNoPresentationText));
    return parts;
}

// ---- writing ----

bool is_stored(std::string_view name) {
    const std::string lower = core::ascii_lower(name);
    return std::any_of(kStoredExtensions.begin(), kStoredExtensions.end(),
                       [&](std::string_view ext) { return lower.ends_with(ext); });
}

// Room for the whole archive if nothing compressed at all: the bytes, each
// entry's two headers with their largest extra fields, deflate's worst-case
// growth, and the closing records. Reserving it up front means the archive is
// never copied while it grows; pages that are never written cost no memory.
std::uint64_t worst_case_archive_size(const std::vector<Part>& parts) {
    std::uint64_t total = 22 + 56 + 20;
    for (const Part& part : parts) {
        const std::uint64_t size = part.bytes->size();
        total += 2 * (46 + 32 + part.name.size()) + size + size / 16000 * 5 + 64;
    }
    return total;
}

// The archive libzip writes, kept in one string. libzip writes it front to
// back and seeks back only to patch a local header, so nearly every write is
// an append.
class ArchiveSink {
public:
    explicit ArchiveSink(std::uint64_t expected) {
        zip_error_init(&error_);
        bytes_.reserve(static_cast<std::size_t>(expected));
    }
    ~ArchiveSink() { zip_error_fini(&error_); }
    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveSink*>(state)->handle(data, length, command);
    }

    // An archive without entries is removed rather than written by libzip;
    // the package's bytes are then the empty archive's closing record.
    std::string take() {
        if (removed_) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
        return std::move(bytes_);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_STAT: return stat(data, length);
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
            case ZIP_SOURCE_OPEN: read_at_ = 0; return 0;
            case ZIP_SOURCE_READ: return read(data, length);
            case ZIP_SOURCE_SEEK: return seek(read_at_, data, length);
            case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(read_at_);
            case ZIP_SOURCE_BEGIN_WRITE: bytes_.clear(); write_at_ = 0; return 0;
            case ZIP_SOURCE_WRITE: return write(data, length);
            case ZIP_SOURCE_SEEK_WRITE: return seek(write_at_, data, length);
            case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(write_at_);
            case ZIP_SOURCE_REMOVE: removed_ = true; bytes_.clear(); return 0;
            case ZIP_SOURCE_ROLLBACK_WRITE: bytes_.clear(); return 0;
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_COMMIT_WRITE:
            case ZIP_SOURCE_FREE: return 0;
            default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    zip_int64_t stat(void* data, zip_uint64_t length) {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = bytes_.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }

    zip_int64_t read(void* data, zip_uint64_t length) {
        const std::uint64_t count = std::min<std::uint64_t>(length, bytes_.size() - std::min<std::uint64_t>(read_at_, bytes_.size()));
        if (count > 0) std::memcpy(data, bytes_.data() + read_at_, count);
        read_at_ += count;
        return static_cast<zip_int64_t>(count);
    }

    zip_int64_t seek(std::uint64_t& position, void* data, zip_uint64_t length) {
        const zip_int64_t target = zip_source_seek_compute_offset(position, bytes_.size(), data, length, &error_);
        if (target < 0) return -1;
        position = static_cast<std::uint64_t>(target);
        return 0;
    }

    zip_int64_t write(const void* data, zip_uint64_t length) {
        const char* from = static_cast<const char*>(data);
        if (write_at_ < bytes_.size()) {
            const std::uint64_t over = std::min<std::uint64_t>(length, bytes_.size() - write_at_);
            std::memcpy(bytes_.data() + write_at_, from, over);
            from += over;
            write_at_ += over;
            length -= over;
        }
        if (length > 0) {
            if (write_at_ > bytes_.size()) bytes_.resize(static_cast<std::size_t>(write_at_));
            bytes_.append(from, static_cast<std::size_t>(length));
            write_at_ += length;
        }
        return static_cast<zip_int64_t>(from - static_cast<const char*>(data) + length);
    }

    std::string bytes_;
    std::uint64_t read_at_ = 0;
    std::uint64_t write_at_ = 0;
    bool removed_ = false;
    zip_error_t error_;
};

// Adds one part as an entry whose bytes libzip reads from the part's own
// buffer when it closes the archive.
core::Result<void> add_entry(zip_t* archive, const Part& part) {
    const std::string& bytes = *part.bytes;
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) return core::fail("could not write {}: {}", part.name, zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return core::fail("could not write {}: {}", part.name, zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Deflate at zlib's default level: libzip's own default is the slowest.
    const bool stored = is_stored(part.name);
    // MS-DOS time 0 and date 0x0021 are 1980-01-01 00:00:00, the earliest the
    // format can say: the archive then depends on the parts alone.
    if (zip_set_file_compression(archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 6) != 0 ||
        zip_file_set_dostime(archive, at, 0, 0x0021, 0) != 0) {
        return core::fail("could not write {}: {}", part.name, zip_strerror(archive));
    }
    return {};
}

}  // namespace

core::Result<Package> Package::read(std::string_view bytes) {
    Package package;
    package.parts_ = TRY(read_parts(bytes, Keep::bytes));
    return package;
}

core::Result<std::vector<Slide>> Package::read_slides(std::string_view bytes) {
    auto opened = ZipEntries::open(bytes);
    if (!opened.ok()) return core::fail(kNotZip, opened.error());
    Package package;
    for (const std::string& name : {std::string(kPresentationPart), rels_part_for(kPresentationPart)}) {
        auto entry = TRY(opened->read(name, kMaxPartBytes));
        if (entry) package.set_part(name, std::move(*entry));
    }
    if (!package.part(kPresentationPart)) return core::fail(std::string(kNoPresentationText));
    return package.slides();
}

core::Result<void> Package::check(std::string_view bytes) {
    TRY(read_parts(bytes, Keep::count_only));
    return {};
}

core::Result<std::string> Package::to_bytes() const {
    ArchiveSink sink(worst_case_archive_size(parts_));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_function_create(&ArchiveSink::callback, &sink, &error);
    zip_t* opened = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (opened == nullptr) {
        if (target) zip_source_free(target);
        return core::fail("could not finish the package: {}", take_error_text(error));
    }
    zip_error_fini(&error);
    Archive archive(opened);

    // Only the first part of a name is ever looked up, and a ZIP archive with
    // two entries of one name means different things to different readers:
    // read() refuses such a file, and later parts of a name are left out.
    std::unordered_set<std::string_view> written;
    const auto write = [&](const Part& part) -> core::Result<void> {
        if (!written.insert(part.name).second) return {};
        return add_entry(archive.get(), part);
    };
    for (const Part& part : parts_) {
        if (part.name == kContentTypesPart) TRY(write(part));
    }
    for (const Part& part : parts_) {
        if (part.name != kContentTypesPart) TRY(write(part));
    }

    if (zip_close(archive.get()) != 0) return core::fail("could not finish the package: {}", zip_strerror(archive.get()));
    archive.release();  // zip_close freed it
    return sink.take();
}

// ---- single entries of any archive ----

struct ZipEntries::Held {
    Archive archive;
};

ZipEntries::ZipEntries(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ZipEntries::ZipEntries(ZipEntries&&) noexcept = default;
ZipEntries& ZipEntries::operator=(ZipEntries&&) noexcept = default;
ZipEntries::~ZipEntries() = default;

core::Result<ZipEntries> ZipEntries::open(std::string_view bytes) {
    Archive archive = TRY(open_any_archive(bytes));
    return ZipEntries(std::make_unique<Held>(Held{std::move(archive)}));
}

core::Result<std::vector<std::string>> ZipEntries::names() const {
    zip_t* archive = held_->archive.get();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return core::fail("{}", zip_strerror(archive));
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::min<zip_int64_t>(count, 1 << 16)));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        names.push_back(TRY(entry_info(archive, index)).name);
    }
    return names;
}

core::Result<std::optional<std::string>> ZipEntries::read(std::string_view name, std::uint64_t limit) const {
    zip_t* archive = held_->archive.get();
    const std::string wanted(name);
    const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::optional<std::string>();
    EntryInfo info = TRY(entry_info(archive, static_cast<zip_uint64_t>(index)));
    // The reader looks one byte past its limit to tell "more" from "exactly".
    limit = std::min(limit, std::numeric_limits<std::uint64_t>::max() - 1);
    Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) return core::fail("could not read {}: {}", wanted, zip_strerror(archive));
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, std::max<std::uint64_t>(limit, 1))), '\0');
    EntryRead read = TRY(read_entry_data(entry.get(), info, limit, chunk, PastLimit::truncate));
    return std::optional<std::string>(std::move(read.data));
}

}  // namespace pptx_file
