// Picture probes: whether a deck's picture is one of our charts, found by
// downloading it once per picture address and reading the chart data its
// PNG carries.
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <vector>

#include "chart_png/chart_png.h"
#include "gslides/pictures.h"
#include "gslides_head/head.h"
#include "runtime/runtime.h"

namespace gslides_head {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kNoContentUrlText = "Google reports no content URL for this image";
// Downloads of one deck's pictures in progress at any time.
constexpr std::size_t kProbesInFlight = 6;

bool starts_with_png_signature(std::string_view bytes) { return bytes.starts_with("\x89PNG"); }

Probe probe_of_bytes(std::string_view bytes) {
    auto extracted = chart_png::extract_chart_data_from_png_bytes(bytes);
    if (!extracted.ok()) return Probe::no_chart(starts_with_png_signature(bytes));
    if (!extracted->has_value()) return Probe::no_chart(true);
    return Probe::chart(std::move(**extracted));
}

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

std::vector<Element> top_level_pictures(const Deck& deck) {
    std::vector<Element> pictures;
    for (const Page& slide : deck.slides) {
        for (const Element& element : slide.elements) {
            if (element.kind == "picture") pictures.push_back(element);
        }
    }
    return pictures;
}

// The pictures still to probe and the probes gathered so far, shared by the
// workers of one probe_pictures call. The workers run on one strand, so
// they never touch it at the same time.
struct ProbeRound {
    App app;
    std::string presentation_id;
    std::vector<Element> pictures;
    std::size_t next = 0;
    ProbeMap probes = {};
};

// Takes the next picture as soon as its previous probe is done, so the
// round keeps as many downloads going as it has workers.
runtime::Task<void> probe_worker(ProbeRound& round) {
    while (round.next < round.pictures.size()) {
        Element picture = std::move(round.pictures[round.next++]);
        auto [object_id, found] = co_await probe_owned(round.app, round.presentation_id, std::move(picture));
        round.probes.insert_or_assign(std::move(object_id), std::move(found));
    }
}

}  // namespace

std::string probe_key(std::string_view presentation_id, const Element& picture) {
    if (picture.source_url) return fmt::format("{}/{}#{}", presentation_id, picture.object_id, *picture.source_url);
    if (!picture.content_url) return fmt::format("{}/{}", presentation_id, picture.object_id);
    const std::string_view content_url = *picture.content_url;
    return fmt::format("{}/{}#{}", presentation_id, picture.object_id, content_url.substr(0, content_url.find('?')));
}

runtime::Task<Probe> probe(App app, std::string presentation_id, Element picture) {
    const std::string key = probe_key(presentation_id, picture);
    if (auto known = stored_probe(key)) co_return std::move(*known);
    if (!picture.content_url) co_return Probe::failed(std::string(kNoContentUrlText));
    auto bytes = co_await gslides::client::fetch_bytes(app.google, presentation_id, *picture.content_url);
    if (!bytes.ok()) co_return Probe::failed(bytes.error().message());
    Probe found = probe_of_bytes(*bytes);
    store_probe(key, found);
    co_return found;
}

runtime::Task<std::pair<std::string, Probe>> probe_owned(App app, std::string presentation_id, Element picture) {
    std::string object_id = picture.object_id;
    Probe found = co_await probe(std::move(app), std::move(presentation_id), std::move(picture));
    co_return std::pair<std::string, Probe>(std::move(object_id), std::move(found));
}

runtime::Task<ProbeMap> probe_pictures(App app, Deck deck) {
    ProbeRound round{std::move(app), deck.id, top_level_pictures(deck)};
    if (round.pictures.empty()) co_return ProbeMap{};

    // The workers are coroutines of this task, on a strand over its own
    // executor; no thread of ours is started and the shared round needs no
    // lock. The group ends only when every worker has ended, cancelled or
    // not, so `round` outlives them all.
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    using Spawned = decltype(asio::co_spawn(strand, probe_worker(round), asio::deferred));
    std::vector<Spawned> workers;
    const std::size_t count = std::min(kProbesInFlight, round.pictures.size());
    for (std::size_t i = 0; i < count; ++i)
        workers.push_back(asio::co_spawn(strand, probe_worker(round), asio::deferred));
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(workers))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    co_return std::move(round.probes);
}

}  // namespace gslides_head
