// Every XML part of the shared corpus of real decks goes through the tree:
// it must parse, and writing it back must give the same bytes, except where
// a part's tags hold blanks the tree does not keep; there an independent
// canonicaliser (xmllint) must find input and output the same document.
#include "pptx/xml.h"

#include "core/files.h"
#include "core/json.h"
#include "support/env.h"
#include "support/peers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(HUB_CORPUS_DIR) / "pptx";

// Unpacks every .xml and .rels entry of the decks Python's zipfile can read
// and lists them as [deck, entry name, unpacked file].
constexpr std::string_view kUnpack = R"(
import json, os, sys, zipfile
corpus, out = sys.argv[1], sys.argv[2]
parts = []
for deck in sorted(os.listdir(corpus)):
    try:
        archive = zipfile.ZipFile(os.path.join(corpus, deck))
        entries = [e for e in archive.infolist() if e.filename.lower().endswith(('.xml', '.rels'))]
        data = [archive.read(e) for e in entries]
    except Exception:
        continue
    for entry, content in zip(entries, data):
        path = os.path.join(out, str(len(parts)))
        with open(path, 'wb') as f:
            f.write(content)
        parts.append([deck, entry.filename, path])
json.dump(parts, sys.stdout)
)";

struct Ran {
    int status = -1;
    std::string out;
};

Ran run(const std::string& command) {
    Ran result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Corpus, every_xml_part_of_the_real_decks_parses_and_writes_back) {
    HUB_NEED("corpus/pptx", "/usr/bin/python3", "xmllint");

    hubtest::TempDir dir;
    const fs::path script = dir / "unpack.py";
    std::ofstream(script) << kUnpack;
    const Ran unpacked = run("/usr/bin/python3 " + script.string() + " '" + kCorpus.string() + "' " + dir.path().string());
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    const core::Json parts = core::Json::parse(unpacked.out);
    // The 111 decks that are ZIP archives hold this many XML parts; fewer
    // would mean some were never looked at.
    ASSERT_EQ(parts.size(), 5868u);

    std::vector<std::string> failures;
    std::set<std::string> rewritten_decks;
    std::size_t rewritten = 0;
    for (const core::Json& part : parts) {
        const std::string deck = part[0], name = part[1], path = part[2];
        const std::string input = read_bytes(path);
        auto document = pptx::xml::Document::parse(input);
        if (!document.ok()) {
            failures.push_back(deck + ": " + name + ": " + document.error());
            continue;
        }
        const std::string output = document->to_text();
        if (output == input) continue;

        ++rewritten;
        rewritten_decks.insert(deck);
        const fs::path written = path + ".out";
        std::ofstream(written, std::ios::binary) << output;
        const Ran canonical_input = run("/usr/bin/xmllint --c14n " + path + " 2>&1");
        const Ran canonical_output = run("/usr/bin/xmllint --c14n " + written.string() + " 2>&1");
        if (canonical_input.status != 0 || canonical_output.status != 0 || canonical_input.out != canonical_output.out)
            failures.push_back(deck + ": " + name + ": written back as another document");
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " parts failed, the first: " << failures.front();
    // Only these two decks write blanks before "/>" that the tree does not keep.
    EXPECT_EQ(rewritten_decks, (std::set<std::string>{"poi-radar-chart.pptx", "poi-scatter-chart.pptx"}));
    EXPECT_EQ(rewritten, 32u);
}

}  // namespace
