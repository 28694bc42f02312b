/*
 * Counts what one import adds against its limits. A taker first checks whether the budget is
 * spent, then whether the charge fits, and moves its counters only after both pass. A refused
 * shape, model or markup charge goes through refuse, which sets spent_, so later calls return
 * before they could warn again.
 */
#include "pptx/read/budget.h"

#include "pptx/log.h"

namespace sheetloom_pptx::read {

namespace {

constexpr std::string_view kSpent = "pptx: the deck passed the import budget ({}); later shapes and text dropped";

}  // namespace

bool ImportBudget::take_shape(std::uint64_t bytes) {
  if (spent_) return false;
  if (shapes_ >= limits_.shapes) return refuse_shapes();
  if (!fits(bytes)) return refuse_bytes();
  ++shapes_;
  bytes_ += bytes;
  return true;
}

bool ImportBudget::take_bytes(std::uint64_t bytes) {
  if (spent_) return false;
  if (!fits(bytes)) return refuse_bytes();
  bytes_ += bytes;
  return true;
}

bool ImportBudget::take_tag(std::uint64_t bytes) {
  if (spent_ || tags_ >= limits_.tag_pairs) return false;
  if (!fits(bytes)) return refuse_bytes();
  ++tags_;
  bytes_ += bytes;
  return true;
}

bool ImportBudget::take_markup(std::uint64_t bytes) {
  if (spent_) return false;
  if (bytes > limits_.markup_bytes || markup_ > limits_.markup_bytes - bytes) return refuse_markup();
  markup_ += bytes;
  return true;
}

bool ImportBudget::fits(std::uint64_t bytes) {
  // Takes the charge from the limit instead of adding it to bytes_, so a huge charge cannot wrap
  // round; the first test keeps the subtraction from going below zero.
  return bytes <= limits_.model_bytes && bytes_ <= limits_.model_bytes - bytes;
}

bool ImportBudget::refuse(const std::string& what) {
  spent_ = true;
  log::warn(log::kRead, kSpent, what);
  return false;
}

bool ImportBudget::refuse_shapes() { return refuse(fmt::format("{} shapes", limits_.shapes)); }

bool ImportBudget::refuse_markup() {
  return refuse(fmt::format("{:g} MB of slide markup read", static_cast<double>(limits_.markup_bytes) / (1 << 20)));
}

bool ImportBudget::refuse_bytes() {
  return refuse(fmt::format("{:g} MB of model", static_cast<double>(limits_.model_bytes) / (1 << 20)));
}

}  // namespace sheetloom_pptx::read
