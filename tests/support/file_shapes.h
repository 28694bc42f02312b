// Helpers shared by the settings-file editors' tests (json5 and toml_edit).
#pragma once

#include "core/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace formats_test {

// The same settings file in the shapes people's editors leave it in.
struct FileShape {
    const char* name;
    std::function<std::string(const std::string&)> apply;
};

inline const FileShape kFileShapes[] = {
    {"as written", [](const std::string& text) { return text; }},
    {"CRLF line ends", [](const std::string& text) { return core::replace_all(text, "\n", "\r\n"); }},
    {"byte-order mark", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
    {"no final line break", [](const std::string& text) { return text.substr(0, text.find_last_not_of('\n') + 1); }},
};

// Loads a text the test expects to be readable; a failure fails the test
// and gives an empty document so that the test can go on.
template <typename Document>
Document load(std::string_view text) {
    auto doc = Document::load(text);
    EXPECT_TRUE(doc.ok()) << doc.error() << "\n" << text;
    if (!doc.ok()) doc = Document::load("");
    return std::move(doc).value();
}

}  // namespace formats_test
