// Picture probes: whether a deck's picture is one of our charts, found by
// downloading it once per picture address and reading the chart data its
// PNG carries.
#include <fmt/format.h>

#include <functional>
#include <vector>

#include "chart_png/chart_png.h"
#include "gslides/pictures.h"
#include "gslides_head/head.h"
#include "runtime/limited.h"
#include "runtime/runtime.h"

namespace gslides_head {

namespace {

// Decides whether a picture's PNG carries chart data and remembers the answer in the shared probe
// table. probe looks in the table, downloads on a miss and stores what the bytes showed;
// probe_pictures runs it over a deck's pictures, a limited number at a time, and gathers the
// results by object id. A failed download is not stored, so a later call tries again.
constexpr std::string_view kNoContentUrlText = "Google reports no content URL for this image";
// Downloads of one deck's pictures in progress at any time.
constexpr std::size_t kProbesInFlight = 6;

// The hex escape ends at the P, which is no hex digit, so four bytes are compared.
bool starts_with_png_signature(std::string_view bytes) { return bytes.starts_with("\x89PNG"); }

// Bytes the extractor rejects count as "no chart" and not as a failure, so this answer is stored
// too. The flag records whether they at least began like a PNG, which later picks the message for
// the user.
Probe probe_of_bytes(std::string_view bytes) {
    auto extracted = chart_png::extract_chart_data_from_png_bytes(bytes);
    if (!extracted.ok()) return Probe::no_chart(starts_with_png_signature(bytes));
    if (!extracted->has_value()) return Probe::no_chart(true);
    return Probe::chart(std::move(**extracted));
}

// Hands out a copy, so the caller holds no reference into the table once the lock is released.
std::optional<Probe> stored_probe(const std::string& key) {
    Head& state = head();
    std::lock_guard guard(state.probes_mutex);
    const auto found = state.probes.find(key);
    if (found == state.probes.end()) return std::nullopt;
    return found->second;
}

void store_probe(const std::string& key, const Probe& probe) {
    Head& state = head();
    std::lock_guard guard(state.probes_mutex);
    state.probes.insert_or_assign(key, probe);
}

// Pictures inside groups are not collected. The elements are copies, which lets probe_pictures
// move them out one by one.
std::vector<Element> top_level_pictures(const Deck& deck) {
    std::vector<Element> pictures;
    for (const Page& slide : deck.slides) {
        for (const Element& element : slide.elements) {
            if (element.kind == "picture") pictures.push_back(element);
        }
    }
    return pictures;
}

}  // namespace

// The source address is preferred; otherwise the content address is cut at its "?", so a new query
// string does not cause a new download. Deck "p", picture "i" and content address "u?k=1" give
// "p/i#u". Without a "?" the whole address is used.
std::string probe_key(std::string_view presentation_id, const Element& picture) {
    if (picture.source_url) return fmt::format("{}/{}#{}", presentation_id, picture.object_id, *picture.source_url);
    if (!picture.content_url) return fmt::format("{}/{}", presentation_id, picture.object_id);
    const std::string_view content_url = *picture.content_url;
    return fmt::format("{}/{}#{}", presentation_id, picture.object_id, content_url.substr(0, content_url.find('?')));
}

runtime::Task<Probe> probe(App app, std::string presentation_id, Element picture) {
    const std::string key = probe_key(presentation_id, picture);
    // The table is asked before the content address is checked, so a picture that has a source
    // address but no content address can still be answered from an earlier probe.
    if (auto known = stored_probe(key)) co_return std::move(*known);
    if (!picture.content_url) co_return Probe::failed(std::string(kNoContentUrlText));
    auto bytes = co_await gslides::client::fetch_bytes(app.google, presentation_id, *picture.content_url);
    if (!bytes.ok()) co_return Probe::failed(bytes.error().message());
    Probe found = probe_of_bytes(*bytes);
    store_probe(key, found);
    co_return found;
}

runtime::Task<std::pair<std::string, Probe>> probe_owned(App app, std::string presentation_id, Element picture) {
    // Copied first, because the picture is moved into the probe on the next line.
    std::string object_id = picture.object_id;
    Probe found = co_await probe(std::move(app), std::move(presentation_id), std::move(picture));
    co_return std::pair<std::string, Probe>(std::move(object_id), std::move(found));
}

runtime::Task<ProbeMap> probe_pictures(App app, Deck deck) {
    std::vector<Element> pictures = top_level_pictures(deck);
    ProbeMap probes;
    // The items run on one strand, so `probes` needs no lock.
    std::function<runtime::Task<void>(std::size_t)> probe_one = [&](std::size_t i) -> runtime::Task<void> {
        auto [object_id, found] = co_await probe_owned(app, deck.id, std::move(pictures[i]));
        probes.insert_or_assign(std::move(object_id), std::move(found));
    };
    // probe_one refers to locals of this coroutine, so the probing must be awaited here before
    // they go out of scope.
    auto probing = runtime::for_each_limited(pictures.size(), kProbesInFlight, std::move(probe_one));
    co_await std::move(probing);
    co_return probes;
}

}  // namespace gslides_head
