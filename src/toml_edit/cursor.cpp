/*
 * Moves a reading position over blanks, comments and line breaks, and turns a byte offset into a
 * line and column for errors. finish_line and skip_blank_space are built from the same smaller
 * steps. A comment ends in front of its line break, so whoever skips one must still take the
 * break.
 */
#include "toml_edit/cursor.h"

#include <fmt/format.h>

namespace toml_edit::detail {

bool is_forbidden_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

void Cursor::skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
}

bool Cursor::at_line_end() const { return at_end() || peek() == '\n' || looking_at("\r\n"); }

// At the end of the text no branch applies, so it succeeds without moving.
core::Status Cursor::take_line_break() {
    if (peek() == '\n') {
        ++pos_;
    } else if (looking_at("\r\n")) {
        pos_ += 2;
    } else if (peek() == '\r') {
        return error("a carriage return must be followed by a line feed");
    }
    return {};
}

core::Status Cursor::finish_line(std::string_view after) {
    skip_blanks();
    if (peek() == '#') TRY(skip_comment());
    if (!at_line_end()) {
        return error(peek() == '\r' ? "a carriage return must be followed by a line feed"
                                    : fmt::format("expected the end of the line after {}", after));
    }
    return take_line_break();
}

core::Status Cursor::skip_blank_space() {
    for (;;) {
        skip_blanks();
        if (peek() == '#') TRY(skip_comment());
        // A lone carriage return goes on to take_line_break, whose error ends the loop.
        if (at_end() || (peek() != '\n' && peek() != '\r')) return {};
        TRY(take_line_break());
    }
}

core::Status Cursor::skip_comment() {
    for (++pos_; !at_end() && peek() != '\n'; ++pos_) {
        if (looking_at("\r\n")) return {};
        if (is_forbidden_control(peek())) return error("control character in a comment");
    }
    return {};
}

core::Error Cursor::error_at(std::size_t offset, std::string_view what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (byte == '\n') {
            ++line, column = 1;
        } else if ((byte & 0xC0) != 0x80) {  // continuation bytes are part of the character before
            ++column;
        }
    }
    return core::fail("{} at line {}, column {}", what, line, column);
}

}  // namespace toml_edit::detail
