// Reading what a streamable-HTTP connector sends back: the JSON messages of
// an event-stream body, and the metadata address of a 401 challenge.
#include "connectors/client/client.h"
#include "core/json.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace connectors::client {

namespace {

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

}  // namespace

std::vector<core::Json> sse_messages(std::string_view body) {
    std::vector<core::Json> messages;
    std::string data;
    const auto end_event = [&] {
        if (data.empty()) return;
        if (auto parsed = core::read_peer_message(data)) messages.push_back(std::move(*parsed));
        data.clear();
    };
    std::string_view rest = body;
    bool more = true;
    while (more) {
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        if (newline == std::string_view::npos) {
            more = false;
        } else {
            rest.remove_prefix(newline + 1);
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("data:")) {
            if (!data.empty()) data += '\n';
            std::string_view value = line.substr(5);
            value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
            data += value;
        } else if (is_blank(line)) {
            end_event();
        }
    }
    // A last event without its closing blank line counts too.
    end_event();
    return messages;
}

std::optional<std::string> resource_metadata_of(std::string_view header) {
    constexpr std::string_view key = "resource_metadata=";
    const auto at = header.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = header.substr(at + key.size());
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    return std::string(rest.substr(0, rest.find_first_of(" ,")));
}

}  // namespace connectors::client
