/*
 * Turns a path into an unpacked deck, reusing an earlier result when the file is shown to be the
 * same. load() reads the clock, stats the file and looks in the list; without a usable entry it
 * reads and hashes the bytes, unpacks what is lacking and hands the result to keep(). The list and
 * the counters are shared under mutex_, which is not held while a file is read or unpacked, so two
 * calls may read one file at the same time and the later keep() stays.
 */
#include "deck_editor/loaded_decks.h"

#include "core/files.h"
#include "core/text.h"
#include "pptx_file/package.h"
#include "pptx_file/path_lock.h"
#include "pptx_file_head/head.h"
#include "slide_render/slide_render.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace deck_editor {
namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2'000'000'005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t wall_clock_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

core::Error could_not_read(const std::filesystem::path& path, std::string_view why) {
    return core::Error{fmt::format(pptx_file_head::kCouldNotReadText, core::to_utf8_lossy(path.string()), why)};
}

core::Result<LoadedDecks::Stamp> stamp_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return could_not_read(path, core::os_error_text(errno));
    // stat follows symbolic links, so a link to a regular file passes with its target's inode,
    // while a folder or a FIFO is refused before it is opened.
    if (!S_ISREG(info.st_mode)) return could_not_read(path, "not a regular file");
    return LoadedDecks::Stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                              static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                              nanoseconds(info.st_ctim)};
}

bool has(const LoadedDeck& deck, Need need) { return need == Need::package || deck.pictures != nullptr; }

}  // namespace

LoadedDecks::LoadedDecks(std::chrono::milliseconds settle) : settle_(settle) {}

LoadedDecks::Entry* LoadedDecks::find(const std::string& path) {
    for (auto at = entries_.begin(); at != entries_.end(); ++at) {
        if (at->path != path) continue;
        // splice relinks the node without copying it.
        entries_.splice(entries_.begin(), entries_, at);
        return &entries_.front();
    }
    return nullptr;
}

void LoadedDecks::keep(Entry entry) {
    std::lock_guard lock(mutex_);
    // find() has already moved the entry to the front, and replacing it leaves the size as it was,
    // so the limit needs no check here.
    if (Entry* kept = find(entry.path)) {
        *kept = std::move(entry);
        return;
    }
    entries_.push_front(std::move(entry));
    while (entries_.size() > kMaxKeptDecks) entries_.pop_back();
}

void LoadedDecks::drop(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Paths are compared as spelled: "a.pptx" and "./a.pptx" are two entries.
    entries_.remove_if([key = path.string()](const Entry& entry) { return entry.path == key; });
}

std::shared_ptr<const LoadedDeck> LoadedDecks::unchanged(const std::filesystem::path& path) {
    auto stamp = stamp_of(path);
    if (!stamp.ok()) return nullptr;
    std::lock_guard lock(mutex_);
    Entry* kept = find(path.string());
    // An unsettled entry gives null even when its stamp matches.
    return kept && kept->settled && kept->stamp == *stamp ? kept->deck : nullptr;
}

core::Result<std::shared_ptr<const LoadedDeck>> LoadedDecks::load(const std::filesystem::path& path, Need need) {
    // Taken before the stat: a change after this moment gets times no older
    // than it, less one tick of the file system's clock.
    const std::int64_t asked_ns = wall_clock_ns();
    const Stamp stamp = TRY(stamp_of(path));
    std::shared_ptr<const LoadedDeck> kept;
    {
        std::lock_guard lock(mutex_);
        if (Entry* entry = find(path.string())) {
            if (entry->settled && entry->stamp == stamp && has(*entry->deck, need)) return entry->deck;
            // Held for the hash comparison below, and so that a deck lacking just its pictures
            // need not be unpacked again.
            kept = entry->deck;
        }
    }

    // The stamp was taken before the read, so a change during the read
    // shows in the next call's stamp and is read again then.
    auto read = pptx_file::read_stamped(path, pptx_file::Package::kMaxTotalBytes);
    {
        // Counted before the result is checked, so failed reads count too.
        std::lock_guard lock(mutex_);
        ++figures_.reads;
    }
    if (!read.ok()) {
        drop(path);
        return could_not_read(path, read.error());
    }
    auto fresh = std::make_shared<LoadedDeck>();
    // Copies the shared pointers, not the package. A new LoadedDeck is filled because other calls
    // may hold the kept one.
    if (kept && kept->sha256 == read->stamp.sha256) {
        *fresh = *kept;
    } else {
        fresh->sha256 = read->stamp.sha256;
        auto package = pptx_file::Package::read(read->bytes);
        {
            std::lock_guard lock(mutex_);
            ++figures_.unpacked;
        }
        if (!package.ok()) {
            drop(path);
            return package.take_error();
        }
        fresh->package = std::make_shared<const pptx_file::Package>(std::move(*package));
    }
    if (need == Need::pictures && !fresh->pictures) {
        auto pictures = slide_render::load(read->bytes);
        if (!pictures.ok()) {
            drop(path);
            return pictures.take_error();
        }
        fresh->pictures = std::move(*pictures);
    }

    // With a settle of 2 s and a call at 10 s, times of 7.9 s are settled; 8 s or later is not,
    // and the next load reads the file again.
    const std::int64_t settled_before = asked_ns - std::chrono::nanoseconds(settle_).count();
    const bool settled = stamp.mtime_ns < settled_before && stamp.ctime_ns < settled_before;
    keep(Entry{path.string(), stamp, settled, fresh});
    return std::shared_ptr<const LoadedDeck>(std::move(fresh));
}

LoadedDecks::Figures LoadedDecks::figures() const {
    std::lock_guard lock(mutex_);
    Figures now = figures_;
    now.kept = entries_.size();
    return now;
}

}  // namespace deck_editor
