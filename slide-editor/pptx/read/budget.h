// What one import may build. A deck can name the same part again and again
// (one slide listed 10,000 times, one master named for every entry) and a
// byte of XML can stand for kilobytes of model (an empty paragraph costs
// about 1.2 KB), so the size of the file says nothing about the cost of
// reading it. Every reader charges what it adds to the one budget its
// import carries; once a limit is passed nothing more is added anywhere in
// that import, and one warning says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sheetloom_pptx::read {

class ImportBudget {
 public:
  struct Limits {
    // Shapes at every depth, a shape read again for each listing of its
    // part charged again.
    std::uint64_t shapes = 100'000;
    // Bytes of model held by shapes, paragraphs, runs, table cells, chart
    // points and tags.
    std::uint64_t model_bytes = std::uint64_t{256} << 20;
    // Tag pairs handed out; passing it drops later pairs without a word.
    std::uint64_t tag_pairs = 200'000;
    // Bytes of slide markup walked, a slide's part counted again for each
    // listing: a listing that builds nothing (a tree of elements no reader
    // takes) still costs its walk.
    std::uint64_t markup_bytes = std::uint64_t{512} << 20;
  };

  ImportBudget() = default;
  explicit ImportBudget(const Limits& limits) : limits_(limits) {}

  // Whether a limit was passed: from then on every charge is refused.
  bool spent() const { return spent_; }

  // One shape whose own record (its text, cells and members are charged
  // apart) takes `bytes`. False, and nothing charged, once spent.
  bool take_shape(std::uint64_t bytes);
  // A paragraph, run, table cell or chart's worth of model.
  bool take_bytes(std::uint64_t bytes);
  // One tag pair of `bytes`.
  bool take_tag(std::uint64_t bytes);
  // One listing's walk of a slide part of `bytes`.
  bool take_markup(std::uint64_t bytes);

  std::uint64_t shapes_taken() const { return shapes_; }
  std::uint64_t bytes_taken() const { return bytes_; }
  std::uint64_t tags_taken() const { return tags_; }

 private:
  bool fits(std::uint64_t bytes);
  // Marks the budget spent and warns that `what` was passed, once per
  // import; false, for the taker to return.
  bool refuse(const std::string& what);
  bool refuse_shapes();
  bool refuse_bytes();
  bool refuse_markup();

  Limits limits_;
  std::uint64_t shapes_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t tags_ = 0;
  std::uint64_t markup_ = 0;
  bool spent_ = false;
};

}  // namespace sheetloom_pptx::read
