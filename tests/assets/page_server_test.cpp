/*
 * Tests how PageServer turns a request URL into a response, from the URL through a list of
 * candidate files to body, content type and policy header. Most tests pack one shared fixture
 * front end, build a server on its table and compare answers with the fixture's own contents. The
 * policy functions and content_type are also called directly, where a full request would hide
 * which rule decided. The cache is checked through its counters, with budgets small enough to
 * force eviction and with several threads on one server. The last test runs against the table
 * embedded in the executable.
 */
#include "assets/page_server.h"
#include "assets/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

using assets::PageServer;
using assets_test::Files;
using Strings = std::vector<std::string>;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A small front end with the shapes the real one has: window pages with
// inline scripts, an editor page in a folder, a page without inline
// scripts, scripts, style sheets and binary files.
const Files kFrontEnd = {
    {"index.html", "<!doctype html><script src=\"/app.js\"></script><script>boot(1)</script><script>boot(2)</script>"},
    {"control-panel.html", "<script>panel()</script>"},
    {"presenter.html", "<script src=\"/app.js\"></script><p>presenter</p>"},
    {"doc-editor/index.html", "<script>editor()</script>"},
    {"html/login.html", "<p>login</p>"},
    {"app.js", "console.log('app')"},
    {"vendor/pdf.min.mjs", "export {}"},
    {"fonts/inter.css", "@font-face { font-family: Inter }"},
    {"accel.bin", std::string("\0asm\1\0\0\0", 8)},
    {"module.wasm", std::string("\0asm\1\0\0\0\1", 9)},
    {"icon.png", "\x89PNG\r\n\x1a\n...."},
    {"logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"feed.xml", "<?xml version=\"1.0\"?><feed/>"},
    {"data.json", "{}"},
    {"notes.txt", "notes"},
    {"cmaps/H.bcmap", "\xE0\x01\x02"},
    {"caf\xC3\xA9.txt", "coffee"},
    {kReplacement + ".txt", "replacement"},
    {"latin1.html", "caf\xE9"},
    {"latin1.txt", "caf\xE9"},
};

// Looks up a fixture file by its served path. The function returns a value, so it cannot use FAIL,
// which returns without one; an unknown path is recorded as a failure and yields an empty string.
// It reads constant data alone, so the threads of the concurrency test can call it together.
std::string content_of(const std::string& path) {
    for (const auto& [name, content] : kFrontEnd) {
        if ("/" + name == path) return content;
    }
    ADD_FAILURE() << "no fixture file " << path;
    return {};
}

// The policy header as directive name -> sources.
std::map<std::string, Strings> directives(std::string_view policy) {
    std::map<std::string, Strings> out;
    std::size_t start = 0;
    // The last directive has no separator, so its end is the size of the policy and start then
    // moves two past it, which ends the loop. For "a b; c", of size 6, the ends are 3 and 6 and
    // start goes 0, 5, 8.
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find("; ", start), policy.size());
        std::string_view directive = policy.substr(start, end - start);
        Strings words;
        std::size_t at = 0;
        // The split is strict: two blanks in a row would give an empty word, so untidy spacing in
        // a sent policy shows up in the comparisons. Even an empty directive gives one word, so
        // words.front() exists.
        while (at <= directive.size()) {
            const std::size_t blank = std::min(directive.find(' ', at), directive.size());
            words.emplace_back(directive.substr(at, blank - at));
            at = blank + 1;
        }
        // The name becomes the key and the rest, possibly nothing, its sources in the order sent.
        out[words.front()] = Strings(words.begin() + 1, words.end());
        start = end + 2;
    }
    return out;
}

// GoogleTest makes a new fixture object for each test, so every test packs the front end afresh
// and none sees another's damage or cache.
class PageServerTest : public testing::Test {
protected:
    // Test bodies dereference the table without a check, which this assertion allows: if packing
    // failed, the body does not run.
    void SetUp() override { ASSERT_TRUE(front_end->table); }

    // Uses the packer's own hash function for the expected values; that function is compared with
    // openssl in the packer's tests.
    Strings hashes_of(std::initializer_list<std::string_view> texts) {
        Strings out;
        for (const auto text : texts) out.push_back(asset_pack::hash_source(text));
        return out;
    }

    // Must outlive the servers that a test builds on its table, and does, being a member of the
    // fixture.
    std::unique_ptr<assets_test::PackedFrontEnd> front_end = assets_test::pack_files(kFrontEnd);
};

TEST_F(PageServerTest, resolves_requests_to_the_file_they_name) {
    struct Case {
        std::string url;
        std::string served;  // the fixture file whose content answers
    };
    // A path without an extension is tried as a page and as a folder: /control-panel finds
    // /control-panel.html, and /doc-editor finds the index page inside. /charts/42 finds neither
    // and ends at /index.html. Escapes are decoded before the lookup, so %2F acts as a slash, and
    // %FF, which is not valid UTF-8, becomes U+FFFD and matches the fixture file of that name.
    // Query and fragment play no part.
    const Case cases[] = {
        {"hubwindow://localhost", "/index.html"},
        {"hubwindow://localhost/", "/index.html"},
        {"hubwindow://localhost/index.html?tab=2#top", "/index.html"},
        {"hubwindow://localhost/app.js?v=3", "/app.js"},
        {"hubwindow://localhost/doc-editor/", "/doc-editor/index.html"},
        {"hubwindow://localhost/doc-editor", "/doc-editor/index.html"},
        {"hubwindow://localhost/control-panel", "/control-panel.html"},
        {"hubwindow://localhost/html/login", "/html/login.html"},
        {"hubwindow://localhost/fonts%2Finter.css", "/fonts/inter.css"},
        {"hubwindow://localhost//fonts/inter.css", "/fonts/inter.css"},
        {"hubwindow://localhost/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
        {"hubwindow://localhost/%FF.txt", "/" + kReplacement + ".txt"},
        // Paths without a file extension are the front end's own routes.
        {"hubwindow://localhost/charts/42", "/index.html"},
        {"hubwindow://localhost/charts/42/", "/index.html"},
        // Anything not of our origin asks for the bare origin.
        {"https://elsewhere.example/app.js", "/index.html"},
    };
    PageServer server(*front_end->table);
    for (const Case& c : cases) {
        const auto response = server.serve(c.url);
        EXPECT_EQ(response.status, 200) << c.url;
        EXPECT_EQ(response.body_view(), content_of(c.served)) << c.url;
        // The lower-case name here and the capitals elsewhere both work, because header ignores
        // case.
        EXPECT_EQ(response.header("access-control-allow-origin"), "hubwindow://localhost") << c.url;
        // The policy goes with the file that was served, not with the URL: /charts/42 has no
        // extension, yet it gets one because /index.html answers.
        EXPECT_EQ(response.header("Content-Security-Policy").has_value(), c.served.ends_with(".html")) << c.url;
    }
}

// A missing script answered with the chart-window page and status 200 would
// surface as a confusing syntax error in the web view, far from its cause.
TEST_F(PageServerTest, unknown_files_with_an_extension_are_not_found) {
    PageServer server(*front_end->table);
    // Index.html differs from a real file by one capital letter, which is enough to miss. The
    // query after .woff2 must not hide the extension, or the request would count as a route and
    // get the index page.
    for (const char* url : {"hubwindow://localhost/missing.js", "hubwindow://localhost/Index.html",
                            "hubwindow://localhost/fonts/inter.woff2?x=1", "hubwindow://localhost/doc-editor/x.wasm"}) {
        const auto response = server.serve(url);
        EXPECT_EQ(response.status, 404) << url;
        EXPECT_EQ(response.header("Content-Type"), "text/plain") << url;
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "hubwindow://localhost") << url;
        // The error is plain text, so it carries no page policy, while the origin header is still
        // sent with it.
        EXPECT_FALSE(response.header("Content-Security-Policy")) << url;
    }
    EXPECT_EQ(server.serve("hubwindow://localhost/js/missing.js").body_view(), "not found: /js/missing.js");
}

TEST_F(PageServerTest, without_an_index_page_a_route_is_a_server_error) {
    // This front end has a script but no page, so the last resort for routes is missing.
    const auto bare = assets_test::pack_files({{"app.js", "go()"}});
    ASSERT_TRUE(bare->table);
    PageServer server(*bare->table);

    const auto route = server.serve("hubwindow://localhost/charts");
    // A route that nothing can answer means the front end itself is incomplete, hence 500. A
    // missing file with an extension stays a plain 404, and files that do exist are served as
    // usual.
    EXPECT_EQ(route.status, 500);
    EXPECT_EQ(route.header("Content-Type"), "text/plain");
    EXPECT_EQ(route.header("Access-Control-Allow-Origin"), "hubwindow://localhost");
    EXPECT_EQ(route.body_view(), "no front-end file answers /charts, and the table has no /index.html");
    EXPECT_EQ(server.serve("hubwindow://localhost/other.js").status, 404);
    EXPECT_EQ(server.serve("hubwindow://localhost/app.js").body_view(), "go()");
}

TEST_F(PageServerTest, a_file_that_does_not_decode_falls_through_to_the_next_candidate) {
    const auto entry = front_end->table->find("/control-panel.html");
    ASSERT_TRUE(entry);
    std::string blob = front_end->packed.blob;
    // The stream is overwritten at its own offset with filler of equal length, so the index still
    // fits the blob and the table can be made. The fault appears when the page is decoded.
    blob.replace(static_cast<std::size_t>(entry->stored.data() - front_end->packed.blob.data()), entry->stored.size(),
                 std::string(entry->stored.size(), '\xFF'));
    const auto damaged = assets::AssetTable::from_bytes(front_end->packed.index, blob);
    ASSERT_TRUE(damaged.ok()) << damaged.error();

    PageServer server(*damaged);
    // The same broken file gives two outcomes. Without an extension the request moves on to the
    // next candidates and ends at /index.html; with .html it names one file, and failing to decode
    // counts as not having it.
    EXPECT_EQ(server.serve("hubwindow://localhost/control-panel").body_view(), content_of("/index.html"));
    EXPECT_EQ(server.serve("hubwindow://localhost/control-panel.html").status, 404);
}

TEST_F(PageServerTest, content_type_comes_from_the_signature_then_the_requested_extension) {
    struct Case {
        std::string url;
        std::string type;
    };
    // The first bytes of the body are looked at before the extension. accel.bin opens with the
    // WebAssembly signature and is therefore application/wasm, although .bin alone would give
    // application/octet-stream. A body without a known signature falls to the extension of the
    // requested path, and an unknown or absent extension gives text/html.
    const Case cases[] = {
        {"/app.js", "text/javascript"},
        {"/vendor/pdf.min.mjs", "text/javascript"},
        {"/fonts/inter.css", "text/css"},
        {"/index.html", "text/html"},
        {"/data.json", "application/json"},
        {"/notes.txt", "text/plain"},
        {"/module.wasm", "application/wasm"},
        {"/accel.bin", "application/wasm"},     // the signature beats the extension
        {"/icon.png", "image/png"},
        {"/feed.xml", "text/xml"},
        {"/logo.svg", "image/svg+xml"},         // never sniffed, though it opens like XML
        {"/cmaps/H.bcmap", "text/html"},        // no signature, unknown extension
        {"/control-panel", "text/html"},        // the requested path decides, not the fallback
        {"/charts/42", "text/html"},
    };
    PageServer server(*front_end->table);
    for (const Case& c : cases) {
        const auto response = server.serve("hubwindow://localhost" + c.url);
        ASSERT_EQ(response.status, 200) << c.url;
        EXPECT_EQ(response.header("Content-Type"), c.type) << c.url;
    }

    // These call content_type directly with a body that has no signature, so the extension alone
    // decides. Extensions are matched with their case: .JS is not .js and gets the text/html
    // default.
    const std::pair<const char*, const char*> by_extension[] = {
        {"/a.less", "text/css"},   {"/a.sass", "text/css"},       {"/a.styl", "text/css"},
        {"/a.csv", "text/csv"},    {"/a.ico", "image/vnd.microsoft.icon"}, {"/a.jsonld", "application/ld+json"},
        {"/a.mp4", "video/mp4"},   {"/a.rtf", "application/rtf"}, {"/a.bin", "application/octet-stream"},
        {"/a.JS", "text/html"},    {"/a", "text/html"},
    };
    for (const auto& [path, type] : by_extension) EXPECT_EQ(assets::content_type(path, "plain text"), type) << path;
    // The explicit length 16 keeps the zero bytes, at which a plain literal would end. RIFF, four
    // size bytes and WEBP together make the signature, so the .txt extension loses.
    EXPECT_EQ(assets::content_type("/a.txt", std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "image/webp");
    // RIFF alone is not enough, because other formats share that container; with WAVE in place of
    // WEBP the extension decides.
    EXPECT_EQ(assets::content_type("/a.txt", "RIFF....WAVE"), "text/plain");
}

TEST_F(PageServerTest, html_pages_get_the_policy_with_their_script_hashes) {
    PageServer server(*front_end->table);
    // The reference is the policy before any hashes are merged, parsed the same way as the one
    // sent, so the two can be compared directive by directive.
    const auto configured = directives(assets::configured_policy());
    // Every page gets the hashes of both script files of the fixture, including pages that load
    // neither.
    const Strings global = hashes_of({"console.log('app')", "export {}"});

    struct Case {
        std::string url;
        Strings own_hashes;
    };
    const Case cases[] = {
        {"hubwindow://localhost/", hashes_of({"boot(1)", "boot(2)"})},
        {"hubwindow://localhost/control-panel", hashes_of({"panel()"})},
        {"hubwindow://localhost/doc-editor/", hashes_of({"editor()"})},
        {"hubwindow://localhost/presenter.html", {}},
        {"hubwindow://localhost/html/login.html", {}},
        {"hubwindow://localhost/charts/42", hashes_of({"boot(1)", "boot(2)"})},  // the fallback's own policy
    };
    for (const Case& c : cases) {
        const auto response = server.serve(c.url);
        const auto header = response.header("Content-Security-Policy");
        ASSERT_TRUE(header) << c.url;
        auto sent = directives(*header);

        Strings script_src = {"'self'", "'unsafe-inline'", "'unsafe-eval'", "'wasm-unsafe-eval'"};
        // Four configured sources, two global hashes and the page's own: the index page with its
        // two inline scripts has 8. This must be an assertion that stops the test, because the
        // iterator sums below would run past the end of a shorter list.
        ASSERT_EQ(sent["script-src"].size(), 4 + global.size() + c.own_hashes.size()) << c.url;
        EXPECT_EQ(Strings(sent["script-src"].begin(), sent["script-src"].begin() + 4), script_src) << c.url;
        // Global ones first, in no particular order among themselves; then the page's, in document order.
        const Strings sent_global(sent["script-src"].begin() + 4, sent["script-src"].begin() + 4 + global.size());
        EXPECT_EQ(std::set<std::string>(sent_global.begin(), sent_global.end()),
                  std::set<std::string>(global.begin(), global.end())) << c.url;
        EXPECT_EQ(Strings(sent["script-src"].begin() + 4 + global.size(), sent["script-src"].end()), c.own_hashes)
            << c.url;

        // With script-src taken out of both, whatever remains must equal the configured policy
        // exactly, so a hash that slipped into another directive would fail here.
        sent.erase("script-src");
        auto expected = configured;
        expected.erase("script-src");
        EXPECT_EQ(sent, expected) << c.url;
        EXPECT_EQ(sent["style-src"], (Strings{"'self'", "'unsafe-inline'", "https://fonts.googleapis.com"}));
    }
}

// Names are collected into a vector, since the map made by directives would sort them and lose the
// order under test.
TEST(ConfiguredPolicy, has_eleven_directives_in_order) {
    const std::string_view policy = assets::configured_policy();
    Strings names;
    std::size_t start = 0;
    while (start < policy.size()) {
        const std::size_t end = std::min(policy.find("; ", start), policy.size());
        const std::string_view directive = policy.substr(start, end - start);
        // A directive without sources has no blank; find then gives npos and substr takes the
        // whole of it as the name.
        names.emplace_back(directive.substr(0, directive.find(' ')));
        start = end + 2;
    }
    EXPECT_EQ(names, (Strings{"default-src", "script-src", "style-src", "font-src", "img-src", "connect-src",
                              "worker-src", "object-src", "base-uri", "frame-ancestors", "form-action"}));
    EXPECT_TRUE(policy.starts_with(
        "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; "));
    EXPECT_TRUE(policy.ends_with(
        "; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; frame-ancestors 'self'; form-action 'none'"));
    // Only the number of sources is fixed here, so adding or removing one in the configuration
    // means changing this number too.
    EXPECT_EQ(directives(policy)["connect-src"].size(), 17u);
    EXPECT_EQ(directives(policy)["img-src"],
              (Strings{"'self'", "data:", "blob:", "https:", "pwslide:", "http://pwslide.localhost"}));
}

TEST(PagePolicy, merges_hashes_into_their_directive_and_leaves_the_rest_as_written) {
    using H = assets::ScriptHash;
    const std::vector<H> hashes = {{"script-src", "'sha256-A'"}, {"script-src", "'sha256-B'"}};
    struct Case {
        const char* name;
        std::string configured;
        std::vector<H> hashes;
        std::string expected;
    };
    // Hashes go to the end of script-src, after 'self', which is added if absent. Hashes for
    // style-src are dropped: by the Content Security Policy rules a hash makes browsers ignore
    // 'unsafe-inline' in the same directive, which would block inline styles. In the last case
    // runs of blanks, a tab and the empty directive between two semicolons vanish, and the output
    // has single blanks and "; " between directives.
    const Case cases[] = {
        {"appends in order", "default-src 'self'; script-src 'self' 'unsafe-inline'", hashes,
         "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-A' 'sha256-B'"},
        {"adds 'self' where it is missing", "script-src 'unsafe-eval'", hashes,
         "script-src 'unsafe-eval' 'self' 'sha256-A' 'sha256-B'"},
        {"creates the directive last", "default-src 'self'; img-src data:", hashes,
         "default-src 'self'; img-src data:; script-src 'self' 'sha256-A' 'sha256-B'"},
        {"without hashes nothing is added", "default-src 'self'; object-src 'none'", {},
         "default-src 'self'; object-src 'none'"},
        {"no script-src is made without hashes", "default-src 'self'", {}, "default-src 'self'"},
        {"style-src never takes hashes", "style-src 'self' 'unsafe-inline'", {{"style-src", "'sha256-C'"}},
         "style-src 'self' 'unsafe-inline'"},
        {"white space and empty directives are tidied", "  default-src   'self' ;; script-src\t'self';", hashes,
         "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
    };
    for (const Case& c : cases) EXPECT_EQ(assets::page_policy(c.configured, c.hashes), c.expected) << c.name;
}

TEST_F(PageServerTest, html_is_served_as_text_other_files_byte_for_byte) {
    PageServer server(*front_end->table);
    // The single byte E9 is not valid UTF-8. A page is treated as text, so the byte becomes
    // U+FFFD; the .txt file with the same content keeps it, as a binary file must.
    EXPECT_EQ(server.serve("hubwindow://localhost/latin1.html").body_view(), "caf" + kReplacement);
    EXPECT_EQ(server.serve("hubwindow://localhost/latin1.txt").body_view(), "caf\xE9");
}

TEST_F(PageServerTest, repeated_requests_are_answered_from_the_cache) {
    PageServer server(*front_end->table);
    const auto first = server.serve("hubwindow://localhost/app.js");
    // The query differs from the first request, yet both share one cache entry, so the entry
    // belongs to the file and not to the full URL.
    const auto second = server.serve("hubwindow://localhost/app.js?again");
    EXPECT_EQ(first.body, second.body);  // the same buffer, not a second decode
    EXPECT_EQ(second.body_view(), "console.log('app')");
    const auto stats = server.cache_stats();
    EXPECT_EQ(stats.misses, 1u);
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.entries, 1u);
    // The cache counts the decoded body against its budget, not the smaller or larger stored
    // stream.
    EXPECT_EQ(stats.bytes, first.body->size());

    server.clear_cache();
    EXPECT_EQ(server.serve("hubwindow://localhost/app.js").body_view(), "console.log('app')");
    // The counter goes from 1 to 2, so clearing drops the entries but leaves the statistics
    // running.
    EXPECT_EQ(server.cache_stats().misses, 2u);
}

TEST(PageServerCache, keeps_the_most_recently_served_within_its_budget) {
    const std::string sixty(60, 'a');
    const auto front_end =
        assets_test::pack_files(
            {{"a.txt", sixty}, {"b.txt", sixty}, {"c.txt", sixty}, {"big.txt", std::string(150, 'z')}});
    ASSERT_TRUE(front_end->table);
    assets::PageServerOptions options;
    // Two files of 60 bytes fit into 130 and a third, at 180, does not. big.txt with 150 bytes is
    // over the limit of 100 for a single file, so it is not kept at all.
    options.cache_bytes = 130;
    options.max_cached_file = 100;
    PageServer server(*front_end->table, options);
    const auto serve = [&](const char* path) {
        return server.serve(std::string("hubwindow://localhost/") + path).status;
    };

    ASSERT_EQ(serve("a.txt"), 200);
    ASSERT_EQ(serve("b.txt"), 200);
    ASSERT_EQ(serve("a.txt"), 200);  // a is now the most recent
    ASSERT_EQ(serve("c.txt"), 200);  // evicts b, the least recent
    auto stats = server.cache_stats();
    // After a, b, a, c the cache holds a and c, 120 bytes. The first request for each of the three
    // files was a miss, and the second one for a was the hit.
    EXPECT_EQ(stats.entries, 2u);
    EXPECT_EQ(stats.bytes, 120u);
    EXPECT_EQ(stats.misses, 3u);
    EXPECT_EQ(stats.hits, 1u);

    // Order matters here: a is asked for first, while it is still cached, and b second. Loading b
    // again pushes out c, which by then is the least recently served.
    serve("a.txt");
    serve("b.txt");
    stats = server.cache_stats();
    EXPECT_EQ(stats.hits, 2u) << "a should have stayed";
    EXPECT_EQ(stats.misses, 4u) << "b should have gone";

    // Too large for one entry: decoded every time, and it evicts nothing.
    serve("big.txt");
    // Both requests miss, taking the count from 4 to 6, while the two small entries stay as they
    // were.
    serve("big.txt");
    const auto after = server.cache_stats();
    EXPECT_EQ(after.misses, 6u);
    EXPECT_EQ(after.entries, 2u);
    EXPECT_LE(after.bytes, 130u);
}

// With no room for any entry each request decodes the file again, so two requests are two misses.
// The page must still be served; the budget affects speed alone.
TEST(PageServerCache, a_zero_budget_turns_it_off) {
    const auto front_end = assets_test::pack_files({{"index.html", "<p>x</p>"}});
    ASSERT_TRUE(front_end->table);
    assets::PageServerOptions options;
    options.cache_bytes = 0;
    PageServer server(*front_end->table, options);
    server.serve("hubwindow://localhost/");
    server.serve("hubwindow://localhost/");
    EXPECT_EQ(server.cache_stats().misses, 2u);
    EXPECT_EQ(server.cache_stats().entries, 0u);
}

TEST_F(PageServerTest, many_threads_share_one_server) {
    assets::PageServerOptions options;
    options.cache_bytes = 200;  // small enough to keep evicting while the threads run
    PageServer server(*front_end->table, options);
    const std::pair<std::string, std::string> requests[] = {
        {"hubwindow://localhost/", "/index.html"},
        {"hubwindow://localhost/app.js", "/app.js"},
        {"hubwindow://localhost/fonts/inter.css", "/fonts/inter.css"},
        {"hubwindow://localhost/control-panel", "/control-panel.html"},
        {"hubwindow://localhost/doc-editor/", "/doc-editor/index.html"},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads start. The rest is captured by reference and stays valid, since all threads are
        // joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding t starts the threads at different requests: thread 0 begins with the
                // index page, thread 1 with app.js. Different files are thus wanted at the same
                // moment, which keeps the cache changing.
                const auto& [url, served] = requests[(i + t) % std::size(requests)];
                // The response is a temporary, and the view into its body is valid until the end
                // of this whole condition. A body must stay usable here even if another thread
                // evicts its entry meanwhile.
                if (server.serve(url).body_view() != content_of(served)) ++wrong;
            }
        });
    }
    // Joining comes before the counters are read, so the totals are final.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const auto stats = server.cache_stats();
    // Each of the 2400 requests counts exactly once, as a hit or a miss, including those that
    // reach their file through a fallback such as /control-panel.
    EXPECT_EQ(stats.hits + stats.misses, 8u * 300u);
    EXPECT_LE(stats.bytes, 200u);
}

// The placeholder front end in the repository answers every page the native
// side opens, each with the hash of its inline script.
TEST(EmbeddedFrontEnd, serves_every_window_page_with_its_inline_script_hash) {
    const auto& table = assets::embedded_table();
    ASSERT_TRUE(table.ok()) << table.error();
    PageServer server(*table);
    // Every page's list begins with the global hashes, so this count tells where its own begin.
    const std::size_t global = table->global_script_hashes().size();
    for (const char* page : {"/index.html", "/control-panel.html", "/popover.html", "/spreadsheet.html",
                             "/connections.html", "/presenter.html"}) {
        const auto response = server.serve(std::string("hubwindow://localhost") + page);
        ASSERT_EQ(response.status, 200) << page;
        EXPECT_EQ(response.header("Content-Type"), "text/html") << page;
        const std::string_view html = response.body_view();
        // Searching from the end finds the last script tag without attributes, which passes over
        // tags that load a file through src.
        const std::size_t open = html.rfind("<script>");
        const std::size_t close = html.find("</script>", open);
        ASSERT_NE(open, std::string_view::npos) << page;
        // The opening tag is 8 characters long, so the text starts at open + 8 and runs up to the
        // end tag. It is taken as served, white space included, because the hash covers exactly
        // these characters.
        const std::string inline_text(html.substr(open + 8, close - open - 8));

        const auto hashes = table->script_hashes(page);
        // One more than the global count means one inline script per page. A second one added to
        // any of these pages changes this number.
        ASSERT_EQ(hashes.size(), global + 1) << page;
        EXPECT_EQ(hashes.back().source, asset_pack::hash_source(inline_text)) << page;
        // The hash must also reach the header, since a browser sees the policy and not the table.
        EXPECT_NE(response.header("Content-Security-Policy")->find(hashes.back().source), std::string_view::npos);
    }
}

}  // namespace
