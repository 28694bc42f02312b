#include "workspaces/kept_log.h"

#include "workspaces/conversations.h"

#include <utility>

namespace workspaces {

std::optional<KeptLog> KeptLog::of(core::Json body) {
    if (!body.is_object()) body = core::Json::object();
    if (!body.contains(kMcpLogKey)) body[std::string(kMcpLogKey)] = core::Json::array();
    KeptLog kept;
    // The compact form of an object is its members' forms joined by commas,
    // so writing them one by one gives the whole body's bytes.
    std::string* out = &kept.head_;
    *out += '{';
    bool first = true;
    for (auto& [key, value] : body.items()) {
        if (!first) *out += ',';
        first = false;
        *out += core::to_portable_compact_json(core::Json(key));
        *out += ':';
        if (key != kMcpLogKey) {
            *out += core::to_portable_compact_json(value);
            continue;
        }
        if (!value.is_array()) return std::nullopt;
        *out += '[';
        for (const core::Json& record : value) kept.records_.push_back(core::to_portable_compact_json(record));
        out = &kept.tail_;
        *out += ']';
    }
    *out += '}';
    return kept;
}

bool KeptLog::holds(std::string_view text) const {
    if (!text.starts_with(head_)) return false;
    text.remove_prefix(head_.size());
    bool first = true;
    for (const std::string& record : records_) {
        if (!first) {
            if (!text.starts_with(',')) return false;
            text.remove_prefix(1);
        }
        first = false;
        if (!text.starts_with(record)) return false;
        text.remove_prefix(record.size());
    }
    return text == tail_;
}

void KeptLog::append(const core::Json& record, std::size_t max_records) {
    records_.push_back(core::to_portable_compact_json(record));
    while (records_.size() > max_records) records_.pop_front();
}

std::string KeptLog::text() const {
    std::size_t size = head_.size() + tail_.size() + records_.size();
    for (const std::string& record : records_) size += record.size();
    std::string out;
    out.reserve(size);
    out += head_;
    bool first = true;
    for (const std::string& record : records_) {
        if (!first) out += ',';
        first = false;
        out += record;
    }
    out += tail_;
    return out;
}

}  // namespace workspaces
