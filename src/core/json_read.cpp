// Reading JSON text into values: a reader of its own for well-formed text,
// and the library's parser for everything else, so that every error keeps
// the library's wording and position.
#include "core/json.h"

#include "core/json_scan.h"
#include "core/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core {
namespace {

// Builds the JSON value from the parser's events. nlohmann's own builder is
// not safe on hostile text in two ways this one fixes: the value it builds
// can nest as deep as the text does, which later recursive walks (copy, dump,
// compare) would follow until the stack runs out; and an ordered object
// finds each new member's duplicate by scanning every earlier member, so a
// document with a few hundred thousand keys in one object stalls for minutes.
// Here nesting stops at a limit and the members of a large object are found
// through a hash index (a small one is scanned). Duplicate keys keep their first place and take the last value,
// as the library's own parser does. The parser itself is iterative.
//
// An object's members wait on one stack shared by every open object and are
// moved into the object, at its exact size, when it closes. Growing the
// ordered map member by member would copy every key each time it grows (its
// keys are const, so they cannot be moved), which made most of the cost of
// reading a reply of many small objects; the stack keeps its room from one
// object to the next.
class BoundedJsonBuilder : public nlohmann::json_sax<Json> {
public:
    BoundedJsonBuilder(std::size_t max_depth, DuplicateKeys duplicates)
        : max_depth_(max_depth), refuse_duplicates_(duplicates == DuplicateKeys::refuse) {}

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override {
        open_.back().key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }
    Json take() { return std::move(root_); }

private:
    using Member = std::pair<std::string, Json>;

    struct Container {
        bool is_object = false;
        Json array;               // an array's elements so far
        std::size_t first = 0;    // an object's first member on the members stack
        std::string key;          // the member whose value comes next
        // Member positions (from `first`) by key, made only once an object is
        // large: most objects have a handful of members, and a scan of those
        // is cheaper than a hash table per object.
        std::unordered_map<std::string, std::size_t> member_index;
    };

    // Objects up to this many members find a repeated key by scanning.
    static constexpr std::size_t kScanMembers = 16;

    bool open(bool is_object) {
        if (open_.size() >= max_depth_) {
            error_ = fmt::format("nesting deeper than {} levels", max_depth_);
            return false;
        }
        Container& opened = open_.emplace_back();
        opened.is_object = is_object;
        if (is_object) {
            opened.first = members_.size();
        } else {
            opened.array = Json::array();
        }
        return true;
    }

    bool close() {
        Container& closing = open_.back();
        Json done;
        if (closing.is_object) {
            done = Json::object();
            auto& members = static_cast<Json::object_t::Container&>(done.get_ref<Json::object_t&>());
            members.reserve(members_.size() - closing.first);
            for (std::size_t i = closing.first; i < members_.size(); ++i) {
                members.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
            }
            members_.resize(closing.first);
        } else {
            done = std::move(closing.array);
        }
        open_.pop_back();
        return add(std::move(done));
    }

    bool add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Container& into = open_.back();
        if (!into.is_object) {
            into.array.get_ref<Json::array_t&>().push_back(std::move(value));
            return true;
        }
        if (const auto seen = member_position(into)) {
            if (refuse_duplicates_) {
                error_ = fmt::format("member \"{}\" given twice", into.key);
                return false;
            }
            members_[into.first + *seen].second = std::move(value);
            return true;
        }
        const std::size_t count = members_.size() - into.first;
        if (!into.member_index.empty()) into.member_index.emplace(into.key, count);
        members_.emplace_back(std::move(into.key), std::move(value));
        if (count + 1 == kScanMembers) {
            for (std::size_t i = 0; i <= count; ++i) into.member_index.emplace(members_[into.first + i].first, i);
        }
        return true;
    }

    // Where (from the object's first member) the member named by the pending
    // key already is, if it is.
    std::optional<std::size_t> member_position(const Container& into) const {
        if (!into.member_index.empty()) {
            const auto found = into.member_index.find(into.key);
            if (found == into.member_index.end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = into.first; i < members_.size(); ++i) {
            if (members_[i].first == into.key) return i - into.first;
        }
        return std::nullopt;
    }

    std::size_t max_depth_;
    bool refuse_duplicates_;
    std::vector<Container> open_;
    std::vector<Member> members_;  // the members of every open object, innermost last
    Json root_;
    std::string error_;
};


// What an escaped half of a surrogate pair standing alone reads as.
enum class LoneSurrogates { refuse, replace };

// Reads a well-formed document straight into the builder. The library's
// lexer takes its input one character at a time through an adapter and
// copies every character into a token buffer; on a tool reply that carries
// a picture as a megabyte of base64 that was most of the adapter's time.
// Here the plain runs of a string are found eight bytes at a time and
// appended whole.
//
// It accepts exactly what the library accepts and gives the same value
// (numbers included: a whole number without a sign is unsigned, one with a
// minus sign signed, and one too large for either a double). Anything it is
// not sure of, an error or a number it cannot convert exactly as the library
// does, makes it give up, and the caller reads the text again with the
// library, which then gives the error or the value. Giving up is always
// safe; accepting something the library refuses is not.
class FastJsonReader {
public:
    FastJsonReader(std::string_view text, BoundedJsonBuilder& builder, LoneSurrogates surrogates)
        : text_(text), builder_(builder), replace_lone_(surrogates == LoneSurrogates::replace) {}

    // True when the whole text was one well-formed value, handed to the
    // builder; false when the library must read it. No recursion: the open
    // containers are a stack.
    bool read() {
        // The library skips a byte order mark before anything else.
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        skip_blanks();
        while (true) {
            const Step step = value();
            if (step == Step::failed) return false;
            if (step == Step::opened) continue;
            if (!close_finished_containers()) return false;
            if (open_.empty()) return at_ == text_.size();
        }
    }

private:
    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

    // What reading at a value's place did: read the value (a scalar or an
    // empty container), opened a container whose first value comes next,
    // or failed.
    enum class Step { done, opened, failed };

    Step value() {
        if (at_ == text_.size()) return Step::failed;
        bool read = false;
        switch (text_[at_]) {
            case '{':
                ++at_;
                if (!builder_.start_object(kUnknownSize)) return Step::failed;
                skip_blanks();
                if (consume('}')) return builder_.end_object() ? Step::done : Step::failed;
                open_.push_back(true);
                return member_name() ? Step::opened : Step::failed;
            case '[':
                ++at_;
                if (!builder_.start_array(kUnknownSize)) return Step::failed;
                skip_blanks();
                if (consume(']')) return builder_.end_array() ? Step::done : Step::failed;
                open_.push_back(false);
                return Step::opened;
            case '"': {
                std::string text;
                read = string(text) && builder_.string(text);
                break;
            }
            case 't': read = literal("true") && builder_.boolean(true); break;
            case 'f': read = literal("false") && builder_.boolean(false); break;
            case 'n': read = literal("null") && builder_.null(); break;
            default: read = number();
        }
        return read ? Step::done : Step::failed;
    }

    // After a value: closes every container that ends here, up to the comma
    // before the next value (and, in an object, that value's name) or the
    // end of the outermost one.
    bool close_finished_containers() {
        while (true) {
            skip_blanks();
            if (open_.empty()) return true;
            const bool in_object = open_.back();
            if (consume(',')) {
                skip_blanks();
                return !in_object || member_name();
            }
            if (!consume(in_object ? '}' : ']')) return false;
            open_.pop_back();
            if (!(in_object ? builder_.end_object() : builder_.end_array())) return false;
        }
    }

    // `"name"`, blanks, `:` and blanks, the name handed to the builder.
    bool member_name() {
        std::string name;
        if (!string(name)) return false;
        skip_blanks();
        if (!consume(':')) return false;
        skip_blanks();
        return builder_.key(name);
    }

    bool string(std::string& out) {
        if (!consume('"')) return false;
        while (true) {
            const std::size_t run_end = json_scan::plain_run_end(text_, at_);
            out.append(text_.substr(at_, run_end - at_));
            at_ = run_end;
            if (at_ == text_.size()) return false;
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte == '\\') {
                if (!escape(out)) return false;
            } else if (byte >= 0x80) {
                // The library refuses ill-formed UTF-8 (overlong forms,
                // surrogates, anything above U+10FFFF) as decode_utf8 does.
                const std::size_t length = decode_utf8(text_, at_).length;
                if (length == 0) return false;
                out.append(text_.substr(at_, length));
                at_ += length;
            } else {
                return false;  // a control character must be escaped
            }
        }
    }

    bool escape(std::string& out) {
        ++at_;
        if (at_ == text_.size()) return false;
        const char kind = text_[at_++];
        switch (kind) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        const auto unit = hex4();
        if (!unit) return false;
        char32_t code_point = *unit;
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            if (!replace_lone_) return false;
            code_point = kReplacementCharacter;
        } else if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one; when
            // it stands alone, what follows it is read on its own.
            const std::size_t after_high = at_;
            std::optional<char32_t> low;
            if (consume('\\') && consume('u')) low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            } else if (replace_lone_) {
                at_ = after_high;
                code_point = kReplacementCharacter;
            } else {
                return false;
            }
        }
        append_utf8(out, code_point);
        return true;
    }

    std::optional<char32_t> hex4() {
        if (text_.size() - at_ < 4) return std::nullopt;
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit_value(text_[at_++]);
            if (digit < 0) return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        return unit;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as the library reads it.
    bool number() {
        const std::size_t start = at_;
        const bool negative = consume('-');
        if (consume('0')) {
            // a leading zero stands alone
        } else if (!digits()) {
            return false;
        }
        bool whole = true;
        if (consume('.')) {
            whole = false;
            if (!digits()) return false;
        }
        if (consume('e') || consume('E')) {
            whole = false;
            if (!consume('+')) consume('-');
            if (!digits()) return false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (whole) {
            // Like the library: a whole number that fits neither 64-bit type
            // is read as a double.
            if (negative) {
                std::int64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) return builder_.number_integer(value);
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) return builder_.number_unsigned(value);
            }
        }
        // The library converts with strtod and refuses what is not finite;
        // from_chars gives the same correctly rounded double, and reports
        // underflow and overflow, which go to the library.
        double value = 0;
        const auto converted = std::from_chars(first, last, value);
        if (converted.ec != std::errc() || converted.ptr != last || !std::isfinite(value)) return false;
        // The builder takes no notice of the number's text.
        static const std::string kUnusedText;
        return builder_.number_float(value, kUnusedText);
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool consume(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    void skip_blanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++at_;
        }
    }

    static constexpr char32_t kReplacementCharacter = 0xFFFD;

    std::string_view text_;
    std::size_t at_ = 0;
    BoundedJsonBuilder& builder_;
    const bool replace_lone_;
    std::vector<bool> open_;  // the open containers, innermost last: true for an object
};

}  // namespace

namespace {

Result<Json> read_json_with(std::string_view text, std::size_t max_depth, DuplicateKeys duplicates,
                            LoneSurrogates surrogates) {
    // The parser takes a NUL byte for the end of the text, so "{}\0anything"
    // would pass. JSON allows a raw NUL nowhere, not even inside a string.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("syntax error at byte {}: unexpected NUL byte", nul + 1);
    }
    {
        BoundedJsonBuilder builder(max_depth, duplicates);
        if (FastJsonReader(text, builder, surrogates).read()) return builder.take();
    }
    // Not well-formed, too deep or with a refused duplicate: the library
    // reads it again from the start and says what is wrong where.
    BoundedJsonBuilder builder(max_depth, duplicates);
    try {
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return builder.take();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    return fail(builder.error());
}

}  // namespace

Result<Json> read_json(std::string_view text, std::size_t max_depth, DuplicateKeys duplicates) {
    return read_json_with(text, max_depth, duplicates, LoneSurrogates::refuse);
}

Result<Json> read_peer_message(std::string_view text, std::size_t max_depth) {
    return read_json_with(text, max_depth, DuplicateKeys::last_wins, LoneSurrogates::replace);
}

Result<Json> parse_json(std::string_view text) {
    auto parsed = read_json(text);
    if (!parsed.ok()) return fail("invalid JSON: {}", parsed.error());
    return parsed;
}

}  // namespace core
