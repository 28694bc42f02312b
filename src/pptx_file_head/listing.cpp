// What agents read of a deck before they edit it: its chart pictures, and
// the inspection of its slides.
#include "pptx/inspect.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file_head/head.h"
#include "runtime/runtime.h"

#include <exception>
#include <memory>
#include <utility>

namespace pptx_file_head {
namespace {

namespace fs = std::filesystem;

// Everything of the listing that reads files: done before the session
// table is looked at, so no file is read under its lock.
struct ChartListing {
    // Counts all slides of the deck, also those without a chart picture.
    std::size_t slides = 0;
    std::vector<Json> items;
    bool open_in_powerpoint = false;
};

// Turns the package into plain Json items plus two facts of the deck, so that its caller needs
// neither the package nor the disk afterwards. A package whose slides or charts cannot be listed
// ends here as a bad_request failure, before an item is made.
Outcome<ChartListing> describe_charts(const Package& package, const Deck& deck) {
    auto slides = package.slides();
    if (!slides.ok()) return bad_request(slides.error());
    auto charts = package.charts();
    if (!charts.ok()) return bad_request(charts.error());
    ChartListing listing;
    listing.slides = slides->size();
    for (const ChartInfo& info : *charts) {
        Json item = pptx_file::chart_summary(info, deck.file_id);
        // Only a picture without chart data costs the search for a recovery file. The key is left
        // out when the search finds nothing, so readers must test for it.
        if (!info.chart_data) {
            if (auto recovery = pptx_file::recovery_candidate(deck.path, info)) item["recover_from"] = recovery->string();
        }
        listing.items.push_back(std::move(item));
    }
    listing.open_in_powerpoint = open_in_powerpoint(deck.path);
    return listing;
}

}  // namespace

// Ends with the first step that fails and hands that failure on unchanged. The package goes into a
// shared pointer to const because list_package takes the form that a caller keeping decks between
// requests would pass.
runtime::Task<Outcome<Json>> list(std::optional<std::string> file_path, std::optional<std::string> preview_ref) {
    auto deck = co_await resolve(std::move(file_path), std::move(preview_ref));
    if (!deck.ok()) co_return deck.take_error();
    auto package = co_await read_package(deck->path);
    if (!package.ok()) co_return package.take_error();
    auto read = std::make_shared<const Package>(std::move(*package));
    co_return co_await list_package(std::move(*deck), std::move(read));
}

runtime::Task<Outcome<Json>> list_package(Deck deck, std::shared_ptr<const Package> package) {
    // Captures by reference hold because both parameters live in this coroutine's frame, which
    // waits for the blocking task below.
    auto describe = [&package, &deck] { return describe_charts(*package, deck); };
    // Only a starting value: the try block or the handler replaces it before it is read.
    Outcome<ChartListing> listing = Failure{500, ""};
    try {
        listing = co_await runtime::run_blocking(describe);
    } catch (const std::exception& failure) {
        listing = Failure{500, failure.what()};
    }
    if (!listing.ok()) co_return listing.take_error();

    // One look at the session table, so the listing shows one moment of it.
    const std::unordered_map<std::string, bool> edits = session_edits();
    std::size_t editable = 0;
    for (Json& item : listing->items) {
        const Json* ref = core::json_member(&item, "chart_ref");
        // Sessions are keyed by FileChartRef::to_ref(), so a summary matches only if its chart_ref
        // is spelled exactly that way. An entry whose window has gone still counts as editing,
        // because session_edits() includes stale ones.
        const auto found = edits.find(ref && ref->is_string() ? ref->get<std::string>() : std::string());
        if (found != edits.end()) {
            item["editing"] = true;
            item["unwritten_changes"] = found->second;
        }
        // A deck with five pictures, three of them editable, reports "charts" 3 and "pictures" 5.
        if (item.value("editable", false)) ++editable;
    }
    // Read before the reply is built: the braces below are evaluated from left to right, and
    // "items" moves the vector away before "pictures" is reached.
    const std::size_t pictures = listing->items.size();
    co_return Json{{"charts", editable},
                   {"file_name", file_name_of(deck.path)},
                   {"file_path", deck.path},
                   {"items", std::move(listing->items)},
                   {"open_in_powerpoint", listing->open_in_powerpoint},
                   {"pictures", pictures},
                   {"preview_ref", std::string(kRefPrefix) + deck.file_id},
                   {"slides", listing->slides}};
}

// Takes the same road as list: name the deck, read it, then leave the work to the variant for a
// deck already read.
runtime::Task<Outcome<Json>> inspect(std::optional<std::string> file_path, std::optional<std::string> preview_ref,
                                     std::vector<std::uint64_t> slides) {
    auto deck = co_await resolve(std::move(file_path), std::move(preview_ref));
    if (!deck.ok()) co_return deck.take_error();
    auto package = co_await read_package(deck->path);
    if (!package.ok()) co_return package.take_error();
    auto read = std::make_shared<const Package>(std::move(*package));
    co_return co_await inspect_package(std::move(*deck), std::move(read), std::move(slides));
}

runtime::Task<Outcome<Json>> inspect_package(Deck deck, std::shared_ptr<const Package> package,
                                             std::vector<std::uint64_t> slides) {
    // The return type is spelled out because one branch returns a Failure and the other a Json,
    // which deduction would not unite. The shared package is const, so the deck's own facts are
    // added to the description and not to the package.
    auto describe = [&package, &deck, &slides]() -> Outcome<Json> {
        auto described = pptx::inspect::presentation(*package, deck.file_id, slides);
        if (!described.ok()) return bad_request(described.error());
        (*described)["file_path"] = deck.path;
        (*described)["file_name"] = file_name_of(deck.path);
        (*described)["preview_ref"] = std::string(kRefPrefix) + deck.file_id;
        (*described)["open_in_powerpoint"] = open_in_powerpoint(deck.path);
        return std::move(*described);
    };
    try {
        auto described = co_await runtime::run_blocking(describe);
        co_return described;
    } catch (const std::exception& failure) {
        // A refusal by the inspection arrives as an ordinary outcome above; only a thrown
        // exception becomes this 500.
        co_return Failure{500, failure.what()};
    }
}

}  // namespace pptx_file_head
