// A settings file of an AI client, as any bytes: what toml_edit::Document
// reads, its text reads back to again. The edits that connect the Hub
// (mcp_servers.quenda's command and args) and the one that disconnects it
// (removing mcp_servers.quenda) either fail and leave the text as it was,
// or leave a text that reads back to the value before with those keys set
// or gone and nothing else changed. Key order is not compared: a new
// [section] goes after the last section of its parent table.
#include "toml_edit/document.h"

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

// The document's text loads again, to `expected`.
void reads_back(const toml_edit::Document& doc, const core::Json& expected, const char* after) {
    auto again = toml_edit::Document::load(doc.text());
    if (!again.ok()) fault(after, again.error() + "\n" + doc.text());
    const std::string want = core::to_sorted_json(expected);
    if (core::to_sorted_json(again->value()) != want) fault(after, "the text reads as another value:\n" + doc.text());
    if (core::to_sorted_json(doc.value()) != want) fault(after, "the document's value is not what its text reads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = toml_edit::Document::load(text);
    if (!loaded.ok()) {
        if (loaded.error().empty()) fault("refused without a message", text);
        return 0;
    }
    toml_edit::Document doc = std::move(*loaded);
    const core::Json before = doc.value();
    if (!before.is_object()) fault("the document is not a table", before.dump());
    reads_back(doc, before, "unedited");

    const toml_edit::KeyPath server{"mcp_servers", "quenda"};
    const toml_edit::KeyPath command{"mcp_servers", "quenda", "command"};
    const toml_edit::KeyPath args{"mcp_servers", "quenda", "args"};
    const core::Json program = "/usr/bin/quenda";
    const core::Json arguments = core::Json::array({"--mcp"});
    const std::string original = doc.text();
    const core::Status first = doc.set(command, program);
    if (!first.ok()) {
        if (doc.text() != original) fault("a failed edit changed the text", doc.text());
        if (!before.contains("mcp_servers")) fault("could not add a table", first.error());
        return 0;
    }
    core::Json expected = before;
    expected["mcp_servers"]["quenda"]["command"] = program;
    reads_back(doc, expected, "after setting the command");
    const std::string with_command = doc.text();
    const core::Status second = doc.set(args, arguments);
    if (!second.ok()) {
        if (doc.text() != with_command) fault("a failed edit changed the text", doc.text());
    } else {
        expected["mcp_servers"]["quenda"]["args"] = arguments;
        reads_back(doc, expected, "after setting the args");
        const auto got = doc.get(args);
        if (!got || *got != arguments) fault("get does not give the args that were set", doc.text());
    }
    if (!doc.is_table(server)) fault("the server is not a table after the set", doc.text());

    auto removed = doc.remove(server);
    if (!removed.ok()) fault("could not remove what was set", removed.error());
    if (!*removed) fault("remove found nothing where the set wrote", doc.text());
    expected["mcp_servers"].erase("quenda");
    // A table that was only named on the way to the removed one (as in
    // [mcp_servers.quenda]) goes with it.
    if (expected["mcp_servers"].empty() && !doc.value().contains("mcp_servers")) expected.erase("mcp_servers");
    reads_back(doc, expected, "after the removal");
    if (doc.get(server)) fault("the removed table is still there", doc.text());
    return 0;
}
