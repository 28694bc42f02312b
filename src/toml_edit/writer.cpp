/*
 * Turns JSON values and key paths into TOML text on one line. render_value starts an empty buffer
 * and render_into appends to it, calling itself for the items of arrays and objects. A failure
 * anywhere inside is passed straight up, and the partly filled buffer is dropped with it.
 */
#include "toml_edit/writer.h"

#include "core/json.h"
#include "core/text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace toml_edit::detail {
namespace {

std::string render_float(double value) {
    // Both special cases must leave early, since "inf" and "nan" hold neither a point nor an e and
    // would get ".0" added below.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = fmt::format("{}", value);
    // TOML tells floats from integers by a point or an exponent.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

core::Status render_into(const core::Json& value, std::string& out) {
    switch (value.type()) {
        case core::Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // Checked here because render_string takes its text on trust; the same goes for keys
            // below.
            if (!core::is_valid_utf8(text)) return core::fail("text for TOML must be valid UTF-8");
            out += render_string(text);
            return {};
        }
        case core::Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return {};
        case core::Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return {};
        case core::Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // JSON keeps large positive integers as unsigned, so 9223372036854775808 can arrive
            // here although TOML's signed range ends one below it.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return core::fail("{} is too large for a TOML integer", number);
            }
            out += std::to_string(number);
            return {};
        }
        case core::Json::value_t::number_float: out += render_float(value.get<double>()); return {};
        case core::Json::value_t::array: {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) out += ", ";
                TRY(render_into(value[i], out));
            }
            out += ']';
            return {};
        }
        case core::Json::value_t::object: {
            // Kept apart so that an empty table does not come out with the inner blanks of "{ "
            // and " }".
            if (value.empty()) {
                out += "{}";
                return {};
            }
            out += "{ ";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                if (!core::is_valid_utf8(it.key())) return core::fail("keys for TOML must be valid UTF-8");
                out += render_key(it.key()) + " = ";
                TRY(render_into(*it, out));
            }
            out += " }";
            return {};
        }
        // Null ends up here, also when it is nested in an array or object, and fails the whole
        // value.
        default: return core::fail("TOML cannot hold {}", core::json_type_name(value));
    }
}

}  // namespace

std::string render_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (const std::string_view escape = core::short_escape(c); !escape.empty()) {
            out += escape;
        } else if (is_forbidden_control(c)) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string render_key(std::string_view key) { return is_bare_key(key) ? std::string(key) : render_string(key); }

std::string render_keys(const Keys& keys) {
    std::string out;
    for (const std::string& key : keys) {
        // An empty buffer marks the first key reliably, because even an empty key adds two quotes.
        // The keys a and "b c" give a."b c".
        if (!out.empty()) out += '.';
        out += render_key(key);
    }
    return out;
}

core::Result<std::string> render_value(const core::Json& value) {
    std::string out;
    TRY(render_into(value, out));
    return out;
}

}  // namespace toml_edit::detail
