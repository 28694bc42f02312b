// Slide operations on decks other programs wrote (the shared corpus, and a
// deck pptxgenjs writes at test time), checked by programs nobody here wrote:
// xmllint reads every part the operations changed, and LibreOffice turns the
// edited decks into PDFs whose pages must show the slides in the expected
// order, hidden slides left out.
//
// Each slide first gets a small text box with a marker naming it, so a page
// of the PDF tells which slide it shows whatever else the slide holds.
#include "pptx/slides.h"

#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx/builders.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/text.h"
#include "pptx/xml.h"
#include "pptx/xml_followers.h"
#include "pptxgenjs_deck.h"
#include "support/child_process.h"
#include "support/env.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include <unistd.h>
#include "support/peers.h"

namespace slides_soffice_test {
namespace {

namespace fs = std::filesystem;
namespace slides = pptx::slides;
using pptx_file::Package;
using pptx_file::Slide;

// The program's full path when PATH holds it.
std::optional<fs::path> find_program(std::string_view name) {
    // A missing PATH falls back to the two system directories, so the lookup still works in a
    // stripped environment.
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // When no colon is left, substr takes the rest whole, so the last directory is tried like
        // the others. With "/usr/local/bin:/usr/bin" the first candidate is
        // /usr/local/bin/soffice, then rest shrinks to "/usr/bin", and after that round it is
        // empty and the loop ends.
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

// What one program run left behind. exit_code is empty when the program could not be spawned or
// the wait gave no code. Since an empty optional differs from 0, a caller that compares with 0
// treats both as failures.
struct Ran {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};

Ran run(std::vector<std::string> args, const fs::path& scratch, std::chrono::seconds limit) {
    // The counter runs for the life of the process, so two runs in one scratch directory don't
    // share output files. It is raised on the second use, which gives both files of a run the same
    // number: run0.out with run0.err, then run1.out with run1.err.
    static int count = 0;
    const fs::path out = scratch / fmt::format("run{}.out", count);
    const fs::path err = scratch / fmt::format("run{}.err", count++);
    // Output goes to files, not pipes, so a talkative program can't block on a full pipe while
    // this process waits for it. Standard input is /dev/null, so a program that asks for input
    // sees end of file.
    hubtest::Child child(std::move(args), hubtest::ChildStreams{.in = "/dev/null", .out = out, .err = err});
    Ran result{.exit_code = child.spawned() ? child.wait(limit) : std::nullopt, .out = "", .err = ""};
    // The files are read after the wait, when a finished program has written everything it had to
    // say.
    result.out = hubtest::read_file(out);
    result.err = hubtest::read_file(err);
    return result;
}

// --- markers ----------------------------------------------------------------

constexpr std::string_view kMarker = "HUBMARK";

// A text box at the top left holding the marker of one slide, with the
// prefixes the slide itself uses.
void stamp(Package& package, std::string_view part, std::string_view label) {
    // ASSERT_* in a void helper returns from the helper alone. After a failure here the caller
    // carries on with an unstamped slide, and the failure stays on record for the HasFailure check
    // in the main test.
    auto slide = pptx::opc::doc(package, part);
    ASSERT_TRUE(slide.ok()) << slide.error();
    const pptx::xml::Ns ns = pptx::xml::Ns::of(*slide);
    std::vector<const pptx::xml::Element*> ids;
    slide->root.find_all("cNvPr", ids);
    // Ends up as the largest shape id on the slide, and the marker takes the one after it: ids 1,
    // 2 and 7 give 8, and a slide without any gives 2. An id that is not a number counts as 0.
    std::int64_t next = 1;
    for (const auto* c_nv_pr : ids) next = std::max(next, c_nv_pr->attr_i64("id").value_or(0));
    const auto p = [&](std::string_view local) { return ns.p(local); };
    const auto a = [&](std::string_view local) { return ns.a(local); };
    // Most element names are needed in an opening and a closing tag, hence the numbered arguments.
    // The box is 4 inches wide (3657600 / 914400) with 12 point text. wrap="none" keeps the marker
    // on one line, because a marker broken across lines of the PDF text would not match in
    // markers_in. Label and marker are written without a gap, as in HUBMARKS256.
    const std::string markup = fmt::format(
        "<{0}><{1}><{2} id=\"{3}\" name=\"Hub marker\"/><{4} txBox=\"1\"/><{5}/></{1}><{6}><{7}><{8} x=\"0\" y=\"0\"/>"
        "<{9} cx=\"3657600\" cy=\"369332\"/></{7}><{10} prst=\"rect\"><{11}/></{10}></{6}><{12}><{13} wrap=\"none\"/>"
        "<{14}/><{15}><{16}><{17} lang=\"en-US\" sz=\"1200\"/><{18}>{19}{20}</{18}></{16}></{15}></{12}></{0}>",
        p("sp"), p("nvSpPr"), p("cNvPr"), next + 1, p("cNvSpPr"), p("nvPr"), p("spPr"), a("xfrm"), a("off"), a("ext"),
        a("prstGeom"), a("avLst"), p("txBody"), a("bodyPr"), a("lstStyle"), a("p"), a("r"), a("rPr"), a("t"), kMarker,
        label);
    auto marker = pptx::xml::Document::parse(markup);
    ASSERT_TRUE(marker.ok()) << marker.error();
    pptx::xml::Element* tree = slide->root.path_mut({"cSld", "spTree"});
    ASSERT_NE(tree, nullptr) << part;
    // A plain append could land behind an extLst, which the schema wants last in a shape tree, so
    // the insertion is told what may follow a shape.
    tree->insert_ordered(std::move(marker->root), pptx::xml::followers::shape);
    // Until this call the marker exists in the parsed copy alone; the package still holds the
    // slide as it was.
    pptx::opc::put_doc(package, part, *slide);
}

// Returns the labels in the order they appear, with the marker word cut off by the capture group.
// The text "HUBMARKS256 Sales HUBMARKN300" gives S256 and N300. A label ends at the first
// character that is not a letter or digit, which is why labels are built from one letter and a
// number.
std::vector<std::string> markers_in(std::string_view text) {
    static const std::regex marker(fmt::format("{}([A-Za-z0-9]+)", kMarker));
    std::vector<std::string> found;
    // The iterator and its matches point into this string, so it has to outlive the loop.
    const std::string copy(text);
    for (auto it = std::sregex_iterator(copy.begin(), copy.end(), marker); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// --- one deck under edit ------------------------------------------------------

struct Step {
    enum class Kind { add, duplicate, remove, move } kind;
    std::uint64_t slide = 0;  // the slide's number, but for add
    // Counts from 1. Without it, add goes to the end and duplicate goes right behind its source;
    // move has no default, and apply reads the value unchecked.
    std::optional<std::uint64_t> position;
    core::Json layout = nullptr;  // add: what find_layout is given
};

Step add(core::Json layout, std::optional<std::uint64_t> position = std::nullopt) {
    return Step{Step::Kind::add, 0, position, std::move(layout)};
}
Step duplicate(std::uint64_t slide, std::optional<std::uint64_t> position = std::nullopt) {
    return Step{Step::Kind::duplicate, slide, position, nullptr};
}
Step remove(std::uint64_t slide) { return Step{Step::Kind::remove, slide, std::nullopt, nullptr}; }
Step move(std::uint64_t slide, std::uint64_t position) {
    return Step{Step::Kind::move, slide, position, nullptr};
}

// Two records of the same edits: the package itself, and a plain list of labels that apply changes
// alongside it. The checks compare one with the other. The original stays unstamped and unedited,
// so check_package can tell which parts changed.
struct EditedDeck {
    std::string name;
    Package original;
    Package edited;
    // The slides in the order the edits should leave them, each by the label
    // of its marker (a copy carries its source's), and whether it is hidden.
    std::vector<std::string> labels;
    // Keyed by label, so a copy needs no entry of its own: it shares its source's label and with
    // it the hidden flag.
    std::map<std::string, bool> hidden;
    // Entries outlive their slide. Should a section still list a deleted slide, sections_of shows
    // that slide's label, and the comparison with the deck order fails in readable terms.
    std::map<std::uint32_t, std::string> label_of_id;
    // Text a page must show besides its marker, by label.
    std::map<std::string, std::vector<std::string>> also_shown;
};

std::vector<Slide> slides_of(const Package& package) {
    auto listed = package.slides();
    // EXPECT rather than ASSERT, since ASSERT_* can't be used in a function that returns a value.
    // A package that can't be listed gives an empty list and a recorded failure.
    EXPECT_TRUE(listed.ok()) << listed.error();
    return listed.ok() ? std::move(listed).value() : std::vector<Slide>{};
}

bool is_hidden(const Package& package, std::string_view part) {
    auto slide = pptx::opc::doc(package, part);
    // A slide without the show attribute is visible, and so is one that does not parse: both
    // compare unequal to "0".
    return slide.ok() && slide->root.attr("show") == "0";
}

// Stamps every slide with "S" and its id, and notes which are hidden.
EditedDeck start(std::string name, Package package) {
    EditedDeck deck{.name = std::move(name), .original = package, .edited = package, .labels = {}, .hidden = {},
                    .label_of_id = {}, .also_shown = {}};
    for (const Slide& slide : slides_of(package)) {
        // The label uses the id, not the position, because ids survive moves. Slide 256 becomes
        // S256 and keeps that name wherever it ends up.
        const std::string label = fmt::format("S{}", slide.id);
        stamp(deck.edited, slide.part, label);
        deck.labels.push_back(label);
        deck.hidden[label] = is_hidden(package, slide.part);
        deck.label_of_id[slide.id] = label;
    }
    return deck;
}

// Does each step twice: through the slide operations on the package, then by hand on the labels.
// The labels change after the package operation has succeeded, so a failed assertion leaves the
// expected order as it was before the step.
void apply(EditedDeck& deck, const Step& step) {
    Package& package = deck.edited;
    const std::size_t count = deck.labels.size();
    // Turns a position counted from 1 into an index and caps it at the end. With three labels,
    // position 2 gives index 1, position 9 gives index 3, which appends, and no position gives the
    // step's own fallback.
    const auto index_for = [&](std::size_t fallback) {
        return step.position ? std::min<std::size_t>(*step.position - 1, count) : std::min(fallback, count);
    };
    switch (step.kind) {
    case Step::Kind::add: {
        const auto layout = slides::find_layout(package, step.layout);
        ASSERT_TRUE(layout.ok()) << layout.error();
        const auto added = slides::add_slide(package, *layout, step.position);
        ASSERT_TRUE(added.ok()) << added.error();
        // N marks a slide made by the test, S one the deck came with. A new slide has no marker
        // text yet, so it is stamped here.
        const std::string label = fmt::format("N{}", added->id);
        stamp(package, added->part, label);
        deck.labels.insert(deck.labels.begin() + static_cast<std::ptrdiff_t>(index_for(count)), label);
        deck.hidden[label] = false;
        deck.label_of_id[added->id] = label;
        return;
    }
    case Step::Kind::duplicate: {
        const auto source = slides::resolve(package, step.slide, std::nullopt);
        ASSERT_TRUE(source.ok()) << source.error();
        const auto copy = slides::duplicate_slide(package, *source, step.position);
        ASSERT_TRUE(copy.ok()) << copy.error();
        // The copy already holds its source's marker, so it is not stamped again and gets the same
        // label. The slide number doubles as the fallback index: a copy of slide 5 goes to index
        // 5, which is sixth place.
        const std::string label = deck.labels[step.slide - 1];
        deck.labels.insert(deck.labels.begin() + static_cast<std::ptrdiff_t>(index_for(step.slide)), label);
        deck.label_of_id[copy->id] = label;
        return;
    }
    case Step::Kind::remove: {
        const auto slide = slides::resolve(package, step.slide, std::nullopt);
        ASSERT_TRUE(slide.ok()) << slide.error();
        const auto removed = slides::delete_slide(package, *slide);
        ASSERT_TRUE(removed.ok()) << removed.error();
        deck.labels.erase(deck.labels.begin() + static_cast<std::ptrdiff_t>(step.slide - 1));
        return;
    }
    case Step::Kind::move: {
        const auto slide = slides::resolve(package, step.slide, std::nullopt);
        ASSERT_TRUE(slide.ok()) << slide.error();
        const auto moved = slides::move_slide(package, *slide, *step.position);
        ASSERT_TRUE(moved.ok()) << moved.error();
        // The label is copied before the erase, and the index then applies to the shortened list.
        // Moving slide 1 of A B C to 3 leaves B C, and inserting at index 2 gives B C A; moving
        // slide 3 to 1 gives C A B.
        const std::string label = deck.labels[step.slide - 1];
        deck.labels.erase(deck.labels.begin() + static_cast<std::ptrdiff_t>(step.slide - 1));
        deck.labels.insert(deck.labels.begin() + static_cast<std::ptrdiff_t>(*step.position - 1), label);
        return;
    }
    }
}

// Text written into one slide the way shape edits write it: into the title
// placeholder, a new text box and a new rounded rectangle.
struct Texts {
    // Counts from 1 in the order the deck has when write_texts runs, after its steps.
    std::uint64_t slide = 0;
    std::optional<std::string> title;
    std::optional<std::string> box;
    std::optional<std::string> shape;
};

core::Json text_op(const std::string& text) { return core::Json{{"text", text}}; }

void write_texts(EditedDeck& deck, const Texts& texts) {
    const std::string label = deck.labels.at(texts.slide - 1);
    // Expected texts are kept by label. If a copy shared this label, its page would be required to
    // show words that were written on the other slide.
    ASSERT_EQ(std::count(deck.labels.begin(), deck.labels.end(), label), 1) << "a page shows " << label << " once";
    const auto slide = slides::resolve(deck.edited, texts.slide, std::nullopt);
    ASSERT_TRUE(slide.ok()) << slide.error();
    auto loaded = pptx::shapes::SlideDoc::load(deck.edited, slide->part);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    pptx::shapes::SlideDoc& doc = *loaded;
    const auto size = pptx::opc::slide_size(deck.edited);
    // Sets the text of the shape at an index and, once that worked, notes it as something the page
    // must show. A failed assertion leaves this lambda alone, not write_texts.
    const auto write = [&](std::size_t index, const std::string& text) {
        const auto spec = pptx::text::TextSpec::from(text_op(text));
        ASSERT_TRUE(spec.ok()) << spec.error();
        const auto written = doc.set_text(index, *spec);
        ASSERT_TRUE(written.ok()) << written.error();
        deck.also_shown[label].push_back(text);
    };
    if (texts.title) {
        // Title slides use the centred type, other layouts the plain one, and either counts as the
        // title.
        constexpr std::array<std::string_view, 2> kTitles{"title", "ctrTitle"};
        const auto title = doc.locate_name("title", kTitles);
        ASSERT_TRUE(title.ok()) << title.error();
        write(*title, *texts.title);
    }
    if (texts.box) {
        const std::uint32_t id = doc.next_shape_id();
        // Half way down the slide and an eighth of its height, so the box ends at 62.5% of the
        // height. The rounded rectangle below starts at 70%, which keeps the two texts apart when
        // a slide gets both.
        const pptx::shapes::Frame frame{size.width / 10, size.height / 2, 8 * size.width / 10, size.height / 8};
        write(doc.append(pptx::shapes::new_textbox(doc.ns, id, "Written box", frame)), *texts.box);
    }
    if (texts.shape) {
        // Asked for again after the box was appended, so that the box's own id is counted as
        // taken.
        const std::uint32_t id = doc.next_shape_id();
        const pptx::shapes::Frame frame{size.width / 10, 7 * size.height / 10, size.width / 2, size.height / 6};
        write(doc.append(pptx::shapes::new_autoshape(doc.ns, id, "Written shape", "roundRect", frame)), *texts.shape);
    }
    // The edits above gathered in the loaded document; this one write brings them into the
    // package.
    pptx::opc::put_doc(deck.edited, slide->part, doc.doc);
}

std::vector<std::string> deck_labels(const EditedDeck& deck) {
    std::vector<std::string> labels;
    // An id that no step recorded makes at() throw, which the test framework reports as a failure.
    for (const Slide& slide : slides_of(deck.edited)) labels.push_back(deck.label_of_id.at(slide.id));
    return labels;
}

// The sections by name, each with the labels of the slides it lists.
std::vector<std::pair<std::string, std::vector<std::string>>> sections_of(const EditedDeck& deck) {
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    auto presentation = pptx::opc::doc(deck.edited, "ppt/presentation.xml");
    if (!presentation.ok()) {
        ADD_FAILURE() << presentation.error();
        return found;
    }
    // The list sits deep inside the presentation's extension list, so it is searched for by name
    // rather than reached by a path. No list means a deck without sections, and the result is
    // empty.
    const pptx::xml::Element* list = presentation->root.find_mut("sectionLst");
    if (!list) return found;
    for (const auto& node : list->children) {
        const pptx::xml::Element* section = node.element();
        if (!section) continue;
        // The references point into the newest entry of found. They stay good for this round
        // because the next entry is added in the next one.
        auto& [name, labels] = found.emplace_back(section->attr("name").value_or(""), std::vector<std::string>{});
        const pptx::xml::Element* ids = section->child("sldIdLst");
        if (!ids) continue;
        for (const auto& id_node : ids->children) {
            const pptx::xml::Element* entry = id_node.element();
            if (!entry) continue;
            const auto id = entry->attr_i64("id").value_or(-1);
            // An entry without a readable id becomes -1, whose cast matches no recorded slide, so
            // it shows up as "unknown id -1" instead of being dropped.
            const auto label = deck.label_of_id.find(static_cast<std::uint32_t>(id));
            labels.push_back(label == deck.label_of_id.end() ? fmt::format("unknown id {}", id) : label->second);
        }
    }
    return found;
}

// What the edits must leave true in the package itself: the slide order,
// sections that list each slide once in deck order, and parts that read.
void check_package(const EditedDeck& deck) {
    SCOPED_TRACE(deck.name);
    const std::vector<std::string> in_deck = deck_labels(deck);
    EXPECT_EQ(in_deck, deck.labels);

    const auto sections = sections_of(deck);
    if (!sections.empty()) {
        std::vector<std::string> listed;
        // Joins the sections end to end: A with S1 and S2, and B with S3, become S1 S2 S3, which
        // must equal the deck order.
        for (const auto& [name, labels] : sections) listed.insert(listed.end(), labels.begin(), labels.end());
        EXPECT_EQ(listed, in_deck) << "the sections list each slide once, in deck order";
        auto presentation = pptx::opc::doc(deck.edited, "ppt/presentation.xml");
        std::vector<const pptx::xml::Element*> entries;
        // Ids are compared as well as labels, because a copy carries its source's label. A list
        // naming the source twice and the copy not at all would pass the label comparison above.
        presentation->root.find_mut("sectionLst")->find_all("sldId", entries);
        std::set<std::int64_t> distinct;
        for (const auto* entry : entries) distinct.insert(entry->attr_i64("id").value_or(-1));
        EXPECT_EQ(distinct.size(), entries.size()) << "no slide id is listed twice";
    }

    for (const pptx_file::Part& part : deck.edited.parts()) {
        if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
        const pptx_file::PartBytes old = deck.original.part(part.name);
        // Parts the edits left byte for byte alone are skipped, so the judgement falls on what the
        // operations wrote. A new part has no old bytes and is read too.
        if (old && *old == *part.bytes) continue;
        EXPECT_EQ(editor_test::xmllint_errors(*part.bytes), "") << part.name;
    }
}

// --- the decks ----------------------------------------------------------------


struct Peers {
    fs::path soffice, pdfinfo, pdftotext;
};

std::optional<Peers> peers(std::string& why_not) {
    const auto soffice = find_program("soffice");
    const auto pdfinfo = find_program("pdfinfo");
    const auto pdftotext = find_program("pdftotext");
    // xmllint is looked for but not handed back: the editor_test helper that check_package calls
    // runs it.
    if (!soffice || !pdfinfo || !pdftotext || !find_program("xmllint")) {
        why_not = "soffice, pdfinfo, pdftotext or xmllint is missing (run scripts/install-deps.sh)";
        return std::nullopt;
    }
    return Peers{*soffice, *pdfinfo, *pdftotext};
}

std::size_t page_count(const Peers& tools, const fs::path& pdf, const fs::path& scratch) {
    const Ran info = run({tools.pdfinfo.string(), pdf.string()}, scratch, std::chrono::seconds(60));
    std::smatch pages;
    // A run without an exit code also counts as unequal to 0 and lands here. The pattern captures
    // digits, so the conversion below gets a number.
    if (info.exit_code != 0 || !std::regex_search(info.out, pages, std::regex("Pages:\\s+([0-9]+)"))) {
        ADD_FAILURE() << "pdfinfo could not read " << pdf << ": " << info.err;
        return 0;
    }
    return std::stoul(pages[1]);
}

std::string page_text(const Peers& tools, const fs::path& pdf, std::size_t page, const fs::path& scratch) {
    const std::string number = std::to_string(page);
    // The same number as first and last page limits the output to one page, and the closing dash
    // sends it to standard output, where run picks it up.
    const Ran text =
        run({tools.pdftotext.string(), "-f", number, "-l", number, pdf.string(), "-"}, scratch, std::chrono::seconds(60));
    EXPECT_EQ(text.exit_code, 0) << text.err;
    return text.out;
}

void check_pages(const EditedDeck& deck, const Peers& tools, const fs::path& pdf, const fs::path& scratch) {
    SCOPED_TRACE(deck.name);
    ASSERT_TRUE(fs::exists(pdf)) << "LibreOffice made no " << pdf;
    std::vector<std::string> shown;
    for (const std::string& label : deck.labels) {
        if (!deck.hidden.at(label)) shown.push_back(label);
    }
    // Stops here on a mismatch: with a page too many or too few, the comparison by page number
    // below would blame the wrong slides.
    ASSERT_EQ(page_count(tools, pdf, scratch), shown.size()) << "slides: " << fmt::format("{}", fmt::join(shown, " "));
    for (std::size_t page = 1; page <= shown.size(); ++page) {
        const std::string text = page_text(tools, pdf, page, scratch);
        // Exactly one marker is allowed, so a page that shows a second slide's marker fails as
        // well as one that shows the wrong slide.
        EXPECT_THAT(markers_in(text), ::testing::ElementsAre(shown[page - 1])) << "page " << page;
        if (const auto also = deck.also_shown.find(shown[page - 1]); also != deck.also_shown.end()) {
            for (const std::string& words : also->second) {
                EXPECT_THAT(text, ::testing::HasSubstr(words)) << "page " << page;
            }
        }
    }
}

TEST(SlideOperationsOnRealDecks, LibreOfficeShowsTheEditedDecksInTheirNewOrder) {
    HUB_NEED("corpus/pptx", "soffice", "pdfinfo", "pdftotext", "xmllint", "node", "pptxgenjs");
    std::string why_not;
    const auto tools = peers(why_not);
    ASSERT_TRUE(tools) << why_not;
    hubtest::TempDir scratch;
    const auto generated = runner_test::pptxgenjs_deck(scratch.path(), why_not);
    ASSERT_TRUE(generated) << why_not;

    std::vector<EditedDeck> decks;

    // No slides at all; eleven layouts that carry date, footer and number
    // placeholders.
    decks.push_back(start("pypptx-default", editor_test::corpus_deck("pypptx-default.pptx")));
    // Naming the new slides a, b, c and d in the order they are made: a; a b; c a b; then a copy
    // of b in front; slide 4 moved to 2 gives b b c a; remove(1) drops the copy; d goes in at 2.
    // The deck ends as b d c a.
    for (const Step& step : {add("Title Slide"), add("Title and Content"), add(7, 1), duplicate(3, 1), move(4, 2),
                             remove(1), add("title only", 2)}) {
        apply(decks.back(), step);
    }
    // Slide 4 is a, on the title layout, so its title is the centred type; slide 2 is d, on the
    // layout with nothing but a title.
    write_texts(decks.back(), Texts{4, "Quarterly plan", "Plain words in a box", std::nullopt});
    write_texts(decks.back(), Texts{2, "Only a title here", std::nullopt, "Rounded words"});

    // 28 slides in one section, three of them hidden.
    decks.push_back(start("poi-60810", editor_test::corpus_deck("poi-60810.pptx")));
    // The slide made by add(2, 2) starts at 2, goes to 3 when a copy lands in front, to 4 when
    // slide 29 moves to 3, back to 3 when slide 2 moves to 20, and to 2 when slide 1 moves to 29.
    // That is where write_texts finds it.
    for (const Step& step : {add(2, 2), duplicate(5, 1), remove(10), move(29, 3), duplicate(6), move(2, 20),
                             remove(23), duplicate(22, 30), move(1, 29)}) {
        apply(decks.back(), step);
    }
    write_texts(decks.back(), Texts{2, std::nullopt, "Box on a new slide", "Shape on a new slide"});

    // One slide in the third of four sections, the first two empty.
    decks.push_back(start("poi-bug64693", editor_test::corpus_deck("poi-bug64693.pptx")));
    // With s for the deck's slide and n1, n2 for the new ones: s n1; n2 s n1; n2 s s n1; n1 n2 s
    // s; then slide 3 goes. What is removed is the source, so the copy has to stand without it.
    // The text goes to n1.
    for (const Step& step : {add(1), add(2, 1), duplicate(2), move(4, 1), remove(3)}) {
        apply(decks.back(), step);
    }
    write_texts(decks.back(), Texts{1, std::nullopt, "Box before the chapter", std::nullopt});

    // Two sections of two slides: a bulleted slide with notes, a picture, a
    // table and a native chart.
    const auto& [pptxgenjs_package, manifest] = *generated;
    decks.push_back(start("pptxgenjs", pptxgenjs_package));
    // This is the last deck added. Another push_back after this line could move the decks and
    // leave the reference dangling.
    EditedDeck& written = decks.back();
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> told;
        for (const auto& section : manifest["sections"]) {
            auto& [name, labels] = told.emplace_back(section["title"].get<std::string>(), std::vector<std::string>{});
            for (const auto& number : section["slides"]) labels.push_back(written.labels.at(number.get<std::size_t>() - 1));
        }
        // Compared before any edit, so a mismatch points at how the sections are read or written,
        // not at the slide operations.
        EXPECT_EQ(sections_of(written), told) << "the deck's sections as pptxgenjs was told to write them";
        written.also_shown[written.labels[2]].push_back("Region");  // the table
        written.also_shown[written.labels[3]].push_back("North");   // the chart's categories
    }
    // Copied out now, because the steps below reorder the list these come from.
    const std::string chart = written.labels[3];
    const std::string picture = written.labels[1];
    const std::string table = written.labels[2];
    const std::string opening = written.labels[0];
    // The order goes from opening, picture, table, chart to picture, new, table, opening, chart,
    // chart, and remove(1) drops the picture. The new slide followed the picture, so it is in
    // "Opening"; the opening slide now follows the table, so it is in "Figures".
    for (const Step& step : {duplicate(4), add(manifest["master"], 3), move(1, 4), remove(1)}) apply(written, step);
    const std::string added = written.labels[0];
    write_texts(written, Texts{1, "Agenda after the move", "Box under the agenda", std::nullopt});
    write_texts(written, Texts{2, "Regions again", std::nullopt, std::nullopt});
    EXPECT_EQ(sections_of(written), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                        {"Opening", {added}}, {"Figures", {table, opening, chart, chart}}}));
    EXPECT_EQ(std::count(written.labels.begin(), written.labels.end(), picture), 0);
    // Assertions inside the helpers ended those helpers, not this test. A deck that is already
    // wrong is not worth the slow conversion, so the test ends here.
    if (::testing::Test::HasFailure()) return;

    // A profile inside the scratch directory keeps the run apart from the user's settings and from
    // a LibreOffice that is already open on the usual profile. The decks are appended as further
    // arguments, so one start converts them together.
    std::vector<std::string> convert{tools->soffice.string(),
                                     fmt::format("-env:UserInstallation=file://{}", (scratch / "profile").string()),
                                     "--headless",
                                     "--convert-to",
                                     "pdf",
                                     "--outdir",
                                     (scratch / "pdf").string()};
    for (const EditedDeck& deck : decks) {
        check_package(deck);
        const fs::path file = scratch / (deck.name + ".pptx");
        const auto bytes = deck.edited.to_bytes();
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        hubtest::write_file(file, *bytes);
        convert.push_back(file.string());
    }
    const Ran converted = run(convert, scratch.path(), std::chrono::seconds(300));
    ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
    for (const EditedDeck& deck : decks) check_pages(deck, *tools, scratch / "pdf" / (deck.name + ".pdf"), scratch.path());
}

// Layouts whose date, footer and slide-number placeholders a new slide
// leaves out; every other placeholder comes over, empty, with ids from 2.
TEST(SlideOperationsOnRealDecks, NewSlidesOnEveryCorpusLayoutCarryOnlyTheirContentPlaceholders) {
    HUB_NEED("corpus/pptx", "xmllint");
    const Package deck = editor_test::corpus_deck("pypptx-default.pptx");
    const std::vector<slides::Layout> layouts = slides::layouts(deck);
    ASSERT_EQ(layouts.size(), 11u);
    std::size_t footers_seen = 0;
    for (const slides::Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // What the layout holds, read here by xmllint's XPath, not our tree.
        hubtest::TempDir dir;
        hubtest::write_file(dir / "layout.xml", editor_test::part_text(deck, layout.part));
        const auto xmllint = find_program("xmllint");
        ASSERT_TRUE(xmllint) << "xmllint is not on PATH";
        // The path takes shapes that sit directly in the tree, whatever their kind: nvSpPr,
        // nvPicPr and the like match by how their name starts. Going by local names spares the
        // query any namespace set-up.
        const Ran types = run({xmllint->string(), "--xpath",
                               "//*[local-name()='spTree']/*/*[starts-with(local-name(),'nv')]/*[local-name()='nvPr']"
                               "/*[local-name()='ph']",
                               (dir / "layout.xml").string()},
                              dir.path(), std::chrono::seconds(30));
        std::vector<std::string> expected;
        const std::regex ph("<p:ph([^/]*)/>");
        for (auto it = std::sregex_iterator(types.out.begin(), types.out.end(), ph); it != std::sregex_iterator(); ++it) {
            std::smatch type;
            const std::string attrs = (*it)[1];
            // A placeholder without a type is an "obj" by the schema's default. The slide's
            // placeholders are read with the same default further down, so both lists use one
            // vocabulary.
            const std::string kind = std::regex_search(attrs, type, std::regex("type=\"([^\"]+)\"")) ? type[1].str() : "obj";
            if (kind == "dt" || kind == "ftr" || kind == "sldNum" || kind == "hdr") {
                ++footers_seen;
                continue;
            }
            expected.push_back(kind);
        }

        // A fresh copy for each layout, so the slides made for earlier layouts have no effect on
        // this one.
        Package package = deck;
        const auto added = slides::add_slide(package, layout, std::nullopt);
        ASSERT_TRUE(added.ok()) << added.error();
        auto slide = pptx::opc::doc(package, added->part);
        ASSERT_TRUE(slide.ok()) << slide.error();
        std::vector<const pptx::xml::Element*> placeholders;
        slide->root.find_all("ph", placeholders);
        std::vector<std::string> got;
        for (const auto* found : placeholders) got.push_back(found->attr("type").value_or("obj"));
        EXPECT_EQ(got, expected);
        std::vector<const pptx::xml::Element*> shape_ids;
        slide->root.find_all("cNvPr", shape_ids);
        for (std::size_t i = 0; i < shape_ids.size(); ++i) {
            // The tree's own group has id 1, and the placeholders follow in document order from 2
            // without gaps.
            EXPECT_EQ(shape_ids[i]->attr_i64("id"), static_cast<std::int64_t>(i + 1));
        }
        EXPECT_EQ(editor_test::xmllint_errors(editor_test::part_text(package, added->part)), "");
    }
    // Without a footer placeholder in the deck, the test would pass while showing nothing about
    // leaving them out.
    EXPECT_GT(footers_seen, 0u) << "the corpus deck's layouts carry date, footer and number placeholders";
}

}  // namespace
}  // namespace slides_soffice_test
