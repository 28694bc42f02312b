/*
 * Checks how a slide's customer tags, its comments and the media items of a package are read. Each
 * test builds a small zip in memory or parses an XML snippet, calls the reader and compares the
 * model it returns. TagDeck and MediaDeck open a package from their own bytes and hold an Imp,
 * whose tag cache, budget, media list and id counter carry over between calls on one deck, so a
 * test that needs untouched state builds a new one. The comment tests need no package: they parse
 * one element and hand it to read_comments::one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctx_zip.h"
#include "pptx/read/tags.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::tags_tests {
namespace {

using sheetloom_model::Comment;
using sheetloom_model::MediaId;

// Text that does not parse fails the test but still yields an empty element, so callers can go on
// without a check of their own.
xml::El parse_root(std::string_view text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc.value().root) : xml::El{};
}

std::string rels_of(const std::vector<std::string>& relationships) {
  std::string text = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& r : relationships) text += r;
  return text + "</Relationships>";
}

std::string tag_part(const std::vector<std::string>& tags) {
  std::string text = R"(<p:tagLst xmlns:p="P">)";
  for (const auto& t : tags) text += t;
  return text + "</p:tagLst>";
}

std::string many(std::string_view item, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += item;
  return out;
}

const char* const kTagType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";

// A slide whose relationships point at two tag parts, an external tag
// target and a tag part that is absent; `big` holds 10,001 tag elements.
struct TagDeck {
  // Members initialise in the order they are declared: package is opened from bytes, and imp and
  // slide are built from package. Moving one above what it needs would read an object that does
  // not exist yet.
  std::vector<std::uint8_t> bytes = ctx_zip::zip({
      {"ppt/slides/slide1.xml", "<p:sld/>"},
      {"ppt/slides/_rels/slide1.xml.rels",
       rels_of({std::string(R"(<Relationship Id="rId1" Target="../tags/tag1.xml" Type=")") + kTagType + "\"/>",
                std::string(R"(<Relationship Id="rId2" Target="/ppt/Tags/Tag2.XML" Type=")") + kTagType + "\"/>",
                std::string(R"(<Relationship Id="rId3" TargetMode="External" Target="../tags/tag1.xml" Type=")") +
                    kTagType + "\"/>",
                std::string(R"(<Relationship Id="rId4" Target="../tags/gone.xml" Type=")") + kTagType + "\"/>",
                std::string(R"(<Relationship Id="rId5" Target="../tags/big.xml" Type=")") + kTagType + "\"/>"})},
      {"ppt/tags/tag1.xml",
       tag_part({R"(<p:tag name="A" val="1"/>)", R"(<p:tag val="no name"/>)", R"(<p:tag name="B"/>)",
                 R"(<p:other name="X" val="x"/>)", R"(<p:tag name="A" val="2"/>)"})},
      {"ppt/tags/tag2.xml", tag_part({R"(<p:tag name="C" val="3"/>)"})},
      {"ppt/tags/big.xml", tag_part({R"(<p:tag/>)", many(R"(<p:tag name="n" val="v"/>)", 10'000)})},
  });
  opc::Package package = opc::Package::open(bytes).value();
  Imp imp{package};
  Part slide = make_slide();

  Part make_slide() {
    auto doc = load(package, "ppt/slides/slide1.xml");
    EXPECT_TRUE(doc);
    return Part(package, "ppt/slides/slide1.xml", *doc);
  }

  // Puts refs in a custDataLst directly under the holder. The deck's own imp does the reading, so
  // several calls on one deck share its cache and budget.
  TagList tags_of(std::string_view refs) {
    xml::El holder = parse_root(std::string(R"(<p:nvPr xmlns:p="P" xmlns:r="R"><p:custDataLst>)") + std::string(refs) +
                                "</p:custDataLst></p:nvPr>");
    return tags(imp, slide, holder);
  }
};

// Both limits count elements looked at. The 101 tags elements each follow an x element, yet 100
// pairs come out, so other elements use up no place. The big part starts with a nameless tag that
// does use one, which leaves 9,999 pairs from the first 10,000 tags. The target of rId2 is
// absolute and has capitals the zip entry lacks, and still finds its part.
TEST(Tags, FollowEveryTagsElementInOrder) {
  struct Case {
    const char* name;
    std::string refs;
    TagList expected;
  } cases[] = {
      {"nameless tags give nothing, repeats kept", R"(<p:tags r:id="rId1"/>)", {{"A", "1"}, {"B", ""}, {"A", "2"}}},
      {"one part twice, then another by an odd spelling",
       R"(<p:tags r:id="rId1"/><p:tags r:id="rId2"/><p:tags r:id="rId1"/>)",
       {{"A", "1"}, {"B", ""}, {"A", "2"}, {"C", "3"}, {"A", "1"}, {"B", ""}, {"A", "2"}}},
      {"no id, unknown id, external and absent parts skipped",
       R"(<p:tags/><p:tags r:id="rId9"/><p:tags r:id="rId3"/><p:tags r:id="rId4"/><p:tags r:id="rId2"/>)",
       {{"C", "3"}}},
      {"only tags elements count", R"(<p:other r:id="rId1"/><p:tags r:id="rId2"/>)", {{"C", "3"}}},
      {"the first 100 tags elements", many(R"(<p:x/><p:tags r:id="rId2"/>)", 101), TagList(100, {"C", "3"})},
      {"the first 10,000 tag elements of a part", R"(<p:tags r:id="rId5"/>)", TagList(9'999, {"n", "v"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The budget adds up over a deck's lifetime, so each case needs a new deck for the count below
    // to match its own pairs.
    TagDeck deck;
    EXPECT_EQ(deck.tags_of(c.refs), c.expected);
    // The charge is for pairs handed out, not for parts parsed: naming tag1 twice and tag2 once
    // takes 3 + 1 + 3 = 7.
    EXPECT_EQ(deck.imp.budget.tags_taken(), c.expected.size());
  }
}

TEST(Tags, OnlyADirectCustomerDataListCounts) {
  TagDeck deck;
  // The id names a real tag part of this deck; the list is passed over because it sits under g,
  // not directly under the holder.
  xml::El holder = parse_root(R"(<e><g><custDataLst><tags r:id="rId1"/></custDataLst></g></e>)");
  EXPECT_TRUE(tags(deck.imp, deck.slide, holder).empty());
  EXPECT_TRUE(tags(deck.imp, deck.slide, parse_root("<e/>")).empty());
}

TEST(Tags, ParseEachTagPartOncePerImport) {
  TagDeck deck;
  // Cache keys are resolved part names: the target ../tags/tag1.xml, seen from ppt/slides, becomes
  // ppt/tags/tag1.xml, the key used below.
  deck.tags_of(R"(<p:tags r:id="rId1"/><p:tags r:id="rId4"/>)");
  EXPECT_EQ(deck.imp.tag_cache.size(), 1u);  // the absent part is not cached
  // Whatever the cache holds is what later holders get: the part is not read again.
  deck.imp.tag_cache.at("ppt/tags/tag1.xml") = std::make_shared<const TagList>(TagList{{"cached", "yes"}});
  EXPECT_EQ(deck.tags_of(R"(<p:tags r:id="rId1"/>)"), (TagList{{"cached", "yes"}}));
}

TEST(Tags, StopWhenTheImportsBudgetIsSpent) {
  TagDeck deck;
  deck.imp.budget = ImportBudget({.tag_pairs = 2});  // as if 199,998 pairs were handed out already
  // The limit can cut a part short: tag1 has three pairs, two fit, and its last pair and all of
  // tag2 are dropped.
  EXPECT_EQ(deck.tags_of(R"(<p:tags r:id="rId1"/><p:tags r:id="rId2"/>)"), (TagList{{"A", "1"}, {"B", ""}}));
  EXPECT_EQ(deck.imp.budget.tags_taken(), 2u);
  EXPECT_TRUE(deck.tags_of(R"(<p:tags r:id="rId2"/>)").empty());
  // Running out of pairs is no reason to stop reading shapes and text.
  EXPECT_FALSE(deck.imp.budget.spent());
}

// Every holder of a tag part gets a copy of its pairs, so their bytes are
// model like any other: a large pair named by many shapes spends the budget.
TEST(Tags, CopiesOfPairsAreChargedAsModel) {
  TagDeck deck;
  // Counts the pair object plus one character each for name and value. By this measure the three
  // pairs of tag1 need three objects and 5 characters, since B has no value. That is one byte
  // under the limit set below, so the first call gets everything and the second nothing.
  const std::uint64_t pair = sizeof(std::pair<std::string, std::string>) + 2;  // "A", "1"
  deck.imp.budget = ImportBudget({.model_bytes = 3 * pair});
  EXPECT_EQ(deck.tags_of(R"(<p:tags r:id="rId1"/>)"), (TagList{{"A", "1"}, {"B", ""}, {"A", "2"}}));
  EXPECT_TRUE(deck.tags_of(R"(<p:tags r:id="rId1"/>)").empty());
  // Unlike the pair limit in the test above, running out of model bytes marks the whole budget as
  // spent.
  EXPECT_TRUE(deck.imp.budget.spent());
}

// The default scale of 1 leaves positions as they are written.
Comment comment(std::string_view body, const read_comments::Authors& authors = {}, double scale = 1) {
  return read_comments::one(parse_root(body), authors, 0, scale);
}

TEST(Comments, ReadAuthorTextTimeAndState) {
  read_comments::Authors authors;
  // Keys are compared as text, so authorId "01" in the last case does not find this entry and its
  // author stays empty.
  authors["1"] = {"Ann Lee", "AL"};
  struct Case {
    const char* body;
    std::string author, initials, text, created;
    bool resolved;
  } cases[] = {
      {R"(<p:cm authorId="1" dt="2024-01-02T03:04:05" created="no" status="resolved"><p:text>hi <b>there</b></p:text><p:txBody><a:p>no</a:p></p:txBody></p:cm>)",
       "Ann Lee", "AL", "hi there", "2024-01-02T03:04:05", true},
      {R"(<p188:cm authorId="7" created="2023" status="Resolved"><p188:txBody><a:bodyPr/><a:p>A</a:p><a:p><a:r><a:t>B</a:t></a:r></a:p></p188:txBody></p188:cm>)",
       "", "", "A\nB", "2023", false},
      {R"(<cm authorId="01"/>)", "", "", "", "", false},
  };
  // The first case shows what wins when both forms are there: dt over created, and the text
  // element over txBody. Paragraphs of a txBody are joined by a line break, and only the exact
  // lower-case status counts as resolved.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Comment read = comment(c.body, authors);
    EXPECT_EQ(read.author_name, c.author);
    EXPECT_EQ(read.author_initials, c.initials);
    EXPECT_EQ(read.text, c.text);
    EXPECT_EQ(read.created, c.created);
    EXPECT_EQ(read.resolved, c.resolved);
    EXPECT_EQ(read.reserved, 0u);
  }
}

// A position is divided by the scale, as in 1000 / 8 = 125. A coordinate that is missing,
// unreadable or not finite becomes 0 without touching the other one. Only the first pos directly
// under the comment is used, so its missing y is not filled from the second. A scale of 0 gives 0
// for both instead of an infinity.
TEST(Comments, PlaceThemByTheirPositionOverTheScale) {
  struct Case {
    const char* body;
    double scale, x, y;
  } cases[] = {
      {R"(<cm><pos x="1000" y="500"/></cm>)", 8, 125, 62.5},
      {R"(<cm><pos x="abc" y="500"/></cm>)", 8, 0, 62.5},
      {R"(<cm><pos x=" 16 " y="+8"/></cm>)", 8, 2, 1},
      {R"(<cm><pos x="1e400" y="nan"/></cm>)", 1, 0, 0},
      {R"(<cm><pos x="5"/><pos x="9" y="9"/></cm>)", 1, 5, 0},
      {R"(<cm><p><pos x="5" y="5"/></p></cm>)", 1, 0, 0},
      {R"(<cm><pos x="5" y="-5"/></cm>)", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Comment read = comment(c.body, {}, c.scale);
    EXPECT_DOUBLE_EQ(read.x, c.x);
    EXPECT_DOUBLE_EQ(read.y, c.y);
  }
}

TEST(Comments, KeepFourLevelsOfReplies) {
  std::string body = "x";
  // Builds from the inside out, so dt 1 ends up on the outermost reply and dt 5 on the innermost.
  for (int level = 5; level >= 1; --level)
    body = "<reply dt=\"" + std::to_string(level) + "\"><text>r</text><replyLst>" + body + "</replyLst></reply>";
  Comment read = comment("<cm><replyLst>" + body + "</replyLst></cm>");
  const Comment* at = &read;
  for (int level = 1; level <= 4; ++level) {
    ASSERT_EQ(at->replies.size(), 1u) << level;
    at = &at->replies[0];
    EXPECT_EQ(at->created, std::to_string(level));
  }
  // The input has a fifth level here, which is cut off while the fourth reply itself stays.
  EXPECT_TRUE(at->replies.empty());
}

TEST(Comments, ReadAThousandRepliesAtMost) {
  // An unrelated element stands before each reply; if those used up places too, only 500 replies
  // would come out. The reply in the second list adds nothing.
  Comment read = comment("<cm><replyLst>" + many("<other/><reply/>", 1'001) + "</replyLst><replyLst><reply/></replyLst></cm>");
  EXPECT_EQ(read.replies.size(), 1'000u);
}

const char* const kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/ppt/media/blank.png" ContentType=""/></Types>)";

struct MediaDeck {
  std::vector<std::uint8_t> bytes = ctx_zip::zip({
      {"[Content_Types].xml", kContentTypes},
      {"ppt/media/Image1.PNG", "png bytes"},
      {"ppt/media/blank.png", "blank"},
      {"ppt/media/chart.emf", "emf bytes"},
      {"ppt/media/raw", "raw bytes"},
  });
  opc::Package package = opc::Package::open(bytes).value();
  // The counter starts at 40, so the first item recorded gets id 41.
  Imp imp{package, 40};
};

// Capitals, backslashes and a leading slash make no difference when a part is looked up, so all
// three requests give one id and one item, and the counter moves once.
TEST(Media, OnePackagePartIsOneItemHoweverItIsSpelled) {
  MediaDeck deck;
  auto first = deck.imp.media_for("ppt/media/Image1.PNG");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, MediaId{41});
  EXPECT_EQ(deck.imp.media_for("/PPT/MEDIA/image1.png"), first);
  EXPECT_EQ(deck.imp.media_for("ppt\\media\\IMAGE1.png"), first);
  ASSERT_EQ(deck.imp.media.size(), 1u);
  const auto& item = deck.imp.media[0];
  EXPECT_EQ(item.name, "Image1.PNG");
  EXPECT_EQ(item.content_type, "image/png");
  EXPECT_EQ(item.bytes.view(), "png bytes");
  EXPECT_FALSE(item.link);
  EXPECT_EQ(deck.imp.id_counter, 41u);
}

// The emf and raw parts have no declared type, and the empty override of blank.png counts as none.
// The guess goes by the extension; a name without one, such as raw, becomes a plain byte stream.
TEST(Media, GuessTheTypeWhenTheContentTypesGiveNone) {
  struct Case {
    const char* part;
    const char* name;
    const char* type;
  } cases[] = {
      {"ppt/media/chart.emf", "chart.emf", "image/x-emf"},
      {"ppt/media/raw", "raw", "application/octet-stream"},
      {"ppt/media/blank.png", "blank.png", "image/png"},
  };
  MediaDeck deck;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto id = deck.imp.media_for(c.part);
    ASSERT_TRUE(id);
    // Each case asks for a part not asked for before, so its item is the last one added.
    const auto& item = deck.imp.media.back();
    EXPECT_EQ(item.id, *id);
    EXPECT_EQ(item.name, c.name);
    EXPECT_EQ(item.content_type, c.type);
  }
}

TEST(Media, AMissingPartRecordsNothing) {
  MediaDeck deck;
  EXPECT_FALSE(deck.imp.media_for("ppt/media/none.png"));
  EXPECT_TRUE(deck.imp.media.empty());
  // A failed lookup must not use up an id either.
  EXPECT_EQ(deck.imp.id_counter, 40u);
}

// Links are compared letter by letter, unlike package parts: the same address with its scheme in
// capitals is a second item. The name is the last piece of the path, or the host when there is no
// path.
TEST(Media, LinkedItemsAreSharedByExactAddress) {
  MediaDeck deck;
  MediaId a = deck.imp.media_link("http://example.com/pics/a.JPG");
  EXPECT_EQ(deck.imp.media_link("http://example.com/pics/a.JPG"), a);
  MediaId upper = deck.imp.media_link("HTTP://example.com/pics/a.JPG");
  MediaId host = deck.imp.media_link("http://example.com");
  MediaId bare = deck.imp.media_link("movie.mp4");
  EXPECT_EQ(std::vector<MediaId>({a, upper, host, bare}), std::vector<MediaId>({MediaId{41}, MediaId{42}, MediaId{43}, MediaId{44}}));
  ASSERT_EQ(deck.imp.media.size(), 4u);
  const auto& item = deck.imp.media[0];
  EXPECT_EQ(item.name, "a.JPG");
  EXPECT_EQ(item.content_type, "image/jpeg");
  EXPECT_EQ(item.link, "http://example.com/pics/a.JPG");
  EXPECT_TRUE(item.bytes.empty());
  EXPECT_EQ(deck.imp.media[2].name, "example.com");
  EXPECT_EQ(deck.imp.media[2].content_type, "application/octet-stream");
  EXPECT_EQ(deck.imp.media[3].content_type, "video/mp4");
}

// With the counter at its end a new item still gets an id, the last one again, and the counter
// does not wrap round to low ids.
TEST(Media, IdsSaturateAtTheLastOne) {
  MediaDeck deck;
  deck.imp.id_counter = sheetloom_model::kLastId;
  EXPECT_EQ(deck.imp.media_link("a.png"), MediaId{sheetloom_model::kLastId});
  EXPECT_EQ(deck.imp.id_counter, sheetloom_model::kLastId);
}

}  // namespace
}  // namespace sheetloom_pptx::read::tags_tests
