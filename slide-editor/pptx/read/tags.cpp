/*
 * Turns tag parts, comment elements and media references into model values, with the shared state
 * kept in the import context. Tag lists, media items and the answers about a part's own
 * relationships are looked up there first, under the normalised part name, so repeated references
 * reuse the first result. Media goes through one table whether it comes from a package part or a
 * linked address, and both kinds draw their ids from the same source. Unreadable input yields an
 * empty, null or zero value instead of an error.
 */
#include "pptx/read/tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sheetloom_pptx::read {
namespace tags_detail {

// Nameless tags are dropped but still count towards the limit; a tag without a value is kept with
// an empty one.
std::shared_ptr<const TagList> read_tag_part(const xml::El& root) {
  auto pairs = std::make_shared<TagList>();
  std::size_t seen = 0;
  for (const xml::Node& node : root.children) {
    const xml::El* tag = node.element();
    if (!tag || !tag->is("tag")) continue;
    if (++seen > kMaxTagsPerPart) break;
    auto name = tag->attr("name");
    if (!name) continue;
    pairs->emplace_back(std::string(*name), std::string(tag->attr("val").value_or("")));
  }
  return pairs;
}

// Null means the part did not parse. That outcome is not cached, so a later reference tries again,
// whereas a part without tags is cached as an empty list.
std::shared_ptr<const TagList> cached_tags(Imp& imp, const opc::Rel& rel) {
  std::string key = opc::norm(rel.target_part);
  if (auto hit = imp.tag_cache.find(key); hit != imp.tag_cache.end()) return hit->second;
  std::optional<xml::Doc> doc = imp.package.xml(rel.target_part);
  if (!doc) return nullptr;
  auto pairs = read_tag_part(doc->root);
  imp.tag_cache.emplace(std::move(key), pairs);
  return pairs;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A decimal coordinate; anything unreadable or not finite counts as 0.
double coordinate(const xml::El& pos, std::string_view name) {
  std::string_view text = trim(pos.attr(name).value_or(""));
  // from_chars accepts a leading minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12.5" gives 12.5, but "12px" gives 0.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

// A text child wins, even when empty, over the paragraphs of a txBody.
std::string comment_text(const xml::El& element) {
  if (const xml::El* text = element.child("text")) return text->text();
  const xml::El* body = element.child("txBody");
  if (!body) return {};
  std::string joined;
  bool first = true;
  body->for_each_child([&](const xml::El& paragraph) {
    if (!paragraph.is("p")) return;
    // A flag, not a test for empty text, so blank paragraphs keep their line: "a", "", "b" gives
    // "a\n\nb".
    if (!first) joined += '\n';
    joined += paragraph.text();
    first = false;
  });
  return joined;
}

std::string last_segment(std::string_view name) {
  auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace tags_detail

TagList tags(Imp& imp, const Part& part, const xml::El& element) {
  TagList result;
  const xml::El* list = element.child("custDataLst");
  if (!list) return result;
  std::size_t seen = 0;
  for (const xml::Node& node : list->children) {
    const xml::El* ref = node.element();
    if (!ref || !ref->is("tags")) continue;
    if (++seen > kMaxTagsRefs) break;
    auto id = ref->attr("r:id");
    if (!id) continue;
    const opc::Rel* rel = part.rels.get(*id);
    // An external relationship names no part inside the package.
    if (!rel || rel->external) continue;
    std::shared_ptr<const TagList> pairs = tags_detail::cached_tags(imp, *rel);
    if (!pairs) continue;
    // Every holder gets copies of the pairs: a tag part named by every
    // shape of a repeated slide costs its size each time.
    for (const auto& pair : *pairs) {
      // The charge covers the pair object and its characters. Once the budget refuses one, the
      // pairs gathered so far are returned and the remaining references are not read.
      if (!imp.budget.take_tag(sizeof(pair) + pair.first.size() + pair.second.size())) return result;
      result.push_back(pair);
    }
  }
  return result;
}

namespace read_comments {

// Calls itself for replies with the same authors and scale. Started at depth 0, it reads replies
// at depths 1 to 4; a comment at depth 4 keeps its own content but loses its replies. An unlisted
// author id leaves the name and initials at their defaults.
sheetloom_model::Comment one(const xml::El& element, const Authors& authors, int depth, double scale) {
  sheetloom_model::Comment comment;
  if (auto id = element.attr("authorId")) {
    if (auto author = authors.find(*id); author != authors.end()) {
      comment.author_name = author->second.name;
      comment.author_initials = author->second.initials;
    }
  }
  comment.text = tags_detail::comment_text(element);
  auto created = element.attr("dt");
  // Only a missing dt falls back to created; an empty one is kept.
  if (!created) created = element.attr("created");
  comment.created = std::string(created.value_or(""));
  if (const xml::El* pos = element.child("pos")) {
    // A scale of 0 or a huge coordinate must not leave a non-finite position.
    double x = tags_detail::coordinate(*pos, "x") / scale;
    double y = tags_detail::coordinate(*pos, "y") / scale;
    comment.x = std::isfinite(x) ? x : 0;
    comment.y = std::isfinite(y) ? y : 0;
  }
  if (depth < kMaxReplyDepth) {
    if (const xml::El* replies = element.child("replyLst")) {
      for (const xml::Node& node : replies->children) {
        const xml::El* reply = node.element();
        if (!reply || !reply->is("reply")) continue;
        // The limit applies to each comment's direct replies, not to the whole thread.
        if (comment.replies.size() == kMaxReplies) break;
        comment.replies.push_back(one(*reply, authors, depth + 1, scale));
      }
    }
  }
  // A missing status compares unequal, so the comment counts as unresolved.
  comment.resolved = element.attr("status") == std::optional<std::string_view>("resolved");
  comment.reserved = 0;
  return comment;
}

}  // namespace read_comments

// The id is taken only after the bytes are found, so a missing part uses up no id and leaves no
// entry.
std::optional<sheetloom_model::MediaId> Imp::media_for(std::string_view part_name) {
  std::string key = opc::norm(part_name);
  if (auto hit = media_by_part.find(key); hit != media_by_part.end()) return hit->second;
  auto bytes = package.shared(part_name);
  if (!bytes) return std::nullopt;
  sheetloom_model::MediaItem item;
  item.name = tags_detail::last_segment(package.original_name(part_name).value_or(part_name));
  item.content_type = media_type(part_name, item.name);
  item.bytes = std::move(*bytes);  // the package's own block, no copy
  item.id = sheetloom_model::MediaId{take_id()};
  media.push_back(std::move(item));
  media_by_part.emplace(std::move(key), media.back().id);
  return media.back().id;
}

// The relationships are read only when the name is newly inserted; a false answer is remembered
// too.
bool Imp::has_own_rels(std::string_view part_name) {
  auto [at, added] = own_rels.try_emplace(opc::norm(part_name));
  if (added) at->second = !package.rels(part_name).items.empty();
  return at->second;
}

std::optional<std::string> Imp::content_type(std::string_view part_name) {
  if (!content_types) content_types = opc::ContentTypes::of(package);
  return content_types->type(part_name);
}

std::string Imp::media_type(std::string_view part_name, std::string_view item_name) {
  std::optional<std::string> type = content_type(part_name);
  // An empty declared type is treated like a missing one: the type then follows from the item's
  // name.
  return type && !type->empty() ? std::move(*type) : std::string(mime_for(item_name));
}

// Addresses are matched exactly as given, without normalising, so two spellings make two items.
// The item carries the link and is given no bytes.
sheetloom_model::MediaId Imp::media_link(std::string_view address) {
  if (auto known = media_by_link.find(address); known != media_by_link.end()) return known->second;
  sheetloom_model::MediaItem item;
  item.name = tags_detail::last_segment(address);
  item.content_type = std::string(mime_for(item.name));
  item.link = std::string(address);
  item.id = sheetloom_model::MediaId{take_id()};
  media.push_back(std::move(item));
  media_by_link.emplace(*media.back().link, media.back().id);
  return media.back().id;
}

}  // namespace sheetloom_pptx::read
