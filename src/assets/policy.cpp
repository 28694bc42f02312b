/*
 * Builds the content-security policy text for an HTML page out of a fixed template and that page's
 * script hashes. The template is formatted once and shared by later calls as an unchanging string.
 * For a page it is split at semicolons into directives, hash sources are appended to the
 * directives they name, and the result is joined into one line again. Parsing and joining work on
 * local copies, so building one page's policy leaves the configured text as it was.
 */
#include "assets/policy.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

namespace assets {
namespace {

// The hosts the front end may reach; build settings of this product, kept in
// the order the policy lists them.
constexpr std::string_view kMakerWeb = "https://www.quenda.app";
constexpr std::string_view kMakerAcceptanceWeb = "https://www.acc.quenda.app";
constexpr std::string_view kServiceProduction = "https://quenda.app";
constexpr std::string_view kServiceAcceptance = "https://acc.quenda.app";
constexpr std::string_view kFirstAiService = "https://api.anthropic.com";
constexpr std::string_view kSecondAiService = "https://api.openai.com";
constexpr std::string_view kFontStyleSheets = "https://fonts.googleapis.com";
constexpr std::string_view kFontFiles = "https://fonts.gstatic.com";
constexpr std::string_view kGoogleApis = "https://*.googleapis.com";

// A hash source beside 'unsafe-inline' makes browsers ignore that keyword, so adding one here
// would block inline styles that no hash covers.
constexpr std::array<std::string_view, 1> kSentAsWritten = {"style-src"};

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    // `<=` lets an empty last piece through harmlessly: for "a;" the second round starts at 2,
    // equal to the size, finds no words, and moves start to 3, which ends the loop.
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        auto parts = words(policy.substr(start, end - start));
        if (!parts.empty()) {
            Directive directive{std::move(parts.front()), {}};
            directive.sources.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

template <typename Range, typename Value>
bool contains(const Range& range, const Value& value) {
    return std::find(range.begin(), range.end(), value) != range.end();
}

}  // namespace

std::string_view configured_policy() {
    // Initialised on the first call, thread-safely, and kept until the program exits, which is
    // what lets the function return a view.
    static const std::string policy = fmt::format(
        "default-src 'self'; "
        "script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; "
        "style-src 'self' 'unsafe-inline' {fonts_css}; "
        "font-src 'self' data: {fonts_files}; "
        "img-src 'self' data: blob: https: pwslide: http://pwslide.localhost; "
        "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost asset: http://asset.localhost blob: data: "
        "{maker} {maker_acc} {service} {service_acc} {ai_1} {ai_2} {fonts_css} {fonts_files} {google}; "
        "worker-src 'self' blob:; "
        "object-src 'none'; "
        "base-uri 'self'; "
        "frame-ancestors 'self'; "
        "form-action 'none'",
        fmt::arg("maker", kMakerWeb), fmt::arg("maker_acc", kMakerAcceptanceWeb),
        fmt::arg("service", kServiceProduction), fmt::arg("service_acc", kServiceAcceptance),
        fmt::arg("ai_1", kFirstAiService), fmt::arg("ai_2", kSecondAiService),
        fmt::arg("fonts_css", kFontStyleSheets), fmt::arg("fonts_files", kFontFiles), fmt::arg("google", kGoogleApis));
    return policy;
}

std::span<const std::string_view> directives_sent_as_written() { return kSentAsWritten; }

std::string page_policy(std::string_view configured, std::span<const ScriptHash> hashes,
                        std::span<const std::string_view> sent_as_written) {
    std::vector<Directive> directives = parse_policy(configured);
    for (const ScriptHash& hash : hashes) {
        // Skipped before the lookup, so a hash for such a directive does not create it either.
        if (contains(sent_as_written, hash.directive)) continue;
        // The first directive of that name gets the hash; browsers ignore later duplicates, so it
        // is the one that counts.
        auto target = std::find_if(directives.begin(), directives.end(),
                                   [&](const Directive& d) { return d.name == hash.directive; });
        if (target == directives.end()) {
            directives.push_back(Directive{std::string(hash.directive), {}});
            // push_back may move the vector's storage, which makes the old iterator invalid, so it
            // is taken afresh.
            target = directives.end() - 1;
        }
        // A hash source makes the web view drop 'unsafe-inline', so without
        // 'self' the page's own script files would stop loading.
        if (!contains(target->sources, "'self'")) target->sources.emplace_back("'self'");
        target->sources.emplace_back(hash.source);
    }

    // With "img-src data:" configured and one script-src hash H, this yields "img-src data:;
    // script-src 'self' H".
    std::string out;
    for (const Directive& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const std::string& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}  // namespace assets
