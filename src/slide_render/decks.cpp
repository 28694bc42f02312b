// Loading decks: once per content, one load at a time, kept in the deck
// cache; and what a deck tells the front end about itself.
#include "slide_render/caches.h"
#include "slide_render/slide_render.h"

#include "crypto/crypto.h"
#include "model/presentation.h"
#include "pptx/read/import.h"
#include "pptx_file/package.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>

namespace slide_render {

namespace {

constexpr std::size_t kRevisionBytes = 8;

// Loads take turns, so bytes that several callers load together are read
// once. Never held with the cache lock's help: the load lock comes first.
std::mutex& load_lock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

std::atomic<std::uint64_t> g_decks_read{0};

std::string short_hex(std::string_view digest) { return crypto::to_hex(digest.substr(0, kRevisionBytes)); }

// Steps 4 to 7 of a load, with the load lock held and the cache missed.
core::Result<std::shared_ptr<const Deck>> read_deck(std::string_view bytes, std::string revision) {
    auto deck = std::make_shared<Deck>();
    deck->revision = std::move(revision);
    {
        const pptx_file::Package package = TRY(pptx_file::Package::read(bytes));
        const auto slides = TRY(package.slides());
        deck->slides.reserve(slides.size());
        // A part the slide list names again signs the same: hashed once, not
        // once a listing (a small deck can name one slide thousands of times).
        std::unordered_map<std::string_view, std::string> signed_parts;
        for (const auto& slide : slides) {
            auto [signature, fresh] = signed_parts.try_emplace(slide.part);
            if (fresh) signature->second = slide_signature(package, slide.part);
            deck->slides.push_back({slide.id, signature->second});
        }
    }
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto imported = sheetloom_pptx::import(raw);
    g_decks_read.fetch_add(1, std::memory_order_relaxed);
    if (!imported.ok()) return core::fail(fmt::runtime(kUnreadableText), imported.error().display());
    auto presentation = std::make_shared<const sheetloom_model::Presentation>(std::move(imported).value());
    deck->width_pt = presentation->slide_size.width;
    deck->height_pt = presentation->slide_size.height;
    deck->presentation = std::move(presentation);

    std::shared_ptr<const Deck> shared = std::move(deck);
    Caches& record = caches();
    std::lock_guard lock(record.mutex);
    record.decks.insert(shared);
    return shared;
}

}  // namespace

std::string revision_of(std::string_view bytes) { return short_hex(crypto::sha256(bytes)); }

std::shared_ptr<const Deck> cached_deck(std::string_view revision) {
    Caches& record = caches();
    std::lock_guard lock(record.mutex);
    return record.decks.find(revision);
}

core::Result<std::shared_ptr<const Deck>> load(std::string_view bytes) {
    std::string revision = revision_of(bytes);
    if (auto deck = cached_deck(revision)) return deck;
    std::lock_guard loading(load_lock());
    // Someone may have loaded the same bytes while this call waited.
    if (auto deck = cached_deck(revision)) return deck;
    return read_deck(bytes, std::move(revision));
}

std::string slide_signature(const pptx_file::Package& package, std::string_view slide_part) {
    crypto::Sha256 digest;
    if (const auto bytes = package.part(slide_part)) digest.add(*bytes);
    // Unreadable relationships leave the slide's own bytes alone to sign.
    if (const auto rels = package.rels(slide_part); rels.ok()) {
        for (const auto& rel : *rels) {
            if (rel.external) continue;
            digest.add(rel.target);
            if (const auto bytes = package.part(rel.target)) digest.add(*bytes);
        }
    }
    return short_hex(digest.finish());
}

nlohmann::ordered_json Deck::to_json() const {
    auto listed = nlohmann::ordered_json::array();
    for (const auto& slide : slides) listed.push_back({{"id", slide.id}, {"signature", slide.signature}});
    // Keys in sorted order, as every object these pictures' commands build.
    return nlohmann::ordered_json{
        {"height_pt", height_pt},
        {"revision", revision},
        {"slides", std::move(listed)},
        {"width_pt", width_pt},
    };
}

CacheFigures cache_figures() {
    Caches& record = caches();
    std::lock_guard lock(record.mutex);
    return CacheFigures{record.decks.revisions(), record.pictures.size(), record.pictures.total_bytes()};
}

std::uint64_t decks_read() { return g_decks_read.load(std::memory_order_relaxed); }

}  // namespace slide_render
