#include "assets/page_server.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <list>
#include <map>

namespace assets {
namespace {

constexpr std::string_view kIndexPage = "/index.html";

struct Signature {
    std::string_view prefix;
    std::string_view content_type;
    // A second mark further in, for containers such as RIFF.
    std::size_t mark_at = 0;
    std::string_view mark = {};
};

// Signatures of the binary kinds a front end ships. Text formats have none
// (their type comes from the extension), except XML, which is why a ".svg"
// request skips this table: an SVG file often opens with an XML declaration.
constexpr std::array<Signature, 15> kSignatures = {{
    {std::string_view("\0asm", 4), "application/wasm"},
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"RIFF", "image/webp", 8, "WEBP"},
    {"wOF2", "font/woff2"},
    {"wOFF", "font/woff"},
    {"OTTO", "font/otf"},
    {std::string_view("\0\1\0\0\0", 5), "font/ttf"},
    {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
    {"%PDF-", "application/pdf"},
    {"PK\x03\x04", "application/zip"},
    {"\x1f\x8b", "application/gzip"},
    {"<?xml", "text/xml"},
}};

std::optional<std::string_view> sniff(std::string_view body) {
    for (const Signature& signature : kSignatures) {
        if (!body.starts_with(signature.prefix)) continue;
        if (!signature.mark.empty() &&
            body.substr(std::min(signature.mark_at, body.size()), signature.mark.size()) != signature.mark) {
            continue;
        }
        return signature.content_type;
    }
    return std::nullopt;
}

struct ExtensionType {
    std::string_view extension;
    std::string_view content_type;
};

constexpr std::array<ExtensionType, 16> kExtensionTypes = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"bin", "application/octet-stream"},
}};

// A last path segment with a dot after its first character and something
// after the dot: "app.js", not ".well-known" nor "route".
bool has_file_extension(std::string_view key) {
    const std::string_view segment = key.substr(key.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < segment.size();
}

PageResponse plain_text(int status, std::string text) {
    PageResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(kPageOrigin)}};
    response.body = std::make_shared<const std::string>(std::move(text));
    return response;
}

}  // namespace

std::optional<std::string_view> PageResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (core::iequals_ascii(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::string request_key(std::string_view request_url) {
    std::string_view url = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    if (url.starts_with(kPageOrigin) && url.size() > kPageOrigin.size()) path = url.substr(kPageOrigin.size());
    if (path.ends_with('/')) path.remove_suffix(1);

    std::string decoded = core::percent_decode(path);
    if (!core::is_valid_utf8(decoded)) decoded = core::to_utf8_lossy(decoded);
    if (decoded.empty()) return std::string(kIndexPage);
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    // A request like "//x" still begins with "/" here and is taken as it is.
    return decoded.starts_with('/') ? decoded : "/" + decoded;
}

std::string_view content_type(std::string_view requested_key, std::string_view body) {
    if (!requested_key.ends_with(".svg")) {
        if (const auto sniffed = sniff(body)) return *sniffed;
    }
    const std::size_t dot = requested_key.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = requested_key.substr(dot + 1);
        for (const ExtensionType& entry : kExtensionTypes) {
            if (entry.extension == extension) return entry.content_type;
        }
    }
    return "text/html";
}

// What one served path answers with; both parts depend only on the table
// and the configuration, so they are made once and shared.
struct PageServer::Served {
    std::string body;
    std::string policy;  // empty unless the served path is an HTML page
};

struct PageServer::Cache {
    struct Entry {
        std::string path;
        std::shared_ptr<const Served> served;
    };

    mutable std::mutex mutex;
    std::list<Entry> recent;  // most recently served first
    std::map<std::string, std::list<Entry>::iterator, std::less<>> by_path;
    CacheStats stats;
};

PageServer::PageServer(AssetTable table, PageServerOptions options)
    : table_(std::move(table)), options_(std::move(options)), cache_(std::make_unique<Cache>()) {}

PageServer::~PageServer() = default;

std::shared_ptr<const PageServer::Served> PageServer::served_for(std::string_view path) const {
    {
        std::lock_guard lock(cache_->mutex);
        if (const auto hit = cache_->by_path.find(path); hit != cache_->by_path.end()) {
            cache_->recent.splice(cache_->recent.begin(), cache_->recent, hit->second);
            ++cache_->stats.hits;
            return hit->second->served;
        }
    }

    // Decoding runs outside the lock so that requests for other files go on
    // meanwhile. Two requests for the same cold file may both decode it; the
    // second one to finish finds the entry present and drops its copy.
    auto decoded = table_.get(path);
    if (!decoded) return nullptr;
    auto served = std::make_shared<Served>();
    served->body = std::move(*decoded);
    if (path.ends_with(".html")) {
        if (!core::is_valid_utf8(served->body)) served->body = core::to_utf8_lossy(served->body);
        const std::vector<ScriptHash> hashes = table_.script_hashes(path);
        const std::vector<std::string_view> as_written(options_.sent_as_written.begin(),
                                                       options_.sent_as_written.end());
        served->policy = page_policy(options_.policy, hashes, as_written);
    }
    const std::size_t size = served->body.size();

    std::lock_guard lock(cache_->mutex);
    ++cache_->stats.misses;
    const bool cacheable = options_.cache_bytes > 0 && size <= options_.max_cached_file && size <= options_.cache_bytes;
    if (!cacheable || cache_->by_path.contains(path)) return served;

    cache_->recent.push_front(Cache::Entry{std::string(path), served});
    cache_->by_path.emplace(std::string(path), cache_->recent.begin());
    cache_->stats.bytes += size;
    while (cache_->stats.bytes > options_.cache_bytes) {
        const Cache::Entry& oldest = cache_->recent.back();
        cache_->stats.bytes -= oldest.served->body.size();
        cache_->by_path.erase(oldest.path);
        cache_->recent.pop_back();
    }
    cache_->stats.entries = cache_->by_path.size();
    return served;
}

PageResponse PageServer::serve(std::string_view request_url) const {
    const std::string key = request_key(request_url);
    std::vector<std::string> candidates = {key, key + ".html", key + "/index.html"};
    const bool extension = has_file_extension(key);
    if (!extension) candidates.emplace_back(kIndexPage);

    for (const std::string& path : candidates) {
        auto served = served_for(path);
        if (!served) continue;

        PageResponse response;
        response.headers.emplace_back("Content-Type", content_type(key, served->body));
        response.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
        if (path.ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", served->policy);
        // The body shares ownership of the served record, cached or not.
        response.body = std::shared_ptr<const std::string>(served, &served->body);
        return response;
    }

    if (extension) return plain_text(404, fmt::format("not found: {}", key));
    return plain_text(500, fmt::format("no front-end file answers {}, and the table has no {}", key, kIndexPage));
}

CacheStats PageServer::cache_stats() const {
    std::lock_guard lock(cache_->mutex);
    return cache_->stats;
}

void PageServer::clear_cache() {
    std::lock_guard lock(cache_->mutex);
    cache_->recent.clear();
    cache_->by_path.clear();
    cache_->stats.bytes = 0;
    cache_->stats.entries = 0;
}

}  // namespace assets
