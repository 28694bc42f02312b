// Reads JSON written out in a test.
#pragma once

#include "core/json.h"

#include <gtest/gtest.h>

#include <string_view>

namespace hubtest {

// The document `text` holds; a text that does not parse fails the test and
// gives null.
inline core::Json json_text(std::string_view text) {
    auto parsed = core::read_json(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : core::Json();
}

}  // namespace hubtest
