// The Google Slides head: the Hub's working memory for Google Slides decks.
//
// Routes of the local HTTP API and front-end commands read and inspect
// decks through it, edit their chart pictures in chart sessions (hidden
// renderer windows, sessions.h), write slide edits and charts back in one
// revision-guarded batch (commit.h), fetch slide pictures (thumbnails.h)
// and create decks (create.h).
//
// A chart picture is named "gslides:{presentation}/{slide}/{image}". A
// picture is a chart when its PNG carries chart data; finding that out is a
// probe, cached per picture address for the life of the process.
//
// State and locks. head() holds four maps, each behind its own lock taken
// for one lookup or store only, never across a wait and never two at once,
// and two asynchronous locks held across waits: `write_lock` around a whole
// commit (one at a time), and `open_lock` around opening a chart session or
// starting a one-shot renderer. `write_lock` is always taken before
// `open_lock`, never the other way round.
//
// Failures are chart_channel::Failure pairs (HTTP status, text) that the
// local HTTP API answers unchanged and commands hand on as their text.
#pragma once

#include "chart_channel/chart_channel.h"
#include "chart_channel/outcome.h"
#include "core/json.h"
#include "gslides/client.h"
#include "gslides/gslides.h"
#include "gslides/model.h"
#include "pptx_file/chart_pictures.h"
#include "runtime/forward.h"
#include "runtime/mutex.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace gslides_head {

using chart_channel::Failure;
using chart_channel::Outcome;
using core::Json;
using gslides::GSlidesRef;
using gslides::model::Deck;
using gslides::model::Element;
using gslides::model::Frame;
using gslides::model::Page;

inline constexpr std::string_view kRefPrefix = "gslides:";

// What the head's work reaches: the shell and its chart windows (with the
// bridge's state in AppState), and Google in the grant mode of the work.
struct App {
    chart_channel::Channel channel;
    gslides::client::Google google;
};

// What reading one picture found.
struct Probe {
    enum class Kind { chart, no_chart, failed };
    Kind kind = Kind::failed;
    Json chart_data;      // chart: the chart data the PNG carries
    bool is_png = false;  // no_chart: the bytes begin with the PNG signature
    std::string error;    // failed: why the picture could not be read

    static Probe chart(Json data);
    static Probe no_chart(bool is_png);
    static Probe failed(std::string error);
    bool has_chart() const { return kind == Kind::chart; }
    bool operator==(const Probe&) const = default;
};

using ProbeMap = std::unordered_map<std::string, Probe>;  // picture object id -> probe

// One open chart session.
struct Session {
    std::optional<Frame> frame;  // the picture's frame on its slide
    std::string label;           // the renderer window
    bool edited = false;         // the window holds changes not yet in the deck
};

struct Head {
    std::mutex sessions_mutex;
    std::unordered_map<std::string, Session> sessions;  // chart reference -> session
    std::mutex probes_mutex;
    std::unordered_map<std::string, Probe> probes;  // probe_key -> probe
    std::mutex thumbnails_mutex;
    std::unordered_map<std::string, std::filesystem::path> thumbnails;  // "{deck}/{slide}#{signature}" -> PNG file
    std::mutex decks_mutex;
    std::unordered_map<std::string, Deck> decks;  // presentation id -> last deck read
    // presentation id -> SHA-256 of the reply the cached deck was built from;
    // a later reply with the same bytes reuses that deck instead of parsing.
    std::unordered_map<std::string, std::string> deck_digests;
    runtime::AsyncMutex open_lock;
    runtime::AsyncMutex write_lock;
};

// Made on first use, lives for the whole run.
Head& head();

// 400 with the text.
Failure bad_request(std::string_view message);

// A Google failure as the head answers it (status and text).
Failure head_failure(gslides::client::GError error);

// The deck's address in the Slides editor, on the editor host Google
// access is configured with.
std::string editor_url(const App& app, std::string_view presentation_id);

// The browser extension's chart sessions on the deck's slides: slide id ->
// the session's chart reference; when several name one slide, the last
// listed wins.
std::unordered_map<std::string, std::string> extension_charts(const App& app, std::string_view presentation_id);

// The picture frame of the chart renderers.
pptx_file::Frame file_frame(const Frame& frame);
std::optional<pptx_file::Frame> file_frame(const std::optional<Frame>& frame);

// ---- decks

// The whole deck, fetched from Google, and kept as the presentation's
// cached deck. A reply byte for byte the same as the one the cached deck was
// built from gives that deck again. A Google failure leaves the cache as it
// was.
runtime::Task<Outcome<Deck>> read(App app, std::string presentation_id);

// A copy of the last deck read for the presentation; never calls Google.
std::optional<Deck> cached_deck(std::string_view presentation_id);

inline constexpr std::string_view kChartStyleTargetText = "Pass presentation_url (a Google Slides URL) or a gslides: ref.";

// The chart style of the deck's house style: the deck named by
// `presentation_url` (when not blank), else by a "gslides:" `preview_ref`,
// taken from the deck cache or read. Nothing when the house style gives no
// style member. 400 for a target that names no deck, else the read's failure.
runtime::Task<Outcome<std::optional<Json>>> chart_style(App app, std::optional<std::string> presentation_url,
                                                        std::optional<std::string> preview_ref);

// Replaces the presentation's cached deck; `reply_digest` is the SHA-256 of
// the reply it was built from, empty when it was not built from one.
void store_deck(const std::string& presentation_id, const Deck& deck, std::string reply_digest = {});

// ---- picture probes

// "{deck}/{picture}#{source address}", else "{deck}/{picture}#{content
// address before its first '?'}", else "{deck}/{picture}".
std::string probe_key(std::string_view presentation_id, const Element& picture);

// Whether the picture is a chart, downloaded once per probe key. Failures
// are answered, never kept. Never fails.
runtime::Task<Probe> probe(App app, std::string presentation_id, Element picture);
runtime::Task<std::pair<std::string, Probe>> probe_owned(App app, std::string presentation_id, Element picture);

// Every top-level picture of every slide, at most six downloads at a time.
runtime::Task<ProbeMap> probe_pictures(App app, Deck deck);

}  // namespace gslides_head
