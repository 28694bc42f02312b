// How some work meets a Google file the user has not granted yet. The
// mode travels with the work as a plain value (a field of the call context,
// of a local API request): it belongs to that work only, and a task the work
// starts gets none unless it is handed one.
#pragma once

namespace gslides::client {

struct GrantMode {
    // Background reads: a missing grant is not announced (no prompt, no
    // event, no raising of the Hub window).
    bool quiet = false;
    // User-visible work: the Hub window comes forward when the prompt is
    // announced, and the token request asks again every 2 s for up to 45 s.
    bool wait = false;

    bool operator==(const GrantMode&) const = default;
};

}  // namespace gslides::client
