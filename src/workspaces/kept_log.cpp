/*
 * Writes a conversation body out as compact JSON once, then edits that text in place. The first
 * pass notes where the log's records start, how many bytes follow them and each record's size.
 * Appending trusts those numbers instead of parsing, so every edit of the text has to update them
 * too.
 */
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
    std::string& out = kept.text_;
    std::size_t tail_from = 0;
    out += '{';
    bool first = true;
    for (auto& [key, value] : body.items()) {
        if (!first) out += ',';
        first = false;
        out += core::to_portable_compact_json(core::Json(key));
        out += ':';
        if (key != kMcpLogKey) {
            out += core::to_portable_compact_json(value);
            continue;
        }
        if (!value.is_array()) return std::nullopt;
        out += '[';
        kept.head_ = out.size();
        for (const core::Json& record : value) {
            if (!kept.record_sizes_.empty()) out += ',';
            const std::size_t before = out.size();
            out += core::to_portable_compact_json(record);
            kept.record_sizes_.push_back(out.size() - before);
        }
        tail_from = out.size();
        out += ']';
    }
    out += '}';
    kept.tail_ = out.size() - tail_from;
    return kept;
}

void KeptLog::append(const core::Json& record, std::size_t max_records) {
    std::string added = core::to_portable_compact_json(record);
    // Measured before the comma goes in: record_sizes_ counts records without separators, and the
    // trimming below adds the comma back as 1.
    const std::size_t size = added.size();
    if (!record_sizes_.empty()) added.insert(added.begin(), ',');
    text_.insert(text_.size() - tail_, added);
    record_sizes_.push_back(size);
    // With a limit of 2 and sizes {5, 7}, adding 6 bytes gives three records, so 5 + 1 bytes go at
    // head_ and {7, 6} stay.
    while (record_sizes_.size() > max_records) {
        // The oldest record and the comma after it.
        text_.erase(head_, record_sizes_.front() + 1);
        record_sizes_.pop_front();
    }
}

}  // namespace workspaces
