// The page server of the application's URL scheme: answers the web views'
// requests from the compiled-in front end. The desktop shell registers
// PageServer::serve as the handler of the scheme.
#pragma once

#include "assets/asset_table.h"
#include "assets/policy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assets {

struct PageResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // Shared with the server's cache, so a cached answer costs no copy.
    std::shared_ptr<const std::string> body;

    // The value of a header, its name matched in any letter case.
    std::optional<std::string_view> header(std::string_view name) const;
    std::string_view body_view() const { return body ? std::string_view(*body) : std::string_view(); }
};

struct PageServerOptions {
    std::string policy = std::string(configured_policy());
    std::vector<std::string> sent_as_written = {directives_sent_as_written().begin(),
                                                directives_sent_as_written().end()};
    // Decoded files (an HTML page with its finished policy) are kept up to
    // this many bytes in all; the least recently served go first. Files
    // larger than max_cached_file are decoded on every request, so that one
    // large module cannot push out every page and script a window needs.
    // 0 turns the cache off.
    std::size_t cache_bytes = 32 << 20;
    std::size_t max_cached_file = 8 << 20;
};

struct CacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;  // every decode of a file, cached afterwards or not
    std::size_t entries = 0;
    std::size_t bytes = 0;
};

// The key a request URL asks for, before any fallback: the URL cut at "?" or
// "#", the page origin taken off, one trailing "/" removed, percent-decoded
// (ill-formed UTF-8 becomes U+FFFD), always beginning with "/"; the bare
// origin asks for "/index.html".
std::string request_key(std::string_view request_url);

// The content type of a response: from the content's signature where one is
// recognised, unless the requested path ends with ".svg"; otherwise from the
// requested path's extension ("text/html" for anything unknown).
std::string_view content_type(std::string_view requested_key, std::string_view body);

class PageServer {
public:
    explicit PageServer(AssetTable table, PageServerOptions options = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Answers one request of a web view, given the full URL it asked for
    // ("hubwindow://localhost/popover.html?kind=menu"). Tries the key, the key
    // with ".html", the key with "/index.html" and, for a path without a file
    // extension, "/index.html". An unknown path with an extension is a 404:
    // answering a missing script with the chart-window page would hide the
    // fault. Every HTML page carries its content-security policy.
    // Safe to call from any number of threads at once.
    PageResponse serve(std::string_view request_url) const;

    CacheStats cache_stats() const;
    void clear_cache();

    const AssetTable& table() const { return table_; }

private:
    struct Served;
    struct Cache;

    // The answer for a served path: from the cache, or decoded (and cached);
    // empty when the path is not in the table or does not decode.
    std::shared_ptr<const Served> served_for(std::string_view path) const;

    AssetTable table_;
    PageServerOptions options_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace assets
