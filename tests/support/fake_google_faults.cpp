/*
 * Makes the fake fail on demand. seed_fault checks a JSON body and appends a fault to
 * state.faults, take_fault finds the first queued fault that fits a request and uses up one of its
 * turns, and with_fault lays a fault's delay and hang-up over a reply. The queue is searched from
 * the front, so an earlier fault hides a later one for the same request until its turns run out.
 * The scripted reply is built once, at seeding, and copied out on each use.
 */
#include <limits>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

// An empty target method fits every method. With prefix set, "/api/pro" fits "/api/projects";
// without it the two paths must be equal.
bool fault_fits(const FaultTarget& target, const RecordedRequest& request) {
    if (!target.method.empty() && target.method != request.method) return false;
    const std::string path = request.path();
    return target.prefix ? path.starts_with(target.path) : path == target.path;
}

}  // namespace

std::optional<Fault> take_fault(State& state, const RecordedRequest& request) {
    for (auto it = state.faults.begin(); it != state.faults.end(); ++it) {
        if (!fault_fits(it->target, request)) continue;
        // Copied first, because the erase below destroys the element.
        Fault used = *it;
        // With a count of 2 the first use leaves 1 and the fault stays; the second reaches 0 and
        // removes it. The loop returns at once, so the erased iterator is not advanced.
        if (--it->remaining <= 0) state.faults.erase(it);
        return used;
    }
    return std::nullopt;
}

FakeReply scripted_failure(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    // Only the first character decides the content type. A body that starts with anything else,
    // even a space, gets no header here.
    if (!body.empty() && (body.front() == '{' || body.front() == '[')) {
        reply.headers = {{"Content-Type", "application/json"}};
    } else if (!body.empty() && body.front() == '<') {
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    }
    reply.body = std::move(body);
    return reply;
}

FakeReply seed_fault(State& state, const core::Json& body) {
    const auto refuse = [](std::string_view why) { return json_reply(400, core::Json{{"error", why}}); };
    if (!body.is_object()) return refuse("a JSON object is required");
    const core::Json* path = core::json_member(&body, "path");
    if (!path || !path->is_string() || !path->get_ref<const std::string&>().starts_with("/"))
        return refuse("\"path\" must be a path that starts with /");
    const core::Json* prefix = core::json_member(&body, "prefix");
    if (prefix && !prefix->is_boolean()) return refuse("\"prefix\" must be true or false");
    const core::Json* method = core::json_member(&body, "method");
    if (method && !method->is_string()) return refuse("\"method\" must be a text");
    const core::Json* count = core::json_member(&body, "count");
    // Compared as 64-bit values, so that the get<int>() further down cannot cut the number short.
    if (!count || !count->is_number_integer() || count->get<std::int64_t>() < 1 ||
        count->get<std::int64_t>() > std::numeric_limits<int>::max())
        return refuse("\"count\" must be a whole number of requests, at least 1");
    const core::Json* status = core::json_member(&body, "status");
    if (!status || !status->is_number_integer() || status->get<std::int64_t>() < 100 ||
        status->get<std::int64_t>() > 599)
        return refuse("\"status\" must be an HTTP status from 100 to 599");
    // A body given as JSON is sent as its compact text.
    const core::Json* reply_body = core::json_member(&body, "body");
    std::string text;
    if (reply_body && reply_body->is_string()) {
        text = reply_body->get<std::string>();
    } else if (reply_body && !reply_body->is_null()) {
        text = core::to_compact_json(*reply_body);
    }
    FaultTarget target{path->get<std::string>(), prefix && prefix->get<bool>(),
                       method ? method->get<std::string>() : std::string()};
    // The first change to the state: each refusal above returns before it, so a bad body leaves
    // the queue as it was.
    state.faults.push_back(
        {std::move(target), count->get<int>(), scripted_failure(status->get<int>(), std::move(text))});
    return json_reply(200, core::Json{{"ok", true}});
}

FakeReply with_fault(FakeReply reply, const Fault& fault) {
    reply.delay += fault.delay;
    reply.hang_up = reply.hang_up || fault.hang_up;
    return reply;
}

}  // namespace hubtest::fake_google
