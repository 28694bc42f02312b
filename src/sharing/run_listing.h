// What a synchronisation reads out of the service's replies: a project's
// chart-defaults sets, the templates of the listed spaces and the spaces as
// the cache keeps them. Pure functions of the replies, shared by run.cpp.
#pragma once

#include <string>
#include <vector>

#include "core/json_fwd.h"
#include "sharing/cache.h"
#include "sharing/sharing.h"

namespace sharing {

// The sets of one project from its chart-defaults reply: the default id when
// "/data/default_chart_defaults_id" is a text, "/data/can_edit" when a
// boolean (else false), the two lists when arrays (else empty).
ProjectSets project_sets_from(std::string project_id, const Json& reply);

// One RemoteTemplate per element of each space's "templates" array, spaces
// and templates in listing order; a space whose "templates" is not an array
// gives nothing. A project's space passes on that project's default set,
// when its sets are among `project_sets`.
std::vector<RemoteTemplate> remote_templates(const Json& spaces, const std::vector<ProjectSets>& project_sets);

// The spaces as the cache keeps them: {"type", "id", "name", "can_edit"}
// copied (null when missing), nothing else.
std::vector<Json> cached_spaces(const Json& spaces);

}  // namespace sharing
