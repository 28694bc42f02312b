// The content-security policy of the served front-end pages.
#pragma once

#include "assets/asset_table.h"

#include <span>
#include <string>
#include <string_view>

namespace assets {

// The page origin of the application's own URL scheme; "'self'" in the
// policy stands for it.
inline constexpr std::string_view kPageOrigin = "hubwindow://localhost";

// The policy the application is configured with: eleven directives joined by
// "; ". Every HTML page is served with it, its script hashes merged in.
std::string_view configured_policy();

// The directives the page server sends exactly as configured, never adding
// hash sources to them: "style-src".
std::span<const std::string_view> directives_sent_as_written();

// The "Content-Security-Policy" text for one HTML response: the configured
// policy with each hash source appended to its directive (which is created,
// and given "'self'", when needed), except for directives sent as written.
// Directives keep their configured order; a created one comes last.
std::string page_policy(std::string_view configured, std::span<const ScriptHash> hashes,
                        std::span<const std::string_view> sent_as_written = directives_sent_as_written());

}  // namespace assets
