// A position in a TOML text and the small steps of reading it: blanks,
// comments, line ends, and errors that say where. Private to the module.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <string_view>

namespace toml_edit::detail {

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    void advance(std::size_t count = 1) { pos_ += count; }
    bool at_end() const { return pos_ >= text_.size(); }
    // The character `ahead` places on, or '\0' past the end.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool looking_at(std::string_view what) const { return text_.compare(pos_, what.size(), what) == 0; }

    // Spaces and tabs.
    void skip_blanks();
    // At LF, CR LF or the end of the text.
    bool at_line_end() const;
    // Past the line break here (LF or CR LF); a CR alone is an error.
    core::Status take_line_break();
    // Blanks, an optional comment, then the line break or the end of the
    // text; anything else is an error that names `after`.
    core::Status finish_line(std::string_view after);
    // Inside arrays: blanks, comments and line breaks.
    core::Status skip_blank_space();

    // "{what} at line {line}, column {column}", columns counted in
    // characters.
    core::Error error_at(std::size_t offset, std::string_view what) const;
    core::Error error(std::string_view what) const { return error_at(pos_, what); }

private:
    core::Status skip_comment();

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Control characters other than tab may not stand in comments or strings.
bool is_forbidden_control(char c);

}  // namespace toml_edit::detail
