/*
 * Stores attachments in a project's folder and reads attachments and CSV files back from it.
 * Writing cleans the given name, opens the attachments folder once and creates the file relative
 * to that descriptor, moving on to numbered names while one is taken. Reading resolves the path
 * fully, checks that the result is a regular file inside the resolved root, and then opens that
 * resolved path, refusing a link in its last part. The functions that take a workspace id look up
 * its root and leave the rest to the same steps.
 */
#include "workspaces/attachments.h"

#include "core/files.h"
#include "core/text.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "workspaces/project_files.h"
#include "workspaces/projects.h"
#include "workspaces/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace workspaces {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Passed as the size limit where a file of any length may be opened.
constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();

// The nine characters that some systems do not allow in file names.
constexpr std::string_view kUnsafeNameCharacters = "<>:\"/\\|?*";

bool is_c0_or_c1_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A descriptor closed when it goes.
class FolderDescriptor {
public:
    // Takes over the descriptor: the caller must not close it as well.
    explicit FolderDescriptor(int fd) : fd_(fd) {}
    // A copy would close the same number twice, and by then it might belong to another open file.
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;
    ~FolderDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// "{stem} ({n}){ending}", the ending being the part from the last dot when
// that dot does not begin the name.
std::string numbered_name(std::string_view name, unsigned n) {
    // The last dot alone counts: "report.tar.gz" becomes "report.tar (2).gz", and ".env" becomes
    // ".env (2)".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
    return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

// The n-th name tried: the name itself first, then its numbered variants
// from 2 on.
std::string candidate_name(std::string_view name, unsigned n) {
    return n == 1 ? std::string(name) : numbered_name(name, n);
}

// The project's "Attachments" folder, made when missing and opened without
// following a link, so nothing put there later can lead the write elsewhere.
core::Result<int> open_attachments_folder(const fs::path& folder) {
    // A folder that is already there is not an error.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return core::fail(fmt::runtime(kCouldNotCreateText), pptx_preview::path_text(folder), ec.message());
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since the calls that build the message may change errno.
        const int err = errno;
        // Either code can mean that a link or a plain file stands where the folder should be, so
        // both get the same explanation.
        const std::string why = err == ELOOP || err == ENOTDIR ? std::string(kAttachmentsInTheWayText) : core::os_error_text(err);
        return core::fail(fmt::runtime(kCouldNotCreateText), pptx_preview::path_text(folder), why);
    }
    return fd;
}

// A relative path of plain names only: not empty, no root, no "." or "..".
bool is_plain_csv_path(std::string_view text) {
    if (text.empty()) return false;
    const fs::path path{std::string(text)};
    // Joining a rooted path to the project's folder would replace the folder instead of extending
    // it.
    if (path.has_root_path()) return false;
    // Judges the text alone, so "data/../x.csv" is refused even where it would stay inside. Links
    // are dealt with later by resolving the path.
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

bool is_regular_inside(const fs::path& canonical, const fs::path& root) {
    // With an error code the check answers false for a file that cannot be examined, instead of
    // throwing.
    std::error_code ec;
    return path_inside(canonical, root) && fs::is_regular_file(canonical, ec);
}

}  // namespace

std::string clean_attachment_name(std::string_view name) {
    // Keeps the part after the last slash: "a/b.txt" gives "b.txt" and "dir/" gives nothing, which
    // ends as the fallback name. A backslash does not separate folders here, so "C:\dir\a.txt"
    // becomes "C__dir_a.txt".
    const std::string last = core::to_utf8_lossy(fs::path(std::string(name)).filename().native());
    std::string cleaned;
    for (std::size_t at = 0; at < last.size();) {
        const core::Utf8Char c = core::decode_utf8(last, at);
        // At least one byte is taken each round, so the loop moves on whatever length the decoder
        // reports.
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        // The test for < 0x80 must come before the cast: U+013A cut down to one byte would look
        // like a colon.
        if (is_c0_or_c1_control(c.value) || (c.value < 0x80 && kUnsafeNameCharacters.find(static_cast<char>(c.value)) !=
                                                          std::string_view::npos)) {
            cleaned += '_';
        } else {
            cleaned.append(last, at, length);
        }
        at += length;
    }
    // Blanks and leading dots go together, so ". . ." leaves nothing.
    std::string_view kept = cleaned;
    // Repeats until a round changes nothing, since removing dots can uncover blanks and the other
    // way round. The name only gets shorter, so this ends.
    for (std::string_view before; before != kept;) {
        before = kept;
        kept = core::trim_unicode_whitespace(kept);
        // For a name of nothing but dots the search gives npos, which min turns into the full
        // length.
        kept.remove_prefix(std::min(kept.find_first_not_of('.'), kept.size()));
    }
    return kept.empty() ? std::string(kUnnamedAttachment) : std::string(kept);
}

// Uses lstat, so a dangling link counts as taken. The answer reserves nothing: another process may
// take the name before the caller does, which is why attach_file relies on exclusive creation
// instead.
fs::path free_path(const fs::path& folder, std::string_view name) {
    for (unsigned n = 1;; ++n) {
        fs::path candidate = folder / candidate_name(name, n);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) return candidate;
    }
}

std::optional<NewFileError> write_new_file(int folder_fd, const std::string& name, std::string_view bytes) {
    const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // The flag tells the caller that the file could not be created, so nothing needs removing and
    // another name may be tried. Returning here also keeps the unlink below away from a file that
    // was already there.
    if (fd < 0) return NewFileError{true, errno};
    int err = 0;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            err = errno;
            break;
        }
        // write may take fewer bytes than asked, so the next round carries on from what was taken.
        done += static_cast<std::size_t>(written);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // close can report a late write error, so it counts too, but it does not replace an earlier
    // one.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return std::nullopt;
    // Half a file is worse than none.
    ::unlinkat(folder_fd, name.c_str(), 0);
    return NewFileError{false, err};
}

core::Result<Json> attach_file(const fs::path& root, std::string_view name, std::string_view bytes) {
    const std::string clean = clean_attachment_name(name);
    const fs::path folder = root / kAttachmentsFolder;
    // The descriptor pins the folder: files are created in the one opened here even if its path is
    // made to point elsewhere meanwhile.
    const FolderDescriptor folder_fd(TRY(open_attachments_folder(folder)));
    for (unsigned n = 1;; ++n) {
        // The exclusive creation is the look: a name anything has (a
        // dangling link too), or one taken a moment ago, fails with EEXIST
        // and the next name is tried.
        const std::string candidate = candidate_name(clean, n);
        const auto failed = write_new_file(folder_fd.get(), candidate, bytes);
        const fs::path target = folder / candidate;
        // EEXIST from creation is the one failure that another name can cure; a full disk or
        // missing permission would fail for each name and must end the loop.
        if (failed && failed->creating && failed->error == EEXIST) continue;
        if (failed) {
            return core::fail(fmt::runtime(kCouldNotWriteFileText), pptx_preview::path_text(target),
                              core::os_error_text(failed->error));
        }
        return Json{{"file_path", pptx_preview::path_text(target)}, {"path", relative_text(target, root)}};
    }
}

core::Result<Json> add_workspace_attachment(std::string_view workspace_id, std::string_view name,
                                            std::string_view bytes) {
    const fs::path root = TRY(workspace_root(workspace_id));
    return attach_file(root, name, bytes);
}

core::Result<std::string> read_workspace_attachment(std::string_view workspace_id, std::string_view path) {
    const fs::path root = TRY(workspace_root(workspace_id));
    std::error_code ec;
    // An absolute path replaces the root in this join, and ".." or a link may lead out of it.
    // Resolving everything first lets the check below judge where the path really ends.
    const fs::path canonical = fs::canonical(root / fs::path(std::string(path)), ec);
    if (ec) return core::fail(fmt::runtime(kGoneFromWorkspaceText), path);
    // The root may itself be reached through a link, so it is resolved too; otherwise files inside
    // it would not share its prefix.
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec) canonical_root = root;
    if (!is_regular_inside(canonical, canonical_root)) return core::fail(fmt::runtime(kOutsideWorkspaceText), path);
    // The checked path is read as it is: a link put there since is refused.
    auto file = core::BoundedFile::open(canonical, kWholeFile, core::BoundedFile::LastLink::refuse);
    if (!file) return core::fail(fmt::runtime(pptx_preview::kCouldNotReadText), path, file.error());
    auto bytes = file->read_rest();
    if (!bytes) return core::fail(fmt::runtime(pptx_preview::kCouldNotReadText), path, bytes.error());
    return std::move(bytes).value();
}

// A last line without a line break counts as well: "a\nb" and "a\nb\n" both have 2 lines, and an
// empty text has 0.
std::size_t count_lines(std::string_view text) {
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

core::Result<Json> read_csv_in(const fs::path& root, std::string_view path) {
    // The trimmed path is used for the lookup and the answer, while errors quote the path as it
    // was given.
    const std::string_view trimmed = core::trim_unicode_whitespace(path);
    if (!is_plain_csv_path(trimmed)) return core::fail(fmt::runtime(kCsvPathText), path);
    const fs::path relative{std::string(trimmed)};
    if (!is_csv(relative)) return core::fail(fmt::runtime(kCsvOnlyText), path);
    std::error_code ec;
    const fs::path canonical = fs::canonical(root / relative, ec);
    if (ec) return core::fail(fmt::runtime(kCsvMissingText), path);
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return core::fail(ec.message());
    if (!is_regular_inside(canonical, canonical_root)) return core::fail(fmt::runtime(kCsvNotInsideText), path);

    auto file = core::BoundedFile::open(canonical, kWholeFile, core::BoundedFile::LastLink::refuse);
    if (!file) return core::fail("{}: {}", path, file.error());
    auto bytes = file->read(kMaxCsvBytes);
    if (!bytes) return core::fail("{}: {}", path, bytes.error());
    // The byte limit can fall inside a character, so the bytes are decoded leniently instead of
    // being refused.
    const std::string decoded = core::to_utf8_lossy(*bytes);
    const std::string_view text = core::first_characters(decoded, kMaxCsvChars);
    // Either limit can shorten the text: the first comparison catches unread bytes, the second
    // characters dropped after decoding.
    const bool cut = bytes->size() < file->size() || text.size() < decoded.size();

    // The line count covers the returned text, so for a shortened file it is not the file's own
    // count.
    Json answer{{"lines", count_lines(text)}, {"path", trimmed}, {"text", text}};
    if (cut) answer["truncated"] = fmt::format(fmt::runtime(kCsvCutText), kMaxCsvChars, file->size());
    return answer;
}

core::Result<Json> read_workspace_csv(std::string_view workspace_id, std::string_view path) {
    const fs::path root = TRY(workspace_root(workspace_id));
    return read_csv_in(root, path);
}

}  // namespace workspaces
