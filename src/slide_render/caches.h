// The two caches behind slide pictures, as plain values: the last decks and
// the pictures drawn from them, each kept most recently used first. They
// hold no lock of their own; the process-wide record (caches()) guards both
// with one mutex, held only to search, move, insert and evict.
#pragma once

#include "slide_render/slide_render.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace slide_render {

class DeckCache {
public:
    explicit DeckCache(std::size_t capacity) : capacity_(capacity) {}

    // The deck of that revision, moved to the front; null when absent.
    std::shared_ptr<const Deck> find(std::string_view revision);
    // Puts the deck first and drops the least recently used beyond the
    // capacity (a dropped deck lives on while someone still holds it).
    void insert(std::shared_ptr<const Deck> deck);
    std::vector<std::string> revisions() const;

private:
    std::size_t capacity_;
    std::list<std::shared_ptr<const Deck>> decks_;
};

struct PictureKey {
    std::string revision;
    std::uint64_t index = 0;
    std::uint32_t width = 0;  // clamped
    bool operator==(const PictureKey&) const = default;
};

class PictureCache {
public:
    explicit PictureCache(std::uint64_t budget_bytes) : budget_(budget_bytes) {}

    // The picture, moved to the front; nothing when absent.
    std::optional<Png> find(const PictureKey& key);
    // Puts the picture first, then drops least recently used pictures while
    // the total is over the budget and more than one picture is left: a
    // single picture larger than the budget stays until the next one comes.
    // A second copy of a key (two requests that drew it at once) is kept as
    // its own entry and ages out like any other.
    void insert(PictureKey key, Png png);

    std::size_t size() const { return entries_.size(); }
    std::uint64_t total_bytes() const { return total_; }

private:
    struct Entry {
        PictureKey key;
        Png png;
    };
    std::uint64_t budget_;
    std::uint64_t total_ = 0;
    std::list<Entry> entries_;
};

// The process-wide caches, made on first use.
struct Caches {
    std::mutex mutex;
    DeckCache decks{kDeckCacheSize};
    PictureCache pictures{kPictureCacheBytes};
};
Caches& caches();

}  // namespace slide_render
