// Eight threads on a fresh database over a fixed folder: matching, fallback,
// shaping and outlines at once, under the sanitizers. Each family must be
// read from its files once: a face made twice would take a face id that no
// loaded face carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "font_folder.h"
#include "fonts/fontdb.h"
#include "fonts/shape.h"

namespace sheetloom_fonts {
namespace {

TEST(Threads, EightThreadsShareAFreshDatabase) {
  const testing::FontFolder folder(testing::debian_choice_fonts());
  const auto db = FontDb::with_font_dirs({folder.path()});
  // Comes before the id is taken below, so that the last resort face cannot fall among the ids
  // counted as new.
  ASSERT_TRUE(last_resort_face());
  // This face serves only as a mark: faces made from here on are told apart by a higher id.
  const std::uint32_t before = make_face(FontData::compiled_in(), 0, "Ubuntu", "Regular", {})->id;

  const char32_t hebrew[] = {U'\u05D0'};
  // U+FE0E asks for the text form of the star rather than the emoji. Both code points go to the
  // cascade together as one unit.
  const char32_t star[] = {U'\u2605', U'\uFE0E'};
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Even threads start with Regular and odd ones with Bold, so both styles are requested at
        // the same time on the still empty database.
        const FacePtr calibri = db->document_face("Calibri", (t + round) % 2 ? "Bold" : "Regular");
        const FacePtr inter = db->face("Aptos", "Regular");
        const FacePtr inter_first[] = {inter};
        const FacePtr carlito_first[] = {calibri};
        const FacePtr for_hebrew = db->cascade(hebrew, inter_first, "Regular");
        const FacePtr for_star = db->cascade(star, carlito_first, "Regular");
        for (const FacePtr& face : {calibri, inter, for_hebrew, for_star}) {
          const auto glyphs = shape(*face, "Hi \xD7\x90 \xE2\x98\x85", {});
          for (const auto& g : glyphs) db->outline(*face, g.glyph);
          // Each thread appends only to its own list, so no lock is needed.
          seen[t].push_back(face->family + "/" + face->style);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The styles alternate by round, so threads of equal parity must have seen the same twelve
  // names.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], seen[t % 2]) << t;
  // Four names per round make these the first two rounds of thread 0. Only the Calibri style
  // changes; the others are always asked for as Regular.
  EXPECT_EQ(std::vector<std::string>(seen[0].begin(), seen[0].begin() + 8),
            (std::vector<std::string>{"Carlito/Regular", "Inter/Regular", "Noto Sans Hebrew/Regular",
                                      "Noto Sans Symbols2/Regular", "Carlito/Bold", "Inter/Regular",
                                      "Noto Sans Hebrew/Regular", "Noto Sans Symbols2/Regular"}));

  const auto faces = db->loaded_faces();
  std::set<std::pair<std::string, std::string>> names;
  std::uint32_t highest = 0;
  std::size_t fresh = 0;
  for (const FacePtr& face : faces) {
    EXPECT_TRUE(names.emplace(face->family, face->style).second) << face->family << " " << face->style;
    if (face->id > before) {
      ++fresh;
      highest = std::max(highest, face->id);
    }
  }
  // The names expected above are five different faces, so fewer new ones means that faces are
  // missing from the list.
  EXPECT_GT(fresh, 4u);
  // Ids go up by one per face made. If the mark is 10 and the new faces are 11 to 16, both sides
  // are 6; were 13 thrown away, 6 would stand against 5.
  EXPECT_EQ(highest - before, fresh) << "a face was made and thrown away: a family was read twice";
}

}  // namespace
}  // namespace sheetloom_fonts
