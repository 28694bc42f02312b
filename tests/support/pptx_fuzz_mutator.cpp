/*
 * Mutates a fuzz input as a ZIP archive of presentation parts, not as loose bytes. mutate()
 * unpacks the input with read_archive(), or starts from base_deck() when that gives no entries,
 * runs one to three changes through apply(), and packs the list again with write_archive(). A
 * plain entry holds unpacked data that the changes edit as text, and its sizes and checksum are
 * worked out on writing. A raw entry holds packed bytes whose declared size and checksum are
 * written as they stand, so its header may disagree with its contents.
 */
#include "support/pptx_fuzz_mutator.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string_view>

// libFuzzer's own mutation, present only in the libFuzzer program; the
// replay build links without it and sees a null address.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size)
    __attribute__((weak));

namespace pptx_fuzz {

namespace {

// Held in 64 bits so that a count of mebibytes times this can pass 4 GiB: 4,096 of them make
// 4,294,967,296, one more than 32 bits hold.
constexpr std::uint64_t kMiB = 1u << 20;

// Goes on the root element of the presentation, master, layout and slide, so the fragments that
// the changes insert there can use the a:, r: and p: prefixes without declaring them.
const char* const kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kOverride = "application/vnd.openxmlformats-officedocument.presentationml.";

// Nothing is escaped, so the arguments must already be fit for an XML attribute. A target is
// relative to the folder of the part that owns the relationships, hence the "../" in those of
// masters, layouts and slides.
std::string relationship(std::string_view id, std::string_view kind, std::string_view target) {
    return std::string("<Relationship Id=\"") + std::string(id) + "\" Type=\"" + kRel + std::string(kind) +
           "\" Target=\"" + std::string(target) + "\"/>";
}

std::string relationships(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           items + "</Relationships>";
}

// The part name starts with a slash here, while the archive entry for the same part has none. The
// kind "slide" gives a type that ends in "presentationml.slide+xml".
std::string override_of(std::string_view part, std::string_view kind) {
    return std::string("<Override PartName=\"") + std::string(part) + "\" ContentType=\"" + kOverride +
           std::string(kind) + "+xml\"/>";
}

// The tree's own group takes id 1, so shapes passed in start at 2. deep_group() and
// paragraph_flood() later look for the closing spTree tag written here.
std::string shape_tree(const std::string& shapes) {
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>";
}

// The text, when given, must be a whole txBody element, because it is placed as it is between the
// shape's properties and its closing tag.
std::string rectangle(std::uint32_t id, const std::string& text = "") {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"r\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>" +
           text + "</p:sp>";
}

Entry entry(std::string name, std::string data) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

// Raw entries are passed over, since their bytes are packed and cannot be edited as XML. Of
// several entries with the name the first is given. The pointer goes into the vector and holds
// only until an entry is added.
Entry* find(std::vector<Entry>& entries, std::string_view name) {
    for (Entry& e : entries)
        if (!e.raw && e.name == name) return &e;
    return nullptr;
}

Entry* first_under(std::vector<Entry>& entries, std::string_view folder, std::string_view ending) {
    for (Entry& e : entries) {
        if (e.raw || !e.name.starts_with(folder) || !e.name.ends_with(ending)) continue;
        // Only files directly in the folder count, so the folder must be given with its final
        // slash: for "ppt/slides/", the name "ppt/slides/a/b.xml" is skipped.
        if (e.name.find('/', folder.size()) != std::string::npos) continue;
        return &e;
    }
    return nullptr;
}

// Inserts `text` before the first `before` of `xml`, or appends nothing
// when there is none.
void insert_before(std::string& xml, std::string_view before, const std::string& text) {
    const auto at = xml.find(before);
    if (at != std::string::npos) xml.insert(at, text);
}

// The first element of `xml` that starts with `open` and closes itself.
std::string_view first_element(const std::string& xml, std::string_view open) {
    const auto at = xml.find(open);
    if (at == std::string::npos) return {};
    const auto end = xml.find("/>", at);
    if (end == std::string::npos) return {};
    return std::string_view(xml).substr(at, end + 2 - at);
}

// Lists the first `open` element `times` more times, right after itself.
void relist(std::string& xml, std::string_view open, std::uint32_t times) {
    // Copied out first, because the view points into the text that the insert below changes. With
    // times at 3 the element ends up in the text four times.
    const std::string element(first_element(xml, open));
    if (element.empty()) return;
    std::string copies;
    copies.reserve(element.size() * times);
    for (std::uint32_t i = 0; i < times; ++i) copies += element;
    xml.insert(xml.find(element) + element.size(), copies);
}

// Changes only the first relationships part that has an entry, which in the base deck is
// "_rels/.rels". With times at 3 that part gains four listings: one with the same id and three
// with new ids.
void relist_relationship(std::vector<Entry>& entries, std::uint32_t times) {
    for (Entry& e : entries) {
        if (e.raw || !e.name.ends_with(".rels")) continue;
        const std::string element(first_element(e.data, "<Relationship "));
        if (element.empty()) continue;
        // One listing exactly as it was, the others under ids of their own,
        // all naming the same part.
        std::string copies = element;
        const auto id_at = element.find("Id=\"");
        for (std::uint32_t i = 0; id_at != std::string::npos && i < times; ++i) {
            std::string copy = element;
            // The offset 4 steps over Id=" to the start of the value, so rId1 becomes rIdFz0_rId1,
            // then rIdFz1_rId1; the counter keeps the new ids apart.
            copy.insert(id_at + 4, "rIdFz" + std::to_string(i) + "_");
            copies += copy;
        }
        e.data.insert(e.data.find(element) + element.size(), copies);
        return;
    }
}

// Opening and closing tags grow side by side, which nests the groups around a single rectangle
// without recursion. Two levels already scale it 836,127,360,000 times, and by 52 levels the
// product is beyond the range of a double. The group ids start at 5000, clear of the rectangle's
// 4999.
void deep_group(std::vector<Entry>& entries, std::uint32_t levels) {
    Entry* slide = first_under(entries, "ppt/slides/", ".xml");
    if (slide == nullptr) return;
    std::string open, close;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // A box of an inch holding a child frame of one unit: every level
        // scales its children 914,400 times.
        open += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(5000 + level) +
                "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                "<a:ext cx=\"914400\" cy=\"914400\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"1\" cy=\"1\"/>"
                "</a:xfrm></p:grpSpPr>";
        close += "</p:grpSp>";
    }
    insert_before(slide->data, "</p:spTree>", open + rectangle(4999) + close);
}

void paragraph_flood(std::vector<Entry>& entries, std::uint32_t paragraphs) {
    Entry* slide = first_under(entries, "ppt/slides/", ".xml");
    if (slide == nullptr) return;
    std::string body = "<p:txBody><a:bodyPr/><a:lstStyle/>";
    // Six is the length of one empty paragraph element, and 16 leaves room for the closing tag. At
    // the cap of 300,000 paragraphs, that is 1,800,000 bytes in one allocation.
    body.reserve(body.size() + paragraphs * 6 + 16);
    for (std::uint32_t i = 0; i < paragraphs; ++i) body += "<a:p/>";
    body += "</p:txBody>";
    insert_before(slide->data, "</p:spTree>", rectangle(4998, body));
}

// A raw deflate stream of `mebibytes` MiB of zeros, made from one flushed
// mebibyte repeated: each full flush starts afresh, so every repeat is the
// same bytes, and a bomb of a gigabyte costs a copy loop, not a compression.
std::string zeros_stream(std::uint64_t mebibytes) {
    // Compressed once per program and shared by later calls: the first piece is the flushed
    // mebibyte, the second only ends the stream.
    static const std::array<std::string, 2> pieces = [] {
        std::array<std::string, 2> out;
        z_stream z{};
        // Negative window bits give a bare deflate stream without zlib's header and checksum,
        // which is the form a ZIP entry holds.
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> zeros(kMiB, 0), buffer(64 * 1024);
        const auto run = [&](unsigned char* in, std::size_t n, int flush) {
            std::string got;
            z.next_in = in;
            z.avail_in = static_cast<uInt>(n);
            // A full output buffer may mean that more is pending, so deflate is called again until
            // it leaves room.
            do {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                deflate(&z, flush);
                got.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
            } while (z.avail_out == 0);
            return got;
        };
        // A full flush also ends on a byte boundary, which lets the copies be joined as plain
        // strings. Z_FINISH has to come second: it writes the last block, and nothing can follow
        // that in a stream.
        out[0] = run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
        out[1] = run(nullptr, 0, Z_FINISH);
        deflateEnd(&z);
        return out;
    }();
    std::string stream;
    stream.reserve(pieces[0].size() * mebibytes + pieces[1].size());
    for (std::uint64_t i = 0; i < mebibytes; ++i) stream += pieces[0];
    return stream + pieces[1];
}

// Joins the checksum of one mebibyte to itself instead of reading all the zeros. The start value 0
// is the checksum of no data, so the first round gives that of a single mebibyte.
std::uint32_t zeros_crc(std::uint64_t mebibytes) {
    static const std::uint32_t one = [] {
        const std::vector<unsigned char> zeros(kMiB, 0);
        return static_cast<std::uint32_t>(crc32(0, zeros.data(), static_cast<uInt>(zeros.size())));
    }();
    uLong crc = 0;
    for (std::uint64_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, one, static_cast<z_off_t>(kMiB));
    return static_cast<std::uint32_t>(crc);
}

void deflate_bomb(std::vector<Entry>& entries, std::uint32_t mebibytes) {
    Entry bomb;
    // The entry count keeps the names apart as the list grows: on the ten entries of the base deck
    // the first is "zeros10.bin".
    bomb.name = "ppt/media/zeros" + std::to_string(entries.size()) + ".bin";
    bomb.raw = true;
    bomb.packed = zeros_stream(mebibytes);
    // Declared size and checksum are the true ones for this stream, so a reader finds no mismatch
    // in the header; only the ratio of packed to unpacked size is extreme.
    bomb.declared = std::uint64_t{mebibytes} * kMiB;
    bomb.crc = zeros_crc(mebibytes);
    entries.push_back(std::move(bomb));
}

// An entry of a few bytes whose header claims `mebibytes` MiB unpacked.
void declared_bomb(std::vector<Entry>& entries, std::uint32_t mebibytes) {
    Entry claim;
    claim.name = "ppt/media/claim" + std::to_string(entries.size()) + ".bin";
    claim.raw = true;
    // The stream unpacks to one mebibyte and the checksum is right for it, so the claimed size is
    // the only field that can be untrue.
    claim.packed = zeros_stream(1);
    // The size field has 32 bits, and its highest value is the ZIP64 marker, so the claim stops
    // one below: 4,096 MiB would be 4,294,967,296 and is written as 4,294,967,294.
    claim.declared = std::min<std::uint64_t>(std::uint64_t{mebibytes} * kMiB, 0xFFFFFFFEu);
    claim.crc = zeros_crc(1);
    entries.push_back(std::move(claim));
}

// One number makes all the choices. With ten entries, 3 gives name 3 to a new entry, as 3 / 8 is
// even; 11 gives the same name, but 11 / 8 is odd, so entry 1 is renamed and its old name is gone
// from the archive.
void bad_name(std::vector<Entry>& entries, std::uint32_t pick) {
    static constexpr std::string_view kNames[] = {"../../x", "/x", "ppt/../../x", "ppt/slides/../../../x",
                                                  "..\\..\\x", "C:/x", "ppt//slides/slide1.xml", "./x"};
    const std::string_view name = kNames[pick % std::size(kNames)];
    // Half the time a new entry, else an existing one renamed.
    if (pick / std::size(kNames) % 2 == 0 || entries.empty()) {
        entries.push_back(entry(std::string(name), "x"));
    } else {
        entries[pick % entries.size()].name = name;
    }
}

// The extra space makes the two entries differ in content, so it shows which one a reader took.
// The copy may land before or after the original: with ten entries, 25 copies entry 5 and puts it
// at index 3.
void twice_named(std::vector<Entry>& entries, std::uint32_t pick) {
    if (entries.empty()) return;
    Entry copy = entries[pick % entries.size()];
    if (!copy.raw) copy.data += " ";
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>((pick / 7) % (entries.size() + 1)), std::move(copy));
}

// ---- the archive --------------------------------------------------------

void put16(std::string& out, std::uint32_t v) {
    // ZIP fields are little-endian, so the low byte goes first whatever the machine's own order.
    // Higher bits are dropped without notice: 65,536 is written as 0.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

// Reads byte by byte, so the address needs no alignment. Neither reader checks bounds; the caller
// must know that two or four bytes are there.
std::uint32_t get16(const std::uint8_t* p) { return p[0] | std::uint32_t{p[1]} << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

std::string deflated(const std::string& data) {
    // Room for the worst case, so that a single call with Z_FINISH completes the stream and no
    // loop is needed.
    uLong bound = compressBound(static_cast<uLong>(data.size())) + 64;
    std::string out(bound, '\0');
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// At most `limit` bytes of a raw deflate stream; false when it is broken
// or longer.
bool inflated(const std::uint8_t* packed, std::size_t size, std::size_t limit, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // Starts with at most 64 KiB and doubles when full, never past the limit, so memory follows
    // what the stream really yields and not what a header claims.
    out.assign(std::min<std::size_t>(limit, 1u << 16), '\0');
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() >= limit) break;
            out.resize(std::min(limit, out.size() * 2));
        }
        // Set again in each round, because growing the string may move its buffer.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        // Input that stops early ends in an error status when inflate can make no more progress,
        // so the loop ends and the result is false.
        status = inflate(&z, Z_NO_FLUSH);
    }
    // On failure the part unpacked so far stays in out. read_archive() then marks the entry raw,
    // and a raw entry is written from its packed bytes, not from this.
    out.resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

}  // namespace

// The parts form a chain: the root relationships lead to the presentation, that to the master and
// the slide, and both reach the layout. Each r:id must match an id in the relationships of the
// same part, and each Override must name an entry, so a renamed part has to be changed in all
// these places.
std::vector<Entry> base_deck() {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    std::vector<Entry> deck;
    deck.push_back(entry(
        "[Content_Types].xml",
        xml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
            override_of("/ppt/presentation.xml", "presentation.main") +
            override_of("/ppt/slideMasters/slideMaster1.xml", "slideMaster") +
            override_of("/ppt/slideLayouts/slideLayout1.xml", "slideLayout") +
            override_of("/ppt/slides/slide1.xml", "slide") + "</Types>"));
    deck.push_back(entry("_rels/.rels", relationships(relationship("rId1", "officeDocument", "ppt/presentation.xml"))));
    deck.push_back(entry("ppt/presentation.xml",
                         xml + "<p:presentation " + kNamespaces +
                             "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                             "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
                             "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                             "</p:presentation>"));
    deck.push_back(entry("ppt/_rels/presentation.xml.rels",
                         relationships(relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                                       relationship("rId2", "slide", "slides/slide1.xml"))));
    deck.push_back(entry("ppt/slideMasters/slideMaster1.xml",
                         xml + "<p:sldMaster " + kNamespaces + ">" + shape_tree(rectangle(2)) +
                             "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                             "</p:sldMaster>"));
    deck.push_back(entry("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                         relationships(relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"))));
    deck.push_back(entry("ppt/slideLayouts/slideLayout1.xml",
                         xml + "<p:sldLayout " + kNamespaces + ">" + shape_tree("") + "</p:sldLayout>"));
    deck.push_back(entry("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                         relationships(relationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))));
    deck.push_back(entry("ppt/slides/slide1.xml", xml + "<p:sld " + kNamespaces + ">" +
                                                      shape_tree(rectangle(2, "<p:txBody><a:bodyPr/><a:p><a:r>"
                                                                              "<a:t>x</a:t></a:r></a:p></p:txBody>")) +
                                                      "</p:sld>"));
    deck.push_back(entry("ppt/slides/_rels/slide1.xml.rels",
                         relationships(relationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"))));
    return deck;
}

// Goes by the central directory, as ZIP readers commonly do. A header out of bounds or with a
// wrong signature drops the whole archive and gives an empty list, while an entry that merely
// cannot be unpacked is kept as raw.
std::vector<Entry> read_archive(const std::uint8_t* bytes, std::size_t size, std::size_t max_entry) {
    std::vector<Entry> entries;
    // The fixed part of the end record is 22 bytes; anything shorter cannot hold one, and the
    // subtraction below would wrap.
    if (size < 22) return entries;
    // The end record, searched back over the longest comment it may carry.
    std::size_t end = size - 22;
    // The comment's length has 16 bits. For 70,000 bytes the search runs from 69,978 down to
    // 4,443; for 100 bytes it runs from 78 down to 0.
    const std::size_t lowest = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
    while (get32(bytes + end) != 0x06054b50) {
        if (end == lowest) return entries;
        --end;
    }
    const std::uint32_t count = get16(bytes + end + 10);
    std::uint64_t at = get32(bytes + end + 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The fixed part of a directory header is 46 bytes. The position is 64 bits wide, so
        // adding to a 32-bit offset from the file cannot wrap and slip past the check.
        if (at + 46 > size || get32(bytes + at) != 0x02014b50) return {};
        const std::uint8_t* c = bytes + at;
        const std::uint32_t method = get16(c + 10);
        const std::uint32_t crc = get32(c + 16);
        const std::uint64_t packed_size = get32(c + 20);
        const std::uint64_t unpacked = get32(c + 24);
        const std::uint32_t name_len = get16(c + 28), extra_len = get16(c + 30), comment_len = get16(c + 32);
        const std::uint64_t local = get32(c + 42);
        if (at + 46 + name_len > size) return {};
        Entry e;
        e.name.assign(reinterpret_cast<const char*>(c + 46), name_len);
        // The extra field and comment are skipped unread; if their lengths lead outside the input,
        // the check at the next entry catches it.
        at += 46 + name_len + extra_len + comment_len;
        if (local + 30 > size || get32(bytes + local) != 0x04034b50) return {};
        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the data's start is worked out from these.
        const std::uint64_t data_at = local + 30 + get16(bytes + local + 26) + get16(bytes + local + 28);
        // The first test must come before the subtraction, which would wrap if the data began past
        // the end.
        if (data_at > size || packed_size > size - data_at) return {};
        const std::uint8_t* packed = bytes + data_at;
        e.deflate = method == 8;
        // The stored checksum is not compared, since write_archive() works out a new one for plain
        // data. In the deflate case inflated() fills the data itself, which leaves that branch
        // empty.
        if (method == 0 && packed_size <= max_entry) {
            e.data.assign(reinterpret_cast<const char*>(packed), packed_size);
        } else if (method == 8 && unpacked <= max_entry && inflated(packed, packed_size, max_entry, e.data)) {
        } else {
            // The claimed size and checksum are kept with the bytes, so a bomb larger than
            // max_entry passes through a later mutation without being unpacked.
            e.raw = true;
            e.packed.assign(reinterpret_cast<const char*>(packed), packed_size);
            e.declared = unpacked;
            e.crc = crc;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Local entries and the directory grow side by side and are joined at the end. Dates are fixed, so
// the same entries always give the same bytes.
std::string write_archive(const std::vector<Entry>& entries) {
    std::string out, directory;
    for (const Entry& e : entries) {
        const std::string packed = e.raw ? e.packed : e.deflate ? deflated(e.data) : e.data;
        const std::uint64_t unpacked = e.raw ? e.declared : e.data.size();
        const std::uint32_t crc =
            e.raw ? e.crc
                  : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                     static_cast<uInt>(e.data.size())));
        const std::uint32_t method = e.raw || e.deflate ? 8 : 0;
        // Taken before the local header is added, because the directory must point at the header's
        // first byte.
        const std::uint64_t offset = out.size();
        // Both headers hold these 26 bytes in the same order. With the signature that makes the
        // local header's 30 bytes; the directory's has 2 more before them and 14 after, which
        // makes 46.
        const auto common = [&](std::string& to) {
            put16(to, 20);      // version needed
            put16(to, 0);       // flags
            put16(to, method);
            put16(to, 0);       // time
            put16(to, 0x21);    // date: 1 January 1980
            put32(to, crc);
            put32(to, packed.size());
            put32(to, unpacked);
            put16(to, static_cast<std::uint32_t>(e.name.size()));
            put16(to, 0);       // extra
        };
        put32(out, 0x04034b50);
        common(out);
        out += e.name;
        out += packed;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);   // comment
        put16(directory, 0);   // disk
        put16(directory, 0);   // internal attributes
        put32(directory, 0);   // external attributes
        put32(directory, offset);
        directory += e.name;
    }
    // Must be read before the directory is appended, as the end record gives the directory's
    // start.
    const std::uint64_t directory_at = out.size();
    out += directory;
    // These fields add up to 22 bytes with an empty comment, so read_archive() finds the record at
    // the first position it tries.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory.size());
    put32(out, directory_at);
    put16(out, 0);
    return out;
}

void apply(std::vector<Entry>& entries, Change change, std::uint32_t amount) {
    // A count of zero would change nothing, so counts start at 1. bad_name and twice_named take
    // the amount as it came, since to them it is a choice and 0 is a valid one. The caps below
    // bound the time and memory one change can take.
    const std::uint32_t n = std::max<std::uint32_t>(amount, 1);
    switch (change) {
        case Change::relist_slides:
            // The space after the tag name matters: without it the search would stop at sldIdLst,
            // the list that encloses the sldId elements. If the part is absent or raw, the entries
            // stay as they are.
            if (Entry* p = find(entries, "ppt/presentation.xml")) relist(p->data, "<p:sldId ", std::min(n, 20'000u));
            break;
        case Change::relist_masters:
            if (Entry* p = find(entries, "ppt/presentation.xml"))
                relist(p->data, "<p:sldMasterId ", std::min(n, 5'000u));
            break;
        case Change::relist_relationship:
            relist_relationship(entries, std::min(n, 5'000u));
            break;
        case Change::deep_group:
            deep_group(entries, std::min(n, 500u));
            break;
        case Change::paragraph_flood:
            paragraph_flood(entries, std::min(n, 300'000u));
            break;
        case Change::deflate_bomb:
            deflate_bomb(entries, std::min(n, 1'024u));
            break;
        case Change::declared_bomb:
            // No cap is needed, because the amount only sets a number in a header and the stream
            // stays one mebibyte.
            declared_bomb(entries, n);
            break;
        case Change::bad_name:
            bad_name(entries, amount);
            break;
        case Change::twice_named:
            twice_named(entries, amount);
            break;
        case Change::count:
            break;
    }
}

// The buffer must have room for max_size bytes, of which the first size are the input. The return
// value is the new length.
std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    // In the replay build the address is null and the test stops there, so no random number is
    // drawn and one seed leads to other changes than in the fuzzer.
    if (LLVMFuzzerMutate != nullptr && random() % 4 == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::vector<Entry> entries = read_archive(data, size);
    if (entries.empty()) entries = base_deck();
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
        // Works only while count is the last enumerator; the remainder then never selects it.
        const auto change = static_cast<Change>(random() % static_cast<unsigned>(Change::count));
        // Mostly small amounts, now and then up to tens of thousands.
        const std::uint32_t amount = static_cast<std::uint32_t>(random() % (1u << (random() % 17)));
        apply(entries, change, amount);
    }
    const std::string written = write_archive(entries);
    // The buffer still holds the original input here, so a result that is too long is dropped and
    // the input is mutated as bytes, or returned unchanged when libFuzzer is not linked in.
    if (written.size() > max_size) {
        if (LLVMFuzzerMutate != nullptr) return LLVMFuzzerMutate(data, size, max_size);
        return size;
    }
    std::memcpy(data, written.data(), written.size());
    return written.size();
}

}  // namespace pptx_fuzz
