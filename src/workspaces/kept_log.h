// The agents' log of a conversation, kept between appends as the text last
// written, so that an append serializes only its own record instead of
// parsing and rewriting a log of hundreds of records.
//
// The file is rewritten on every call, so its stat never settles long enough
// to be trusted alone: the kept text answers only while the file's bytes are
// exactly the ones last written (one read and one comparison, far cheaper
// than a parse). Any other bytes, the front end's save or a hand edit, are
// parsed afresh, so no change made on disk between two appends is lost.
//
// With state::CONVERSATION_FILES() held: the appends of a conversation are
// serialized by it, and the kept texts live under it.
#pragma once

#include "core/json.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace workspaces {

// One conversation file as compact JSON, split around its log's records.
class KeptLog {
public:
    // The body the file holds; nullopt when its log is not a list, which is
    // the front end's own value and is written back as it is.
    static std::optional<KeptLog> of(core::Json body);

    // True when `text` is exactly what text() gives.
    bool holds(std::string_view text) const { return text == text_; }
    // Adds the record, dropping the oldest beyond `max_records`.
    void append(const core::Json& record, std::size_t max_records);
    // The whole file. One buffer edited in place: an append moves the tail
    // and, once the log is full, the records after the oldest, but never
    // builds the file afresh.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::size_t head_ = 0;  // bytes up to and with the log's '['
    std::size_t tail_ = 0;  // bytes from the log's ']'
    std::deque<std::size_t> record_sizes_;  // oldest first
};

}  // namespace workspaces
