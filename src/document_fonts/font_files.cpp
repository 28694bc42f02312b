#include "document_fonts/document_fonts.h"

#include "core/files.h"
#include "core/text.h"
#include "document_fonts/font_names.h"
#include "paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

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

    // All of it; nothing when the file no longer has the size it had.
    std::optional<std::string> read_whole() const {
        std::string bytes(static_cast<std::size_t>(size_), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

private:
    explicit FontFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// What one search knows of a candidate: its squashed name at once, its size
// and family names once a family first leads to it (a file that does not
// open as a font has none), and whether its content is already taken.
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

bool fits(std::uint64_t size, std::uint64_t total) {
    return size <= kMaxFontFileBytes && size <= kMaxReplyFontBytes - total;
}

bool already_held(const std::vector<std::string>& files, const std::string& bytes) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& held) { return held == bytes; });
}

class Search {
public:
    explicit Search(std::span<const fs::path> folders) {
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
    }

    void add_family(const std::string& family) {
        const std::string key = squash(family);
        if (key.empty()) return;
        for (Candidate& candidate : candidates_) {
            if (candidate.taken || !candidate.squashed_name.starts_with(key)) continue;
            if (!candidate.probed) probe(candidate, reader_);
            if (!candidate.openable || !fits(candidate.size, total_)) continue;
            if (!names_include(candidate.names, family)) continue;
            take(candidate);
        }
    }

    std::vector<std::string> take_files() { return std::move(files_); }

private:
    void take(Candidate& candidate) {
        const auto file = FontFile::open(candidate.path);
        if (!file || !fits(file->size(), total_)) return;
        auto bytes = file->read_whole();
        if (!bytes) return;
        candidate.taken = true;
        if (already_held(files_, *bytes)) return;
        total_ += bytes->size();
        files_.push_back(std::move(*bytes));
    }

    FontNameReader reader_;
    std::vector<Candidate> candidates_;
    std::vector<std::string> files_;
    std::uint64_t total_ = 0;
};

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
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
    font_search::Search search(folders);
    for (const std::string& family : families) search.add_family(family);
    return search.take_files();
}

std::string pack_reply(std::vector<std::string> files) {
    std::size_t size = 4;
    for (const std::string& file : files) size += 4 + file.size();
    std::string reply;
    reply.reserve(size);
    font_search::append_u32(reply, static_cast<std::uint32_t>(files.size()));
    for (std::string& file : files) {
        font_search::append_u32(reply, static_cast<std::uint32_t>(file.size()));
        reply += file;
        // The reply grows as the files go, so the fonts are held about once.
        std::string().swap(file);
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
    return pack_reply(installed_font_files(families, folders));
}

}  // namespace document_fonts
