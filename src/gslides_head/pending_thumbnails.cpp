// Placeholder until the thumbnails land.
#include "gslides_head/thumbnails.h"
#include "runtime/runtime.h"

namespace gslides_head {
// Fails the thumbnail calls at once, without reading a deck or asking Google. thumbnail_png
// reports a network error in the client's own error type, while the other three return a 501
// outcome.
runtime::Task<gslides::client::GResult<std::filesystem::path>> thumbnail_png(App, std::string, Deck, std::string) {
    co_return gslides::client::GError(gslides::client::Network{"pending"});
}
runtime::Task<Outcome<std::string>> slide_png(App, std::string, std::string) { co_return Failure{501, "pending"}; }
runtime::Task<Outcome<Json>> slide_map(App, std::string) { co_return Failure{501, "pending"}; }
runtime::Task<Outcome<Json>> preview_deck(App, std::string) { co_return Failure{501, "pending"}; }
}  // namespace gslides_head
