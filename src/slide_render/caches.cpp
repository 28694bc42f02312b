#include "slide_render/caches.h"

#include <algorithm>

namespace slide_render {

std::shared_ptr<const Deck> DeckCache::find(std::string_view revision) {
    const auto it = std::find_if(decks_.begin(), decks_.end(),
                                 [&](const std::shared_ptr<const Deck>& deck) { return deck->revision == revision; });
    if (it == decks_.end()) return nullptr;
    decks_.splice(decks_.begin(), decks_, it);
    return decks_.front();
}

void DeckCache::insert(std::shared_ptr<const Deck> deck) {
    decks_.push_front(std::move(deck));
    while (decks_.size() > capacity_) decks_.pop_back();
}

std::vector<std::string> DeckCache::revisions() const {
    std::vector<std::string> out;
    out.reserve(decks_.size());
    for (const auto& deck : decks_) out.push_back(deck->revision);
    return out;
}

std::optional<Png> PictureCache::find(const PictureKey& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
    if (it == entries_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it);
    return entries_.front().png;
}

void PictureCache::insert(PictureKey key, Png png) {
    total_ += png ? png->size() : 0;
    entries_.push_front(Entry{std::move(key), std::move(png)});
    while (total_ > budget_ && entries_.size() > 1) {
        const Entry& last = entries_.back();
        total_ -= last.png ? last.png->size() : 0;
        entries_.pop_back();
    }
}

Caches& caches() {
    // Never destroyed: picture threads may still finish a request while the
    // process exits.
    static Caches* const record = new Caches();
    return *record;
}

}  // namespace slide_render
