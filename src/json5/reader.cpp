/*
 * Checks the grammar of a JSON5 text token by token and reports what it finds as events, building
 * no value tree itself. A loop holds what may come next as an Expect state; each handler examines
 * the current token, sends an event where one is due and returns the next state. Open containers
 * sit on an explicit stack instead of in recursive calls, so nesting does not deepen the call
 * stack. The first error ends the run, and the receiver has by then seen the events before it.
 */
#include "json5/reader.h"

#include "json5/scanner.h"

#include <fmt/format.h>

#include <vector>

namespace json5::detail {
namespace {

std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::begin_object: return "'{'";
        case TokenKind::end_object: return "'}'";
        case TokenKind::begin_array: return "'['";
        case TokenKind::end_array: return "']'";
        case TokenKind::colon: return "':'";
        case TokenKind::comma: return "','";
        case TokenKind::string: return "a string";
        case TokenKind::number: return "a number";
        case TokenKind::identifier: return fmt::format("'{}'", token.text);
        case TokenKind::end: return "the end of the text";
    }
    return "a token";
}

// What the next token must be.
enum class Expect {
    value,                // after a key's colon, or the document's value
    value_or_close,       // at the start of an array or after a comma in one
    key_or_close,         // at the start of an object or after a comma in one
    colon,                // after a key
    comma_or_close,       // after a value inside a container
    end,                  // after the document's value
};

class Reader {
public:
    Reader(std::string_view text, Events& events, std::size_t max_depth)
        : scanner_(text), events_(events), max_depth_(max_depth) {}

    core::Status run() {
        // Done before the first token, so an encoding error comes ahead of any syntax error and
        // any event.
        TRY(scanner_.check_encoding());
        Expect expect = Expect::value;
        for (;;) {
            // The same token is refilled each round; value may have moved its text or number out.
            TRY(scanner_.next(token_));
            switch (expect) {
                case Expect::value_or_close:
                    // Closes both [] and [1,]. A comma in this place, as in [,] or [1,,2], falls
                    // through to value and is refused there.
                    if (token_.kind == TokenKind::end_array) {
                        expect = close();
                        continue;
                    }
                    [[fallthrough]];
                case Expect::value: expect = TRY(value()); break;
                case Expect::key_or_close: expect = TRY(key_or_close()); break;
                case Expect::colon:
                    if (token_.kind != TokenKind::colon) return unexpected("':' after the key");
                    expect = Expect::value;
                    break;
                case Expect::comma_or_close: expect = TRY(comma_or_close()); break;
                case Expect::end:
                    if (token_.kind != TokenKind::end) return unexpected("the end of the text after the value");
                    return {};
            }
        }
    }

private:
    core::Result<Expect> value() {
        switch (token_.kind) {
            case TokenKind::begin_object: return open(true);
            case TokenKind::begin_array: return open(false);
            case TokenKind::string: return scalar(std::move(token_.text));
            case TokenKind::number: return scalar(std::move(token_.number));
            case TokenKind::identifier:
                // An identifier written with an escape is not taken for a literal, though
                // key_or_close accepts it as a key.
                if (!token_.escaped) {
                    if (token_.text == "true") return scalar(true);
                    if (token_.text == "false") return scalar(false);
                    // Infinity and NaN become null here, as number_value does for the signed
                    // forms.
                    if (token_.text == "null" || token_.text == "Infinity" || token_.text == "NaN") return scalar(nullptr);
                }
                break;
            default: break;
        }
        return unexpected("a value");
    }

    core::Result<Expect> key_or_close() {
        if (token_.kind == TokenKind::end_object) return close();
        if (token_.kind != TokenKind::string && token_.kind != TokenKind::identifier) {
            return unexpected("a key or '}'");
        }
        // Literal names are not singled out, so {null: 1} has the key "null". For {"a":1,} the
        // events are begin_container at 0, key at 1, scalar from 5 to 6, member_comma at 6 and
        // end_container at 8.
        events_.key(token_.text, token_.begin);
        return Expect::colon;
    }

    core::Result<Expect> comma_or_close() {
        // The stack is not empty here, since after_value asks for this state only inside a
        // container.
        const bool object = open_objects_.back();
        if (token_.kind == TokenKind::comma) {
            // Array commas raise no event; only the commas after object members are reported.
            if (object) events_.member_comma(token_.begin);
            return object ? Expect::key_or_close : Expect::value_or_close;
        }
        if (token_.kind == (object ? TokenKind::end_object : TokenKind::end_array)) return close();
        return unexpected(object ? "',' or '}'" : "',' or ']'");
    }

    core::Result<Expect> open(bool object) {
        // Tested before the push, so exactly max_depth_ containers may be open: with 2, [[1]] is
        // read and [[[1]]] fails at its third bracket.
        if (open_objects_.size() >= max_depth_) {
            return scanner_.error_at(token_.begin, fmt::format("nesting deeper than {} levels", max_depth_));
        }
        open_objects_.push_back(object);
        events_.begin_container(object, token_.begin);
        return object ? Expect::key_or_close : Expect::value_or_close;
    }

    Expect close() {
        // Popped first, so that after_value sees the enclosing container. The end offset reported
        // next lies just past the bracket.
        open_objects_.pop_back();
        events_.end_container(token_.end);
        return after_value();
    }

    core::Result<Expect> scalar(core::Json value) {
        events_.scalar(std::move(value), token_.begin, token_.end);
        return after_value();
    }

    // With no container open the document's value is complete, so in "1 2" the second number is an
    // error.
    Expect after_value() const { return open_objects_.empty() ? Expect::end : Expect::comma_or_close; }

    core::Error unexpected(std::string_view expected) const {
        // The position is the start of the offending token. A text that stops early comes through
        // here too, with "the end of the text" as what was found.
        return scanner_.error_at(token_.begin, fmt::format("expected {} but found {}", expected, describe(token_)));
    }

    Scanner scanner_;
    Events& events_;
    std::size_t max_depth_;
    Token token_;
    std::vector<bool> open_objects_;  // the open containers, innermost last: true for objects
};

}  // namespace

core::Status read_events(std::string_view text, Events& events, std::size_t max_depth) {
    return Reader(text, events, max_depth).run();
}

}  // namespace json5::detail
