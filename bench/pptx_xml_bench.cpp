// The reader's XML tree beside libxml2 on the same bytes: every XML part of
// every corpus deck, read with libzip into one workload, parsed into a tree
// and freed. libxml2 reads without network access or entity substitution,
// which is what xml::parse does too.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pptx/xml.h"

namespace {

namespace fs = std::filesystem;

// Compares the ending without regard to case, so "ppt/slides/Slide1.XML" counts and "image1.png"
// does not. The lambda takes unsigned char because tolower is undefined for negative values.
bool is_xml_part(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.ends_with(".xml") || lower.ends_with(".rels") || lower.ends_with(".vml");
}

// Appends the XML entries of one deck to parts as uncompressed copies, so nothing in parts depends
// on the archive once it is closed.
void add_parts(const fs::path& deck, std::vector<std::string>& parts) {
  std::ifstream in(deck, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: bytes keeps ownership and must stay alive and
  // unchanged until zip_close.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and zip_close releases it.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return;  // the corpus holds a few archives libzip refuses
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !is_xml_part(stat.name)) continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) continue;
    std::string part(stat.size, '\0');
    zip_int64_t read = zip_fread(file, part.data(), part.size());
    zip_fclose(file);
    // Only entries read to their full stated size are kept; an error (-1) or a short read drops
    // the entry.
    if (read == static_cast<zip_int64_t>(part.size())) parts.push_back(std::move(part));
  }
  zip_close(archive);
  zip_error_fini(&error);
}

// Loaded on the first call, which both benchmarks make before their timed loops, so they parse the
// same strings and no file reading is timed.
const std::vector<std::string>& corpus_parts() {
  static const std::vector<std::string> parts = [] {
    std::vector<std::string> found;
    fs::path dir = fs::path(PPTX_READER_CORPUS_DIR) / "pptx";
    std::vector<fs::path> decks;
    std::error_code ignored;
    // With the error code, a missing folder gives an empty range where the other overload would
    // throw; with_parts then reports the empty workload.
    for (const auto& entry : fs::directory_iterator(dir, ignored))
      if (entry.is_regular_file()) decks.push_back(entry.path());
    std::sort(decks.begin(), decks.end());
    for (const auto& deck : decks) add_parts(deck, found);
    return found;
  }();
  return parts;
}

// On false the benchmark is already marked as skipped, and the caller must return without entering
// its loop.
bool with_parts(benchmark::State& state, const std::vector<std::string>& parts) {
  if (!parts.empty()) return true;
  state.SkipWithError("no corpus decks found");
  return false;
}

void report(benchmark::State& state, const std::vector<std::string>& parts) {
  std::int64_t bytes = 0;
  for (const auto& part : parts) bytes += static_cast<std::int64_t>(part.size());
  // One iteration parses each part once: parts of 1,000 and 3,000 bytes over 10 iterations make
  // 40,000 bytes.
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["parts"] = static_cast<double>(parts.size());
}

void BM_ReaderTree(benchmark::State& state) {
  const auto& parts = corpus_parts();
  if (!with_parts(state, parts)) return;
  for (auto _ : state) {
    for (const auto& part : parts) {
      // The result dies at the end of each pass, so freeing the tree is timed here as xmlFreeDoc
      // is below.
      auto doc = sheetloom_pptx::xml::parse(part);
      benchmark::DoNotOptimize(doc);
    }
  }
  report(state, parts);
}
BENCHMARK(BM_ReaderTree)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  const auto& parts = corpus_parts();
  if (!with_parts(state, parts)) return;
  // Done before the loop so that libxml2's one-time setup is not timed.
  xmlInitParser();
  // The last two flags stop libxml2 from printing messages about malformed parts inside the timed
  // loop.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  for (auto _ : state) {
    for (const auto& part : parts) {
      xmlDocPtr doc = xmlReadMemory(part.data(), static_cast<int>(part.size()), nullptr, nullptr, kOptions);
      benchmark::DoNotOptimize(doc);
      // A part that is not well formed gives a null document, as no recovery option is set; its
      // parse still counts in the time.
      if (doc) xmlFreeDoc(doc);
    }
  }
  report(state, parts);
}
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
