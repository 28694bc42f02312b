/*
 * Feeds the reader's events to a value builder and takes its result only if reading succeeded.
 */
#include "json5/json5.h"

#include "core/json.h"
#include "json5/reader.h"
#include "json5/value_builder.h"

namespace json5 {

core::Result<core::Json> parse(std::string_view text) {
    detail::ValueBuilder builder;
    TRY(detail::read_events(text, builder, core::kMaxJsonDepth));
    return builder.take();
}

}  // namespace json5
