// The decks the editor has read, kept between calls so that an agent's run of
// inspections and pictures on one file reads and unpacks it once.
//
// A kept deck is answered again only while the file's stamp is the one it was
// read under: device, inode, size, modification and change times. Renaming a
// new file into place changes the inode, a write changes the times, and a
// program that puts the modification time back still moves the change time,
// which nobody can set. What the stamp cannot show is a second change within
// one tick of the file system's clock, so a stamp is trusted on its own only
// once its times are older than `settle` at the moment it was taken; until
// then every call reads the file again and compares its SHA-256, and a file
// whose bytes did not change keeps its unpacked deck. Anything else is read
// afresh: a kept deck never answers for a file that changed.
//
// At most kMaxKeptDecks files are kept, the least recently used dropped
// first, and "close" drops its file's deck at once.
//
// Everything here blocks (stat, file reads, unpacking, importing): callers on
// the run time use runtime::run_blocking.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace pptx_file {
class Package;
}
namespace slide_render {
struct Deck;
}

namespace deck_editor {

inline constexpr std::size_t kMaxKeptDecks = 4;
// Longer than the coarsest clock of the file systems a deck is kept on.
inline constexpr std::chrono::milliseconds kSettle{2000};

// One read of a deck; never changed once made, shared by the calls using it.
struct LoadedDeck {
    std::string sha256;  // 32 raw bytes, of the bytes read
    std::shared_ptr<const pptx_file::Package> package;
    // What the slide pictures are drawn from: imported the first time a
    // call asks for a picture, and kept with the package from then on.
    std::shared_ptr<const slide_render::Deck> pictures;
};

enum class Need { package, pictures };

class LoadedDecks {
public:
    explicit LoadedDecks(std::chrono::milliseconds settle = kSettle);

    // The deck the file at `path` holds now, with what `need` asks for; the
    // kept one when the file is unchanged. Errors: "Could not read {}: {}",
    // the package reader's refusal, the picture importer's.
    core::Result<std::shared_ptr<const LoadedDeck>> load(const std::filesystem::path& path, Need need);

    // The kept deck when the file's stamp alone shows it unchanged (one
    // stat); null when there is none or the file has to be read to tell.
    std::shared_ptr<const LoadedDeck> unchanged(const std::filesystem::path& path);

    void drop(const std::filesystem::path& path);

    // How often files were read and unpacked, and how many decks are kept.
    struct Figures {
        std::uint64_t reads = 0;
        std::uint64_t unpacked = 0;
        std::size_t kept = 0;
    };
    Figures figures() const;

    // The parts of the stat that change whenever the file does.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const Stamp&) const = default;
    };

private:
    struct Entry {
        std::string path;
        Stamp stamp;
        bool settled = false;  // the stamp alone tells a change
        std::shared_ptr<const LoadedDeck> deck;
    };

    // The entry of `path` moved to the front, or null. Under mutex_.
    Entry* find(const std::string& path);
    void keep(Entry entry);

    const std::chrono::milliseconds settle_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    Figures figures_;
};

}  // namespace deck_editor
