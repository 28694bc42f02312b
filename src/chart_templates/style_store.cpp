/*
 * Turns a chart-default key into a style. The key is cleaned and trimmed, tried against the
 * entries of the store file, then handed to the shared lookup, and ends as an error when both
 * miss. The form that takes just a key reads the file first and works on a copy of the installed
 * lookup.
 */
#include "chart_templates/style_store.h"

#include "chart_templates/sanitize.h"
#include "core/text.h"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

namespace chart_templates {
namespace {

constexpr std::string_view kNoSuchTemplate = "No chart template \"{}\". Hub has {}.";

std::mutex lookup_mutex;
SharedSetLookup installed_lookup;

SharedSetLookup shared_set_lookup() {
    const std::lock_guard lock(lookup_mutex);
    // The copy is made under the lock but called after its release, so a slow lookup does not hold
    // up set_shared_set_lookup.
    return installed_lookup;
}

}  // namespace

void set_shared_set_lookup(SharedSetLookup lookup) {
    const std::lock_guard lock(lookup_mutex);
    installed_lookup = std::move(lookup);
}

core::Result<core::Json> resolve_style(const File& file, std::optional<std::string_view> key,
                                       const SharedSetLookup& shared) {
    // Keys come from agents' JSON; bytes that are no UTF-8 could match no name anyway.
    const std::string text = key ? core::to_utf8_lossy(*key) : std::string();
    // A view into `text`, which therefore has to stay alive until the return.
    const std::string_view wanted = core::trim_unicode_whitespace(text);
    if (wanted.empty()) return file.templates.empty() ? core::Json::object() : file.templates.front().style;
    for (const ChartTemplate& entry : file.templates) {
        if (entry.id == wanted || core::iequals_ascii(core::trim_unicode_whitespace(entry.name), wanted)) {
            return entry.style;
        }
    }
    if (shared) {
        // Only a shared style is sanitized here; entries of `file` are returned as they stand.
        if (const std::optional<core::Json> style = shared(wanted)) return sanitize_style(*style);
    }
    std::vector<std::string> names;
    names.reserve(file.templates.size());
    for (const ChartTemplate& entry : file.templates) names.push_back(fmt::format("\"{}\"", entry.name));
    return core::fail(fmt::format(fmt::runtime(kNoSuchTemplate), wanted, fmt::join(names, ", ")));
}

core::Result<core::Json> resolve_style(std::optional<std::string_view> key) {
    const File file = TRY(read_file());
    return resolve_style(file, key, shared_set_lookup());
}

}  // namespace chart_templates
