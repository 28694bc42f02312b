// Part names, relationships and content types of an opened package.
#include "pptx/opc.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pptx/log.h"
#include "pptx/opc_names.h"

namespace sheetloom_pptx::opc {
namespace {

using detail::equal_ignoring_ascii_case;
using detail::lower_ascii;
using detail::without_leading_slashes;

// Without the separator the whole text comes back. A relationship type with no slash is therefore
// its own kind, and a part name with no dot is looked up whole among the default extensions.
std::string_view after_last(std::string_view text, char separator) {
  const auto at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so a decoded character is never read again as part of another escape:
// "%2541" gives "%41", not "A". A '%' not followed by two hex digits is copied through unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist before they are read; a trailing "%4" fails this test and stays
    // literal.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}


// Empty segments are skipped, so "a//b/" visits "a" and "b". The segments are views into `path`: a
// caller that collects them must keep the underlying string alive and unchanged.
template <class F>
void for_each_segment(std::string_view path, F&& f) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (!segment.empty()) f(segment);
    // This has to come before the step past the slash: npos + 1 wraps to 0, nothing would be
    // removed, and the loop would never end.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
}

// "chart" + digits + ".xml" or ".xml.rels": the chart part itself, which the
// chart reader copies on its own rather than as a companion.
bool names_a_chart_part(std::string_view file) {
  // The comparison is case-sensitive, so the name must already be lowered. "chart12.xml" matches;
  // "chart.xml" fails for want of digits and "charts1.xml" because 's' is not one.
  if (!file.starts_with("chart")) return false;
  file.remove_prefix(5);
  std::size_t digits = 0;
  while (digits < file.size() && file[digits] >= '0' && file[digits] <= '9') ++digits;
  if (digits == 0) return false;
  file.remove_prefix(digits);
  return file == ".xml" || file == ".xml.rels";
}

}  // namespace

// Invalid UTF-8 becomes U+FFFD, one for each maximal ill-formed subpart, the
// way lossy decoders agree on.
std::string valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall to the last branch with
    // stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      // A lower second byte would be an overlong form of a character below U+0800.
      if (lead == 0xE0) low = 0xA0;
      // Higher second bytes would encode the surrogates U+D800 to U+DFFF.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      // The same overlong rule, here for characters below U+10000.
      if (lead == 0xF0) low = 0x90;
      // Anything higher would lie beyond U+10FFFF.
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t got = 0;
    while (got < need && i + 1 + got < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1 + got]);
      const unsigned char lo = got == 0 ? low : 0x80;
      const unsigned char hi = got == 0 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++got;
    }
    if (got == need) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out += kReplacement;
    }
    // Skips the lead and the continuation bytes accepted, but not the byte that broke the
    // sequence, which may begin a character itself. For E2 82 41, `got` is 1: one replacement is
    // written, `i` moves by 2, and 0x41 is kept as "A".
    i += got + 1;
  }
  return out;
}

// Makes the key used for lookups in `parts_`, so "/PPT\Media\A.PNG" finds "ppt/media/a.png".
std::string norm(std::string_view name) {
  std::string out(without_leading_slashes(name));
  for (char& c : out) c = c == '\\' ? '/' : lower_ascii(c);
  return out;
}

std::string dir_of(std::string_view part) {
  part = without_leading_slashes(part);
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels". An empty part name gives
// "_rels/.rels", where the package's own relationships are kept.
std::string rels_path(std::string_view part) {
  part = without_leading_slashes(part);
  const std::string folder = dir_of(part);
  const std::string_view file = after_last(part, '/');
  if (folder.empty()) return fmt::format("_rels/{}.rels", file);
  return fmt::format("{}/_rels/{}.rels", folder, file);
}

// With folder "ppt/slides", the target "../media/a%20b.png" pops "slides" and gives "ppt/media/a
// b.png". Case is kept, since lookups normalise the name themselves.
std::string resolve(std::string_view folder, std::string_view target) {
  // Percent escapes can produce any byte, so the UTF-8 repair must follow the decoding. `path`
  // must not change once segments are taken, because they are views into it.
  std::string path = valid_utf8(percent_decode(target));
  if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);

  // An absolute target starts at the package root; ".." stops there.
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') for_each_segment(folder, [&](std::string_view s) { segments.push_back(s); });
  for_each_segment(path, [&](std::string_view segment) {
    if (segment == ".") return;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      return;
    }
    segments.push_back(segment);
  });

  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out.push_back('/');
    out += segment;
  }
  return out;
}

// True for parts under one of the four folders below "ppt", except chart parts and their
// relationships: "ppt/charts/style1.xml" passes, "ppt/charts/_rels/chart1.xml.rels" does not.
// Names with "." or ".." are refused, since their leading folders don't tell where they lead.
bool sidecar_part(std::string_view part) {
  const std::string key = norm(part);
  std::vector<std::string_view> segments;
  for_each_segment(key, [&](std::string_view s) { segments.push_back(s); });
  for (std::string_view s : segments)
    if (s == "." || s == "..") return false;
  if (segments.size() < 2 || segments[0] != "ppt") return false;
  static constexpr std::array<std::string_view, 4> kFolders = {"media", "charts", "drawings", "embeddings"};
  if (std::find(kFolders.begin(), kFolders.end(), segments[1]) == kFolders.end()) return false;
  return !names_a_chart_part(segments.back());
}

const Rel* Rels::get(std::string_view id) const {
  // The index is used only while it covers every item. The pointer returned points into `items`,
  // so a later `add` may invalidate it.
  if (indexed_ == items.size()) {
    const auto found = first_by_id_.find(id);
    return found == first_by_id_.end() ? nullptr : &items[found->second];
  }
  // Items put in the vector directly are not indexed.
  for (const Rel& rel : items)
    if (rel.id == id) return &rel;
  return nullptr;
}

void Rels::add(Rel rel) {
  if (indexed_ == items.size()) {
    // `try_emplace` leaves an id already present alone, so a duplicate still finds the first item,
    // as the scan in `get` does. It must run before the push, while `items.size()` is the place
    // `rel` will take and `rel.id` has not been moved from.
    first_by_id_.try_emplace(rel.id, items.size());
    ++indexed_;
  }
  items.push_back(std::move(rel));
}

const Rel* Rels::first_internal(std::string_view kind) const {
  for (const Rel& rel : items)
    if (rel.kind == kind && !rel.external) return &rel;
  return nullptr;
}

Rels rels_of(const xml::El& rels_root, std::string_view source_part) {
  const std::string folder = dir_of(source_part);
  Rels rels;
  rels_root.for_each_child([&](const xml::El& child) {
    if (!child.is("Relationship")) return;
    const auto id = child.attr("Id");
    const auto type = child.attr("Type");
    const auto target = child.attr("Target");
    // A relationship lacking any of the three is dropped; the rest are still read.
    if (!id || !type || !target) return;
    const auto mode = child.attr("TargetMode");
    Rel rel;
    rel.id.assign(*id);
    rel.type.assign(*type);
    rel.kind.assign(after_last(*type, '/'));
    rel.target.assign(*target);
    rel.external = mode && equal_ignoring_ascii_case(*mode, "External");
    // An external target is kept as written: resolving it as a path would drop the empty segment
    // in "//" and put the folder in front.
    rel.target_part = rel.external ? rel.target : resolve(folder, *target);
    rels.add(std::move(rel));
  });
  return rels;
}

// The span borrows the package's block. A part of no bytes still yields a span, of size 0; only an
// absent part yields nothing.
std::optional<std::span<const std::uint8_t>> Package::get(std::string_view part) const {
  const auto found = parts_.find(norm(part));
  if (found == parts_.end()) return std::nullopt;
  return std::span<const std::uint8_t>(found->second.data.get(), found->second.size);
}

std::optional<sheetloom_model::SharedBytes> Package::shared(std::string_view part) const {
  const auto found = parts_.find(norm(part));
  if (found == parts_.end()) return std::nullopt;
  return sheetloom_model::SharedBytes(found->second.data, found->second.size);
}

std::optional<std::string_view> Package::original_name(std::string_view part) const {
  const auto found = parts_.find(norm(part));
  if (found == parts_.end()) return std::nullopt;
  return std::string_view(found->second.name);
}

std::vector<std::string_view> Package::keys() const {
  std::vector<std::string_view> out;
  out.reserve(parts_.size());
  for (const auto& [key, part] : parts_) out.emplace_back(key);
  return out;
}

std::optional<xml::Doc> Package::xml(std::string_view part) const {
  const auto bytes = get(part);
  if (!bytes) return std::nullopt;
  // A part may be kept at up to 512 MiB, so the smaller XML ceiling needs its own check before
  // parsing.
  if (bytes->size() > Limits::kMaxXmlBytes) {
    log::warn(log::kOpc, "pptx: XML part {} too large", part);
    return std::nullopt;
  }
  auto doc = xml::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!doc) {
    log::warn(log::kOpc, "pptx: {}: {}", part, doc.error().display());
    return std::nullopt;
  }
  return std::move(doc).value();
}

Rels Package::rels(std::string_view source_part) const {
  const auto doc = xml(rels_path(source_part));
  if (!doc) return {};
  // Targets are relative to the source part's folder, not to the "_rels" folder the relationships
  // were read from.
  return rels_of(doc->root, source_part);
}

std::optional<std::string> Package::content_type(std::string_view part) const {
  return ContentTypes::of(*this).type(part);
}

ContentTypes ContentTypes::of(const Package& package) {
  ContentTypes table;
  const auto doc = package.xml("[Content_Types].xml");
  if (!doc) return table;
  doc->root.for_each_child([&](const xml::El& child) {
    const bool is_override = child.is("Override");
    if (!is_override && !child.is("Default")) return;
    const auto key = child.attr(is_override ? "PartName" : "Extension");
    if (!key) return;
    std::string lowered = lower_ascii(*key);
    // An entry without a ContentType is still stored, so that it hides later entries with its key.
    const auto type = child.attr("ContentType");
    (is_override ? table.overrides_ : table.defaults_)
        .emplace_back(std::move(lowered), type ? std::optional<std::string>(*type) : std::nullopt);
  });
  const auto by_key = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  std::stable_sort(table.overrides_.begin(), table.overrides_.end(), by_key);
  std::stable_sort(table.defaults_.begin(), table.defaults_.end(), by_key);
  return table;
}

const ContentTypes::Entry* ContentTypes::first(const std::vector<Entry>& entries, std::string_view key) {
  // `lower_bound` needs the sorting done in `of`, and lands on the first of several equal keys.
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& entry, std::string_view k) { return entry.first < k; });
  return it != entries.end() && it->first == key ? &*it : nullptr;
}

std::optional<std::string> ContentTypes::type(std::string_view part) const {
  // Override keys keep their leading '/', which `norm` strips, so it is put back here. A hit
  // without a type ends the search with nothing instead of trying the extension.
  if (const Entry* hit = first(overrides_, "/" + norm(part))) return hit->second;
  if (const Entry* hit = first(defaults_, lower_ascii(after_last(part, '.')))) return hit->second;
  return std::nullopt;
}

}  // namespace sheetloom_pptx::opc

namespace sheetloom_pptx {

// Goes by the extension alone, ignoring case: "Photo.JPG" gives "image/jpeg". The views returned
// refer to string literals, so they outlive `name`.
std::string_view mime_for(std::string_view name) {
  static constexpr std::string_view kUnknown = "application/octet-stream";
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"},
      {"emf", "image/x-emf"},
      {"wmf", "image/x-wmf"},
      {"webp", "image/webp"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"mov", "video/quicktime"},
      {"wmv", "video/x-ms-wmv"},
      {"avi", "video/x-msvideo"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"wma", "audio/x-ms-wma"},
      {"ogg", "audio/ogg"},
      {"flac", "audio/flac"},
      {"glb", "model/gltf-binary"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"fntdata", "application/x-fontdata"},
  };
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknown;
  const std::string extension = opc::detail::lower_ascii(name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return kUnknown;
}

}  // namespace sheetloom_pptx
