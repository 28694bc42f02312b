// A settings file of an AI client, as any bytes: json5::Document reads what
// json5::parse reads, to the same value, and refuses what it refuses. The
// edit that connects the Hub (setting mcpServers.quenda) and the one that
// disconnects it (removing it) either fail and leave the text as it was, or
// leave a text that reads back to the value before, with that one member
// set or gone and nothing else changed.
#include "json5/document.h"
#include "json5/json5.h"
#include "json5/scanner.h"

#include "core/json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The document's text reads back, through both readers, to `expected`.
void reads_back(const json5::Document& doc, const core::Json& expected, const char* after) {
    auto again = json5::parse(doc.text());
    if (!again.ok()) fault(after, again.error() + "\n" + doc.text());
    if (*again != expected) fault(after, "the text reads as another value:\n" + doc.text());
    if (doc.value() != expected) fault(after, "the document's value is not what its text reads");
    auto reloaded = json5::Document::load(doc.text());
    if (!reloaded.ok()) fault(after, "the edited text does not load: " + reloaded.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json5::parse(text);
    auto loaded = json5::Document::load(text);
    if (!parsed.ok() && parsed.error().empty()) fault("refused without a message", text);
    if (!loaded.ok()) {
        if (loaded.error().empty()) fault("the document refused without a message", text);
        if (parsed.ok()) fault("the document refused what parse reads", loaded.error());
        return 0;
    }
    json5::Document doc = std::move(*loaded);
    const core::Json before = doc.value();
    if (json5::detail::is_blank(text)) {
        if (before != core::Json::object()) fault("a blank text is not an empty object", before.dump());
    } else if (!parsed.ok()) {
        fault("the document read what parse refuses", parsed.error());
    } else if (*parsed != before) {
        fault("the document reads another value than parse", before.dump());
    }

    const json5::KeyPath path{"mcpServers", "quenda"};
    const core::Json entry = {{"command", "/usr/bin/quenda"}, {"args", core::Json::array({"--mcp"})}};
    const std::string original = doc.text();
    const core::Status set = doc.set(path, entry);
    if (!set.ok()) {
        if (doc.text() != original) fault("a failed edit changed the text", doc.text());
        if (before.is_object() && !before.contains("mcpServers")) fault("could not add a member", set.error());
        return 0;
    }
    if (!before.is_object()) fault("set a member of a value that is not an object", original);
    core::Json expected = before;
    expected["mcpServers"]["quenda"] = entry;
    reads_back(doc, expected, "after the set");
    const core::Json* got = doc.get(path);
    if (!got || *got != entry) fault("get does not give what was set", doc.text());

    auto removed = doc.remove(path);
    if (!removed.ok()) fault("could not remove what was set", removed.error());
    if (!*removed) fault("remove found nothing where the set wrote", doc.text());
    expected["mcpServers"].erase("quenda");
    reads_back(doc, expected, "after the removal");
    if (doc.get(path)) fault("the removed member is still there", doc.text());
    return 0;
}
