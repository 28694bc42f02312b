// Reading slide XML the way the package code and the editor do: the pull
// reader's events alone, the tree built from them, and the tree written
// back. The slide is about 2 MB of shapes with text runs, as PowerPoint
// writes them, the size of the largest slides in the shared corpus.
#include "pptx/xml.h"
#include "pptx_file/xml_reader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Adds whole shapes until the text holds at least `bytes` bytes, then closes the open elements, so
// the slide is well-formed and ends a little longer than asked.
std::string large_slide(std::size_t bytes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>";
    for (int i = 2; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        // The counter makes ids and names unique and, with two zeros after it, gives the vertical
        // offset: shape 12 gets y="1200". The text carries an escaped ampersand, so the input is
        // not free of entities.
        text += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"TextBox " + n +
                "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\" y=\"" + n +
                "00\"/><a:ext cx=\"8229600\" cy=\"369332\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
                "<a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr>"
                "<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\" dirty=\"0\"/><a:t>Revenue &amp; costs, item " +
                n + "</a:t></a:r><a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p></p:txBody></p:sp>";
    }
    return text + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

const std::string& slide() {
    // Built by the first call and kept until the program ends, so the benchmarks share one input
    // of at least 2 << 20 = 2097152 bytes and references to it stay valid.
    static const std::string text = large_slide(2 << 20);
    return text;
}

// Called after the timing loop, when the iteration count is final. It credits one full slide to
// each iteration, so a benchmark must go through the whole text once per iteration.
void count_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * slide().size()));
}

void xml_reader_events(benchmark::State& state) {
    for (auto _ : state) {
        pptx_file::XmlReader reader(slide());
        std::size_t events = 0;
        for (;;) {
            auto event = reader.next();
            // A failed read returns before count_bytes, so no throughput is reported for a slide
            // that was only partly read.
            if (!event.ok()) {
                state.SkipWithError(event.error().c_str());
                return;
            }
            // The end event leaves the inner loop before the increment, so it is not among the
            // events counted.
            if (*event == pptx_file::XmlEvent::end) break;
            ++events;
        }
        benchmark::DoNotOptimize(events);
    }
    count_bytes(state);
}
BENCHMARK(xml_reader_events)->Unit(benchmark::kMillisecond);

void xml_reader_events_and_attributes(benchmark::State& state) {
    for (auto _ : state) {
        pptx_file::XmlReader reader(slide());
        std::size_t attributes = 0;
        for (;;) {
            auto event = reader.next();
            if (!event.ok() || *event == pptx_file::XmlEvent::end) break;
            // Attributes stand only on start tags and empty-element tags; the other events are
            // passed over.
            if (*event != pptx_file::XmlEvent::start_tag && *event != pptx_file::XmlEvent::empty_tag) continue;
            // The attributes are walked one by one into a single reused object. value_or(false)
            // turns an error into the end of the list, so the loop stops on either.
            pptx_file::XmlAttributes reading = reader.tag().attributes();
            pptx_file::XmlAttribute attribute;
            while (reading.next(attribute).value_or(false)) ++attributes;
        }
        benchmark::DoNotOptimize(attributes);
    }
    count_bytes(state);
}
BENCHMARK(xml_reader_events_and_attributes)->Unit(benchmark::kMillisecond);

void document_parse(benchmark::State& state) {
    for (auto _ : state) {
        auto document = pptx::xml::Document::parse(slide());
        if (!document.ok()) state.SkipWithError(document.error().c_str());
        benchmark::DoNotOptimize(document);
    }
    count_bytes(state);
}
BENCHMARK(document_parse)->Unit(benchmark::kMillisecond);

void document_to_text(benchmark::State& state) {
    // Parsed once outside the loop, so that only writing the tree is timed. The rate is still
    // reckoned on the size of the input text, not on that of the text written.
    auto document = pptx::xml::Document::parse(slide());
    if (!document.ok()) {
        state.SkipWithError(document.error().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(document->to_text());
    count_bytes(state);
}
BENCHMARK(document_to_text)->Unit(benchmark::kMillisecond);

}  // namespace
