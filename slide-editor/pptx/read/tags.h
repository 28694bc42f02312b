// Three small services of the import context that several readers share:
// the tags of a slide, shape or the presentation (other subsystems find
// their own objects by them), one comment with its replies, and the media
// table (`Imp::media_for`, `Imp::media_link`, declared with `Imp`).
#pragma once

#include <string>

#include "model/presentation.h"
#include "pptx/read/context.h"

namespace sheetloom_pptx::read {

// Pairs at most per import, tag elements read per tag part and tags
// elements per customer-data list.
inline constexpr std::size_t kMaxTagsRefs = 100;
inline constexpr std::size_t kMaxTagsPerPart = 10'000;

// The pairs of the tag parts that the element's customer-data list (a
// direct child) points to, in order, repeats kept. Each tag part is parsed
// once per import; the import's budget caps the pairs handed out.
TagList tags(Imp& imp, const Part& part, const xml::El& element);

namespace read_comments {

inline constexpr int kMaxReplyDepth = 4;
inline constexpr std::size_t kMaxReplies = 1'000;

struct Author {
  std::string name;
  std::string initials;
};
using Authors = TextMap<Author>;

// One comment element with its replies (four levels at most below a
// top-level comment); its position is divided by the scale.
sheetloom_model::Comment one(const xml::El& element, const Authors& authors, int depth, double scale);

}  // namespace read_comments
}  // namespace sheetloom_pptx::read
