// A template and its guide as text for others: the description the guide
// commands answer with, and the name a new copy (an edition) of a template
// gets from its guide's naming pattern, such as "Board deck {Month} {yyyy}".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "runtime/forward.h"
#include "template_guides/guides.h"

namespace sharing {
class Sharing;
}

namespace template_guides {

// {"can_edit", "file_id", "guide_version", "id", "kind", "name", "space":
// null or {"id", "name", "type"}, "url"}.
core::Json describe(const Template& found);

// The pattern with each placeholder in braces replaced from the date,
// names compared ignoring case: {q} Q1..Q4, {yy}, {yyyy}, {mm}, {dd},
// {week} (ISO 8601, two digits), {mon} "Mar", {month} "March". An unknown
// name stays as written; braces around anything that is not a name are
// plain text. The result is trimmed.
std::string expand_naming(std::string_view pattern, std::chrono::year_month_day date);

// Today in the local time zone.
std::chrono::year_month_day local_today();

// The name of a new copy of the template (found by exact id): its guide's
// naming pattern expanded with today's date; nothing when the template,
// its guide or a usable pattern is missing.
runtime::Task<std::optional<std::string>> edition_name(std::shared_ptr<sharing::Sharing> app,
                                                       std::string template_id);

}  // namespace template_guides
