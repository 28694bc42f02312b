#include "document_fonts/document_fonts.h"

#include "core/env.h"
#include "core/files.h"
#include "core/text.h"
#include "document_fonts/font_names.h"
#include "paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace document_fonts {
namespace fs = std::filesystem;

namespace font_search {

constexpr std::array<std::string_view, 2> kSystemFolders = {"/usr/share/fonts", "/usr/local/share/fonts"};
constexpr std::array<std::string_view, 2> kHomeFolders = {".local/share/fonts", ".fonts"};
constexpr std::array<std::string_view, 3> kFontExtensions = {"ttf", "otf", "ttc"};

bool has_font_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty()) return false;
    extension = core::ascii_lower(std::string_view(extension).substr(1));
    return std::find(kFontExtensions.begin(), kFontExtensions.end(), extension) != kFontExtensions.end();
}

// A font file held open for as long as it is looked at. It is opened without
// blocking and kept only when it is a regular file, so a FIFO or a device
// that found its way into a font folder is passed over at once.
class FontFile {
public:
    static std::optional<FontFile> open(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return std::nullopt;
        FontFile file(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
        file.size_ = static_cast<std::uint64_t>(info.st_size);
        return file;
    }

    FontFile(FontFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    FontFile& operator=(FontFile&&) = delete;
    ~FontFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }

    // Its `size()` bytes into `out`; false when the file no longer has them.
    bool read_into(char* out) const {
        std::uint64_t done = 0;
        while (done < size_) {
            const ssize_t got = ::pread(fd_, out + done, static_cast<std::size_t>(size_ - done), static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    explicit FontFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// What one search knows of a candidate: its squashed name at once, its size
// and family names once a family leads to it (a file that does not open as a
// font has none), and whether its content is already taken.
struct Candidate {
    fs::path path;
    std::string squashed_name;
    bool probed = false;
    bool openable = false;
    std::uint64_t size = 0;
    std::vector<std::string> names;
    bool taken = false;
};

void probe(Candidate& candidate, const FontNameReader& reader) {
    candidate.probed = true;
    const auto file = FontFile::open(candidate.path);
    if (!file) return;
    candidate.openable = true;
    candidate.size = file->size();
    // A file past the size limit is never read, not even its names.
    if (candidate.size > kMaxFontFileBytes) return;
    if (auto names = reader.family_names_of_file(file->fd(), file->size())) candidate.names = std::move(*names);
}

// FreeType takes some tens of microseconds to open a face, and one family
// (Noto Sans) leads to two hundred files, so names are read on a few threads
// at once, each with a FreeType of its own. A thread that cannot be started
// leaves its share to the others.
constexpr std::size_t kMaxProbeThreads = 4;
constexpr std::size_t kProbesPerThread = 32;

void probe_all(const std::vector<Candidate*>& wanted) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const FontNameReader reader;
        for (std::size_t i = next++; i < wanted.size(); i = next++) probe(*wanted[i], reader);
    };
    const std::size_t threads = std::min({kMaxProbeThreads, core::usable_cores(),
                                          (wanted.size() + kProbesPerThread - 1) / kProbesPerThread});
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

bool fits(std::uint64_t size, std::uint64_t total) {
    return size <= kMaxFontFileBytes && size <= kMaxReplyFontBytes - total;
}

void put_u32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The files found so far, packed as the reply sends them. Each file is read
// straight into its place, and the caller reserves room for all the files
// that can match, so the fonts are neither copied nor moved again.
class PackedFiles {
public:
    explicit PackedFiles(std::uint64_t room) {
        bytes_.reserve(static_cast<std::size_t>(room));
        bytes_.assign(4, '\0');
    }

    std::uint64_t total() const { return total_; }

    enum class Added { yes, copy, unreadable };

    // Reads the file in. A file whose content is already held is read and
    // left out.
    Added add(const FontFile& file) {
        const std::size_t start = bytes_.size();
        const auto size = static_cast<std::size_t>(file.size());
        bytes_.resize(start + 4 + size);
        char* content = bytes_.data() + start + 4;
        if (!file.read_into(content)) {
            bytes_.resize(start);
            return Added::unreadable;
        }
        if (held(std::string_view(content, size))) {
            bytes_.resize(start);
            return Added::copy;
        }
        put_u32(bytes_.data() + start, static_cast<std::uint32_t>(size));
        files_.emplace_back(start + 4, size);
        total_ += size;
        return Added::yes;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> files;
        for (const auto& [offset, size] : files_) files.emplace_back(bytes_, offset, size);
        return files;
    }

    std::string take_reply() {
        put_u32(bytes_.data(), static_cast<std::uint32_t>(files_.size()));
        return std::move(bytes_);
    }

private:
    bool held(std::string_view content) const {
        return std::any_of(files_.begin(), files_.end(), [&](const auto& file) {
            return file.second == content.size() && std::string_view(bytes_).substr(file.first, file.second) == content;
        });
    }

    std::string bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> files_;  // offset and size of each file's content
    std::uint64_t total_ = 0;
};

class Search {
public:
    Search(const FamilyList& families, std::span<const fs::path> folders) {
        std::vector<fs::path> paths;
        for (const fs::path& folder : folders) font_files(folder, 0, paths);
        candidates_.reserve(paths.size());
        for (fs::path& path : paths) {
            std::string squashed = squash(core::to_utf8_lossy(path.stem().string()));
            Candidate candidate;
            candidate.path = std::move(path);
            candidate.squashed_name = std::move(squashed);
            candidates_.push_back(std::move(candidate));
        }
        for (const std::string& family : families) keys_.push_back(squash(family));
        probe_all(led_to());
        packed_.emplace(room_for(families));
        for (std::size_t i = 0; i < families.size(); ++i) add_family(families[i], keys_[i]);
    }

    PackedFiles& packed() { return *packed_; }

private:
    // The candidates some family's key leads to: those whose names are read.
    std::vector<Candidate*> led_to() {
        std::vector<Candidate*> led;
        for (Candidate& candidate : candidates_) {
            const bool wanted = std::any_of(keys_.begin(), keys_.end(), [&](const std::string& key) {
                return !key.empty() && candidate.squashed_name.starts_with(key);
            });
            if (wanted) led.push_back(&candidate);
        }
        return led;
    }

    // The reply's size if every file that carries one of the families came
    // in, within the budget.
    std::uint64_t room_for(const FamilyList& families) const {
        std::uint64_t room = 4;
        for (const Candidate& candidate : candidates_) {
            if (!candidate.probed || !candidate.openable || candidate.size > kMaxFontFileBytes) continue;
            const bool carries = std::any_of(families.begin(), families.end(), [&](const std::string& family) {
                return names_include(candidate.names, family);
            });
            if (carries) room += 4 + candidate.size;
        }
        return std::min<std::uint64_t>(room, 4 + 4 * candidates_.size() + kMaxReplyFontBytes);
    }

    void add_family(const std::string& family, const std::string& key) {
        if (key.empty()) return;
        for (Candidate& candidate : candidates_) {
            if (candidate.taken || !candidate.squashed_name.starts_with(key)) continue;
            if (!candidate.openable || !fits(candidate.size, packed_->total())) continue;
            if (!names_include(candidate.names, family)) continue;
            take(candidate);
        }
    }

    void take(Candidate& candidate) {
        const auto file = FontFile::open(candidate.path);
        if (!file || !fits(file->size(), packed_->total())) return;
        // Added or left out as a copy, its content is in the list either way.
        candidate.taken = packed_->add(*file) != PackedFiles::Added::unreadable;
    }

    std::vector<Candidate> candidates_;
    std::vector<std::string> keys_;
    std::optional<PackedFiles> packed_;
};

void append_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    put_u32(bytes, value);
    out.append(bytes, 4);
}

}  // namespace font_search

std::vector<fs::path> font_folders() {
    std::vector<fs::path> folders(font_search::kSystemFolders.begin(), font_search::kSystemFolders.end());
    if (auto home = paths::user_home_dir()) {
        for (const std::string_view inside : font_search::kHomeFolders) folders.push_back(*home / inside);
    }
    return folders;
}

void font_files(const fs::path& folder, int depth, std::vector<fs::path>& candidates) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return;
        const fs::directory_entry& entry = *entries;
        std::error_code kind_error;
        const bool is_folder = entry.is_directory(kind_error);
        if (kind_error) continue;
        if (is_folder) {
            if (depth < kMaxFolderDepth) font_files(entry.path(), depth + 1, candidates);
        } else if (font_search::has_font_extension(entry.path())) {
            candidates.push_back(entry.path());
        }
    }
}

std::vector<std::string> installed_font_files(const FamilyList& families) {
    const std::vector<fs::path> folders = font_folders();
    return installed_font_files(families, folders);
}

std::vector<std::string> installed_font_files(const FamilyList& families, std::span<const fs::path> folders) {
    if (families.empty()) return {};
    font_search::Search search(families, folders);
    return search.packed().files();
}

std::string pack_reply(const std::vector<std::string>& files) {
    std::size_t size = 4;
    for (const std::string& file : files) size += 4 + file.size();
    std::string reply;
    reply.reserve(size);
    font_search::append_u32(reply, static_cast<std::uint32_t>(files.size()));
    for (const std::string& file : files) {
        font_search::append_u32(reply, static_cast<std::uint32_t>(file.size()));
        reply += file;
    }
    return reply;
}

core::Result<std::string> document_font_reply(const fs::path& path, std::span<const fs::path> folders) {
    // No file is larger than the largest offset; the bound only keeps a FIFO
    // or a device from being read.
    auto bytes = core::read_bounded_file(path, std::numeric_limits<std::int64_t>::max());
    if (!bytes) {
        return core::fail(fmt::format(fmt::runtime(kCouldNotReadText), core::to_utf8_lossy(path.string()), bytes.error()));
    }
    const FamilyList families = document_families(path, *bytes);
    std::string().swap(*bytes);
    if (families.empty()) return pack_reply({});
    font_search::Search search(families, folders);
    return search.packed().take_reply();
}

}  // namespace document_fonts
