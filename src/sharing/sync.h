// Synchronising with the service: the background loop, the guarded entry
// every synchronisation goes through, and the run itself.
//
// Synchronisations never overlap: they run one at a time under one lock. A
// caller of sync_now gets the outcome of a run that started after its call;
// callers that arrive while a run is in progress share the next run, so any
// number of kicks during a run cost one more run.
//
// Outcome of a run that ran: the flag Sharing::sync_failed, the event
// "sharing-changed" (success) or the line "[sharing] sync against {} failed:
// {}" and the event "sharing-sync-failed" (failure), both with a null payload.
// Without a session nothing runs and nothing is reported.
#pragma once

#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace sharing {

class Sharing;

inline constexpr std::string_view kChangedEvent = "sharing-changed";
inline constexpr std::string_view kSyncFailedEvent = "sharing-sync-failed";
inline constexpr std::chrono::milliseconds kSessionPoll{3'000};
inline constexpr std::chrono::milliseconds kRestAfterSuccess{300'000};
inline constexpr std::chrono::milliseconds kRestAfterFailure{30'000};

// The background loop, for the life of the process: waits for a session
// (checking every 3 s), synchronises, rests 300 s after a success or 30 s
// after a failure.
runtime::Task<void> start(std::shared_ptr<Sharing> app);
// One guarded synchronisation: true when one ran and succeeded; false
// without a session or when it failed.
runtime::Task<bool> sync_now(std::shared_ptr<Sharing> app);
// sync_now in a detached task; returns at once.
void kick_sync(std::shared_ptr<Sharing> app);

// Whether a session is stored now (read on the blocking pool).
runtime::Task<bool> signed_in(const Sharing& app);
// A pause on the handle's clock (Options::sleep, else the run time's).
runtime::Task<void> pause(const Sharing& app, std::chrono::milliseconds duration);
// The service's address for log lines, or a placeholder when it has none.
std::string service_address();

// The body of one synchronisation (only sync_now calls it outside tests):
// register projects, the project list, pending templates, the template
// listing, every listed project's chart-defaults sets, the listed templates,
// the PowerPoint template files, "sharing.json", the guides. The error is
// that of the step that ended the run.
runtime::Task<core::Status> run(std::shared_ptr<Sharing> app);

// Texts of a run.
inline constexpr std::string_view kNoProjectListText = "the service sent no project list";
inline constexpr std::string_view kNoTemplateListingText = "the service sent no template listing";

}  // namespace sharing
