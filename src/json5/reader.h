// The JSON5 grammar as a stream of events, read without recursion. The value
// builder and the editor's syntax tree both listen to it. Private to the
// module.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace json5::detail {

// Offsets are bytes into the text; `end` offsets point past the last byte.
class Events {
public:
    virtual ~Events() = default;
    virtual void begin_container(bool object, std::size_t begin) = 0;
    virtual void end_container(std::size_t end) = 0;
    // A member's key; its value follows.
    virtual void key(std::string& name, std::size_t begin) = 0;
    virtual void scalar(core::Json&& value, std::size_t begin, std::size_t end) = 0;
    // The comma after the member just read, in objects only.
    virtual void member_comma(std::size_t at) {}
};

// Reads one JSON5 value (with nothing but white space and comments around
// it), nesting at most `max_depth` containers deep. Errors say what was
// wrong and where: "... at line 3, column 7".
core::Status read_events(std::string_view text, Events& events, std::size_t max_depth);

}  // namespace json5::detail
