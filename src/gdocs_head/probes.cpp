// Picture probes for documents: whether an inline picture is one of our
// charts, found by downloading it and reading the chart data its PNG
// carries. An outcome is kept per "{document}/{object id}"; a download that
// failed is not, so the next probe tries again.
#include <functional>
#include <utility>
#include <vector>

#include "chart_png/chart_png.h"
#include "gdocs_head/head.h"
#include "gslides/pictures.h"
#include "runtime/limited.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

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
    ChartDataMap charts;
    // The items run on one strand, so `charts` needs no lock.
    std::function<runtime::Task<void>(std::size_t)> probe_one = [&](std::size_t i) -> runtime::Task<void> {
        std::string object_id = doc.images[i].object_id;
        std::optional<Json> chart_data = co_await probe(app, doc.id, std::move(doc.images[i]));
        if (chart_data) charts.insert_or_assign(std::move(object_id), std::move(*chart_data));
    };
    auto probing = runtime::for_each_limited(doc.images.size(), kDocProbesInFlight, std::move(probe_one));
    co_await std::move(probing);
    co_return charts;
}

}  // namespace gdocs_head
