// The custom geometry reader on a shape as decks carry them (a rounded
// rectangle's guides and arcs) and on the largest geometry its limits let
// through: 5,000 adjust values, 5,000 formulas and 1,000 paths of different
// sizes, each of which evaluates every guide anew.
#include <benchmark/benchmark.h>

#include <string>

#include "pptx/custgeom.h"
#include "pptx/xml.h"

namespace {

namespace xml = sheetloom_pptx::xml;

// At the 914400 by 457200 size used below, a is 16667 clamped to 0..50000, and x1 is the shorter
// side times a / 100000, 457200 x 0.16667 = 76201.5. That is the corner radius; x2 = 838198.5 and
// y2 = 380998.5 mark where the straight right and bottom edges meet their arcs.
const char kRoundRect[] =
    R"(<a:custGeom xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
    R"(<a:avLst><a:gd name="adj" fmla="val 16667"/></a:avLst><a:gdLst>)"
    R"(<a:gd name="a" fmla="pin 0 adj 50000"/><a:gd name="x1" fmla="*/ ss a 100000"/>)"
    R"(<a:gd name="x2" fmla="+- r 0 x1"/><a:gd name="y2" fmla="+- b 0 x1"/></a:gdLst><a:pathLst><a:path>)"
    R"(<a:moveTo><a:pt x="l" y="x1"/></a:moveTo><a:arcTo wR="x1" hR="x1" stAng="cd2" swAng="cd4"/>)"
    R"(<a:lnTo><a:pt x="x2" y="t"/></a:lnTo><a:arcTo wR="x1" hR="x1" stAng="3cd4" swAng="cd4"/>)"
    R"(<a:lnTo><a:pt x="r" y="y2"/></a:lnTo><a:arcTo wR="x1" hR="x1" stAng="0" swAng="cd4"/>)"
    R"(<a:lnTo><a:pt x="x1" y="b"/></a:lnTo><a:arcTo wR="x1" hR="x1" stAng="cd4" swAng="cd4"/>)"
    R"(<a:close/></a:path></a:pathLst></a:custGeom>)";

// Chains the guides: each one after the first refers to its predecessor, so a value late in the
// list depends on all those before it. The first has no predecessor and names itself.
std::string largest_geometry() {
  std::string t = "<custGeom><avLst>";
  for (int i = 0; i < 5000; ++i)
    t += "<gd name=\"a" + std::to_string(i) + "\" fmla=\"*/ w a" + std::to_string(i ? i - 1 : 0) + " 3\"/>";
  t += "</avLst><gdLst>";
  for (int i = 0; i < 5000; ++i)
    t += "<gd name=\"g" + std::to_string(i) + "\" fmla=\"+- g" + std::to_string(i ? i - 1 : 0) + " a7 h\"/>";
  t += "</gdLst><pathLst>";
  // Widths run from 1 to 1000, so no two paths share a size and none has width zero. Every path
  // refers to g4000, deep in the chain of formulas.
  for (int i = 0; i < 1000; ++i)
    t += "<path w=\"" + std::to_string(i + 1) + "\" h=\"5\"><lnTo><pt x=\"g4000\" y=\"1\"/></lnTo></path>";
  return t + "</pathLst></custGeom>";
}

// Parses once, outside the loop, so only the reading of the parsed tree is timed. Text that does
// not parse is reported as a skipped benchmark rather than measured as an empty result.
void read_geometry(benchmark::State& state, const std::string& text) {
  auto doc = xml::parse(text);
  if (!doc.ok()) {
    state.SkipWithError("the geometry does not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(sheetloom_pptx::custgeom::read_cust_geom(doc->root, 914400, 457200));
}

void BM_CustGeomRoundRect(benchmark::State& state) { read_geometry(state, kRoundRect); }
BENCHMARK(BM_CustGeomRoundRect);

// The text is built once as a temporary that lives until read_geometry returns, so it outlasts the
// parsed document and the timed loop.
void BM_CustGeomLargest(benchmark::State& state) { read_geometry(state, largest_geometry()); }
BENCHMARK(BM_CustGeomLargest)->Unit(benchmark::kMillisecond);

}  // namespace
