// Presentations and workbooks saved from the editors.
//
// A presentation save holds, at its fullest, the new bytes and one more copy
// of the deck: the existing file is read once (for its backup and its
// charts), only its XML parts and pictures are unpacked to list its charts,
// and it is let go before the new bytes are unpacked whole to check them.
#include "core/json.h"
#include "core/text.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "pptx_file/path_lock.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file/zip_entries.h"
#include "slide_save/slide_save.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

namespace slide_save {

namespace fs = std::filesystem;
using pptx_file::Package;

namespace {

constexpr std::string_view kPresentationStem = "Presentation";
constexpr std::string_view kWorkbookStem = "Workbook";
constexpr std::string_view kPptxExtension = ".pptx";
constexpr std::string_view kXlsxExtension = ".xlsx";
// What a picture's image must begin with to carry chart data.
constexpr std::string_view kPngSignature = "\x89PNG";

bool listing_needs(std::string_view name) {
    const std::string lower = core::ascii_lower(name);
    return lower.ends_with(".xml") || lower.ends_with(".rels");
}

// Adds the entry to the package unless a part of that name is there already
// (the first of a name is the one a package reads). An image that is no PNG
// is only looked at: its first bytes say so, and they are all the listing
// reads of it. False when the entry is missing, unreadable or over the
// package's limits: the whole reader decides about such a deck.
bool add_entry(const pptx_file::ZipEntries& entries, const std::string& name, bool image, Package& package,
               std::unordered_set<std::string>& taken, std::uint64_t& total) {
    if (!taken.insert(name).second) return true;
    if (image) {
        auto start = entries.read(name, kPngSignature.size());
        if (!start.ok() || !start->has_value()) return false;
        if (**start != kPngSignature) {
            package.set_part(name, std::move(**start));
            return true;
        }
    }
    auto data = entries.read(name, Package::kMaxPartBytes + 1);
    if (!data.ok() || !data->has_value()) return false;
    const std::uint64_t size = (*data)->size();
    if (size > Package::kMaxPartBytes || size > Package::kMaxTotalBytes - total) return false;
    total += size;
    package.set_part(name, std::move(**data));
    return true;
}

// The deck with only what its chart listing reads: every XML part, then the
// image of every picture. Nothing when the archive does not read cleanly
// that way.
std::optional<Package> read_for_charts(std::string_view bytes) {
    auto entries = pptx_file::ZipEntries::open(bytes);
    if (!entries) return std::nullopt;
    const auto names = entries->names();
    if (!names || names->size() > Package::kMaxEntries) return std::nullopt;
    const std::unordered_set<std::string> present(names->begin(), names->end());

    Package package;
    std::unordered_set<std::string> taken;
    std::uint64_t total = 0;
    for (const std::string& name : *names) {
        if (listing_needs(name) && !add_entry(*entries, name, false, package, taken, total)) return std::nullopt;
    }
    if (!package.part("ppt/presentation.xml")) return std::nullopt;
    // A listing that fails fails the same way on the whole deck: its XML is
    // all here.
    auto pictures = package.charts();
    if (!pictures) return package;
    for (const pptx_file::ChartInfo& info : *pictures) {
        const auto& media = info.picture.media;
        if (media && present.contains(*media) && !add_entry(*entries, *media, true, package, taken, total)) {
            return std::nullopt;
        }
    }
    return package;
}

bool carries_chart_data(const pptx_file::ChartInfo& info) { return info.from_tags || info.png_has_data; }

std::vector<ChartMark> marks_of(const std::vector<pptx_file::ChartInfo>& infos) {
    std::vector<ChartMark> marks;
    for (const pptx_file::ChartInfo& info : infos) {
        if (!carries_chart_data(info)) continue;
        const pptx_file::Picture& picture = info.picture;
        marks.push_back({picture.slide_id, picture.shape_id, picture.slide_index, picture.name});
    }
    return marks;
}

// The charts of `before` whose identity (slide id, shape id) carries no
// chart data in `after`.
std::vector<ChartMark> lost_charts(const std::vector<ChartMark>& before, const std::vector<ChartMark>& after) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> kept;
    for (const ChartMark& mark : after) kept.emplace(mark.slide_id, mark.shape_id);
    std::vector<ChartMark> lost;
    for (const ChartMark& mark : before) {
        if (!kept.contains({mark.slide_id, mark.shape_id})) lost.push_back(mark);
    }
    return lost;
}

std::string lost_message(const fs::path& copy, const std::vector<ChartMark>& lost) {
    std::vector<std::string> described;
    for (const ChartMark& mark : lost) described.push_back(fmt::format("slide {}: {}", mark.slide_position, mark.name));
    const bool one = lost.size() == 1;
    return fmt::format(fmt::runtime(kChartsLostText), file_name(copy), lost.size(), one ? "" : "s",
                       one ? "its" : "their", fmt::join(described, ", "));
}

// The new deck's charts that carry data, or why the bytes are no deck. The
// unpacked deck goes before the caller writes anything.
core::Result<std::vector<ChartMark>> new_charts(std::string_view bytes) {
    auto package = Package::read(bytes);
    if (!package) return core::fail(fmt::format(fmt::runtime(kUnreadableText), package.error()));
    return marks_of(TRY(package->charts()));
}

// A save into an edited copy that an earlier save wrote beside the file.
core::Result<core::Json> save_into_copy(const fs::path& path, const fs::path& copy, std::string_view bytes) {
    if (!has_zip_signature(bytes)) return core::fail(std::string(kNotPptxText));
    const std::string name = file_name(copy);
    const std::string prefix = fmt::format("{} (edited", core::to_utf8_lossy(path.stem().native()));
    const std::string lower = core::ascii_lower(name);
    if (!same_folder(copy, path) || !name.starts_with(prefix) || lower.size() < 5 || !lower.ends_with(kPptxExtension)) {
        return core::fail(fmt::format(fmt::runtime(kNotACopyText), path_text(copy), path_text(path)));
    }
    if (auto package = Package::read(bytes); !package) {
        return core::fail(fmt::format(fmt::runtime(kUnreadableText), package.error()));
    }
    const pptx_file::PathLock lock = pptx_file::lock_path(copy);
    TRY(pptx_file::write_atomic(copy, bytes));
    return saved(copy, true, fmt::format(fmt::runtime(kSavedToText), name));
}

}  // namespace

core::Result<std::vector<ChartMark>> charts_with_data(std::string_view deck_bytes) {
    if (auto lean = read_for_charts(deck_bytes)) return marks_of(TRY(lean->charts()));
    const Package whole = TRY(Package::read(deck_bytes));
    return marks_of(TRY(whole.charts()));
}

core::Result<core::Json> save_with_backup(const fs::path& path, const std::optional<fs::path>& copy_path,
                                          const fs::path& backup_folder, std::string_view bytes,
                                          core::SystemTime now) {
    if (copy_path) return save_into_copy(path, *copy_path, bytes);

    const std::string stem = stem_or(path, kPresentationStem);
    // Held from reading the file to replacing it, as a commit holds it.
    const pptx_file::PathLock lock = pptx_file::lock_path(path);
    std::vector<ChartMark> before;
    {
        // The file's bytes live only in this block: they are let go before
        // the new bytes are unpacked.
        const auto existing = read_existing(path);
        const fs::path backup = backup_path(backup_folder, path, stem, kPptxExtension, now);
        if (is_existing_file(path) && !something_at(backup)) {
            if (!existing) return core::fail(fmt::format(fmt::runtime(kCouldNotBackUpText), path_text(path), existing.error()));
            TRY(back_up(path, *existing, backup));
        }
        if (!has_zip_signature(bytes)) return core::fail(std::string(kNotPptxText));
        if (!existing) return core::fail(fmt::format(fmt::runtime(kCouldNotReadText), path_text(path), existing.error()));
        before = TRY(charts_with_data(*existing));
    }
    const std::vector<ChartMark> lost = lost_charts(before, TRY(new_charts(bytes)));
    if (lost.empty()) {
        TRY(pptx_file::write_atomic(path, bytes));
        return saved(path, false, kSavedText);
    }
    const fs::path copy = edited_copy_path(path, stem, kPptxExtension);
    const pptx_file::PathLock copy_lock = pptx_file::lock_path(copy);
    TRY(pptx_file::write_atomic(copy, bytes));
    return saved(copy, true, lost_message(copy, lost));
}

core::Result<core::Json> save_workbook(const fs::path& path, const fs::path& backup_folder, std::string_view bytes,
                                       core::SystemTime now) {
    if (!has_zip_signature(bytes)) return core::fail(std::string(kNotXlsxText));
    const pptx_file::PathLock lock = pptx_file::lock_path(path);
    // Only the backup reads the file: a workbook deleted since it was opened
    // is written anew.
    const fs::path backup = backup_path(backup_folder, path, stem_or(path, kWorkbookStem), kXlsxExtension, now);
    if (!something_at(backup) && is_existing_file(path)) {
        auto existing = read_existing(path);
        if (!existing) return core::fail(fmt::format(fmt::runtime(kCouldNotBackUpText), path_text(path), existing.error()));
        TRY(back_up(path, *existing, backup));
    }
    TRY(pptx_file::write_atomic(path, bytes));
    return saved(path, false, kSavedText);
}

}  // namespace slide_save
