// The MCP tool catalog: every tool agents can list, with its title,
// behaviour hints, agent-facing description and input schema. tools/list
// answers it (after the channel's filter and the brand rewrite) and every
// call is checked against the schema it holds for the tool.
//
// The catalog depends only on data compiled into the program, so it is
// built once per process, on first use, and shared read-only by every
// thread; a schema is found by name without copying it.
#pragma once

#include "core/json_fwd.h"

#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools {

// One catalog entry: {annotations, description, inputSchema, name, title},
// the annotations holding the title and the four behaviour hints, which
// follow from the name alone.
core::Json tool(std::string_view name, std::string_view description, core::Json input_schema);

// The name made readable: words split at "_" (empty ones kept), cagr, png
// and svg written in capitals, every other word with its first character
// upper-cased, joined with single spaces ("export_chart_png" gives
// "Export Chart PNG").
std::string tool_title(std::string_view name);

// The 44 built-in entries in catalog order, without the chart-settings
// limits. Built afresh on every call; the caller owns the value.
core::Json catalog_unlimited();

// The entry of one element of the generated tool set. An element without a
// usable input schema gets {"type": "object"}: a tool with no schema, or a
// null one, is invalid MCP and makes clients reject the whole list.
core::Json generated_entry(const core::Json& element);

// The whole catalog from its parts: the built-in entries, then the entries
// of `generated_set`'s "tools", "office_tools" and "workspace_tools" lists
// (a list that is missing or not a list counts as empty), then the
// chart-settings limits; every object's members in byte order of their
// keys. The limit places that did not resolve go to `unresolved_limits`
// when given.
core::Json assemble_catalog(core::Json built_in, const core::Json& generated_set,
                            std::vector<std::string>* unresolved_limits = nullptr);

// The catalog of this build: the built-in entries and the generated tool
// set's, with the limits written in. Built once.
const core::Json& catalog();

// The input schema of the first catalog entry with exactly this name that
// has one, tools hidden on this channel included; null when there is none.
// The pointer stays valid for the life of the process.
const core::Json* schema_for(std::string_view name);

// The `project` argument the file tools share with the generated project
// tools: the first project tool's, or {"type": "string", "minLength": 1}
// when the generated set has no tools.
core::Json project_property();

}  // namespace mcp::tools
