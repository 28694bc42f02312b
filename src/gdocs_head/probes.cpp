// Picture probes for documents: whether an inline picture is one of our
// charts, found by downloading it and reading the chart data its PNG
// carries. An outcome is kept per "{document}/{object id}"; a download that
// failed is not, so the next probe tries again.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>
#include <vector>

#include "chart_png/chart_png.h"
#include "gdocs_head/head.h"
#include "gslides/pictures.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

namespace asio = boost::asio;

// Downloads of one document's pictures in progress at any time.
constexpr std::size_t kDocProbesInFlight = 6;

// The outcome kept for the key: found says whether there is one at all.
struct KeptProbe {
    bool found = false;
    std::optional<Json> chart_data;
};

KeptProbe kept_probe(const std::string& key) {
    Head& state = head();
    std::lock_guard guard(state.probes_mutex);
    const auto found = state.probes.find(key);
    if (found == state.probes.end()) return KeptProbe{};
    return KeptProbe{true, found->second};
}

void keep_probe(const std::string& key, const std::optional<Json>& chart_data) {
    Head& state = head();
    std::lock_guard guard(state.probes_mutex);
    state.probes.insert_or_assign(key, chart_data);
}

std::optional<Json> chart_data_of(std::string_view bytes) {
    auto extracted = chart_png::extract_chart_data_from_png_bytes(bytes);
    if (!extracted.ok() || !extracted->has_value()) return std::nullopt;
    return std::move(**extracted);
}

// The pictures still to probe and the chart data found so far, shared by
// the workers of one probe_images call; they run on one strand, so they
// never touch it at the same time.
struct DocProbeRound {
    App app;
    std::string document_id;
    std::vector<Image> images;
    std::size_t next = 0;
    ChartDataMap charts = {};
};

// Takes the next picture as soon as its previous probe is done, so the
// round keeps as many downloads going as it has workers.
runtime::Task<void> doc_probe_worker(DocProbeRound& round) {
    while (round.next < round.images.size()) {
        Image image = std::move(round.images[round.next++]);
        std::string object_id = image.object_id;
        auto probing = probe(round.app, round.document_id, std::move(image));
        std::optional<Json> chart_data = co_await std::move(probing);
        if (chart_data) round.charts.insert_or_assign(std::move(object_id), std::move(*chart_data));
    }
}

}  // namespace

runtime::Task<std::optional<Json>> probe(App app, std::string document_id, Image image) {
    const std::string key = probe_key(document_id, image.object_id);
    if (KeptProbe kept = kept_probe(key); kept.found) co_return std::move(kept.chart_data);
    if (!image.content_uri) co_return std::nullopt;
    auto fetching = gslides::client::fetch_bytes(app.google, document_id, std::move(*image.content_uri));
    auto bytes = co_await std::move(fetching);
    if (!bytes.ok()) co_return std::nullopt;
    std::optional<Json> chart_data = chart_data_of(*bytes);
    keep_probe(key, chart_data);
    co_return chart_data;
}

runtime::Task<ChartDataMap> probe_images(App app, Doc doc) {
    DocProbeRound round{std::move(app), std::move(doc.id), std::move(doc.images)};
    if (round.images.empty()) co_return ChartDataMap{};

    // The workers are coroutines of this task on a strand over its own
    // executor; the group ends only when every worker has ended, so `round`
    // outlives them all.
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    using Spawned = decltype(asio::co_spawn(strand, doc_probe_worker(round), asio::deferred));
    std::vector<Spawned> workers;
    const std::size_t count = std::min(kDocProbesInFlight, round.images.size());
    workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        workers.push_back(asio::co_spawn(strand, doc_probe_worker(round), asio::deferred));
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(workers))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    co_return std::move(round.charts);
}

}  // namespace gdocs_head
