// Writes that race another editor: a deck's revision moved between the
// Hub's read and its write, batches Google refuses, and the bucket's logs
// that show what the Hub uploaded and cleaned up.
#include <fmt/format.h>

#include "support/fake_google_state.h"

namespace hubtest {
namespace fake_google {

// Gives a file a new revision for each scripted move that fits the request. Unlike take_fault it
// does not stop at the first fit, so several moves can act on one request.
void move_revisions(State& state, const RecordedRequest& request) {
    const std::string path = request.path();
    for (auto it = state.revision_moves.begin(); it != state.revision_moves.end();) {
        const FaultTarget& target = it->target;
        const bool fits = (target.method.empty() || target.method == request.method) &&
                          (target.prefix ? path.starts_with(target.path) : path == target.path);
        if (!fits) {
            ++it;
            continue;
        }
        // The id is looked up among both presentations and documents. If neither holds it, nothing
        // changes, but the move still uses up a turn.
        for (auto* files : {&state.presentations, &state.documents}) {
            if (auto file = files->find(it->presentation_id); file != files->end()) {
                file->second["revisionId"] = state.fresh("rev-moved-");
            }
        }
        // erase returns the element after the removed one, so the loop head has no step of its
        // own. A move with 2 left drops to 1 and stays; at 0 it goes.
        it = --it->remaining <= 0 ? state.revision_moves.erase(it) : it + 1;
    }
}

// An empty refusal text must switch this off, as find would match an empty text in every body.
std::optional<FakeReply> refused_batch(const State& state, const Request& request) {
    if (state.refused_batch_text.empty() || request.raw.method != "POST" || request.action != "batchUpdate") {
        return std::nullopt;
    }
    if (request.segments.size() != 3 || (request.segments[1] != "presentations" && request.segments[1] != "documents")) {
        return std::nullopt;
    }
    // Searches the raw body, so the text has to match the JSON as sent, escapes included.
    if (request.raw.body.find(state.refused_batch_text) == std::string::npos) return std::nullopt;
    return google_error(
        400, "INVALID_ARGUMENT",
        fmt::format("Invalid requests: this batch holds \"{}\", which is refused.", state.refused_batch_text));
}

}  // namespace fake_google

std::vector<std::string> FakeGoogle::bucket_uploads() const {
    std::vector<std::string> names;
    for (const RecordedRequest& request : requests()) {
        const std::string path = request.path();
        // 8 is the length of "/bucket/". The list comes from recorded requests, not from the
        // bucket, so a PUT counts whatever its answer was.
        if (request.method == "PUT" && path.starts_with("/bucket/")) names.push_back(path.substr(8));
    }
    return names;
}

std::vector<std::string> FakeGoogle::bucket_deletions() const {
    std::vector<std::string> names;
    for (const RecordedRequest& request : requests()) {
        if (request.method != "DELETE" || request.path() != "/api/bucket/delete-file") continue;
        // A body that is not a JSON object names no file and is left out; the reply to the
        // deletion is not looked at.
        auto body = core::read_json(request.body);
        if (body && body->is_object()) names.push_back(fake_google::string_member(*body, "filename"));
    }
    return names;
}

}  // namespace hubtest
