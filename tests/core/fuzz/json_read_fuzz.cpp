// core::read_json on any bytes: it reads what the library's own parser
// reads, to the same value of the same types, and refuses what it refuses
// with the same message; only nesting past the limit and a raw NUL byte,
// which the library lets through, get errors of their own. What it reads
// is written back and read again unchanged. A peer's message reads the same,
// and lone escaped surrogates besides.
#include "core/json.h"

#include <nlohmann/json.hpp>

#include <bit>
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

bool same_value(const core::Json& a, const core::Json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_number_float()) {
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    }
    return a == b;
}

// Whether `text` holds an escape of a UTF-16 surrogate ("\\ud800" .. "\\udfff").
bool holds_surrogate_escape(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
        if (at + 3 >= text.size() || (text[at + 2] != 'd' && text[at + 2] != 'D')) continue;
        const char third = text[at + 3];
        if ((third >= '8' && third <= '9') || (third >= 'a' && third <= 'f') || (third >= 'A' && third <= 'F')) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = core::read_json(text);
    if (!ours.ok() && ours.error().empty()) fault("refused without a message", text);
    if (text.find('\0') != std::string_view::npos) {
        if (ours.ok()) fault("a NUL byte was read", text);
        return 0;
    }
    if (!ours.ok() && ours.error().starts_with("nesting deeper than")) return 0;

    core::Json library;
    std::string library_error;
    try {
        library = core::Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        library_error = error.what();
    }
    // A peer's message reads as the library reads it, and beyond that only
    // a text with an escaped surrogate, which it may hold alone.
    const auto peer = core::read_peer_message(text);
    if (library_error.empty() && (!peer.ok() || !same_value(*peer, library))) {
        fault("a peer's message read otherwise than the library reads it", peer.ok() ? peer->dump() : peer.error());
    }
    if (!library_error.empty() && peer.ok() && !holds_surrogate_escape(text)) {
        fault("a peer's message read what the library refuses", library_error);
    }
    if (ours.ok() != library_error.empty()) {
        fault(ours.ok() ? "read what the library refuses" : "refused what the library reads",
              ours.ok() ? library_error : ours.error());
    }
    if (!ours.ok()) {
        if (ours.error() != library_error) fault("a message of its own", ours.error());
        return 0;
    }
    if (!same_value(*ours, library)) fault("read another value than the library", ours->dump());
    const std::string written = core::to_sorted_json(*ours);
    const auto again = core::read_json(written);
    if (!again.ok()) fault("its own writing did not read back", again.error());
    if (core::to_sorted_json(*again) != written) fault("its own writing read back as another value", again->dump());
    return 0;
}
