// "chart-templates.json" and chart styles from any bytes: a text that reads
// writes back to a text that reads to the same text, and every style comes
// out of validation as an object of known settings in byte order that
// validation leaves as it is. Never a crash, a hang or an exception.
#include "chart_templates/chart_templates.h"
#include "chart_templates/defaults_store.h"
#include "chart_templates/sanitize.h"
#include "core/json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_sanitized(const core::Json& style) {
    const core::Json clean = chart_templates::sanitize_style(style);
    if (!clean.is_object()) fault("a sanitized style is not an object");
    const std::string* previous = nullptr;
    for (const auto& [key, value] : clean.items()) {
        if (!chart_templates::find_setting(key)) fault("a sanitized style keeps an unknown key");
        if (previous && !(*previous < key)) fault("a sanitized style's keys are out of order");
        previous = &key;
    }
    if (chart_templates::sanitize_style(clean).dump() != clean.dump()) fault("sanitizing twice changes a style");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto file = chart_templates::parse_defaults(bytes);
    if (file.ok()) {
        const std::string text = chart_templates::defaults_text(*file);
        const auto again = chart_templates::parse_defaults(text);
        if (!again.ok()) fault("a written store does not read back");
        if (chart_templates::defaults_text(*again) != text) fault("a written store reads back different");
        for (const auto& entry : file->templates) check_sanitized(entry.style);
    }
    const auto value = core::read_json(bytes);
    if (value.ok()) check_sanitized(*value);
    return 0;
}
