// The document preview's sanitiser beside libxml2 alone on the same bytes: a
// synthetic 5 MB export shaped as Drive writes one (a style sheet of
// generated classes, headings, styled runs, lists, tables, pictures and
// links) sanitised, against htmlReadMemory and htmlDocDumpMemory of it, which
// parse and write it back unchanged. Both parse the same way; the sanitiser
// should cost at most twice the plain round trip.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <cstdint>
#include <string>

#include "gdocs_head/preview.h"

namespace {

// A lower bound, not an exact size: whole sections are added until it is reached, so the document
// ends slightly above 5242880 bytes.
constexpr std::size_t kExportBytes = 5 * 1024 * 1024;

// Defines classes c0 to c399 and list classes 0 to 39. drive_section takes its numbers modulo 400
// and 40, so changing either count here means changing it there.
std::string drive_style_sheet() {
    std::string css = "<style type=\"text/css\">";
    for (int i = 0; i < 400; ++i) {
        // The unsigned product wraps at 32 bits and the mask keeps the low 24, which gives
        // scattered but repeatable colours. Class c1 comes out as #3779b1, weight 700 and 10pt.
        css += fmt::format(
            ".c{}{{color:#{:06x};font-weight:{};text-decoration:none;vertical-align:baseline;font-size:{}pt;"
            "font-family:\"Arial\";font-style:normal}}",
            i, (i * 2654435761u) & 0xffffff, i % 2 ? 700 : 400, 9 + i % 8);
    }
    for (int i = 0; i < 40; ++i) {
        css += fmt::format(
            "ul.lst-kix_l{0}-0{{list-style-type:none}}.lst-kix_l{0}-0>li:before{{content:\"\\0025cf   \"}}", i);
    }
    css += "</style>";
    return css;
}

// One page's worth of body: what the export repeats until it is large enough.
std::string drive_section(int n) {
    // The fixed offsets give neighbouring elements different classes: section 0 has c0 and c7 on
    // the heading and c3 on its span.
    std::string out = fmt::format("<h2 class=\"c{} c{}\" id=\"h.s{}x\"><span class=\"c{}\">Section {}</span></h2>",
                                  n % 400, (n + 7) % 400, n, (n + 3) % 400, n);
    // The paragraphs mix escaped entities, a non-ASCII letter, an inline style and a redirect
    // link, so neither side handles plain text alone. p stays below 10, so n * 10 + p is a
    // different link target each time: section 12, paragraph 3 gives r123.
    for (int p = 0; p < 6; ++p) {
        out += fmt::format(
            "<p class=\"c{}\"><span class=\"c{}\">Revenue in region {} grew by {}% &amp; costs fell; the plan for "
            "Q{} holds &lt;{}&gt; targets.</span><span class=\"c{}\" style=\"font-weight:700\"> Caf\u00e9 "
            "notes</span><span class=\"c{}\"><a class=\"c{}\" href=\"https://www.google.com/url?q=https://example.com/"
            "r{}&amp;sa=D&amp;source=editors\">source {}</a></span></p>",
            (n + p) % 400, (n * 3 + p) % 400, p, n % 97, p % 4 + 1, p, (n + 11) % 400, (n + 5) % 400, (n + 9) % 400,
            n * 10 + p, p);
    }
    // The list class matches one of the forty rules in the style sheet that draw the bullet
    // through li:before.
    out += fmt::format("<ul class=\"c3 lst-kix_l{}-0 start\">", n % 40);
    for (int i = 0; i < 4; ++i) {
        out += fmt::format("<li class=\"c2 li-bullet-0\"><span class=\"c{}\">Point {} of {}</span></li>", (n + i) % 400,
                           i, n);
    }
    out += "</ul><table class=\"c8\"><tbody>";
    for (int r = 0; r < 4; ++r) {
        out += "<tr class=\"c6\">";
        for (int c = 0; c < 3; ++c) {
            out += fmt::format(
                "<td class=\"c9\" colspan=\"1\" rowspan=\"1\"><p class=\"c2\"><span class=\"c{}\">{}.{}</span></p>"
                "</td>",
                (r * 3 + c) % 400, r, c);
        }
        out += "</tr>";
    }
    out += "</tbody></table>";
    // Sections 0, 10, 20 and so on carry a picture, wrapped in a span with a long inline style.
    if (n % 10 == 0) {
        out += fmt::format(
            "<p class=\"c2\"><span style=\"overflow:hidden;display:inline-block;margin:0.00px 0.00px;border:0.00px "
            "solid #000000;transform:rotate(0.00rad) translateZ(0px);width:624.00px;height:351.00px;\"><img "
            "alt=\"Chart {}\" src=\"https://lh7-rt.googleusercontent.com/docsz/AD_4nX{}?key=k{}\" "
            "style=\"width:624.00px;height:351.00px;margin-left:0.00px;margin-top:0.00px;\" title=\"\"></span></p>",
            n, n, n);
    }
    return out;
}

// Built once, on the first call, and then shared, so both benchmarks read identical bytes. Each
// fetches it before its timed loop, which keeps the building out of the measurement.
const std::string& synthetic_export() {
    static const std::string html = [] {
        std::string out = "<html><head><meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\">" +
                          drive_style_sheet() + "</head><body class=\"c20 doc-content\">";
        // Size is checked between sections, so the last one is complete and its tags are closed.
        for (int n = 0; out.size() < kExportBytes; ++n) out += drive_section(n);
        out += "</body></html>";
        return out;
    }();
    return html;
}

// The result is destroyed inside the loop, so releasing it is timed, as the frees are in the
// libxml2 benchmark.
void BM_SanitiseExport(benchmark::State& state) {
    const std::string& html = synthetic_export();
    for (auto _ : state) {
        std::string out = gdocs_head::sanitize_html(html);
        benchmark::DoNotOptimize(out);
    }
    // Throughput counts input bytes, not output, so it stays comparable however much the sanitiser
    // removes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitiseExport)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseAndDump(benchmark::State& state) {
    const std::string& html = synthetic_export();
    // Recovery accepts malformed markup, network access is off, and errors and warnings are
    // silenced so that printing them does not enter the timing.
    constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    for (auto _ : state) {
        // The length parameter is an int, which a document of about 5 MB fits easily.
        htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions);
        xmlChar* out = nullptr;
        int size = 0;
        // The dump allocates its own buffer, separate from the tree. The caller owns both, so each
        // pass must release the two or memory would grow with the iteration count.
        htmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    // Same measure as the sanitiser's, so the two rates can be divided directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_Libxml2ParseAndDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
