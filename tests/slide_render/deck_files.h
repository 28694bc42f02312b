// Decks from the shared corpus (files other programs made), and what an
// independent reader — Python's zipfile and hashlib — says about them.
#pragma once

#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "support/peers.h"

namespace slide_render_test {

inline std::filesystem::path corpus_deck(const std::string& name) {
    return std::filesystem::path(HUB_CORPUS_DIR) / "pptx" / name;
}

// The deck's bytes; empty when the corpus is absent.
inline std::string deck_bytes(const std::string& name) {
    std::ifstream in(corpus_deck(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#define REQUIRE_DECK(bytes, name)                                                      \
    HUB_NEED("corpus/pptx");                                                           \
    const std::string bytes = ::slide_render_test::deck_bytes(name);                   \
    ASSERT_FALSE(bytes.empty()) << "the corpus deck " << name << " is missing"

// Three slides, made by python-pptx.
inline constexpr const char* kThreeSlides = "pypptx-sld-slides.pptx";
// Five small decks with different bytes.
inline constexpr const char* kSmallDecks[] = {
    "pypptx-sld-blank.pptx", "pypptx-shp-freeform.pptx", "pypptx-txt-text.pptx",
    "pypptx-sld-background.pptx", kThreeSlides,
};

// The same facts computed by Python from the file: revision, slide size in
// points, and each slide's id and signature, as one JSON text. Relationships
// are resolved with posixpath, independently of the Hub's reader.
inline constexpr const char* kPeerFacts = R"(
import hashlib, json, posixpath, sys, zipfile
import xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
names = set(z.namelist())
def part(name):
    return z.read(name) if name in names else b''
def rels(name):
    folder, base = posixpath.split(name)
    rels_name = posixpath.join(folder, '_rels', base + '.rels')
    if rels_name not in names:
        return []
    out = []
    for rel in ET.fromstring(z.read(rels_name)):
        target = rel.get('Target')
        if rel.get('Id') is None or target is None:
            continue
        external = (rel.get('TargetMode') or '').lower() == 'external'
        if not external:
            target = target[1:] if target.startswith('/') else posixpath.normpath(posixpath.join(folder, target))
        out.append((rel.get('Id'), target, external))
    return out
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
pres = ET.fromstring(z.read('ppt/presentation.xml'))
targets = {i: t for i, t, e in rels('ppt/presentation.xml')}
slides = []
for sld in pres.iter(P + 'sldId'):
    name = targets[sld.get(R + 'id')]
    h = hashlib.sha256(part(name))
    for _, target, external in rels(name):
        if not external:
            h.update(target.encode() + part(target))
    slides.append({'id': int(sld.get('id')), 'signature': h.hexdigest()[:16]})
size = pres.find(P + 'sldSz')
print(json.dumps({'revision': hashlib.sha256(data).hexdigest()[:16], 'slides': slides,
                  'width_pt': int(size.get('cx')) / 12700, 'height_pt': int(size.get('cy')) / 12700}))
)";

inline std::string peer_facts(const std::filesystem::path& deck) {
    const auto run = hubtest::run_to_end({"python3", "-c", kPeerFacts, deck.string()}, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

}  // namespace slide_render_test
