// A .pptx package held in memory: every readable entry unpacked once under
// fixed limits, parts looked up by their normalised names. Read-only after
// opening; XML, relationships and content types are parsed on request.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ids.h"
#include "pptx/error.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::opc {

struct Limits {
  static constexpr std::size_t kMaxEntries = 50'000;
  static constexpr std::uint64_t kMaxPartBytes = 536'870'912;          // 512 MiB
  static constexpr std::uint64_t kMaxKeptBytes = 2'147'483'648;        // 2 GiB
  static constexpr std::uint64_t kMaxInflatedBytes = 4'294'967'296;    // 4 GiB
  static constexpr std::uint64_t kMaxXmlBytes = 100'663'296;           // 96 MiB
  static constexpr std::uint64_t kFirstBufferBytes = 16'777'216;       // 16 MiB
};

struct Rel {
  std::string id;           // as written, compared exactly
  std::string kind;         // last '/' segment of type
  std::string type;
  std::string target;       // as written
  std::string target_part;  // resolved part name, or the target when external
  bool external = false;
};

struct Rels {
  std::vector<Rel> items;

  const Rel* get(std::string_view id) const;  // first with that id
  // The first relationship of that kind whose target is a part of the package.
  const Rel* first_internal(std::string_view kind) const;
  // Appends `rel` to the items and to the index `get` looks ids up in.
  void add(Rel rel);

 private:
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  // Id → the place of the first item with it: a slide of thousands of
  // pictures looks up thousands of ids among thousands of relationships.
  std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> first_by_id_;
  std::size_t indexed_ = 0;  // items added through `add`
};

class Package {
 public:
  static Result<Package> open(std::span<const std::uint8_t> bytes);

  std::optional<std::span<const std::uint8_t>> get(std::string_view part) const;
  // The part's bytes as a handle that shares the package's block: they stay
  // alive, unchanged, for as long as any handle does, package gone or not.
  std::optional<sheetloom_model::SharedBytes> shared(std::string_view part) const;
  std::optional<std::string_view> original_name(std::string_view part) const;
  std::optional<xml::Doc> xml(std::string_view part) const;
  Rels rels(std::string_view source_part) const;
  // Parses "[Content_Types].xml" on each call; a reader asking about many
  // parts takes a ContentTypes once instead.
  std::optional<std::string> content_type(std::string_view part) const;

  // Normalised keys of all parts, in no particular order.
  std::vector<std::string_view> keys() const;

 private:
  struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  // Bytes are read into a malloc'd block that is never zero-filled first: a
  // lying declared size then costs address space, not resident memory. The
  // block is shared: media read from the package keep it rather than a copy.
  struct Part {
    std::string name;  // leading '/' removed, case as stored
    std::shared_ptr<const std::uint8_t> data;
    std::size_t size = 0;
  };
  friend class PackageReader;
  std::unordered_map<std::string, Part> parts_;
};

// A package's "[Content_Types].xml", parsed once. An Override naming the
// part wins over a Default for its extension; of several, the first.
class ContentTypes {
 public:
  static ContentTypes of(const Package& package);  // empty without a readable table
  std::optional<std::string> type(std::string_view part) const;

 private:
  // Each entry's key lowered (an Override's with its leading '/'), sorted
  // stably so the first of equal keys is found; the type is absent where
  // the entry has no ContentType.
  using Entry = std::pair<std::string, std::optional<std::string>>;
  static const Entry* first(const std::vector<Entry>& entries, std::string_view key);
  std::vector<Entry> overrides_;
  std::vector<Entry> defaults_;
};

std::string norm(std::string_view name);
std::string dir_of(std::string_view part);
std::string rels_path(std::string_view part);
Rels rels_of(const xml::El& rels_root, std::string_view source_part);
std::string resolve(std::string_view folder, std::string_view target);
bool sidecar_part(std::string_view part);
// Invalid UTF-8 becomes U+FFFD, one for each maximal ill-formed subpart.
std::string valid_utf8(std::string_view bytes);

}  // namespace sheetloom_pptx::opc

namespace sheetloom_pptx {
std::string_view mime_for(std::string_view name);
}
